// The sign-in under attack and under faults, through the real login form
// against the real server: registry values that look like connection
// options, secrets on disk, damaged remembered-login files, a crash while
// saving it, a server connection killed, servers that refuse or never
// answer, and hostile text in the three boxes.
#include "data/u_dmCon.h"
#include "data/SignIn.h"
#include "login/u_frmLogin.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include "platform/storage/LoginStore.h"
#include "support/Reliability.h"
#include "support/LoginFolder.h"
#include "support/Screens.h"
#include "support/TestDb.h"
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace screensfixture;

namespace {

// The company database named by the Sigur, Simplu and emoji registry rows.
const QString kCompanyDb = QStringLiteral("tst_rel_co");
// A real database whose name reads like connection options.
const QString kOptionsDb = QStringLiteral("tst_rel_co sslmode=disable host=evil");
// ion's password. company() stores it in its HashSHA2 form.
const QString kIonPassword = QStringLiteral("Secret-Ion-7");
// ana's password. company() stores it as written, and the Simplu row has no hash type.
const QString kAnaPassword = QStringLiteral("Parola-Ana-9");
// The error box expected when a NUL reaches a value that is sent as text.
const QString kNulRefused = QStringLiteral("The text contains a NUL character (code 0), which the database cannot store.");

// Filled by recordMessage for the whole run; secretsNeverOnDisk searches it for the passwords.
QStringList g_messages; // everything the program printed
QtMessageHandler g_previousHandler = nullptr;

// Keeps each message and then hands it to the handler that was installed before, so output still
// appears as usual.
void recordMessage(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    g_messages << msg;
    if (g_previousHandler)
        g_previousHandler(type, ctx, msg);
}

// The stored form of a password under HashSHA2. It is used both to seed ion's row and to search
// files for hashed passwords.
QString sha(const QString &s) { return signin::passwordForm(s, QStringLiteral("HashSHA2")); }

// Milliseconds shown as seconds with two decimals, e.g. 1234 gives "1.23 s".
QString seconds(qint64 ms) { return QString::number(double(ms) / 1000.0, 'f', 2) + QStringLiteral(" s"); }

// A port on which nothing listens.
int closedPort()
{
    // The system picks a free loopback port and the listener is closed at once, so a later connect
    // to that port is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost);
    const int p = s.serverPort();
    s.close();
    return p;
}

// A server that declines SSL, as PostgreSQL with ssl = off answers the SSL
// request, and records every byte the client sends it. It runs on its own
// thread because the sign-in blocks this one while it connects. It waits on
// its sockets and on a stop pipe, never on a clock, and the thread is joined
// on every way out of a test, a failed check included.
class NoSslServer {
public:
    // Binds to port 0 on loopback so the system picks a port, reads it back with getsockname, and
    // starts serving at once. A failed pipe leaves both stop ends at -1.
    NoSslServer()
    {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr *>(&a), sizeof a);
        listen(m_listen, 4);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr *>(&a), &len);
        m_port = ntohs(a.sin_port);
        if (pipe(m_stop) != 0)
            m_stop[0] = m_stop[1] = -1;
        m_thread = std::thread([this] { serve(); });
    }
    // stop() joins the thread before the descriptors it polls are closed.
    ~NoSslServer()
    {
        stop();
        close(m_listen);
        close(m_stop[0]);
        close(m_stop[1]);
    }
    int port() const { return m_port; }
    // Everything received. Call once the client is done: what it sent is
    // then already here, and the server stops after reading it.
    QByteArray received()
    {
        // Joining first means the thread no longer appends to m_received when it is returned.
        stop();
        return m_received;
    }

private:
    // Returns at once after an earlier join, so received() and the destructor may both call it.
    // The byte written to the pipe wakes serve().
    void stop()
    {
        if (!m_thread.joinable())
            return;
        const char c = 0;
        (void)!write(m_stop[1], &c, 1);
        m_thread.join();
    }

    void serve()
    {
        // Waits for either a connection or a stop. If the stop comes first, nothing is accepted.
        pollfd p[2]{{m_listen, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (poll(p, 2, -1) <= 0 || !(p[0].revents & POLLIN))
            return;
        // Only this one connection is served.
        const int c = accept(m_listen, nullptr, nullptr);
        char buf[4096];
        bool answered = false;
        bool stopping = false;
        for (;;) {
            pollfd q[2]{{c, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
            // Once told to stop, only what is already here is read.
            if (poll(q, stopping ? 1 : 2, stopping ? 0 : -1) <= 0)
                break;
            // The stop byte is left unread; the flag alone switches the loop to draining.
            if (!stopping && (q[1].revents & POLLIN)) {
                stopping = true;
                continue;
            }
            const ssize_t n = read(c, buf, sizeof buf);
            // 0 means the client closed the connection, and below 0 means a read error.
            if (n <= 0)
                break;
            m_received.append(buf, n);
            // The SSL request is eight bytes long, so once that many bytes are here, one 'N' is
            // sent as the refusal. If that write fails, answered stays false and the next read
            // tries again.
            if (!answered && m_received.size() >= 8) {
                answered = write(c, "N", 1) == 1;
            }
        }
        close(c);
    }

    // m_received is written only by the serving thread and read only after stop() has joined it.
    int m_listen = -1;
    // serve() polls the read end [0], and stop() writes to the write end [1].
    int m_stop[2]{-1, -1};
    int m_port = 0;
    std::thread m_thread;
    QByteArray m_received;
};

} // namespace

// All tests drive the shared frmLogin and dmCon. Registry rows and the remembered-login file carry
// over from one test to the next. cleanup() restores only the registry address.
class TestReliabilityLogin : public QObject {
    Q_OBJECT
    QTemporaryDir root;
    reliability::Results results{QStringLiteral("tst_reliability_login")};
    // Counts every press of Login in the run; secretsNeverOnDisk reports it as the number of
    // sign-ins whose traces were scanned.
    int attempts = 0;

    // The remembered-login file lives in this folder inside the temporary root.
    QString configDir() const { return root.path() + QStringLiteral("/config"); }
    QString loginFile() const { return storage::rememberedLoginPath(); }

    // setText alone does not emit textEdited, so the signal is sent by hand and the form reacts as
    // it would to typing.
    static void typeInto(QLineEdit *e, const QString &text)
    {
        e->setText(text);
        Q_EMIT e->textEdited(text);
    }

    // One press of "Login" with the three boxes as given; true when signed in.
    bool attempt(const QString &company, const QString &user, const QString &password)
    {
        // Some tests hide the form so that its next show loads the file again.
        if (!frmLogin->isVisible())
            frmLogin->show();
        // Error boxes are counted per attempt, starting here.
        recorder().clear();
        typeInto(frmLogin->EditCompany, company);
        typeInto(frmLogin->EditUserName, user);
        // Unlike the other two boxes, the password box gets no textEdited signal.
        frmLogin->EditPassword->setText(password);
        // Clears a result left by an earlier accepted sign-in, so only this press can make it
        // Accepted.
        frmLogin->setResult(0);
        ++attempts;
        QTest::mouseClick(frmLogin->ButtonLogin, Qt::LeftButton);
        return frmLogin->result() == QDialog::Accepted;
    }

    bool signInWorks()
    {
        // A sign-in that was accepted but showed an error box still counts as not working.
        const bool ok = attempt(QStringLiteral("Sigur"), QStringLiteral("ion"), kIonPassword);
        if (!ok)
            qWarning() << "sign-in failed:" << recorder().errors;
        return ok && recorder().errors.isEmpty();
    }

    // Operator rows, the application and its grants, and a policy that hides
    // the operators from any connection made without SSL: a sign-in that
    // succeeds therefore proves the company connection was encrypted.
    void company(const QString &db)
    {
        // Both operators get role op in the wpelvaro application. The emitent policy hides them
        // from any session without SSL, so a sign-in that finds them proves its connection was
        // encrypted.
        testdb::createCompany(db);
        testdb::exec(db, QStringLiteral(
            "insert into emitent(emitent, operator_parola, eu_punct_lucru) values ('ion', '%1', 'PL Cluj'), ('ana', '%2', 'PL Iasi');"
            "insert into aplicatie_mob(aplicatie_mob, activ) values ('wpelvaro', true);"
            "insert into aplicatie_mob_emitent(aplicatie_mob, emitent, rol) values ('wpelvaro', 'ion', 'op'), ('wpelvaro', 'ana', 'op');"
            "insert into eu(jas_ip, tara, metoda_stoc, cod_cci, tip_contabilitate, localit, adresa, data_incep_activitate, data_denominare, norma) "
            "values ('srv:8443', 'RO', 'FIFO', 'c', 't', 'l', 'a', '2020-01-01', '2020-01-01', 1);"
            "alter table emitent enable row level security;"
            "create policy over_ssl on emitent for select to kav using (coalesce((select ssl from pg_stat_ssl where pid = pg_backend_pid()), false));")
            .arg(sha(kIonPassword), kAnaPassword));
    }

    // Replaces any earlier row of that name. An empty hash type writes a null pw_hash_type, as for
    // Simplu, whose operator ana has a password stored as written.
    void registryRow(const QString &name, const QString &ip, int port, const QString &db, const QString &hash = QStringLiteral("HashSHA2"))
    {
        testdb::exec(QStringLiteral("kav_mob"), QStringLiteral("delete from m_firma where nume_firma = %1;"
                                                               "insert into m_firma(nume_firma, ip, port, db_name, m_site, pw_hash_type) values (%1, %2, %3, %4, false, %5)")
                                                    .arg(lit(name), lit(ip), QString::number(port), lit(db), hash.isEmpty() ? QStringLiteral("null") : lit(hash)));
    }

    // Quotes text as an SQL literal by doubling each quote, e.g. it's becomes 'it''s'.
    static QString lit(const QString &s)
    {
        QString q = s;
        q.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + q + QLatin1Char('\'');
    }

private slots:
    void initTestCase()
    {
        // Everything the program writes goes under this temporary root, which secretsNeverOnDisk
        // scans.
        QVERIFY(root.isValid());
        QDir().mkpath(configDir());
        QDir().mkpath(root.path() + QStringLiteral("/home"));
        // The remembered-login path is pointed into the config folder that the last test scans.
        testsupport::keepRememberedLoginIn(configDir());
        // HOME moves into the root as well, so anything written under the home folder is scanned
        // too.
        qputenv("HOME", (root.path() + QStringLiteral("/home")).toUtf8());
        // Installed before the first sign-in, so every message is kept.
        g_previousHandler = qInstallMessageHandler(recordMessage);
        REQUIRE_TEST_SERVER();
        createProgram();
        testdb::createRegistry();
        // The registry gets the same SSL-only policy, so reading m_firma also proves the registry
        // connection is encrypted.
        testdb::exec(QStringLiteral("kav_mob"), QStringLiteral(
            "alter table m_firma enable row level security;"
            "create policy over_ssl on m_firma for select to kav using (coalesce((select ssl from pg_stat_ssl where pid = pg_backend_pid()), false));"));
        company(kCompanyDb);
        // A second company, whose database name reads like connection options.
        company(kOptionsDb);
        const QString h = testdb::host();
        const int p = testdb::port();
        registryRow(QStringLiteral("Sigur"), h, p, kCompanyDb);
        // Simplu has no hash type, so its passwords are compared as typed.
        registryRow(QStringLiteral("Simplu"), h, p, kCompanyDb, QString());
        registryRow(QStringLiteral("Firmă 😀𝄞"), h, p, kCompanyDb);
        registryRow(QStringLiteral("Optiuni reale"), h, p, kOptionsDb);
        // Both connections give up connecting after 2, the time-out that unreachableServers
        // reports.
        dmCon->conKavMob.setConnectTimeout(2);
        dmCon->conKav.setConnectTimeout(2);
    }

    void cleanup()
    {
        // Restores the registry address even after a test that failed before its own restore.
        results.noteTestResult();
        dmCon->conKavMob.setServer(testdb::host());
        dmCon->conKavMob.setPort(testdb::port());
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(g_previousHandler);
        const QString diff = results.finishIfAllPassed();
        if (!diff.isEmpty())
            QFAIL(qPrintable(diff));
    }

    // ------------------------------------------------------------------
    void registryValuesAreNamesOnly_data()
    {
        QTest::addColumn<QString>("ip");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("message"); // part of the database layer's message
        const QString h = testdb::host();
        const QString p = QString::number(testdb::port());
        // The server receives the whole value as a database name and says it does not exist.
        QTest::newRow("db_name with sslmode") << h << "tst_rel_co sslmode=disable" << "database \"tst_rel_co sslmode=disable\" does not exist";
        QTest::newRow("db_name as keywords") << h << "dbname=tst_rel_co sslmode=disable" << "database \"dbname=tst_rel_co sslmode=disable\" does not exist";
        QTest::newRow("db_name as a URI") << h << QStringLiteral("postgresql://kav@%1:%2/tst_rel_co?sslmode=disable").arg(h, p)
                                          << QStringLiteral("database \"postgresql://kav@%1:%2/tst_rel_co?sslmode=disable\" does not exist").arg(h, p);
        // With option text in ip, libpq tries to resolve the whole value as one host name.
        QTest::newRow("ip with sslmode") << h + QStringLiteral(" sslmode=disable") << kCompanyDb << "could not translate host name \"" + h + " sslmode=disable\"";
        QTest::newRow("ip as keyword") << "host=evil" << kCompanyDb << "could not translate host name \"host=evil\"";
        QTest::newRow("ip with hostaddr") << "hostaddr=127.0.0.1 sslmode=disable" << kCompanyDb << "could not translate host name \"hostaddr=127.0.0.1 sslmode=disable\"";
    }
    void registryValuesAreNamesOnly()
    {
        QFETCH(QString, ip);
        QFETCH(QString, db);
        QFETCH(QString, message);
        registryRow(QStringLiteral("Optiuni"), ip, testdb::port(), db);
        // A sentinel: a failed sign-in must leave the global database name as it was.
        dmCon->glDataBase = QStringLiteral("before");
        QVERIFY(!attempt(QStringLiteral("Optiuni"), QStringLiteral("ion"), kIonPassword));
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors.first().contains(message), qPrintable(recorder().errors.first()));
        QCOMPARE(dmCon->glDataBase, QStringLiteral("before"));
        // The value reached the connection unchanged, as one name.
        QCOMPARE(dmCon->conKav.server(), ip);
        QCOMPARE(dmCon->conKav.database(), db);
        results.tally(QStringLiteral("Registry `ip`/`db_name` holding connection options (sslmode=disable, host=, hostaddr=, dbname=, a URI): sign-in through the login form"),
                      1, 0, QStringLiteral("connections without SSL"), QStringLiteral("each refused with the server's or libpq's message naming the whole value"));
    }

    void optionLookingNameOfARealDatabase()
    {
        // The name is used whole, and the connection is encrypted (the
        // operators are hidden from plain connections).
        QVERIFY(attempt(QStringLiteral("Optiuni reale"), QStringLiteral("ion"), kIonPassword));
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(dmCon->glDataBase, kOptionsDb);
        // And a plain connection would indeed see nobody: the guard is real.
        const QString plain = testdb::scalar(kOptionsDb, QStringLiteral(
            "set role kav; select count(*) from emitent"));
        QCOMPARE(plain, QStringLiteral("0"));
        results.tally(QStringLiteral("A real database named \"tst_rel_co sslmode=disable host=evil\": sign-in"), 1, 0,
                      QStringLiteral("connections without SSL"), QStringLiteral("signed in over SSL to exactly that database"));
    }

    void registryRequiresSsl()
    {
        // The registry connection asks for SSL and gives up when the server
        // declines: the SSL request is the only thing that leaves, so neither
        // the company name nor the database user nor a password does.
        NoSslServer server;
        // Only this attempt goes to the fake server.
        dmCon->conKavMob.setServer(QStringLiteral("127.0.0.1"));
        dmCon->conKavMob.setPort(server.port());
        QVERIFY(!attempt(QStringLiteral("Sigur"), QStringLiteral("ion"), kIonPassword));
        // Read after the attempt has returned, when the client has sent everything it will send.
        const QByteArray got = server.received();
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors.first().contains(QStringLiteral("server does not support SSL, but SSL was required")), qPrintable(recorder().errors.first()));
        QCOMPARE(got, QByteArray::fromHex("0000000804d2162f")); // the SSL request, nothing more
        const QString shown = recorder().errors.first();
        // Restored before signInWorks, which needs the real registry.
        dmCon->conKavMob.setServer(testdb::host());
        dmCon->conKavMob.setPort(testdb::port());
        QVERIFY(signInWorks());
        results.tally(QStringLiteral("Registry server that declines SSL: sign-in, then a normal sign-in"), 2, 0, QStringLiteral("bytes sent besides the SSL request"),
                      QStringLiteral("\"%1\"; the server received only the 8-byte SSL request").arg(shown));
    }

    // ------------------------------------------------------------------
    void damagedRememberedLogin_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        // A well-formed file for Sigur and ion, from which the damaged variants are made.
        const QByteArray good = storage::writeLoginJson(storage::LoginRow{QStringLiteral("Sigur"), QStringLiteral("ion")});
        // A fixed seed, so the noise is the same on every run.
        QRandomGenerator rng(20250417);
        QByteArray noise(4096, '\0');
        for (char &c : noise)
            c = char(rng.bounded(256));
        QByteArray wrongType = good;
        // The company value becomes a number, which is still valid JSON.
        wrongType.replace("\"company\":\"Sigur\"", "\"company\":42");
        QVERIFY(wrongType != good);
        QByteArray badUtf8 = good;
        // The replacement bytes make the text invalid UTF-8 inside otherwise valid JSON.
        badUtf8.replace("Sigur", "Sig\xC0\x80r");
        QTest::newRow("corrupt") << noise << "is damaged";
        QTest::newRow("truncated") << good.left(good.size() / 2) << "is damaged: the file ends";
        QTest::newRow("empty") << QByteArray() << "is damaged: the file is empty";
        QTest::newRow("byte-order mark only") << QByteArray("\xEF\xBB\xBF") << "is damaged: the file is empty";
        // This row's bytes are written by the test itself, as 50 chunks of 1 MiB.
        QTest::newRow("50 MB") << QByteArray() << "is damaged: it is larger than 1 MiB";
        QTest::newRow("wrongly typed member") << QByteArray("{\"FDBS\":[]}") << "is damaged: \"FDBS\" is not an object";
        QTest::newRow("wrongly typed value") << wrongType << "is damaged: the value of \"company\" is not a text";
        QTest::newRow("invalid UTF-8") << badUtf8 << "is damaged: invalid UTF-8";
        // Only opening brackets, nested far past the reader's limit.
        QTest::newRow("nested 100000 deep") << QByteArray(100000, '[') << "is damaged: the data is nested more than";
    }
    void damagedRememberedLogin()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        // Hidden so that show() runs FormShow and loads the file again.
        frmLogin->hide();
        QFile f(loginFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        if (QByteArray(QTest::currentDataTag()) == "50 MB") {
            const QByteArray chunk(1024 * 1024, ' ');
            for (int i = 0; i < 50; ++i)
                QCOMPARE(f.write(chunk), chunk.size());
        } else {
            QCOMPARE(f.write(bytes), bytes.size());
        }
        f.close();
        // What the form already holds must stay when the file is refused.
        frmLogin->dsLogin = storage::LoginRow{QStringLiteral("Ramas"), QStringLiteral("din sesiune")};
        recorder().clear();
        // Times the load, so the report shows how long it takes to refuse a 50 MB or deeply nested
        // file.
        QElapsedTimer t;
        t.start();
        frmLogin->show(); // FormShow loads the file
        const qint64 ms = t.elapsed();
        QCOMPARE(recorder().errors.size(), 1);
        const QString shown = recorder().errors.first();
        QVERIFY2(shown.startsWith(QStringLiteral("The remembered-login file \"%1\" ").arg(loginFile())), qPrintable(shown));
        QVERIFY2(shown.contains(reason), qPrintable(shown));
        // The form opens with what it had and still signs in.
        QCOMPARE(frmLogin->EditCompany->text(), QStringLiteral("Ramas"));
        // The error must leave neither the button nor the company box disabled.
        QVERIFY(frmLogin->ButtonLogin->isEnabled() && frmLogin->EditCompany->isEnabled());
        QVERIFY(signInWorks());
        // The sign-in replaced the damaged file with a good one.
        const auto row = storage::loadLoginFile(loginFile());
        QVERIFY(row.has_value());
        QCOMPARE(row->company.value_or(QString()), QStringLiteral("Sigur"));
        results.tally(QStringLiteral("Remembered-login file damaged: %1; login form shown, then sign-in").arg(QString::fromLatin1(QTest::currentDataTag())),
                      1, 0, QStringLiteral("failed sign-ins"), QStringLiteral("one error box (\"%1\"), loaded in %2, sign-in then succeeded").arg(shown.section(QStringLiteral(": "), 1), seconds(ms)));
    }

    void folderInPlaceOfRememberedLogin()
    {
        frmLogin->hide();
        // Any file is removed first, so that mkpath can create a folder at the file's path.
        QFile::remove(loginFile());
        QVERIFY(QDir().mkpath(loginFile()));
        recorder().clear();
        frmLogin->show();
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors.first().contains(loginFile()), qPrintable(recorder().errors.first()));
        // Saving cannot replace a folder: the attempt stops before the registry.
        QVERIFY(!attempt(QStringLiteral("Sigur"), QStringLiteral("ion"), kIonPassword));
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors.first().startsWith(QStringLiteral("Cannot create file \"%1\".").arg(loginFile())), qPrintable(recorder().errors.first()));
        // The failed attempt keeps the typed password.
        QCOMPARE(frmLogin->EditPassword->text(), kIonPassword);
        // With the folder gone, the next save can create the file.
        QVERIFY(QDir(loginFile()).removeRecursively());
        QVERIFY(signInWorks());
        results.tally(QStringLiteral("Remembered-login path is a folder: login form shown, sign-in, folder removed, sign-in"), 2, 0,
                      QStringLiteral("failed sign-ins after the folder was removed"), QStringLiteral("\"Cannot create file\" until removed, then signed in"));
    }

    void crashWhileSavingKeepsOldFile_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("process killed mid-write (SIGXFSZ)") << true;
        QTest::newRow("write refused (file size limit, EFBIG)") << false;
    }
    void crashWhileSavingKeepsOldFile()
    {
        QFETCH(bool, killed);
        // A known good file, whose bytes must survive the interrupted save.
        storage::saveLoginFile(loginFile(), storage::LoginRow{QStringLiteral("Vechi"), QStringLiteral("ion")});
        QFile f(loginFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        // Listed so that files the helper leaves behind can be told apart from existing ones.
        const QStringList filesBefore = QDir(configDir()).entryList(QDir::Files);
        // The save runs in a helper of its own that may write only 256 bytes.
        const QByteArray helper = QByteArrayLiteral(WPELVARO_SAVE_LOGIN_LIMITED);
        const QByteArray target = QFile::encodeName(loginFile());
        const QByteArray mode = killed ? QByteArrayLiteral("kill") : QByteArrayLiteral("refuse");
        // The helper gets the file's path and the mode as its two arguments.
        char *argv[] = {const_cast<char *>(helper.constData()), const_cast<char *>(target.constData()),
                        const_cast<char *>(mode.constData()), nullptr};
        pid_t pid = -1;
        // The helper inherits this process's environment.
        QCOMPARE(posix_spawn(&pid, helper.constData(), nullptr, nullptr, argv, environ), 0);
        int status = 0;
        QCOMPARE(waitpid(pid, &status, 0), pid);
        if (killed) {
            QVERIFY(WIFSIGNALED(status));
            // The helper must have been killed by the file-size signal in the middle of its write.
            QCOMPARE(WTERMSIG(status), SIGXFSZ);
        } else {
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 3); // reported as a failure, not as saved
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The old file's bytes must be unchanged in either case.
        QCOMPARE(f.readAll(), before);
        f.close();
        // The files that are new since the save began.
        QStringList leftovers = QDir(configDir()).entryList(QDir::Files);
        for (const QString &n : filesBefore)
            leftovers.removeAll(n);
        // Only the refused write must leave nothing behind. A killed process may leave temporary
        // files, which are counted and then removed.
        if (!killed)
            QCOMPARE(leftovers, QStringList());
        for (const QString &n : leftovers)
            QFile::remove(configDir() + QLatin1Char('/') + n);
        // The old file must still load as before.
        QCOMPARE(storage::loadLoginFile(loginFile())->company.value_or(QString()), QStringLiteral("Vechi"));
        results.tally(QStringLiteral("Remembered-login save interrupted: %1").arg(QString::fromLatin1(QTest::currentDataTag())), 1, 0,
                      QStringLiteral("damaged files"),
                      killed ? QStringLiteral("old file intact; %1 temporary file(s) left beside it").arg(leftovers.size())
                             : QStringLiteral("old file intact, error reported, no temporary file left"));
    }

    // ------------------------------------------------------------------
    void registryConnectionKilled()
    {
        QVERIFY(signInWorks()); // the registry connection is open now
        const int cycles = 5;
        for (int i = 0; i < cycles; ++i) {
            // Taken before the kill, to show that each cycle connects exactly once more.
            const int connects = dmCon->conKavMob.connectCount();
            // The registry sessions of user kav; exactly one is expected.
            const QString pids = testdb::scalar(QStringLiteral("postgres"), QStringLiteral(
                "select string_agg(pid::text, ',') from pg_stat_activity where datname = 'kav_mob' and usename = 'kav'"));
            QVERIFY2(!pids.isEmpty() && !pids.contains(QLatin1Char(',')), qPrintable(pids));
            // Waits up to 10000 ms for the session to end; "t" means it did.
            QCOMPARE(testdb::scalar(QStringLiteral("postgres"), QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pids)), QStringLiteral("t"));
            // The next attempt reports the server's message ...
            QVERIFY(!attempt(QStringLiteral("Sigur"), QStringLiteral("ion"), kIonPassword));
            QCOMPARE(recorder().errors.size(), 1);
            const QString shown = recorder().errors.first();
            QVERIFY2(shown.contains(QStringLiteral("terminating connection due to administrator command"))
                         || shown.contains(QStringLiteral("server closed the connection unexpectedly")),
                     qPrintable(shown));
            // The password stays in its box for the retry.
            QCOMPARE(frmLogin->EditPassword->text(), kIonPassword);
            // ... and the one after connects afresh and signs in.
            QVERIFY(signInWorks());
            // Exactly one reconnect, made by the sign-in that follows the failed one.
            QCOMPARE(dmCon->conKavMob.connectCount(), connects + 1);
            // On the first cycle only, the tally also carries the message that was shown.
            if (i == 0)
                results.tally(QStringLiteral("Registry connection's server process terminated (pg_terminate_backend) between sign-ins"), 0, 0,
                              QStringLiteral("failed sign-ins after reconnecting"), QStringLiteral("next attempt: \"%1\"; the following one reconnected and signed in").arg(shown));
            results.tally(QStringLiteral("Registry connection's server process terminated (pg_terminate_backend) between sign-ins"), 1, 0, QStringLiteral("failed sign-ins after reconnecting"));
        }
    }

    // ------------------------------------------------------------------
    void unreachableServers_data()
    {
        QTest::addColumn<QString>("which");  // registry or company
        QTest::addColumn<QString>("kind");   // closed, silent, blackhole
        QTest::newRow("registry, closed port") << "registry" << "closed";
        QTest::newRow("registry, server that never answers") << "registry" << "silent";
        QTest::newRow("company, closed port") << "company" << "closed";
        QTest::newRow("company, server that never answers") << "company" << "silent";
        QTest::newRow("company, address 10.255.255.1") << "company" << "blackhole";
    }
    void unreachableServers()
    {
        QFETCH(QString, which);
        QFETCH(QString, kind);
        // A server that accepts the connection and then says nothing: the
        // kernel completes the handshake from the listen queue.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QString ip = testdb::host();
        // A closed port refuses the connection. Silent uses the listener above, and blackhole is
        // replaced below.
        int port = kind == QLatin1String("closed") ? closedPort() : int(silent.serverPort());
        if (kind == QLatin1String("blackhole")) {
            ip = QStringLiteral("10.255.255.1");
            port = 5432;
        }
        // The same value that initTestCase gave both connections; here it is used only in the
        // report.
        const int timeout = 2;
        // The registry is reached directly, while a company's address comes from its registry row,
        // Departe.
        if (which == QLatin1String("registry")) {
            dmCon->conKavMob.setServer(ip);
            dmCon->conKavMob.setPort(port);
        } else {
            registryRow(QStringLiteral("Departe"), ip, port, kCompanyDb);
        }
        QElapsedTimer t;
        t.start();
        QVERIFY(!attempt(which == QLatin1String("registry") ? QStringLiteral("Sigur") : QStringLiteral("Departe"), QStringLiteral("ion"), kIonPassword));
        const qint64 ms = t.elapsed();
        QCOMPARE(recorder().errors.size(), 1);
        const QString shown = recorder().errors.first();
        // Either libpq's message naming the address or a time-out is accepted.
        QVERIFY2(shown.contains(QStringLiteral("connection to server at \"%1\"").arg(ip)) || shown.contains(QStringLiteral("timeout expired")), qPrintable(shown));
        // The connect time-out, not a refusal, ended the wait on the server that never answers.
        if (kind == QLatin1String("silent"))
            QVERIFY2(shown.contains(QStringLiteral("timeout expired")), qPrintable(shown));
        if (kind == QLatin1String("closed"))
            QVERIFY2(shown.contains(QStringLiteral("Connection refused")), qPrintable(shown));
        // The form stays usable.
        dmCon->conKavMob.setServer(testdb::host());
        dmCon->conKavMob.setPort(testdb::port());
        QVERIFY(signInWorks());
        results.tally(QStringLiteral("Sign-in with the %1 (connect time-out %2 s), then a normal sign-in").arg(QString::fromLatin1(QTest::currentDataTag())).arg(timeout),
                      2, 0, QStringLiteral("failed sign-ins afterwards"),
                      QStringLiteral("failed after %1 with \"%2\"").arg(seconds(ms), shown.left(160)));
    }

    // ------------------------------------------------------------------
    void hostileTextInTheBoxes_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("company");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("shown"); // the error box, or empty for a sign-in
        // NUL, an unpaired high surrogate, 10000 letters and control characters, each appended to
        // a valid value or standing in for one.
        const QString nul(QChar(0));
        const QString eronate = QStringLiteral("User, Password eronate.");
        const QString inexistenta = QStringLiteral("Companie inexistenta.");
        const QString lone(QChar(0xD800));
        const QString tenK = QString(10000, QLatin1Char('w'));
        const QString ctl = QStringLiteral("\x01\x02\t\n\x1f\x7f");
        QTest::newRow("NUL after the company") << "NUL characters" << "Sigur" + nul + "x" << "ion" << kIonPassword << kNulRefused;
        QTest::newRow("NUL after the user") << "NUL characters" << "Sigur" << "ion" + nul + "x" << kIonPassword << kNulRefused;
        QTest::newRow("NUL after a plain password") << "NUL characters" << "Simplu" << "ana" << kAnaPassword + nul + "x" << kNulRefused;
        // ion's password is compared in its HashSHA2 form, and this row expects the
        // wrong-credentials box rather than the NUL refusal.
        QTest::newRow("NUL after a hashed password") << "NUL characters" << "Sigur" << "ion" << kIonPassword + nul + "x" << eronate;
        QTest::newRow("unpaired surrogate in the company") << "unpaired surrogates" << "Sigur" + lone << "ion" << kIonPassword
                                                           << "The text contains an unpaired surrogate (code U+D800), which is not a character the database can store.";
        // As with the NUL row, a lone surrogate in the hashed password gives the wrong-credentials
        // box.
        QTest::newRow("unpaired surrogate in a hashed password") << "unpaired surrogates" << "Sigur" << "ion" << kIonPassword + lone << eronate;
        QTest::newRow("control characters in the company") << "control characters" << "Sigur" + ctl << "ion" << kIonPassword << inexistenta;
        QTest::newRow("control characters in the user") << "control characters" << "Sigur" << "ion" + ctl << kIonPassword << eronate;
        QTest::newRow("control characters in the password") << "control characters" << "Simplu" << "ana" << kAnaPassword + ctl << eronate;
        // The only row that signs in, because this company name with characters outside the basic
        // plane is registered.
        QTest::newRow("characters outside the basic plane, registered company") << "characters outside the basic plane" << "Firmă 😀𝄞" << "ion" << kIonPassword << QString();
        QTest::newRow("characters outside the basic plane in the password") << "characters outside the basic plane" << "Sigur" << "ion" << "😀" + kIonPassword << eronate;
        QTest::newRow("10000 characters, company") << "10,000-character values" << tenK << "ion" << kIonPassword << inexistenta;
        QTest::newRow("10000 characters, user") << "10,000-character values" << "Sigur" << tenK << kIonPassword << eronate;
        QTest::newRow("10000 characters, password") << "10,000-character values" << "Simplu" << "ana" << tenK << eronate;
        // Quoting tricks must not match a registered company or a password.
        QTest::newRow("SQL in the company") << "SQL-looking text" << "Sigur' or '1'='1" << "ion" << kIonPassword << inexistenta;
        QTest::newRow("SQL in the user") << "SQL-looking text" << "Sigur" << "ion' --" << kIonPassword << eronate;
        QTest::newRow("SQL in the password") << "SQL-looking text" << "Simplu" << "ana" << "' or ''='" << eronate;
        QTest::newRow("options in the company") << "SQL-looking text" << "Sigur sslmode=disable" << "ion" << kIonPassword << inexistenta;
    }
    void hostileTextInTheBoxes()
    {
        QFETCH(QString, group);
        QFETCH(QString, company);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, shown);
        const bool ok = attempt(company, user, password);
        // value(0) is empty when no box was shown, which matches the rows that expect a sign-in.
        QCOMPARE(recorder().errors.value(0), shown);
        QCOMPARE(ok, shown.isEmpty());
        if (!ok) {
            QCOMPARE(frmLogin->EditPassword->text(), password); // kept for correction
            // A refused sign-in must not leave dsKavMobil open.
            QVERIFY(!frmLogin->dsKavMobil->isActive());
        }
        // The remembered login holds exactly what was typed, never the password.
        const auto row = storage::loadLoginFile(loginFile());
        QVERIFY(row.has_value());
        QCOMPARE(row->company.value_or(QString()), company);
        QCOMPARE(row->username.value_or(QString()), user);
        QFile f(loginFile());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The typed password, in UTF-8, must not appear among the file's bytes.
        QVERIFY(!f.readAll().contains(password.toUtf8()));
        results.tally(QStringLiteral("Login boxes: %1 (company, user and password boxes)").arg(group), 1, 0,
                      QStringLiteral("wrong sign-ins or altered remembered values"),
                      shown.isEmpty() ? QStringLiteral("registered company signed in") : QStringLiteral("\"%1\"").arg(shown));
    }

    // Last, so that every sign-in of this program has left its traces.
    void secretsNeverOnDisk()
    {
        // A right and a wrong password for the plain-password company, then ion's hashed sign-in.
        QVERIFY(attempt(QStringLiteral("Simplu"), QStringLiteral("ana"), kAnaPassword));
        QVERIFY(!attempt(QStringLiteral("Simplu"), QStringLiteral("ana"), QStringLiteral("Gresit-Parola-3")));
        QVERIFY(signInWorks());
        struct Secret { QString label; QString text; };
        QList<Secret> secrets{{QStringLiteral("operator password"), kIonPassword},
                              {QStringLiteral("operator password"), kAnaPassword},
                              {QStringLiteral("mistyped password"), QStringLiteral("Gresit-Parola-3")},
                              {QStringLiteral("database password"), testdb::password()}};
        // Each secret is searched for in three byte forms: UTF-8, the raw UTF-16 units in memory
        // order, and its HashSHA2 form.
        QList<QPair<QString, QByteArray>> forms;
        for (const Secret &s : secrets) {
            forms.append({s.label, s.text.toUtf8()});
            forms.append({s.label + QStringLiteral(" (UTF-16)"), QByteArray(reinterpret_cast<const char *>(s.text.utf16()), s.text.size() * 2)});
            forms.append({s.label + QStringLiteral(" (SHA-256)"), sha(s.text).toLatin1()});
        }
        QStringList hits;
        int files = 0;
        // Covers hidden and system files in every subfolder of the root, config and home alike.
        QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            // A file that cannot be opened is neither scanned nor counted.
            if (!f.open(QIODevice::ReadOnly))
                continue;
            ++files;
            const QByteArray bytes = f.readAll();
            for (const auto &form : forms)
                if (!form.second.isEmpty() && bytes.contains(form.second))
                    hits << path + QStringLiteral(": ") + form.first;
        }
        // The printed messages are searched for each secret as text.
        for (const QString &m : g_messages)
            for (const Secret &s : secrets)
                if (m.contains(s.text))
                    hits << QStringLiteral("printed: ") + s.label;
        QVERIFY2(hits.isEmpty(), qPrintable(hits.join(QLatin1Char('\n'))));
        // At least the remembered-login file must have been scanned.
        QVERIFY(files >= 1);
        // The remembered row in memory never holds a password either.
        QVERIFY(frmLogin->dsLogin.has_value());
        // Neither remembered field may hold ion's password.
        QVERIFY(frmLogin->dsLogin->company != kIonPassword && frmLogin->dsLogin->username != kIonPassword);
        results.tally(QStringLiteral("Every sign-in of this program; then the config and home folders and everything printed scanned for the passwords (plain, UTF-16, SHA-256)"),
                      attempts, int(hits.size()), QStringLiteral("secrets found"),
                      QStringLiteral("%1 file(s) and %2 printed message(s) scanned").arg(files).arg(g_messages.size()));
    }
};

QTEST_MAIN(TestReliabilityLogin)
#include "tst_reliability_login.moc"
