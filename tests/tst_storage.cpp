/*
 * Checks the remembered-login store. writeLoginJson and readLoginJson convert an optional
 * two-field row to and from JSON with a fixed single-table layout, and saveLoginFile and
 * loadLoginFile move those bytes to and from disk. rememberedLoginPath derives the file location
 * from HOME and XDG_CONFIG_HOME. Results are compared through describe(), so NULL, empty text and
 * no row stay distinct. Damaged input must raise AppError starting with a fixed prefix, and a
 * failed save must leave the earlier file and no stray files behind.
 */
#include "platform/Error.h"
#include "platform/storage/LoginStore.h"

#include <QDir>
#include <QScopeGuard>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#ifndef _WIN32
#include <sys/resource.h>
#endif
#endif

using storage::LoginRow;
using OptRow = std::optional<LoginRow>;
// Registering the type lets QTest::addColumn and QFETCH carry an optional row, including an empty
// one for "no row".
Q_DECLARE_METATYPE(OptRow)

namespace {

// Renders a row as text for QCOMPARE. Quotes mark values, so an empty company prints company=""
// while a NULL one prints company=NULL. A missing row prints <no row>, which differs from a row
// whose two fields are both NULL.
QString describe(const OptRow &row)
{
    if (!row)
        return QStringLiteral("<no row>");
    auto field = [](const std::optional<QString> &v) {
        return v ? QStringLiteral("\"%1\"").arg(*v) : QStringLiteral("NULL");
    };
    return QStringLiteral("company=%1 username=%2").arg(field(row->company), field(row->username));
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // U+1F600, outside the basic plane

// A file of the documented form around the given RowList, the way another
// writer of the format may lay it out.
QByteArray fileWithRows(const QByteArray &rowList, bool bom = true)
{
    // The byte-order mark can be left off, which readsVariants checks.
    QByteArray doc = bom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    // Only the keys a minimal writer may emit appear here, fewer than writeLoginJson writes (see
    // writesExactBytes). A reader must accept both.
    doc += R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","Name":"dsLogin","TabID":0,)"
           R"("ColumnList":[{"class":"Column","Name":"company","DataType":"WideString","Size":200},)"
           R"({"class":"Column","Name":"username","DataType":"WideString","Size":200}],)"
           R"("ConstraintList":[],"ViewList":[],"RowList":)";
    doc += rowList;
    // Closes the table and TableList, adds RelationList inside Manager, then closes Manager, FDBS
    // and the document.
    doc += R"(}],"RelationList":[]}}})";
    return doc;
}

QString damagedPrefix()
{
    // Every damaged-file message starts with this text, and the specific reason follows it.
    return QStringLiteral("The remembered-login file is damaged: ");
}

} // namespace

// The slots are declared here and defined after the class.
class TestStorage : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void writesExactBytes();
    void writesEmptyTable();
    void readsHandWrittenFileWithJournal();
    void readsVariants_data();
    void readsVariants();
    void rejectsDamaged_data();
    void rejectsDamaged();
    void rejectsEveryTruncation();
    void saveAndLoad();
    void saveFailsOnBadTarget_data();
    void saveFailsOnBadTarget();
    void failedWriteKeepsOldFile();
    void loadErrors();
    void pathRule_data();
    void pathRule();
    void createsMissingFolder_data();
    void createsMissingFolder();
};

void TestStorage::roundTrip_data()
{
    QTest::addColumn<OptRow>("row");
    QString controls;
    // The loop covers every code unit from 0 to 0x1F, NUL included.
    for (char16_t c = 0; c < 0x20; ++c)
        controls += QChar(c);
    QTest::newRow("plain") << OptRow(LoginRow{u"ACME SRL"_qs, u"ion"_qs});
    QTest::newRow("quote backslash slash")
        << OptRow(LoginRow{u"a\"b\\c/d"_qs, u"\\\\server/share \"x\""_qs});
    QTest::newRow("control characters") << OptRow(LoginRow{controls, u"tab\there\r\nnext\x7F"_qs});
    QTest::newRow("diacritics") << OptRow(LoginRow{u"Societatea ăîșțâ ĂÎȘȚÂ"_qs, u"ştefan ţ"_qs});
    QTest::newRow("emoji") << OptRow(LoginRow{kEmoji + u" firma "_qs + kEmoji, kEmoji});
    QTest::newRow("empty strings are values") << OptRow(LoginRow{QString(), QString()});
    QTest::newRow("NULL username") << OptRow(LoginRow{u"ACME"_qs, std::nullopt});
    QTest::newRow("NULL company") << OptRow(LoginRow{std::nullopt, u"ion"_qs});
    QTest::newRow("both NULL") << OptRow(LoginRow{});
    // The values exceed the declared column size of 200 and must come back whole, so the size is
    // not enforced.
    QTest::newRow("longer than the column") << OptRow(LoginRow{QString(300, u'x'), QString(201, u'ș')});
    QTest::newRow("no row") << OptRow();
}

void TestStorage::roundTrip()
{
    QFETCH(OptRow, row);
    const QByteArray bytes = storage::writeLoginJson(row);
    QCOMPARE(describe(storage::readLoginJson(bytes)), describe(row));
    // An empty string must stay distinct from NULL through the file.
    if (row && row->company)
        QVERIFY(storage::readLoginJson(bytes)->company.has_value());
}

void TestStorage::writesExactBytes()
{
    const LoginRow row{QStringLiteral("q\"b\\s/\b\t\n\f\r") + QChar(1) + QChar(0x1F) + u"~ș"_qs + kEmoji,
                       std::nullopt};
    const QByteArray expected =
        "\xEF\xBB\xBF"
        R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","Name":"dsLogin","TabID":0,"ColumnList":[)"
        R"({"class":"Column","Name":"company","DataType":"WideString","Size":200,"Searchable":true,"AllowNull":true,)"
        R"("Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":"company"},)"
        R"({"class":"Column","Name":"username","DataType":"WideString","Size":200,"Searchable":true,"AllowNull":true,)"
        R"("Base":true,"OAllowNull":true,"OInUpdate":true,"OInWhere":true,"OriginColName":"username"}],)"
        R"("ConstraintList":[],"ViewList":[],"RowList":[{"RowID":0,"Original":{"company":)"
        R"("q\"b\\s\/\b\t\n\f\r\u0001\u001F~)"
        "\xC8\x99"                     // ș in two bytes
        "\xED\xA0\xBD\xED\xB8\x80"     // U+1F600 as two surrogates of three bytes each
        R"("}}]}],"RelationList":[]}}})";
    // The comparison is byte for byte, so any change in spacing or key order fails.
    QCOMPARE(storage::writeLoginJson(row), expected);
}

void TestStorage::writesEmptyTable()
{
    // Writing without a row still produces the whole table, with an empty RowList.
    const QByteArray bytes = storage::writeLoginJson(std::nullopt);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF{\"FDBS\":{\"Version\":16,"));
    QVERIFY(bytes.contains(R"("RowList":[]}],"RelationList":[]}}})"));
    QVERIFY(!bytes.contains('\n'));
    // With no row, no RowID is written.
    QVERIFY(!bytes.contains("RowID"));
}

void TestStorage::readsHandWrittenFileWithJournal()
{
    // Laid out with line breaks and members we do not know, an edited row
    // carrying both value sets, and the journal that lists the change.
    const QByteArray file = "\xEF\xBB\xBF"
                            R"({"FDBS": {"Version": 16, "Manager": {"UpdatesRegistry": true,
  "TableList": [{"class": "Table", "Name": "dsLogin", "SourceName": "dsLogin", "TabID": 0, "MinimumCapacity": 50,
    "ColumnList": [
      {"class": "Column", "Name": "company", "SourceName": "company", "DataType": "WideString", "Size": 200,
       "Searchable": true, "AllowNull": true, "Base": true, "OriginColName": "company"},
      {"class": "Column", "Name": "username", "DataType": "WideString", "Size": 200, "AllowNull": true}],
    "ConstraintList": [], "ViewList": [],
    "RowList": [
      {"RowID": 0, "RowState": "Modified",
       "Original": {"company": "Firma Veche", "username": "ion"},
       "Current": {"company": "Firma \u0218tefan \/ \"Nou\"", "username": "mari\u0061"}},
      {"RowID": 1, "RowState": "Inserted", "Current": {"company": "second row"}}],
    "UpdatesJournal": {"Changes": [{"RowID": 0}, {"RowID": 1}]}}],
  "RelationList": []}}}
)";
    QCOMPARE(describe(storage::readLoginJson(file)),
             describe(LoginRow{u"Firma Ștefan / \"Nou\""_qs, u"maria"_qs}));
}

void TestStorage::readsVariants_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<OptRow>("expected");
    const QByteArray emoji4 = "\xF0\x9F\x98\x80";
    const QByteArray emoji33 = "\xED\xA0\xBD\xED\xB8\x80";
    const OptRow ab = LoginRow{u"A"_qs, u"B"_qs};

    // Each row pairs a file another writer could produce with the row it must read as.
    QTest::newRow("Original only") << fileWithRows(R"([{"RowID":0,"Original":{"company":"A","username":"B"}}])")
                                   << ab;
    QTest::newRow("no byte-order mark")
        << fileWithRows(R"([{"RowID":0,"Original":{"company":"A","username":"B"}}])", false) << ab;
    // Current is preferred even when it comes before Original, and Original's values are then
    // ignored.
    QTest::newRow("Current before Original")
        << fileWithRows(R"([{"Current":{"company":"A","username":"B"},"Original":{"company":"x"}}])") << ab;
    // A null Current counts as absent, so Original is used.
    QTest::newRow("Current null falls back")
        << fileWithRows(R"([{"RowID":0,"Current":null,"Original":{"company":"A","username":"B"}}])") << ab;
    QTest::newRow("emoji in four bytes")
        << fileWithRows(R"([{"Original":{"company":")" + emoji4 + R"("}}])")
        << OptRow(LoginRow{kEmoji, std::nullopt});
    QTest::newRow("emoji as surrogates of three bytes")
        << fileWithRows(R"([{"Original":{"company":"x)" + emoji33 + R"(y"}}])")
        << OptRow(LoginRow{u"x"_qs + kEmoji + u"y"_qs, std::nullopt});
    QTest::newRow("emoji as escaped surrogates")
        << fileWithRows(R"([{"Original":{"username":"\uD83D\ude00"}}])") << OptRow(LoginRow{std::nullopt, kEmoji});
    // A JSON null reads as NULL, not as empty text.
    QTest::newRow("JSON null is NULL") << fileWithRows(R"([{"Original":{"company":null,"username":"B"}}])")
                                       << OptRow(LoginRow{std::nullopt, u"B"_qs});
    QTest::newRow("unknown members and value columns")
        << fileWithRows(R"([{"RowID":0,"X":[1,2.5e3,-0.5,true,false,null,{}],"Original":{"other":7,"company":"A","username":"B"}}])")
        << ab;
    // A row without values is still a row, with both fields NULL.
    QTest::newRow("row without values") << fileWithRows(R"([{"RowID":0}])") << OptRow(LoginRow{});
    // An empty or null RowList, a table without one, and an empty TableList all mean no row, not a
    // damaged file.
    QTest::newRow("empty row list") << fileWithRows("[]") << OptRow();
    QTest::newRow("null row list") << fileWithRows("null") << OptRow();
    QTest::newRow("no row list")
        << QByteArray(R"({"FDBS":{"Version":16,"Manager":{"TableList":[{"class":"Table","TabID":0}]}}})") << OptRow();
    QTest::newRow("no table")
        << QByteArray(R"({"FDBS":{"Version":16,"Manager":{"TableList":[],"RelationList":[]}}})") << OptRow();
}

void TestStorage::readsVariants()
{
    QFETCH(QByteArray, file);
    QFETCH(OptRow, expected);
    QCOMPARE(describe(storage::readLoginJson(file)), describe(expected));
}

void TestStorage::rejectsDamaged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("reason"); // part of the message that names the problem

    const QByteArray good = storage::writeLoginJson(LoginRow{u"ACME"_qs, u"ion"_qs});
    QTest::newRow("empty") << QByteArray() << u"the file is empty"_qs;
    QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << u"the file is empty"_qs;
    // The empty reason is contained in any message, so this row checks only the prefix.
    QTest::newRow("truncated") << good.left(good.size() / 2) << QString();
    QTest::newRow("not JSON") << QByteArray("KavTerel") << u"unexpected character 'K' at byte 0"_qs;
    // The explicit size of 3 keeps the leading NUL byte in the array.
    QTest::newRow("binary") << QByteArray("\x00\xFF\x01", 3) << u"unexpected byte 0x00"_qs;
    QTest::newRow("array at top") << QByteArray("[]") << u"not an object"_qs;
    QTest::newRow("no FDBS") << QByteArray(R"({"fdbs":{}})") << u"\"FDBS\" is missing"_qs;
    QTest::newRow("FDBS not an object") << QByteArray(R"({"FDBS":"x"})") << u"\"FDBS\" is not an object"_qs;
    QTest::newRow("TableList not a list")
        << QByteArray(R"({"FDBS":{"Manager":{"TableList":{}}}})") << u"\"TableList\" is not a list"_qs;
    QTest::newRow("table not an object")
        << QByteArray(R"({"FDBS":{"Manager":{"TableList":[5]}}})") << u"the table is not an object"_qs;
    QTest::newRow("RowList not a list") << fileWithRows(R"("rows")") << u"\"RowList\" is not a list"_qs;
    QTest::newRow("row not an object") << fileWithRows("[[]]") << u"the row is not an object"_qs;
    QTest::newRow("Current not an object") << fileWithRows(R"([{"Current":"A"}])") << u"\"Current\" is not an object"_qs;
    QTest::newRow("company a number")
        << fileWithRows(R"([{"Original":{"company":42}}])") << u"\"company\" is not a text"_qs;
    // The three rows cover a broken sequence, an overlong form and a code point past the Unicode
    // range.
    QTest::newRow("invalid UTF-8") << fileWithRows("[{\"Original\":{\"company\":\"\xC3\x28\"}}]")
                                   << u"invalid UTF-8"_qs;
    QTest::newRow("overlong UTF-8") << fileWithRows("[{\"Original\":{\"company\":\"\xE0\x80\xAF\"}}]")
                                    << u"invalid UTF-8"_qs;
    QTest::newRow("beyond U+10FFFF") << fileWithRows("[{\"Original\":{\"company\":\"\xF4\x90\x80\x80\"}}]")
                                     << u"invalid UTF-8"_qs;
    QTest::newRow("raw control in text") << fileWithRows("[{\"Original\":{\"company\":\"a\tb\"}}]")
                                         << u"control character"_qs;
    QTest::newRow("bad escape") << fileWithRows(R"([{"Original":{"company":"\x41"}}])") << u"invalid escape"_qs;
    QTest::newRow("bad unicode escape") << fileWithRows(R"([{"Original":{"company":"\u12G4"}}])")
                                        << u"invalid \\u escape"_qs;
    QTest::newRow("unterminated text") << QByteArray(R"({"FDBS":"abc)") << u"ends inside a text"_qs;
    QTest::newRow("bad number") << QByteArray(R"({"FDBS":{"Version":-}})") << u"unexpected character '}'"_qs;
    QTest::newRow("bad literal") << QByteArray(R"({"FDBS":tru})") << u"unexpected character '}'"_qs;
    QTest::newRow("missing comma") << QByteArray(R"({"FDBS":{} "x":1})") << u"unexpected character '\"'"_qs;
    QTest::newRow("trailing data") << good + "{}" << u"after the end"_qs;
    // A hundred thousand '[' must stop at the nesting limit with an error.
    QTest::newRow("deep nesting") << QByteArray(100000, '[') << u"nested more than"_qs;
    // One byte over kMaxLoginFileSize is enough to be refused for size.
    QTest::newRow("huge") << QByteArray(storage::kMaxLoginFileSize + 1, ' ') << u"larger than 1 MiB"_qs;
}

void TestStorage::rejectsDamaged()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, reason);
    // Reaching QFAIL means the file was read without error. Only AppError is caught, so any other
    // exception fails the test as well.
    try {
        storage::readLoginJson(file);
        QFAIL("a damaged file was accepted");
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(damagedPrefix()), qPrintable(e.message()));
        QVERIFY2(e.message().contains(reason), qPrintable(e.message()));
    }
}

void TestStorage::rejectsEveryTruncation()
{
    // A file cut anywhere, as after a crash of some other writer, is refused
    // rather than read as a partial row.
    const QByteArray good = storage::writeLoginJson(LoginRow{u"Firmă "_qs + kEmoji, u"\"ion\"\t"_qs});
    // Every proper prefix is tried, from the empty file up to one byte short. Cuts fall inside
    // escapes, multi-byte characters and brackets.
    for (qsizetype n = 0; n < good.size(); ++n) {
        try {
            storage::readLoginJson(good.left(n));
            QFAIL(qPrintable(QStringLiteral("a file cut to %1 bytes was accepted").arg(n)));
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(damagedPrefix()), qPrintable(e.message()));
        }
    }
}

void TestStorage::saveAndLoad()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"KavTerel.json"_qs);
    const LoginRow first{u"Întâi SRL"_qs, u"ion"_qs};
    // The first save creates the file, and the later saves replace it.
    storage::saveLoginFile(path, first);
    QCOMPARE(describe(storage::loadLoginFile(path)), describe(first));

    const LoginRow second{u"Al doilea"_qs, std::nullopt};
    storage::saveLoginFile(path, second);
    {
        // Closed before the next save: Windows cannot replace a file held open.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file holds exactly what writeLoginJson produces, with nothing added by saving.
        QCOMPARE(f.readAll(), storage::writeLoginJson(second));
    }
    QCOMPARE(describe(storage::loadLoginFile(path)), describe(second));

    // Saving no row writes an empty table, which loads back as no row.
    storage::saveLoginFile(path, std::nullopt);
    QCOMPARE(describe(storage::loadLoginFile(path)), describe(std::nullopt));
    // Replacing the file leaves no temporary files next to it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"KavTerel.json"_qs});
}

void TestStorage::saveFailsOnBadTarget_data()
{
    QTest::addColumn<QString>("relative");
    QTest::newRow("target is a folder") << u"folder"_qs;
    QTest::newRow("folder is a file") << u"file/KavTerel.json"_qs;
}

void TestStorage::saveFailsOnBadTarget()
{
    QFETCH(QString, relative);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A folder and a regular file named "file" are prepared, one for each row of
    // saveFailsOnBadTarget_data.
    QVERIFY(QDir(dir.path()).mkdir(u"folder"_qs));
    QFile marker(dir.filePath(u"file"_qs));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.write("keep");
    marker.close();
    // The listing taken now is compared after the failed save, so nothing may be left behind and
    // nothing removed.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    const QString path = dir.filePath(relative);
    try {
        storage::saveLoginFile(path, LoginRow{u"A"_qs, u"B"_qs});
        QFAIL("saving to an impossible path succeeded");
    } catch (const AppError &e) {
        const QString prefix = QStringLiteral("Cannot create file \"%1\". ").arg(path);
        QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
        // The message must go on past the prefix with the system's own reason.
        QVERIFY2(e.message().size() > prefix.size(), "the system's reason is missing");
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The target folder must not have been replaced by a file.
    QVERIFY(QFileInfo(dir.filePath(u"folder"_qs)).isDir());
}

// A new account has no ~/.config yet: the first save makes it, and nothing else.
void TestStorage::createsMissingFolder_data()
{
    // The XDG_CONFIG_HOME value is given relative to the fresh home, and an empty value means the
    // variable is unset.
    QTest::addColumn<QString>("xdg"); // relative to the fresh home; empty: unset
    QTest::addColumn<QString>("expected");
    QTest::newRow("no ~/.config") << QString() << u".config/KavTerel.json"_qs;
    QTest::newRow("XDG_CONFIG_HOME two levels missing") << u"conf/wp"_qs << u"conf/wp/KavTerel.json"_qs;
}

void TestStorage::createsMissingFolder()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows folder comes from the system; tst_windows saves into a missing one");
#endif
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // The scope guard restores both variables even when a failed QCOMPARE returns early, so later
    // tests see the original environment.
    auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (hadXdg)
            qputenv("XDG_CONFIG_HOME", oldXdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    // HOME points at an empty temporary folder, so every folder the save needs is missing at
    // first.
    qputenv("HOME", QFile::encodeName(home.path()));
    if (xdg.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(xdg)));
    const QString path = storage::rememberedLoginPath();
    QCOMPARE(path, home.filePath(expected));
    storage::saveLoginFile(path, LoginRow{u"Firma"_qs, u"ion"_qs});
    QCOMPARE(describe(storage::loadLoginFile(path)), describe(LoginRow{u"Firma"_qs, u"ion"_qs}));
    // Only the chain of folders that leads to the file.
    QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    QStringList made;
    while (it.hasNext())
        made << QDir(home.path()).relativeFilePath(it.next());
    made.sort();
    QStringList chain;
    // Walks up the expected path until "." is reached. For "conf/wp/" plus the file, the chain
    // holds the file, conf/wp and conf.
    for (QString p = expected; !p.isEmpty() && p != u"."_qs; p = QFileInfo(p).path())
        chain << p;
    chain.sort();
    // The entries found under the fresh home must equal that chain exactly, with no extra folders
    // or temporary files.
    QCOMPARE(made, chain);
}

void TestStorage::failedWriteKeepsOldFile()
{
#ifdef Q_OS_UNIX
    // A file-size limit makes the write itself fail, which no permission bit
    // can do for root; the earlier file must survive untouched.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"KavTerel.json"_qs);
    const LoginRow old{u"Vechi"_qs, u"ion"_qs};
    storage::saveLoginFile(path, old);

    // The current limit is saved so it can be put back exactly as it was.
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // SIGXFSZ is ignored so that exceeding the size limit makes the write return an error instead
    // of ending the process.
    const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The 20000-character company encodes to far more than 4096 bytes, so the write must fail
    // partway.
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString message;
    try {
        storage::saveLoginFile(path, LoginRow{QString(20000, u'x'), u"ion"_qs});
    } catch (const AppError &e) {
        message = e.message();
    }
    // The limit and the signal are restored before any check, because a failing check returns from
    // the slot early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedSignal);

    // A write failure is reported as "Cannot write file", unlike the "Cannot create file" reported
    // when the file cannot be opened.
    QVERIFY2(message.startsWith(QStringLiteral("Cannot write file \"%1\". ").arg(path)), qPrintable(message));
    QCOMPARE(describe(storage::loadLoginFile(path)), describe(old));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"KavTerel.json"_qs});
#else
    QSKIP("needs a file-size limit");
#endif
}

void TestStorage::loadErrors()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString missing = dir.filePath(u"KavTerel.json"_qs);
    // Loading a file that does not exist throws. The second call below inspects the message.
    QVERIFY_THROWS_EXCEPTION(AppError, storage::loadLoginFile(missing));
    try {
        storage::loadLoginFile(missing);
    } catch (const AppError &e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing)),
                 qPrintable(e.message()));
    }

    const QString bad = dir.filePath(u"bad.json"_qs);
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The file is twice the limit and made only of '['. It must be refused for its size before any
    // parsing could hit the nesting limit.
    f.write(QByteArray(2 * storage::kMaxLoginFileSize, '['));
    f.close();
    try {
        storage::loadLoginFile(bad);
        QFAIL("a huge file was accepted");
    } catch (const AppError &e) {
        // The message names the file and the size reason.
        QVERIFY2(e.message().contains(bad) && e.message().contains(u"damaged: it is larger than 1 MiB"_qs),
                 qPrintable(e.message()));
    }
}

void TestStorage::pathRule_data()
{
    // A null QByteArray means the variable is unset, while QByteArray("") sets it to empty. The
    // two are separate rows.
    QTest::addColumn<QByteArray>("xdg"); // null = unset
    QTest::addColumn<QByteArray>("home");
    QTest::addColumn<QString>("expected");
    // The rows show the path rules. An absolute XDG_CONFIG_HOME is used directly and a trailing
    // '/' is not doubled. When it is unset, empty or relative, HOME/.config is used, also without
    // doubling a trailing '/'. With neither variable set, the result is the bare file name.
    QTest::newRow("XDG_CONFIG_HOME set") << QByteArray("/cfg/x") << QByteArray("/home/u") << u"/cfg/x/KavTerel.json"_qs;
    QTest::newRow("one separator") << QByteArray("/cfg/x/") << QByteArray("/home/u") << u"/cfg/x/KavTerel.json"_qs;
    QTest::newRow("unset") << QByteArray() << QByteArray("/home/u") << u"/home/u/.config/KavTerel.json"_qs;
    QTest::newRow("empty") << QByteArray("") << QByteArray("/home/u/") << u"/home/u/.config/KavTerel.json"_qs;
    QTest::newRow("relative is ignored") << QByteArray("cfg") << QByteArray("/home/u") << u"/home/u/.config/KavTerel.json"_qs;
    QTest::newRow("no folder at all") << QByteArray() << QByteArray() << u"KavTerel.json"_qs;
}

void TestStorage::pathRule()
{
#ifdef Q_OS_WIN
    QSKIP("the Windows folder comes from the system");
#else
    QFETCH(QByteArray, xdg);
    QFETCH(QByteArray, home);
    QFETCH(QString, expected);
    const QByteArray savedXdg = qgetenv("XDG_CONFIG_HOME");
    const bool hadXdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray savedHome = qgetenv("HOME");
    const bool hadHome = qEnvironmentVariableIsSet("HOME");
    // A null value unsets the variable and any other value sets it.
    auto set = [](const char *name, const QByteArray &value) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    set("XDG_CONFIG_HOME", xdg);
    set("HOME", home);
    // The path is read while the test environment is in place, before anything is restored.
    const QString actual = storage::rememberedLoginPath();
    auto restore = [](const char *name, bool had, const QByteArray &value) {
        if (had)
            qputenv(name, value);
        else
            qunsetenv(name);
    };
    // The environment is restored before the comparison, because a failed QCOMPARE returns from
    // the slot early.
    restore("XDG_CONFIG_HOME", hadXdg, savedXdg);
    restore("HOME", hadHome, savedHome);
    QCOMPARE(actual, expected);
#endif
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestStorage)
#include "tst_storage.moc"
