/*
 * Keeps a period's packaging declarations in PostgreSQL and compares them with today's report. A
 * report table becomes a sorted, tab-separated canonical text, and the SHA-256 of that text is
 * stored with each declaration. filing and addWhole gather a period's sums, per-material summary
 * and per-article figures into a Filing. Store::declare writes a Filing in one transaction as the
 * next version of its period: the header first, then all article rows in one unnest insert, and
 * then it reads the saved row back. The select text, the insert text and the index-based reading
 * in declaredAt, wholeAt and Store::articles must all keep one column order. compare pairs
 * declared and current article tables, and layout feeds both the workbook sheet and the clipboard
 * text.
 */
#include "Record.h"
#include "Versions.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Encode.h"
#include "platform/pg/Transaction.h"
#include "platform/pg/Table.h"
#include <QCryptographicHash>
#include <QDate>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace declaration {

namespace {

const pg::Column &columnOf(const pg::Table &t, const QString &name)
{
    // indexOf gives a negative index for an absent column, so a report missing one of the
    // canonical columns stops here with an AppError naming it, before any text is built.
    const int c = t.indexOf(name);
    if (c < 0)
        throw AppError(QStringLiteral("Lipseste coloana %1").arg(name));
    return t.column(c);
}

// Appends n's decimal digits.
void appendDigits(std::string &out, uint64_t n)
{
    // Twenty characters hold the largest uint64_t, which has 20 digits. The do-while writes "0"
    // for n == 0, so a zero integer part still prints, e.g. 5 thousandths gives "0.005".
    char buf[20];
    int k = 0;
    do {
        buf[k++] = char('0' + n % 10);
        n /= 10;
    } while (n);
    while (k)
        out += buf[--k];
}

// A number with exactly three decimals, rounded half away from zero, as
// PostgreSQL's round(x, 3)::text writes it.
void appendThreeDecimals(std::string &out, const pg::Column &c, size_t r)
{
    // Both branches bring the value to thousandths. An exact column is rescaled from its own
    // scale, and a double is first turned into its decimal form. Either step may yield none, and
    // then the value is refused rather than printed approximately.
    std::optional<pg::int128> units;
    if (c.isExact()) {
        units = pg::rescale(c.unit(r), c.scale(), 3);
    } else if (const auto d = pg::decimalFromDouble(c.number(r))) {
        units = pg::rescale(d->units, d->scale, 3);
    }
    if (!units)
        throw AppError(QStringLiteral("Valoarea %1 din coloana %2 nu are o forma zecimala exacta").arg(c.toText(r), c.def().name));
    const pg::int128 u = *units;
    const pg::int128 magnitude = u < 0 ? -u : u;
    // Magnitudes that do not fit in uint64_t go through the general decimal writer. The fast path
    // below handles everything else.
    if (magnitude >= pg::int128(UINT64_MAX)) {
        out += pg::decimalText(u, 3, false);
        return;
    }
    if (u < 0)
        out += '-';
    // Worked example: u = -12345 thousandths prints "-", then 12345 / 1000 = 12 as "12", then ".",
    // then 345 as "3","4","5", which gives "-12.345". A fraction of 7 pads to "007".
    const uint64_t m = uint64_t(magnitude);
    appendDigits(out, m / 1000);
    const unsigned frac = unsigned(m % 1000);
    out += '.';
    out += char('0' + frac / 100);
    out += char('0' + frac / 10 % 10);
    out += char('0' + frac % 10);
}

// One cell of the canonical form: nothing for no value.
void appendCell(std::string &out, const pg::Column &c, size_t r)
{
    // A null writes nothing, so the cells around it still get their tabs: "a", null, "b" becomes
    // "a\t\tb".
    if (c.isNull(r))
        return;
    switch (c.type()) {
    case pg::FieldType::Number: appendThreeDecimals(out, c, r); return;
    case pg::FieldType::Date: {
        // ISO, YYYY-MM-DD
        int y = 0, m = 0, d = 0;
        QDate::fromJulianDay(c.julianDay(r)).getDate(&y, &m, &d);
        // Only years 1 to 9999 fit the four fixed digits below. Any other day falls back to the
        // column's own text.
        if (y < 1 || y > 9999) {
            out += c.toText(r).toStdString();
            return;
        }
        const char text[10] = {char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                               char('0' + y % 10),       '-',                      char('0' + m / 10),
                               char('0' + m % 10),       '-',                      char('0' + d / 10),
                               char('0' + d % 10)};
        out.append(text, sizeof text);
        return;
    }
    default: {
        // Every other type is copied as the column's raw text bytes, without conversion.
        const std::string_view t = c.text(r);
        out.append(t.data(), t.size());
        return;
    }
    }
}

// The database's names of the nine sums, in the report's order.
const std::array<const char *, kMaterials> kStoredColumns = {
    "kg_primar_hartie",   "kg_primar_plastic_pet", "kg_primar_plastic_altele", "kg_primar_sticla",
    "kg_primar_metal",    "kg_primar_aluminiu",    "kg_primar_lemn",           "kg_secundar_sticla",
    "kg_secundar_reutilizabil_lemn"};

// The nine stored names joined by ", " in kStoredColumns order. This fills %1 in kSelect and in
// both inserts, so the select result holds the nine at positions 14 to 22 in that order.
QString kgColumnList()
{
    QStringList l;
    for (const char *c : kStoredColumns)
        l << QLatin1String(c);
    return l.join(QStringLiteral(", "));
}

// The database's name of each of the 35 figures: the nine above, and the
// others named after the packaging row's columns.
QString storedColumn(int figure)
{
    // A figure that is one of the report's nine takes the stored name from kStoredColumns. Any
    // other figure is named by editing its packaging-row column name: "kg_ambalaj_" becomes "kg_"
    // and "_total_" becomes "_".
    for (int m = 0; m < kMaterials; ++m)
        if (kReportFigures[size_t(m)] == figure)
            return QLatin1String(kStoredColumns[size_t(m)]);
    QString name = QLatin1String(kFigureColumns[size_t(figure)]);
    return name.replace(QStringLiteral("kg_ambalaj_"), QStringLiteral("kg_")).replace(QStringLiteral("_total_"), QStringLiteral("_"));
}
// Linear search over the nine report figures.
bool inReport(int figure) { return std::find(kReportFigures.begin(), kReportFigures.end(), figure) != kReportFigures.end(); }
// The 26 figures beyond the report's nine, in the packaging row's order.
std::vector<int> beyondReport()
{
    // Ascending figure indexes that are not in kReportFigures. Each call rebuilds the list in the
    // same order, so the select columns, the insert markers and the array parameters built from
    // separate calls stay aligned.
    std::vector<int> out;
    for (int i = 0; i < kFigures; ++i)
        if (!inReport(i))
            out.push_back(i);
    return out;
}
// "figuri" and the 26 columns, for a select or an insert.
QString wholeColumnList()
{
    // "figuri" leads, followed by the remaining figures in beyondReport order. wholeAt reads them
    // back by that position.
    QStringList l{QStringLiteral("figuri")};
    for (int i : beyondReport())
        l << storedColumn(i);
    return l.join(QStringLiteral(", "));
}
// Declared ahead of wholeAt, which uses it before its definition.
Milli milliOf(const QByteArray &text);
// Every figure read at `first` ("figuri", then the 26), the nine given:
// none when the row was filed with the nine only.
std::optional<AllKg> wholeAt(const pg::Rows &r, int row, int first, const std::array<Milli, kMaterials> &nine)
{
    // "figuri" holds kFigures only for rows filed with every figure. A row filed with kMaterials,
    // the nine only, gives none, and its other columns are never parsed.
    if (r.text(row, first).toInt() != kFigures)
        return std::nullopt;
    AllKg all{};
    // The nine already parsed are placed at their figure indexes. The rest are read from the
    // columns after "figuri", one by one in beyondReport order.
    for (int m = 0; m < kMaterials; ++m)
        all[size_t(kReportFigures[size_t(m)])] = nine[size_t(m)];
    int c = first + 1;
    for (int i : beyondReport())
        all[size_t(i)] = milliOf(r.bytes(row, c++));
    return all;
}

// Thousandths written as decimal text with exactly three decimals, e.g. 1500 becomes "1.500". It
// is bound as text, so no double rounding happens on the way to the server.
QString milliParam(Milli m) { return QString::fromStdString(pg::decimalText(m, 3, false)); }

Milli milliOf(const QByteArray &text)
{
    // The server's numeric text is parsed exactly and rescaled to thousandths. Unparseable text,
    // or a value the rescale cannot express, throws with the offending text.
    const auto d = pg::parseDecimal(text.constData());
    const auto m = d ? pg::rescale(d->units, d->scale, 3) : std::nullopt;
    if (!m)
        throw AppError(QStringLiteral("Valoare nerecunoscuta in declaratie: %1").arg(QString::fromUtf8(text)));
    return Milli(*m);
}

// The positions are fixed: 0 id, 1 and 2 the period as ISO dates, 3 to 13 the header fields, 14 to
// 22 the nine sums (%1), then "figuri" and the other figures (%2). The time is sent as whole
// milliseconds since the epoch, so the client needs no time-zone parsing. Callers append their own
// where or order clause after the trailing space.
const QString kSelect = QStringLiteral(
    "select id, to_char(perioada_de, 'YYYY-MM-DD'), to_char(perioada_pana, 'YYYY-MM-DD'), versiune, rectificativa, operator, "
    "floor(extract(epoch from declarat_la) * 1000)::bigint, nota, linii, linii_fara_ambalaj, articole_fara_ambalaj, linii_alta_um, "
    "linii_peste_greutate, sha256_linii, %1, %2 from declaratie_ambalaje ");

Declared declaredAt(const pg::Rows &r, int row)
{
    const auto field = [&](int column) { return r.text(row, column); };
    Declared d;
    d.id = field(0).toLongLong();
    d.from = QDate::fromString(field(1), Qt::ISODate);
    d.to = QDate::fromString(field(2), Qt::ISODate);
    d.version = field(3).toInt();
    // PostgreSQL's text form of a boolean is "t" or "f", so anything but "t" reads as false.
    d.correcting = field(4) == QLatin1String("t");
    d.operatorName = field(5);
    d.at = QDateTime::fromMSecsSinceEpoch(field(6).toLongLong());
    d.note = field(7);
    d.lines = field(8).toInt();
    // The three line counts are stored as linii_fara_ambalaj, linii_alta_um and
    // linii_peste_greutate, at positions 9, 11 and 12. declareOnce writes lines[0], lines[1] and
    // lines[2] to those same columns, so the indexes here must follow that mapping.
    d.counts.lines = {field(9).toInt(), field(11).toInt(), field(12).toInt()};
    d.counts.noPackagingArticles = field(10).toInt();
    d.hash = field(13);
    for (int i = 0; i < kMaterials; ++i)
        d.kg[size_t(i)] = milliOf(r.bytes(row, 14 + i));
    // The whole figures begin right after the nine sums, at "figuri", which is position 23.
    d.whole = wholeAt(r, row, 14 + kMaterials, d.kg);
    return d;
}

} // namespace

// ---- canonical form -----------------------------------------------------

namespace {
// The report's lines in the canonical form, one after another in one
// buffer, and their order: a million lines are formatted without a million
// allocations, and sorted by moving positions, not text.
struct Canonical {
    std::string text;
    std::vector<size_t> end; // where each line ends in text
    // A permutation of the row indexes, sorted by the bytes of each row's line.
    std::vector<uint32_t> order;
    std::string_view line(uint32_t i) const
    {
        // Lines sit back to back in text without separators. Line i spans from the end of line
        // i-1, or 0 for the first line, to end[i].
        const size_t begin = i ? end[i - 1] : 0;
        return {text.data() + begin, end[i] - begin};
    }
    // Calls f with each line, in byte order.
    template <class F>
    void inOrder(F &&f) const
    {
        for (uint32_t i : order)
            f(line(i));
    }
};

Canonical canonical(const pg::Table &report)
{
    std::vector<const pg::Column *> columns;
    // These column names set the cell order of every line: the six document columns, then the nine
    // totals. Changing this list changes every stored hash.
    for (const char *name : {"data_doc", "tip_doc", "nr_doc", "articol", "um", "cant"})
        columns.push_back(&columnOf(report, QLatin1String(name)));
    for (int i = 0; i < kMaterials; ++i)
        columns.push_back(&columnOf(report, totalColumn(i)));
    Canonical c;
    const size_t n = report.rowCount();
    c.end.reserve(n);
    // 96 bytes per line is only a reserve. The text grows past it as needed.
    c.text.reserve(n * 96);
    for (size_t r = 0; r < n; ++r) {
        for (size_t k = 0; k < columns.size(); ++k) {
            // Tabs go only between cells, so a line with 15 cells has 14 tabs and no trailing tab.
            if (k)
                c.text += '\t';
            appendCell(c.text, *columns[k], r);
        }
        c.end.push_back(c.text.size());
    }
    c.order.resize(n);
    for (size_t r = 0; r < n; ++r)
        c.order[r] = uint32_t(r);
    // Byte order: what PostgreSQL's collation "C" gives, whatever the server's own.
    std::sort(c.order.begin(), c.order.end(), [&c](uint32_t a, uint32_t b) { return c.line(a) < c.line(b); });
    return c;
}
} // namespace

QByteArray canonicalLines(const pg::Table &report)
{
    const Canonical c = canonical(report);
    QByteArray out;
    // The reserve covers the text plus one newline per line. The final newline is then chopped, so
    // an empty report gives an empty array.
    out.reserve(qsizetype(c.text.size() + c.order.size()));
    c.inOrder([&out](std::string_view line) {
        out.append(line.data(), qsizetype(line.size()));
        out += '\n';
    });
    if (!out.isEmpty())
        out.chop(1);
    return out;
}

QString linesHash(const pg::Table &report)
{
    const Canonical c = canonical(report);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The lines joined by newlines, handed over a megabyte at a time.
    std::string chunk;
    // The text goes to the hash in pieces of about a megabyte. SHA-256 is streamed, so the digest
    // equals that of the whole joined text, and the full text is never built.
    chunk.reserve(size_t(1) << 20);
    bool first = true;
    c.inOrder([&](std::string_view line) {
        // The newline is written before every line except the first, which gives the same
        // separators as canonicalLines with no trailing one.
        if (!first)
            chunk += '\n';
        first = false;
        chunk.append(line.data(), line.size());
        if (chunk.size() >= (size_t(1) << 20)) {
            hash.addData(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
            chunk.clear();
        }
    });
    // The remainder, possibly empty, is added once more. An empty report hashes the empty input.
    hash.addData(QByteArrayView(chunk.data(), qsizetype(chunk.size())));
    return QString::fromLatin1(hash.result().toHex());
}

// ---- figures ------------------------------------------------------------

ArticleTable articleTable(const std::map<ArticleUnit, Figures> &byArticle)
{
    // Lines, quantity and kilograms are copied per article and whole is left as none. addWhole
    // fills it in later.
    ArticleTable out;
    for (const auto &[key, f] : byArticle)
        out.emplace(key, ArticleFigures{f.lines, f.quantity, f.milli()});
    return out;
}

Milli Declared::total() const
{
    // Adds the nine declared sums in thousandths.
    Milli t = 0;
    for (Milli m : kg)
        t += m;
    return t;
}

DeclarationSummary Declared::summary(const QString &company) const
{
    DeclarationSummary s;
    s.company = company;
    s.from = from;
    s.to = to;
    s.lines = lines;
    s.made = at;
    s.counts = counts;
    // Only the period, line count, time, flag counts and the nine materials are carried over. The
    // version, note and hash stay out of the summary.
    s.setMaterials(kg);
    return s;
}

Filing filing(const pg::Table &report, const Check &check, QDate from, QDate to)
{
    const ReportLines lines(report);
    // Every row index of the report, so the filing covers the whole period. operatorName and note
    // are left empty, for the caller to fill in.
    std::vector<int> all(report.rowCount());
    for (size_t r = 0; r < all.size(); ++r)
        all[r] = int(r);
    const DeclarationSummary s = summarize(lines, all, check);
    Filing f;
    f.from = from;
    f.to = to;
    f.lines = s.lines;
    f.kg = figures(lines, all).milli();
    f.counts = s.counts;
    f.materials = s.rows;
    // The hash is computed from the same report, so the stored value matches canonicalLines of
    // these rows.
    f.hash = linesHash(report);
    f.articles = articleTable(figuresByArticle(lines, all));
    return f;
}

void addWhole(Filing &f, const WholeTable &whole)
{
    const QString changed = QStringLiteral("Datele s-au schimbat de la cautare (%1): cautati din nou si declarati apoi");
    // Equal sizes plus every filed key found in whole means both tables hold exactly the same
    // articles, since map keys are unique.
    if (whole.size() != f.articles.size())
        throw AppError(changed.arg(QStringLiteral("alte articole")));
    for (auto &[key, a] : f.articles) {
        const auto it = whole.find(key);
        if (it == whole.end())
            throw AppError(changed.arg(key.article));
        // For each article, the nine report figures inside the whole figures and the line count
        // must equal the filed ones. A single mismatch refuses the filing, naming that article.
        for (int m = 0; m < kMaterials; ++m)
            if (it->second.kg[size_t(kReportFigures[size_t(m)])] != a.kg[size_t(m)] || it->second.lines != a.lines)
                throw AppError(changed.arg(key.article));
        a.whole = it->second.kg;
    }
    // The period's sums of every figure are taken from the per-article table that was just
    // checked.
    f.whole = totals(whole);
}

// ---- comparison ---------------------------------------------------------

QString materialName(int material)
{
    static const char *const names[kMaterials] = {"primar hartie", "primar plastic PET", "primar alte plastice",
                                                  "primar sticla", "primar metal",       "primar aluminiu",
                                                  "primar lemn",   "secundar sticla",    "secundar lemn reutilizabil"};
    // material must be 0 to kMaterials-1. The names follow the order of kStoredColumns.
    return QLatin1String(names[material]);
}

QString differenceKindName(Difference::Kind kind)
{
    switch (kind) {
    case Difference::New: return QStringLiteral("articol nou");
    case Difference::Vanished: return QStringLiteral("articol disparut");
    // Changed falls here, along with any other value.
    default: return QStringLiteral("modificat");
    }
}

const std::array<const char *, 7> Comparison::kHeader = {"articol", "um", "material", "declarat, kg", "azi, kg",
                                                         "diferenta, kg", "situatie"};

Comparison compare(const ArticleTable &declared, const ArticleTable &today)
{
    Comparison c;
    // Zeroed figures stand in for the side an article is missing from, so a new article compares
    // against 0 kg and a vanished one against 0 kg today.
    static const ArticleFigures none;
    // Declared keys come first, then today's keys that were not declared. Sorting gives one
    // ordered list in which each key appears once.
    std::vector<ArticleUnit> keys;
    for (const auto &kv : declared)
        keys.push_back(kv.first);
    for (const auto &kv : today)
        if (!declared.count(kv.first))
            keys.push_back(kv.first);
    std::sort(keys.begin(), keys.end());
    for (const ArticleUnit &key : keys) {
        const auto d = declared.find(key);
        const auto t = today.find(key);
        const ArticleFigures &was = d == declared.end() ? none : d->second;
        const ArticleFigures &is = t == today.end() ? none : t->second;
        // Missing from the declaration means New, missing today means Vanished, and present on
        // both sides means Changed. Lines and quantity are not compared, only the kilograms.
        const Difference::Kind kind = d == declared.end() ? Difference::New : t == today.end() ? Difference::Vanished : Difference::Changed;
        for (int m = 0; m < kMaterials; ++m) {
            // Totals add every material of every article, whether or not a row is shown.
            c.declaredTotal += was.kg[size_t(m)];
            c.todayTotal += is.kg[size_t(m)];
            // An article that came or went shows every material it has; a
            // changed one only those that moved.
            const bool moved = was.kg[size_t(m)] != is.kg[size_t(m)];
            // Worked example: paper declared at 1500 and 2000 today on a changed article gives one
            // row with delta 500. A Changed article whose nine sums all match adds no row at all.
            const bool shown = kind == Difference::Changed ? moved : (was.kg[size_t(m)] != 0 || is.kg[size_t(m)] != 0);
            if (shown)
                c.rows.push_back({key, m, was.kg[size_t(m)], is.kg[size_t(m)], kind});
        }
        // An article that came or went without any kilograms still counts as a change.
        if (kind != Difference::Changed && (c.rows.empty() || !(c.rows.back().article == key)))
            c.rows.push_back({key, 0, 0, 0, kind});
    }
    return c;
}

namespace {
// The comparison laid out once for the workbook's sheet and the copied
// text: each cell a text or exact kilograms (thousandths).
struct LaidCell {
    QString text;
    std::optional<Milli> kg;
    bool bold = false;
};
std::vector<std::vector<LaidCell>> layout(const Comparison &c, const QString &title)
{
    // A cell holds either text or kilograms: kg set means a number cell, otherwise the text is
    // used.
    auto text = [](const QString &t, bool bold = false) { return LaidCell{t, std::nullopt, bold}; };
    auto kg = [](Milli v, bool bold = false) { return LaidCell{{}, v, bold}; };
    std::vector<std::vector<LaidCell>> out;
    // Rows in order: the title, the three totals, an empty separator row, the column captions,
    // then one row per difference. Both the sheet and the clipboard text come from this layout, so
    // they always show the same cells.
    out.push_back({text(title, true)});
    out.push_back({text(QStringLiteral("TOTAL declarat, kg")), kg(c.declaredTotal)});
    out.push_back({text(QStringLiteral("TOTAL azi, kg")), kg(c.todayTotal)});
    out.push_back({text(QStringLiteral("Diferenta, kg"), true), kg(c.delta(), true)});
    out.push_back({});
    std::vector<LaidCell> header;
    for (const char *h : Comparison::kHeader)
        header.push_back(text(QLatin1String(h), true));
    out.push_back(std::move(header));
    for (const Difference &d : c.rows)
        out.push_back({text(d.article.article), text(d.article.unit), text(materialName(d.material)), kg(d.declared), kg(d.today),
                       kg(d.delta()), text(differenceKindName(d.kind))});
    if (c.rows.empty())
        out.push_back({text(QStringLiteral("Nicio diferenta"))});
    return out;
}
} // namespace

xlsx::TableSheet Comparison::sheet(const QString &title) const
{
    using xlsx::CellKind;
    // Kilograms are shown with a thousands separator and always three decimals, e.g. 1500
    // thousandths displays as 1.500.
    const QString format = QStringLiteral("#,##0.000");
    xlsx::TableSheet out;
    // All cells are built as plain text or number cells, with bold taken from the layout.
    out.name = QStringLiteral("Comparatie");
    for (const auto &row : layout(*this, title)) {
        std::vector<xlsx::SheetCell> cells;
        for (const LaidCell &c : row)
            // The nearest double to the exact thousandths, rounded once.
            cells.push_back(c.kg ? xlsx::SheetCell{CellKind::Number, pg::decimalToDouble(*c.kg, 3), {}, format, c.bold, false}
                                 : xlsx::SheetCell{CellKind::Text, 0, c.text, {}, c.bold, false});
        out.rows.push_back(std::move(cells));
    }
    return out;
}

QString Comparison::tabText(const QString &title) const
{
    // As the summary's copy: no thousands separators, the user's decimal separator.
    QStringList lines;
    for (const auto &row : layout(*this, title)) {
        QStringList cells;
        for (const LaidCell &c : row)
            cells << (c.kg ? milliText(*c.kg, false) : QString(c.text).replace(u'\t', u' ').replace(u'\n', u' '));
        lines << cells.join(u'\t');
    }
    // Unlike canonicalLines, this text ends with a newline.
    return lines.join(u'\n') + u'\n';
}

// ---- the store ----------------------------------------------------------

QString missingTablesMessage()
{
    // The text names the table and the setup script for the database owner.
    return QStringLiteral("Evidenta declaratiilor nu este disponibila: tabelele declaratie_ambalaje lipsesc, sunt mai vechi "
                          "decat programul sau nu pot fi scrise. Proprietarul bazei de date ruleaza scriptul "
                          "data/sql/declaration.sql (vezi README)");
}

bool isMissingTables(const AppError &e)
{
    // undefined_table, undefined_column, insufficient_privilege
    return e.sqlState() == "42P01" || e.sqlState() == "42703" || e.sqlState() == "42501";
}

namespace {
// The server's error, or the message naming the script when the tables are not there.
[[noreturn]] void rethrow(const AppError &e)
{
    // Only these three states are replaced. The new error keeps the server's SQLSTATE, so
    // isMissingTables still holds for it.
    if (isMissingTables(e))
        throw AppError(missingTablesMessage(), e.sqlState());
    throw e;
}
} // namespace

std::vector<Declared> Store::list()
{
    try {
        // The order matches the one declared in Record.h.
        const pg::Rows r =
            pg::select(m_conn, kSelect.arg(kgColumnList(), wholeColumnList()) + QStringLiteral("order by perioada_de desc, perioada_pana desc, versiune desc"));
        std::vector<Declared> out;
        for (int i = 0; i < r.count(); ++i)
            out.push_back(declaredAt(r, i));
        return out;
    } catch (const AppError &e) {
        rethrow(e);
    }
}

std::optional<Declared> Store::latest(QDate from, QDate to)
{
    try {
        const pg::Rows r = pg::select(m_conn,
                                      kSelect.arg(kgColumnList(), wholeColumnList()) +
                                          QStringLiteral("where perioada_de = :de and perioada_pana = :pana order by versiune desc limit 1"),
                                      {{QStringLiteral("de"), from}, {QStringLiteral("pana"), to}});
        // With no declaration for exactly this period, the result is none. Overlapping periods do
        // not match.
        if (r.count() == 0)
            return std::nullopt;
        return declaredAt(r, 0);
    } catch (const AppError &e) {
        rethrow(e);
    }
}

ArticleTable Store::articles(qint64 id)
{
    try {
        // Positions: 0 articol, 1 um, 2 linii, 3 cant as text, 4 to 12 the nine sums, then
        // "figuri" and the other figures.
        const pg::Rows r = pg::select(m_conn,
                                      QStringLiteral("select articol, um, linii, cant::text, %1, %2 from declaratie_ambalaje_articol "
                                                     "where declaratie_id = :id")
                                          .arg(kgColumnList(), wholeColumnList()),
                                      {{QStringLiteral("id"), id}});
        ArticleTable out;
        for (int i = 0; i < r.count(); ++i) {
            ArticleFigures f;
            f.lines = r.text(i, 2).toInt();
            // The quantity is parsed from the server's text with its own scale kept, so it
            // compares exactly with the filed quantity.
            const auto q = pg::parseDecimal(r.bytes(i, 3).constData());
            if (!q)
                throw AppError(QStringLiteral("Cantitate nerecunoscuta in declaratie"));
            f.quantity = {q->units, q->scale};
            for (int m = 0; m < kMaterials; ++m)
                f.kg[size_t(m)] = milliOf(r.bytes(i, 4 + m));
            f.whole = wholeAt(r, i, 4 + kMaterials, f.kg);
            // If a key appears twice, emplace keeps the first row.
            out.emplace(ArticleUnit{r.text(i, 0), r.text(i, 1)}, f);
        }
        return out;
    } catch (const AppError &e) {
        rethrow(e);
    }
}

Declared Store::declare(const Filing &f, int expectedVersion, const std::function<void(Moment, int)> &at)
{
    try {
        try {
            // SQLSTATE 23505 is unique_violation. declareOnce reads the next version again, so the
            // retry uses a fresh number. When expectedVersion is set, that fresh number no longer
            // equals it, and the retry refuses with the "declared meanwhile" message.
            return declareOnce(f, expectedVersion, at);
        } catch (const AppError &e) {
            // Another desk took the same version between our reading and writing it.
            if (e.sqlState() != "23505")
                throw;
        }
        try {
            return declareOnce(f, expectedVersion, at);
        } catch (const AppError &e) {
            if (e.sqlState() != "23505")
                throw;
            throw AppError(QStringLiteral("Perioada este declarata chiar acum si de pe alt calculator. Declaratia nu a fost "
                                          "salvata; cautati din nou si reincercati"),
                           e.sqlState());
        }
    } catch (const AppError &e) {
        // Every AppError, including the ones built above, passes through rethrow, so missing
        // tables still yield the setup message.
        rethrow(e);
    }
}

namespace {
AppError outcomeUnknown(int version, const QString &why)
{
    // SQLSTATE 08007 is transaction_resolution_unknown. Callers can tell this case from a refused
    // declaration by the state alone.
    return AppError(QStringLiteral("Legatura cu serverul s-a pierdut chiar la salvarea declaratiei (versiunea %1) si nu se "
                                   "poate afla daca a fost salvata (%2). Deschideti \"Declaratii\" si verificati inainte "
                                   "de a declara din nou")
                        .arg(version)
                        .arg(why),
                    "08007");
}

// The summary written with the declaration: one object per material, the
// kilograms exact.
QString materialsJson(const std::vector<DeclarationSummary::Row> &rows)
{
    pg::JsonText json;
    json.beginArray();
    // A figure that is absent becomes JSON null, not 0. A present one is written as decimal text
    // with three decimals, so the stored JSON keeps the exact thousandths.
    const auto kg = [&json](const std::optional<Milli> &m) {
        if (m)
            json.number(pg::decimalText(*m, 3, false));
        else
            json.null();
    };
    for (const DeclarationSummary::Row &row : rows) {
        // Each material becomes one object with the keys "material", "primar" and "secundar".
        json.beginObject().key(QStringLiteral("material")).string(row.material);
        json.key(QStringLiteral("primar"));
        kg(row.primary);
        json.key(QStringLiteral("secundar"));
        kg(row.secondary);
        json.endObject();
    }
    json.endArray();
    return QString::fromUtf8(json.text());
}
} // namespace

Declared Store::declareOnce(const Filing &f, int expectedVersion, const std::function<void(Moment, int)> &at)
{
    int version = 0;
    QString id;
    int pid = 0;
    try {
        pg::Transaction tx(m_conn);
        const pg::Named period{{QStringLiteral("de"), f.from}, {QStringLiteral("pana"), f.to}};
        // The next version is read inside the same transaction: with versions 1 and 2 saved it is
        // 3, and with none it is 1. Two desks can still read the same number; the insert's unique
        // violation then reaches declare's retry.
        version = tx.exec(QStringLiteral("select coalesce(max(versiune), 0) + 1 from declaratie_ambalaje "
                                         "where perioada_de = :de and perioada_pana = :pana"),
                          period)
                      .text(0, 0)
                      .toInt();
        // expectedVersion 0 turns this check off.
        if (expectedVersion && version != expectedVersion)
            throw AppError(QStringLiteral("Intre timp perioada a fost declarata de pe alt calculator (acum ar fi versiunea %1, nu %2). "
                                          "Declaratia nu a fost salvata; cautati din nou si verificati")
                               .arg(version)
                               .arg(expectedVersion));
        if (noteMissing(version, f.note))
            throw AppError(QStringLiteral("Perioada este deja declarata: declaratia rectificativa (versiunea %1) cere o nota").arg(version));

        pg::Named header = period;
        header.insert({{QStringLiteral("versiune"), version},
                       {QStringLiteral("rectificativa"), isCorrection(version)},
                       {QStringLiteral("operator"), f.operatorName},
                       {QStringLiteral("nota"), f.note.trimmed()},
                       {QStringLiteral("linii"), f.lines},
                       {QStringLiteral("linii_fara_ambalaj"), f.counts.lines[0]},
                       {QStringLiteral("articole_fara_ambalaj"), f.counts.noPackagingArticles},
                       {QStringLiteral("linii_alta_um"), f.counts.lines[1]},
                       {QStringLiteral("linii_peste_greutate"), f.counts.lines[2]},
                       {QStringLiteral("materiale"), materialsJson(f.materials)},
                       {QStringLiteral("sha256_linii"), f.hash}});
        QStringList kgMarkers;
        for (int i = 0; i < kMaterials; ++i) {
            const QString column = QLatin1String(kStoredColumns[size_t(i)]);
            header.insert({column, milliParam(f.kg[size_t(i)])});
            kgMarkers << u':' + column;
        }
        // Every figure when the filing has them all; else the nine, as filed before.
        header.insert({QStringLiteral("figuri"), f.whole ? kFigures : kMaterials});
        kgMarkers << QStringLiteral(":figuri");
        for (int i : beyondReport()) {
            const QString column = storedColumn(i);
            // Without whole figures, the other columns are bound as null. The ::numeric cast on
            // their markers gives the untyped null parameters a type.
            header.insert({column, f.whole ? QVariant(milliParam((*f.whole)[size_t(i)])) : QVariant()});
            kgMarkers << u':' + column + QStringLiteral("::numeric");
        }
        // %1 lists the nine columns and %3 lists "figuri" and the rest. The markers in %2 were
        // built in that same order (nine, then :figuri, then the rest), so values and columns line
        // up.
        id = tx.exec(QStringLiteral("insert into declaratie_ambalaje (perioada_de, perioada_pana, versiune, rectificativa, "
                                    "operator, nota, linii, linii_fara_ambalaj, articole_fara_ambalaj, linii_alta_um, "
                                    "linii_peste_greutate, materiale, sha256_linii, %1, %3) values (:de, :pana, :versiune, :rectificativa, "
                                    ":operator, :nota, :linii, :linii_fara_ambalaj, :articole_fara_ambalaj, :linii_alta_um, "
                                    ":linii_peste_greutate, :materiale::jsonb, :sha256_linii, %2) returning id")
                         .arg(kgColumnList(), kgMarkers.join(QStringLiteral(", ")), wholeColumnList()),
                     header)
                 .text(0, 0);
        // The server process id is only passed to `at`.
        pid = tx.backendPid();
        if (at)
            at(Moment::HeaderWritten, pid);

        // One statement for all the articles, each column one array: one
        // round trip however many there are.
        pg::ArrayText articles, units, lines, quantities, figures;
        std::array<pg::ArrayText, kMaterials> kg;
        std::vector<pg::ArrayText> beyond(size_t(kFigures - kMaterials));
        // Each article appends exactly once to every array, so all the arrays have the same
        // length. unnest zips them row by row, and a length mismatch would shift values between
        // articles.
        for (const auto &[key, a] : f.articles) {
            articles.append(key.article);
            units.append(key.unit);
            lines.append(QByteArray::number(a.lines));
            quantities.append(pg::decimalText(a.quantity.units, a.quantity.scale, false));
            for (int m = 0; m < kMaterials; ++m)
                kg[size_t(m)].append(pg::decimalText(a.kg[size_t(m)], 3, false));
            // Every article must match the filing in having whole figures or not. The error is
            // raised before the commit, so nothing of this transaction is committed.
            if (a.whole.has_value() != f.whole.has_value())
                throw AppError(QStringLiteral("Declaratia are toate cifrele doar pentru o parte din articole; cautati din nou"));
            figures.append(QByteArray::number(a.whole ? kFigures : kMaterials));
            size_t k = 0;
            for (int i : beyondReport()) {
                if (a.whole)
                    beyond[k].append(pg::decimalText((*a.whole)[size_t(i)], 3, false));
                else
                    beyond[k].appendNull();
                ++k;
            }
        }
        pg::Named columns{{QStringLiteral("id"), id},
                          {QStringLiteral("articol"), QString::fromUtf8(articles.text())},
                          {QStringLiteral("um"), QString::fromUtf8(units.text())},
                          {QStringLiteral("linii"), QString::fromUtf8(lines.text())},
                          {QStringLiteral("cant"), QString::fromUtf8(quantities.text())}};
        QStringList kgArrays;
        for (int m = 0; m < kMaterials; ++m) {
            const QString column = QLatin1String(kStoredColumns[size_t(m)]);
            columns.insert({column, QString::fromUtf8(kg[size_t(m)].text())});
            kgArrays << u':' + column + QStringLiteral("::numeric[]");
        }
        columns.insert({QStringLiteral("figuri"), QString::fromUtf8(figures.text())});
        kgArrays << QStringLiteral(":figuri::smallint[]");
        size_t k = 0;
        for (int i : beyondReport()) {
            const QString column = storedColumn(i);
            columns.insert({column, QString::fromUtf8(beyond[k++].text())});
            kgArrays << u':' + column + QStringLiteral("::numeric[]");
        }
        // ":id" is repeated on every row that unnest produces, linking each article to the header
        // written above.
        tx.exec(QStringLiteral("insert into declaratie_ambalaje_articol (declaratie_id, articol, um, linii, cant, %1, %3) "
                               "select :id, * from unnest(:articol::text[], :um::text[], :linii::int[], :cant::numeric[], %2)")
                    .arg(kgColumnList(), kgArrays.join(QStringLiteral(", ")), wholeColumnList()),
                columns);
        tx.commit();
    } catch (const AppError &e) {
        // Connection failure (08006) means the session ended without a commit, so the message says
        // nothing was saved. An unknown outcome (08007) is reported with the version that was
        // being written.
        if (e.sqlState() == "08006")
            throw AppError(QStringLiteral("Legatura cu serverul s-a pierdut in timpul declararii: nu s-a salvat nimic (%1)").arg(e.message()),
                           e.sqlState());
        if (e.sqlState() == "08007")
            throw outcomeUnknown(version, e.message());
        throw;
    }
    // This runs only after a commit that returned normally.
    if (at)
        at(Moment::Committed, pid);
    // Read back as the server keeps it. The declaration is saved; a link lost
    // meanwhile is replaced once, and when the server cannot be reached the
    // operator is sent to the list of declarations.
    const QString where = QStringLiteral("where id = :id");
    std::optional<pg::Rows> back;
    // The read-back runs outside the transaction's try, so a lost link here can never claim that
    // nothing was saved. The first failure is swallowed and the select tried again; a second
    // failure reports the outcome as unknown. At most two selects run.
    for (int attempt = 0; !back; ++attempt) {
        try {
            back = pg::select(m_conn, kSelect.arg(kgColumnList(), wholeColumnList()) + where, {{QStringLiteral("id"), id}});
        } catch (const AppError &e) {
            if (attempt)
                throw outcomeUnknown(version, e.message());
        }
    }
    // The row is read by its returned id, so any count other than one means the saved row is gone.
    if (back->count() != 1)
        throw AppError(QStringLiteral("Declaratia salvata nu se mai gaseste"));
    return declaredAt(*back, 0);
}

} // namespace declaration
