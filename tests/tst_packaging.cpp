/*
 * Tests the packaging import, which reads a CSV or workbook of per-article packaging figures and
 * builds a preview that marks each row as new, changed, unchanged or refused. The preview is
 * checked against a Current snapshot of what the database holds; apply then writes the preview,
 * and a change log in articol_ambalaje_istoric records each change. The in-memory tests build that
 * snapshot with memoryCurrent and write their file into a temporary folder. The server tests first
 * call prepare to build the tst_packaging company, then point to connect, and check tables and the
 * log by SQL through row. Apply must take a preview read from the same connection's readCurrent,
 * and it refuses one that the database has moved away from.
 */
#include "packaging/Packaging.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "support/TestDb.h"

#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using packaging::Figure;
using packaging::PreviewRow;

namespace {

// The database every server test works in; prepare, point, row and the direct exec calls all
// address it, so each server test starts with prepare.
const QString kDb = QStringLiteral("tst_packaging");

// Builds a Figure from a literal with a point, such as "0.1", to fill memoryCurrent.
Figure kg(const char *text) { return *packaging::figureFromText(QString::fromLatin1(text)); }

// One line per row of a preview: "line article kind: what", comparable to a literal.
QStringList lines(const packaging::Preview &p)
{
    // r.kind indexes this array, so the words stand in the order new, changed, unchanged, refused.
    static const char *const kinds[] = {"nou", "modificat", "neschimbat", "refuzat"};
    QStringList out;
    for (const PreviewRow &r : p.rows) {
        QStringList what;
        // Each change reads "column before->after", with an empty figure printed as nothing, e.g.
        // "kg_ambalaj_primar_total_hartie ->0.1" for a figure that was empty.
        for (const auto &c : r.changes)
            what << QStringLiteral("%1 %2->%3").arg(packaging::figureColumns()[c.figure], packaging::figureText(c.before),
                                                    packaging::figureText(c.after));
        // Reasons follow the changes in the same list; a row with neither ends in ": ", as "2 A
        // neschimbat: ".
        what << r.reasons;
        out << QStringLiteral("%1 %2 %3: %4").arg(r.line).arg(r.article, QLatin1String(kinds[r.kind]), what.join(QStringLiteral("; ")));
    }
    return out;
}

// What the database holds in memory: A with a total and a reusable figure of
// paper, B with nothing, C an article without a row; numeric(15,4) columns.
packaging::Current memoryCurrent()
{
    packaging::Current c;
    // Every figure column is treated as numeric(15,4): at most 4 decimals and 15 - 4 = 11 digits
    // before the point, the limits the "more decimals" and "more digits" rows test.
    c.sizes.fill({15, 4});
    packaging::Figures a{};
    // Figure 0 is kg_ambalaj_primar_total_hartie and figure 7 its reusable part (see the expected
    // refusals), so A's reusable 0.05 sits under a total of 0.1.
    a[0] = kg("0.1");
    a[7] = kg("0.05");
    c.rows.emplace(QStringLiteral("A"), a);
    // B has a row with all figures empty; C appears only in articles, so a figure for C makes a
    // "nou" row.
    c.rows.emplace(QStringLiteral("B"), packaging::Figures{});
    // Articles map name to unit; one missing here, such as Z, is refused as unknown.
    c.articles = {{QStringLiteral("A"), QStringLiteral("buc")}, {QStringLiteral("B"), QStringLiteral("kg")},
                  {QStringLiteral("C"), QStringLiteral("buc")}};
    return c;
}

// The template's "valori_initiale" cell with the given figures, quoted for a CSV.
QByteArray originals(std::initializer_list<std::pair<int, const char *>> figures)
{
    // One empty entry per figure, then the listed ones set: {{0, "0.3"}, {7, "0.05"}} gives
    // "0.3;;;;;;;0.05;;...". The quotes keep the ';'-joined text a single cell of a ';'-separated
    // file.
    QStringList parts(packaging::kFigures);
    for (const auto &[i, v] : figures)
        parts[i] = QString::fromLatin1(v);
    return '"' + parts.join(u';').toLatin1() + '"';
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure QVERIFY returns from this helper only and marks the test failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Connects c to the test company; the server tests call it after prepare.
void point(pg::Connection &c) { testdb::connectAsKav(c, kDb); }

// A company with three articles, two of them with packaging rows; the change
// log's script run when asked.
void prepare(bool changeLog = true)
{
    // Apa 0.5L gets plastic PET 0.0125 and secondary paper 0.002, Bere doza aluminium 0.0135, and
    // Cutie (unit kg) no packaging row, the starting point the later expected texts count from.
    testdb::createCompany(kDb);
    testdb::exec(kDb, QStringLiteral(
        "insert into articol (articol, um) values ('Apa 0.5L', 'buc'), ('Bere doza', 'buc'), ('Cutie', 'kg');"
        "insert into articol_ambalaje (articol, kg_ambalaj_primar_total_plastic_pet, kg_ambalaj_secundar_total_hartie) "
        "values ('Apa 0.5L', 0.0125, 0.002);"
        "insert into articol_ambalaje (articol, kg_ambalaj_primar_total_aluminiu) values ('Bere doza', 0.0135);"));
    // Installs the change log; columnSizesComeFromTheCatalog and
    // withoutTheChangeLogEditsWorkAsBefore pass false to work without it.
    if (changeLog)
        testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/changelog.sql"));
}

// Returns the query's single value as text, e.g. "3" for a count.
QString row(const QString &sql) { return testdb::scalar(kDb, sql); }

// The change log as text, oldest first: "operator|articol|coloana|veche|noua|sursa".
QString changeLog()
{
    // Ordered by id so the oldest record comes first; null values print as "-", and an empty log
    // gives "" rather than null, so it compares equal to QString().
    return row(QStringLiteral("select coalesce(string_agg(concat_ws('|', operator, articol, coloana, coalesce(valoare_veche, '-'), "
                              "coalesce(valoare_noua, '-'), sursa), E'\\n' order by id), '') from articol_ambalaje_istoric"));
}

QString figuresOf(const QString &article)
{
    // concat_ws skips nulls, so only the set figures appear, in the order PET, aluminium,
    // secondary paper, reusable PET, each with the column's four decimals: Apa 0.5L starts as
    // "0.0125,0.0020".
    return row(QStringLiteral("select concat_ws(',', kg_ambalaj_primar_total_plastic_pet, kg_ambalaj_primar_total_aluminiu, "
                              "kg_ambalaj_secundar_total_hartie, kg_ambalaj_primar_reutilizabil_plastic_pet) "
                              "from articol_ambalaje where articol = '%1'").arg(article));
}

} // namespace

// m_dir lives as long as the test object, so every file of the run goes into one folder and
// previewOf overwrites import.csv at each call.
class TestPackaging : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Writes csv to import.csv and previews it against current; that file name is the one the
    // refusal messages quote.
    packaging::Preview previewOf(const QByteArray &csv, const packaging::Current &current);

private slots:
    void captionsFollowTheGrid();
    void previewDecidesEveryRow_data();
    void previewDecidesEveryRow();
    void previewListsUnknownColumnsAndCopiesRefusals();
    void previewRefusesAFileWithoutArticles_data();
    void previewRefusesAFileWithoutArticles();
    // against the test server
    void templateRoundTripChangesNothing();
    void templateOfChosenArticles();
    void columnSizesComeFromTheCatalog();
    void applyWritesAndRecords();
    void applyRefusesWhatMovedSinceThePreview();
    void applyLeavesNothingOnRefusalOrLostConnection_data();
    void applyLeavesNothingOnRefusalOrLostConnection();
    void changeLogRecordsEverySource();
    void withoutTheChangeLogEditsWorkAsBefore();
};

packaging::Preview TestPackaging::previewOf(const QByteArray &csv, const packaging::Current &current)
{
    const QString path = m_dir.filePath(QStringLiteral("import.csv"));
    writeFile(path, csv);
    return packaging::preview(path, current);
}

void TestPackaging::captionsFollowTheGrid()
{
    // 35 figure columns; with articol, um and valori_initiale the template's header comes to the
    // 38 cells checked later.
    QCOMPARE(packaging::figureColumns().size(), 35);
    const struct {
        int figure;
        const char *column, *caption;
    } cases[] = {
        {0, "kg_ambalaj_primar_total_hartie", "kgAmbalajPrimarTotal_Hartie"},
        {15, "kg_ambalaj_primar_continut_periculos_plastic_pet", "kgAmbalajPrimarContinutPericulos_PlasticPet"},
        {26, "kg_ambalaj_secundar_total_aluminiu", "kgAmbalajSecundarTotal_Aluminiu"},
        {34, "kg_ambalaj_secundar_reutilizabil_lemn", "kgAmbalajSecundarReutilizabil_Lemn"},
    };
    // The cases take the first, a middle, and the last figure, and check both the database column
    // and the grid caption of each.
    for (const auto &c : cases) {
        QCOMPARE(packaging::figureColumns()[c.figure], QLatin1String(c.column));
        QCOMPARE(packaging::figureCaption(c.figure), QLatin1String(c.caption));
    }
}

void TestPackaging::previewDecidesEveryRow_data()
{
    QTest::addColumn<QByteArray>("csv");
    // When true the default locale becomes Romanian, where the comma is the decimal mark.
    QTest::addColumn<bool>("commaLocale");
    QTest::addColumn<QStringList>("want");
    // A header with only figure 0, the primary paper total, separated by ';'.
    const QByteArray h = "articol;kgAmbalajPrimarTotal_Hartie\n";
    // "0.1000" equals A's 0.1, so trailing zeros make no change; B left empty stays as it was.
    QTest::newRow("unchanged, trailing zeros") << h + "A;0.1000\nB;\n" << false
                                               << QStringList{"2 A neschimbat: ", "3 B neschimbat: "};
    QTest::newRow("changed") << h + "A;0.2\n" << false
                             << QStringList{"2 A modificat: kg_ambalaj_primar_total_hartie 0.1->0.2"};
    // Clearing A's total to 0 leaves its reusable 0.05 above it, so the row is refused; the next
    // row clears both and passes.
    QTest::newRow("cleared: the reusable part left alone is then above it")
        << h + "A;\n" << false
        << QStringList{"2 A refuzat: kgAmbalajPrimarReutilizabil_Hartie (0.05) depaseste kgAmbalajPrimarTotal_Hartie (0)"};
    QTest::newRow("cleared with its part") << QByteArray("articol;kgAmbalajPrimarTotal_Hartie;kgAmbalajPrimarReutilizabil_Hartie\nA;;\n")
                                           << false
                                           << QStringList{"2 A modificat: kg_ambalaj_primar_total_hartie 0.1->; "
                                                          "kg_ambalaj_primar_reutilizabil_hartie 0.05->"};
    // A column may also be named by its database name instead of its caption.
    QTest::newRow("new row for a known article, by column name")
        << QByteArray("articol;kg_ambalaj_secundar_total_lemn\nC;1.5\n") << false
        << QStringList{"2 C nou: kg_ambalaj_secundar_total_lemn ->1.5"};
    QTest::newRow("known article left empty") << h + "C;\n" << false << QStringList{"2 C neschimbat: "};
    QTest::newRow("unknown article") << h + "Z;0.3\n" << false << QStringList{"2 Z refuzat: articol necunoscut"};
    // Both copies of A are refused and name both lines, 2 and 4; B between them is still decided
    // on its own.
    QTest::newRow("duplicate rows") << h + "A;0.2\nB;0.1\nA;0.3\n" << false
                                    << QStringList{"2 A refuzat: articolul apare de mai multe ori (randurile 2, 4)",
                                                   "3 B modificat: kg_ambalaj_primar_total_hartie ->0.1",
                                                   "4 A refuzat: articolul apare de mai multe ori (randurile 2, 4)"};
    // Units and grouping marks are not read: "1.234,5" is refused like "0.2 kg".
    QTest::newRow("not a number") << h + "A;0.2 kg\nB;1.234,5\n" << false
                                  << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: \"0.2 kg\" nu este un numar",
                                                 "3 B refuzat: kgAmbalajPrimarTotal_Hartie: \"1.234,5\" nu este un numar"};
    QTest::newRow("comma without a comma locale") << h + "A;0,2\n" << false
                                                  << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: \"0,2\" nu este un numar"};
    // In a comma locale "0,2" reads as 0.2 while the point and an exponent still work: "1e-3"
    // gives 0.001.
    QTest::newRow("comma in a comma locale, point still read") << h + "A;0,2\nB;1e-3\n" << true
                                                               << QStringList{"2 A modificat: kg_ambalaj_primar_total_hartie 0.1->0.2",
                                                                              "3 B modificat: kg_ambalaj_primar_total_hartie ->0.001"};
    QTest::newRow("negative") << h + "A;-0.2\n" << false << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: -0.2 este negativ"};
    // With scale 4, 0.12345 is refused, but 0.12340 passes because its fifth decimal is a zero,
    // and is shown as 0.1234.
    QTest::newRow("more decimals than the column") << h + "A;0.12345\nB;0.12340\n" << false
                                                   << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: 0.12345 are mai mult de 4 zecimale",
                                                                  "3 B modificat: kg_ambalaj_primar_total_hartie ->0.1234"};
    // Precision 15 and scale 4 allow 11 digits before the point: 12 digits are refused, while
    // 99999999999.9999 fills the column exactly.
    QTest::newRow("more digits than the column") << h + "A;123456789012\nB;99999999999.9999\n" << false
                                                 << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: 123456789012 are mai mult de 11 cifre inainte de virgula",
                                                                "3 B modificat: kg_ambalaj_primar_total_hartie ->99999999999.9999"};
    // A hazardous or reusable part may not exceed its total, and an empty total counts as 0, so
    // B's 0.01 of reusable wood is refused.
    QTest::newRow("hazardous above the total")
        << QByteArray("articol;kgAmbalajPrimarContinutPericulos_Hartie;kgAmbalajSecundarReutilizabil_Lemn\nA;0.2;\nB;;0.01\n") << false
        << QStringList{"2 A refuzat: kgAmbalajPrimarContinutPericulos_Hartie (0.2) depaseste kgAmbalajPrimarTotal_Hartie (0.1)",
                       "3 B refuzat: kgAmbalajSecundarReutilizabil_Lemn (0.01) depaseste kgAmbalajSecundarTotal_Lemn (0)"};
    // The template says the total stood at 0.3 when it was made; the database now says 0.1.
    const QByteArray t = "articol;kgAmbalajPrimarTotal_Hartie;valori_initiale\n";
    // The file changes a figure whose database value moved after the template was made (0.3 then,
    // 0.1 now): refused. The same file keeping 0.3 asks for nothing and stays unchanged, and a
    // template matching the database lets the change through.
    QTest::newRow("changed in the database since the template")
        << t + "A;0.2;" + originals({{0, "0.3"}, {7, "0.05"}}) + "\n" << false
        << QStringList{"2 A refuzat: kgAmbalajPrimarTotal_Hartie: in baza de date s-a schimbat din \"0.3\" in \"0.1\" "
                       "dupa crearea sablonului; fisierul cere \"0.2\""};
    QTest::newRow("changed in the database, not in the file")
        << t + "A;0.3;" + originals({{0, "0.3"}, {7, "0.05"}}) + "\n" << false << QStringList{"2 A neschimbat: "};
    QTest::newRow("template as the database has it")
        << t + "A;0.2;" + originals({{0, "0.1"}, {7, "0.05"}}) + "\n" << false
        << QStringList{"2 A modificat: kg_ambalaj_primar_total_hartie 0.1->0.2"};
    // A valori_initiale cell that does not parse as the figures' list refuses its row.
    QTest::newRow("template values damaged") << t + "A;0.2;\"0.1;x\"\n" << false
                                             << QStringList{"2 A refuzat: valori_initiale lipseste sau a fost modificat"};
    // A row with figures but no article is refused; the wholly empty ";" line gives no row at all.
    QTest::newRow("figures without an article") << h + ";0.2\n;\n" << false << QStringList{"2  refuzat: articol lipsa"};
}

void TestPackaging::previewDecidesEveryRow()
{
    QFETCH(QByteArray, csv);
    QFETCH(bool, commaLocale);
    QFETCH(QStringList, want);
    // The previous default locale is kept and restored by the scope guard, even when QCOMPARE
    // returns early.
    const QLocale saved;
    QLocale::setDefault(commaLocale ? QLocale(QLocale::Romanian, QLocale::Romania) : QLocale::c());
    auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
    const packaging::Preview p = previewOf(csv, memoryCurrent());
    QCOMPARE(lines(p), want);
}

void TestPackaging::previewListsUnknownColumnsAndCopiesRefusals()
{
    // The same import read from a comma-separated file: culoare and Nota are unknown and listed,
    // um is known. A's row has a cell fewer than the header, B changes to 0.5, and Z is unknown.
    const packaging::Preview p = previewOf("culoare,articol,um,kgAmbalajPrimarTotal_Hartie,Nota\nrosu,A,buc,x\n,B,kg,0.5\n,Z,,\n",
                                           memoryCurrent());
    QCOMPARE(p.unknownColumns, QStringList({QStringLiteral("culoare"), QStringLiteral("Nota")}));
    QCOMPARE(p.count(PreviewRow::Refused), 2);
    QCOMPARE(p.count(PreviewRow::Changed), 1);
    QCOMPARE(p.count(PreviewRow::New) + p.count(PreviewRow::Unchanged), 0);
    // One tab-separated line per refused row: "randul N", the article, the reason.
    QCOMPARE(p.refusedText(), QStringLiteral("randul 2\tA\tkgAmbalajPrimarTotal_Hartie: \"x\" nu este un numar\n"
                                             "randul 4\tZ\tarticol necunoscut\n"));
}

void TestPackaging::previewRefusesAFileWithoutArticles_data()
{
    QTest::addColumn<QByteArray>("csv");
    QTest::addColumn<QString>("message");
    QTest::newRow("no article column") << QByteArray("cod;kgAmbalajPrimarTotal_Hartie\nA;1\n")
                                       << QStringLiteral("Prima foaie din \"import.csv\" nu are pe primul rand coloana \"articol\": "
                                                         "nu este un sablon de ambalaje");
    // Lines holding only separators count as empty, so this file has no rows at all.
    QTest::newRow("only empty lines") << QByteArray("\n;;\n") << QStringLiteral("Fisierul \"import.csv\" nu are niciun rand");
}

void TestPackaging::previewRefusesAFileWithoutArticles()
{
    QFETCH(QByteArray, csv);
    QFETCH(QString, message);
    // Stays empty if nothing is thrown, so a missing refusal fails the comparison.
    QString error;
    try {
        previewOf(csv, memoryCurrent());
    } catch (const AppError &e) {
        error = e.message();
    }
    QCOMPARE(error, message);
}

void TestPackaging::templateRoundTripChangesNothing()
{
    REQUIRE_TEST_SERVER();
    prepare();
    pg::Connection c;
    point(c);
    // Without a list only articles that have a packaging row are loaded, so Cutie is left out;
    // figures[1] is the primary PET total.
    const auto rows = packaging::loadArticles(c);
    QCOMPARE(int(rows.size()), 2);
    QCOMPARE(rows[0].article, QStringLiteral("Apa 0.5L"));
    QCOMPARE(rows[0].unit, QStringLiteral("buc"));
    QCOMPARE(packaging::figureText(rows[0].figures[1]), QStringLiteral("0.0125"));
    const QString path = m_dir.filePath(QStringLiteral("sablon.xlsx"));
    packaging::writeTemplate(path, rows);

    // Captions as the grid's, the originals last; the help sheet's two lines.
    QStringList header, help;
    // An empty sheet name reads the first sheet, which the test takes to be the data; only row 0,
    // the header, is kept.
    xlsx::readWorkbook(path, {}, [&](int64_t r, const std::vector<xlsx::ReadValue> &cells) {
        if (r == 0)
            for (const auto &v : cells)
                header << v.text;
        return true;
    });
    QCOMPARE(header.size(), 38);
    QCOMPARE(header.mid(0, 3), QStringList({QStringLiteral("articol"), QStringLiteral("um"), QStringLiteral("kgAmbalajPrimarTotal_Hartie")}));
    QCOMPARE(header.last(), QStringLiteral("valori_initiale"));
    // Reading by name returns the sheet it read, checked here to be "Instructiuni".
    QCOMPARE(xlsx::readWorkbook(path, QStringLiteral("Instructiuni"), [&](int64_t, const std::vector<xlsx::ReadValue> &cells) {
                 help << cells.at(0).text;
                 return true;
             }),
             QStringLiteral("Instructiuni"));
    QCOMPARE(help.size(), 2);

    // Reading the written template back against the same database finds its valori_initiale and no
    // row to change.
    const packaging::Preview p = packaging::preview(path, packaging::readCurrent(c));
    QVERIFY(p.hasOriginals);
    QCOMPARE(lines(p), QStringList({QStringLiteral("2 Apa 0.5L neschimbat: "), QStringLiteral("3 Bere doza neschimbat: ")}));
}

void TestPackaging::templateOfChosenArticles()
{
    REQUIRE_TEST_SERVER();
    prepare();
    pg::Connection c;
    point(c);
    // The rows come back sorted by name, not in the asked order. Nimic, which is not an article,
    // still gets a row with an empty unit, and Cutie one without a packaging row; figures[5] is
    // the primary aluminium total.
    const auto rows = packaging::loadArticles(c, {QStringLiteral("Cutie"), QStringLiteral("Bere doza"), QStringLiteral("Nimic")});
    QCOMPARE(int(rows.size()), 3);
    const struct {
        const char *article, *unit;
        bool hasRow;
        const char *aluminium;
    } want[] = {{"Bere doza", "buc", true, "0.0135"}, {"Cutie", "kg", false, ""}, {"Nimic", "", false, ""}};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(rows[std::size_t(i)].article, QString::fromUtf8(want[i].article));
        QCOMPARE(rows[std::size_t(i)].unit, QString::fromUtf8(want[i].unit));
        QCOMPARE(rows[std::size_t(i)].hasRow, want[i].hasRow);
        QCOMPARE(packaging::figureText(rows[std::size_t(i)].figures[5]), QString::fromUtf8(want[i].aluminium));
    }
}

void TestPackaging::columnSizesComeFromTheCatalog()
{
    REQUIRE_TEST_SERVER();
    prepare(false);
    // Figures 6, 27 and 34 become numeric(6,2), unconstrained numeric and double precision. The
    // catalog then reports 6,2 for the first, precision 0 with scale 18 for the second, and
    // precision 0 for the third.
    testdb::exec(kDb, QStringLiteral("alter table articol_ambalaje alter column kg_ambalaj_primar_total_lemn type numeric(6,2);"
                                     "alter table articol_ambalaje alter column kg_ambalaj_secundar_total_lemn type numeric;"
                                     "alter table articol_ambalaje alter column kg_ambalaj_secundar_reutilizabil_lemn type double precision;"));
    pg::Connection c;
    point(c);
    const packaging::ColumnSizes s = packaging::readColumnSizes(c);
    QCOMPARE(s[0].precision, 15);
    QCOMPARE(s[0].scale, 4);
    QCOMPARE(s[6].precision, 6);
    QCOMPARE(s[6].scale, 2);
    QCOMPARE(s[27].precision, 0);
    QCOMPARE(s[27].scale, 18);
    QCOMPARE(s[34].precision, 0);
}

void TestPackaging::applyWritesAndRecords()
{
    REQUIRE_TEST_SERVER();
    prepare();
    pg::Connection c;
    point(c);
    const QString path = m_dir.filePath(QStringLiteral("furnizor.csv"));
    // Line by line: Apa's PET changes, Bere doza repeats its figures, Cutie gets its first row,
    // and Necunoscut is not an article.
    writeFile(path, "articol;kgAmbalajPrimarTotal_PlasticPet;kgAmbalajPrimarTotal_Aluminiu;kgAmbalajSecundarTotal_Hartie\n"
                    "Apa 0.5L;0.013;;0.002\nBere doza;;0.0135;\nCutie;0.5;;\nNecunoscut;1;;\n");
    const packaging::Preview p = packaging::preview(path, packaging::readCurrent(c));
    QCOMPARE(lines(p), QStringList({QStringLiteral("2 Apa 0.5L modificat: kg_ambalaj_primar_total_plastic_pet 0.0125->0.013"),
                                    QStringLiteral("3 Bere doza neschimbat: "),
                                    QStringLiteral("4 Cutie nou: kg_ambalaj_primar_total_plastic_pet ->0.5"),
                                    QStringLiteral("5 Necunoscut refuzat: articol necunoscut")}));
    // Refused rows are skipped: one update (Apa), one insert (Cutie), and two figures written, one
    // for each.
    const packaging::ApplyResult r = packaging::apply(c, p, QStringLiteral("ana"));
    QCOMPARE(r.updated, 1);
    QCOMPARE(r.inserted, 1);
    QCOMPARE(r.figures, 2);
    QCOMPARE(figuresOf(QStringLiteral("Apa 0.5L")), QStringLiteral("0.0130,0.0020"));
    QCOMPARE(figuresOf(QStringLiteral("Bere doza")), QStringLiteral("0.0135"));
    QCOMPARE(figuresOf(QStringLiteral("Cutie")), QStringLiteral("0.5000"));
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje")), QStringLiteral("3"));
    // An insert is logged as an articol line from "-" to the name, then its figures. The source is
    // "import" followed by the file's name, and the operator is the one passed to apply.
    QCOMPARE(changeLog(), QStringLiteral("ana|Apa 0.5L|kg_ambalaj_primar_total_plastic_pet|0.0125|0.0130|import furnizor.csv\n"
                                         "ana|Cutie|articol|-|Cutie|import furnizor.csv\n"
                                         "ana|Cutie|kg_ambalaj_primar_total_plastic_pet|-|0.5000|import furnizor.csv"));
    // The record's time is the server's, that of the change's transaction.
    QCOMPARE(row(QStringLiteral("select count(distinct la) from articol_ambalaje_istoric")), QStringLiteral("1"));

    // The same file again changes nothing and records nothing more.
    const packaging::Preview again = packaging::preview(path, packaging::readCurrent(c));
    // Three unchanged rows and Necunoscut still refused, so nothing is written and the log keeps
    // its three records.
    QCOMPARE(again.count(PreviewRow::Unchanged), 3);
    QCOMPARE(packaging::apply(c, again, QStringLiteral("ana")).figures, 0);
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje_istoric")), QStringLiteral("3"));
}

void TestPackaging::applyRefusesWhatMovedSinceThePreview()
{
    REQUIRE_TEST_SERVER();
    prepare();
    pg::Connection c;
    point(c);
    const QString path = m_dir.filePath(QStringLiteral("intre.csv"));
    writeFile(path, "articol;kgAmbalajPrimarTotal_PlasticPet\nApa 0.5L;0.02\nCutie;0.5\n");
    const packaging::Preview p = packaging::preview(path, packaging::readCurrent(c));
    QCOMPARE(p.count(PreviewRow::Changed), 1);
    QCOMPARE(p.count(PreviewRow::New), 1);
    // Another desk, between the preview and the apply.
    testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_plastic_pet = 0.014 where articol = 'Apa 0.5L'"));
    QString error;
    try {
        packaging::apply(c, p, QStringLiteral("ana"));
    } catch (const AppError &e) {
        error = e.message();
    }
    // Apply finds that Apa 0.5L no longer holds what the preview read and refuses the whole
    // import, Cutie's insert included.
    QCOMPARE(error, QStringLiteral("Importul nu a fost scris, nimic nu s-a schimbat: Intre timp alt operator a schimbat 1 dintre "
                                   "articolele importate (Apa 0.5L). Nu s-a scris nimic; importati fisierul din nou pentru o "
                                   "previzualizare noua"));
    QCOMPARE(figuresOf(QStringLiteral("Apa 0.5L")), QStringLiteral("0.0140,0.0020"));
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje where articol = 'Cutie'")), QStringLiteral("0"));
    // Only the other desk's change is on record.
    QCOMPARE(row(QStringLiteral("select string_agg(sursa, ',') from articol_ambalaje_istoric")), QStringLiteral("alt program"));
}

void TestPackaging::applyLeavesNothingOnRefusalOrLostConnection_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("message");
    QTest::newRow("refused by the server") << QStringLiteral("refuse")
                                           << QStringLiteral("Importul nu a fost scris, nimic nu s-a schimbat: ");
    QTest::newRow("connection lost before the commit") << QStringLiteral("kill")
                                                       << QStringLiteral("Legatura cu serverul s-a pierdut in timpul importului: nu s-a scris nimic (");
}

void TestPackaging::applyLeavesNothingOnRefusalOrLostConnection()
{
    QFETCH(QString, how);
    QFETCH(QString, message);
    REQUIRE_TEST_SERVER();
    prepare();
    // A check below 1 that Cutie's 5 breaks, so the server refuses the write after the first row
    // has gone through.
    if (how == QStringLiteral("refuse")) // the database has a rule of its own the file breaks on its second row
        testdb::exec(kDb, QStringLiteral("alter table articol_ambalaje add constraint sub_un_kg check (kg_ambalaj_primar_total_plastic_pet < 1)"));
    pg::Connection c;
    point(c);
    const QString path = m_dir.filePath(QStringLiteral("esec.csv"));
    writeFile(path, "articol;kgAmbalajPrimarTotal_PlasticPet\nApa 0.5L;0.02\nCutie;5\n");
    const packaging::Preview p = packaging::preview(path, packaging::readCurrent(c));
    QCOMPARE(p.count(PreviewRow::Changed) + p.count(PreviewRow::New), 2);
    QString error;
    try {
        // apply calls back at its moments with the server process id; at Written the test ends
        // that process before the commit, so the transaction cannot finish.
        packaging::apply(c, p, QStringLiteral("ana"), [&](packaging::ApplyMoment m, int pid) {
            if (how == QStringLiteral("kill") && m == packaging::ApplyMoment::Written)
                testdb::exec(kDb, QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
        });
    } catch (const AppError &e) {
        error = e.message();
    }
    // Only the prefix is compared, since the server's own text follows it; QVERIFY2 shows the full
    // message on failure.
    QVERIFY2(error.startsWith(message), qPrintable(error));
    QCOMPARE(figuresOf(QStringLiteral("Apa 0.5L")), QStringLiteral("0.0125,0.0020"));
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje where articol = 'Cutie'")), QStringLiteral("0"));
    QCOMPARE(changeLog(), QString());
}

void TestPackaging::changeLogRecordsEverySource()
{
    REQUIRE_TEST_SERVER();
    prepare();
    pg::Connection c;
    point(c);
    // The grid: its write-back carries who and from where.
    pg::Query q(&c, QStringLiteral("dsArticolAmbalaje"));
    q.setSql(QStringLiteral("select articol, kg_ambalaj_primar_total_plastic_pet from articol_ambalaje order by articol"));
    q.setFields({{QStringLiteral("articol"), pg::FieldType::String, 200, true, false},
                 {QStringLiteral("kg_ambalaj_primar_total_plastic_pet"), pg::FieldType::Number}});
    q.setUpdateTable(QStringLiteral("articol_ambalaje"), {QStringLiteral("articol")});
    q.setWriteSettings({{"wpelvaro.operator", "ion"}, {"wpelvaro.sursa", "grila"}});
    q.open();
    QCOMPARE(q.recordCount(), 2);
    q.edit();
    q.setValue(QStringLiteral("kg_ambalaj_primar_total_plastic_pet"), 0.015);
    q.post();
    // After the edit the current row is still Apa 0.5L; the delete logs each of its non-null
    // columns going to "-".
    q.deleteCurrent(); // the first row, Apa 0.5L
    // The report's insert of undefined articles.
    pg::Statement ins(&c, QStringLiteral("PgSQL_InsArtNedefInArticolAmbalaje"));
    ins.setSql(QStringLiteral("insert into articol_ambalaje (articol) values (:pArticol)"));
    ins.setParam(QStringLiteral("pArticol"), QStringLiteral("Cutie"));
    ins.setWriteSettings({{"wpelvaro.operator", "ion"}, {"wpelvaro.sursa", "inserare din raport"}});
    // execute returns the affected row count, one inserted row.
    QCOMPARE(ins.execute(), 1LL);
    // A write of another program.
    testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_aluminiu = null where articol = 'Bere doza'"));
    QCOMPARE(changeLog(), QStringLiteral("ion|Apa 0.5L|kg_ambalaj_primar_total_plastic_pet|0.0125|0.0150|grila\n"
                                         "ion|Apa 0.5L|articol|Apa 0.5L|-|grila\n"
                                         "ion|Apa 0.5L|kg_ambalaj_primar_total_plastic_pet|0.0150|-|grila\n"
                                         "ion|Apa 0.5L|kg_ambalaj_secundar_total_hartie|0.0020|-|grila\n"
                                         "ion|Cutie|articol|-|Cutie|inserare din raport\n"
                                         "postgres|Bere doza|kg_ambalaj_primar_total_aluminiu|0.0135|-|alt program"));
    // A refused write leaves no record either: the record stands or falls with it.
    q.setCurrentRow(0);
    q.edit();
    q.setValue(QStringLiteral("articol"), QStringLiteral("Cutie")); // taken
    QVERIFY_THROWS_EXCEPTION(AppError, q.post());
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje_istoric")), QStringLiteral("6"));
    // "Istoric": the article's changes, newest first, captioned as the grid captions.
    QStringList shown;
    // History shows values without trailing zeros (0.0150 as 0.015) and cleared values as empty.
    for (const packaging::HistoryEntry &h : packaging::history(c, QStringLiteral("Apa 0.5L")))
        shown << QStringLiteral("%1 %2 %3->%4 %5").arg(h.operatorName, h.column, h.before, h.after, h.source);
    QCOMPARE(shown, QStringList({QStringLiteral("ion kgAmbalajSecundarTotal_Hartie 0.002-> grila"),
                                 QStringLiteral("ion kgAmbalajPrimarTotal_PlasticPet 0.015-> grila"),
                                 QStringLiteral("ion articol Apa 0.5L-> grila"),
                                 QStringLiteral("ion kgAmbalajPrimarTotal_PlasticPet 0.0125->0.015 grila")}));
    // The settings do not outlive their transaction.
    QCOMPARE(row(QStringLiteral("select count(*) from articol_ambalaje_istoric where operator = 'ion' and sursa = 'alt program'")),
             QStringLiteral("0"));
}

void TestPackaging::withoutTheChangeLogEditsWorkAsBefore()
{
    REQUIRE_TEST_SERVER();
    prepare(false);
    pg::Connection c;
    point(c);
    // Without the log the same write settings are still accepted and the update succeeds.
    QVERIFY(!packaging::changeLogPresent(c));
    pg::Statement up(&c, QStringLiteral("up"));
    up.setSql(QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_aluminiu = :v where articol = 'Bere doza'"));
    up.setParam(QStringLiteral("v"), 0.02);
    up.setWriteSettings(packaging::writeSettings(QStringLiteral("ion"), QStringLiteral("grila")));
    QCOMPARE(up.execute(), 1LL);
    QCOMPARE(figuresOf(QStringLiteral("Bere doza")), QStringLiteral("0.0200"));
    testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/changelog.sql"));
    // Installing the log a second time leaves a working log.
    testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/changelog.sql")); // a second run does no harm
    QVERIFY(packaging::changeLogPresent(c));
    // Writing the value already held records nothing; only the change from 0.02 to 0.03 is logged.
    QCOMPARE(up.execute(), 1LL); // the same value: nothing to record
    up.setParam(QStringLiteral("v"), 0.03);
    QCOMPARE(up.execute(), 1LL);
    QCOMPARE(changeLog(), QStringLiteral("ion|Bere doza|kg_ambalaj_primar_total_aluminiu|0.0200|0.0300|grila"));
}

QTEST_GUILESS_MAIN(TestPackaging)
#include "tst_packaging.moc"
