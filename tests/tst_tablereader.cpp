/*
 * Tests the spreadsheet and CSV table reader against files written by an openpyxl script, by the
 * program's own writer, and by raw bytes. Most xlsx cases ask `make` to run a Python fixture
 * script that writes a named workbook into the temporary folder; CSV and zero-byte cases are
 * written with `writeBytes`. Rows pass through a row sink: `Collected` flattens them into text
 * lines for whole-sheet comparison, and `readError` only counts them and returns the thrown
 * message. `initTestCase` must succeed first, since it finds the script and checks that openpyxl
 * imports.
 */
#include "platform/Error.h"
#include "platform/xlsx/TableReader.h"
#include "platform/xlsx/XlsxWriter.h"
#include "support/HostPython.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using xlsx::ReadValue;
using Kind = xlsx::ReadValue::Kind;

namespace {

// A sheet as text, one line per row: "row: col=N:value | col=T:text", so a
// whole sheet compares against one literal.
struct Collected {
    // Each delivered row appends one line; cells that are neither Number nor Text add nothing, so
    // a gap in the column numbers marks an empty cell.
    QStringList lines;
    // The lambda captures `this`, so the sink must not outlive the `Collected` it came from.
    xlsx::RowSink sink()
    {
        return [this](int64_t row, const std::vector<ReadValue> &cells) {
            QStringList parts;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                const ReadValue &v = cells[c];
                if (v.kind == Kind::Number)
                    parts << QStringLiteral("%1=N:%2").arg(c).arg(QString::number(v.number, 'g', 17));
                else if (v.kind == Kind::Text)
                    parts << QStringLiteral("%1=T:%2").arg(c).arg(v.text);
            }
            lines << QStringLiteral("%1: %2").arg(row).arg(parts.join(QStringLiteral(" | ")));
            // Returning true asks the reader to keep going; `stopsWhenTheSinkSaysSo` covers the
            // false case.
            return true;
        };
    }
};

// Fails the running test if the file cannot be opened or fewer bytes are written than given.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Returns the AppError message, or an empty string when reading succeeds. `rowsSeen` receives the
// count of rows the sink saw on both paths, so a caller can check that a refusal came before any
// row.
QString readError(const QString &path, const xlsx::ReadLimits &limits = {}, int64_t *rowsSeen = nullptr)
{
    int64_t rows = 0;
    try {
        // Default sheet and default options; only the limits vary, and the sink never stops the
        // read.
        xlsx::readTable(path, {}, [&](int64_t, const std::vector<ReadValue> &) { ++rows; return true; }, {}, limits);
    } catch (const AppError &e) {
        if (rowsSeen)
            *rowsSeen = rows;
        return e.message();
    }
    if (rowsSeen)
        *rowsSeen = rows;
    return {};
}

// A grid of the program's own, for the round trip through its writer.
class Grid : public xlsx::ExportSource {
public:
    std::vector<xlsx::ColumnSpec> columns;
    std::vector<std::vector<xlsx::Cell>> rows;
    // `texts` is filled before the rows are built in the round-trip test, so the cells made from
    // its strings refer to storage that stays put.
    std::vector<std::string> texts; // owns what the cells point at
    int columnCount() const override { return int(columns.size()); }
    xlsx::ColumnSpec column(int c) const override { return columns.at(std::size_t(c)); }
    int64_t rowCount() const override { return int64_t(rows.size()); }
    // No group rows and no footer, so the written sheet is only a header row followed by the data
    // rows.
    bool isGroupRow(int64_t, QString *, int *) const override { return false; }
    xlsx::Cell cell(int64_t r, int c) const override { return rows.at(std::size_t(r)).at(std::size_t(c)); }
    bool hasFooter() const override { return false; }
    std::optional<double> footerValue(int) const override { return std::nullopt; }
};

} // namespace

class TestTableReader : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_maker;
    QString make(const QString &kase, const QString &file);

private slots:
    void initTestCase();
    void readsWhatASpreadsheetWrites();
    void readsTheSheetAskedFor_data();
    void readsTheSheetAskedFor();
    void readsRichSharedInlineAndStoredResults();
    void roundTripThroughOwnWriterIsExact();
    void refusesBadFiles_data();
    void refusesBadFiles();
    void readsCsv_data();
    void readsCsv();
    void refusesBadCsv_data();
    void refusesBadCsv();
    void stopsWhenTheSinkSaysSo();
};

// Runs the fixture script with a case name and a target path and returns that path, or an empty
// string after logging the script's error output. Callers check for empty with QVERIFY before
// reading.
QString TestTableReader::make(const QString &kase, const QString &file)
{
    const QString path = m_dir.filePath(file);
    const hostpython::Run r = hostpython::run({hostpython::fileArg(m_maker), kase, hostpython::fileArg(path)});
    if (!r.ok)
        qWarning().noquote() << r.err;
    return r.ok ? path : QString();
}

void TestTableReader::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The script is found through the source-folder environment variable, not relative to the
    // build folder.
    m_maker = qEnvironmentVariable("WPELVARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/xlsx/make_input.py");
    QVERIFY2(QFile::exists(m_maker), qPrintable(m_maker));
    const hostpython::Run probe = hostpython::run({QStringLiteral("-c"), QStringLiteral("import openpyxl; print('ok')")});
    if (!probe.ok || probe.out.trimmed() != "ok") {
        const QByteArray why = "python3-openpyxl is needed to write the workbooks read here";
        // Under CI a missing openpyxl fails the run instead of skipping, so the reader tests
        // cannot go silently unrun there.
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
}

void TestTableReader::readsWhatASpreadsheetWrites()
{
    const QString path = make(QStringLiteral("openpyxl"), QStringLiteral("book.xlsx"));
    QVERIFY(!path.isEmpty());
    Collected got;
    // `readWorkbook` returns the name of the sheet it read; with no name asked for, that is the
    // first sheet.
    QCOMPARE(xlsx::readWorkbook(path, {}, got.sink()), QStringLiteral("Date"));
    // Row numbers are zero-based. Rows 5 and 7 are absent because a row with no readable cell is
    // never delivered. "1.25" stays Text because the workbook stores it as a string.
    const QStringList want = {
        QStringLiteral("0: 0=T:articol | 1=T:um | 2=T:kg"),
        QStringLiteral("1: 0=T:Surub M4 | 1=T:buc | 2=N:0.10000000000000001"),
        QStringLiteral("2: 0=T:Piulita | 2=N:12"),
        QStringLiteral("3: 0=T:Saiba | 1=T:buc | 2=T:1.25"),
        QStringLiteral("4: 0=T:Surub M4 | 1=T:kg | 2=N:-0.000125"),
        QString::fromUtf8("6: 0=T:Ăsta e şir | 4=N:9.9999999999999995e-08"),
        // row 8 holds only a formula kept without its value: nothing to read
    };
    QCOMPARE(got.lines, want);
}

void TestTableReader::readsTheSheetAskedFor_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("firstLine");
    // An empty name and an unknown name both fall back to the first sheet; only a matching name
    // picks another sheet.
    QTest::newRow("none: the first") << QString() << QStringLiteral("Date") << QStringLiteral("0: 0=T:articol | 1=T:um | 2=T:kg");
    QTest::newRow("the second by name") << QStringLiteral("Al doilea") << QStringLiteral("Al doilea") << QStringLiteral("1: 1=T:doi");
    QTest::newRow("unknown: the first") << QStringLiteral("Lipsa") << QStringLiteral("Date") << QStringLiteral("0: 0=T:articol | 1=T:um | 2=T:kg");
}

void TestTableReader::readsTheSheetAskedFor()
{
    QFETCH(QString, asked);
    QFETCH(QString, read);
    QFETCH(QString, firstLine);
    const QString path = make(QStringLiteral("openpyxl"), QStringLiteral("sheets.xlsx"));
    QVERIFY(!path.isEmpty());
    Collected got;
    QCOMPARE(xlsx::readWorkbook(path, asked, got.sink()), read);
    QVERIFY(!got.lines.isEmpty());
    QCOMPARE(got.lines.first(), firstLine);
    // The second sheet has no row 0, and its last value is at column 26, the 27th column, so
    // sparse rows and columns past Z keep their true positions.
    if (read == QStringLiteral("Al doilea"))
        QCOMPARE(got.lines, QStringList({firstLine, QStringLiteral("2: 26=N:3.5")}));
}

void TestTableReader::readsRichSharedInlineAndStoredResults()
{
    const QString path = make(QStringLiteral("rich_and_inline"), QStringLiteral("rich.xlsx"));
    QVERIFY(!path.isEmpty());
    Collected got;
    xlsx::readWorkbook(path, {}, got.sink());
    // A date keeps the text the file holds, and a date-formatted number stays the number.
    QCOMPARE(got.lines, QStringList({QStringLiteral("1: 1=T:Hartie si carton | 2=T:in linie | 3=T:TRUE | 4=T:#DIV/0! | "
                                                    "5=T:2025-04-17T00:00:00 | 6=T:din formula | 7=N:6 | 8=N:45764")}));
}

void TestTableReader::roundTripThroughOwnWriterIsExact()
{
    Grid g;
    g.columns = {{QStringLiteral("articol"), 100, xlsx::CellKind::Text, {}},
                 {QStringLiteral("kg"), 80, xlsx::CellKind::Number, {}},
                 {QStringLiteral("alt"), 80, xlsx::CellKind::Number, {}}};
    // Figures as a numeric column holds them: a workbook keeps 15 significant digits.
    const double values[] = {0.1, 1234.5678, 1e-9, -3, 0.000123456789012345, 123456789.123456, 2.5e-5};
    g.texts = {"Surub M4", "Ăsta \"e\" <şir> & altul", "", "0,5"};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const std::string &t = g.texts[i % g.texts.size()];
        // An empty string becomes a default Cell, which is expected back as Kind::Empty. Odd rows
        // leave the third cell empty.
        g.rows.push_back({t.empty() ? xlsx::Cell{} : xlsx::Cell{xlsx::CellKind::Text, 0, false, t},
                          xlsx::Cell{xlsx::CellKind::Number, values[i], false, {}},
                          i % 2 ? xlsx::Cell{} : xlsx::Cell{xlsx::CellKind::Number, -values[i], false, {}}});
    }
    const QString path = m_dir.filePath(QStringLiteral("own.xlsx"));
    xlsx::writeWorkbook(path, g);
    std::vector<std::vector<ReadValue>> rows;
    std::vector<int64_t> indexes;
    xlsx::readWorkbook(path, {}, [&](int64_t r, const std::vector<ReadValue> &cells) {
        indexes.push_back(r);
        rows.push_back(cells);
        return true;
    });
    // One header row plus seven data rows; the header's third cell carries the column title "alt".
    QCOMPARE(int(rows.size()), 1 + int(std::size(values)));
    QCOMPARE(rows[0].size(), std::size_t(3));
    QCOMPARE(rows[0][2].text, QStringLiteral("alt"));
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const auto &r = rows[i + 1];
        // Data row i comes back with index i + 1, so the header keeps index 0 and no rows are
        // renumbered.
        QCOMPARE(indexes[i + 1], int64_t(i + 1));
        const std::string &t = g.texts[i % g.texts.size()];
        if (t.empty())
            QCOMPARE(r[0].kind, Kind::Empty);
        else
            QCOMPARE(r[0].text, QString::fromStdString(t));
        QCOMPARE(r[1].kind, Kind::Number);
        // Exact `==`, not a fuzzy compare: every listed value must survive writing and reading bit
        // for bit.
        QVERIFY2(r[1].number == values[i], qPrintable(QString::number(r[1].number, 'g', 17)));
        if (i % 2) {
            // On odd rows the trailing empty cell is dropped, leaving two cells rather than a
            // third empty one.
            QCOMPARE(r.size(), std::size_t(2));
        } else {
            QCOMPARE(r.size(), std::size_t(3));
            QVERIFY(r[2].number == -values[i]);
        }
    }
}

void TestTableReader::refusesBadFiles_data()
{
    QTest::addColumn<QString>("kase");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("partLimit");
    QTest::addColumn<qint64>("fileLimit");
    QTest::addColumn<QString>("message");
    // 768 << 20 is 805306368 bytes, or 768 MB, far above every fixture, so only the limit a row
    // lowers takes effect.
    const qint64 big = 768ll << 20;
    // Only this row has an empty case name, so its empty byte array is written as is.
    QTest::newRow("0 bytes") << QString() << QByteArray() << big << big << QStringLiteral("este gol (0 octeti)");
    QTest::newRow("text, not a zip") << QStringLiteral("not_zip") << QByteArray() << big << big
                                     << QStringLiteral("nu este un registru Excel (.xlsx)");
    QTest::newRow("a zip of something else") << QStringLiteral("zip_no_workbook") << QByteArray() << big << big
                                             << QStringLiteral("nu este un registru Excel (.xlsx)");
    QTest::newRow("no sheet") << QStringLiteral("no_sheets") << QByteArray() << big << big
                              << QStringLiteral("nu contine nicio foaie");
    QTest::newRow("broken XML") << QStringLiteral("bad_xml") << QByteArray() << big << big
                                << QStringLiteral("este deteriorat: xl/worksheets/sheet1.xml (XML: ");
    QTest::newRow("shared string missing") << QStringLiteral("missing_string") << QByteArray() << big << big
                                           << QStringLiteral("este deteriorat: xl/worksheets/sheet1.xml (celula A1: textul 7 lipseste)");
    // With the part limit at 1 << 20 (1048576 bytes), a sheet that declares 5 MB uncompressed is
    // refused before it is inflated.
    QTest::newRow("expands past the bound, declared") << QStringLiteral("bomb_declared") << QByteArray() << (1ll << 20) << big
                                                      << QStringLiteral("se dezarhiveaza la 5 MB in xl/worksheets/sheet1.xml; se citesc cel mult 1 MB");
    // A sheet whose real size exceeds its declared size is refused too; only the part name is
    // checked, as the rest of the text may vary.
    QTest::newRow("expands past what it declares") << QStringLiteral("bomb_lying") << QByteArray() << big << big
                                                   << QStringLiteral("xl/worksheets/sheet1.xml");
    // A 1024-byte file limit is reported as 0 MB in the expected text, so the message gives whole
    // megabytes and the ordinary book is refused for size alone.
    QTest::newRow("file too large") << QStringLiteral("openpyxl") << QByteArray() << big << qint64(1024)
                                    << QStringLiteral("se citesc fisiere de cel mult 0 MB");
}

void TestTableReader::refusesBadFiles()
{
    QFETCH(QString, kase);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, partLimit);
    QFETCH(qint64, fileLimit);
    QFETCH(QString, message);
    QString path;
    if (kase.isEmpty()) {
        path = m_dir.filePath(QStringLiteral("raw.xlsx"));
        writeBytes(path, bytes);
    } else {
        path = make(kase, QStringLiteral("bad-") + kase + QStringLiteral(".xlsx"));
        QVERIFY(!path.isEmpty());
    }
    xlsx::ReadLimits limits;
    limits.maxPartBytes = partLimit;
    limits.maxFileBytes = fileLimit;
    // Starts at -1 so that the later compare with 0 proves `readError` set the count.
    int64_t rows = -1;
    const QString error = readError(path, limits, &rows);
    // Every refusal starts with the file's name in quotes, so the user is told which file failed.
    QVERIFY2(error.startsWith(QStringLiteral("Fisierul \"") + QFileInfo(path).fileName() + QStringLiteral("\" ")), qPrintable(error));
    QVERIFY2(error.contains(message), qPrintable(error));
    QCOMPARE(rows, int64_t(0)); // refused before a row reached the caller
}

void TestTableReader::readsCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("want");
    // Comma or semicolon, LF or CRLF, a final line break or none, and a leading BOM must all give
    // these same two rows.
    const QStringList plain = {QStringLiteral("0: 0=T:articol | 1=T:kg"), QStringLiteral("1: 0=T:Surub | 1=T:1.5")};
    QTest::newRow("comma, LF") << QByteArray("articol,kg\nSurub,1.5\n") << plain;
    QTest::newRow("semicolon, CRLF, no final break") << QByteArray("articol;kg\r\nSurub;1.5") << plain;
    QTest::newRow("BOM") << QByteArray("\xEF\xBB\xBF" "articol;kg\r\nSurub;1.5\r\n") << plain;
    // CSV fields are never turned into numbers; "1,5" and "1.5" both stay Text exactly as written.
    QTest::newRow("decimal comma kept as written") << QByteArray("articol;kg\nSurub;1,5\n")
                                                   << QStringList({QStringLiteral("0: 0=T:articol | 1=T:kg"), QStringLiteral("1: 0=T:Surub | 1=T:1,5")});
    // A quoted field keeps its commas, doubled quotes and line break. The line ",," is row 2 with
    // no text, so it is skipped, and the next line counts as row 3. A semicolon there is plain
    // text because the header used commas.
    QTest::newRow("quotes, separators and breaks inside")
        << QByteArray("articol,kg\n\"Surub, \"\"M4\"\"\n zincat\",\"1,5\"\n,,\n\xC8\x98ina;x,2\n")
        << QStringList({QStringLiteral("0: 0=T:articol | 1=T:kg"), QStringLiteral("1: 0=T:Surub, \"M4\"\n zincat | 1=T:1,5"),
                        QString::fromUtf8("3: 0=T:Șina;x | 1=T:2")});
    QTest::newRow("empty fields kept in place") << QByteArray("a;;c\n;b\n")
                                                << QStringList({QStringLiteral("0: 0=T:a | 2=T:c"), QStringLiteral("1: 1=T:b")});
}

void TestTableReader::readsCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, want);
    const QString path = m_dir.filePath(QStringLiteral("in.csv"));
    writeBytes(path, bytes);
    Collected got;
    // `readTable` picks the CSV path for this file; the same call reads the xlsx files in
    // `readError`.
    xlsx::readTable(path, {}, got.sink());
    QCOMPARE(got.lines, want);
}

void TestTableReader::refusesBadCsv_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("Windows-1250, not UTF-8") << QByteArray("articol;kg\n\xAA" "ina;1\n")
                                             << QStringLiteral("Fisierul \"in.csv\" nu este text UTF-8; salvati-l ca \"CSV UTF-8\"");
    // The line in the message is counted from 1, the line where the open quote starts.
    QTest::newRow("quote never closed") << QByteArray("articol;kg\n\"Surub;1\n")
                                        << QStringLiteral("Fisierul \"in.csv\" are pe randul 2 ghilimele neinchise");
    QTest::newRow("0 bytes") << QByteArray() << QStringLiteral("Fisierul \"in.csv\" este gol (0 octeti)");
}

void TestTableReader::refusesBadCsv()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    const QString path = m_dir.filePath(QStringLiteral("in.csv"));
    writeBytes(path, bytes);
    // Unlike the xlsx refusals, the whole message is compared, including the quoted file name.
    QCOMPARE(readError(path), message);
}

void TestTableReader::stopsWhenTheSinkSaysSo()
{
    // A folder is a file that cannot be opened: named, as a locked one would be.
    const QString folder = m_dir.filePath(QStringLiteral("dosar.xlsx"));
    QVERIFY(QDir().mkpath(folder));
    // `readError` is called a second time only so the assertion can print the message when it
    // fails.
    QVERIFY2(readError(folder).startsWith(QStringLiteral("Fisierul \"dosar.xlsx\" nu poate fi deschis (")), qPrintable(readError(folder)));

    const QString path = make(QStringLiteral("openpyxl"), QStringLiteral("stop.xlsx"));
    QVERIFY(!path.isEmpty());
    int seen = 0;
    QString error;
    try {
        // The sink returns true for the first row and false for the second, so reading should stop
        // after exactly two calls.
        xlsx::readWorkbook(path, {}, [&](int64_t, const std::vector<ReadValue> &) { return ++seen < 2; });
    } catch (const AppError &e) {
        error = e.message();
    }
    // Stopping from the sink is reported as a thrown AppError, not as a normal return.
    QCOMPARE(error, QStringLiteral("Citire anulata"));
    // A count of 2 shows that no row reached the sink after it refused.
    QCOMPARE(seen, 2);
}

QTEST_GUILESS_MAIN(TestTableReader)
#include "tst_tablereader.moc"
