// The long-path form of a Windows path (os::longPath) and the libraries'
// configuration folders (os::setLibraryFolders): plain text and environment
// work, so it runs in every build, the Linux one included.
#include "platform/os/Os.h"

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// A folder name of `n` characters.
QString name(int n, char16_t c = u'a') { return QString(n, QChar(c)); }

const char *const kLibraryVariables[] = {"OPENSSL_CONF", "OPENSSL_MODULES", "PGSYSCONFDIR"};

// Puts the libraries' variables back as they were, whatever a check found.
class LibraryVariablesGuard {
public:
    LibraryVariablesGuard()
    {
        for (const char *name : kLibraryVariables) {
            m_set.append(qEnvironmentVariableIsSet(name));
            m_values.append(qgetenv(name));
            qunsetenv(name);
        }
    }
    ~LibraryVariablesGuard()
    {
        for (int i = 0; i < 3; ++i) {
            if (m_set[i])
                qputenv(kLibraryVariables[i], m_values[i]);
            else
                qunsetenv(kLibraryVariables[i]);
        }
    }

private:
    QList<bool> m_set;
    QList<QByteArray> m_values;
};

} // namespace

class TestOs : public QObject {
    Q_OBJECT

private slots:
    void onlySeparatorsChange_data();
    void onlySeparatorsChange();
    void longDrivePathGetsThePrefix();
    void longSharePathGetsTheSharePrefix();
    void prefixFromTheLimitOn();
    void dotPartsResolvedUnderThePrefix();
    void dotDotStopsAtTheRoot();
    void lengthCountedOnceResolved();
    void romanianLettersKept();
    void libraryFoldersAreTheProgramsUnlessTheUserSetThem_data();
    void libraryFoldersAreTheProgramsUnlessTheUserSetThem();
};

// Short paths, and paths the prefix cannot or need not be put on, keep
// their form but for the separators.
void TestOs::onlySeparatorsChange_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    QTest::newRow("forward slashes") << u"C:/Users/ion/Raport.xlsx"_s << u"C:\\Users\\ion\\Raport.xlsx"_s;
    QTest::newRow("native") << u"D:\\Exporturi\\a.xlsx"_s << u"D:\\Exporturi\\a.xlsx"_s;
    QTest::newRow("share") << u"//server/share/a.xlsx"_s << u"\\\\server\\share\\a.xlsx"_s;
    // The system's own rules still apply below the limit: nothing resolved.
    QTest::newRow("dots stay") << u"C:/a/./b/../c.xlsx"_s << u"C:\\a\\.\\b\\..\\c.xlsx"_s;
    const QString n = name(260);
    QTest::newRow("already prefixed") << u"\\\\?\\C:\\"_s + n << u"\\\\?\\C:\\"_s + n;
    QTest::newRow("device") << u"\\\\.\\COM1"_s << u"\\\\.\\COM1"_s;
    QTest::newRow("relative") << u"exporturi/"_s + n << u"exporturi\\"_s + n;
    QTest::newRow("drive-relative") << u"C:"_s + n << u"C:"_s + n;
    QTest::newRow("rooted without drive") << u"/"_s + n << u"\\"_s + n;
    QTest::newRow("share without its name") << u"\\\\server"_s << u"\\\\server"_s;
}

void TestOs::onlySeparatorsChange()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(os::longPath(path), expected);
}

void TestOs::longDrivePathGetsThePrefix()
{
    const QString path = u"C:/Users/ion/"_s + name(120) + u'/' + name(120, u'b') + u"/Raport.xlsx"_s;
    QCOMPARE(path.size(), 266);
    QCOMPARE(os::longPath(path), u"\\\\?\\C:\\Users\\ion\\"_s + name(120) + u'\\' + name(120, u'b') + u"\\Raport.xlsx"_s);
}

void TestOs::longSharePathGetsTheSharePrefix()
{
    const QString path = u"\\\\server\\share\\"_s + name(250) + u"\\a.xlsx"_s;
    QCOMPARE(os::longPath(path), u"\\\\?\\UNC\\server\\share\\"_s + name(250) + u"\\a.xlsx"_s);
}

// 248 characters is where a folder's path stops fitting (MAX_PATH less 12).
void TestOs::prefixFromTheLimitOn()
{
    QCOMPARE(os::kLongPathFrom, 248);
    const QString below = u"C:\\"_s + name(244); // 247 characters
    QCOMPARE(below.size(), 247);
    QCOMPARE(os::longPath(below), below);
    const QString at = u"C:\\"_s + name(245); // 248 characters
    QCOMPARE(os::longPath(at), u"\\\\?\\C:\\"_s + name(245));
}

// Under the prefix Windows takes "." and ".." as names: they are resolved first.
void TestOs::dotPartsResolvedUnderThePrefix()
{
    const QString path = u"C:/x/./"_s + name(250) + u"/old/../new//Raport.xlsx"_s;
    QCOMPARE(os::longPath(path), u"\\\\?\\C:\\x\\"_s + name(250) + u"\\new\\Raport.xlsx"_s);
}

void TestOs::dotDotStopsAtTheRoot()
{
    QCOMPARE(os::longPath(u"C:/../../"_s + name(250)), u"\\\\?\\C:\\"_s + name(250));
    QCOMPARE(os::longPath(u"//srv/sh/../"_s + name(250)), u"\\\\?\\UNC\\srv\\sh\\"_s + name(250));
}

// A long path that resolves to a short one needs no prefix.
void TestOs::lengthCountedOnceResolved()
{
    const QString path = u"C:/a/"_s + name(250) + u"/../b.xlsx"_s;
    QCOMPARE(os::longPath(path), u"C:\\a\\"_s + name(250) + u"\\..\\b.xlsx"_s);
}

void TestOs::romanianLettersKept()
{
    const QString folder = u"C:/Users/Ștefan/Documente/Rapoarte ședință "_s + name(220, u'ț');
    QCOMPARE(os::longPath(folder + u"/Ambalaje introduse în țară.xlsx"_s),
             u"\\\\?\\C:\\Users\\Ștefan\\Documente\\Rapoarte ședință "_s + name(220, u'ț') +
                 u"\\Ambalaje introduse în țară.xlsx"_s);
}

// OpenSSL's configuration and modules and libpq's service file are looked
// for in the program's folder, in Windows' form; what the user set (not
// empty) stays.
void TestOs::libraryFoldersAreTheProgramsUnlessTheUserSetThem_data()
{
    QTest::addColumn<QString>("programFolder");
    QTest::addColumn<QByteArray>("userVariable");
    QTest::addColumn<QString>("userValue");
    QTest::addColumn<QString>("conf");
    QTest::addColumn<QString>("modules");
    QTest::addColumn<QString>("sysconf");
    const QString pf = u"C:/Program Files/wPelvaro"_s;
    const QString conf = u"C:\\Program Files\\wPelvaro\\openssl.cnf"_s;
    const QString modules = u"C:\\Program Files\\wPelvaro\\ossl-modules"_s;
    const QString sysconf = u"C:\\Program Files\\wPelvaro"_s;
    QTest::newRow("none set") << pf << QByteArray() << QString() << conf << modules << sysconf;
    QTest::newRow("trailing separator") << pf + u'/' << QByteArray() << QString() << conf << modules << sysconf;
    QTest::newRow("user's configuration file") << pf << "OPENSSL_CONF"_ba << u"D:\\ssl\\firma.cnf"_s
                                               << u"D:\\ssl\\firma.cnf"_s << modules << sysconf;
    QTest::newRow("user's modules") << pf << "OPENSSL_MODULES"_ba << u"D:\\ssl\\mod"_s << conf
                                    << u"D:\\ssl\\mod"_s << sysconf;
    QTest::newRow("user's service folder") << pf << "PGSYSCONFDIR"_ba << u"D:\\pg"_s << conf << modules
                                           << u"D:\\pg"_s;
    QTest::newRow("empty counts as not set") << pf << "OPENSSL_CONF"_ba << QString() << conf << modules << sysconf;
    QTest::newRow("Romanian letters") << u"D:/Programe/Ștefan/wPelvaro"_s << QByteArray() << QString()
                                      << u"D:\\Programe\\Ștefan\\wPelvaro\\openssl.cnf"_s
                                      << u"D:\\Programe\\Ștefan\\wPelvaro\\ossl-modules"_s
                                      << u"D:\\Programe\\Ștefan\\wPelvaro"_s;
}

void TestOs::libraryFoldersAreTheProgramsUnlessTheUserSetThem()
{
    QFETCH(QString, programFolder);
    QFETCH(QByteArray, userVariable);
    QFETCH(QString, userValue);
    QFETCH(QString, conf);
    QFETCH(QString, modules);
    QFETCH(QString, sysconf);
    LibraryVariablesGuard guard;
    if (!userVariable.isEmpty())
        qputenv(userVariable.constData(), userValue.toUtf8());
    os::setLibraryFolders(programFolder);
    QCOMPARE(qEnvironmentVariable("OPENSSL_CONF"), conf);
    QCOMPARE(qEnvironmentVariable("OPENSSL_MODULES"), modules);
    QCOMPARE(qEnvironmentVariable("PGSYSCONFDIR"), sysconf);
}

QTEST_GUILESS_MAIN(TestOs)
#include "tst_os.moc"
