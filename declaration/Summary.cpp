/*
 * Builds the packaging declaration summary as a workbook sheet and as tab-separated clipboard
 * text. setMaterials turns the report's nine column sums into material rows with plastic, metal
 * and overall subtotals. sheet() then stacks the shared heading from sheetHead, an optional filter
 * warning, the material table, the data-quality rows from appendQuality and the flagged-article
 * list. tabText sends that same sheet through sheetText. Amounts stay in exact thousandths of a
 * kilogram (Milli) until each cell is built, and only then become doubles.
 */
#include "Summary.h"
#include <QLocale>
#include <QStringList>

namespace {
// Three decimals after the dot; sheetText counts the digits after the dot, so this also gives
// three decimals in the clipboard text.
const QString kKgFormat = QStringLiteral("#,##0.000");
} // namespace

const std::array<const char *, 5> DeclarationSummary::kMaterialHeader = {"material", "primar, kg", "secundar, kg", "total, kg",
                                                                          "total, t"};
const std::array<const char *, 6> DeclarationSummary::kFlaggedHeader = {"articol", "um factura", "um articol",
                                                                         "semnalare", "linii", "cantitate"};

// The whole part is grouped by the locale only when asked, and the fraction is always zero-padded
// to three digits. For example, -1500 gives "-1" and "500", so "-1.500" with the locale's decimal
// point, and 5 gives "0.005".
QString milliText(Milli value, bool grouped)
{
    const QLocale locale;
    // The magnitude is taken in unsigned arithmetic, so INT64_MIN turns positive without signed
    // overflow.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const QString whole = grouped ? locale.toString(qulonglong(magnitude / 1000)) : QString::number(magnitude / 1000);
    return (value < 0 ? locale.negativeSign() : QString()) + whole + locale.decimalPoint() +
           QStringLiteral("%1").arg(uint(magnitude % 1000), 3, 10, QLatin1Char('0'));
}

Milli tonnes(Milli kilograms)
{
    // Integer division truncates toward zero, so the 500 is added or subtracted by sign to round
    // half away from zero. For example, 1500 gives 2 (0.002 t), 1499 gives 1, and -1500 gives -2.
    // The result is tonnes in thousandths, which is the same number as whole kilograms.
    return kilograms >= 0 ? (kilograms + 500) / 1000 : (kilograms - 500) / 1000;
}

// Replaces any earlier rows. Rows marked true are subtotals and are shown in bold, and an absent
// primary or secondary value leaves its cell empty.
void DeclarationSummary::setMaterials(const std::array<Milli, 9> &k)
{
    Milli primary = 0;
    // Only the first seven sums are primary; k[7] is the secondary glass and k[8] is the reusable
    // secondary wood.
    for (int i = 0; i < 7; ++i)
        primary += k[size_t(i)];
    rows = {
        {QStringLiteral("Hartie si carton"), k[0], std::nullopt, false},
        {QStringLiteral("Plastic PET"), k[1], std::nullopt, false},
        {QStringLiteral("Alte materiale plastice"), k[2], std::nullopt, false},
        {QStringLiteral("Total plastic (PET + alte)"), k[1] + k[2], std::nullopt, true},
        {QStringLiteral("Sticla"), k[3], k[7], false},
        {QStringLiteral("Metal (otel)"), k[4], std::nullopt, false},
        {QStringLiteral("Aluminiu"), k[5], std::nullopt, false},
        {QStringLiteral("Total metal (otel + aluminiu)"), k[4] + k[5], std::nullopt, true},
        {QStringLiteral("Lemn"), k[6], std::nullopt, false},
        {QStringLiteral("TOTAL"), primary, k[7], true},
        // Reusable pallets are part of the secondary packaging, not all of
        // it: they stand apart, outside the totals.
        {QStringLiteral("din care reutilizabil: lemn secundar"), std::nullopt, k[8], false},
    };
}

QString DeclarationSummary::periodText(const DateText &date) const { return date(from) + QStringLiteral(" - ") + date(to); }

QString DeclarationSummary::madeText(const DateText &date) const
{
    // The time keeps hours and minutes only; seconds are dropped.
    return date(made.date()) + u' ' + made.time().toString(QStringLiteral("HH:mm"));
}

QString DeclarationSummary::filterWarning() const
{
    return QStringLiteral("Grila este filtrata: %1. Sumarul cuprinde doar liniile afisate si nu este o declaratie.").arg(filter);
}

// Both the summary and the full declaration start with these five rows: the title in bold, then
// label and value pairs. The line count is a number cell with format "0", so it has no decimals.
xlsx::TableSheet sheetHead(const QString &name, const QString &title, const QString &company, const QString &period, int lines,
                           const QString &made)
{
    using xlsx::CellKind;
    using xlsx::SheetCell;
    // The cell fields are set in order: kind, number, text, number format, bold, warning.
    auto text = [](const QString &t, bool bold = false) { return SheetCell{CellKind::Text, 0, t, {}, bold, false}; };
    xlsx::TableSheet out;
    out.name = name;
    out.rows.push_back({text(title, true)});
    out.rows.push_back({text(QStringLiteral("Firma")), text(company)});
    out.rows.push_back({text(QStringLiteral("Perioada")), text(period)});
    out.rows.push_back({text(QStringLiteral("Linii")), SheetCell{CellKind::Number, double(lines), {}, QStringLiteral("0"), false, false}});
    out.rows.push_back({text(QStringLiteral("Intocmit")), text(made)});
    return out;
}

// Appends the "Calitatea datelor" block: counts.lines[0] feeds the no-packaging-data row, [1] the
// other-unit row and [2] the over-gross-weight row. An empty checkProblem means the checks ran.
void appendQuality(std::vector<std::vector<xlsx::SheetCell>> &r, const FlagCounts &counts, const QString &checkProblem)
{
    using xlsx::CellKind;
    using xlsx::SheetCell;
    auto text = [](const QString &t, bool bold = false, bool warning = false) {
        return SheetCell{CellKind::Text, 0, t, {}, bold, warning};
    };
    auto count = [](int n) { return SheetCell{CellKind::Number, double(n), {}, QStringLiteral("0"), false, false}; };
    r.push_back({text(QStringLiteral("Calitatea datelor"), true)});
    r.push_back({text(QStringLiteral("linii fara date de ambalaj")), count(counts.lines[0])});
    r.push_back({text(QStringLiteral("articole fara date de ambalaj")), count(counts.noPackagingArticles)});
    // A check that did not run has no count: a 0 would read as "nothing found".
    const bool ran = checkProblem.isEmpty();
    const SheetCell notRun = text(QStringLiteral("nu a rulat"), false, true);
    r.push_back({text(QStringLiteral("linii cu alta unitate de masura")), ran ? count(counts.lines[1]) : notRun});
    r.push_back({text(QStringLiteral("linii cu ambalaj peste greutatea bruta")), ran ? count(counts.lines[2]) : notRun});
    // The reason the checks did not run closes the block, in bold with the warning flag set.
    if (!ran)
        r.push_back({text(checkProblemText(checkProblem), true, true)});
}

// Rows follow this order: heading, filter warning only when a filter is set, blank row, material
// captions and rows, blank row, quality block, and the flagged list only when it is not empty.
xlsx::TableSheet DeclarationSummary::sheet(const DateText &date) const
{
    using xlsx::CellKind;
    using xlsx::SheetCell;
    auto text = [](const QString &t, bool bold = false, bool warning = false) {
        return SheetCell{CellKind::Text, 0, t, {}, bold, warning};
    };
    auto number = [](double v, const QString &format, bool bold = false) {
        return SheetCell{CellKind::Number, v, {}, format, bold, false};
    };
    // An absent value gives a default cell instead of 0. The glass row, for example, then has a
    // secondary figure while other materials leave that cell blank.
    auto kg = [&](std::optional<Milli> v, bool bold) { return v ? number(double(*v) / 1000.0, kKgFormat, bold) : SheetCell{}; };
    auto count = [&](int n) { return number(n, QStringLiteral("0")); };

    xlsx::TableSheet out = sheetHead(QStringLiteral("Declaratie"), QStringLiteral("Sumar declaratie ambalaje (cele noua coloane ale raportului)"), company,
                                     periodText(date), lines, madeText(date));
    auto &r = out.rows;
    if (!filter.isEmpty())
        r.push_back({text(filterWarning(), true, true)});
    r.push_back({});
    // Generic over the caption array, so it takes both the five- and the six-caption headers.
    auto header = [&](const auto &captions) {
        std::vector<SheetCell> row;
        for (const char *h : captions)
            row.push_back(text(QLatin1String(h), true));
        r.push_back(std::move(row));
    };
    header(kMaterialHeader);
    // Tonnes come from the row's exact total through tonnes(), not from the displayed kilograms.
    // The reusable row's total() is its secondary value alone, because value_or(0) fills in the
    // absent primary.
    for (const Row &row : rows)
        r.push_back({text(row.material, row.subtotal), kg(row.primary, row.subtotal), kg(row.secondary, row.subtotal),
                     kg(row.total(), row.subtotal), kg(tonnes(row.total()), row.subtotal)});
    r.push_back({});
    appendQuality(r, counts, checkProblem);
    if (!flagged.empty()) {
        r.push_back({});
        header(kFlaggedHeader);
        for (const Flagged &f : flagged)
            r.push_back({text(f.article), text(f.invoiceUnit), text(f.articleUnit), text(flagName(f.kind)), count(f.lines),
                         number(double(f.quantity) / 1000.0, kKgFormat)});
    }
    return out;
}

QString DeclarationSummary::tabText(const DateText &date) const { return sheetText(sheet(date)); }

// Each row becomes one line of cells joined by tabs, and the text always ends with a newline.
QString sheetText(const xlsx::TableSheet &sheet)
{
    // Numbers go without thousands separators, with the user's decimal
    // separator, so a spreadsheet of the same locale reads them as numbers.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QStringList lines;
    for (const auto &row : sheet.rows) {
        QStringList cells;
        for (const xlsx::SheetCell &c : row) {
            if (c.kind == xlsx::CellKind::Number) {
                const qsizetype dot = c.numberFormat.indexOf(u'.');
                // Decimals come from the cell's format: "#,##0.000" has its dot at index 5 with
                // size 9, so 3 decimals, and "0" has no dot, so 0.
                const int decimals = dot < 0 ? 0 : int(c.numberFormat.size() - dot - 1);
                cells << locale.toString(c.number, 'f', decimals);
            } else {
                // Tabs and newlines inside text become spaces; otherwise a single cell would split
                // into extra columns or rows when pasted.
                cells << QString(c.text).replace(u'\t', u' ').replace(u'\n', u' ');
            }
        }
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}
