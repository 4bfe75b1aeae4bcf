#include "packaging/Packaging.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/xlsx/XlsxWriter.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <set>

#include <libpq-fe.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace packaging {

const QString kArticleCaption = u"articol"_s;
const QString kUnitCaption = u"um"_s;
const QString kOriginalCaption = u"valori_initiale"_s;
const QString kSheetName = u"Sheet1"_s;
const QString kHelpSheetName = u"Instructiuni"_s;

namespace {

QString capitalised(const QStringList &parts)
{
    QString out;
    for (const QString &p : parts)
        out += p.left(1).toUpper() + p.mid(1);
    return out;
}

// ---- libpq, one statement at a time on one session ------------------------

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

Result run(PGconn *conn, const char *sql, const pg::Params &params = {})
{
    std::vector<const char *> values;
    for (const auto &p : params)
        values.push_back(p ? p->constData() : nullptr);
    Result res(PQexecParams(conn, sql, int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), &PQclear);
    pg::Connection::checkResult(res.get(), conn, {PGRES_COMMAND_OK, PGRES_TUPLES_OK});
    return res;
}

QString text(const Result &r, int row, int col) { return QString::fromUtf8(PQgetvalue(r.get(), row, col)); }

QByteArray columnList(const char *prefix = "")
{
    QByteArray out;
    for (const QString &c : figureColumns())
        out += (out.isEmpty() ? "" : ", ") + QByteArray(prefix) + c.toLatin1();
    return out;
}

// Figures from the 35 columns starting at `first`, as the server writes them.
Figures figuresAt(const Result &r, int row, int first)
{
    Figures f{};
    for (int i = 0; i < kFigures; ++i) {
        if (PQgetisnull(r.get(), row, first + i))
            continue;
        const auto v = figureFromText(text(r, row, first + i));
        if (!v || !*v)
            throw AppError(u"Valoare nerecunoscuta in articol_ambalaje.%1: %2"_s.arg(figureColumns()[i], text(r, row, first + i)));
        f[std::size_t(i)] = *v;
    }
    return f;
}

// A PostgreSQL array literal; nullopt elements are NULL.
QByteArray arrayLiteral(const std::vector<std::optional<QByteArray>> &items)
{
    QByteArray out = "{";
    for (const auto &item : items) {
        if (out.size() > 1)
            out += ',';
        if (!item) {
            out += "NULL";
            continue;
        }
        QByteArray s = *item;
        s.replace('\\', "\\\\").replace('"', "\\\"");
        out += '"' + s + '"';
    }
    return out + '}';
}

// ---- numbers as a file gives them -------------------------------------------

// A plain decimal with an optional exponent, exactly, at its own scale; the
// decimal separator a point, or a comma when that is the user's.
std::optional<pg::Decimal> readNumber(QString s, bool commaAllowed)
{
    s = s.trimmed();
    if (commaAllowed && !s.contains(u'.'))
        s.replace(u',', u'.');
    int64_t exponent = 0;
    const qsizetype e = std::max(s.indexOf(u'e'), s.indexOf(u'E'));
    if (e >= 0) {
        bool ok = false;
        exponent = s.mid(e + 1).toLongLong(&ok);
        if (!ok || exponent > 40 || exponent < -40)
            return std::nullopt;
        s = s.left(e);
    }
    if (s.isEmpty() || s.endsWith(u'.') || s.startsWith(u'.') || s.contains(u' '))
        return std::nullopt;
    auto d = pg::parseDecimal(s.toStdString());
    if (!d)
        return std::nullopt;
    if (exponent < 0) {
        d->scale += int(-exponent);
    } else if (exponent > 0) {
        const auto u = pg::rescale(d->units, 0, int(exponent));
        if (!u)
            return std::nullopt;
        d->units = *u;
    }
    // Zeros at the end say nothing about the value: "1.50" fits two decimals... and one.
    while (d->scale > 0 && d->units % 10 == 0) {
        d->units /= 10;
        --d->scale;
    }
    return d;
}

bool commaIsDecimal() { return QLocale().decimalPoint() == u","_s; }

// A cell as a figure, or why it cannot be one in this column.
std::optional<Figure> cellFigure(const xlsx::ReadValue &v, const ColumnSize &size, int figure, QStringList *reasons)
{
    if (v.kind == xlsx::ReadValue::Kind::Empty)
        return Figure{};
    const QString caption = figureCaption(figure);
    std::optional<pg::Decimal> d = v.kind == xlsx::ReadValue::Kind::Number ? pg::decimalFromDouble(v.number)
                                                                            : readNumber(v.text, commaIsDecimal());
    if (d) // the shortest form of a double has no zeros to trim; a typed one was trimmed
        while (d->scale > 0 && d->units % 10 == 0) {
            d->units /= 10;
            --d->scale;
        }
    if (!d) {
        *reasons << u"%1: \"%2\" nu este un numar"_s.arg(caption, v.text);
        return std::nullopt;
    }
    const QString shown = QString::fromStdString(pg::decimalText(d->units, d->scale, true));
    if (d->units < 0) {
        *reasons << u"%1: %2 este negativ"_s.arg(caption, shown);
        return std::nullopt;
    }
    if (d->scale > size.scale) {
        *reasons << u"%1: %2 are mai mult de %3 zecimale"_s.arg(caption, shown).arg(size.scale);
        return std::nullopt;
    }
    const auto units = pg::rescale(d->units, d->scale, kScale);
    const int whole = size.precision > 0 ? size.precision - size.scale : 20;
    if (!units || *units / pg::pow10i(kScale) >= pg::pow10i(whole)) {
        *reasons << u"%1: %2 are mai mult de %3 cifre inainte de virgula"_s.arg(caption, shown).arg(whole);
        return std::nullopt;
    }
    return Figure{*units};
}

QString articleOf(const xlsx::ReadValue &v)
{
    if (v.kind == xlsx::ReadValue::Kind::Number)
        return QString::number(v.number, 'g', QLocale::FloatingPointShortest);
    return v.text.trimmed();
}

// Figures of one level that cannot exceed that level's total for the same material.
struct Bound {
    int part, total;
};
std::vector<Bound> bounds()
{
    std::vector<Bound> b;
    for (int m = 0; m < 7; ++m) {
        b.push_back({7 + m, m});   // primar reutilizabil <= primar total
        b.push_back({14 + m, m});  // primar continut periculos <= primar total
        b.push_back({28 + m, 21 + m}); // secundar reutilizabil <= secundar total
    }
    return b;
}

} // namespace

const QStringList &figureColumns()
{
    static const QStringList columns = [] {
        static const char *const groups[] = {"primar_total", "primar_reutilizabil", "primar_continut_periculos",
                                             "secundar_total", "secundar_reutilizabil"};
        static const char *const materials[] = {"hartie", "plastic_pet", "plastic_altele", "sticla", "metal", "aluminiu", "lemn"};
        QStringList out;
        for (const char *g : groups)
            for (const char *m : materials)
                out << u"kg_ambalaj_%1_%2"_s.arg(QLatin1String(g), QLatin1String(m));
        return out;
    }();
    return columns;
}

QString figureCaption(int figure)
{
    QStringList parts = figureColumns().at(figure).mid(QStringLiteral("kg_ambalaj_").size()).split(u'_');
    const QString level = parts.takeFirst();
    const int kindParts = parts.value(0) == u"continut"_s ? 2 : 1;
    return u"kgAmbalaj"_s + capitalised({level}) + capitalised(parts.mid(0, kindParts)) + u'_' + capitalised(parts.mid(kindParts));
}

QString figureText(const Figure &f)
{
    return f ? QString::fromStdString(pg::decimalText(*f, kScale, true)) : QString();
}

std::optional<Figure> figureFromText(const QString &t)
{
    if (t.trimmed().isEmpty())
        return Figure{};
    const auto d = readNumber(t, false);
    if (!d || d->scale > kScale)
        return std::nullopt;
    const auto u = pg::rescale(d->units, d->scale, kScale);
    if (!u)
        return std::nullopt;
    return Figure{*u};
}

ColumnSizes readColumnSizes(pg::Connection &conn)
{
    pg::ConnectionUse use(conn);
    const Result r = run(use.get(),
                         "select a.attname::text, t.typname::text, a.atttypmod from pg_attribute a "
                         "join pg_type t on t.oid = a.atttypid "
                         "where a.attrelid = 'articol_ambalaje'::regclass and a.attnum > 0 and not a.attisdropped");
    ColumnSizes sizes{};
    for (int row = 0; row < PQntuples(r.get()); ++row) {
        const int i = int(figureColumns().indexOf(text(r, row, 0)));
        if (i < 0)
            continue;
        const QString type = text(r, row, 1);
        const int mod = text(r, row, 2).toInt();
        ColumnSize &s = sizes[std::size_t(i)];
        if (type == u"numeric"_s && mod >= 4) {
            s.precision = ((mod - 4) >> 16) & 0xffff;
            s.scale = std::min((mod - 4) & 0xffff, kScale);
        } else if (type == u"int2"_s || type == u"int4"_s || type == u"int8"_s) {
            s = {type == u"int2"_s ? 4 : type == u"int4"_s ? 9 : 18, 0};
        }
    }
    return sizes;
}

// ---- the template -------------------------------------------------------------

std::vector<ArticleFigures> loadArticles(pg::Connection &conn, const QStringList &articles)
{
    pg::ConnectionUse use(conn);
    const QByteArray figures = columnList("aa.");
    Result r(nullptr, &PQclear);
    if (articles.isEmpty()) {
        r = run(use.get(), "select aa.articol, a.um, true, " + figures +
                               " from articol_ambalaje aa left join articol a on a.articol = aa.articol order by aa.articol");
    } else {
        std::vector<std::optional<QByteArray>> names;
        for (const QString &a : articles)
            names.push_back(a.toUtf8());
        r = run(use.get(), "select x.articol, a.um, aa.articol is not null, " + figures +
                               " from (select distinct unnest($1::text[]) as articol) x "
                               "left join articol a on a.articol = x.articol "
                               "left join articol_ambalaje aa on aa.articol = x.articol order by x.articol",
                {arrayLiteral(names)});
    }
    std::vector<ArticleFigures> out;
    out.reserve(std::size_t(PQntuples(r.get())));
    for (int row = 0; row < PQntuples(r.get()); ++row)
        out.push_back({text(r, row, 0), text(r, row, 1), text(r, row, 2) == u"t"_s, figuresAt(r, row, 3)});
    return out;
}

namespace {
class TemplateSource : public xlsx::ExportSource {
public:
    explicit TemplateSource(const std::vector<ArticleFigures> &rows) : m_rows(rows) {}
    int columnCount() const override { return 3 + kFigures; }
    xlsx::ColumnSpec column(int c) const override
    {
        if (c == 0)
            return {kArticleCaption, 287, xlsx::CellKind::Text, {}};
        if (c == 1)
            return {kUnitCaption, 50, xlsx::CellKind::Text, {}};
        if (c == 2 + kFigures)
            return {kOriginalCaption, 200, xlsx::CellKind::Text, {}};
        return {figureCaption(c - 2), 200, xlsx::CellKind::Number, u"0.0000##"_s};
    }
    int64_t rowCount() const override { return int64_t(m_rows.size()); }
    bool isGroupRow(int64_t, QString *, int *) const override { return false; }
    xlsx::Cell cell(int64_t r, int c) const override
    {
        const ArticleFigures &a = m_rows[std::size_t(r)];
        if (c >= 2 && c < 2 + kFigures) {
            const Figure &f = a.figures[std::size_t(c - 2)];
            return f ? xlsx::Cell{xlsx::CellKind::Number, pg::decimalToDouble(*f, kScale), false, {}} : xlsx::Cell{};
        }
        if (c == 0)
            m_text = a.article.toStdString();
        else if (c == 1)
            m_text = a.unit.toStdString();
        else {
            QStringList parts;
            for (const Figure &f : a.figures)
                parts << figureText(f);
            m_text = parts.join(u';').toStdString();
        }
        return m_text.empty() ? xlsx::Cell{} : xlsx::Cell{xlsx::CellKind::Text, 0, false, m_text};
    }
    bool hasFooter() const override { return false; }
    std::optional<double> footerValue(int) const override { return std::nullopt; }

private:
    const std::vector<ArticleFigures> &m_rows;
    mutable std::string m_text;
};
} // namespace

void writeTemplate(const QString &path, const std::vector<ArticleFigures> &rows, const std::function<bool(int64_t, int64_t)> &progress)
{
    const TemplateSource src(rows);
    xlsx::TableSheet help{kHelpSheetName, {}};
    auto line = [](const QString &t) { return std::vector<xlsx::SheetCell>{{xlsx::CellKind::Text, 0, t, {}, false, false}}; };
    help.rows.push_back(line(u"Completati kilogramele de ambalaj pe o unitate de articol (punct zecimal sau virgula); o celula "
                             "golita sterge valoarea, o coloana stearsa nu schimba nimic."_s));
    help.rows.push_back(line(u"Nu modificati coloanele articol si valori_initiale; importati fisierul (xlsx sau csv) cu \"Import "
                             "Excel\" din ecranul Articol ambalaje, care arata ce se schimba inainte de a scrie."_s));
    xlsx::writeWorkbook(path, src, progress, {help});
}

// ---- the preview ----------------------------------------------------------------

int Preview::count(PreviewRow::Kind k) const
{
    return int(std::count_if(rows.begin(), rows.end(), [k](const PreviewRow &r) { return r.kind == k; }));
}

QString Preview::refusedText() const
{
    QString out;
    for (const PreviewRow &r : rows)
        if (r.kind == PreviewRow::Refused)
            out += u"randul %1\t%2\t%3\n"_s.arg(r.line).arg(r.article, r.reasons.join(u"; "_s));
    return out;
}

Current readCurrent(pg::Connection &conn)
{
    Current c;
    c.sizes = readColumnSizes(conn);
    pg::ConnectionUse use(conn);
    const Result a = run(use.get(), "select articol, um from articol");
    for (int row = 0; row < PQntuples(a.get()); ++row)
        c.articles.emplace(text(a, row, 0), text(a, row, 1));
    const Result r = run(use.get(), "select articol, " + columnList() + " from articol_ambalaje");
    for (int row = 0; row < PQntuples(r.get()); ++row)
        c.rows.emplace(text(r, row, 0), figuresAt(r, row, 1));
    return c;
}

PreviewRow decide(const QString &article, const std::array<std::optional<Figure>, kFigures> &fromFile,
                  const std::optional<Figures> &original, const Current &current)
{
    PreviewRow row;
    row.article = article;
    const auto found = current.rows.find(article);
    if (found == current.rows.end() && current.articles.find(article) == current.articles.end()) {
        row.kind = PreviewRow::Refused;
        row.reasons << u"articol necunoscut"_s;
        return row;
    }
    const Figures db = found == current.rows.end() ? Figures{} : found->second;
    Figures after = db;
    std::array<bool, kFigures> touched{};
    for (int i = 0; i < kFigures; ++i) {
        const auto &file = fromFile[std::size_t(i)];
        if (!file)
            continue;
        const Figure &now = db[std::size_t(i)];
        if (original) {
            // Three sides: what the template was made from, what the file
            // asks, what the database holds now. The operator's figure is
            // the one that moved from the template.
            const Figure &was = (*original)[std::size_t(i)];
            if (*file == was || *file == now)
                continue;
            if (now != was) {
                row.reasons << u"%1: in baza de date s-a schimbat din \"%2\" in \"%3\" dupa crearea sablonului; fisierul cere \"%4\""_s
                                   .arg(figureCaption(i), figureText(was), figureText(now), figureText(*file));
                continue;
            }
        } else if (*file == now) {
            continue;
        }
        row.changes.push_back({i, now, *file});
        after[std::size_t(i)] = *file;
        touched[std::size_t(i)] = true;
    }
    for (const Bound &b : bounds()) {
        if (!touched[std::size_t(b.part)] && !touched[std::size_t(b.total)])
            continue;
        const Units part = after[std::size_t(b.part)].value_or(0), total = after[std::size_t(b.total)].value_or(0);
        if (part > total)
            row.reasons << u"%1 (%2) depaseste %3 (%4)"_s.arg(figureCaption(b.part), figureText(part), figureCaption(b.total),
                                                               figureText(total));
    }
    if (!row.reasons.isEmpty()) {
        row.kind = PreviewRow::Refused;
        row.changes.clear();
    } else if (row.changes.empty()) {
        row.kind = PreviewRow::Unchanged;
    } else {
        row.kind = found == current.rows.end() ? PreviewRow::New : PreviewRow::Changed;
    }
    return row;
}

Preview preview(const QString &path, const Current &current, const std::function<bool(int64_t, int64_t)> &progress)
{
    Preview p;
    p.fileName = QFileInfo(path).fileName();
    int articleCol = -1, originalCol = -1;
    std::array<int, kFigures> figureCol;
    figureCol.fill(-1);
    bool header = true;
    struct Pending {
        QString article;
        std::array<std::optional<Figure>, kFigures> figures{};
        std::optional<Figures> original;
    };
    std::vector<Pending> pending;
    QHash<QString, QList<int>> byArticle;
    bool cancelled = false;
    int64_t done = 0, total = 0;

    xlsx::readTable(
        path, kSheetName,
        [&](int64_t line, const std::vector<xlsx::ReadValue> &cells) {
            if (header) {
                header = false;
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    const QString caption = cells[c].text.trimmed();
                    if (caption.isEmpty())
                        continue;
                    const QString key = caption.toLower();
                    int f = -1;
                    for (int i = 0; i < kFigures && f < 0; ++i)
                        if (key == figureCaption(i).toLower() || key == figureColumns()[i])
                            f = i;
                    if (key == kArticleCaption && articleCol < 0)
                        articleCol = int(c);
                    else if (key == kOriginalCaption)
                        originalCol = int(c);
                    else if (f >= 0 && figureCol[std::size_t(f)] < 0)
                        figureCol[std::size_t(f)] = int(c);
                    else if (key != kUnitCaption)
                        p.unknownColumns << caption;
                }
                if (articleCol < 0)
                    throw AppError(u"Prima foaie din \"%1\" nu are pe primul rand coloana \"%2\": nu este un sablon de ambalaje"_s
                                       .arg(p.fileName, kArticleCaption));
                p.hasOriginals = originalCol >= 0;
                return true;
            }
            auto at = [&cells](int c) { return c >= 0 && std::size_t(c) < cells.size() ? cells[std::size_t(c)] : xlsx::ReadValue{}; };
            PreviewRow row;
            row.line = line + 1;
            row.article = articleOf(at(articleCol));
            Pending pend;
            pend.article = row.article;
            bool anything = false;
            for (int i = 0; i < kFigures; ++i) {
                if (figureCol[std::size_t(i)] < 0)
                    continue;
                const xlsx::ReadValue v = at(figureCol[std::size_t(i)]);
                anything |= v.kind != xlsx::ReadValue::Kind::Empty;
                pend.figures[std::size_t(i)] = cellFigure(v, current.sizes[std::size_t(i)], i, &row.reasons).value_or(Figure{});
            }
            if (originalCol >= 0) {
                const QStringList parts = at(originalCol).text.split(u';');
                Figures orig{};
                bool ok = parts.size() == kFigures;
                for (int i = 0; ok && i < kFigures; ++i) {
                    const auto f = figureFromText(parts[i]);
                    ok = f.has_value();
                    if (ok)
                        orig[std::size_t(i)] = *f;
                }
                if (ok)
                    pend.original = orig;
                else if (at(originalCol).kind != xlsx::ReadValue::Kind::Empty || !row.article.isEmpty())
                    row.reasons << u"%1 lipseste sau a fost modificat"_s.arg(kOriginalCaption);
            }
            if (row.article.isEmpty()) {
                if (!anything)
                    return true; // an empty line of the sheet
                row.reasons.prepend(u"articol lipsa"_s);
            }
            if (!row.reasons.isEmpty())
                row.kind = PreviewRow::Refused;
            byArticle[row.article].push_back(int(p.rows.size()));
            p.rows.push_back(std::move(row));
            pending.push_back(std::move(pend));
            return !cancelled;
        },
        [&](int64_t d, int64_t t) {
            done = d;
            total = t;
            if (progress && !progress(d, t * 2))
                cancelled = true;
        });
    if (header)
        throw AppError(u"Fisierul \"%1\" nu are niciun rand"_s.arg(p.fileName));

    for (auto it = byArticle.cbegin(); it != byArticle.cend(); ++it) {
        if (it.value().size() < 2 || it.key().isEmpty())
            continue;
        QStringList lines;
        for (int i : it.value())
            lines << QString::number(p.rows[std::size_t(i)].line);
        for (int i : it.value()) {
            PreviewRow &r = p.rows[std::size_t(i)];
            r.kind = PreviewRow::Refused;
            r.reasons << u"articolul apare de mai multe ori (randurile %1)"_s.arg(lines.join(u", "_s));
        }
    }
    for (std::size_t i = 0; i < p.rows.size(); ++i) {
        PreviewRow &r = p.rows[i];
        if (r.kind != PreviewRow::Refused) {
            PreviewRow decided = decide(r.article, pending[i].figures, pending[i].original, current);
            decided.line = r.line;
            r = std::move(decided);
        }
        if (progress && (i % 1024) == 0 && !progress(total + int64_t(i) * total / int64_t(p.rows.size()), total * 2))
            throw AppError(u"Citire anulata"_s);
    }
    (void)done;
    return p;
}

// ---- the apply ------------------------------------------------------------------

namespace {
enum class Outcome { Saved, NotSaved, Unknown };

// A connection lost with the commit sent: the server is asked on a new one.
// Once the old session has ended, the rows tell: every figure at its new
// value is saved, every one at its old value (and no new row) is not.
// Anything else, or a server that cannot be asked, is not known.
Outcome outcomeOf(pg::Connection &conn, int oldPid, const std::vector<const PreviewRow *> &updates,
                  const std::vector<const PreviewRow *> &inserts)
{
    try {
        pg::ConnectionUse use(conn);
        PGconn *c = use.get();
        // A terminated session takes a moment to leave the server's list.
        const Result gone = run(c, "select not exists (select 1 from pg_stat_activity where pid = $1)", {QByteArray::number(oldPid)});
        bool ended = text(gone, 0, 0) == u"t"_s;
        for (int tries = 0; !ended && tries < 100; ++tries) {
            const Result again = run(c, "select pg_sleep(0.05), not exists (select 1 from pg_stat_activity where pid = $1)",
                                     {QByteArray::number(oldPid)});
            ended = text(again, 0, 1) == u"t"_s;
        }
        if (!ended)
            return Outcome::Unknown;
        std::vector<std::optional<QByteArray>> names;
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list)
                names.push_back(r->article.toUtf8());
        const Result rows = run(c, "select articol, " + columnList() + " from articol_ambalaje where articol = any($1::text[])",
                                {arrayLiteral(names)});
        std::map<QString, Figures> now;
        for (int row = 0; row < PQntuples(rows.get()); ++row)
            now.emplace(text(rows, row, 0), figuresAt(rows, row, 1));
        bool allNew = true, allOld = true;
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list) {
                const auto it = now.find(r->article);
                for (const Change &ch : r->changes) {
                    const Figure v = it == now.end() ? Figure{} : it->second[std::size_t(ch.figure)];
                    allNew = allNew && it != now.end() && v == ch.after;
                    allOld = allOld && (r->kind == PreviewRow::New ? it == now.end() : v == ch.before);
                }
            }
        return allNew ? Outcome::Saved : allOld ? Outcome::NotSaved : Outcome::Unknown;
    } catch (const AppError &) {
        return Outcome::Unknown;
    }
}
} // namespace

ApplyResult apply(pg::Connection &conn, const Preview &p, const QString &operatorName,
                  const std::function<void(ApplyMoment, int)> &at)
{
    ApplyResult result;
    std::vector<const PreviewRow *> updates, inserts;
    for (const PreviewRow &r : p.rows) {
        if (r.kind == PreviewRow::Changed)
            updates.push_back(&r);
        else if (r.kind == PreviewRow::New)
            inserts.push_back(&r);
    }
    if (updates.empty() && inserts.empty())
        return result;

    pg::ConnectionUse use(conn);
    PGconn *c = use.get();
    bool commitSent = false;
    const int pid = PQbackendPID(c); // the lost session is asked after by it
    try {
        run(c, "begin");
        // The change log's trigger reads who and from where; local to this transaction.
        run(c, "select set_config('wpelvaro.operator', $1, true), set_config('wpelvaro.sursa', $2, true)",
            {operatorName.toUtf8(), (u"import "_s + p.fileName).toUtf8()});

        // What the preview was decided against must still stand, under lock.
        std::vector<std::optional<QByteArray>> names;
        std::map<QString, const PreviewRow *> byName;
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list) {
                names.push_back(r->article.toUtf8());
                byName.emplace(r->article, r);
            }
        const Result locked = run(c, "select articol, " + columnList() +
                                         " from articol_ambalaje where articol = any($1::text[]) order by articol for update",
                                  {arrayLiteral(names)});
        QStringList moved;
        std::set<QString> present;
        for (int row = 0; row < PQntuples(locked.get()); ++row) {
            const QString article = text(locked, row, 0);
            present.insert(article);
            const PreviewRow *r = byName.at(article);
            const Figures now = figuresAt(locked, row, 1);
            bool same = r->kind == PreviewRow::Changed;
            for (const Change &ch : r->changes)
                same = same && now[std::size_t(ch.figure)] == ch.before;
            if (!same)
                moved << article;
        }
        for (const PreviewRow *r : updates)
            if (!present.count(r->article))
                moved << r->article;
        if (!moved.isEmpty()) {
            moved.sort();
            throw AppError(u"Intre timp alt operator a schimbat %1 dintre articolele importate (%2). Nu s-a scris nimic; "
                           "importati fisierul din nou pentru o previzualizare noua"_s
                               .arg(moved.size())
                               .arg(moved.mid(0, 5).join(u", "_s) + (moved.size() > 5 ? u", ..."_s : QString())));
        }

        // One statement per kind, all rows bound as arrays.
        auto figureArrays = [](const std::vector<const PreviewRow *> &rows, pg::Params *params, bool withFlags) {
            for (int i = 0; i < kFigures; ++i) {
                std::vector<std::optional<QByteArray>> values, flags;
                for (const PreviewRow *r : rows) {
                    const auto ch = std::find_if(r->changes.begin(), r->changes.end(), [i](const Change &x) { return x.figure == i; });
                    const bool set = ch != r->changes.end();
                    values.push_back(set && ch->after ? std::optional<QByteArray>(figureText(ch->after).toLatin1()) : std::nullopt);
                    flags.push_back(QByteArray(set ? "t" : "f"));
                }
                params->push_back(arrayLiteral(values));
                if (withFlags)
                    params->push_back(arrayLiteral(flags));
            }
        };
        auto articleArray = [](const std::vector<const PreviewRow *> &rows) {
            std::vector<std::optional<QByteArray>> a;
            for (const PreviewRow *r : rows)
                a.push_back(r->article.toUtf8());
            return arrayLiteral(a);
        };
        if (!updates.empty()) {
            pg::Params params{articleArray(updates)};
            figureArrays(updates, &params, true);
            QByteArray sets, arrays = "$1::text[]", names2 = "articol";
            for (int i = 0; i < kFigures; ++i) {
                const QByteArray col = figureColumns()[i].toLatin1();
                sets += (i ? ", " : "") + col + " = case when u.s" + QByteArray::number(i) + " then u.v" + QByteArray::number(i) +
                        " else t." + col + " end";
                arrays += ", $" + QByteArray::number(2 + 2 * i) + "::numeric[], $" + QByteArray::number(3 + 2 * i) + "::boolean[]";
                names2 += ", v" + QByteArray::number(i) + ", s" + QByteArray::number(i);
            }
            const QByteArray sql = "update articol_ambalaje t set " + sets + " from unnest(" + arrays + ") as u(" + names2 +
                                   ") where t.articol = u.articol";
            const Result r = run(c, sql.constData(), params);
            result.updated = QByteArray(PQcmdTuples(r.get())).toInt();
        }
        if (!inserts.empty()) {
            pg::Params params{articleArray(inserts)};
            figureArrays(inserts, &params, false);
            QByteArray arrays = "$1::text[]";
            for (int i = 0; i < kFigures; ++i)
                arrays += ", $" + QByteArray::number(2 + i) + "::numeric[]";
            const QByteArray sql = "insert into articol_ambalaje (articol, " + columnList() + ") select * from unnest(" + arrays + ")";
            const Result r = run(c, sql.constData(), params);
            result.inserted = QByteArray(PQcmdTuples(r.get())).toInt();
        }
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list)
                result.figures += int(r->changes.size());
        if (at)
            at(ApplyMoment::Written, pid);
        commitSent = true;
        run(c, "commit");
        return result;
    } catch (const AppError &e) {
        if (PQstatus(c) == CONNECTION_OK) {
            PQclear(PQexec(c, "rollback"));
            throw AppError(u"Importul nu a fost scris, nimic nu s-a schimbat: %1"_s.arg(e.message()), e.sqlState());
        }
        // `c` is replaced by the next use of the connection: not touched after this.
        const Outcome o = commitSent ? outcomeOf(conn, pid, updates, inserts) : Outcome::NotSaved;
        if (o == Outcome::Saved)
            return result;
        if (o == Outcome::NotSaved)
            throw AppError(u"Legatura cu serverul s-a pierdut in timpul importului: nu s-a scris nimic (%1)"_s.arg(e.message()), "08006");
        throw AppError(u"Legatura cu serverul s-a pierdut chiar la salvarea importului si nu se stie daca a fost salvat (%1). "
                       "Cautati din nou si verificati inainte de a importa iar"_s.arg(e.message()),
                       "08007");
    }
}

} // namespace packaging
