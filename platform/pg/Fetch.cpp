#include "Fetch.h"
#include "Query.h"
#include "platform/Error.h"
#include <libpq-fe.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Rows of a statement into a typed table: the statement is described, then
// its rows travel as one COPY stream or row by row with bound parameters.
// A parameter's value never becomes part of a statement's text: COPY takes
// no bound parameters, so each value is bound to a setting of the fetch's own
// transaction and the text reads it back from there, cast to the type the
// server inferred for that parameter. What the client reads of the text only
// decides where such a read stands; a misreading can give an error, never
// run a value as SQL.

namespace pg {

namespace {

// OIDs of the built-in types (pg_type.dat); stable across server versions.
enum : Oid {
    kBool = 16, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23, kText = 25,
    kFloat4 = 700, kFloat8 = 701, kUnknown = 705, kBpchar = 1042, kVarchar = 1043,
    kDate = 1082, kTimestamp = 1114, kTimestampTz = 1184, kNumeric = 1700
};

// The family a server type belongs to, named as the mismatch message shows it.
QString actualTypeName(Oid oid)
{
    switch (oid) {
    case kVarchar: case kBpchar: case kName: case kChar: return QStringLiteral("String");
    case kText: case kUnknown: return QStringLiteral("Text");
    case kInt2: case kInt4: return QStringLiteral("Integer");
    case kInt8: return QStringLiteral("LargeInt");
    case kNumeric: case kFloat4: case kFloat8: return QStringLiteral("Number");
    case kBool: return QStringLiteral("Boolean");
    case kDate: return QStringLiteral("Date");
    case kTimestamp: case kTimestampTz: return QStringLiteral("Timestamp");
    default: return QStringLiteral("Unknown(%1)").arg(oid);
    }
}

bool fits(FieldType t, Oid oid)
{
    switch (t) {
    case FieldType::String: return oid == kVarchar || oid == kBpchar || oid == kName || oid == kChar;
    case FieldType::Text: return oid == kText || oid == kUnknown;
    case FieldType::Integer: return oid == kInt2 || oid == kInt4;
    case FieldType::Number: return oid == kNumeric || oid == kFloat4 || oid == kFloat8;
    case FieldType::Boolean: return oid == kBool;
    case FieldType::Date:
    case FieldType::Timestamp: return oid == kDate || oid == kTimestamp || oid == kTimestampTz;
    }
    return false;
}


struct ResultDeleter { void operator()(PGresult *r) const { PQclear(r); } };
using ResultPtr = std::unique_ptr<PGresult, ResultDeleter>;

// The type a parameter is cast to in a COPY; nullptr for types the copy
// path does not read back (the statement then runs row by row). Qualified,
// so a user's own type of the same name cannot stand in.
const char *castName(Oid oid)
{
    switch (oid) {
    case kBool: return "pg_catalog.bool";
    case kChar: return "pg_catalog.\"char\"";
    case kName: return "pg_catalog.name";
    case kInt8: return "pg_catalog.int8";
    case kInt2: return "pg_catalog.int2";
    case kInt4: return "pg_catalog.int4";
    case kText: return "pg_catalog.text";
    case kFloat4: return "pg_catalog.float4";
    case kFloat8: return "pg_catalog.float8";
    case kBpchar: return "pg_catalog.bpchar";
    case kVarchar: return "pg_catalog.varchar";
    case kDate: return "pg_catalog.date";
    case kTimestamp: return "pg_catalog.timestamp";
    case kTimestampTz: return "pg_catalog.timestamptz";
    case kNumeric: return "pg_catalog.numeric";
    default: return nullptr;
    }
}

// The transaction-local setting that carries parameter i of a COPY.
QByteArray settingName(size_t i) { return "wpelvaro.p" + QByteArray::number(qulonglong(i + 1)); }

// Whether the statement is a query COPY takes.
bool copyable(const ParsedSql &parsed)
{
    const QString &word = parsed.firstWord;
    return word == QLatin1String("select") || word == QLatin1String("with") || word == QLatin1String("values");
}

// "select set_config('wpelvaro.p1', $1, true), ..." binding each parameter
// that has a value (a null one is written as NULL in the COPY), with those
// values in order; empty when none has one. The names are the program's, the
// values stay bound.
QByteArray settingsStatement(const Params &params, std::vector<const char *> &values)
{
    QByteArray sql;
    for (size_t i = 0; i < params.size(); ++i) {
        if (!params[i])
            continue;
        values.push_back(params[i]->constData());
        sql += (sql.isEmpty() ? "select " : ", ");
        sql += "pg_catalog.set_config('" + settingName(i) + "', $" + QByteArray::number(qulonglong(values.size())) + ", true)";
    }
    return sql;
}

// The statement as "COPY (...) TO STDOUT", each parameter read back from its
// setting and cast to the type the server inferred; or nullopt when it must
// run with bound parameters instead: not a query COPY takes, a parameter of
// a type not read back here, a placeholder the named parameters did not
// produce, or a text the client cannot be sure to read as the server does
// (a backslash, something left open, a session that reads backslashes in
// plain literals as escapes), where the rewritten statement might not mean
// what the bound one means.
std::optional<QByteArray> copyStatement(PGresult *desc, const ParsedSql &parsed, const Params &params, bool standard)
{
    if (!copyable(parsed) || PQnparams(desc) != int(params.size()))
        return std::nullopt;
    if (!parsed.marks.empty() && (!parsed.markersCertain || !standard))
        return std::nullopt;
    QStringList reads;
    for (int i = 0; i < PQnparams(desc); ++i) {
        const char *type = castName(PQparamtype(desc, i));
        if (!type)
            return std::nullopt;
        const QString value = params[size_t(i)]
            ? QStringLiteral("pg_catalog.current_setting('%1')").arg(QLatin1String(settingName(size_t(i))))
            : QStringLiteral("NULL");
        reads << QStringLiteral("CAST(%1 AS %2)").arg(value, QLatin1String(type));
    }
    // A statement may end with ";", a query in parentheses may not. A ";"
    // anywhere else in the statement (before a closing comment, inside a
    // literal) is left to the row-by-row way rather than guessed at.
    auto chopEnd = [](QString t) {
        t = t.trimmed();
        while (t.endsWith(QLatin1Char(';')))
            t = t.chopped(1).trimmed();
        return t;
    };
    if (chopEnd(parsed.sql).contains(QLatin1Char(';')))
        return std::nullopt;
    const QString body = chopEnd(withExpressions(parsed, reads));
    return (QStringLiteral("COPY (") + body + QStringLiteral("\n) TO STDOUT")).toUtf8();
}

// A fetch that takes more than one round trip (description, settings, then
// the COPY or the rows) runs in a transaction of its own: the settings that
// carry a COPY's values live exactly as long as it, and a connection pooler
// in transaction mode keeps every part of the fetch on one server
// connection. It ends with COMMIT when the rows are in, with ROLLBACK
// otherwise. A fetch inside the caller's transaction leaves that one alone.
class FetchTransaction {
public:
    FetchTransaction(PGconn *c, bool wanted) : m_c(c), m_own(wanted && PQtransactionStatus(c) == PQTRANS_IDLE) {}
    FetchTransaction(const FetchTransaction &) = delete;
    FetchTransaction &operator=(const FetchTransaction &) = delete;
    ~FetchTransaction()
    {
        if (!m_own || PQstatus(m_c) != CONNECTION_OK)
            return;
        Connection::drain(m_c);
        PQclear(PQexec(m_c, "ROLLBACK"));
    }
    bool own() const { return m_own; }
    void commit()
    {
        if (!m_own)
            return;
        m_own = false;
        ResultPtr r(PQexec(m_c, "COMMIT"));
        Connection::checkResult(r.get(), m_c, {PGRES_COMMAND_OK});
    }

private:
    PGconn *m_c;
    bool m_own;
};

// Rows of a COPY in PostgreSQL's text format (tab between fields, \N for
// null, backslash escapes) into the declared fields' columns.
class CopyRowReader {
public:
    CopyRowReader(const std::vector<int> &srcCol, Table &table) : m_src(srcCol), m_table(table)
    {
        int nf = 0;
        for (int k : srcCol)
            nf = std::max(nf, k + 1);
        m_fields.resize(size_t(nf));
    }

    void append(const char *row, int len)
    {
        if (len > 0 && row[len - 1] == '\n')
            --len;
        const size_t n = size_t(len);
        m_scratch.resize(n);
        char *out = m_scratch.data();
        const size_t nf = m_fields.size();
        size_t f = 0;
        size_t start = 0;     // where the current field begins
        bool escaped = false; // a backslash in the current field
        auto endField = [&](size_t end) {
            if (f < nf) {
                const char *s = row + start;
                Field &fd = m_fields[f];
                if (!escaped) {
                    fd = {s, int(end - start)};
                } else if (end - start == 2 && s[0] == '\\' && s[1] == 'N') {
                    fd = {nullptr, 0};
                } else {
                    char *o = out;
                    decode(s, row + end, out);
                    fd = {o, int(out - o)};
                }
            }
            ++f;
        };
        // Sixteen bytes at a time: the tabs end fields, a backslash marks the
        // field it falls in (a null, or escapes to decode).
        for (size_t base = 0; base < n; base += 16) {
            uint32_t tabs, slashes;
            masks(row + base, n - base, tabs, slashes);
            while (tabs) {
                const int t = std::countr_zero(tabs);
                const uint32_t upTo = (uint32_t(2) << t) - 1; // bits 0..t
                escaped |= (slashes & upTo) != 0;
                endField(base + size_t(t));
                start = base + size_t(t) + 1;
                escaped = false;
                slashes &= ~upTo;
                tabs &= tabs - 1;
            }
            escaped |= slashes != 0;
        }
        endField(n);
        if (f < nf)
            throw AppError(QStringLiteral("The server sent a row of %1 values where %2 were expected").arg(f).arg(nf));
        for (size_t d = 0; d < m_src.size(); ++d) {
            const Field &fd = m_fields[size_t(m_src[d])];
            m_table.column(int(d)).appendText(fd.text, fd.len);
        }
    }

private:
    struct Field {
        const char *text = nullptr;
        int len = 0;
    };
    // Bit i of tabs / slashes: byte i of p (of the `left` still in the row)
    // is a tab / a backslash. Never reads past the row.
    static void masks(const char *p, size_t left, uint32_t &tabs, uint32_t &slashes)
    {
#if defined(__SSE2__)
        alignas(16) char tail[16] = {};
        if (left < 16) {
            std::memcpy(tail, p, left);
            p = tail;
        }
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        tabs = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
        slashes = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
#else
        tabs = slashes = 0;
        for (size_t i = 0; i < std::min<size_t>(left, 16); ++i) {
            tabs |= uint32_t(p[i] == '\t') << i;
            slashes |= uint32_t(p[i] == '\\') << i;
        }
#endif
    }
    static void decode(const char *p, const char *end, char *&out)
    {
        while (p < end) {
            if (*p != '\\' || p + 1 == end) {
                *out++ = *p++;
                continue;
            }
            const char e = p[1];
            p += 2;
            switch (e) {
            case 'b': *out++ = '\b'; break;
            case 'f': *out++ = '\f'; break;
            case 'n': *out++ = '\n'; break;
            case 'r': *out++ = '\r'; break;
            case 't': *out++ = '\t'; break;
            case 'v': *out++ = '\v'; break;
            default: *out++ = e; break; // "\\" and any other character stand for themselves
            }
        }
    }
    const std::vector<int> &m_src;
    Table &m_table;
    std::vector<Field> m_fields;
    std::string m_scratch;
};

} // namespace

Params bindNamed(const ParsedSql &parsed, const std::map<QString, QVariant> &params)
{
    Params out;
    out.reserve(size_t(parsed.names.size()));
    for (const auto &n : parsed.names) {
        auto it = params.find(n.toLower());
        out.push_back(it == params.end() ? std::nullopt : paramText(it->second));
    }
    return out;
}

// libpq's pipeline mode: commands are sent together and answered in one
// round trip. Whatever happens, the commands' results are read up to the
// pipeline's sync before the mode is left (at end(), or with the scope), so
// the connection is ready for the next statement. `on` is false where the
// mode is not to be had; the caller then goes one call at a time.
struct Pipeline {
    PGconn *c;
    bool on;
    explicit Pipeline(PGconn *conn) : c(conn), on(PQenterPipelineMode(conn) == 1) {}
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;
    ~Pipeline() { end(); }
    void end()
    {
        if (!on)
            return;
        for (int idle = 0; idle < 2 && PQstatus(c) == CONNECTION_OK;) {
            PGresult *r = PQgetResult(c);
            if (!r) {
                ++idle; // one null ends a command; two, nothing is left
                continue;
            }
            idle = 0;
            const bool synced = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (synced)
                break;
        }
        PQexitPipelineMode(c);
        on = false;
    }
    // The next command's result; the null that ends the command is read too.
    ResultPtr next()
    {
        ResultPtr r(PQgetResult(c));
        while (PGresult *extra = PQgetResult(c))
            PQclear(extra);
        return r;
    }
};

bool standardStrings(pg_conn *conn)
{
    const char *v = PQparameterStatus(conn, "standard_conforming_strings");
    // Servers too old to report it read backslashes the old way.
    return v && qstrcmp(v, "on") == 0;
}

namespace {

// One fetch, in three steps: describe (the statement parsed and described,
// the declared fields checked against its columns, the way its rows travel
// decided), then the rows read from a COPY stream or row by row.
class Fetcher {
public:
    Fetcher(PGconn *c, const FetchRequest &req)
        : m_c(c), m_req(req), m_standard(standardStrings(c)),
          // Parsed against this session's reading of backslashes, so that
          // the placeholders stand where the server sees code.
          m_parsed(parseNamedParams(req.sql, m_standard)), m_text(m_parsed.sql.toUtf8()), m_params(bindNamed(m_parsed, req.params)),
          m_tx(c, req.copyAllowed), m_table(req.fields)
    {
        for (const auto &p : m_params)
            m_values.push_back(p ? p->constData() : nullptr);
    }

    // Returns whether the rows came through COPY.
    bool run(Table &out)
    {
        describe();
        send();
        readResults();
        m_tx.commit();
        m_table.finishAppend(m_rows);
        out = std::move(m_table);
        return m_copySql.has_value();
    }

private:
    [[noreturn]] void failed() const { throw AppError(QString::fromUtf8(PQerrorMessage(m_c)).trimmed()); }

    // The statement is parsed and described in one round trip: the declared
    // fields are checked against its columns before any row is read, and the
    // types of its parameters say how a COPY reads them back. The values a
    // COPY reads are bound to their settings in the same trip. A statement
    // fetched row by row (a lookup of a few rows, as at sign-in) runs in the
    // same trip; a COPY cannot run in a pipeline and is sent after it ends. A
    // command refused leaves the rest "aborted": the first error is the one
    // told.
    void describe()
    {
        PGconn *c = m_c;
        m_pipe.emplace(c);
        Pipeline &pipe = *m_pipe;
        m_runNow = pipe.on && !m_req.copyAllowed;
        std::vector<const char *> settingValues;
        const QByteArray settings = m_req.copyAllowed && copyable(m_parsed) ? settingsStatement(m_params, settingValues) : QByteArray();
        ResultPtr began, prepared, desc, set;
        const int nValues = int(m_values.size());
        if (pipe.on) {
            // The settings go before the prepare: a statement sent with its
            // parameters takes the unnamed statement's place.
            if ((m_tx.own() && !PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0)) ||
                (!settings.isEmpty() &&
                 !PQsendQueryParams(c, settings.constData(), int(settingValues.size()), nullptr, settingValues.data(), nullptr, nullptr, 0)) ||
                !PQsendPrepare(c, "", m_text.constData(), nValues, nullptr) || !PQsendDescribePrepared(c, "") ||
                (m_runNow && !PQsendQueryPrepared(c, "", nValues, m_values.data(), nullptr, nullptr, 0)) || !PQpipelineSync(c))
                failed();
            if (m_tx.own())
                began = pipe.next();
            if (!settings.isEmpty())
                set = pipe.next();
            prepared = pipe.next();
            desc = pipe.next();
            if (!m_runNow)
                pipe.end();
        } else {
            if (m_tx.own())
                began.reset(PQexec(c, "BEGIN"));
            if (!settings.isEmpty())
                set.reset(PQexecParams(c, settings.constData(), int(settingValues.size()), nullptr, settingValues.data(), nullptr, nullptr, 0));
            prepared.reset(PQprepare(c, "", m_text.constData(), nValues, nullptr));
            if (PQresultStatus(prepared.get()) == PGRES_COMMAND_OK)
                desc.reset(PQdescribePrepared(c, ""));
        }
        if (m_tx.own())
            Connection::checkResult(began.get(), c, {PGRES_COMMAND_OK});
        if (!settings.isEmpty())
            Connection::checkResult(set.get(), c, {PGRES_TUPLES_OK});
        Connection::checkResult(prepared.get(), c, {PGRES_COMMAND_OK});
        Connection::checkResult(desc.get(), c, {PGRES_COMMAND_OK});
        // A statement without columns (a command, a COPY of its own) goes the
        // row-by-row way, which names what it returned instead.
        if (PQnfields(desc.get()) > 0) {
            mapColumns(desc.get());
            if (m_req.copyAllowed)
                m_copySql = copyStatement(desc.get(), m_parsed, m_params, m_standard);
        }
    }

    void mapColumns(PGresult *r)
    {
        const std::vector<FieldDef> &fields = m_req.fields;
        const int nf = PQnfields(r);
        m_srcCol.assign(fields.size(), -1);
        for (size_t f = 0; f < fields.size(); ++f) {
            const QByteArray want = fields[f].name.toUtf8();
            for (int k = 0; k < nf; ++k)
                if (qstricmp(PQfname(r, k), want.constData()) == 0) {
                    m_srcCol[f] = k;
                    break;
                }
            if (m_srcCol[f] < 0)
                throw AppError(m_req.name + QStringLiteral(": Field '%1' not found").arg(fields[f].name));
            // Writes name the column as the server spells it, whatever the
            // declaration's case.
            m_table.column(int(f)).setSourceName(QString::fromUtf8(PQfname(r, m_srcCol[f])));
            const Oid oid = PQftype(r, m_srcCol[f]);
            if (!fits(fields[f].type, oid))
                throw AppError(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                                   .arg(fields[f].name, fieldTypeName(fields[f].type), actualTypeName(oid)));
            Column &col = m_table.column(int(f));
            if (fields[f].type == FieldType::Number) {
                const int mod = PQfmod(r, m_srcCol[f]);
                if (oid == kNumeric && mod >= 4)
                    col.setScale((mod - 4) & 0xffff);
                else if (oid != kNumeric)
                    col.setScale(-1);
            }
        }
        m_mapped = true;
    }

    void send()
    {
        if (m_copySql) {
            // One statement, no parameters, extended protocol: the server runs
            // exactly one statement whatever the text holds.
            if (!PQsendQueryParams(m_c, m_copySql->constData(), 0, nullptr, nullptr, nullptr, nullptr, 0))
                failed();
            return;
        }
        if (!m_runNow && !PQsendQueryPrepared(m_c, "", int(m_values.size()), m_values.data(), nullptr, nullptr, 0))
            failed();
        if (!PQsetSingleRowMode(m_c)) {
            // Rows would arrive as one result of the whole report; refuse rather
            // than hold it twice in memory, and leave the connection ready.
            const QString msg = QString::fromUtf8(PQerrorMessage(m_c)).trimmed();
            Connection::drain(m_c);
            throw AppError(m_req.name + QStringLiteral(": cannot fetch row by row: ") + msg);
        }
    }

    // Called after each row; throws once the caller asked to stop (the
    // statement is then cancelled on the server).
    void rowDone()
    {
        ++m_rows;
        if (m_req.progress && (m_rows & 0x3FFF) == 0 && !m_req.progress(m_rows)) {
            if (PGcancel *cancel = PQgetCancel(m_c)) {
                char err[256];
                PQcancel(cancel, err, int(sizeof err));
                PQfreeCancel(cancel);
            }
            throw AppError(m_req.name + QStringLiteral(": cancelled"));
        }
    }

    // The rows themselves, one text line each; the end of the COPY follows.
    void readCopy()
    {
        CopyRowReader reader(m_srcCol, m_table);
        char *buf = nullptr;
        int len;
        while ((len = PQgetCopyData(m_c, &buf, 0)) > 0) {
            std::unique_ptr<char, void (*)(void *)> row(buf, PQfreemem);
            reader.append(row.get(), len);
            rowDone();
        }
        // -1: the COPY ended, its status follows; -2: the connection
        // failed, and the next result says why.
    }

    // One result of single-row mode (or the last, empty one).
    void readRows(PGresult *raw)
    {
        const ExecStatusType st = PQresultStatus(raw);
        if (st == PGRES_SINGLE_TUPLE || st == PGRES_TUPLES_OK) {
            if (!m_mapped)
                mapColumns(raw);
            const int n = PQntuples(raw);
            for (int t = 0; t < n; ++t) {
                for (size_t f = 0; f < m_srcCol.size(); ++f) {
                    const int k = m_srcCol[f];
                    if (PQgetisnull(raw, t, k))
                        m_table.column(int(f)).appendText(nullptr, 0);
                    else
                        m_table.column(int(f)).appendText(PQgetvalue(raw, t, k), PQgetlength(raw, t, k));
                }
                rowDone();
            }
        } else if (st == PGRES_COMMAND_OK) {
            throw AppError(m_req.name + QStringLiteral(": the statement returned no rows"));
        } else {
            Connection::checkResult(raw, m_c, {PGRES_SINGLE_TUPLE, PGRES_TUPLES_OK});
        }
    }

    void readResults()
    {
        std::unique_ptr<AppError> failure;
        bool copyDone = false;
        while (PGresult *raw = PQgetResult(m_c)) {
            ResultPtr r(raw);
            try {
                if (m_copySql && !copyDone) {
                    Connection::checkResult(raw, m_c, {PGRES_COPY_OUT});
                    r.reset();
                    copyDone = true;
                    readCopy();
                } else if (m_copySql) {
                    Connection::checkResult(raw, m_c, {PGRES_COMMAND_OK});
                } else {
                    readRows(raw);
                }
            } catch (const AppError &e) {
                failure = std::make_unique<AppError>(e);
                // What is left of the statement (the rest of a cancelled report, a
                // copy nobody reads) is read and dropped, so the connection can
                // take the next statement.
                r.reset();
                Connection::drain(m_c);
                break;
            }
        }
        if (failure)
            throw *failure;
        if (m_copySql && !copyDone)
            failed();
    }

    PGconn *m_c;
    const FetchRequest &m_req;
    const bool m_standard;
    const ParsedSql m_parsed;
    const QByteArray m_text;
    const Params m_params;
    std::vector<const char *> m_values;
    // Declared before the pipeline: the pipeline is read to its end before
    // the fetch's own transaction ends.
    FetchTransaction m_tx;
    std::optional<Pipeline> m_pipe;
    bool m_runNow = false;
    Table m_table;
    std::vector<int> m_srcCol; // result column of each declared field
    bool m_mapped = false;
    size_t m_rows = 0;
    std::optional<QByteArray> m_copySql;
};

} // namespace

bool fetchRows(Connection *conn, const FetchRequest &req, Table &out)
{
    if (!conn)
        throw AppError(req.name + QStringLiteral(": no connection"));
    ConnectionUse use(*conn);
    return Fetcher(use.get(), req).run(out);
}

} // namespace pg
