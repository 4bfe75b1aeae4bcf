// The declaration's arithmetic on report lines built in memory, as the query
// would fetch them: the doubts about each line, exact sums, the summary and
// its sheet. No widgets, no server.
#include "declaration/Declaration.h"
#include "declaration/Record.h"
#include "platform/Error.h"
#include "platform/pg/Table.h"
#include <QtTest>
#include <map>

using declaration::Amount;
using declaration::ArticleUnit;
using declaration::Articles;
using declaration::Check;
using declaration::Figures;
using declaration::ReportLines;

namespace {

// The report's packaging columns, per unit and per line, written out here so
// that a wrong name or order in the library shows.
const char *const kPerUnit[9] = {
    "kg_ambalaj_primar_total_hartie", "kg_ambalaj_primar_total_plastic_pet", "kg_ambalaj_primar_total_plastic_altele",
    "kg_ambalaj_primar_total_sticla", "kg_ambalaj_primar_total_metal",       "kg_ambalaj_primar_total_aluminiu",
    "kg_ambalaj_primar_total_lemn",   "kg_ambalaj_secundar_total_sticla",    "kg_ambalaj_secundar_reutilizabil_lemn"};
// Index 0 to 6 are the primary materials, 7 is secondary glass and 8 is secondary reusable wood,
// as the rows below use them. The index must be 0..8.
QString per(int i) { return QLatin1String(kPerUnit[i]); }
// The line's kilograms of a material share the per-unit column's name with a fixed prefix, so
// per(i) and tot(i) always name the same material.
QString tot(int i) { return QStringLiteral("total_art_") + QLatin1String(kPerUnit[i]); }

// One line or article: column name -> PostgreSQL text form; a column left out is null.
using Values = std::map<QString, QString>;
// Column name -> scale of its Number column (-1: float).
using Scales = QMap<QString, int>;

// A table of the given columns; a Number column starts at the given scale
// (-1: a float column), as numeric(p,s) or float8 would make it.
pg::Table table(const std::vector<std::pair<QString, pg::FieldType>> &columns, const std::vector<Values> &rows,
                const std::map<QString, int> &scales)
{
    // Each column gets a FieldDef built from its name and type; the last three members are the
    // same fixed values for every column.
    std::vector<pg::FieldDef> defs;
    for (const auto &[name, type] : columns)
        defs.push_back({name, type, 0, false, true});
    pg::Table t(defs);
    // Scales are set on the empty columns, before any text is appended. A name in scales that is
    // not a column of the table is ignored. A Number column that is not named keeps the table's
    // own default.
    for (int c = 0; c < t.columnCount(); ++c)
        if (const auto s = scales.find(t.field(c).name); s != scales.end())
            t.column(c).setScale(s->second);
    // Every row appends exactly one value to every column, in column order, so all columns stay
    // the same length.
    for (const Values &row : rows)
        for (int c = 0; c < t.columnCount(); ++c) {
            const auto v = row.find(t.field(c).name);
            // The UTF-8 bytes must outlive the appendText call below, because only a pointer into
            // them is passed.
            const QByteArray text = v == row.end() ? QByteArray() : v->second.toUtf8();
            // A column missing from the row is appended as a null pointer, which makes that cell
            // null rather than an empty string.
            t.column(c).appendText(v == row.end() ? nullptr : text.constData(), int(text.size()));
        }
    // Once each column holds one value per row, the table is told the row count.
    t.finishAppend(rows.size());
    return t;
}

// The report's columns at the schema's scales: quantity numeric(15,3),
// kilograms per unit numeric(15,4), a line's kilograms numeric(18,3).
pg::Table report(const std::vector<Values> &lines, std::map<QString, int> scales = {}, bool withDocument = false)
{
    std::vector<std::pair<QString, pg::FieldType>> columns;
    // The canonical-form tests need the three document columns ahead of the others; the check and
    // the sums read the report without them.
    if (withDocument)
        columns = {{QStringLiteral("data_doc"), pg::FieldType::Date},
                   {QStringLiteral("tip_doc"), pg::FieldType::String},
                   {QStringLiteral("nr_doc"), pg::FieldType::String}};
    columns.insert(columns.end(), {{QStringLiteral("articol"), pg::FieldType::String},
                                   {QStringLiteral("um"), pg::FieldType::String},
                                   {QStringLiteral("cant"), pg::FieldType::Number},
                                   {QStringLiteral("este_definit"), pg::FieldType::Boolean}});
    // try_emplace keeps a scale the caller passed. For example, {{per(8), -1}} leaves that column
    // a float while the other eight per-unit columns get 4.
    scales.try_emplace(QStringLiteral("cant"), 3);
    for (int i = 0; i < 9; ++i) {
        columns.push_back({per(i), pg::FieldType::Number});
        scales.try_emplace(per(i), 4);
    }
    for (int i = 0; i < 9; ++i) {
        columns.push_back({tot(i), pg::FieldType::Number});
        scales.try_emplace(tot(i), 3);
    }
    // The column order is the schema's: optional document columns, then article, unit, quantity,
    // defined, the nine per-unit columns and the nine line totals.
    return table(columns, lines, scales);
}

// The articles' query: name, unit, gross weight numeric(15,4) unless told.
pg::Table articles(const std::vector<Values> &rows, int grossScale = 4)
{
    // Only the gross weight has a scale. Passing -1 makes it a float8 column, as the gross-weight
    // tests do.
    return table({{QStringLiteral("articol"), pg::FieldType::String},
                  {QStringLiteral("um"), pg::FieldType::String},
                  {QStringLiteral("greutate_bruta"), pg::FieldType::Number}},
                 rows, {{QStringLiteral("greutate_bruta"), grossScale}});
}

// This gives indices 0..n-1, the selection for "every line shown" when summarize is called.
std::vector<int> allRows(size_t n)
{
    std::vector<int> rows(n);
    for (size_t i = 0; i < n; ++i)
        rows[i] = int(i);
    return rows;
}

// The units are printed at scale 0, so the raw integer shows and the scale follows after '@'. For
// example, 1.000 kg at scale 3 reads "1000@3".
QString amountText(const Amount &a) { return QStringLiteral("%1@%2").arg(QString::fromStdString(pg::decimalText(a.units, 0, false))).arg(a.scale); }

// The summary's texts below are written in this locale; the user's comes back afterwards.
struct EnglishNumbers {
    // This member is constructed before the constructor body runs, so it captures the default
    // locale in force before English is set.
    QLocale saved;
    EnglishNumbers() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    // Restoring in the destructor brings the user's locale back even when a QCOMPARE returns early
    // from the test.
    ~EnglishNumbers() { QLocale::setDefault(saved); }
};

// This is the date formatter handed to sheet() and tabText(). For example, 2025-07-01 becomes
// "01.07.2025".
QString dayMonthYear(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// The report with its document columns, as the canonical form reads it.
pg::Table docReport(const std::vector<Values> &lines, std::map<QString, int> scales = {})
{
    // The document columns come first, as the canonical text lists them.
    return report(lines, std::move(scales), true);
}

// Declared or today's figures of one article: kilograms in thousandths by material.
declaration::ArticleFigures kgOf(std::map<int, Milli> kg)
{
    // One line with a quantity of 1 at scale 0. Only the kilograms differ between the articles
    // built here.
    declaration::ArticleFigures f;
    f.lines = 1;
    f.quantity = {1, 0};
    // Each map key is a material index into kg, and each value is thousandths of a kilogram. For
    // example, {{2, 12}} puts 0.012 kg on material 2.
    for (const auto &[m, v] : kg)
        f.kg[size_t(m)] = v;
    return f;
}

} // namespace

// This registers the std::map alias as a metatype so QTest::addColumn and QFETCH can carry it in
// data rows.
Q_DECLARE_METATYPE(Values)
Q_DECLARE_METATYPE(std::vector<Values>)

class TestDeclaration : public QObject {
    Q_OBJECT

private slots:
    // One line of an article, checked against the article's unit and gross weight.
    void flags_data()
    {
        // The line under check, as column name to text.
        QTest::addColumn<Values>("line");
        QTest::addColumn<Values>("article"); // empty: the article is not among those read
        // The expected flag bits for that one line.
        QTest::addColumn<int>("flags");
        const QString t = QStringLiteral("t");
        // The base line: defined, a quantity of 1, unit "buc", and none of the nine per-unit
        // values set.
        const Values buc{{"articol", "A"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", t}};
        // The lambda copies the base and overwrites or adds the given keys, so one row can change
        // the unit and a value together.
        auto with = [](Values v, const Values &more) {
            for (const auto &[k, x] : more)
                v[k] = x;
            return v;
        };
        // The article's unit has a trailing space. The rows below show that the unit comparison
        // ignores case and surrounding spaces ("BUC", " Buc") but flags a different word ("BAX").
        const Values article{{"articol", "A"}, {"um", "buc "}, {"greutate_bruta", "1"}};
        // The defined column "f" flags the line as lacking packaging, even though a per-unit value
        // is present.
        QTest::newRow("no packaging row") << with(buc, {{"este_definit", "f"}, {per(0), "0.1"}}) << article << int(FlagNoPackaging);
        // A null defined column counts the same as "f".
        QTest::newRow("defined unknown") << Values{{"articol", "A"}, {"um", "buc"}, {per(0), "0.1"}} << article << int(FlagNoPackaging);
        QTest::newRow("all nine values empty") << buc << article << int(FlagNoPackaging);
        Values zeros = buc;
        for (int i = 0; i < 9; ++i)
            zeros[per(i)] = QStringLiteral("0.0000");
        // Zero in all nine columns is no packaging, the same as nulls.
        QTest::newRow("all nine values 0") << zeros << article << int(FlagNoPackaging);
        // One non-zero value in any of the nine columns, here the secondary reusable wood, is
        // enough for packaging data.
        QTest::newRow("only secondary reusable wood") << with(buc, {{per(8), "2"}}) << article << 0;
        QTest::newRow("a negative value is packaging data") << with(buc, {{per(3), "-0.1"}}) << article << 0;
        QTest::newRow("BUC against the article's 'buc '") << with(buc, {{"um", "BUC"}, {per(0), "0.1"}}) << article << 0;
        QTest::newRow("' Buc' against the article's 'buc '") << with(buc, {{"um", " Buc"}, {per(0), "0.1"}}) << article << 0;
        QTest::newRow("BAX against the article's 'buc '") << with(buc, {{"um", "BAX"}, {per(0), "0.1"}}) << article << int(FlagOtherUnit);
        // A null unit on the line against an empty unit on the article counts as the same unit.
        QTest::newRow("no unit on the line nor on the article")
            << Values{{"articol", "A"}, {"este_definit", t}, {per(0), "0.1"}} << Values{{"articol", "A"}, {"um", ""}} << 0;
        // A null unit on the line against "buc " differs, so the line gets the other-unit flag.
        QTest::newRow("no unit on the line, 'buc' on the article")
            << Values{{"articol", "A"}, {"este_definit", t}, {per(0), "0.1"}} << article << int(FlagOtherUnit);
        // With no article row read, neither the unit check nor the gross check runs; only the
        // line's own columns could flag it.
        QTest::newRow("article not read: its checks say nothing") << with(buc, {{"um", "BAX"}, {per(0), "5"}}) << Values{} << 0;
        // Flags combine: "kg" against "buc " adds the other-unit bit to the no-packaging bit.
        QTest::newRow("no packaging and another unit") << with(buc, {{"um", "kg"}}) << article << int(FlagNoPackaging | FlagOtherUnit);
        const Values light{{"articol", "A"}, {"um", "buc"}, {"greutate_bruta", "0.5"}};
        // 0.3 + 0.25 = 0.55 kg of primary packaging exceeds the 0.5 kg gross weight.
        QTest::newRow("primary 0.3 + 0.25 kg, gross 0.5 kg") << with(buc, {{per(1), "0.3"}, {per(2), "0.25"}}) << light << int(FlagOverGross);
        // 0.25 + 0.25 equals the gross weight exactly, and only strictly more is over.
        QTest::newRow("primary 0.25 + 0.25 kg, gross 0.5 kg") << with(buc, {{per(1), "0.25"}, {per(2), "0.25"}}) << light << 0;
        // Secondary glass (index 7) is left out of the sum: 0.1 kg of primary packaging against
        // 0.5 kg is not over.
        QTest::newRow("secondary glass does not count") << with(buc, {{per(0), "0.1"}, {per(7), "5"}}) << light << 0;
        // The seven primaries add up to 3 x 0.1 + 4 x 0.05 = 0.5 kg, equal to the gross weight.
        const Values seven{{per(0), "0.1"}, {per(1), "0.1"}, {per(2), "0.1"}, {per(3), "0.05"},
                           {per(4), "0.05"}, {per(5), "0.05"}, {per(6), "0.05"}};
        QTest::newRow("all seven primary, equal to the gross weight") << with(buc, seven) << light << 0;
        // Raising the seventh primary material to 0.0501 makes the sum 0.5001 kg, one
        // ten-thousandth over.
        QTest::newRow("the seventh tips it over") << with(with(buc, seven), {{per(6), "0.0501"}}) << light << int(FlagOverGross);
        QTest::newRow("aluminium alone over") << with(buc, {{per(5), "0.5001"}}) << light << int(FlagOverGross);
        // A null, zero or negative gross weight never gives the over flag, even against 5 kg of
        // packaging.
        QTest::newRow("gross weight empty") << with(buc, {{per(3), "5"}}) << Values{{"articol", "A"}, {"um", "buc"}} << 0;
        QTest::newRow("gross weight 0") << with(buc, {{per(3), "5"}}) << Values{{"articol", "A"}, {"um", "buc"}, {"greutate_bruta", "0"}} << 0;
        QTest::newRow("gross weight negative")
            << with(buc, {{per(3), "5"}}) << Values{{"articol", "A"}, {"um", "buc"}, {"greutate_bruta", "-1"}} << 0;
        // "bax" differs from "buc " and 0.6 kg exceeds 0.5 kg, so both bits are set.
        QTest::newRow("another unit and over the gross weight")
            << with(buc, {{"um", "bax"}, {per(3), "0.6"}}) << light << int(FlagOtherUnit | FlagOverGross);
    }
    void flags()
    {
        QFETCH(Values, line);
        QFETCH(Values, article);
        QFETCH(int, flags);
        // A report holding just this one line.
        const pg::Table t = report({line});
        const ReportLines lines(t);
        // A Check built from the lines alone knows only what the report's own columns say; the
        // articles are added next.
        Check check(lines);
        // An empty article value means an articles table with no rows at all.
        const pg::Table a = articles(article.empty() ? std::vector<Values>{} : std::vector<Values>{article});
        check.addArticles(lines, Articles(a));
        // Exactly one flag byte per report line.
        QCOMPARE(check.flags().size(), size_t(1));
        QCOMPARE(int(check.flags()[0]), flags);
        // Bit k of the expected flags must match both the count and the per-line list of kind k,
        // which ties the flag bits to kinds 0, 1 and 2 in that order.
        for (int k = 0; k < kFlagKinds; ++k) {
            QCOMPARE(check.counts().lines[size_t(k)], (flags >> k) & 1);
            QCOMPARE(check.linesOf(k), std::vector<uint8_t>{uint8_t((flags >> k) & 1)});
        }
        // With one article, the article count is 1 exactly when the no-packaging bit (bit 0) is
        // set.
        QCOMPARE(check.counts().noPackagingArticles, flags & FlagNoPackaging);
        // When the articles were added, no problem text is recorded.
        QVERIFY(check.problem().isEmpty());
    }

    // Over many lines the check reads its columns block by block: a value
    // emptied by an edit (its old units left behind) counts as no value, and
    // so does a null past the first block of rows, in a numeric column and
    // in a float one alike; the primary kilograms are summed the same way,
    // in 64 bits while every primary column has 32-bit units and in 128 once
    // one has a value past them.
    void checksOverManyLines_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("32-bit units") << false;
        QTest::newRow("a column past 32 bits") << true;
    }
    void checksOverManyLines()
    {
        QFETCH(bool, wide);
        // 70000 lines, so that rows 65535 and 65536, on both sides of 2^16, and rows past them are
        // checked as well as the early rows.
        const int n = 70000;
        std::vector<Values> rows(size_t(n), Values{{QStringLiteral("articol"), QStringLiteral("A")},
                                                  {QStringLiteral("um"), QStringLiteral("BUC")},
                                                  {QStringLiteral("cant"), QStringLiteral("1")},
                                                  {QStringLiteral("este_definit"), QStringLiteral("t")},
                                                  {per(2), QStringLiteral("0.5")},
                                                  {per(8), QStringLiteral("0.25")}});
        // With both values removed, these four rows have no packaging data.
        for (int r : {0, 65535, 65536, 69999}) // no value at all
            rows[size_t(r)].erase(per(2)), rows[size_t(r)].erase(per(8));
        // A numeric 0 does not make the line lack packaging, because the float column still holds
        // 0.25.
        rows[65537][per(2)] = QStringLiteral("0"); // the float column still says 0.25
        // 0.6 + 0.5 = 1.1 kg of primary packaging against a gross weight of 1 kg. Row 66011 is
        // emptied again below.
        for (int r : {10, 66010, 66011})
            rows[size_t(r)][per(0)] = QStringLiteral("0.6"); // with the 0.5: over the gross 1
        // 0.5 + 0.5 = 1.0 kg equals the gross weight, so the line is not over.
        rows[20][per(0)] = QStringLiteral("0.5");              // exactly the gross: not over
        // 300000 kg at scale 4 is 3,000,000,000 units, above the 32-bit signed maximum of
        // 2,147,483,647. That is also what puts row 30 over.
        if (wide)
            rows[30][per(1)] = QStringLiteral("300000");       // 3,000,000,000 units
        pg::Table t = report(rows, {{per(8), -1}});
        // Only the wide row makes the per(1) column hold wide units.
        QCOMPARE(t.column(t.indexOf(per(1))).wideUnits(), wide);
        // setValue nulls a cell after the table is built. The check must treat it as no value,
        // whatever units are left underneath.
        t.setValue(5, t.indexOf(per(2)), QVariant());       // emptied: only the float value is left
        t.setValue(5, t.indexOf(per(8)), QVariant());       // and emptied too: nothing is left
        t.setValue(66000, t.indexOf(per(8)), QVariant());   // the numeric 0.5 is left
        t.setValue(66001, t.indexOf(per(2)), QVariant());   // both emptied, past the first block
        t.setValue(66001, t.indexOf(per(8)), QVariant());
        // Once 0.6 is emptied, only 0.5 kg is left against 1 kg, so row 66011 is not flagged.
        t.setValue(66011, t.indexOf(per(0)), QVariant());   // 0.6 emptied: 0.5 is not over
        const ReportLines lines(t);
        Check check(lines);
        // The gross weight is 1 at scale 3 and the article's unit "buc" matches the lines' "BUC",
        // so no line may get the other-unit flag.
        check.addArticles(lines, Articles(articles({{{"articol", "A"}, {"um", "buc"}, {"greutate_bruta", "1"}}}, 3)));
        std::vector<int> noPackaging, over;
        for (size_t r = 0; r < check.flags().size(); ++r) {
            if (check.flags()[r] & FlagNoPackaging)
                noPackaging.push_back(int(r));
            if (check.flags()[r] & FlagOverGross)
                over.push_back(int(r));
            QVERIFY(!(check.flags()[r] & FlagOtherUnit));
        }
        // Rows 0, 65535, 65536 and 69999 never had values, and rows 5 and 66001 were emptied in
        // both columns.
        QCOMPARE(noPackaging, (std::vector<int>{0, 5, 65535, 65536, 66001, 69999}));
        QCOMPARE(over, wide ? (std::vector<int>{10, 30, 66010}) : (std::vector<int>{10, 66010}));
        QCOMPARE(check.counts().lines[0], 6);
        // Count index 2 holds the over-gross lines: rows 10 and 66010, plus row 30 when it is
        // wide.
        QCOMPARE(check.counts().lines[2], wide ? 3 : 2);
    }

    // The gross-weight check compares exact values at any scale: a primary
    // weight a few micrograms over the gross weight is over, whatever the
    // scales of the columns, and a float column counts by its shortest
    // decimal form (0.1 + 0.2 is 0.3, as the operator typed it).
    void overGrossIsExactAtAnyScale_data()
    {
        QTest::addColumn<QString>("gross");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("pet");
        QTest::addColumn<int>("grossScale");
        QTest::addColumn<int>("kgScale");
        QTest::addColumn<int>("flags");
        // 0.100000001 + 0.200000002 = 0.300000003 kg, which is 2e-9 kg over a gross weight of
        // 0.300000001.
        QTest::newRow("2 micrograms over, 9 decimals") << "0.300000001" << "0.100000001" << "0.200000002" << 9 << 9 << int(FlagOverGross);
        QTest::newRow("equal to the last of 9 decimals") << "0.300000003" << "0.100000001" << "0.200000002" << 9 << 9 << 0;
        QTest::newRow("1 nanogram under") << "0.300000004" << "0.100000001" << "0.200000002" << 9 << 9 << 0;
        QTest::newRow("4 decimals, 0.1 mg over") << "0.5" << "0.25" << "0.2501" << 9 << 9 << int(FlagOverGross);
        // The gross weight at scale 4 is 0.3; the packaging adds up to 0.300000001 at scale 9. The
        // scales must be aligned before comparing, and the packaging is one nanogram over.
        QTest::newRow("gross at 4 decimals, packaging 1 ng over at 9") << "0.3000" << "0.100000001" << "0.2" << 4 << 9 << int(FlagOverGross);
        QTest::newRow("gross at 9 decimals, packaging at 4, equal") << "0.300000000" << "0.1000" << "0.2000" << 9 << 4 << 0;
        // Packaging of 0.3 kg at scale 4 lies one nanogram under a scale-9 gross weight, so it is
        // not over.
        QTest::newRow("gross at 9 decimals, 1 ng over packaging at 4") << "0.300000001" << "0.1000" << "0.2000" << 9 << 4 << 0;
        // A gross weight of 0.299999999 kg is under the packaging's 0.3, so the line is over.
        QTest::newRow("gross at 9 decimals, 1 ng under packaging at 4") << "0.299999999" << "0.1000" << "0.2000" << 9 << 4 << int(FlagOverGross);
        // Added as doubles, 0.1 + 0.2 gives 0.30000000000000004, which would exceed 0.3. Each
        // float counts by its shortest decimal instead, so the sum equals the gross weight.
        QTest::newRow("float gross 0.3, 0.1 + 0.2 kg") << "0.3" << "0.1" << "0.2" << -1 << 4 << 0;
        QTest::newRow("gross 0.3, float 0.1 + 0.2 kg") << "0.3" << "0.1" << "0.2" << 4 << -1 << 0;
        // With every column a float, 0.3 still exceeds 0.29999.
        QTest::newRow("float everywhere, 0.1 + 0.2 kg over 0.29999") << "0.29999" << "0.1" << "0.2" << -1 << -1 << int(FlagOverGross);
    }
    void overGrossIsExactAtAnyScale()
    {
        QFETCH(QString, gross);
        QFETCH(QString, paper);
        QFETCH(QString, pet);
        QFETCH(int, grossScale);
        QFETCH(int, kgScale);
        QFETCH(int, flags);
        // One line with paper in per(0) and PET in per(1), both at kgScale.
        const pg::Table t = report({{{"articol", "G_ART"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "t"}, {per(0), paper}, {per(1), pet}}},
                                   {{per(0), kgScale}, {per(1), kgScale}});
        // A numeric scale (0 or more) makes the column exact; -1 makes it a float.
        QCOMPARE(t.column(t.indexOf(per(0))).isExact(), kgScale >= 0);
        // The article's gross weight is read at its own scale, independent of the packaging's.
        const pg::Table a = articles({{{"articol", "G_ART"}, {"um", "buc"}, {"greutate_bruta", gross}}}, grossScale);
        const ReportLines lines(t);
        QCOMPARE(lines.size(), size_t(1));
        Check check(lines);
        check.addArticles(lines, Articles(a));
        QCOMPARE(int(check.flags().at(0)), flags);
    }

    // Without the articles only what the report's own columns tell is known,
    // and the counts say so; the articles, once read, add their checks.
    void checkWithAndWithoutArticles()
    {
        // The five lines' expected flags: F_NOROW twice (defined "f"), F_EMPTY (no values), F_OK
        // (unit BAX) and F_HEAVY (0.55 kg of primary packaging).
        const pg::Table t = report({
            {{"articol", "F_NOROW"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "f"}},
            {{"articol", "F_NOROW"}, {"um", "buc"}, {"cant", "2"}, {"este_definit", "f"}},
            {{"articol", "F_EMPTY"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "t"}},
            {{"articol", "F_OK"}, {"um", "BAX"}, {"cant", "2"}, {"este_definit", "t"}, {per(0), "0.1"}},
            {{"articol", "F_HEAVY"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "t"}, {per(1), "0.3"}, {per(2), "0.25"}},
        });
        const ReportLines lines(t);
        Check check(lines);
        // setProblem records why the articles were not read. Only the report's own columns decide
        // the flags then, so only the three lines without packaging are flagged.
        check.setProblem(QStringLiteral("permission denied for table articol"));
        QCOMPARE(check.flags(), (std::vector<uint8_t>{1, 1, 1, 0, 0}));
        QCOMPARE(check.counts().lines, (std::array<int, 3>{3, 0, 0}));
        // Three flagged lines, but only two distinct articles: F_NOROW and F_EMPTY.
        QCOMPARE(check.counts().noPackagingArticles, 2);
        QCOMPARE(check.problem(), u"permission denied for table articol"_qs);
        QCOMPARE(check.articles().size(), size_t(0));

        Check full(lines);
        // F_EMPTY is not among the articles read, so only its own no-packaging flag stays.
        full.addArticles(lines, Articles(articles({{{"articol", "F_OK"}, {"um", "buc"}, {"greutate_bruta", "1"}},
                                                   {{"articol", "F_HEAVY"}, {"um", "buc"}, {"greutate_bruta", "0.5"}},
                                                   {{"articol", "F_NOROW"}, {"um", "kg"}}})));
        // The expected flags: F_NOROW is 1|2 (unit "kg" against "buc"), F_OK is 2 (BAX against
        // buc), F_HEAVY is 4 (0.55 > 0.5 kg).
        QCOMPARE(full.flags(), (std::vector<uint8_t>{3, 3, 1, 2, 4}));
        // The other-unit count of 3 is the two F_NOROW lines plus the F_OK line.
        QCOMPARE(full.counts().lines, (std::array<int, 3>{3, 3, 1}));
        QCOMPARE(full.counts().noPackagingArticles, 2);
        QCOMPARE(full.linesOf(1), (std::vector<uint8_t>{1, 1, 0, 1, 0}));
        QVERIFY(full.problem().isEmpty());
        QCOMPARE(full.articles().size(), size_t(3));
        // A gross weight of 0.5 at the default scale 4 is held as 5000 units.
        QCOMPARE(full.articles().find("F_HEAVY")->gross->units, pg::int128(5000));
        // An article read with a null gross weight is kept, with an empty gross.
        QVERIFY(!full.articles().find("F_NOROW")->gross);
        // find returns an empty result for an article that was not read.
        QVERIFY(!full.articles().find("F_MISSING"));

        // A default Check has no lines, no flags and no counts.
        const Check none;
        QVERIFY(none.flags().empty());
        QVERIFY(!none.counts().any());
    }

    void articleNamesAreDistinctAndInByteOrder()
    {
        // An empty row gives a null article name. Duplicates "b" and mixed case are there to test
        // distinctness and ordering.
        const pg::Table t = report({{{"articol", "b"}}, {{"articol", "a"}}, {{"articol", "b"}}, {}, {{"articol", "B"}},
                                    {{"articol", "\xc8\x98ur"}}, {{"articol", "a\"1\\"}}});
        const std::vector<std::string_view> names = ReportLines(t).articleNames();
        // The names are distinct, the null one is left out, and they are in byte order. "B" (0x42)
        // comes before "a" (0x61), a prefix comes before its longer form, and the multi-byte UTF-8
        // name sorts last because its lead byte is above every ASCII byte.
        QCOMPARE(names, (std::vector<std::string_view>{"B", "a", "a\"1\\", "b", "\xc8\x98ur"}));
        QVERIFY(ReportLines(report({})).articleNames().empty());
    }

    void missingColumnIsAnError()
    {
        // A report with only articol and um.
        const pg::Table t = table({{QStringLiteral("articol"), pg::FieldType::String}, {QStringLiteral("um"), pg::FieldType::String}}, {}, {});
        try {
            // The constructor reads its columns by name and throws AppError naming cant, the
            // missing one.
            ReportLines lines(t);
            // QFAIL is reached only if the constructor did not throw.
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), u"Lipseste coloana cant"_qs);
        }
        try {
            // Articles requires the gross-weight column, and its message names that column.
            Articles a(table({{QStringLiteral("articol"), pg::FieldType::String}, {QStringLiteral("um"), pg::FieldType::String}}, {}, {}));
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), u"Lipseste coloana greutate_bruta"_qs);
        }
    }

    // A hundred thousand lines of a milligram, half a kilogram and a return
    // add up to the last gram: each sum is an integer of the column's units.
    void sumsAreExactOnManyLinesAndReturns()
    {
        // The 100000 lines each carry 0.001 kg of steel, tot(4), and 0.003 kg of paper, tot(0).
        std::vector<Values> many(100000, Values{{"articol", "S_MILLI"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "t"},
                                                {tot(4), "0.001"}, {tot(0), "0.003"}});
        many.push_back({{"articol", "S_HALF"}, {"um", "buc"}, {"cant", "1"}, {"este_definit", "t"}, {tot(0), "0.500"}});
        // A return: a quantity of -3 and -3703.701 kg of PET.
        many.push_back({{"articol", "S_PET"}, {"um", "buc"}, {"cant", "-3"}, {"este_definit", "t"}, {tot(1), "-3703.701"}});
        const pg::Table t = report(many);
        // A default Check means nothing is flagged, so only the sums are tested.
        const DeclarationSummary s = declaration::summarize(ReportLines(t), allRows(t.rowCount()), Check());
        QCOMPARE(s.lines, 100002);
        // Eleven summary rows: the nine materials plus the plastic, metal and grand subtotals,
        // with secondary reusable wood on a row of its own. Row 5 is steel, row 0 paper, row 1 PET
        // and row 9 the TOTAL.
        QCOMPARE(s.rows.size(), size_t(11));
        QCOMPARE(s.rows[5].primary.value(), Milli(100000)); // steel: 100,000 x 0.001 kg
        // Paper: 100,000 x 0.003 kg and 0.5 kg make 300.5 kg, so 0.301 t; added
        // up in floating point they would be 300.4999999992 kg, so 0.300 t.
        QCOMPARE(s.rows[0].primary.value(), Milli(300500));
        // tonnes turns thousandths of a kilogram into thousandths of a tonne: 300500 gives 300.5,
        // which rounds half away from zero to 301.
        QCOMPARE(::tonnes(s.rows[0].total()), Milli(301));
        QCOMPARE(s.rows[1].primary.value(), Milli(-3703701)); // PET returned: -3 x 1,234.567 kg
        // The grand total is the nine sums added, to the last gram.
        QCOMPARE(s.rows[9].total(), Milli(100000 + 300500 - 3703701));
        // -3303201 thousandths of a kilogram is -3303.201, which rounds to -3303.
        QCOMPARE(::tonnes(s.rows[9].total()), Milli(-3303));
        QCOMPARE(::tonnes(Milli(-3503500)), Milli(-3504)); // half away from zero
        QCOMPARE(::tonnes(Milli(3503499)), Milli(3503));
        // An unchecked summary flags nothing and counts nothing.
        QVERIFY(s.flagged.empty());
        QVERIFY(!s.counts.any());
    }

    void tonnes_data()
    {
        QTest::addColumn<qint64>("kilograms");
        QTest::addColumn<qint64>("expected");
        // Each row shows tonnes dividing by 1000 and rounding half away from zero, symmetric
        // around 0.
        QTest::newRow("0") << qint64(0) << qint64(0);
        QTest::newRow("0.499 kg") << qint64(499) << qint64(0);
        QTest::newRow("0.5 kg") << qint64(500) << qint64(1);
        QTest::newRow("-0.5 kg") << qint64(-500) << qint64(-1);
        QTest::newRow("-0.499 kg") << qint64(-499) << qint64(0);
        // 1234567891 / 1000 = 1234567.891, which rounds up to 1234568.
        QTest::newRow("1,234,567.891 kg") << qint64(1234567891) << qint64(1234568);
    }
    void tonnes()
    {
        QFETCH(qint64, kilograms);
        QFETCH(qint64, expected);
        QCOMPARE(::tonnes(Milli(kilograms)), Milli(expected));
    }

    // The nine sums of chosen lines, each at its column's scale.
    void figures_data()
    {
        // The report lines, the indices to sum, per-column scale overrides, and the expected
        // texts.
        QTest::addColumn<std::vector<Values>>("lines");
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<Scales>("scales");
        QTest::addColumn<QStringList>("expected"); // lines, quantity, nine kilograms as units@scale
        // Summing no rows still reports the columns' scales: 3 for the quantity and the nine line
        // totals.
        const QStringList zeros{"0", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3"};
        // The only line exists but is not selected, so it adds nothing.
        QTest::newRow("no lines") << std::vector<Values>{{{"articol", "A"}, {"cant", "5"}, {tot(0), "1"}}} << QList<int>{}
                                  << Scales{} << zeros;
        const std::vector<Values> three{{{"articol", "A"}, {"cant", "2"}, {tot(0), "1.5"}, {tot(8), "0.25"}},
                                        {{"articol", "B"}, {"cant", "-1"}, {tot(0), "-0.5"}},
                                        {{"articol", "C"}, {tot(8), "3"}}};
        // Quantity 2 - 1 + null = 1, so 1000@3. Paper 1.5 - 0.5 = 1.0, so 1000@3. Wood 0.25 + 3 =
        // 3.25, so 3250@3. The line count of 3 includes line C, whose quantity is null.
        QTest::newRow("nulls add nothing, returns subtract")
            << three << QList<int>{0, 1, 2} << Scales{}
            << QStringList{"3", "1000@3", "1000@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "3250@3"};
        // Rows 2 and 0: quantity 2 + null = 2000@3, paper 1500@3, and wood 3 + 0.25 = 3250@3,
        // whatever the order of the indices.
        QTest::newRow("only the rows asked for, in any order")
            << three << QList<int>{2, 0} << Scales{}
            << QStringList{"2", "2000@3", "1500@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3", "3250@3"};
        // The quantity at scale 2 gives 0.5 + 0.25 = 75@2. tot(1) at scale 9 gives 2.000000001,
        // which is 2000000001@9. tot(2) at scale 0 gives 7@0.
        QTest::newRow("each column at its own scale")
            << std::vector<Values>{{{"cant", "0.5"}, {tot(1), "0.000000001"}, {tot(2), "7"}}, {{"cant", "0.25"}, {tot(1), "2"}}}
            << QList<int>{0, 1} << Scales{{tot(1), 9}, {tot(2), 0}, {"cant", 2}}
            << QStringList{"2", "75@2", "0@3", "2000000001@9", "7@0", "0@3", "0@3", "0@3", "0@3", "0@3", "0@3"};
        // The float sum 0.1 + 0.2 - 0.3 + 0.7 comes out as exactly 0.7, reported at scale 18.
        QTest::newRow("a float column by the shortest decimals")
            << std::vector<Values>{{{tot(3), "0.1"}}, {{tot(3), "0.2"}}, {{tot(3), "-0.3"}}, {{tot(3), "0.7"}}}
            << QList<int>{0, 1, 2, 3} << Scales{{tot(3), -1}}
            << QStringList{"4", "0@3", "0@3", "0@3", "0@3", "700000000000000000@18", "0@3", "0@3", "0@3", "0@3", "0@3"};
    }
    void figures()
    {
        QFETCH(std::vector<Values>, lines);
        QFETCH(QList<int>, rows);
        QFETCH(Scales, scales);
        QFETCH(QStringList, expected);
        const pg::Table t = report(lines, scales.toStdMap());
        // The QList of indices is copied into the vector<int> that figures takes.
        const Figures f = declaration::figures(ReportLines(t), std::vector<int>(rows.begin(), rows.end()));
        // The line count, then the quantity, then the nine kilograms, in the order of the expected
        // list.
        QStringList got{QString::number(f.lines), amountText(f.quantity)};
        for (const Amount &a : f.kg)
            got << amountText(a);
        QCOMPARE(got, expected);
    }

    void thousandthsRoundHalfAwayFromZero_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("scale");
        QTest::addColumn<qint64>("milli");
        // milli() rounds each amount to thousandths of a kilogram, half away from zero. 0.0005 at
        // scale 4 is half a thousandth, so 1.
        QTest::newRow("0.0005 kg") << "0.0005" << 4 << qint64(1);
        // 0.0004999 is 0.4999 thousandths, so 0.
        QTest::newRow("0.0004999 kg") << "0.0004999" << 7 << qint64(0);
        QTest::newRow("-0.0005 kg") << "-0.0005" << 4 << qint64(-1);
        QTest::newRow("1,234,567.891 kg") << "1234567.891" << 3 << qint64(1234567891);
        // 12 at scale 0 is scaled up to 12000 thousandths.
        QTest::newRow("12 kg at scale 0") << "12" << 0 << qint64(12000);
    }
    void thousandthsRoundHalfAwayFromZero()
    {
        QFETCH(QString, value);
        QFETCH(int, scale);
        QFETCH(qint64, milli);
        // Only tot(6) is set, at the row's scale.
        const pg::Table t = report({{{tot(6), value}}}, {{tot(6), scale}});
        const Figures f = declaration::figures(ReportLines(t), {0});
        QCOMPARE(f.milli()[6], Milli(milli));
        // Columns with only nulls give 0.
        QCOMPARE(f.milli()[0], Milli(0));
    }

    void floatWithoutExactDecimalIsAnError()
    {
        // With a float column holding 1e30, figures throws AppError instead of producing a sum.
        const pg::Table t = report({{{tot(4), "1e30"}}}, {{tot(4), -1}});
        QVERIFY_THROWS_EXCEPTION(AppError, declaration::figures(ReportLines(t), {0}));
        // NaN never reaches a sum: the column keeps it as no value.
        const pg::Table nan = report({{{tot(4), "NaN"}}, {{tot(4), "1"}}}, {{tot(4), -1}});
        // The NaN row adds nothing, and the other row's 1 kg gives 1000.
        QCOMPARE(declaration::figures(ReportLines(nan), {0, 1}).milli()[4], Milli(1000));
    }

    // Per article and the unit as the line spells it, trimmed: what a
    // declared period records for each article.
    void figuresByArticle()
    {
        // Only rows 0 to 4 are summed; article C, in row 5, must not appear.
        const pg::Table t = report({
            {{"articol", "A"}, {"um", "buc"}, {"cant", "2"}, {tot(0), "0.2"}},
            {{"articol", "A"}, {"um", "buc "}, {"cant", "3.5"}, {tot(0), "0.35"}, {tot(8), "1"}},
            {{"articol", "A"}, {"um", "BUC"}, {"cant", "1"}},
            {{"articol", "B"}, {"um", "kg"}, {"cant", "-1.5"}, {tot(4), "-0.015"}},
            {{"articol", "A"}, {"um", "buc"}},
            {{"articol", "C"}, {"um", "buc"}, {"cant", "9"}},
        });
        // The result is keyed by article and trimmed unit. "buc" and "buc " merge, while "BUC"
        // keeps its own key because case is kept.
        const auto by = declaration::figuresByArticle(ReportLines(t), {0, 1, 2, 3, 4});
        QStringList got;
        for (const auto &[key, f] : by) {
            QStringList cells{key.article, key.unit, QString::number(f.lines), amountText(f.quantity)};
            for (const Amount &a : f.kg)
                cells << amountText(a);
            got << cells.join(u'|');
        }
        // A|buc has rows 0, 1 and 4: quantity 2 + 3.5 + null = 5500@3, paper 0.2 + 0.35 = 550@3,
        // wood 1000@3. B's return gives -1500@3 and -15@3 of steel.
        QCOMPARE(got, (QStringList{u"A|BUC|1|1000@3|0@3|0@3|0@3|0@3|0@3|0@3|0@3|0@3|0@3"_qs,
                                   u"A|buc|3|5500@3|550@3|0@3|0@3|0@3|0@3|0@3|0@3|0@3|1000@3"_qs,
                                   u"B|kg|1|-1500@3|0@3|0@3|0@3|0@3|-15@3|0@3|0@3|0@3|0@3"_qs}));
        // Keys order by the unit's bytes, so "BUC" sorts before "buc" and the map lists A|BUC
        // first.
        QVERIFY((ArticleUnit{u"A"_qs, u"BUC"_qs} < ArticleUnit{u"A"_qs, u"buc"_qs}));
        // An empty selection gives an empty map.
        QVERIFY(declaration::figuresByArticle(ReportLines(t), {}).empty());
    }

    // The summary of the lines shown: their doubts and the flagged articles
    // with the quantities invoiced, by article, unit and kind.
    void summaryListsTheFlaggedArticles()
    {
        const Values t{{"este_definit", "t"}};
        // Builds one line from article, unit and quantity over extra column values.
        auto line = [&](const char *article, const char *unit, const char *quantity, Values more) {
            more[QStringLiteral("articol")] = QLatin1String(article);
            more[QStringLiteral("um")] = QLatin1String(unit);
            more[QStringLiteral("cant")] = QLatin1String(quantity);
            return more;
        };
        // The expected checks: F_ZERO's single 0 is no packaging. F_OK's "BUC" matches "buc " but
        // its "BAX" does not. F_EDGE's 0.1 + 0.2 equals its 0.3 gross weight, and its secondary
        // glass is ignored. F_NOGROSS has no gross weight to exceed.
        const pg::Table rep = report({
            line("F_NOROW", "buc", "1", {{"este_definit", "f"}}),
            line("F_NOROW", "buc", "2", {{"este_definit", "f"}}),
            line("F_EMPTY", "buc", "1", t),
            line("F_ZERO", "buc", "1", {{"este_definit", "t"}, {per(0), "0"}}),
            line("F_OK", "BUC", "1", {{"este_definit", "t"}, {per(0), "0.1"}, {tot(0), "0.100"}}),
            line("F_OK", "BAX", "2", {{"este_definit", "t"}, {per(0), "0.1"}, {tot(0), "0.200"}}),
            line("F_HEAVY", "buc", "1", {{"este_definit", "t"}, {per(1), "0.3"}, {per(2), "0.25"}, {tot(1), "0.300"}, {tot(2), "0.250"}}),
            line("F_EDGE", "buc", "1", {{"este_definit", "t"}, {per(0), "0.1"}, {per(1), "0.2"}, {per(7), "5"}, {tot(7), "5.000"}}),
            line("F_NOGROSS", "buc", "1", {{"este_definit", "t"}, {per(3), "5"}, {tot(3), "5.000"}}),
        });
        const pg::Table art = articles({{{"articol", "F_NOROW"}, {"um", "buc"}, {"greutate_bruta", "1"}},
                                        {{"articol", "F_EMPTY"}, {"um", "buc"}, {"greutate_bruta", "1"}},
                                        {{"articol", "F_ZERO"}, {"um", "buc"}, {"greutate_bruta", "1"}},
                                        {{"articol", "F_OK"}, {"um", "buc "}, {"greutate_bruta", "1"}},
                                        {{"articol", "F_HEAVY"}, {"um", "buc"}, {"greutate_bruta", "0.5"}},
                                        {{"articol", "F_EDGE"}, {"um", "buc"}, {"greutate_bruta", "0.3"}},
                                        {{"articol", "F_NOGROSS"}, {"um", "buc"}}});
        const ReportLines lines(rep);
        Check check(lines);
        check.addArticles(lines, Articles(art));
        // The quantity text depends on the locale, so it is built under English numbers.
        auto flaggedTexts = [](const DeclarationSummary &s) {
            EnglishNumbers english;
            QStringList out;
            for (const auto &f : s.flagged)
                out << QStringList{f.article, f.invoiceUnit, f.articleUnit, flagName(f.kind), QString::number(f.lines),
                                   ::milliText(f.quantity)}.join(u'|');
            return out;
        };

        const DeclarationSummary s = declaration::summarize(lines, allRows(rep.rowCount()), check);
        QCOMPARE(s.lines, 9);
        // Four lines without packaging (F_NOROW twice, F_EMPTY, F_ZERO), one with another unit
        // (F_OK BAX), one over the gross weight (F_HEAVY). Three distinct articles lack packaging.
        QCOMPARE(s.counts.lines, (std::array<int, 3>{4, 1, 1}));
        QCOMPARE(s.counts.noPackagingArticles, 3);
        QVERIFY(s.checkProblem.isEmpty());
        // Each entry gives the article, the line's unit, the article's unit, the kind, the line
        // count and the summed quantity, ordered by article. F_NOROW's two lines add 1 + 2 =
        // 3.000. Only F_OK's BAX line is flagged.
        QCOMPARE(flaggedTexts(s), (QStringList{u"F_EMPTY|buc|buc|fara date de ambalaj|1|1.000"_qs,
                                               u"F_HEAVY|buc|buc|ambalaj peste greutatea bruta|1|1.000"_qs,
                                               u"F_NOROW|buc|buc|fara date de ambalaj|2|3.000"_qs,
                                               u"F_OK|BAX|buc|alta unitate de masura|1|2.000"_qs,
                                               u"F_ZERO|buc|buc|fara date de ambalaj|1|1.000"_qs}));
        // Paper: 0.100 + 0.200 = 300 thousandths of a kilogram.
        QCOMPARE(s.rows[0].primary.value(), Milli(300));
        QCOMPARE(s.rows[3].primary.value(), Milli(550)); // total plastic
        QCOMPARE(s.rows[4].secondary.value(), Milli(5000));
        // 300 of paper + 550 of plastic + 5000 of primary glass + 5000 of secondary glass = 10850.
        QCOMPARE(s.rows[9].total(), Milli(10850));

        // The lines a filter leaves: only their doubts count.
        const DeclarationSummary shown = declaration::summarize(lines, {5, 1, 3}, check);
        QCOMPARE(shown.lines, 3);
        QCOMPARE(shown.counts.lines, (std::array<int, 3>{2, 1, 0}));
        QCOMPARE(shown.counts.noPackagingArticles, 2);
        QCOMPARE(flaggedTexts(shown), (QStringList{u"F_NOROW|buc|buc|fara date de ambalaj|1|2.000"_qs,
                                                   u"F_OK|BAX|buc|alta unitate de masura|1|2.000"_qs,
                                                   u"F_ZERO|buc|buc|fara date de ambalaj|1|1.000"_qs}));
        // Only row 5's 0.200 kg of paper is in this selection.
        QCOMPARE(shown.rows[0].primary.value(), Milli(200));

        // The articles could not be read: their units are not known either.
        Check partial(lines);
        // Without the articles, F_OK and F_HEAVY are not flagged, and the article unit stays
        // empty.
        partial.setProblem(QStringLiteral("permission denied for table articol"));
        const DeclarationSummary p = declaration::summarize(lines, allRows(rep.rowCount()), partial);
        QCOMPARE(p.checkProblem, u"permission denied for table articol"_qs);
        QCOMPARE(p.counts.lines, (std::array<int, 3>{4, 0, 0}));
        QCOMPARE(flaggedTexts(p), (QStringList{u"F_EMPTY|buc||fara date de ambalaj|1|1.000"_qs,
                                               u"F_NOROW|buc||fara date de ambalaj|2|3.000"_qs,
                                               u"F_ZERO|buc||fara date de ambalaj|1|1.000"_qs}));

        // Before any check (no lines searched) only the sums are there.
        const DeclarationSummary unchecked = declaration::summarize(lines, allRows(rep.rowCount()), Check());
        QVERIFY(unchecked.flagged.empty());
        QVERIFY(!unchecked.counts.any());
        QCOMPARE(unchecked.rows[9].total(), Milli(10850));
    }

    // A flagged article's quantity is the exact sum of its lines, rounded once.
    void flaggedQuantityIsExact()
    {
        // The quantity at scale 4. Q has two lines of 1.0005 and one null; R has -0.0005.
        const pg::Table rep = report({{{"articol", "Q"}, {"um", "buc"}, {"cant", "1.0005"}, {"este_definit", "f"}},
                                      {{"articol", "Q"}, {"um", "buc"}, {"cant", "1.0005"}, {"este_definit", "f"}},
                                      {{"articol", "Q"}, {"um", "buc"}, {"este_definit", "f"}},
                                      {{"articol", "R"}, {"um", "buc"}, {"cant", "-0.0005"}, {"este_definit", "f"}}},
                                     {{QStringLiteral("cant"), 4}});
        const ReportLines lines(rep);
        // Check(lines) without articles flags every line, since all of them say "f".
        const DeclarationSummary s = declaration::summarize(lines, allRows(rep.rowCount()), Check(lines));
        QCOMPARE(s.flagged.size(), size_t(2));
        // The null-quantity line still counts as one of Q's three lines.
        QCOMPARE(s.flagged[0].lines, 3);
        // 1.0005 + 1.0005 = 2.0010 is rounded once to 2.001. Rounding each line first would give
        // 1.001 + 1.001 = 2.002.
        QCOMPARE(s.flagged[0].quantity, Milli(2001)); // 2.001, not 1.001 + 1.001
        QCOMPARE(s.flagged[1].quantity, Milli(-1));   // half away from zero
    }

    void materialsTable()
    {
        DeclarationSummary s;
        // Nine thousandths of a kilogram in column order. Index 7 becomes glass's secondary value,
        // and index 8 fills only the reusable wood row.
        s.setMaterials({1000, 1234567, 765433, 2000, 3000, 4000, 5000, 6000, 7000});
        QStringList got;
        // An empty optional prints as "-".
        auto opt = [](const std::optional<Milli> &v) { return v ? QString::number(*v) : u"-"_qs; };
        for (const auto &r : s.rows)
            got << QStringList{r.material, opt(r.primary), opt(r.secondary), QString::number(r.total()), r.subtotal ? u"bold"_qs : QString()}
                       .join(u'|');
        // The PET and other-plastic values add up to 2000000; steel and aluminium to 7000. TOTAL's
        // primary is the sum of the seven primaries (2015000), its secondary is only the 6000 of
        // glass, and the 7000 of reusable wood stays out of it.
        QCOMPARE(got, (QStringList{u"Hartie si carton|1000|-|1000|"_qs,
                                   u"Plastic PET|1234567|-|1234567|"_qs,
                                   u"Alte materiale plastice|765433|-|765433|"_qs,
                                   u"Total plastic (PET + alte)|2000000|-|2000000|bold"_qs,
                                   u"Sticla|2000|6000|8000|"_qs,
                                   u"Metal (otel)|3000|-|3000|"_qs,
                                   u"Aluminiu|4000|-|4000|"_qs,
                                   u"Total metal (otel + aluminiu)|7000|-|7000|bold"_qs,
                                   u"Lemn|5000|-|5000|"_qs,
                                   u"TOTAL|2015000|6000|2021000|bold"_qs,
                                   u"din care reutilizabil: lemn secundar|-|7000|7000|"_qs}));
    }

    // The sheet of the export and the clipboard's text: every row as text.
    void sheetAndTabText()
    {
        // English numbers make the sheet's decimals and the tab text's separators predictable.
        EnglishNumbers english;
        DeclarationSummary s;
        s.company = QStringLiteral("Firma Test SRL");
        s.from = QDate(2025, 7, 1);
        s.to = QDate(2025, 7, 31);
        s.lines = 1234;
        s.made = QDateTime(QDate(2025, 8, 2), QTime(9, 5, 59));
        s.filter = QStringLiteral("articol LIKE 's_p%'");
        s.checkProblem = QStringLiteral("permission denied for table articol");
        s.setMaterials({1000, 1234567, 765433, 2000, 3000, 4000, 5000, 6000, 7000});
        s.counts.lines = {4, 0, 0};
        s.counts.noPackagingArticles = 3;
        // One flagged entry: kind 0, two lines, and 1234567.891 in quantity thousandths, with no
        // article unit because the articles were not read.
        s.flagged.push_back({u"F_NOROW"_qs, u"buc"_qs, QString(), 0, 2, 1234567891});

        QStringList got;
        // Each cell becomes text: a number in 15 significant digits with its format in brackets,
        // text as it is, and anything else as empty. Bold adds "*" and a warning adds "!".
        for (const auto &row : s.sheet(dayMonthYear).rows) {
            QStringList cells;
            for (const xlsx::SheetCell &c : row) {
                QString cell = c.kind == xlsx::CellKind::Number  ? QString::number(c.number, 'g', 15) + u'[' + c.numberFormat + u']'
                               : c.kind == xlsx::CellKind::Text ? c.text
                                                                : QString();
                if (c.bold)
                    cell += u"*"_qs;
                if (c.warning)
                    cell += u"!"_qs;
                cells << cell;
            }
            got << cells.join(u'|');
        }
        // The expected rows show several rules. The creation time drops its seconds, and a filter
        // adds a warning row. The two checks that need the articles show a warning text instead of
        // a count while checkProblem is set. Tonnes are the kilograms divided by 1000.
        QCOMPARE(got, (QStringList{
            u"Sumar declaratie ambalaje (cele noua coloane ale raportului)*"_qs,
            u"Firma|Firma Test SRL"_qs,
            u"Perioada|01.07.2025 - 31.07.2025"_qs,
            u"Linii|1234[0]"_qs,
            u"Intocmit|02.08.2025 09:05"_qs,
            u"Grila este filtrata: articol LIKE 's_p%'. Sumarul cuprinde doar liniile afisate si nu este o declaratie.*!"_qs,
            QString(),
            u"material*|primar, kg*|secundar, kg*|total, kg*|total, t*"_qs,
            u"Hartie si carton|1[#,##0.000]||1[#,##0.000]|0.001[#,##0.000]"_qs,
            u"Plastic PET|1234.567[#,##0.000]||1234.567[#,##0.000]|1.235[#,##0.000]"_qs,
            u"Alte materiale plastice|765.433[#,##0.000]||765.433[#,##0.000]|0.765[#,##0.000]"_qs,
            u"Total plastic (PET + alte)*|2000[#,##0.000]*||2000[#,##0.000]*|2[#,##0.000]*"_qs,
            u"Sticla|2[#,##0.000]|6[#,##0.000]|8[#,##0.000]|0.008[#,##0.000]"_qs,
            u"Metal (otel)|3[#,##0.000]||3[#,##0.000]|0.003[#,##0.000]"_qs,
            u"Aluminiu|4[#,##0.000]||4[#,##0.000]|0.004[#,##0.000]"_qs,
            u"Total metal (otel + aluminiu)*|7[#,##0.000]*||7[#,##0.000]*|0.007[#,##0.000]*"_qs,
            u"Lemn|5[#,##0.000]||5[#,##0.000]|0.005[#,##0.000]"_qs,
            u"TOTAL*|2015[#,##0.000]*|6[#,##0.000]*|2021[#,##0.000]*|2.021[#,##0.000]*"_qs,
            u"din care reutilizabil: lemn secundar||7[#,##0.000]|7[#,##0.000]|0.007[#,##0.000]"_qs,
            QString(),
            u"Calitatea datelor*"_qs,
            u"linii fara date de ambalaj|4[0]"_qs,
            u"articole fara date de ambalaj|3[0]"_qs,
            u"linii cu alta unitate de masura|nu a rulat!"_qs,
            u"linii cu ambalaj peste greutatea bruta|nu a rulat!"_qs,
            u"Verificarea unitatilor si a greutatii brute nu a rulat: permission denied for table articol*!"_qs,
            QString(),
            u"articol*|um factura*|um articol*|semnalare*|linii*|cantitate*"_qs,
            u"F_NOROW|buc||fara date de ambalaj|2[0]|1234567.891[#,##0.000]"_qs}));
        QCOMPARE(s.sheet(dayMonthYear).name, u"Declaratie"_qs);

        // The tab text has one line per sheet row in the same order. Its numbers have three
        // decimals and no grouping.
        const QStringList tab = s.tabText(dayMonthYear).split(u'\n');
        QCOMPARE(tab.at(11), u"Total plastic (PET + alte)\t2000.000\t\t2000.000\t2.000"_qs);
        QCOMPARE(tab.at(3), u"Linii\t1234"_qs);
        QCOMPARE(tab.at(28), u"F_NOROW\tbuc\t\tfara date de ambalaj\t2\t1234567.891"_qs);
        // The text ends with a line break, so splitting leaves an empty last element.
        QCOMPARE(tab.last(), QString()); // ends with a line break

        // Checks that ran give counts; an unfiltered summary has no warning line.
        s.checkProblem.clear();
        s.filter.clear();
        s.flagged.clear();
        s.counts.lines = {0, 2, 1};
        const auto rows = s.sheet(dayMonthYear).rows;
        // Rows 0 to 4 are the heading, row 5 is blank, rows 6 to 17 are the material table, row 18
        // is blank, and rows 19 to 23 are data quality: 24 rows.
        QCOMPARE(rows.size(), size_t(24));
        QCOMPARE(rows[5].size(), size_t(0));
        // Once the checks ran, their counts are numbers in the second cell.
        QCOMPARE(rows[22][1].number, 2.0);
        QCOMPARE(rows[23][1].number, 1.0);
    }

    void milliText_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<QString>("text");
        // Always three decimals, even for zero.
        QTest::newRow("en 0") << "en_US" << qint64(0) << true << "0.000";
        QTest::newRow("en grouped") << "en_US" << qint64(1234567891) << true << "1,234,567.891";
        QTest::newRow("en plain") << "en_US" << qint64(1234567891) << false << "1234567.891";
        QTest::newRow("en return") << "en_US" << qint64(-3303201) << true << "-3,303.201";
        QTest::newRow("en a gram under zero") << "en_US" << qint64(-1) << true << "-0.001";
        // The Romanian locale groups with '.' and uses ',' for decimals.
        QTest::newRow("ro grouped") << "ro_RO" << qint64(259264300) << true << "259.264,300";
        QTest::newRow("ro plain return") << "ro_RO" << qint64(-5) << false << "-0,005";
    }
    void milliText()
    {
        QFETCH(QString, locale);
        QFETCH(qint64, value);
        QFETCH(bool, grouped);
        QFETCH(QString, text);
        const QLocale saved;
        QLocale::setDefault(QLocale(locale));
        // The default locale is swapped just for the call and restored before QCOMPARE, which
        // returns from the function on failure.
        const QString got = ::milliText(Milli(value), grouped);
        QLocale::setDefault(saved);
        QCOMPARE(got, text);
    }

    void flagCountText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("articles");
        QTest::addColumn<QString>("text");
        // Zero lines give an empty text.
        QTest::newRow("none") << 0 << 0 << 0 << "";
        // One line and one article take the singular.
        QTest::newRow("one line, one article") << 0 << 1 << 1 << "1 linie fara date de ambalaj (1 articol)";
        QTest::newRow("12 lines") << 0 << 12 << 3 << "12 linii fara date de ambalaj (3 articole)";
        // The rows fix the "de" before the noun for 20, 1,200 and 100, but not for 12 or 101. Only
        // kind 0 is shown with its article count in parentheses.
        QTest::newRow("20 lines take 'de'") << 1 << 20 << 0 << "20 de linii cu alta unitate de masura";
        QTest::newRow("101 lines do not") << 2 << 101 << 0 << "101 linii cu ambalaj peste greutatea bruta";
        QTest::newRow("1,200 lines do") << 0 << 1200 << 100 << "1,200 de linii fara date de ambalaj (100 de articole)";
    }
    void flagCountText()
    {
        // Thousands grouping follows the default locale: "1,200" under English numbers.
        EnglishNumbers english;
        QFETCH(int, kind);
        QFETCH(int, lines);
        QFETCH(int, articles);
        QFETCH(QString, text);
        FlagCounts counts;
        counts.lines[size_t(kind)] = lines;
        counts.noPackagingArticles = articles;
        QCOMPARE(::flagCountText(counts, kind), text);
        // any() is true exactly when a line count is set; the article count alone does not make it
        // true.
        QCOMPARE(counts.any(), lines > 0);
    }

    // The text the hash is taken of: what psql rebuilds from the database.
    void canonicalForm_data()
    {
        QTest::addColumn<std::vector<Values>>("lines");
        QTest::addColumn<int>("totalScale"); // -1: the line kilograms come as float8
        QTest::addColumn<QByteArray>("canonical");
        // A line with its document columns, paper 0.048 kg and wood 25 kg; the other seven totals
        // are null.
        const Values line{{"data_doc", "2026-01-15"}, {"tip_doc", "FactFI"}, {"nr_doc", "D1"}, {"articol", "Apa"},
                          {"um", "buc"}, {"cant", "12"}, {tot(0), "0.048"}, {tot(8), "25"}};
        // Fields are tab-separated: date, document type, number, article, unit, quantity and the
        // nine line totals. The defined flag and the per-unit columns are left out, nulls are
        // empty, and numbers have three decimals.
        QTest::newRow("one line, nulls empty, three decimals")
            << std::vector<Values>{line} << 3
            << QByteArray("2026-01-15\tFactFI\tD1\tApa\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000");
        Values halves = line;
        halves[tot(0)] = QStringLiteral("0.0005");
        halves[tot(1)] = QStringLiteral("-0.0005");
        halves[tot(2)] = QStringLiteral("1.2344");
        halves[tot(8)] = QStringLiteral("0");
        // Float kilograms round to three decimals, half away from zero: 0.0005 to 0.001, -0.0005
        // to -0.001, and 1.2344 to 1.234.
        QTest::newRow("float kilograms round half away from zero")
            << std::vector<Values>{halves} << -1
            << QByteArray("2026-01-15\tFactFI\tD1\tApa\tbuc\t12.000\t0.001\t-0.001\t1.234\t\t\t\t\t\t0.000");
        Values upper = line, lower = line, accented = line, earlier = line;
        upper[QStringLiteral("articol")] = QStringLiteral("Bere");
        lower[QStringLiteral("articol")] = QStringLiteral("ardei");
        accented[QStringLiteral("articol")] = QStringLiteral("\u0102rpa");
        earlier[QStringLiteral("data_doc")] = QStringLiteral("2025-12-31");
        // The whole lines are sorted by their bytes. The 2025 date comes first, then "Bere" before
        // "ardei" because uppercase bytes are lower, and the accented name last. Lines are joined
        // by '\n' with no break after the last.
        QTest::newRow("sorted by bytes, not by the order fetched nor by a language")
            << std::vector<Values>{accented, lower, upper, earlier} << 3
            << QByteArray("2025-12-31\tFactFI\tD1\tApa\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000\n"
                          "2026-01-15\tFactFI\tD1\tBere\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000\n"
                          "2026-01-15\tFactFI\tD1\tardei\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000\n"
                          "2026-01-15\tFactFI\tD1\t\xc4\x82rpa\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000");
        Values far = line;
        far[QStringLiteral("data_doc")] = QStringLiteral("0999-03-04");
        far[QStringLiteral("cant")] = QStringLiteral("-0.5");
        far[tot(0)] = QStringLiteral("1e20");
        far[tot(1)] = QStringLiteral("-2.5");
        // The year is padded to four digits. 1e20 kg is 1e23 thousandths, past the roughly 9.22e18
        // a signed 64-bit integer holds, and it is still written in full.
        QTest::newRow("an early year, negatives, a float past 64-bit thousandths")
            << std::vector<Values>{far} << -1
            << QByteArray("0999-03-04\tFactFI\tD1\tApa\tbuc\t-0.500\t100000000000000000000.000\t-2.500\t\t\t\t\t\t\t25.000");
        // No lines give empty text.
        QTest::newRow("no lines") << std::vector<Values>{} << 3 << QByteArray();
    }
    // Lines past a megabyte of text hash as the text does (the hash is fed in parts).
    void hashOfManyLines()
    {
        const Values line{{"data_doc", "2026-01-15"}, {"tip_doc", "FactFI"}, {"nr_doc", "D1"}, {"articol", "Apa minerala"},
                          {"um", "buc"}, {"cant", "12"}, {tot(0), "0.048"}, {tot(8), "25"}};
        // Twenty thousand lines, each about 69 bytes, so the text is near 1.38 MB.
        std::vector<Values> lines(20000, line);
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i][QStringLiteral("nr_doc")] = QStringLiteral("D%1").arg(19999 - i, 5, 10, QLatin1Char('0'));
        const pg::Table t = docReport(lines);
        const QByteArray text = declaration::canonicalLines(t);
        QVERIFY(text.size() > (1 << 20));
        // 20000 lines are joined by 19999 breaks; there is no trailing break.
        QCOMPARE(text.count('\n'), 19999);
        QVERIFY(text.startsWith("2026-01-15\tFactFI\tD00000\tApa minerala\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000\n"
                                "2026-01-15\tFactFI\tD00001\t"));
        QVERIFY(text.endsWith("\n2026-01-15\tFactFI\tD19999\tApa minerala\tbuc\t12.000\t0.048\t\t\t\t\t\t\t\t25.000"));
        // The digest is checked against SHA-256 of the whole text hashed at once.
        QCOMPARE(declaration::linesHash(t), QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex()));
    }
    void canonicalForm()
    {
        QFETCH(std::vector<Values>, lines);
        QFETCH(int, totalScale);
        QFETCH(QByteArray, canonical);
        std::map<QString, int> scales;
        // All nine line-total columns share the row's scale, so -1 makes every one of them float8.
        for (int i = 0; i < 9; ++i)
            scales[tot(i)] = totalScale;
        const pg::Table t = docReport(lines, scales);
        QCOMPARE(declaration::canonicalLines(t), canonical);
        // The hash is the lowercase hex SHA-256 of exactly the canonical bytes.
        QCOMPARE(declaration::linesHash(t),
                 QString::fromLatin1(QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex()));
    }
    void hashOfNoLinesIsTheEmptyTextsHash()
    {
        // The digest is written out as a literal rather than recomputed, so the canonical text and
        // linesHash cannot change together unnoticed.
        QCOMPARE(declaration::linesHash(docReport({})), QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    }

    // Declared against today's figures: what moved, what came, what went.
    void comparison()
    {
        using declaration::Difference;
        const ArticleUnit a{QStringLiteral("Apa"), QStringLiteral("buc")}, b{QStringLiteral("Bere"), QStringLiteral("buc")},
            c{QStringLiteral("Cafea"), QStringLiteral("buc")}, d{QStringLiteral("Dorna"), QStringLiteral("bax")};
        // The declared totals are 48 + 12 + 350000 + 4 + 8 = 350072 thousandths of a kilogram.
        const declaration::ArticleTable declared{{a, kgOf({{0, 48}, {2, 12}})}, {b, kgOf({{3, 350000}})}, {c, kgOf({{0, 4}, {2, 8}})}};

        // Comparing a table with itself gives no differences and a delta of 0.
        const declaration::Comparison same = declaration::compare(declared, declared);
        QVERIFY(same.same());
        QCOMPARE(same.declaredTotal, Milli(350072));
        QCOMPARE(same.delta(), Milli(0));

        // Apa's PET weighed more, Cafea went, Dorna came (once with kilograms, once without).
        const declaration::ArticleTable today{{a, kgOf({{0, 48}, {2, 15}})}, {b, kgOf({{3, 350000}})}, {d, kgOf({{7, 1001}})}};
        const declaration::Comparison cmp = declaration::compare(declared, today);
        QVERIFY(!cmp.same());
        struct Row {
            QString article;
            int material;
            Milli declared, today;
            Difference::Kind kind;
        };
        // Rows come ordered by article, then material. Unchanged materials give no row, a vanished
        // article gives one row per material it had, with today 0, and a new article gives its
        // materials with declared 0.
        const std::vector<Row> expected{{"Apa", 2, 12, 15, Difference::Changed},
                                        {"Cafea", 0, 4, 0, Difference::Vanished},
                                        {"Cafea", 2, 8, 0, Difference::Vanished},
                                        {"Dorna", 7, 0, 1001, Difference::New}};
        QCOMPARE(cmp.rows.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            QCOMPARE(cmp.rows[i].article.article, expected[i].article);
            QCOMPARE(cmp.rows[i].material, expected[i].material);
            QCOMPARE(cmp.rows[i].declared, expected[i].declared);
            QCOMPARE(cmp.rows[i].today, expected[i].today);
            QCOMPARE(int(cmp.rows[i].kind), int(expected[i].kind));
        }
        QCOMPARE(cmp.declaredTotal, Milli(350072));
        // Today's total is 48 + 15 + 350000 + 1001 = 351064, and delta = today - declared = 992.
        QCOMPARE(cmp.todayTotal, Milli(351064));
        QCOMPARE(cmp.delta(), Milli(992));

        // The declared three are unchanged, and Dorna has no kilograms. It is still listed as New,
        // and the totals do not move.
        const declaration::Comparison empty = declaration::compare(declared, {{a, declared.at(a)}, {b, declared.at(b)}, {c, declared.at(c)}, {d, kgOf({})}});
        QCOMPARE(empty.rows.size(), size_t(1));
        QCOMPARE(empty.rows[0].article.article, QStringLiteral("Dorna"));
        QCOMPARE(int(empty.rows[0].kind), int(Difference::New));
        QCOMPARE(empty.delta(), Milli(0));
    }

    void comparisonText()
    {
        EnglishNumbers english;
        const ArticleUnit a{QStringLiteral("Apa"), QStringLiteral("buc")};
        // 1234.567 kg declared against 1234.000 kg today, a difference of -0.567.
        const declaration::Comparison cmp = declaration::compare({{a, kgOf({{0, 1234567}})}}, {{a, kgOf({{0, 1234000}})}});
        // The layout: title, three total rows, a blank line, the header, then one line per
        // difference. Material 0 is named "primar hartie" and a changed row says "modificat".
        QCOMPARE(cmp.tabText(QStringLiteral("Ianuarie")),
                 QStringLiteral("Ianuarie\nTOTAL declarat, kg\t1234.567\nTOTAL azi, kg\t1234.000\nDiferenta, kg\t-0.567\n\n"
                                "articol\tum\tmaterial\tdeclarat, kg\tazi, kg\tdiferenta, kg\tsituatie\n"
                                "Apa\tbuc\tprimar hartie\t1234.567\t1234.000\t-0.567\tmodificat\n"));
        const xlsx::TableSheet sheet = cmp.sheet(QStringLiteral("Ianuarie"));
        QCOMPARE(sheet.name, QStringLiteral("Comparatie"));
        // The difference is the sixth cell of the last row, as a number.
        QCOMPARE(sheet.rows.back()[5].number, -0.567);
    }

    // Kilograms past a double's sixteen digits: the copied text and the
    // sheet come from the exact thousandths, not through a double.
    void comparisonBeyondADouble_data()
    {
        QTest::addColumn<qlonglong>("declared");
        QTest::addColumn<qlonglong>("today");
        QTest::addColumn<QString>("line"); // the article's line of the copied text
        QTest::addColumn<double>("sheetDelta");
        // 2^53 + 1 thousandths cannot be held exactly in a double. The text still shows .993, and
        // 1 - 9007199254740993 = -9007199254740992 thousandths gives the sheet's delta.
        QTest::newRow("2^53 + 1") << 9007199254740993LL << 1LL << "Apa\tbuc\tprimar hartie\t9007199254740.993\t0.001\t-9007199254740.992\tmodificat"
                                  << -9007199254740.992;
        // Both values are beyond a double's exact range. Their difference, worked out in integer
        // thousandths, is exactly 0.001; subtracting the two as doubles would not give that.
        QTest::newRow("eighteen digits") << 123456789012345678LL << 123456789012345679LL
                                         << "Apa\tbuc\tprimar hartie\t123456789012345.678\t123456789012345.679\t0.001\tmodificat" << 0.001;
    }
    void comparisonBeyondADouble()
    {
        QFETCH(qlonglong, declared);
        QFETCH(qlonglong, today);
        QFETCH(QString, line);
        QFETCH(double, sheetDelta);
        EnglishNumbers english;
        const ArticleUnit a{QStringLiteral("Apa"), QStringLiteral("buc")};
        const declaration::Comparison cmp = declaration::compare({{a, kgOf({{0, Milli(declared)}})}}, {{a, kgOf({{0, Milli(today)}})}});
        const QStringList text = cmp.tabText(QStringLiteral("Ianuarie")).split(u'\n');
        QCOMPARE(text.at(6), line);
        QCOMPARE(cmp.sheet(QStringLiteral("Ianuarie")).rows.back()[5].number, sheetDelta);
    }

    // What a declaration writes is what the summary of the whole period shows.
    void filingOfThePeriod()
    {
        // Apa's units "buc " and "buc" merge after trimming. Orez has a null defined flag, so it
        // lacks packaging. PET adds 0.037 + 0.028 = 0.065 kg.
        const pg::Table t = docReport({{{"data_doc", "2026-01-15"}, {"articol", "Apa"}, {"um", "buc "}, {"cant", "2"}, {"este_definit", "t"},
                                        {per(1), "0.0185"}, {tot(1), "0.037"}},
                                       {{"data_doc", "2026-01-16"}, {"articol", "Apa"}, {"um", "buc"}, {"cant", "1.5"}, {"este_definit", "t"},
                                        {per(1), "0.0185"}, {tot(1), "0.028"}},
                                       {{"data_doc", "2026-01-16"}, {"articol", "Orez"}, {"um", "buc"}, {"cant", "3"}}});
        // The check is built without articles, so only the report's own columns decide its counts.
        const Check check{ReportLines(t)};
        const declaration::Filing f = declaration::filing(t, check, QDate(2026, 1, 1), QDate(2026, 1, 31));
        // One count covers all three lines; only Orez's line lacks packaging.
        QCOMPARE(f.lines, 3);
        QCOMPARE(f.kg[1], Milli(65));
        QCOMPARE(f.counts.lines[0], 1);
        QCOMPARE(f.materials.at(9).material, QStringLiteral("TOTAL"));
        QCOMPARE(f.materials.at(9).total(), Milli(65));
        // The filing carries the same hash as the canonical text of the same table.
        QCOMPARE(f.hash, declaration::linesHash(t));
        QCOMPARE(f.articles.size(), size_t(2));
        const declaration::ArticleFigures &apa = f.articles.at({QStringLiteral("Apa"), QStringLiteral("buc")});
        QCOMPARE(apa.lines, 2);
        // Apa's quantity is 2 + 1.5 = 3.5, held as 3500 at scale 3.
        QCOMPARE(amountText(apa.quantity), QStringLiteral("3500@3"));
        QCOMPARE(apa.kg[1], Milli(65));
    }
};

// This main needs no GUI application object, since no widgets are created.
QTEST_GUILESS_MAIN(TestDeclaration)
#include "tst_declaration.moc"
