/*
 * Moves packaging figures between articol_ambalaje and spreadsheets. writeTemplate exports the
 * rows from loadArticles, with a valori_initiale column holding each row's 35 figures as text.
 * preview reads a filled file back and judges every row with decide against a Current snapshot
 * from readCurrent. apply then writes the accepted rows in one transaction, after checking under
 * row locks that the snapshot still holds. Figures are whole units at kScale decimals in
 * figureColumns order, and the column indexes, the bounds and the semicolon list all rely on that
 * one order.
 */
#include "packaging/Packaging.h"
#include "packaging/ArticlePackaging.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Encode.h"
#include "platform/pg/Transaction.h"
#include "platform/xlsx/XlsxWriter.h"

#include <QFileInfo>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <set>

#include <memory>

using namespace Qt::StringLiterals;

namespace packaging {

// preview lower-cases the file's header captions before comparing them with these, so these
// captions must stay lower case.
const QString kArticleCaption = u"articol"_s;
const QString kUnitCaption = u"um"_s;
const QString kOriginalCaption = u"valori_initiale"_s;
const QString kSheetName = u"Sheet1"_s;
const QString kHelpSheetName = u"Instructiuni"_s;

namespace {

// Joins the 35 column names with ", ", each prefixed: with "aa." it gives
// "aa.kg_ambalaj_primar_total_hartie, aa.kg_ambalaj_primar_total_plastic_pet, ...", and figuresAt
// reads the result back in the same order.
QString columnList(const char *prefix = "")
{
    QStringList out;
    for (const QString &c : figureColumns())
        out << QLatin1String(prefix) + c;
    return out.join(u", "_s);
}

// Figures from the 35 columns starting at `first`, as the server writes them.
Figures figuresAt(const pg::Rows &r, int row, int first)
{
    Figures f{};
    // A NULL column stays an empty figure. A non-NULL one throws, naming the column and the stored
    // text, when figureFromText cannot read it, reads it as empty (blank text), or finds more
    // decimals than kScale.
    for (int i = 0; i < kFigures; ++i) {
        if (r.isNull(row, first + i))
            continue;
        const auto v = figureFromText(r.text(row, first + i));
        if (!v || !*v)
            throw AppError(u"Valoare nerecunoscuta in articol_ambalaje.%1: %2"_s.arg(figureColumns()[i], r.text(row, first + i)));
        f[std::size_t(i)] = *v;
    }
    return f;
}

// ---- numbers as a file gives them -------------------------------------------

// A plain decimal with an optional exponent, exactly, at its own scale; the
// decimal separator a point, or a comma when that is the user's.
std::optional<pg::Decimal> readNumber(QString s, bool commaAllowed)
{
    s = s.trimmed();
    // The comma becomes the point only when no point is present: "1,5" reads as 1.5, while
    // "1.234,5" keeps its comma.
    if (commaAllowed && !s.contains(u'.'))
        s.replace(u',', u'.');
    int64_t exponent = 0;
    // Whichever of e and E is present wins, as indexOf gives -1 for the other.
    const qsizetype e = std::max(s.indexOf(u'e'), s.indexOf(u'E'));
    if (e >= 0) {
        bool ok = false;
        exponent = s.mid(e + 1).toLongLong(&ok);
        // Exponents outside -40..40 are refused, as are ones that do not read as integers.
        if (!ok || exponent > 40 || exponent < -40)
            return std::nullopt;
        s = s.left(e);
    }
    // Forms such as "", "1.", ".5" and "1 5" are refused here; the rest is left to parseDecimal.
    if (s.isEmpty() || s.endsWith(u'.') || s.startsWith(u'.') || s.contains(u' '))
        return std::nullopt;
    auto d = pg::parseDecimal(s.toStdString());
    if (!d)
        return std::nullopt;
    // A negative exponent only moves the point: "15e-3" is 15 at scale 3, that is 0.015. A
    // positive one rescales the digits: "1.5e2" is 15 at scale 1, becomes 1500 at scale 1, then
    // trims to 150 at scale 0.
    if (exponent < 0) {
        d->scale += int(-exponent);
    } else if (exponent > 0) {
        const auto u = pg::rescale(d->units, 0, int(exponent));
        // When rescale gives no value, the number is refused.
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

// True when the user's locale writes decimals with a comma; only then does a text cell accept one.
bool commaIsDecimal() { return QLocale().decimalPoint() == u","_s; }

// A cell as a figure, or why it cannot be one in this column.
std::optional<Figure> cellFigure(const xlsx::ReadValue &v, const ColumnSize &size, int figure, QStringList *reasons)
{
    // An empty cell is an empty figure, which decide treats as clearing the value.
    if (v.kind == xlsx::ReadValue::Kind::Empty)
        return Figure{};
    const QString caption = figureCaption(figure);
    // Number cells come from the double; text cells are parsed, with a comma allowed only under a
    // comma locale.
    std::optional<pg::Decimal> d = v.kind == xlsx::ReadValue::Kind::Number ? pg::decimalFromDouble(v.number)
                                                                            : readNumber(v.text, commaIsDecimal());
    if (d) // the shortest form of a double has no zeros to trim; a typed one was trimmed
        while (d->scale > 0 && d->units % 10 == 0) {
            d->units /= 10;
            --d->scale;
        }
    // The checks run in order and stop at the first failure, each adding one reason to reasons.
    if (!d) {
        *reasons << u"%1: \"%2\" nu este un numar"_s.arg(caption, v.text);
        return std::nullopt;
    }
    const QString shown = QString::fromStdString(pg::decimalText(d->units, d->scale, true));
    if (d->units < 0) {
        *reasons << u"%1: %2 este negativ"_s.arg(caption, shown);
        return std::nullopt;
    }
    // Trimmed zeros do not count: with a column scale of 2, "1.500" passes as 1.5 while "1.505"
    // fails.
    if (d->scale > size.scale) {
        *reasons << u"%1: %2 are mai mult de %3 zecimale"_s.arg(caption, shown).arg(size.scale);
        return std::nullopt;
    }
    const auto units = pg::rescale(d->units, d->scale, kScale);
    // Gives the whole digits allowed: numeric(12,4) gives 8, so 100000000 fails while
    // 99999999.9999 passes. With no precision read, the limit is 20.
    const int whole = size.precision > 0 ? size.precision - size.scale : 20;
    // The whole part is the units divided by 10^kScale; a rescale that gives no value is reported
    // the same way.
    if (!units || *units / pg::pow10i(kScale) >= pg::pow10i(whole)) {
        *reasons << u"%1: %2 are mai mult de %3 cifre inainte de virgula"_s.arg(caption, shown).arg(whole);
        return std::nullopt;
    }
    return Figure{*units};
}

QString articleOf(const xlsx::ReadValue &v)
{
    // Article codes typed as numbers come back as a double; the shortest form gives "1234" rather
    // than "1234.0".
    if (v.kind == xlsx::ReadValue::Kind::Number)
        return QString::number(v.number, 'g', QLocale::FloatingPointShortest);
    return v.text.trimmed();
}

// Figures of one level that cannot exceed that level's total for the same material.
struct Bound {
    // Both fields are indexes into figureColumns.
    int part, total;
};
const std::vector<Bound> &bounds()
{
    // A figure's index is 7 × group + material, with groups in the order of columns(): 0 primar
    // total, 1 primar reutilizabil, 2 primar continut periculos, 3 secundar total, 4 secundar
    // reutilizabil. For plastic_pet (m = 1) this pairs 8 with 1, 15 with 1 and 29 with 22, making
    // 21 pairs in all.
    static const std::vector<Bound> all = [] {
    std::vector<Bound> b;
    for (int m = 0; m < 7; ++m) {
        b.push_back({7 + m, m});   // primar reutilizabil <= primar total
        b.push_back({14 + m, m});  // primar continut periculos <= primar total
        b.push_back({28 + m, 21 + m}); // secundar reutilizabil <= secundar total
    }
    return b;
    }();
    return all;
}

} // namespace

const QStringList &figureColumns()
{
    // Built once on first use and kept, so every index into it stays the same for the run.
    static const QStringList kept = columns();
    return kept;
}

QString figureCaption(int figure) { return caption(figureColumns().at(figure)); }

QString figureText(const Figure &f)
{
    // An empty figure gives an empty string, which figureFromText reads back as an empty figure.
    return f ? QString::fromStdString(pg::decimalText(*f, kScale, true)) : QString();
}

std::optional<Figure> figureFromText(const QString &t)
{
    // Blank text is a valid empty figure, not a failure; only nullopt means unreadable.
    if (t.trimmed().isEmpty())
        return Figure{};
    // The comma is not turned into a point here, whatever the locale.
    const auto d = readNumber(t, false);
    // A figure cannot hold more decimals than kScale, so such text is refused rather than rounded.
    if (!d || d->scale > kScale)
        return std::nullopt;
    const auto u = pg::rescale(d->units, d->scale, kScale);
    if (!u)
        return std::nullopt;
    return Figure{*u};
}

ColumnSizes readColumnSizes(pg::Connection &conn)
{
    const pg::Rows r = pg::select(conn, u"select a.attname::text, t.typname::text, a.atttypmod from pg_attribute a "
                                        "join pg_type t on t.oid = a.atttypid "
                                        "where a.attrelid = 'articol_ambalaje'::regclass and a.attnum > 0 and not a.attisdropped"_s);
    ColumnSizes sizes{};
    for (int row = 0; row < r.count(); ++row) {
        const int i = int(figureColumns().indexOf(r.text(row, 0)));
        // Columns outside the 35, such as articol and data_ins, are skipped.
        if (i < 0)
            continue;
        const QString type = r.text(row, 1);
        const int mod = r.text(row, 2).toInt();
        ColumnSize &s = sizes[std::size_t(i)];
        // PostgreSQL stores numeric(p,s) as ((p << 16) | s) + 4: numeric(12,4) gives 786440, which
        // decodes to precision 12 and scale 4. An unconstrained numeric has -1 and keeps the
        // default size.
        if (type == u"numeric"_s && mod >= 4) {
            s.precision = ((mod - 4) >> 16) & 0xffff;
            // The scale is capped at kScale, since figures carry no more decimals.
            s.scale = std::min((mod - 4) & 0xffff, kScale);
        } else if (type == u"int2"_s || type == u"int4"_s || type == u"int8"_s) {
            // Integer columns get the digits their type always holds in full: 4 for int2 (max
            // 32767), 9 for int4 and 18 for int8, with no decimals.
            s = {type == u"int2"_s ? 4 : type == u"int4"_s ? 9 : 18, 0};
        }
    }
    return sizes;
}

// ---- the template -------------------------------------------------------------

std::vector<ArticleFigures> loadArticles(pg::Connection &conn, const QStringList &articles)
{
    const QString figures = columnList("aa.");
    // With no articles asked for, every packaging row is exported and marked as having one.
    // Otherwise each distinct article asked for gets a row even without a packaging row or an
    // article record. The third column then says whether a packaging row exists, and when none
    // does its figures are NULL, hence empty.
    const pg::Rows r = articles.isEmpty()
        ? pg::select(conn, u"select aa.articol, a.um, true, "_s + figures +
                               u" from articol_ambalaje aa left join articol a on a.articol = aa.articol order by aa.articol"_s)
        : pg::select(conn, u"select x.articol, a.um, aa.articol is not null, "_s + figures +
                               u" from (select distinct unnest(:articles::text[]) as articol) x "
                               "left join articol a on a.articol = x.articol "
                               "left join articol_ambalaje aa on aa.articol = x.articol order by x.articol"_s,
                     {{u"articles"_s, QString::fromUtf8(pg::textArray(articles))}});
    std::vector<ArticleFigures> out;
    out.reserve(std::size_t(r.count()));
    // PostgreSQL sends booleans as "t" or "f".
    for (int row = 0; row < r.count(); ++row)
        out.push_back({r.text(row, 0), r.text(row, 1), r.text(row, 2) == u"t"_s, figuresAt(r, row, 3)});
    return out;
}

namespace {
// Lays out the template sheet: article, unit, the 35 figures, then valori_initiale. It keeps a
// reference to the rows, so they must outlive it.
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
        // The format shows at least four decimals and up to six.
        return {figureCaption(c - 2), 200, xlsx::CellKind::Number, u"0.0000##"_s};
    }
    int64_t rowCount() const override { return int64_t(m_rows.size()); }
    bool isGroupRow(int64_t, QString *, int *) const override { return false; }
    xlsx::Cell cell(int64_t r, int c) const override
    {
        const ArticleFigures &a = m_rows[std::size_t(r)];
        if (c >= 2 && c < 2 + kFigures) {
            const Figure &f = a.figures[std::size_t(c - 2)];
            // Empty figures become empty cells; others go out as doubles, while valori_initiale
            // keeps their exact text.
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
            // The 35 figure texts are joined by ";" with empty ones left blank, for example
            // "1.5;;0.25;...", and preview needs exactly 35 parts back.
            m_text = parts.join(u';').toStdString();
        }
        // Empty text gives an empty cell, so an article with no unit leaves the unit column blank.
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

// Builds the snapshot that preview decides against: column sizes, every article with its unit, and
// every packaging row with its figures, each keyed by article.
Current readCurrent(pg::Connection &conn)
{
    Current c;
    c.sizes = readColumnSizes(conn);
    const pg::Rows a = pg::select(conn, u"select articol, um from articol"_s);
    for (int row = 0; row < a.count(); ++row)
        c.articles.emplace(a.text(row, 0), a.text(row, 1));
    const pg::Rows r = pg::select(conn, u"select articol, "_s + columnList() + u" from articol_ambalaje"_s);
    for (int row = 0; row < r.count(); ++row)
        c.rows.emplace(r.text(row, 0), figuresAt(r, row, 1));
    return c;
}

PreviewRow decide(const QString &article, const std::array<std::optional<Figure>, kFigures> &fromFile,
                  const std::optional<Figures> &original, const Current &current)
{
    PreviewRow row;
    row.article = article;
    const auto found = current.rows.find(article);
    // An article with neither a packaging row nor an article record is refused outright, before
    // any figure is looked at.
    if (found == current.rows.end() && current.articles.find(article) == current.articles.end()) {
        row.kind = PreviewRow::Refused;
        row.reasons << u"articol necunoscut"_s;
        return row;
    }
    // A new packaging row starts from all-empty figures.
    const Figures db = found == current.rows.end() ? Figures{} : found->second;
    Figures after = db;
    std::array<bool, kFigures> touched{};
    for (int i = 0; i < kFigures; ++i) {
        const auto &file = fromFile[std::size_t(i)];
        // No value means the file has no such column, so it changes nothing.
        if (!file)
            continue;
        const Figure &now = db[std::size_t(i)];
        if (original) {
            // Three sides: what the template was made from, what the file
            // asks, what the database holds now. The operator's figure is
            // the one that moved from the template.
            const Figure &was = (*original)[std::size_t(i)];
            // For example, template 1, database 2, file 1: the operator left it, so the database
            // change stands. Template 1, database 1, file 3: a change. Template 1, database 2,
            // file 3: a conflict, which is reported and not applied.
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
    // Only pairs with a touched side are checked, so a bound already broken in the database does
    // not refuse an import that leaves it alone. Empty counts as 0: with primar_total at 2,
    // setting primar_reutilizabil to 3 is refused.
    for (const Bound &b : bounds()) {
        if (!touched[std::size_t(b.part)] && !touched[std::size_t(b.total)])
            continue;
        const Units part = after[std::size_t(b.part)].value_or(0), total = after[std::size_t(b.total)].value_or(0);
        if (part > total)
            row.reasons << u"%1 (%2) depaseste %3 (%4)"_s.arg(figureCaption(b.part), figureText(part), figureCaption(b.total),
                                                               figureText(total));
    }
    // Any reason refuses the whole row and drops its changes, so a row is applied all or nothing.
    if (!row.reasons.isEmpty()) {
        row.kind = PreviewRow::Refused;
        row.changes.clear();
    } else if (row.changes.empty()) {
        row.kind = PreviewRow::Unchanged;
    } else {
        // A row is New only when it had no packaging row, and apply inserts New rows rather than
        // updating them.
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
    // Holds a read row's values before decide: figures only for columns the file has, and
    // originals when valori_initiale parsed.
    struct Pending {
        QString article;
        std::array<std::optional<Figure>, kFigures> figures{};
        std::optional<Figures> original;
    };
    // Maps each article to the indexes of its rows in p.rows, for the duplicate check after
    // reading.
    QHash<QString, QList<int>> byArticle;
    bool cancelled = false;

    xlsx::readTable(
        path, kSheetName,
        [&](int64_t line, const std::vector<xlsx::ReadValue> &cells) {
            // The first row read is the header; every later row is data.
            if (header) {
                header = false;
                for (std::size_t c = 0; c < cells.size(); ++c) {
                    const QString caption = cells[c].text.trimmed();
                    if (caption.isEmpty())
                        continue;
                    const QString key = caption.toLower();
                    int f = -1;
                    // A caption matches a figure by its camel-case caption or its column name, in
                    // any case.
                    for (int i = 0; i < kFigures && f < 0; ++i)
                        if (key == figureCaption(i).toLower() || key == figureColumns()[i])
                            f = i;
                    // The first articol column and the first column of each figure are used; later
                    // repeats, like any other unmatched caption except um, go to unknownColumns.
                    // For valori_initiale, the last one found wins.
                    if (key == kArticleCaption && articleCol < 0)
                        articleCol = int(c);
                    else if (key == kOriginalCaption)
                        originalCol = int(c);
                    else if (f >= 0 && figureCol[std::size_t(f)] < 0)
                        figureCol[std::size_t(f)] = int(c);
                    else if (key != kUnitCaption)
                        p.unknownColumns << caption;
                }
                // Without an articol column, the file is refused as a whole.
                if (articleCol < 0)
                    throw AppError(u"Prima foaie din \"%1\" nu are pe primul rand coloana \"%2\": nu este un sablon de ambalaje"_s
                                       .arg(p.fileName, kArticleCaption));
                p.hasOriginals = originalCol >= 0;
                return true;
            }
            // Cells past the row's end, and columns the file lacks, read as empty.
            auto at = [&cells](int c) { return c >= 0 && std::size_t(c) < cells.size() ? cells[std::size_t(c)] : xlsx::ReadValue{}; };
            PreviewRow row;
            // line plus one is the number that refusedText and the duplicate message show.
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
                // A cell refused by cellFigure adds its reason and leaves an empty figure; the row
                // is refused below, so that figure is never applied.
                pend.figures[std::size_t(i)] = cellFigure(v, current.sizes[std::size_t(i)], i, &row.reasons).value_or(Figure{});
            }
            if (originalCol >= 0) {
                const QStringList parts = at(originalCol).text.split(u';');
                Figures orig{};
                // The list must split into exactly 35 parts, each readable, or the row gets no
                // originals.
                bool ok = parts.size() == kFigures;
                for (int i = 0; ok && i < kFigures; ++i) {
                    const auto f = figureFromText(parts[i]);
                    ok = f.has_value();
                    if (ok)
                        orig[std::size_t(i)] = *f;
                }
                // A bad or missing list is a reason only when the cell has something or the row
                // has an article; a blank line stays silent here.
                if (ok)
                    pend.original = orig;
                else if (at(originalCol).kind != xlsx::ReadValue::Kind::Empty || !row.article.isEmpty())
                    row.reasons << u"%1 lipseste sau a fost modificat"_s.arg(kOriginalCaption);
            }
            if (row.article.isEmpty()) {
                // A line with no article and no figure is skipped; one with figures but no article
                // is refused, with that reason listed first.
                if (!anything)
                    return true; // an empty line of the sheet
                row.reasons.prepend(u"articol lipsa"_s);
            }
            // Each row is decided as it is read: a row's decision needs no other row.
            if (!row.reasons.isEmpty()) {
                row.kind = PreviewRow::Refused;
            } else {
                const int64_t lineNo = row.line;
                // decide builds a fresh row, so the line number is put back.
                row = decide(pend.article, pend.figures, pend.original, current);
                row.line = lineNo;
            }
            byArticle[row.article].push_back(int(p.rows.size()));
            p.rows.push_back(std::move(row));
            // Once the progress callback asks to stop, the next row returns false to end the
            // reading.
            return !cancelled;
        },
        [&](int64_t d, int64_t t) {
            if (progress && !progress(d, t))
                cancelled = true;
        });
    // If header is still true, the row callback never ran, so the file had no row.
    if (header)
        throw AppError(u"Fisierul \"%1\" nu are niciun rand"_s.arg(p.fileName));

    for (auto it = byArticle.cbegin(); it != byArticle.cend(); ++it) {
        // Every row of an article that occurs more than once is refused, including rows already
        // refused, and each lists all the lines, for example "randurile 3, 7"; rows with no
        // article are left out.
        if (it.value().size() < 2 || it.key().isEmpty())
            continue;
        QStringList lines;
        for (int i : it.value())
            lines << QString::number(p.rows[std::size_t(i)].line);
        for (int i : it.value()) {
            PreviewRow &r = p.rows[std::size_t(i)];
            r.kind = PreviewRow::Refused;
            r.changes.clear();
            r.reasons << u"articolul apare de mai multe ori (randurile %1)"_s.arg(lines.join(u", "_s));
        }
    }
    return p;
}

// ---- the apply ------------------------------------------------------------------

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
    // With nothing to write, an empty result is returned without opening a transaction.
    if (updates.empty() && inserts.empty())
        return result;
    auto articleArray = [](const std::vector<const PreviewRow *> &rows) {
        pg::ArrayText a;
        for (const PreviewRow *r : rows)
            a.append(r->article);
        return QString::fromUtf8(a.text());
    };
    // Each figure's new values as one array, and (for updates) which rows set it.
    auto figureArrays = [](const std::vector<const PreviewRow *> &rows, pg::Named *params, bool withFlags) {
        // For each figure i, v<i> holds one value per row, in row order, with NULL where the row
        // does not set the figure or clears it. s<i> says whether the row sets it, so a NULL in v
        // can be told apart as clearing or leaving.
        for (int i = 0; i < kFigures; ++i) {
            pg::ArrayText values, flags;
            for (const PreviewRow *r : rows) {
                const auto ch = std::find_if(r->changes.begin(), r->changes.end(), [i](const Change &x) { return x.figure == i; });
                const bool set = ch != r->changes.end();
                if (set && ch->after)
                    values.append(figureText(ch->after));
                else
                    values.appendNull();
                flags.append(QByteArray(set ? "t" : "f"));
            }
            params->insert({u"v%1"_s.arg(i), QString::fromUtf8(values.text())});
            if (withFlags)
                params->insert({u"s%1"_s.arg(i), QString::fromUtf8(flags.text())});
        }
    };

    try {
        pg::Transaction tx(conn);
        // The change log's trigger reads who and from where; local to this transaction.
        tx.exec(u"select set_config('wpelvaro.operator', :operator, true), set_config('wpelvaro.sursa', :source, true)"_s,
                {{u"operator"_s, operatorName}, {u"source"_s, u"import "_s + p.fileName}});

        // What the preview was decided against must still stand, under lock.
        std::map<QString, const PreviewRow *> byName;
        QStringList names;
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list) {
                names << r->article;
                byName.emplace(r->article, r);
            }
        // Locks the rows in article order, so concurrent imports take their locks in the same
        // order.
        const pg::Rows locked = tx.exec(u"select articol, "_s + columnList() +
                                            u" from articol_ambalaje where articol = any(:articles::text[]) order by articol for update"_s,
                                        {{u"articles"_s, QString::fromUtf8(pg::textArray(names))}});
        QStringList moved;
        std::set<QString> present;
        for (int row = 0; row < locked.count(); ++row) {
            const QString article = locked.text(row, 0);
            present.insert(article);
            const PreviewRow *r = byName.at(article);
            const Figures now = figuresAt(locked, row, 1);
            // A New row found here was inserted since the preview; a Changed one has moved when
            // any changed figure no longer holds its before value.
            bool same = r->kind == PreviewRow::Changed;
            for (const Change &ch : r->changes)
                same = same && now[std::size_t(ch.figure)] == ch.before;
            if (!same)
                moved << article;
        }
        // A Changed row whose packaging row is gone has moved too.
        for (const PreviewRow *r : updates)
            if (!present.count(r->article))
                moved << r->article;
        if (!moved.isEmpty()) {
            moved.sort();
            // Thrown before any write; the message names at most five articles, then ", ...".
            throw AppError(u"Intre timp alt operator a schimbat %1 dintre articolele importate (%2). Nu s-a scris nimic; "
                           "importati fisierul din nou pentru o previzualizare noua"_s
                               .arg(moved.size())
                               .arg(moved.mid(0, 5).join(u", "_s) + (moved.size() > 5 ? u", ..."_s : QString())));
        }

        // One statement per kind, every row bound in arrays: one round trip however many.
        if (!updates.empty()) {
            pg::Named params{{u"articles"_s, articleArray(updates)}};
            figureArrays(updates, &params, true);
            QStringList sets, arrays{u":articles::text[]"_s}, names2{u"articol"_s};
            for (int i = 0; i < kFigures; ++i) {
                const QString col = figureColumns()[i];
                // Each column takes u.v<i> when u.s<i> is true, else keeps its value. A row that
                // clears figure 3 has s3 true and v3 NULL, so that column becomes NULL while the
                // others stay.
                sets << u"%1 = case when u.s%2 then u.v%2 else t.%1 end"_s.arg(col).arg(i);
                arrays << u":v%1::numeric[], :s%1::boolean[]"_s.arg(i);
                names2 << u"v%1, s%1"_s.arg(i);
            }
            // unnest with several arrays pairs their elements position by position, giving one
            // joined row per article.
            result.updated = int(tx.exec(u"update articol_ambalaje t set %1 from unnest(%2) as u(%3) where t.articol = u.articol"_s
                                             .arg(sets.join(u", "_s), arrays.join(u", "_s), names2.join(u", "_s)),
                                         params)
                                     .affected());
        }
        if (!inserts.empty()) {
            pg::Named params{{u"articles"_s, articleArray(inserts)}};
            figureArrays(inserts, &params, false);
            QStringList arrays{u":articles::text[]"_s};
            for (int i = 0; i < kFigures; ++i)
                arrays << u":v%1::numeric[]"_s.arg(i);
            // Columns untouched by the file go in as NULL; the column list is articol then
            // figureColumns, matching the order of the arrays.
            result.inserted = int(tx.exec(u"insert into articol_ambalaje (articol, %1) select * from unnest(%2)"_s
                                              .arg(columnList(), arrays.join(u", "_s)),
                                          params)
                                      .affected());
        }
        for (const auto *list : {&updates, &inserts})
            for (const PreviewRow *r : *list)
                result.figures += int(r->changes.size());
        // Called after the writes and before commit, with the server process id of this
        // transaction's connection.
        if (at)
            at(ApplyMoment::Written, tx.backendPid());
        tx.commit();
        return result;
    } catch (const AppError &e) {
        // 08006 means the connection was lost before commit, so nothing was written.
        if (e.sqlState() == "08006")
            throw AppError(u"Legatura cu serverul s-a pierdut in timpul importului: nu s-a scris nimic (%1)"_s.arg(e.message()), "08006");
        // 08007 means the outcome of the commit is unknown, so the operator is told to check
        // before importing again.
        if (e.sqlState() == "08007")
            throw AppError(u"Legatura cu serverul s-a pierdut chiar la salvarea importului si nu se stie daca a fost salvat (%1). "
                           "Cautati din nou si verificati inainte de a importa iar"_s.arg(e.message()),
                           "08007");
        // Any other error, the moved-rows one included, is rewrapped with its SQL state kept.
        throw AppError(u"Importul nu a fost scris, nimic nu s-a schimbat: %1"_s.arg(e.message()), e.sqlState());
    }
}

// ---- the change log ---------------------------------------------------------------

bool changeLogPresent(pg::Connection &conn)
{
    // to_regclass gives NULL instead of an error when the table does not exist.
    return pg::select(conn, u"select to_regclass('articol_ambalaje_istoric') is not null"_s).text(0, 0) == u"t"_s;
}

QString changeLogMissingMessage()
{
    return u"Modificarile datelor de ambalaj nu sunt inregistrate in istoric: administratorul bazei de date trebuie sa "
           "ruleze o data scriptul data/sql/changelog.sql. Pana atunci modificarile se salveaza ca pana acum, fara istoric"_s;
}

std::vector<HistoryEntry> history(pg::Connection &conn, const QString &article)
{
    // Times come as whole milliseconds since the epoch, newest first, with id breaking ties within
    // the same time.
    const pg::Rows r = pg::select(conn, u"select floor(extract(epoch from la) * 1000)::bigint, operator, coloana, "
                                        "coalesce(valoare_veche, ''), coalesce(valoare_noua, ''), sursa "
                                        "from articol_ambalaje_istoric where articol = :articol order by la desc, id desc"_s,
                                  {{u"articol"_s, article}});
    std::vector<HistoryEntry> out;
    out.reserve(std::size_t(r.count()));
    for (int row = 0; row < r.count(); ++row) {
        const QString column = r.text(row, 2);
        const int figure = int(figureColumns().indexOf(column));
        auto shown = [](const QString &v) { // numbers as the grid shows them, without the column's trailing zeros
            const auto f = figureFromText(v);
            return f ? figureText(*f) : v;
        };
        // Known figure columns show their caption, and their values are re-read as figures; NULL
        // values came back as "" and stay empty. Other columns, and values that do not read as
        // figures, show as stored.
        out.push_back({QDateTime::fromMSecsSinceEpoch(r.text(row, 0).toLongLong()), r.text(row, 1),
                       figure >= 0 ? figureCaption(figure) : column, figure >= 0 ? shown(r.text(row, 3)) : r.text(row, 3),
                       figure >= 0 ? shown(r.text(row, 4)) : r.text(row, 4), r.text(row, 5)});
    }
    return out;
}

std::vector<std::pair<QByteArray, QByteArray>> writeSettings(const QString &operatorName, const QString &source)
{
    // Returns the same two setting names that apply sets in its transaction, as name and value
    // pairs.
    return {{"wpelvaro.operator", operatorName.toUtf8()}, {"wpelvaro.sursa", source.toUtf8()}};
}

} // namespace packaging
