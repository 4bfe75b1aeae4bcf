// The report's work without its screen, against the test server: the period
// its statements run with, when a period may be declared, the version and the
// note a correction needs, the filing and what the strip is told afterwards,
// the note that belongs to one declaration, and the check after a search
// when the articles cannot be read.
#include "declaration/Versions.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "report/AfterSearch.h"
#include "report/Declaring.h"
#include "report/Period.h"
#include "report/Statements.h"
#include "report/WholeStatement.h"
#include "support/TestDb.h"
#include <QtTest>

namespace {

// Every Search creates the company under this one name, and the direct testdb::exec and
// testdb::scalar calls in the tests reach the same database that the Search's connection opened.
const QString kDb = QStringLiteral("tst_reportwork");
// Both ends are inclusive, and the fixture's five lines all fall inside this range.
const report::Period kJanuary{QDate(2026, 1, 1), QDate(2026, 1, 31)};

// Formats with leading zeros, so 1 January 2026 gives "01.01.2026"; it is the formatter handed to
// nextDeclaration and NoteOwner::question, which is why the expected messages spell dates this
// way.
QString dateText(const QDate &d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// A fresh company with January's five lines and the declarations' tables,
// and the report's lines of a period fetched as the screen fetches them.
struct Search {
    // Declared before the two queries because both are built with &c and members initialise in
    // declaration order, so the connection exists before either query takes its address.
    pg::Connection c;
    pg::Query lines{&c, QStringLiteral("dsAmbalajeIntroduseInTara")};
    // The search never opens this query itself: checkLines reads it, or
    // articleLookupTakesEveryName opens it directly.
    pg::Query articles{&c, QStringLiteral("dsArticoleVerificare")};
    Search()
    {
        // The order matters: the company and its tables first, then the fixture's lines, then the
        // declaration tables, and only then the connection as kav, the role whose grant
        // checkWithoutTheArticles later revokes.
        testdb::createCompany(kDb);
        testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/tests/fixtures/declared.sql"));
        testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/declaration.sql"));
        testdb::connectAsKav(c, kDb);
        // SQL and fields are set once here, so run only has to bind a period and fetch.
        lines.setSql(report::reportSql());
        lines.setFields(report::reportFields());
        articles.setSql(report::articlesSql());
        articles.setFields(report::articleFields());
    }
    void run(const report::Period &p)
    {
        report::bind(lines, p);
        // The first run opens the query and later runs refresh that same query, which is why
        // periodOf has to report the period bound for the latest fetch.
        lines.isActive() ? lines.refresh() : lines.open();
    }
    // The check after the search, with the articles read.
    declaration::Check check()
    {
        // checkLines reports a failure through this out-parameter rather than throwing, and still
        // returns a partial Check.
        std::exception_ptr failure;
        declaration::Check out = report::checkLines(lines.table(), articles, failure);
        // Rethrowing makes any test that expects a complete check fail loudly instead of going on
        // with a partial one.
        if (failure)
            std::rethrow_exception(failure);
        return out;
    }
};

// Returns the AppError's message, or an empty string when f returns normally, so a QCOMPARE
// against an expected refusal fails visibly; any other exception passes through.
QString refusal(const std::function<void()> &f)
{
    try {
        f();
    } catch (const AppError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestReportWork : public QObject {
    Q_OBJECT

private slots:
    // Every slot builds a Search that connects to the test server, so nothing here can run without
    // it.
    void initTestCase() { REQUIRE_TEST_SERVER(); }

    // The lines shown are of the period the search ran with, whatever was bound since.
    void periodOfTheSearch()
    {
        Search s;
        s.run(kJanuary);
        // The fixture holds five January lines, all inside kJanuary.
        QCOMPARE(s.lines.recordCount(), 5);
        QVERIFY(report::periodOf(s.lines) == kJanuary);
        // A period crossing the month end, starting after some January lines and ending in
        // February.
        s.run({QDate(2026, 1, 11), QDate(2026, 2, 28)});
        QCOMPARE(s.lines.recordCount(), 3); // two lines of D2, one of D3
        QCOMPARE(report::periodOf(s.lines).from, QDate(2026, 1, 11));
        QCOMPARE(report::periodOf(s.lines).to, QDate(2026, 2, 28));
        // Both ends belong to the period.
        s.run({QDate(2026, 1, 10), QDate(2026, 1, 10)});
        QCOMPARE(s.lines.recordCount(), 3);

        // The offered period ends on the given day and starts 30 days earlier: counting back 30
        // days from 17 April 2025 lands on 18 March.
        const report::Period offered = report::defaultPeriod(QDate(2025, 4, 17));
        QCOMPARE(offered.from, QDate(2025, 3, 18));
        QCOMPARE(offered.to, QDate(2025, 4, 17));
    }

    // The rows show the order of refusals: no search or no lines first, then a filter, then an
    // incomplete check. "filtered" has a good check yet still gets the filter refusal, a filter
    // text alone refuses even when every line is shown, and fewer visible lines with no filter
    // text still refuse with an empty name.
    void declareProblem_data()
    {
        QTest::addColumn<bool>("searched");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("visible");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<QString>("checkProblem");
        QTest::addColumn<QString>("problem");
        const QString search = QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\"");
        QTest::newRow("never searched") << false << 0 << 0 << QString() << false << QString() << search;
        // Having searched does not help when the search found nothing; the refusal is the same as
        // never searching.
        QTest::newRow("no lines") << true << 0 << 0 << QString() << false << QString() << search;
        QTest::newRow("filtered") << true << 5 << 2 << QStringLiteral("articol = Apa") << true << QString()
                                  << QStringLiteral("Grila este filtrata: articol = Apa. Se declara doar perioada intreaga; stergeti filtrul");
        QTest::newRow("filter keeping every line") << true << 5 << 5 << QStringLiteral("cant > 0") << true << QString()
                                                   << QStringLiteral("Grila este filtrata: cant > 0. Se declara doar perioada intreaga; stergeti filtrul");
        QTest::newRow("fewer shown, no filter text") << true << 5 << 4 << QString() << true << QString()
                                                     << QStringLiteral("Grila este filtrata: . Se declara doar perioada intreaga; stergeti filtrul");
        const QString notChecked = QStringLiteral("Verificarea datelor nu a rulat pentru aceste linii; cautati din nou");
        QTest::newRow("lines not checked") << true << 5 << 5 << QString() << false << QString() << notChecked;
        // A check that ran but carries a problem is refused exactly like one that never ran.
        QTest::newRow("articles not read") << true << 5 << 5 << QString() << true << QStringLiteral("permission denied") << notChecked;
        QTest::newRow("whole period, checked") << true << 5 << 5 << QString() << true << QString() << QString();
    }
    void declareProblem()
    {
        QFETCH(bool, searched);
        QFETCH(int, lines);
        QFETCH(int, visible);
        QFETCH(QString, filter);
        QFETCH(bool, checked);
        QFETCH(QString, checkProblem);
        QFETCH(QString, problem);
        Search s;
        s.run(kJanuary);
        // A default Check stands for a search whose check never ran.
        declaration::Check check;
        if (checked)
            check = s.check();
        if (!checkProblem.isEmpty())
            check.setProblem(checkProblem);
        // The fields are, in order: searched, the line count, the visible count as size_t, and the
        // filter text.
        QCOMPARE(report::declareProblem({searched, lines, size_t(visible), filter}, check), problem);
    }

    void versionRule_data()
    {
        // A zero here is mapped to std::nullopt at the call, meaning no declaration yet.
        QTest::addColumn<int>("newest"); // 0: none yet
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("correction");
        QTest::addColumn<bool>("noteMissing");
        QTest::newRow("first, no note") << 0 << QString() << 1 << false << false;
        QTest::newRow("first, with note") << 0 << QStringLiteral("x") << 1 << false << false;
        QTest::newRow("second, no note") << 1 << QString() << 2 << true << true;
        // A note of only blanks and tabs counts as missing.
        QTest::newRow("second, spaces") << 1 << QStringLiteral(" \t ") << 2 << true << true;
        QTest::newRow("second, with note") << 1 << QStringLiteral("corectat") << 2 << true << false;
        QTest::newRow("fifth, no note") << 4 << QString() << 5 << true << true;
    }
    void versionRule()
    {
        QFETCH(int, newest);
        QFETCH(QString, note);
        QFETCH(int, version);
        QFETCH(bool, correction);
        QFETCH(bool, noteMissing);
        // Version 1 when nothing is declared, otherwise one past the newest; every version above 1
        // is a correction, and only a correction needs a note.
        const int next = declaration::nextVersion(newest ? std::optional<int>(newest) : std::nullopt);
        QCOMPARE(next, version);
        QCOMPARE(declaration::isCorrection(next), correction);
        QCOMPARE(declaration::noteMissing(next, note), noteMissing);
    }

    // The version a period takes and the note its correction needs, asked of the server.
    void nextDeclarationAndItsNote()
    {
        Search s;
        s.run(kJanuary);
        declaration::Store store(s.c);
        const declaration::Check check = s.check();

        // On a period with no declaration yet, no note is needed, and there is no earlier
        // declaration.
        const report::NextDeclaration first = report::nextDeclaration(store, kJanuary, QString(), dateText);
        QCOMPARE(first.version, 1);
        QVERIFY(!first.before);
        // Files version 1 with an empty note; fetchWhole reads the whole declaration's rows for
        // the same period bounds.
        const report::DeclaredState filed =
            report::declare(store, s.lines.table(), check, kJanuary, QStringLiteral("ana.pop"), QString(), first.version,
                            declaration::fetchWhole(s.c, report::wholeDeclarationSql(), kJanuary.from, kJanuary.to));
        // The filing time comes from the server, so the expected message is built from the stored
        // value in the same format.
        const QString at = dateText(filed.declared->at.date());

        const QString expected = QStringLiteral("Perioada este deja declarata (Declarat la %1 de ana.pop (versiunea 1)). Pentru "
                                                "declaratia rectificativa (versiunea 2) scrieti o nota")
                                     .arg(at);
        // Once version 1 exists, an empty note and a blank note are both refused with a message
        // naming version 1 and the correction it would make.
        QCOMPARE(refusal([&] { report::nextDeclaration(store, kJanuary, QString(), dateText); }), expected);
        QCOMPARE(refusal([&] { report::nextDeclaration(store, kJanuary, QStringLiteral("  "), dateText); }), expected);
        // With a real note, the answer carries the correction's number and the declaration it
        // corrects.
        const report::NextDeclaration second = report::nextDeclaration(store, kJanuary, QStringLiteral("corectat"), dateText);
        QCOMPARE(second.version, 2);
        QCOMPARE(second.before->version, 1);
        // Another period starts at version 1 of its own.
        QCOMPARE(report::nextDeclaration(store, {QDate(2026, 1, 1), QDate(2026, 1, 30)}, QString(), dateText).version, 1);
    }

    // What the strip is told after filing is what was filed, and what reading
    // the period back tells.
    void declareThenCompare()
    {
        Search s;
        s.run(kJanuary);
        declaration::Store store(s.c);
        const declaration::Check check = s.check();
        // Files version 1 with the note "prima" and keeps the state the strip would show straight
        // after filing.
        const report::DeclaredState filed =
            report::declare(store, s.lines.table(), check, kJanuary, QStringLiteral("ana.pop"), QStringLiteral("prima"), 1,
                            declaration::fetchWhole(s.c, report::wholeDeclarationSql(), kJanuary.from, kJanuary.to));
        QVERIFY(filed.declared);
        QCOMPARE(filed.declared->version, 1);
        QCOMPARE(filed.declared->note, QStringLiteral("prima"));
        QVERIFY(filed.comparison.same());
        // Right after filing, the declared total and today's total are equal.
        QCOMPARE(filed.comparison.declaredTotal, Milli(3700));
        QCOMPARE(filed.comparison.todayTotal, Milli(3700));
        QVERIFY(filed.sameLines);
        // The hash returned by the filing is the one stored in sha256_linii for version 1.
        QCOMPARE(filed.declared->hash,
                 testdb::scalar(kDb, QStringLiteral("select sha256_linii from declaratie_ambalaje where versiune = 1")));

        // Reads the declaration back from the server alone, without the filing's returned state,
        // and must name the same row.
        const report::DeclaredState read = report::readDeclared(s.c, s.lines.table(), kJanuary);
        QCOMPARE(read.declared->id, filed.declared->id);
        QVERIFY(read.comparison.same());
        QCOMPARE(read.comparison.todayTotal, Milli(3700));
        QVERIFY(read.sameLines);

        // Today's lines move: the period read back says by how much.
        testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_sticla = 0.4 where articol = 'Bere'"));
        // A new search is needed here, because readDeclared compares against the lines table it is
        // given, not against the database directly.
        s.run(kJanuary);
        const report::DeclaredState moved = report::readDeclared(s.c, s.lines.table(), kJanuary);
        QVERIFY(!moved.comparison.same());
        // After changing Bere's packaging weight, the totals differ by 500 and the lines are no
        // longer the same.
        QCOMPARE(moved.comparison.delta(), Milli(500));
        QVERIFY(!moved.sameLines);
        // A period never declared has nothing to compare.
        QVERIFY(!report::readDeclared(s.c, s.lines.table(), {QDate(2026, 1, 2), QDate(2026, 1, 31)}).declared);
    }

    // Each row starts from a January filing, version 2, that failed. A question comes only when
    // the box still holds that note and either the period or the version has changed; the same
    // declaration again, a rewritten note or an emptied box ask nothing.
    void noteBelongsToItsDeclaration_data()
    {
        QTest::addColumn<QString>("failedNote"); // the note of the filing that did not save; empty: none failed
        QTest::addColumn<QString>("note");       // the box now
        QTest::addColumn<QDate>("to");           // the period now ends on
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("question");
        const QDate jan31(2026, 1, 31), jan30(2026, 1, 30);
        const QString asked = QStringLiteral("Nota \"fara drept\" a fost scrisa pentru declaratia perioadei 01.01.2026 - 31.01.2026 "
                                             "(versiunea 2), care nu s-a salvat.\nO folositi pentru declaratia perioadei "
                                             "01.01.2026 - %1 (versiunea %2)?\nAltfel nota se sterge si nu se declara nimic.");
        QTest::newRow("nothing failed") << QString() << QStringLiteral("fara drept") << jan30 << 1 << QString();
        QTest::newRow("same declaration again") << QStringLiteral("fara drept") << QStringLiteral("fara drept") << jan31 << 2 << QString();
        QTest::newRow("another period") << QStringLiteral("fara drept") << QStringLiteral("fara drept") << jan30 << 1
                                        << asked.arg(QStringLiteral("30.01.2026")).arg(1);
        QTest::newRow("same period, another version") << QStringLiteral("fara drept") << QStringLiteral("fara drept") << jan31 << 3
                                                      << asked.arg(QStringLiteral("31.01.2026")).arg(3);
        QTest::newRow("note written anew") << QStringLiteral("fara drept") << QStringLiteral("alta nota") << jan30 << 1 << QString();
        QTest::newRow("box emptied") << QStringLiteral("fara drept") << QString() << jan30 << 1 << QString();
    }
    void noteBelongsToItsDeclaration()
    {
        QFETCH(QString, failedNote);
        QFETCH(QString, note);
        QFETCH(QDate, to);
        QFETCH(int, version);
        QFETCH(QString, question);
        report::NoteOwner owner;
        if (!failedNote.isEmpty())
            owner.notSaved(failedNote, kJanuary, 2);
        QCOMPARE(owner.question(note, {kJanuary.from, to}, version, dateText), question);
        // After clear, the same inputs ask nothing, because no failed note is remembered.
        owner.clear();
        QCOMPARE(owner.question(note, {kJanuary.from, to}, version, dateText), QString());
    }

    // The lookup after a search finds every article of the lines, whatever
    // characters its name holds.
    void articleLookupTakesEveryName()
    {
        // This test only uses the articles query directly, so it never runs the report search.
        Search s;
        // Names mixing commas, quotes, a backslash, the word NULL, braces and outer spaces, each
        // with its own gross weight so the matches can be told apart.
        testdb::exec(kDb, QStringLiteral("insert into articol (articol, um, greutate_bruta, da_nu_stocabil) values "
                                         "('a,b', 'buc', 1, true), ('zis \"x\"', 'buc', 2, true), ('c:\\d', 'kg', 3, true), "
                                         "('NULL', 'buc', 4, true), (' {x} ', 'buc', 5, true)"));
        // "Apa" comes from the fixture, and "lipsa" matches no article, so it must yield no row.
        const std::vector<std::string_view> names{"a,b", "zis \"x\"", "c:\\d", "NULL", " {x} ", "Apa", "lipsa"};
        s.articles.setParam(QStringLiteral("pArticole"), report::articlesParam(names));
        s.articles.open();
        QStringList found;
        for (int r = 0; r < s.articles.recordCount(); ++r)
            found << s.articles.value(r, 0).toString() + u'|' + s.articles.value(r, 2).toString();
        found.sort();
        QCOMPARE(found, (QStringList{QStringLiteral(" {x} |5"), QStringLiteral("Apa|1"), QStringLiteral("NULL|4"), QStringLiteral("a,b|1"),
                                     QStringLiteral("c:\\d|3"), QStringLiteral("zis \"x\"|2")}));
    }

    // Articles that cannot be read leave the lines' own doubts, say why, and
    // hand the error back.
    void checkWithoutTheArticles()
    {
        Search s;
        s.run(kJanuary);
        std::exception_ptr failure;
        // With the articles readable, there is one flag for each of the five lines and no problem.
        declaration::Check whole = report::checkLines(s.lines.table(), s.articles, failure);
        QVERIFY(!failure);
        QCOMPARE(whole.flags().size(), size_t(5));
        QVERIFY(whole.problem().isEmpty());

        // The connection's role loses read access to articol, so the next articles read fails on
        // the server.
        testdb::exec(kDb, QStringLiteral("revoke select on articol from kav"));
        // The same out-parameter is reused; it was still empty after the first call, so it is now
        // set only by this failure.
        const declaration::Check part = report::checkLines(s.lines.table(), s.articles, failure);
        QVERIFY(failure);
        QVERIFY2(part.problem().contains(QStringLiteral("permission denied")), qPrintable(part.problem()));
        // The problem stays on one line even though the server's error text may not.
        QVERIFY(!part.problem().contains(u'\n'));
        QCOMPARE(part.counts().lines[0], 1); // "apa mica" has no packaging row, articles or not
        QString rethrown;
        try {
            std::rethrow_exception(failure);
        } catch (const AppError &e) {
            rethrown = e.message();
        }
        // The problem is a prefix of the full error, so the screen's short text and the rethrown
        // message agree.
        QVERIFY(rethrown.startsWith(part.problem()));
        // A whole, unfiltered, searched period is still refused, because the check carries a
        // problem.
        QCOMPARE(report::declareProblem({true, 5, 5, QString()}, part),
                 QStringLiteral("Verificarea datelor nu a rulat pentru aceste linii; cautati din nou"));
    }
};

// Qt Test runs the private slots in the order they are declared.
QTEST_MAIN(TestReportWork)
#include "tst_reportwork.moc"
