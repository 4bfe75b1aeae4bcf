// What only the Windows build can show: folders asked from the shell, the
// desktop's open action, the name taken from the executable, windows owned by
// the main window, the user's regional settings, an interrupted save of the
// remembered login, the mutexes the installer looks for, and paths past
// MAX_PATH. Run under Wine by the cross build's ctest.
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/Error.h"
#include "platform/os/Os.h"
#include "platform/storage/LoginStore.h"
#include "platform/ui/Ui.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fArticoleNomAmb.h"
#include "shell/Program.h"
#include "shell/u_fMenuPelvaro.h"
#include "support/Screens.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

QString g_lookupAnswer;
QString answerLookup(os::KnownFolder) { return g_lookupAnswer; }

// Puts the system's folder lookup back however a test ends.
struct LookupGuard {
    explicit LookupGuard(const QString &answer)
    {
        g_lookupAnswer = answer;
        os::setFolderLookup(answerLookup);
    }
    ~LookupGuard() { os::setFolderLookup(nullptr); }
};

// Sets an environment variable for the life of the object.
struct EnvGuard {
    EnvGuard(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~EnvGuard() { m_had ? qputenv(m_name, m_old) : qunsetenv(m_name); }
    const char *m_name;
    bool m_had;
    QByteArray m_old;
};

HWND hwnd(QWidget *w) { return reinterpret_cast<HWND>(w->winId()); }

// The folder as the shell reports it to any program, written out by no one.
QString shellFolder(REFKNOWNFOLDERID id)
{
    PWSTR raw = nullptr;
    if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw))) {
        CoTaskMemFree(raw);
        return QString();
    }
    const QString folder = QString::fromWCharArray(raw);
    CoTaskMemFree(raw);
    return folder;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestWindows : public QObject {
    Q_OBJECT

private slots:
    void knownFoldersComeFromTheShell();
    void lookupFailureFallsBack();
    void rememberedLoginInRomanianFolder();
    void desktopOpensWorkbookVisibly();
    void applicationNameFromExecutable_data();
    void applicationNameFromExecutable();
    void onlyMainWindowOnTaskBar();
    void regionalSettings();
    void interruptedSaveKeepsAWholeFile();
    void runningProgramSeenByInstaller();
    void longPathTakenBySystem();
    void librariesLookInTheProgramsFolder();
};

// The folders are the shell's, not the environment's: %APPDATA% and
// %ProgramData% set to somewhere else change nothing.
void TestWindows::knownFoldersComeFromTheShell()
{
    ui::resetSeam();
    const EnvGuard appData("APPDATA", "C:\\elsewhere\\roaming");
    const EnvGuard programData("ProgramData", "C:\\elsewhere\\common");
    const QString shellRoaming = shellFolder(FOLDERID_RoamingAppData);
    const QString shellCommon = shellFolder(FOLDERID_ProgramData);
    QVERIFY(!shellRoaming.isEmpty());
    QVERIFY(!shellCommon.isEmpty());

    const QString roaming = os::knownFolder(os::KnownFolder::RoamingAppData);
    QCOMPARE(roaming, shellRoaming);
    QVERIFY(!roaming.startsWith(u"C:\\elsewhere"_s));
    QCOMPARE(storage::rememberedLoginPath(), roaming + u"\\KavTerel.json"_s);

    const QString common = ui::seam().commonAppDataFolder();
    QCOMPARE(common, shellCommon);
    QCOMPARE(os::knownFolder(os::KnownFolder::CommonAppData), common);
}

void TestWindows::lookupFailureFallsBack()
{
    ui::resetSeam();
    {
        const LookupGuard failing(QString{});
        QCOMPARE(storage::rememberedLoginPath(), u"KavTerel.json"_s);
        QCOMPARE(ui::seam().commonAppDataFolder(), QString());
    }
    // And the system's lookup is back.
    QVERIFY(storage::rememberedLoginPath().endsWith(u"\\AppData\\Roaming\\KavTerel.json"_s, Qt::CaseInsensitive));
}

// A profile folder named with Romanian letters holds the remembered login.
void TestWindows::rememberedLoginInRomanianFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = QDir::toNativeSeparators(dir.path() + u"/Ștefan Țară ăîâ"_s);
    const LookupGuard lookup(folder);
    const QString path = storage::rememberedLoginPath();
    QCOMPARE(path, folder + u"\\KavTerel.json"_s);
    const storage::LoginRow row{u"Societatea Ș.Ț."_s, u"ștefan"_s};
    storage::saveLoginFile(path, row); // the folder is made on the way
    QVERIFY(QFile::exists(path));
    QCOMPARE(storage::loadLoginFile(path).value(), row);
}

// The desktop's open goes to the program registered for the type, which is
// asked for a normal visible window; an unregistered type is no error.
void TestWindows::desktopOpensWorkbookVisibly()
{
    ui::resetSeam();
    const QString probe = QDir::toNativeSeparators(QFileInfo(QStringLiteral(WPELVARO_OPEN_PROBE)).absoluteFilePath());
    QSettings classes(u"HKEY_CLASSES_ROOT"_s, QSettings::NativeFormat);
    classes.setValue(u".wpprobe/."_s, u"wPelvaro.Probe"_s);
    classes.setValue(u"wPelvaro.Probe/shell/open/command/."_s, u"\"%1\" \"%2\""_s.arg(probe, u"%1"_s));
    classes.sync();
    QCOMPARE(classes.status(), QSettings::NoError);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(u"Raport ședință.wpprobe"_s);
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    ui::seam().openOnDesktop(file);
    const QString record = file + u".opened"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(record) && readAll(record).contains("file="), 60000);
    const QByteArray got = readAll(record);
    QVERIFY2(got.startsWith("show=1\n"), got.constData()); // SW_SHOWNORMAL
    QVERIFY2(QString::fromUtf8(got).contains(QDir::toNativeSeparators(file), Qt::CaseInsensitive), got.constData());

    // Nothing registered: the request is made and its answer ignored.
    ui::seam().openOnDesktop(dir.filePath(u"fara.tipinexistent"_s));
}

void TestWindows::applicationNameFromExecutable_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("name");
    QTest::newRow("the program") << u"wPelvaro.exe"_s << u"wpelvaro"_s;
    QTest::newRow("renamed") << u"PelvaroTest.Copie.exe"_s << u"Pelvarotest"_s;
    QTest::newRow("upper case") << u"WPELVARO.EXE"_s << u"Wpelvaro"_s;
}

// A copy of the program under another file name takes another name: the
// caption of its message boxes and the name its sign-in checks.
void TestWindows::applicationNameFromExecutable()
{
    QFETCH(QString, fileName);
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString copy = dir.filePath(fileName);
    QVERIFY(QFile::copy(QStringLiteral(WPELVARO_APPNAME_PROBE), copy));
    QProcess p;
    p.start(copy, {});
    QVERIFY2(p.waitForFinished(120000), qPrintable(p.errorString()));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).trimmed(), name + u'|' + name + u'|' + name);
}

// Only the main window has a task-bar button: the others are owned by it,
// which keeps them above it and off the task bar.
void TestWindows::onlyMainWindowOnTaskBar()
{
    if (QGuiApplication::platformName() != u"windows"_s)
        QSKIP("needs the Windows platform plugin (QT_QPA_PLATFORM=windows)");
    screensfixture::createProgram();
    fMenuPelvaro->show();
    const QList<QWidget *> others{frmLogin, fArticoleNomAmb, fArticolAmbalaje, fAmbalajeIntroduseInTara};
    for (QWidget *w : others)
        w->show();
    QVERIFY(QTest::qWaitForWindowExposed(fMenuPelvaro));
    const HWND main = hwnd(fMenuPelvaro);
    QCOMPARE(GetWindow(main, GW_OWNER), HWND(nullptr));
    QVERIFY(!(GetWindowLongPtrW(main, GWL_EXSTYLE) & WS_EX_TOOLWINDOW));
    for (QWidget *w : others) {
        const HWND h = hwnd(w);
        QVERIFY2(GetWindow(h, GW_OWNER) == main, qPrintable(w->objectName() + w->windowTitle()));
        QVERIFY(!(GetWindowLongPtrW(h, GWL_EXSTYLE) & WS_EX_APPWINDOW));
    }
    for (QWidget *w : others)
        w->hide();
    fMenuPelvaro->hide();
}

// Dates and numbers on screen follow the regional settings; ctest runs this
// in a Wine prefix made under a Romanian locale.
void TestWindows::regionalSettings()
{
    if (!qEnvironmentVariableIsSet("WPELVARO_EXPECT_RO"))
        QSKIP("the Romanian regional settings are checked in the Romanian Wine prefix");
    ui::resetSeam();
    QVERIFY2(QLocale::system().name().startsWith(u"ro"_s), qPrintable(QLocale::system().name()));
    QCOMPARE(ui::shortDateFormat(), u"dd.MM.yyyy"_s);
    QCOMPARE(ui::seam().shortDateText(QDate(2026, 11, 30)), u"30.11.2026"_s);
    QCOMPARE(QLocale().toString(1234567.891, 'f', 3), u"1.234.567,891"_s);
}

// Windows has no file-size limit to cut a save short: the save is ended from
// outside at many moments instead. Whatever moment it is, the file left
// behind is a whole one, the old or a new.
void TestWindows::interruptedSaveKeepsAWholeFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = QDir::toNativeSeparators(dir.filePath(u"KavTerel.json"_s));
    storage::saveLoginFile(path, storage::LoginRow{u"Vechi"_s, u"ion"_s});
    int replaced = 0;
    for (int round = 0; round < 12; ++round) {
        QProcess saver;
        saver.start(QStringLiteral(WPELVARO_SAVE_LOGIN_LIMITED), {path, u"loop"_s});
        QVERIFY2(saver.waitForStarted(60000), qPrintable(saver.errorString()));
        QTest::qWait(150 + 37 * round);
        saver.kill(); // TerminateProcess: no clean-up runs
        QVERIFY(saver.waitForFinished(60000));
        std::optional<storage::LoginRow> row;
        try {
            row = storage::loadLoginFile(path);
        } catch (const AppError &e) {
            QFAIL(qPrintable(u"round %1: %2"_s.arg(round).arg(e.message())));
        }
        QVERIFY(row && row->company);
        const QString company = *row->company;
        const bool whole = company == u"Vechi"_s || company == QString(150000, u'A') || company == QString(150000, u'B');
        QVERIFY2(whole, qPrintable(u"round %1: %2 characters"_s.arg(round).arg(company.size())));
        if (company != u"Vechi"_s)
            ++replaced;
    }
    QVERIFY(replaced > 0); // the saves did happen
}

// The installer and the uninstaller wait while these exist
// (scripts/windows/installer.nsi asks for them by these names).
void TestWindows::runningProgramSeenByInstaller()
{
    const auto exists = [](const wchar_t *name) {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, name);
        if (h)
            CloseHandle(h);
        return h != nullptr;
    };
    QVERIFY(!exists(L"wPelvaro.Running"));
    QVERIFY(!exists(L"Global\\wPelvaro.Running"));
    announceRunning();
    QVERIFY(exists(L"wPelvaro.Running"));
    QVERIFY(exists(L"Global\\wPelvaro.Running"));
}

// A file 300 characters deep is made, written, renamed and read through the
// C runtime and the file functions by the path os::longPath gives, as the
// workbook writer does with its temporary file.
void TestWindows::longPathTakenBySystem()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString folder = QDir::toNativeSeparators(dir.path());
    while (folder.size() < 300) {
        folder += u"\\Dosar ședință "_s + QString(40, u'ț');
        const std::wstring w = os::longPath(folder).toStdWString();
        QVERIFY2(CreateDirectoryW(w.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS, qPrintable(folder));
    }
    const QString temporary = folder + u"\\.export-x.xlsx.tmp"_s;
    const QString target = folder + u"\\Ambalaje introduse în țară.xlsx"_s;
    QVERIFY(os::longPath(target).startsWith(u"\\\\?\\"_s));
    FILE *f = _wfopen(os::longPath(temporary).toStdWString().c_str(), L"wb");
    QVERIFY(f);
    QCOMPARE(fwrite("PK", 1, 2, f), size_t(2));
    QCOMPARE(fclose(f), 0);
    QVERIFY(MoveFileExW(os::longPath(temporary).toStdWString().c_str(), os::longPath(target).toStdWString().c_str(),
                        MOVEFILE_REPLACE_EXISTING));
    QFile written(target); // Qt's own file functions take long paths as they are
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), QByteArray("PK"));
}

// At start the program points OpenSSL and libpq at its own folder, where
// the C libraries read them: the C runtime's environment and Windows' own.
void TestWindows::librariesLookInTheProgramsFolder()
{
    const char *const names[] = {"OPENSSL_CONF", "OPENSSL_MODULES", "PGSYSCONFDIR"};
    QList<QByteArray> saved;
    for (const char *name : names) {
        saved.append(qgetenv(name));
        qunsetenv(name);
    }
    const auto restore = qScopeGuard([&] {
        for (int i = 0; i < 3; ++i) {
            if (saved[i].isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
    });
    os::useOwnLibraryFolders();
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    const QString expected[] = {folder + u"\\openssl.cnf"_s, folder + u"\\ossl-modules"_s, folder};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(QString::fromLocal8Bit(std::getenv(names[i])), expected[i]);
        wchar_t value[1024] = {};
        const std::wstring name = QString::fromLatin1(names[i]).toStdWString();
        QVERIFY(GetEnvironmentVariableW(name.c_str(), value, 1024) > 0);
        QCOMPARE(QString::fromWCharArray(value), expected[i]);
    }
}

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
