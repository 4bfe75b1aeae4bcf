/*
 * Presents a fetched result as a browsable row set with one edit buffer, and runs one-off
 * statements through Statement. Query::open and refresh fill a fresh Table through fetchRows and
 * swap it in only after the fetch succeeds. edit and insert copy the current row into m_buffer,
 * and m_changed records which columns differ from it. setValue types each value through a scratch
 * Column before buffering it. post checks required fields, writes through Connection::execute when
 * canWrite() holds, and only then copies the buffer into the table. Key columns come from
 * setUpdateTable and are read from the stored row.
 */
#include "Query.h"
#include "Fetch.h"
#include "platform/Error.h"
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <optional>

namespace pg {

namespace {

// Doubles any embedded double quote and wraps the result, so ab"c becomes "ab""c".
QString quoteIdent(const QString &name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Why a text cannot go to the server unchanged, or empty when it can.
// Values travel as C strings, so a NUL would silently cut the value short
// ("ion\0x" would find the operator "ion"), and the server's text cannot hold
// one anyway. An unpaired surrogate has no UTF-8 form and would arrive as
// another character. Both are refused before anything is sent.
QString unsendableText(const QString &s)
{
    // A valid high/low pair is skipped as one unit. A lone low surrogate such as U+DC00 fails
    // isHighSurrogate, then isSurrogate, and is reported with its hex code.
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c.isNull())
            return QStringLiteral("contains a NUL character (code 0), which the database cannot store");
        if (c.isHighSurrogate() && i + 1 < s.size() && s[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate())
            return QStringLiteral("contains an unpaired surrogate (code U+%1), which is not a character the database can store")
                .arg(QString::number(c.unicode(), 16).toUpper());
    }
    return {};
}

} // namespace

// Null or invalid gives nullopt. A date goes out as ISO, a date-time with milliseconds and no
// zone, a double in shortest form (0.1 stays "0.1"), and a bool as true/false. Any other type goes
// through toString and the NUL and surrogate check, which throws AppError.
std::optional<QByteArray> paramText(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return std::nullopt;
    switch (v.typeId()) {
    case QMetaType::QDate: return v.toDate().toString(Qt::ISODate).toUtf8();
    case QMetaType::QDateTime: return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
    case QMetaType::Double:
    case QMetaType::Float: return QByteArray::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool: return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    default: break;
    }
    const QString s = v.toString();
    const QString problem = unsendableText(s);
    if (!problem.isEmpty())
        throw AppError(QStringLiteral("The text ") + problem);
    return s.toUtf8();
}

// ---------------------------------------------------------------- Field

QVariant Field::value() const
{
    // An inactive query or a current row of -1 gives an invalid QVariant, so isNull is true and
    // asString is empty.
    const int row = m_q->currentRow();
    if (!m_q->isActive() || row < 0 || row >= m_q->recordCount())
        return QVariant();
    return m_q->value(row, m_col);
}

bool Field::isNull() const { return value().isNull(); }

QString Field::asString() const
{
    const QVariant v = value();
    if (v.isNull())
        return QString();
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    return v.toString();
}

// ---------------------------------------------------------------- Query

Query::Query(Connection *connection, QString name, QObject *parent)
    : QObject(parent), m_conn(connection), m_name(std::move(name))
{
}

Query::~Query() = default;

void Query::setSql(const QString &sql)
{
    m_sql = sql;
    m_parsed = parseNamedParams(sql);
}

void Query::setFields(std::vector<FieldDef> fields)
{
    m_fields = std::move(fields);
    // An empty table of the declared shape, so a grid can lay out its
    // columns before the first open.
    if (!isActive())
        m_table = Table(m_fields);
}

int Query::fieldIndex(const QString &name) const
{
    // The match ignores case and the first match wins, so two fields differing only in case leave
    // the second unreachable by name.
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Names are stored lower-case, so setParam("Id") and param("ID") reach the same entry.
void Query::setParam(const QString &name, const QVariant &value) { m_params[name.toLower()] = value; }

QVariant Query::param(const QString &name) const
{
    auto it = m_params.find(name.toLower());
    return it == m_params.end() ? QVariant() : it->second;
}

void Query::fetch(Table &out)
{
    // The request holds references to these members; it records whether the rows came through
    // COPY.
    m_fetchedByCopy = fetchRows(m_conn, {m_name, m_sql, m_params, m_fields, m_copyAllowed, m_progress}, out);
}

QString Query::notFound(const QString &field) const
{
    return m_name + QStringLiteral(": Field '%1' not found").arg(field);
}

void Query::open()
{
    if (isActive())
        return;
    // Fetching into a local table means a throwing fetch leaves the query inactive and its table
    // untouched.
    Table t;
    fetch(t);
    m_table = std::move(t);
    m_state = State::Browse;
    m_current = m_table.rowCount() > 0 ? 0 : -1;
    Q_EMIT reset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_current);
}

void Query::openFromTable(Table table)
{
    m_table = std::move(table);
    // The table's own columns become the fields only when none were declared.
    if (m_fields.empty())
        for (int c = 0; c < m_table.columnCount(); ++c)
            m_fields.push_back(m_table.field(c));
    m_state = State::Browse;
    m_current = m_table.rowCount() > 0 ? 0 : -1;
    Q_EMIT reset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_current);
}

void Query::close()
{
    if (!isActive())
        return;
    // Any pending edit or insert is discarded without posting.
    m_table = Table(m_fields);
    m_state = State::Inactive;
    m_current = -1;
    m_buffer.clear();
    m_changed.clear();
    Q_EMIT reset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_current);
}

void Query::refresh()
{
    if (!isActive()) {
        open();
        return;
    }
    QString refusal;
    // A listener can veto by filling the string, and the refresh then throws before anything
    // changes.
    Q_EMIT aboutToRefresh(&refusal);
    if (!refusal.isEmpty())
        throw AppError(refusal);
    if (isEditing()) {
        // post may throw here, and then the refresh is abandoned with the edit still pending.
        if (isModified()) post();
        else cancel(); // nothing typed: a new row is dropped, an edited one left as read
    }
    Table t;
    fetch(t);
    m_table = std::move(t);
    m_state = State::Browse;
    const int n = int(m_table.rowCount());
    // The row position is kept where possible: current row 7 with 5 rows fetched becomes row 4.
    m_current = n == 0 ? -1 : std::clamp(m_current, 0, n - 1);
    Q_EMIT reset();
    Q_EMIT stateChanged();
    Q_EMIT currentChanged(m_current);
}

void Query::setCurrentRow(int row)
{
    if (row == m_current)
        return;
    // If post throws, the current row does not move.
    if (isEditing())
        post();
    m_current = row;
    Q_EMIT currentChanged(row);
}

Field Query::fieldByName(const QString &name) const
{
    const int idx = fieldIndex(name);
    if (idx < 0)
        throw AppError(notFound(name));
    return Field(this, idx);
}

QVariant Query::value(int row, int column) const
{
    if (column < 0 || column >= m_table.columnCount())
        throw AppError(notFound(QStringLiteral("#%1").arg(column)));
    // Reads of the current row come from the buffer while editing, so views see typed values
    // before post.
    if (isEditing() && row == m_current)
        return m_buffer[size_t(column)];
    return m_table.value(size_t(row), column);
}

bool Query::isNull(int row, int column) const
{
    if (isEditing() && row == m_current)
        return m_buffer[size_t(column)].isNull();
    return m_table.column(column).isNull(size_t(row));
}

void Query::setUpdateTable(const QString &table, const QStringList &keyFields)
{
    m_updateTable = table;
    m_keyFields = keyFields;
}

void Query::edit()
{
    if (isEditing())
        return;
    // Does nothing when there is no current row, which leaves setValue with nothing to edit.
    if (!isActive() || m_current < 0 || m_current >= int(m_table.rowCount()))
        return;
    m_buffer.resize(size_t(m_table.columnCount()));
    for (int c = 0; c < m_table.columnCount(); ++c)
        m_buffer[size_t(c)] = m_table.value(size_t(m_current), c);
    m_changed.assign(m_buffer.size(), false);
    m_state = State::Edit;
    Q_EMIT stateChanged();
    Q_EMIT rowChanged(m_current);
}

void Query::insert(int position)
{
    if (!isActive())
        return;
    if (isEditing())
        post();
    const int n = int(m_table.rowCount());
    // The position is clamped into 0..n: insert(-3) gives 0, and insert(99) on 5 rows appends at
    // 5. The empty row enters the table at once as a placeholder.
    position = std::clamp(position, 0, n);
    m_table.insertRow(size_t(position));
    m_buffer.assign(size_t(m_table.columnCount()), QVariant());
    m_changed.assign(m_buffer.size(), false);
    m_current = position;
    m_state = State::Insert;
    Q_EMIT rowInserted(position);
    Q_EMIT currentChanged(position);
    Q_EMIT stateChanged();
}

void Query::setValue(const QString &field, const QVariant &v)
{
    const int idx = fieldIndex(field);
    if (idx < 0)
        throw AppError(notFound(field));
    setValue(idx, v);
}

void Query::setValue(int column, const QVariant &v)
{
    if (column < 0 || column >= m_table.columnCount())
        throw AppError(notFound(QStringLiteral("#%1").arg(column)));
    if (!isEditing())
        edit();
    // When edit could not start, the value is dropped without an error.
    if (!isEditing())
        return;
    // Convert now, so a value the column cannot hold is refused while typing
    // and the row keeps what it had.
    const FieldType type = m_table.field(column).type;
    if ((type == FieldType::String || type == FieldType::Text) && v.typeId() == QMetaType::QString) {
        const QString problem = unsendableText(v.toString());
        if (!problem.isEmpty())
            throw AppError(QStringLiteral("The text for field '%1' ").arg(m_table.field(column).name) + problem);
    }
    // Converting through a one-row column of the same definition gives the buffer the column's own
    // type.
    Column scratch(m_table.field(column));
    scratch.insertNull(0);
    scratch.setVariant(0, v);
    const QVariant typed = scratch.value(0);
    m_buffer[size_t(column)] = typed;
    if (m_state == State::Insert) {
        m_changed[size_t(column)] = !typed.isNull();
    } else {
        const QVariant old = m_table.value(size_t(m_current), column);
        // A null and a non-null value always count as a change, even where QVariant equality alone
        // would match them.
        m_changed[size_t(column)] = !(old.isNull() == typed.isNull() && old == typed);
    }
    Q_EMIT rowChanged(m_current);
}

bool Query::isModified() const
{
    for (bool b : m_changed)
        if (b) return true;
    return false;
}

void Query::post()
{
    if (!isEditing())
        return;
    // Read-only fields are exempt. Throwing here leaves the buffer and edit state in place.
    for (size_t c = 0; c < m_fields.size() && c < m_buffer.size(); ++c) {
        const FieldDef &f = m_table.field(int(c));
        if (f.required && !f.readOnly && m_buffer[c].isNull())
            throw AppError(QStringLiteral("Field '%1' must have a value").arg(f.name));
    }
    // The table is updated only after a write succeeds, so a failed execute keeps the row in edit
    // state.
    if (canWrite()) {
        if (m_state == State::Insert) writeInsert();
        else if (isModified()) writeUpdate();
    }
    // An insert copies every column, nulls included; an edit copies only the changed ones.
    for (size_t c = 0; c < m_buffer.size(); ++c)
        if (m_state == State::Insert || m_changed[c])
            m_table.setValue(size_t(m_current), int(c), m_buffer[c]);
    m_state = State::Browse;
    m_buffer.clear();
    m_changed.clear();
    Q_EMIT stateChanged();
    Q_EMIT rowChanged(m_current);
}

void Query::cancel()
{
    if (!isEditing())
        return;
    const bool inserting = m_state == State::Insert;
    m_state = State::Browse;
    m_buffer.clear();
    m_changed.clear();
    if (inserting) {
        const int row = m_current;
        // Cancelling an insert removes its placeholder row, and the current row stays at that
        // index or moves to the new last row.
        m_table.removeRow(size_t(row));
        const int n = int(m_table.rowCount());
        m_current = n == 0 ? -1 : std::min(row, n - 1);
        Q_EMIT rowRemoved(row);
        Q_EMIT currentChanged(m_current);
    } else {
        Q_EMIT rowChanged(m_current);
    }
    Q_EMIT stateChanged();
}

void Query::bindKey(QStringList &where, Params &params) const
{
    for (const QString &k : m_keyFields) {
        const int kc = m_table.indexOf(k);
        if (kc < 0)
            throw AppError(notFound(k));
        // Keys are read from the stored row, not the buffer, so a changed key column is matched by
        // its old value. Numbering continues after the values already bound: two SET columns put
        // the keys at $3 and $4.
        params.push_back(paramText(m_table.value(size_t(m_current), kc)));
        where << QStringLiteral("%1 = $%2").arg(quoteIdent(m_table.column(kc).sourceName())).arg(params.size());
    }
}

void Query::writeInsert()
{
    QStringList cols, marks;
    Params params;
    for (size_t c = 0; c < m_buffer.size(); ++c) {
        const FieldDef &f = m_table.field(int(c));
        // Empty cells are left out so the database's defaults apply.
        if (f.readOnly || m_buffer[c].isNull())
            continue;
        cols << quoteIdent(m_table.column(int(c)).sourceName());
        params.push_back(paramText(m_buffer[c]));
        marks << QStringLiteral("$%1").arg(params.size());
    }
    const QString sql = cols.isEmpty()
        ? QStringLiteral("insert into %1 default values").arg(quoteIdent(m_updateTable))
        : QStringLiteral("insert into %1 (%2) values (%3)").arg(quoteIdent(m_updateTable), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    const long long n = m_conn->execute(sql, params, m_writeSettings);
    // execute returns the affected row count, and any count other than 1 is an error.
    if (n != 1)
        throw AppError(QStringLiteral("Update failed. Found %1 records").arg(n));
}

void Query::writeUpdate()
{
    QStringList sets, where;
    Params params;
    for (size_t c = 0; c < m_buffer.size(); ++c) {
        if (!m_changed[c])
            continue;
        const FieldDef &f = m_table.field(int(c));
        if (f.readOnly)
            continue;
        params.push_back(paramText(m_buffer[c]));
        sets << QStringLiteral("%1 = $%2").arg(quoteIdent(m_table.column(int(c)).sourceName())).arg(params.size());
    }
    // When every change is on read-only columns, no statement runs, though post still copies the
    // changes into the table.
    if (sets.isEmpty())
        return;
    bindKey(where, params);
    const QString sql = QStringLiteral("update %1 set %2 where %3").arg(quoteIdent(m_updateTable), sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" and ")));
    const long long n = m_conn->execute(sql, params, m_writeSettings);
    if (n != 1)
        throw AppError(QStringLiteral("Update failed. Found %1 records").arg(n));
}

void Query::deleteCurrent()
{
    if (!isActive() || m_current < 0 || m_current >= int(m_table.rowCount()))
        return;
    // An unposted insert exists only locally, so deleting it just cancels.
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    // Cancelling first drops the pending edit before the key is bound.
    if (m_state == State::Edit)
        cancel();
    if (canWrite()) {
        QStringList where;
        Params params;
        bindKey(where, params);
        const QString sql = QStringLiteral("delete from %1 where %2").arg(quoteIdent(m_updateTable), where.join(QStringLiteral(" and ")));
        const long long n = m_conn->execute(sql, params, m_writeSettings);
        if (n != 1)
            throw AppError(QStringLiteral("Update failed. Found %1 records").arg(n));
    }
    // The row leaves the local table only after the server delete succeeded, or at once when
    // canWrite() is false.
    const int row = m_current;
    m_table.removeRow(size_t(row));
    const int n = int(m_table.rowCount());
    m_current = n == 0 ? -1 : std::min(row, n - 1);
    Q_EMIT rowRemoved(row);
    Q_EMIT currentChanged(m_current);
}

// ---------------------------------------------------------------- Statement

Statement::Statement(Connection *connection, QString name) : m_conn(connection), m_name(std::move(name)) {}

void Statement::setSql(const QString &sql)
{
    m_sql = sql;
    m_parsed = parseNamedParams(sql);
}

void Statement::setParam(const QString &name, const QVariant &value) { m_params[name.toLower()] = value; }

long long Statement::execute()
{
    // Placeholders found as this session reads backslashes in literals.
    ConnectionUse use(*m_conn);
    // When the session has standard_conforming_strings off, the text is re-parsed so that a
    // backslash in a plain literal is read as the server reads it.
    const ParsedSql parsed = standardStrings(use.get()) ? m_parsed : parseNamedParams(m_sql, false);
    return m_conn->execute(parsed.sql, bindNamed(parsed, m_params), m_writeSettings);
}

} // namespace pg
