/*
 * Writes workbooks with xlsx::writeWorkbook from a grid held in memory, then reads them back
 * through a Python script that uses openpyxl and checks the JSON it prints. MemorySource serves
 * the writer in row order: column specs, data or group rows, optional synthetic extra rows, and
 * per-column footer values. initTestCase has to run before the other slots, because it finds the
 * reader script through WPELVARO_SOURCE_DIR and checks that openpyxl imports. Tests that expect a
 * failure go through exportError, which turns a thrown AppError into its message. Every workbook
 * lands in the shared m_dir or in a per-test QTemporaryDir.
 */
#include "platform/Error.h"
#include "platform/xlsx/XlsxWriter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include "support/HostPython.h"
#include <QTemporaryDir>
#include <QTest>

#include <clocale>

#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#endif

using xlsx::Cell;
using xlsx::CellKind;
using xlsx::ColumnSpec;

namespace {

// A grid held in memory: the columns, then rows that are either group rows
// or data rows, then the footer.
class MemorySource : public xlsx::ExportSource {
public:
    // One cell of a data row. kind decides whether number or text is used, and the factories fill
    // only that member. num defaults to Number but also takes Date or DateTime for Excel serial
    // days. boolean keeps true or false as 1.0 or 0.0 in number.
    struct Value {
        CellKind kind = CellKind::Empty;
        double number = 0;
        std::string text;

        static Value num(double n, CellKind k = CellKind::Number) { return {k, n, {}}; }
        static Value str(const char *utf8) { return {CellKind::Text, 0, utf8}; }
        static Value boolean(bool b) { return {CellKind::Boolean, b ? 1.0 : 0.0, {}}; }
    };
    // A group row uses only caption and level and leaves values empty. A data row uses only
    // values, which is indexed by column and needs one entry per column.
    struct Row {
        bool group = false;
        QString caption;
        int level = 0;
        std::vector<Value> values;
    };

    std::vector<ColumnSpec> columns;
    std::vector<Row> rows;
    int64_t extraRows = 0; // rows beyond `rows`, each holding its index, for large and cancelled exports
    bool extraRowsBlank = false; // ... or nothing at all, so a large export stays small to read back
    bool footer = false;
    // One entry per column, read with at(), so it needs columnCount() entries whenever footer is
    // set. nullopt means that column's footer gets no sum.
    std::vector<std::optional<double>> footerValues;

    int columnCount() const override { return int(columns.size()); }
    ColumnSpec column(int c) const override { return columns.at(std::size_t(c)); }
    // The stored rows come first and the synthetic ones follow, so any index from rows.size()
    // upward is an extra row.
    int64_t rowCount() const override { return int64_t(rows.size()) + extraRows; }
    bool isGroupRow(int64_t r, QString *caption, int *level) const override
    {
        // Extra rows are never group rows. caption and level are written only when true is
        // returned.
        if (r >= int64_t(rows.size()) || !rows[std::size_t(r)].group)
            return false;
        *caption = rows[std::size_t(r)].caption;
        *level = rows[std::size_t(r)].level;
        return true;
    }
    Cell cell(int64_t r, int c) const override
    {
        // An extra row holds its own index as a number: grid row 24999 reads back as 24999 in
        // A25001.
        if (r >= int64_t(rows.size()))
            return extraRowsBlank ? Cell{} : Cell{CellKind::Number, double(r), false, {}};
        const Value &v = rows[std::size_t(r)].values.at(std::size_t(c));
        // The third Cell field is taken from number != 0, so Value::boolean(true) gives true and
        // an empty or zero value gives false.
        return Cell{v.kind, v.number, v.number != 0, v.text};
    }
    bool hasFooter() const override { return footer; }
    std::optional<double> footerValue(int c) const override { return footerValues.at(std::size_t(c)); }

    // Rows are appended in call order, so a row's position in rows is its grid index.
    void addRow(std::vector<Value> values) { rows.push_back(Row{false, {}, 0, std::move(values)}); }
    void addGroup(const QString &caption, int level) { rows.push_back(Row{true, caption, level, {}}); }
};

// Width is in screen pixels. An empty format leaves the writer's default, which the first test
// expects as General for numbers and dd.mm.yyyy for dates.
ColumnSpec col(const char *caption, CellKind kind, int widthPx = 64, const char *format = "")
{
    return ColumnSpec{QString::fromUtf8(caption), widthPx, kind, QString::fromUtf8(format)};
}

QStringList entries(const QString &dir)
{
    // Hidden names are included and . and .. are left out, so any leftover temporary file shows up
    // when two listings are compared.
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that can't be opened yields an empty array, which never equals a non-empty expected
    // content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // WriteOnly truncates, so an existing file ends up holding exactly these bytes.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the AppError message, or an empty string when the export succeeds. Exceptions of any
// other type propagate, and the default Progress is empty.
QString exportError(const QString &path, const xlsx::ExportSource &src, const xlsx::Progress &progress = {})
{
    try {
        xlsx::writeWorkbook(path, src, progress);
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}


} // namespace

// QtTest runs initTestCase, then each private slot in declaration order. A slot with a _data
// partner runs once for each row that partner adds.
class TestXlsx : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writesHeaderRowsTypesAndFooter();
    void writesGroupsExpandedWithOutline();
    void emptyGridKeepsHeaderAndFooter();
    void cutsOverlongTextAtCharacter();
    void replacesExistingFile();
    void writesUnderLongestFileName();
    void writesIntoFolderWithRomanianLetters();
    void reportsUncreatableFile_data();
    void reportsUncreatableFile();
    void failedCloseKeepsExistingFile();
    void progressAndCancel_data();
    void progressAndCancel();
    void continuesPastAFullSheet();
    void continuedSheetsEachHaveCaptionsAndFooter();
    void numbersAreForMachines();
    void numberColumnsFitTheirValues_data();
    void numberColumnsFitTheirValues();
    void writesSummarySheetAfterTheGrid();

private:
    // One sheet of the workbook as openpyxl reads it.
    QJsonObject readBack(const QString &path, int sheet = 0);

    // Shared by all tests and removed with its contents when the object is destroyed.
    // continuesPastAFullSheet reuses the name Plin.xlsx from failedCloseKeepsExistingFile and
    // overwrites it.
    QTemporaryDir m_dir;
    QString m_reader;
};

void TestXlsx::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // If WPELVARO_SOURCE_DIR is unset, the path starts at the root and the QVERIFY2 below fails,
    // printing that path.
    m_reader = qEnvironmentVariable("WPELVARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/xlsx/read.py");
    QVERIFY2(QFile::exists(m_reader), qPrintable(m_reader));
    // The printed ok is checked as well as the exit status, so a Python that runs without openpyxl
    // is caught.
    const hostpython::Run probe = hostpython::run({QStringLiteral("-c"), QStringLiteral("import openpyxl; print('ok')")});
    if (!probe.ok || probe.out.trimmed() != "ok") {
        // Under CI the reader is installed on purpose: its absence would turn every check here into a skip.
        const QByteArray detail = probe.err.trimmed().split('\n').last();
        const QByteArray why = "python3-openpyxl is needed to read the workbooks back (" + hostpython::program().toUtf8() + ": " + detail + ")";
        // QFAIL and QSKIP both return. Skipping in initTestCase skips every test in this class.
        if (!qEnvironmentVariableIsEmpty("CI"))
            QFAIL(why.constData());
        QSKIP(why.constData());
    }
}

QJsonObject TestXlsx::readBack(const QString &path, int sheet)
{
    // Passes the reader the workbook path and the zero-based sheet index.
    const hostpython::Run reader = hostpython::run({hostpython::fileArg(m_reader), hostpython::fileArg(path), QString::number(sheet)});
    if (!reader.ok) {
        qWarning().noquote() << reader.err;
        // An empty object makes every later lookup null or empty, so the caller's comparisons fail
        // rather than crash.
        return {};
    }
    // Output that isn't a JSON object also yields an empty object.
    return QJsonDocument::fromJson(reader.out).object();
}

void TestXlsx::writesHeaderRowsTypesAndFooter()
{
    MemorySource src;
    // Columns A to H. A and B keep explicit pixel widths that are checked after reading back, C
    // and H carry their own formats, and the rest use defaults.
    src.columns = {col("Cod", CellKind::Text, 75),
                   col("Denumire", CellKind::Text, 215),
                   col("Cantitate", CellKind::Number, 64, "#,##0.000"),
                   col("Pret", CellKind::Number),
                   col("Data", CellKind::Date),
                   col("Moment", CellKind::DateTime),
                   col("Stocabil", CellKind::Boolean),
                   col("Livrat", CellKind::Date, 64, "yyyy-mm-dd")};
    using V = MemorySource::Value;
    // 45764 is 17 April 2025 as an Excel serial day.
    src.addRow({V::str("A-1"), V::str("Șurub ăîșțâ \"M6\" <x> & 😀"), V::num(1.5), V::num(10),
                V::num(45764, CellKind::Date), V::num(45764.5, CellKind::DateTime), V::boolean(true),
                V::num(45765, CellKind::Date)});
    // Default Values are Empty, and row 3 checks that they produce no cells at all.
    src.addRow({V::str("A-2"), V{}, V::num(-2.25), V::num(0.125), V{}, V{}, V::boolean(false), V{}});
    // An empty text and a NaN must also produce no cell (B4 and D4 below).
    src.addRow({V::str("A-3"), V::str(""), V::num(3), V::num(std::nan("")), V{}, V{}, V{}, V{}});
    src.footer = true;
    // Only C and D get a footer sum, placed on row 5, under the header and three data rows.
    src.footerValues = {std::nullopt, std::nullopt, 2.25, 10.125, std::nullopt, std::nullopt, std::nullopt,
                        std::nullopt};

    const QString path = m_dir.filePath(QStringLiteral("Articole.xlsx"));
    xlsx::writeWorkbook(path, src);
    const QJsonObject book = readBack(path);
    const QJsonObject cells = book[u"cells"].toObject();
    auto cell = [&](const char *ref) { return cells[QLatin1String(ref)].toObject(); };

    // Row 1 holds the captions, bold, in column order.
    const char *header[] = {"A1", "B1", "C1", "D1", "E1", "F1", "G1", "H1"};
    for (std::size_t c = 0; c < src.columns.size(); ++c) {
        QCOMPARE(cell(header[c])[u"value"].toString(), src.columns[c].caption);
        QVERIFY(cell(header[c])[u"bold"].toBool());
    }
    // Freezing at A2 keeps the caption row in view. The autofilter spans captions and data rows 1
    // to 4 but not the footer on row 5.
    QCOMPARE(book[u"freeze"].toString(), u"A2"_qs);
    QCOMPARE(book[u"autofilter"].toString(), u"A1:H4"_qs);
    // Excel stores widths in characters; back in pixels they are the grid's.
    QVERIFY(qAbs(book[u"widths"][u"A"].toDouble() * 7 - 75) < 1);
    QVERIFY(qAbs(book[u"widths"][u"B"].toDouble() * 7 - 215) < 1);

    // type is openpyxl's data type letter: s text, n number, d date, b boolean, f formula.
    struct Expect {
        const char *ref;
        QJsonValue value;
        const char *type;
        const char *format;
    };
    // Serial 45764.5 reads back as noon of the same day, and 45765 as the next day. Footer cells
    // hold SUBTOTAL(9, …), a sum over the data rows, and use #,##0.00 even where the column has
    // three decimals.
    const Expect expected[] = {
        {"A2", u"A-1"_qs, "s", "General"},
        {"B2", QString::fromUtf8("Șurub ăîșțâ \"M6\" <x> & 😀"), "s", "General"},
        {"C2", 1.5, "n", "#,##0.000"},
        {"D2", 10, "n", "General"},
        {"E2", QJsonObject{{u"date"_qs, u"2025-04-17T00:00:00"_qs}}, "d", "dd.mm.yyyy"},
        {"F2", QJsonObject{{u"date"_qs, u"2025-04-17T12:00:00"_qs}}, "d", "dd.mm.yyyy hh:mm:ss"},
        {"G2", true, "b", "General"},
        {"H2", QJsonObject{{u"date"_qs, u"2025-04-18T00:00:00"_qs}}, "d", "yyyy-mm-dd"},
        {"C3", -2.25, "n", "#,##0.000"},
        {"D3", 0.125, "n", "General"},
        {"G3", false, "b", "General"},
        {"C4", 3, "n", "#,##0.000"},
        {"C5", u"=SUBTOTAL(9,C2:C4)"_qs, "f", "#,##0.00"},
        {"D5", u"=SUBTOTAL(9,D2:D4)"_qs, "f", "#,##0.00"},
    };
    for (const Expect &e : expected) {
        const QJsonObject c = cell(e.ref);
        QVERIFY2(!c.isEmpty(), e.ref);
        QCOMPARE(c[u"value"], e.value);
        QCOMPARE(c[u"type"].toString(), QLatin1String(e.type));
        QCOMPARE(c[u"format"].toString(), QLatin1String(e.format));
    }
    // Empty cells, an empty text, a NaN and footer columns without a sum stay empty.
    for (const char *ref : {"B3", "E3", "F3", "H3", "B4", "D4", "G4", "A5", "B5", "E5", "G5", "H5", "A6"})
        QVERIFY2(!cells.contains(QLatin1String(ref)), ref);
    QVERIFY(cell("C5")[u"bold"].toBool());
    // The cached value is what a reader shows before recalculating. Here it matches footerValues,
    // which agrees with the sum of the column's numbers: 1.5 - 2.25 + 3 = 2.25.
    QCOMPARE(cell("C5")[u"cached"].toDouble(), 2.25);
    QCOMPARE(cell("D5")[u"cached"].toDouble(), 10.125);
    QVERIFY(!cell("A2")[u"bold"].toBool());
    // Without group rows no row gets an outline level.
    QVERIFY(book[u"outline"].toObject().isEmpty());
}

void TestXlsx::writesGroupsExpandedWithOutline()
{
    MemorySource src;
    src.columns = {col("Tara", CellKind::Text), col("Kg", CellKind::Number)};
    using V = MemorySource::Value;
    // Sheet layout: 1 captions, 2 a row outside any group, 3 RO group, 4–5 RO rows, 6 DE group, 7
    // Köln subgroup, 8 DE row, 9 footer.
    src.addRow({V::str("before any group"), V::num(0)});
    src.addGroup(u"Tara : RO (2)"_qs, 0);
    src.addRow({V::str("RO"), V::num(1)});
    src.addRow({V::str("RO"), V::num(2)});
    src.addGroup(u"Tara : DE (1)"_qs, 0);
    src.addGroup(u"Oraș : Köln (1)"_qs, 1);
    src.addRow({V::str("DE"), V::num(4)});
    src.footer = true;
    src.footerValues = {std::nullopt, 7.0};

    const QString path = m_dir.filePath(QStringLiteral("Grupat.xlsx"));
    xlsx::writeWorkbook(path, src);
    const QJsonObject book = readBack(path);
    const QJsonObject cells = book[u"cells"].toObject();

    QCOMPARE(cells[u"A3"][u"value"].toString(), u"Tara : RO (2)"_qs);
    QVERIFY(cells[u"A3"][u"bold"].toBool());
    // A group row writes its caption in column A only.
    QVERIFY(!cells.contains(u"B3"_qs));
    QCOMPARE(cells[u"A7"][u"value"].toString(), u"Oraș : Köln (1)"_qs);
    QCOMPARE(cells[u"B8"][u"value"].toDouble(), 4.0);
    // The footer range runs from the first to the last grid row and includes group rows, whose B
    // cells are empty.
    QCOMPARE(cells[u"B9"][u"value"].toString(), u"=SUBTOTAL(9,B2:B8)"_qs);
    QCOMPARE(cells[u"B9"][u"cached"].toDouble(), 7.0);
    QCOMPARE(book[u"autofilter"].toString(), u"A1:B8"_qs);

    // Row -> outline level; rows not listed have none. Nothing is hidden.
    const QJsonObject outline{{u"4"_qs, 1}, {u"5"_qs, 1}, {u"7"_qs, 1}, {u"8"_qs, 2}};
    QCOMPARE(book[u"outline"].toObject(), outline);
    QVERIFY(book[u"hidden"].toArray().isEmpty());
    // false means each group's caption row sits above the rows it groups.
    QCOMPARE(book[u"summaryBelow"], QJsonValue(false));
}

void TestXlsx::emptyGridKeepsHeaderAndFooter()
{
    MemorySource src;
    src.columns = {col("Articol", CellKind::Text), col("Kg", CellKind::Number), col("Kg2", CellKind::Number)};
    src.footer = true;
    // Only column C has a footer value, and it is zero.
    src.footerValues = {std::nullopt, std::nullopt, 0.0};

    const QString path = m_dir.filePath(QStringLiteral("Gol.xlsx"));
    xlsx::writeWorkbook(path, src);
    const QJsonObject book = readBack(path);
    const QJsonObject cells = book[u"cells"].toObject();
    // QJsonObject keys come back sorted. Only the three captions and C's footer exist, and B2 is
    // absent because its footer is nullopt.
    QCOMPARE(cells.keys(), (QStringList{u"A1"_qs, u"B1"_qs, u"C1"_qs, u"C2"_qs}));
    // With no rows to sum the footer carries its value alone, not a formula over the header.
    QCOMPARE(cells[u"C2"][u"value"], QJsonValue(0));
    QCOMPARE(cells[u"C2"][u"type"].toString(), u"n"_qs);
    // With no data rows the filter covers just the caption row.
    QCOMPARE(book[u"autofilter"].toString(), u"A1:C1"_qs);
}

void TestXlsx::cutsOverlongTextAtCharacter()
{
    // 40,000 two-byte letters and 20,000 emoji (two UTF-16 units each): both
    // beyond what one cell holds, the second one also in bytes per unit.
    std::string letters;
    for (int i = 0; i < 40000; ++i)
        letters += "ș";
    std::string emoji;
    for (int i = 0; i < 20000; ++i)
        emoji += "😀";
    MemorySource src;
    src.columns = {col("Nota", CellKind::Text), col("Emoji", CellKind::Text)};
    src.addRow({MemorySource::Value{CellKind::Text, 0, letters}, MemorySource::Value{CellKind::Text, 0, emoji}});

    const QString path = m_dir.filePath(QStringLiteral("Lung.xlsx"));
    xlsx::writeWorkbook(path, src);
    const QJsonObject cells = readBack(path)[u"cells"].toObject();
    const QString a2 = cells[u"A2"][u"value"].toString();
    const QString b2 = cells[u"B2"][u"value"].toString();
    // Text is cut at 32767 UTF-16 units, the spreadsheet limit for one cell.
    QCOMPARE(a2.size(), 32767);
    QVERIFY(a2.count(u'ș') == 32767);
    QCOMPARE(b2.size(), 32766); // 16,383 whole emoji; half of one would be a broken character
    // 32767 is odd, so the unit limit falls in the middle of the 16384th emoji, and that emoji is
    // dropped whole.
    QCOMPARE(b2, QString::fromUtf8("😀").repeated(16383));
}

void TestXlsx::replacesExistingFile()
{
    const QString path = m_dir.filePath(QStringLiteral("Inlocuit.xlsx"));
    // Placeholder bytes that openpyxl can't read, so a successful readBack proves the file was
    // replaced.
    writeFile(path, "an older file");
    MemorySource src;
    src.columns = {col("Cod", CellKind::Text)};
    src.addRow({MemorySource::Value::str("nou")});
    xlsx::writeWorkbook(path, src);
    QCOMPARE(readBack(path)[u"cells"][u"A2"][u"value"].toString(), u"nou"_qs);
    // No name containing .tmp may remain beside the result.
    QVERIFY(!entries(m_dir.path()).join(u'|').contains(u".tmp"_qs));
}

void TestXlsx::writesUnderLongestFileName()
{
    // 255 bytes is the usual limit of one name; the temporary file must not need more.
    const QString path = m_dir.filePath(QString(250, u'a') + u".xlsx"_qs);
    MemorySource src;
    src.columns = {col("Cod", CellKind::Text)};
    src.addRow({MemorySource::Value::str("lung")});
    xlsx::writeWorkbook(path, src);
    QCOMPARE(readBack(path)[u"cells"][u"A2"][u"value"].toString(), u"lung"_qs);
}

// Folder and file named with letters that no Romanian code page holds (ș, ț
// with a comma below) next to ones that all do (ă, î, â).
void TestXlsx::writesIntoFolderWithRomanianLetters()
{
    const QString folder = m_dir.filePath(u"Rapoarte ședință ăîâ"_qs);
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + u"/Țară ș.xlsx"_qs;
    MemorySource src;
    src.columns = {col("Cod", CellKind::Text)};
    src.addRow({MemorySource::Value::str("țară")});
    xlsx::writeWorkbook(path, src);
    // The folder holds exactly the target, under its exact name, with no temporary file left
    // beside it.
    QCOMPARE(entries(folder), QStringList{u"Țară ș.xlsx"_qs});
    QCOMPARE(readBack(path)[u"cells"][u"A2"][u"value"].toString(), u"țară"_qs);
}

void TestXlsx::reportsUncreatableFile_data()
{
    // relative is resolved inside a fresh folder that holds a file fisier and an empty folder
    // dosar. reason is the POSIX error text expected after the path.
    QTest::addColumn<QString>("relative");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder does not exist") << u"lipsa/Raport.xlsx"_qs << u"No such file or directory"_qs;
    QTest::newRow("folder is a file") << u"fisier/Raport.xlsx"_qs << u"Not a directory"_qs;
    QTest::newRow("target is a folder") << u"dosar"_qs << u"Is a directory"_qs;
}

void TestXlsx::reportsUncreatableFile()
{
    QFETCH(QString, relative);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    writeFile(dir.filePath(u"fisier"_qs), "keep");
    QVERIFY(QDir(dir.path()).mkdir(u"dosar"_qs));
    // Snapshot taken before the export, so the test can check that a failure creates, removes and
    // changes nothing.
    const QStringList before = entries(dir.path());

    MemorySource src;
    src.columns = {col("Cod", CellKind::Text)};
    src.addRow({MemorySource::Value::str("x")});
    const QString path = dir.filePath(relative);
    const QString message = exportError(path, src);
#ifdef Q_OS_WIN
    // Windows words its reasons itself, in the user's language.
    const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(path));
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
#else
    // Message format: Cannot create file, the quoted path, a full stop, then the system's reason.
    QCOMPARE(message, QStringLiteral("Cannot create file \"%1\". %2").arg(path, reason));
#endif
    QCOMPARE(entries(dir.path()), before);
    QCOMPARE(fileBytes(dir.filePath(u"fisier"_qs)), QByteArray("keep"));
    QVERIFY(entries(dir.filePath(u"dosar"_qs)).isEmpty());
}

void TestXlsx::failedCloseKeepsExistingFile()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes writing the package fail, as a full disk would,
    // which no permission bit can do for root.
    const QString path = m_dir.filePath(QStringLiteral("Plin.xlsx"));
    writeFile(path, "the earlier export");
    MemorySource src;
    src.columns = {col("Nr", CellKind::Number)};
    // Enough rows that the package passes the 64 KiB limit set below.
    src.extraRows = 100000;

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default a write past RLIMIT_FSIZE raises SIGXFSZ and ends the process. Ignored, the write
    // fails with an error the exporter can report.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered, which leaves the hard limit free for the restore below.
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString message = exportError(path, src);
    // Limit and signal are restored before any check, because a failing check returns from the
    // function and would leave the limit on for later tests.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(path);
    QVERIFY2(message.startsWith(prefix) && message.size() > prefix.size(), qPrintable(message));
    // The earlier file stays byte for byte, and no temporary file is left behind.
    QCOMPARE(fileBytes(path), QByteArray("the earlier export"));
    QVERIFY(!entries(m_dir.path()).join(u'|').contains(u".tmp"_qs));
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestXlsx::progressAndCancel_data()
{
    // The progress callback returns false, which cancels the export, on the call whose done equals
    // this value.
    QTest::addColumn<int64_t>("cancelAt");      // 0 = never
    QTest::addColumn<bool>("existing");        // a file of that name is there before
    QTest::addColumn<QList<qint64>>("calls");  // the `done` of each call
    // With 25000 rows, progress is reported every 10000 rows and once at the end. No call comes
    // after one that returns false.
    QTest::newRow("runs to the end") << int64_t(0) << false << QList<qint64>{10000, 20000, 25000};
    QTest::newRow("cancelled, no file before") << int64_t(20000) << false << QList<qint64>{10000, 20000};
    QTest::newRow("cancelled, file before") << int64_t(10000) << true << QList<qint64>{10000};
    // Returning false on the final call still cancels, and nothing is written.
    QTest::newRow("cancelled at the very end") << int64_t(25000) << false << QList<qint64>{10000, 20000, 25000};
}

void TestXlsx::progressAndCancel()
{
    QFETCH(int64_t, cancelAt);
    QFETCH(bool, existing);
    QFETCH(QList<qint64>, calls);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"Mare.xlsx"_qs);
    if (existing)
        writeFile(path, "keep");

    MemorySource src;
    src.columns = {col("Nr", CellKind::Number)};
    src.extraRows = 25000;
    QList<qint64> seen;
    const QString message = exportError(path, src, [&](int64_t done, int64_t total) {
        seen << done;
        // Returning true continues. total must equal the row count, and any other total cancels at
        // once.
        return total == 25000 && done != cancelAt;
    });
    QCOMPARE(seen, calls);
    if (cancelAt == 0) {
        QCOMPARE(message, QString());
        const QJsonObject cells = readBack(path)[u"cells"].toObject();
        // The caption cell plus one cell per row: 1 + 25000, with no footer.
        QCOMPARE(cells.size(), 25001);
        QCOMPARE(cells[u"A25001"][u"value"].toDouble(), 24999.0);
    } else {
        QCOMPARE(message, u"Export cancelled"_qs);
        // A cancel leaves only the file that was there before, and no partial or temporary file.
        QCOMPARE(entries(dir.path()), existing ? QStringList{u"Mare.xlsx"_qs} : QStringList());
        if (existing)
            QCOMPARE(fileBytes(path), QByteArray("keep"));
    }
}

// A sheet holds 1,048,576 rows: with the captions and the footer, 1,048,574
// lines; the next goes on a sheet of its own, and the sheets' names say
// which lines each holds.
void TestXlsx::continuesPastAFullSheet()
{
    MemorySource src;
    src.columns = {col("Nr", CellKind::Number)};
    // One real row plus 1048574 blank ones makes 1048575 grid rows. 1048574 fit on the first sheet
    // between captions and footer, so exactly one spills over.
    src.addRow({MemorySource::Value::num(1)});
    src.extraRows = 1048575 - 1;
    src.extraRowsBlank = true;
    src.footer = true;
    src.footerValues = {1.0};
    const QString path = m_dir.filePath(u"Plin.xlsx"_qs);
    xlsx::writeWorkbook(path, src);
    const QJsonObject second = readBack(path, 1);
    // Sheet names give the one-based grid rows each sheet holds.
    QCOMPARE(second[u"sheets"].toArray(), (QJsonArray{u"Randuri 1-1048574"_qs, u"Randuri 1048575-1048575"_qs}));
    QCOMPARE(second[u"autofilter"].toString(), u"A1:A2"_qs);
    QCOMPARE(second[u"cells"][u"A1"][u"value"].toString(), u"Nr"_qs);
    // A one-row range is written as a single cell, A2, not A2:A2.
    QCOMPARE(second[u"cells"][u"A3"][u"value"].toString(), u"=SUBTOTAL(9,A2)"_qs);
    // Each sheet's cached footer is the sum of its own rows. The spilled row is blank, so it is 0,
    // while the first sheet carries the 1.
    QCOMPARE(second[u"cells"][u"A3"][u"cached"].toDouble(), 0.0);
    const QJsonObject first = readBack(path, 0);
    QCOMPARE(first[u"autofilter"].toString(), u"A1:A1048575"_qs);
    // The footer takes the sheet's last row, 1048576.
    QCOMPARE(first[u"cells"][u"A1048576"][u"value"].toString(), u"=SUBTOTAL(9,A2:A1048575)"_qs);
    QCOMPARE(first[u"cells"][u"A1048576"][u"cached"].toDouble(), 1.0);
}

// With a small limit set for the test: every sheet of a part has the
// captions, its rows in order, an autofilter over them and a footer that
// sums its own rows; groups keep their outline across the cut; the sheets
// given after the grid follow the parts.
void TestXlsx::continuedSheetsEachHaveCaptionsAndFooter()
{
    // Sets the limit to 3 rows per sheet and puts back 0 when the test leaves, even through a
    // failed check's early return.
    struct Limit {
        Limit() { xlsx::setRowsPerSheet(3); }
        ~Limit() { xlsx::setRowsPerSheet(0); }
    } limit;
    MemorySource src;
    src.columns = {col("Tara", CellKind::Text), col("Kg", CellKind::Number, 64, "#,##0.000")};
    using V = MemorySource::Value;
    src.addGroup(u"Tara : RO (3)"_qs, 0);
    src.addRow({V::str("RO"), V::num(1.5)});
    src.addRow({V::str("RO"), V::num(2)});
    src.addRow({V::str("RO"), V::num(4)});
    src.addGroup(u"Tara : DE (2)"_qs, 0);
    src.addRow({V::str("DE"), V::num(8)});
    src.addRow({V::str("DE"), V::num(-16.25)});
    src.footer = true;
    src.footerValues = {std::nullopt, -0.75};
    // A one-cell summary sheet, expected as the fourth sheet after the three parts.
    xlsx::TableSheet summary{u"Declaratie"_qs, {{xlsx::SheetCell{CellKind::Number, -0.75, {}, {}, false, false}}}};
    const QString path = m_dir.filePath(u"Parti.xlsx"_qs);
    xlsx::writeWorkbook(path, src, {}, {summary});

    struct Part {
        QStringList tara;
        QList<double> kg; // 0 where the row is a group line
        QString footerFormula;
        double footer;
        QJsonObject outline;
    };
    // Seven grid rows, two groups and five data rows, are cut 3, 3 and 1. The second part opens
    // with an RO row whose group caption stayed on the first sheet, yet that row keeps outline
    // level 1. Footers sum each part alone: 1.5 + 2 = 3.5 and 4 + 8 = 12.
    const QList<Part> parts{
        {{u"Tara : RO (3)"_qs, u"RO"_qs, u"RO"_qs}, {0, 1.5, 2}, u"=SUBTOTAL(9,B2:B4)"_qs, 3.5, {{u"3"_qs, 1}, {u"4"_qs, 1}}},
        {{u"RO"_qs, u"Tara : DE (2)"_qs, u"DE"_qs}, {4, 0, 8}, u"=SUBTOTAL(9,B2:B4)"_qs, 12, {{u"2"_qs, 1}, {u"4"_qs, 1}}},
        {{u"DE"_qs}, {-16.25}, u"=SUBTOTAL(9,B2)"_qs, -16.25, {{u"2"_qs, 1}}},
    };
    for (int i = 0; i < parts.size(); ++i) {
        const QJsonObject book = readBack(path, i);
        if (i == 0)
            QCOMPARE(book[u"sheets"].toArray(), (QJsonArray{u"Randuri 1-3"_qs, u"Randuri 4-6"_qs, u"Randuri 7-7"_qs, u"Declaratie"_qs}));
        const QJsonObject cells = book[u"cells"].toObject();
        const Part &p = parts[i];
        QCOMPARE(cells[u"A1"][u"value"].toString(), u"Tara"_qs);
        QCOMPARE(cells[u"B1"][u"value"].toString(), u"Kg"_qs);
        QVERIFY(cells[u"A1"][u"bold"].toBool());
        QCOMPARE(book[u"freeze"].toString(), u"A2"_qs);
        // The filter runs from the captions to the part's last row, that is, one row per line plus
        // the caption row.
        QCOMPARE(book[u"autofilter"].toString(), u"A1:B%1"_qs.arg(p.tara.size() + 1));
        for (int r = 0; r < p.tara.size(); ++r) {
            QCOMPARE(cells[u"A%1"_qs.arg(r + 2)][u"value"].toString(), p.tara[r]);
            // kg is 0 on group lines, whose B cells are not checked.
            if (p.kg[r] != 0)
                QCOMPARE(cells[u"B%1"_qs.arg(r + 2)][u"value"].toDouble(), p.kg[r]);
        }
        const QString footer = u"B%1"_qs.arg(p.tara.size() + 2);
        QCOMPARE(cells[footer][u"value"].toString(), p.footerFormula);
        QCOMPARE(cells[footer][u"cached"].toDouble(), p.footer);
        QCOMPARE(cells[footer][u"format"].toString(), u"#,##0.00"_qs);
        QCOMPARE(book[u"outline"].toObject(), p.outline);
    }
    // Sheet index 3 is the summary, holding its single number.
    QCOMPARE(readBack(path, 3)[u"cells"][u"A1"][u"value"].toDouble(), -0.75);
}

// Numbers in the sheet's XML are plain decimals whatever LC_NUMERIC the
// process was started with; ctest runs this program a second time under a
// comma-decimal locale, where the check below makes sure that locale is in force.
void TestXlsx::numbersAreForMachines()
{
#ifdef Q_OS_WIN
    // The Windows C runtime starts in "C" whatever the regional settings;
    // here it takes the user's, as any library in the process may make it.
    if (qEnvironmentVariableIsSet("WPELVARO_COMMA_LOCALE"))
        setlocale(LC_ALL, "");
#endif
    // Confirms the comma locale is in force, so that the second run really writes under it.
    if (qEnvironmentVariableIsSet("WPELVARO_COMMA_LOCALE"))
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
    MemorySource src;
    src.columns = {col("Cantitate", CellKind::Number, 43, "#,##0.000"), col("Pret", CellKind::Number, 80),
                   col("Moment", CellKind::DateTime, 101)};
    using V = MemorySource::Value;
    src.addRow({V::num(1234567.891), V::num(-0.5), V::num(45764.5, CellKind::DateTime)});
    src.addRow({V::num(0.001), V::num(1e-7), V::num(45764.25, CellKind::DateTime)});
    src.footer = true;
    // Footer values differ from the cell sums, which lets A4 show that the cached value is the one
    // given.
    src.footerValues = {1234567.892, -0.4999999, std::nullopt};
    const QString path = m_dir.filePath(QStringLiteral("numbers.xlsx"));
    xlsx::writeWorkbook(path, src);

    const hostpython::Run reader = hostpython::run(
        {hostpython::fileArg(qEnvironmentVariable("WPELVARO_SOURCE_DIR") + QStringLiteral("/tests/fixtures/xlsx/sheet_numbers.py")),
         hostpython::fileArg(path)});
    QVERIFY2(reader.ok, reader.err.constData());
    const QJsonObject out = QJsonDocument::fromJson(reader.out).object();
    // The script's bad list must come back empty.
    QCOMPARE(out[u"bad"].toArray(), QJsonArray());
    const QJsonObject numbers = out[u"numbers"].toObject();
    QCOMPARE(numbers[u"sheet1/A2"].toString(), u"1234567.891"_qs);
    QCOMPARE(numbers[u"sheet1/B2"].toString(), u"-0.5"_qs);
    QCOMPARE(numbers[u"sheet1/C2"].toString(), u"45764.5"_qs);
    QCOMPARE(numbers[u"sheet1/A3"].toString(), u"0.001"_qs);
    // Compared as a double, since the text may use exponent notation.
    QCOMPARE(numbers[u"sheet1/B3"].toString().toDouble(), 1e-7);
    QCOMPARE(numbers[u"sheet1/A4"].toString(), u"1234567.892"_qs); // the footer's cached value
    // Keys ending in @width count the column widths written out, and there are at least three for
    // three columns.
    int widths = 0;
    for (auto it = numbers.begin(); it != numbers.end(); ++it)
        if (it.key().endsWith(u"@width"))
            ++widths;
    QVERIFY(widths >= 3);
    // And openpyxl, an independent reader, takes the file with these values.
    const QJsonObject cells = readBack(path)[u"cells"].toObject();
    QCOMPARE(cells[u"A2"][u"value"].toDouble(), 1234567.891);
    QCOMPARE(cells[u"B2"][u"value"].toDouble(), -0.5);
}

void TestXlsx::numberColumnsFitTheirValues_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("footer");
    // minChars is the length of the value as a spreadsheet shows it, given in the comment after
    // each row.
    QTest::addColumn<double>("minChars"); // the value as the spreadsheet shows it
    QTest::newRow("general, seven digits and three decimals") << QString() << 1234567.891 << false << 11.0;     // 1234567.891
    QTest::newRow("general, negative") << QString() << -1234567.891 << false << 12.0;                           // -1234567.891
    QTest::newRow("general, ten million") << QString() << 10000000.0 << false << 8.0;                          // 10000000
    QTest::newRow("general, a ten-thousandth") << QString() << 0.0001 << false << 6.0;                         // 0.0001
    QTest::newRow("general, more digits than it shows") << QString() << 0.1 + 0.2 << false << 11.0;            // 0.300000000
    QTest::newRow("grouped with three decimals") << u"#,##0.000"_qs << 1234567.891 << false << 13.0;            // 1,234,567.891
    // The footer shows 1234567890.123 as 1,234,567,890.12, 16 characters, and 17.6 is 1.1 times
    // that for the bold face.
    QTest::newRow("footer sum, bold, two decimals") << QString() << 1234.5 << true << 17.6;                     // 1,234,567,890.12, bold
}

void TestXlsx::numberColumnsFitTheirValues()
{
    QFETCH(QString, format);
    QFETCH(double, value);
    QFETCH(bool, footer);
    QFETCH(double, minChars);
    // A column 43 pixels wide on screen, as the report's quantity column.
    MemorySource src;
    // 43 pixels is about 6.1 characters, narrower than every value here, so the width has to come
    // from the values.
    src.columns = {ColumnSpec{u"cant"_qs, 43, CellKind::Number, format}, col("Cod", CellKind::Text, 43)};
    using V = MemorySource::Value;
    src.addRow({V::num(value), V::str("A")});
    // A narrower second value, so the widest cell decides the width.
    src.addRow({V::num(1), V::str("B")});
    if (footer) {
        src.footer = true;
        src.footerValues = {1234567890.123, std::nullopt};
    }
    const QString path = m_dir.filePath(QStringLiteral("Lat.xlsx"));
    xlsx::writeWorkbook(path, src);
    const QJsonObject book = readBack(path);
    const double width = book[u"widths"][u"A"].toDouble();
    // A spreadsheet program's optimal width leaves padding either side:
    // LibreOffice makes 1234567.891 31.7 mm wide where 12.71 characters
    // measure 31.4 mm, that is its characters and 1.83 more.
    QVERIFY2(width >= minChars + 1.83, qPrintable(QString::number(width)));
    // For 1234567.891 in General the width must land in [12.83, 15).
    QVERIFY2(width < minChars + 4, qPrintable(QString::number(width))); // wide enough, not wider than needed
    // A text column keeps the grid's width.
    QVERIFY(qAbs(book[u"widths"][u"B"].toDouble() * 7 - 43) < 1);
}

void TestXlsx::writesSummarySheetAfterTheGrid()
{
    MemorySource src;
    src.columns = {col("Kg", CellKind::Number)};
    src.addRow({MemorySource::Value::num(2)});
    using xlsx::SheetCell;
    // SheetCell fields as used here: kind, number, text, format, bold, warning.
    auto text = [](const char *t, bool bold = false, bool warning = false) {
        return SheetCell{CellKind::Text, 0, QString::fromUtf8(t), {}, bold, warning};
    };
    auto num = [](double n, bool bold = false) { return SheetCell{CellKind::Number, n, {}, u"#,##0.000"_qs, bold, false}; };
    // The empty {} row leaves row 3 with no cells.
    xlsx::TableSheet sheet{u"Declaratie"_qs,
                           {{text("Firma: Demo")},
                            {text("Grila filtrata", false, true)},
                            {},
                            {text("material", true), text("total, kg", true)},
                            {text("Plastic PET"), num(1234.567)},
                            {text("TOTAL", true), num(-0.5, true)}}};
    const QString path = m_dir.filePath(QStringLiteral("Doua.xlsx"));
    xlsx::writeWorkbook(path, src, {}, {sheet});

    const QJsonObject first = readBack(path, 0);
    // A grid that fits on one sheet keeps the name Sheet1, and the given sheets follow it.
    QCOMPARE(first[u"sheets"].toArray(), (QJsonArray{u"Sheet1"_qs, u"Declaratie"_qs}));
    QCOMPARE(first[u"cells"][u"A2"][u"value"].toDouble(), 2.0);

    const QJsonObject second = readBack(path, 1);
    const QJsonObject cells = second[u"cells"].toObject();
    // Sorted keys. Row 3 has nothing, and rows 4 to 6 fill both columns.
    QCOMPARE(cells.keys(), (QStringList{u"A1"_qs, u"A2"_qs, u"A4"_qs, u"A5"_qs, u"A6"_qs, u"B4"_qs, u"B5"_qs, u"B6"_qs}));
    QCOMPARE(cells[u"A1"][u"value"].toString(), u"Firma: Demo"_qs);
    // A warning cell gets a colour, while plain cells read back with a null colour.
    QCOMPARE(cells[u"A2"][u"color"].toString(), u"FFC00000"_qs);
    QVERIFY(cells[u"A1"][u"color"].isNull());
    QVERIFY(cells[u"A4"][u"bold"].toBool());
    QCOMPARE(cells[u"B5"][u"value"].toDouble(), 1234.567);
    QCOMPARE(cells[u"B5"][u"type"].toString(), u"n"_qs);
    QCOMPARE(cells[u"B5"][u"format"].toString(), u"#,##0.000"_qs);
    QCOMPARE(cells[u"B6"][u"value"].toDouble(), -0.5);
    QVERIFY(cells[u"B6"][u"bold"].toBool());
    QVERIFY(!cells[u"B5"][u"bold"].toBool());
    // The material column fits "Plastic PET", the number column "1,234.567".
    QVERIFY(second[u"widths"][u"A"].toDouble() >= 11);
    // "Plastic PET" is 11 characters and "1,234.567" is 9.
    QVERIFY(second[u"widths"][u"B"].toDouble() >= 9);
}

// Creates a core application without a GUI and runs the class's slots. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestXlsx)
#include "tst_xlsx.moc"
