// Declared periods against the test server: the tables made by
// data/sql/declaration.sql, versions and the correcting declaration's note,
// the message when the tables are missing, two desks declaring at once, a
// connection lost between the two inserts, the comparison after a packaging
// edit, and the hash as the README's psql query recomputes it.
#include "declaration/Record.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "report/Statements.h"
#include "support/TestDb.h"
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <libpq-fe.h>
#include <atomic>
#include <functional>
#include <numeric>
#include <thread>

using declaration::Declared;
using declaration::Filing;
using declaration::Store;

namespace {

const QString kDb = QStringLiteral("tst_declared");
const QDate kFrom(2026, 1, 1), kTo(2026, 1, 31);


void point(pg::Connection &c) { testdb::connectAsKav(c, kDb); }

// A fresh company with the fixture; the declarations' tables when asked.
void prepare(bool withTables = true)
{
    testdb::createCompany(kDb);
    testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/tests/fixtures/declared.sql"));
    if (withTables)
        testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/declaration.sql"));
}

// The report of the period as the screen fetches it.
pg::Table fetchReport(pg::Connection &c)
{
    pg::Query q(&c, QStringLiteral("dsAmbalajeIntroduseInTara"));
    q.setSql(report::reportSql());
    q.setFields(report::reportFields());
    q.setParam(QStringLiteral("pDataIncep"), kFrom);
    q.setParam(QStringLiteral("pDataSfarsit"), kTo);
    q.open();
    return q.table();
}

Filing filingOf(const pg::Table &report, const QString &operatorName, const QString &note = {})
{
    const declaration::ReportLines lines(report);
    Filing f = declaration::filing(report, declaration::Check(lines), kFrom, kTo);
    f.operatorName = operatorName;
    f.note = note;
    return f;
}

int count(const QString &table) { return testdb::scalar(kDb, QStringLiteral("select count(*) from ") + table).toInt(); }

QString kgText(const std::array<Milli, 9> &kg)
{
    QStringList l;
    for (Milli m : kg)
        l << QString::number(m);
    return l.join(u' ');
}

// The README's query, as an auditor would run it for one declaration.
QString readmeQuery(qint64 id)
{
    QFile f(testdb::sourceDir() + QStringLiteral("/README.md"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("## Declared periods"));
    const QRegularExpression block(QStringLiteral("```sql\\n(.*?)```"), QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = block.match(text, section);
    return m.hasMatch() ? m.captured(1).replace(QStringLiteral(":id"), QString::number(id)) : QString();
}

QString recomputedHash(qint64 id)
{
    return testdb::scalar(kDb, QStringLiteral("select recomputed from (%1) q").arg(readmeQuery(id).remove(u';')));
}

} // namespace

class TestDeclared : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { REQUIRE_TEST_SERVER(); }

    // The first declaration is the initial one; the next ones correct it and need a note.
    void versionsAndTheCorrectingNote()
    {
        // The figures travel to the server the same whatever the user's number format.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
        auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        prepare();
        pg::Connection c;
        point(c);
        Store store(c);
        QVERIFY(!store.latest(kFrom, kTo));
        const pg::Table report = fetchReport(c);
        QCOMPARE(report.rowCount(), size_t(5));

        const Declared first = store.declare(filingOf(report, QStringLiteral("ana.pop")));
        QCOMPARE(first.version, 1);
        QVERIFY(!first.correcting);
        QCOMPARE(first.operatorName, QStringLiteral("ana.pop"));
        QCOMPARE(first.lines, 5);
        // hartie 12.5 x 0.002; PET 3 x 0.0185 -> 0.056 and 1 x 0.0185 -> 0.019; glass 10 x 0.35; secondary glass 10 x 0.01
        QCOMPARE(kgText(first.kg), QStringLiteral("25 75 0 3500 0 0 0 100 0"));
        QCOMPARE(first.total(), Milli(3700));
        QCOMPARE(first.counts.lines[0], 1); // "apa mica" has no packaging row
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select materiale->9->>'primar' from declaratie_ambalaje")), QStringLiteral("3.600"));
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select kg_primar_plastic_pet::text from declaratie_ambalaje")), QStringLiteral("0.075"));

        // Declared per article as the report gives them today.
        const auto declared = store.articles(first.id);
        QCOMPARE(declared.size(), size_t(4));
        const declaration::ArticleFigures &apa = declared.at({QStringLiteral("Apa"), QStringLiteral("buc")});
        QCOMPARE(apa.lines, 2);
        QCOMPARE(apa.kg[1], Milli(75));
        QCOMPARE(QString::fromStdString(pg::decimalText(apa.quantity.units, apa.quantity.scale, false)), QStringLiteral("4.000"));
        QVERIFY(declared == declaration::articleTable(declaration::figuresByArticle(declaration::ReportLines(report), [&] {
                    std::vector<int> all(report.rowCount());
                    std::iota(all.begin(), all.end(), 0);
                    return all;
                }())));

        // Without a note the correcting declaration is refused, and nothing is written.
        for (const QString &note : {QString(), QStringLiteral("  ")}) {
            try {
                store.declare(filingOf(report, QStringLiteral("ion"), note));
                QFAIL("declared again without a note");
            } catch (const AppError &e) {
                QCOMPARE(e.message(), QStringLiteral("Perioada este deja declarata: declaratia rectificativa (versiunea 2) cere o nota"));
            }
        }
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 1);

        const Declared second = store.declare(filingOf(report, QStringLiteral("ion"), QStringLiteral(" ambalaj corectat ")));
        QCOMPARE(second.version, 2);
        QVERIFY(second.correcting);
        QCOMPARE(second.note, QStringLiteral("ambalaj corectat"));
        QVERIFY(second.at >= first.at);
        const auto all = store.list();
        QCOMPARE(all.size(), size_t(2));
        QCOMPARE(all[0].version, 2);
        QCOMPARE(all[1].version, 1);
        QCOMPARE(store.latest(kFrom, kTo)->id, second.id);
        QVERIFY(!store.latest(kFrom, kTo.addDays(-1)));
        // The server keeps two rows of the same period and version out, whatever the program does.
        const QString copy = QStringLiteral(
            "insert into declaratie_ambalaje (perioada_de, perioada_pana, versiune, rectificativa, operator, nota, linii, materiale, "
            "sha256_linii, kg_primar_hartie, kg_primar_plastic_pet, kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal, "
            "kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla, kg_secundar_reutilizabil_lemn) "
            "select perioada_de, perioada_pana, versiune, rectificativa, operator, nota, linii, materiale, sha256_linii, "
            "kg_primar_hartie, kg_primar_plastic_pet, kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal, "
            "kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla, kg_secundar_reutilizabil_lemn from declaratie_ambalaje where versiune = 2");
        QVERIFY_THROWS_EXCEPTION(AppError, testdb::exec(kDb, copy));
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 2);
    }

    // Without the tables, or without the right to write them, the program names the script.
    void missingTables_data()
    {
        QTest::addColumn<QString>("setup"); // SQL run as the owner after the fixture; "-": no tables at all
        QTest::addColumn<bool>("readable");
        QTest::newRow("no tables") << QStringLiteral("-") << false;
        QTest::newRow("no right to insert")
            << QStringLiteral("revoke insert on declaratie_ambalaje, declaratie_ambalaje_articol from kav") << true;
        QTest::newRow("no right to read")
            << QStringLiteral("revoke all on declaratie_ambalaje, declaratie_ambalaje_articol from kav") << false;
    }
    void missingTables()
    {
        QFETCH(QString, setup);
        QFETCH(bool, readable);
        prepare(setup != QLatin1String("-"));
        if (setup != QLatin1String("-"))
            testdb::exec(kDb, setup);
        pg::Connection c;
        point(c);
        Store store(c);
        const QString message = declaration::missingTablesMessage();
        QVERIFY(message.contains(QStringLiteral("data/sql/declaration.sql")));
        auto expectMessage = [&](const std::function<void()> &f) {
            try {
                f();
                return false;
            } catch (const AppError &e) {
                return e.message() == message && declaration::isMissingTables(e);
            }
        };
        if (readable) {
            QVERIFY(store.list().empty());
        } else {
            QVERIFY(expectMessage([&] { store.list(); }));
            QVERIFY(expectMessage([&] { store.latest(kFrom, kTo); }));
        }
        const pg::Table report = fetchReport(c); // the report itself works as before
        QCOMPARE(report.rowCount(), size_t(5));
        QVERIFY(expectMessage([&] { store.declare(filingOf(report, QStringLiteral("ana.pop"))); }));
        if (setup != QLatin1String("-"))
            QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 0);
    }

    // Two desks declare the same period at the same moment: the second one
    // waits on the first one's version, then takes the next one or is refused.
    void twoConnectionsAtOnce_data()
    {
        QTest::addColumn<QString>("note");           // of the second desk
        QTest::addColumn<int>("expectedVersion");    // the version the second desk was shown
        QTest::addColumn<QString>("versions");       // kept, in order
        QTest::addColumn<QString>("refusal");        // the second desk's message; empty: it declared
        QTest::newRow("the second one corrects") << QStringLiteral("a doua corectura") << 0 << QStringLiteral("1 2") << QString();
        QTest::newRow("the second one has no note") << QString() << 0 << QStringLiteral("1")
                                                    << QStringLiteral("Perioada este deja declarata: declaratia rectificativa (versiunea 2) cere o nota");
        QTest::newRow("the second one was shown version 1")
            << QStringLiteral("nota") << 1 << QStringLiteral("1")
            << QStringLiteral("Intre timp perioada a fost declarata de pe alt calculator (acum ar fi versiunea 2, nu 1). "
                              "Declaratia nu a fost salvata; cautati din nou si verificati");
    }
    void twoConnectionsAtOnce()
    {
        QFETCH(QString, note);
        QFETCH(int, expectedVersion);
        QFETCH(QString, versions);
        QFETCH(QString, refusal);
        prepare();
        pg::Connection a, b;
        point(a);
        point(b);
        const pg::Table report = fetchReport(a);
        const Filing first = filingOf(report, QStringLiteral("ana.pop"));
        const Filing second = filingOf(report, QStringLiteral("ion"), note);

        QString secondError;
        int secondVersion = 0;
        bool secondWaited = false;
        std::atomic<bool> secondDone = false;
        std::thread desk;
        // The thread is joined on every way out, a failed check included.
        auto join = qScopeGuard([&] {
            if (desk.joinable())
                desk.join();
        });
        Store(a).declare(first, 0, [&](Store::Moment m, int) {
            if (m != Store::Moment::HeaderWritten)
                return;
            // The first desk has written its header and not committed: the second one starts now.
            desk = std::thread([&] {
                try {
                    secondVersion = Store(b).declare(second, expectedVersion).version;
                } catch (const AppError &e) {
                    secondError = e.message();
                }
                secondDone = true;
            });
            // Until the second desk waits on the first one's row (or has finished).
            for (int i = 0; i < 500 && !secondWaited && !secondDone; ++i) {
                secondWaited = testdb::scalar(kDb, QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' "
                                                                  "and wait_event_type = 'Lock'").arg(kDb)) == QLatin1String("1");
                if (!secondWaited)
                    QThread::msleep(10);
            }
        });
        desk.join();
        QVERIFY(secondWaited);
        QCOMPARE(secondError, refusal);
        QCOMPARE(secondVersion, refusal.isEmpty() ? 2 : 0);
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select string_agg(versiune::text, ' ' order by versiune) from declaratie_ambalaje")),
                 versions);
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select string_agg(operator, ' ' order by versiune) from declaratie_ambalaje")),
                 refusal.isEmpty() ? QStringLiteral("ana.pop ion") : QStringLiteral("ana.pop"));
        // Every kept declaration has its articles.
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), 4 * versions.split(u' ').size());
    }

    // The connection dies between the header and its lines: nothing stays, the
    // operator is told, and the next declaration goes through.
    void connectionKilledBetweenTheInserts()
    {
        prepare();
        pg::Connection c;
        point(c);
        const pg::Table report = fetchReport(c);
        Store store(c);
        bool killed = false;
        try {
            store.declare(filingOf(report, QStringLiteral("ana.pop")), 0, [&](Store::Moment m, int pid) {
                if (m == Store::Moment::HeaderWritten)
                    killed = testdb::scalar(kDb, QStringLiteral("select pg_terminate_backend(%1)").arg(pid)) == QLatin1String("t");
            });
            QFAIL("declared on a killed connection");
        } catch (const AppError &e) {
            QVERIFY2(e.message().startsWith(QStringLiteral("Legatura cu serverul s-a pierdut in timpul declararii: nu s-a salvat nimic")),
                     qPrintable(e.message()));
        }
        QVERIFY(killed);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 0);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), 0);
        const Declared again = store.declare(filingOf(report, QStringLiteral("ana.pop")));
        QCOMPARE(again.version, 1);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), 4);
    }

    // Another desk taking the version between our reading and writing it
    // (the server's unique violation, raised here by a trigger): once, the
    // declaration goes through on the second try; twice, it is refused and
    // nothing stays.
    void versionTakenMeanwhile_data()
    {
        QTest::addColumn<int>("collisions");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("once") << 1 << QString();
        QTest::newRow("twice") << 2
                               << QStringLiteral("Perioada este declarata chiar acum si de pe alt calculator. Declaratia nu a fost "
                                                 "salvata; cautati din nou si reincercati");
    }
    void versionTakenMeanwhile()
    {
        QFETCH(int, collisions);
        QFETCH(QString, refusal);
        prepare();
        testdb::scalar(kDb, QStringLiteral(
                                "create sequence collisions; "
                                "create function collide() returns trigger language plpgsql as $$ begin "
                                "if nextval('collisions') <= %1 then raise unique_violation using message = 'taken'; end if; "
                                "return new; end $$; "
                                "create trigger collide before insert on declaratie_ambalaje for each row execute function collide(); "
                                "grant usage on sequence collisions to kav")
                                .arg(collisions));
        pg::Connection c;
        point(c);
        const pg::Table report = fetchReport(c);
        QString message;
        int version = 0;
        try {
            version = Store(c).declare(filingOf(report, QStringLiteral("ana.pop"))).version;
        } catch (const AppError &e) {
            message = e.message();
        }
        QCOMPARE(message, refusal);
        QCOMPARE(version, refusal.isEmpty() ? 1 : 0);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), refusal.isEmpty() ? 1 : 0);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), refusal.isEmpty() ? 4 : 0);
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select last_value from collisions")), QStringLiteral("2"));
    }

    // The connection dies right after the commit: the declaration is saved,
    // and the operator is told so (the server asked on a new connection), or,
    // when the server cannot be asked, told that it is not known; never that
    // nothing was saved.
    void connectionKilledAfterTheCommit_data()
    {
        QTest::addColumn<bool>("serverReachable");
        QTest::newRow("asked again") << true;
        QTest::newRow("cannot be asked") << false;
    }
    void connectionKilledAfterTheCommit()
    {
        QFETCH(bool, serverReachable);
        prepare();
        pg::Connection c;
        point(c);
        const pg::Table report = fetchReport(c);
        Store store(c);
        bool killed = false;
        const auto allowConnections = [](bool on) {
            testdb::scalar(QStringLiteral("postgres"), QStringLiteral("alter database %1 allow_connections %2")
                                                           .arg(kDb, on ? QStringLiteral("true") : QStringLiteral("false")));
        };
        auto reopen = qScopeGuard([&] { allowConnections(true); });
        std::optional<Declared> got;
        QString message;
        try {
            got = store.declare(filingOf(report, QStringLiteral("ana.pop")), 0, [&](Store::Moment m, int pid) {
                if (m != Store::Moment::Committed)
                    return;
                if (!serverReachable)
                    allowConnections(false);
                killed = testdb::scalar(QStringLiteral("postgres"), QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid)) ==
                         QLatin1String("t");
            });
        } catch (const AppError &e) {
            message = e.message();
        }
        allowConnections(true);
        QVERIFY(killed);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 1);
        QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), 4);
        if (serverReachable) {
            QVERIFY2(got.has_value(), qPrintable(message));
            QCOMPARE(got->version, 1);
            QCOMPARE(got->operatorName, QStringLiteral("ana.pop"));
            QCOMPARE(got->lines, int(report.rowCount()));
        } else {
            QVERIFY(!got);
            QVERIFY2(message.startsWith(QStringLiteral("Legatura cu serverul s-a pierdut chiar la salvarea declaratiei (versiunea 1) "
                                                       "si nu se poate afla daca a fost salvata")),
                     qPrintable(message));
            QVERIFY2(message.endsWith(QStringLiteral("Deschideti \"Declaratii\" si verificati inainte de a declara din nou")),
                     qPrintable(message));
        }
        // The next declaration of the period is the correcting one.
        QCOMPARE(store.declare(filingOf(report, QStringLiteral("ion"), QStringLiteral("a doua"))).version, 2);
    }

    // The link is cut while the server is still committing the declaration
    // (a deferred trigger sleeps, as a slow disk or a synchronous standby
    // holds a commit): the operator is told what the server did, never that
    // nothing was saved of a declaration that is saved a moment later.
    void linkCutWhileTheServerCommits_data()
    {
        QTest::addColumn<int>("sleepSeconds");
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<int>("savedVersion"); // 0: not saved
        QTest::newRow("the commit finishes") << 2 << 120000 << 1;
        QTest::newRow("the old session is ended") << 300 << 0 << 0;
    }
    void linkCutWhileTheServerCommits()
    {
        QFETCH(int, sleepSeconds);
        QFETCH(int, waitMs);
        QFETCH(int, savedVersion);
        prepare();
        testdb::exec(kDb, QStringLiteral("create function slow() returns trigger language plpgsql as $$ begin perform pg_sleep(%1); "
                                         "return null; end $$; create constraint trigger slow after insert on declaratie_ambalaje "
                                         "deferrable initially deferred for each row execute function slow()")
                              .arg(sleepSeconds));
        pg::Connection c;
        point(c);
        c.setLostCommitWait(waitMs);
        const pg::Table report = fetchReport(c);
        Store store(c);
        int pid = 0;
        bool cut = false;
        std::thread cutter;
        auto cleanup = qScopeGuard([&] {
            if (cutter.joinable())
                cutter.join();
            if (pid)
                testdb::scalar(kDb, QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(pid));
        });
        const int socket = [&] {
            pg::ConnectionUse use(c);
            return PQsocket(use.get());
        }();
        std::optional<Declared> got;
        QString message;
        try {
            got = store.declare(filingOf(report, QStringLiteral("ana.pop")), 0, [&](Store::Moment m, int serverPid) {
                if (m != Store::Moment::HeaderWritten)
                    return;
                pid = serverPid;
                cutter = std::thread([&, socket, serverPid] {
                    cut = testdb::waitForEvent(kDb, serverPid, QStringLiteral("PgSleep"));
                    testdb::cutClientLink(socket);
                });
            });
        } catch (const AppError &e) {
            message = e.message();
        }
        cutter.join();
        QVERIFY(cut);
        if (savedVersion) {
            QVERIFY2(got.has_value(), qPrintable(message));
            QCOMPARE(got->version, savedVersion);
            QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 1);
            QCOMPARE(count(QStringLiteral("declaratie_ambalaje_articol")), 4);
        } else {
            QVERIFY(!got);
            QVERIFY2(message.startsWith(QStringLiteral("Legatura cu serverul s-a pierdut in timpul declararii: nu s-a salvat nimic")),
                     qPrintable(message));
            // Said only once the old session is gone: nothing can commit later.
            QCOMPARE(testdb::scalar(kDb, QStringLiteral("select count(*) from pg_stat_activity where pid = %1").arg(pid)), QStringLiteral("0"));
            QCOMPARE(count(QStringLiteral("declaratie_ambalaje")), 0);
        }
    }

    // Today's report against the declaration: after nothing changed, and after
    // one article's packaging was corrected and a new article was invoiced.
    // The README's query gives the declared hash while the lines are the same.
    void comparisonAndHash_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("differences"); // article|unit|material|declared|today|kind, one per row
        QTest::addColumn<int>("delta");
        QTest::newRow("nothing changed") << QString() << QString() << 0;
        QTest::newRow("packaging corrected, a new article")
            << QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_plastic_pet = 0.02 where articol = 'Apa';"
                              "insert into doc_poz (data_doc, tip_doc, nr_doc, articol, um, cant) values ('2026-01-20', 'FactFE', 'D2', 'Nou', 'buc', 2);")
            << QStringLiteral("Apa|buc|1|75|80|0\nNou|buc|1|0|1000|1") << 1005;
    }
    void comparisonAndHash()
    {
        QFETCH(QString, change);
        QFETCH(QString, differences);
        QFETCH(int, delta);
        prepare();
        pg::Connection c;
        point(c);
        Store store(c);
        const pg::Table before = fetchReport(c);
        const Declared d = store.declare(filingOf(before, QStringLiteral("ana.pop")));
        QCOMPARE(d.hash, declaration::linesHash(before));
        QCOMPARE(recomputedHash(d.id), d.hash);

        if (!change.isEmpty())
            testdb::exec(kDb, change);
        const pg::Table today = fetchReport(c);
        std::vector<int> all(today.rowCount());
        std::iota(all.begin(), all.end(), 0);
        const declaration::Comparison cmp = declaration::compare(
            store.articles(d.id), declaration::articleTable(declaration::figuresByArticle(declaration::ReportLines(today), all)));
        QStringList rows;
        for (const declaration::Difference &r : cmp.rows)
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(r.article.article, r.article.unit).arg(r.material).arg(r.declared).arg(r.today).arg(int(r.kind));
        QCOMPARE(rows.join(u'\n'), differences);
        QCOMPARE(cmp.delta(), Milli(delta));
        QCOMPARE(cmp.declaredTotal, d.total());
        // The query recomputes today's lines: the declared hash only while nothing changed.
        const QString recomputed = recomputedHash(d.id);
        QCOMPARE(recomputed, declaration::linesHash(today));
        QCOMPARE(recomputed == d.hash, change.isEmpty());
    }

    // The README's query recomputes the hash over packaging columns of
    // double precision too, as the report's own statement casts them.
    void readmeQueryOverDoublePrecision()
    {
        prepare();
        testdb::exec(kDb, QStringLiteral("alter table articol_ambalaje alter column kg_ambalaj_primar_total_plastic_pet type double precision, "
                                         "alter column kg_ambalaj_secundar_total_sticla type double precision"));
        pg::Connection c;
        point(c);
        Store store(c);
        const pg::Table report = fetchReport(c);
        const Declared d = store.declare(filingOf(report, QStringLiteral("ana.pop")));
        // 3 x 0.0185 kg of PET is 0.056 as the report rounds it, in double precision as in numeric.
        QCOMPARE(d.kg[1], Milli(75));
        QCOMPARE(recomputedHash(d.id), d.hash);
    }

    // The demo's declared period is what the program itself would have filed
    // before the packaging correction, and the correction is what it shows.
    void demoDeclaration()
    {
        testdb::createCompany(kDb);
        for (const char *script : {"demo.sql", "declaration.sql", "demo-declaration.sql"})
            testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/") + QLatin1String(script));
        pg::Connection c;
        point(c);
        Store store(c);
        const QDate to = QDate::currentDate(), from = to.addDays(-30);
        const std::optional<Declared> d = store.latest(from, to);
        QVERIFY(d);
        QCOMPARE(d->version, 1);
        auto report = [&] {
            pg::Query q(&c, QStringLiteral("dsAmbalajeIntroduseInTara"));
            q.setSql(report::reportSql());
            q.setFields(report::reportFields());
            q.setParam(QStringLiteral("pDataIncep"), from);
            q.setParam(QStringLiteral("pDataSfarsit"), to);
            q.open();
            return q.table();
        };
        auto compared = [&](const pg::Table &t) {
            std::vector<int> all(t.rowCount());
            std::iota(all.begin(), all.end(), 0);
            return declaration::compare(store.articles(d->id),
                                        declaration::articleTable(declaration::figuresByArticle(declaration::ReportLines(t), all)));
        };
        const declaration::Comparison today = compared(report());
        QStringList moved;
        for (const declaration::Difference &r : today.rows)
            moved << r.article.article + u'|' + declaration::materialName(r.material);
        QCOMPARE(moved, (QStringList{QStringLiteral("Cafea Jacobs 250g|primar alte plastice"), QStringLiteral("Orez Deroni 1kg|primar alte plastice")}));
        QVERIFY(today.delta() > 0);

        // Undo the correction: the program's filing of the period is the declared one.
        testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_plastic_altele = 0.008 "
                                         "where articol = 'Cafea Jacobs 250g'; delete from articol_ambalaje where articol = 'Orez Deroni 1kg'"));
        const pg::Table before = report();
        pg::Query articles(&c, QStringLiteral("dsArticoleVerificare"));
        articles.setSql(QStringLiteral("select articol, um, greutate_bruta from articol"));
        articles.setFields({{QStringLiteral("articol"), pg::FieldType::String, 200, true, true},
                            {QStringLiteral("um"), pg::FieldType::String, 5, true, true},
                            {QStringLiteral("greutate_bruta"), pg::FieldType::Number, 0, false, true}});
        articles.open();
        declaration::Check check{declaration::ReportLines(before)};
        check.addArticles(declaration::ReportLines(before), declaration::Articles(articles.table()));
        const Filing f = declaration::filing(before, check, from, to);
        QVERIFY(compared(before).same());
        QCOMPARE(d->hash, f.hash);
        QCOMPARE(recomputedHash(d->id), f.hash);
        QCOMPARE(kgText(d->kg), kgText(f.kg));
        QCOMPARE(d->lines, f.lines);
        QCOMPARE(d->counts.lines, f.counts.lines);
        QCOMPARE(d->counts.noPackagingArticles, f.counts.noPackagingArticles);
    }
};

QTEST_GUILESS_MAIN(TestDeclared)
#include "tst_declared.moc"
