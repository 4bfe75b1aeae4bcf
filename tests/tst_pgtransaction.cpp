// Transactions and composite parameters against a real server: arrays and
// JSON documents bound as one value, commit and rollback, and the outcome of
// a commit whose link was cut while the server was still committing.
#include "platform/Error.h"
#include "platform/pg/Encode.h"
#include "platform/pg/Transaction.h"
#include "support/TestDb.h"
#include <QScopeGuard>
#include <QtTest>
#include <libpq-fe.h>
#include <thread>

using namespace pg;

namespace {

const QString kDb = QStringLiteral("tst_pgtransaction");

QString count() { return testdb::scalar(kDb, QStringLiteral("select count(*) from t")); }

} // namespace

class TestPgTransaction : public QObject {
    Q_OBJECT

    void point(Connection &c)
    {
        c.setServer(testdb::host());
        c.setPort(testdb::port());
        c.setDatabase(kDb);
        c.setUser(QStringLiteral("kav"));
        c.setPassword(testdb::password());
        c.setSslMode(QStringLiteral("require"));
    }

    // A table whose rows are checked at commit by a trigger that sleeps for
    // the transaction's setting wpelvaro.sleep (seconds), holding the commit
    // back on the server.
    void prepare()
    {
        testdb::exec(kDb, QStringLiteral(
            "drop table if exists t; create table t (v text not null, n int check (n is null or n >= 0)); "
            "create or replace function slow() returns trigger language plpgsql as $$ begin "
            "perform pg_sleep(coalesce(nullif(current_setting('wpelvaro.sleep', true), ''), '0')::float); "
            "if new.v = 'refused at commit' then raise check_violation using message = 'refused at commit'; end if; "
            "return null; end $$; "
            "create constraint trigger slow after insert on t deferrable initially deferred for each row execute function slow(); "
            "grant all on t to kav"));
    }

private slots:
    void initTestCase()
    {
        REQUIRE_TEST_SERVER();
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(kDb));
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("create database %1").arg(kDb));
    }

    void cleanupTestCase()
    {
        if (testdb::available())
            testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists %1 with (force)").arg(kDb));
    }

    // Every element arrives as written: the array's own punctuation, quotes,
    // backslashes, blanks and the word NULL stay text; only appendNull() is
    // a NULL.
    void arrayElementsStayData()
    {
        ArrayText a;
        for (const char *item : {"a,b", "{x}", "\"q\"", "back\\slash", "NULL", "", " spaced ", "ăș 😀"})
            a.append(QString::fromUtf8(item));
        a.appendNull();
        QCOMPARE(a.size(), 9);
        Connection c;
        point(c);
        QCOMPARE(select(c, QStringLiteral("select array_to_json(:a::text[])::text"), {{QStringLiteral("a"), QString::fromUtf8(a.text())}}).text(0, 0),
                 QStringLiteral("[\"a,b\",\"{x}\",\"\\\"q\\\"\",\"back\\\\slash\",\"NULL\",\"\",\" spaced \",\"ăș 😀\",null]"));
        // The same builder for numbers, read by the cast's element type.
        ArrayText n;
        for (const char *item : {"1.50", "-0.001", "999999999999999999.00"})
            n.append(std::string_view(item));
        QCOMPARE(select(c, QStringLiteral("select (:n::numeric[])::text"), {{QStringLiteral("n"), QString::fromUtf8(n.text())}}).text(0, 0),
                 QStringLiteral("{1.50,-0.001,999999999999999999.00}"));
        // No elements, and the screen's form of a list of texts.
        QCOMPARE(select(c, QStringLiteral("select cardinality(:a::text[])"), {{QStringLiteral("a"), QString::fromUtf8(textArray(QStringList{}))}}).text(0, 0),
                 QStringLiteral("0"));
        QCOMPARE(QString::fromUtf8(textArray(std::vector<std::string_view>{"A1", "x\"y"})), QStringLiteral("{\"A1\",\"x\\\"y\"}"));
    }

    // A JSON document built as it is written: strings escaped, numbers exact
    // as given, read back by the server unchanged.
    void jsonDocumentReadByTheServer()
    {
        JsonText j;
        j.beginArray();
        j.beginObject().key(QStringLiteral("material")).string(QStringLiteral("Hartie \"alba\"\\ \n\t\x01 ș")).key(QStringLiteral("primar")).number("3.600");
        j.key(QStringLiteral("secundar")).null().key(QStringLiteral("mult")).number("-12345678901234567890.123").endObject();
        j.beginArray().number("0").number("1e3").endArray();
        j.endArray();
        const QString text = QString::fromUtf8(j.text());
        QCOMPARE(text, QStringLiteral("[{\"material\":\"Hartie \\\"alba\\\"\\\\ \\n\\t\\u0001 ș\",\"primar\":3.600,\"secundar\":null,\"mult\":-12345678901234567890.123},[0,1e3]]"));
        Connection c;
        point(c);
        const Rows r = select(c, QStringLiteral("select :j::jsonb->0->>'material', :j::jsonb->0->>'primar', :j::jsonb->0->>'mult', "
                                                "jsonb_typeof(:j::jsonb->0->'secundar'), :j::jsonb->1->>1"),
                              {{QStringLiteral("j"), text}});
        QCOMPARE(r.text(0, 0), QStringLiteral("Hartie \"alba\"\\ \n\t\x01 ș"));
        QCOMPARE(r.text(0, 1), QStringLiteral("3.600"));
        QCOMPARE(r.text(0, 2), QStringLiteral("-12345678901234567890.123"));
        QCOMPARE(r.text(0, 3), QStringLiteral("null"));
        QCOMPARE(r.text(0, 4), QStringLiteral("1000"));
    }

    void jsonMisuseRefused_data()
    {
        QTest::addColumn<int>("misuse");
        QTest::newRow("number with a trailing point") << 0;
        QTest::newRow("number with a leading zero") << 1;
        QTest::newRow("NaN") << 2;
        QTest::newRow("decimal comma") << 3;
        QTest::newRow("value without its key") << 4;
        QTest::newRow("key outside an object") << 5;
        QTest::newRow("object left open") << 6;
        QTest::newRow("two values at the top") << 7;
        QTest::newRow("array ended as an object") << 8;
        QTest::newRow("nothing written") << 9;
    }
    void jsonMisuseRefused()
    {
        QFETCH(int, misuse);
        JsonText j;
        try {
            switch (misuse) {
            case 0: j.number("1."); break;
            case 1: j.number("01"); break;
            case 2: j.number("NaN"); break;
            case 3: j.number("1,5"); break;
            case 4: j.beginObject().string(QStringLiteral("x")); break;
            case 5: j.beginArray().key(QStringLiteral("x")); break;
            case 6: j.beginObject().key(QStringLiteral("x")).number("1"); break;
            case 7: j.number("1").number("2"); break;
            case 8: j.beginArray().endObject(); break;
            default: break;
            }
            j.text();
            QFAIL("accepted");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("JSON: ")), qPrintable(e.message()));
        }
    }

    // Commit keeps what the transaction wrote; leaving without commit, a
    // failed statement, a constraint checked at commit, a parameter without
    // its value: nothing stays and the connection takes the next statement.
    void commitOrNothing_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("rows");
        QTest::newRow("committed") << "commit" << "" << "2";
        QTest::newRow("left without commit") << "leave" << "" << "0";
        QTest::newRow("failed statement") << "bad" << "23514 new row for relation \"t\" violates check constraint \"t_n_check\"" << "0";
        QTest::newRow("refused at commit") << "deferred" << "23514 refused at commit" << "0";
        QTest::newRow("parameter without value") << "unbound" << " No value for the parameter :missing" << "0";
    }
    void commitOrNothing()
    {
        QFETCH(QString, ending);
        QFETCH(QString, error);
        QFETCH(QString, rows);
        prepare();
        Connection c;
        point(c);
        QString got;
        try {
            Transaction tx(c);
            tx.exec(QStringLiteral("insert into t (v, n) values (:v, :n)"), {{QStringLiteral("v"), QStringLiteral("a")}, {QStringLiteral("n"), 1}});
            const QString second = ending == QLatin1String("deferred") ? QStringLiteral("refused at commit") : QStringLiteral("b");
            const QVariant n = ending == QLatin1String("bad") ? QVariant(-1) : QVariant();
            tx.exec(QStringLiteral("insert into t (v, n) values (:V, :n)"), {{QStringLiteral("v"), second}, {QStringLiteral("n"), n}});
            if (ending == QLatin1String("unbound"))
                tx.exec(QStringLiteral("insert into t (v) values (:missing)"));
            QVERIFY(tx.isOpen());
            if (ending != QLatin1String("leave"))
                tx.commit();
        } catch (const AppError &e) {
            got = QString::fromLatin1(e.sqlState()) + u' ' + e.message();
        }
        QCOMPARE(got, error);
        QCOMPARE(count(), rows);
        // Nothing left open on the session.
        QCOMPARE(select(c, QStringLiteral("select pg_current_xact_id_if_assigned()")).text(0, 0), QString());
        QCOMPARE(c.connectCount(), 1);
    }

    // The server's process ended between two statements: nothing can have
    // been committed (08006), and the connection is replaced on its next use.
    void linkLostBeforeCommit()
    {
        prepare();
        Connection c;
        point(c);
        try {
            Transaction tx(c);
            tx.exec(QStringLiteral("insert into t (v) values ('a')"));
            QCOMPARE(testdb::scalar(kDb, QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(tx.backendPid())), QStringLiteral("t"));
            tx.exec(QStringLiteral("insert into t (v) values ('b')"));
            QFAIL("written on a lost link");
        } catch (const AppError &e) {
            QCOMPARE(e.sqlState(), QByteArray("08006"));
        }
        QCOMPARE(count(), QStringLiteral("0"));
        Transaction again(c);
        again.exec(QStringLiteral("insert into t (v) values ('c')"));
        again.commit();
        QCOMPARE(count(), QStringLiteral("1"));
    }

    // The link is cut while the server is still committing (its deferred
    // trigger sleeps). The answer waits for the old session's transaction to
    // end: committed when the commit finishes in the time it is given, "not
    // committed" only once the server has ended the old session, "unknown"
    // when the server cannot be asked. Whatever is answered, the table says
    // the same once the old session is gone.
    void linkCutDuringTheCommit_data()
    {
        QTest::addColumn<int>("sleepSeconds");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("serverReachable");
        QTest::addColumn<QString>("outcome"); // committed, or the error's SQLSTATE
        QTest::newRow("the commit finishes by itself") << 2 << 120000 << true << "committed";
        QTest::newRow("the old session is ended") << 300 << 0 << true << "08006";
        QTest::newRow("the server cannot be asked") << 300 << 0 << false << "08007";
    }
    void linkCutDuringTheCommit()
    {
        QFETCH(int, sleepSeconds);
        QFETCH(int, waitMs);
        QFETCH(bool, serverReachable);
        QFETCH(QString, outcome);
        prepare();
        const auto allowConnections = [](bool on) {
            testdb::exec(QStringLiteral("postgres"),
                         QStringLiteral("alter database %1 allow_connections %2").arg(kDb, on ? QStringLiteral("true") : QStringLiteral("false")));
        };
        Connection c;
        point(c);
        c.setLostCommitWait(waitMs);
        int pid = 0;
        std::thread cutter;
        bool cut = false;
        auto cleanup = qScopeGuard([&] {
            if (cutter.joinable())
                cutter.join();
            allowConnections(true);
            if (pid)
                testdb::scalar(kDb, QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid));
        });
        QString got;
        try {
            Transaction tx(c);
            tx.exec(QStringLiteral("select set_config('wpelvaro.sleep', :s, true)"), {{QStringLiteral("s"), sleepSeconds}});
            tx.exec(QStringLiteral("insert into t (v) values ('held')"));
            pid = tx.backendPid();
            const int socket = [&] {
                ConnectionUse use(c);
                return PQsocket(use.get());
            }();
            cutter = std::thread([&, socket] {
                cut = testdb::waitForEvent(kDb, pid, QStringLiteral("PgSleep"));
                if (!serverReachable)
                    allowConnections(false);
                testdb::cutClientLink(socket);
            });
            tx.commit();
            got = QStringLiteral("committed");
        } catch (const AppError &e) {
            got = QString::fromLatin1(e.sqlState());
            if (got.isEmpty())
                got = e.message();
        }
        cutter.join();
        QVERIFY(cut);
        QCOMPARE(got, outcome);
        allowConnections(true);
        if (outcome == QLatin1String("08007")) {
            // Unknown was the truth: the old session still runs the transaction.
            QCOMPARE(testdb::scalar(kDb, QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)), QStringLiteral("1"));
            return;
        }
        if (outcome == QLatin1String("08006")) {
            // "Not committed" is said only of a session that has ended.
            QCOMPARE(testdb::scalar(kDb, QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)), QStringLiteral("0"));
        }
        QCOMPARE(count(), outcome == QLatin1String("committed") ? QStringLiteral("1") : QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(TestPgTransaction)
#include "tst_pgtransaction.moc"
