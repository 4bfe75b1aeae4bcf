// The whole declaration: the 35 figures summed by the server per article and
// unit against values worked out by hand, the same figures as the report's
// own line totals on the nine columns the report has, the demo's secondary
// cardboard and film, and the table in the form's shape.
#include "declaration/Record.h"
#include "declaration/Whole.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "report/Statements.h"
#include "report/WholeStatement.h"
#include "support/TestDb.h"
#include <QtTest>
#include <numeric>

using declaration::AllKg;
using declaration::ArticleUnit;
using declaration::WholeTable;

namespace {

const QString kDb = QStringLiteral("tst_whole");

void prepare(const QString &script)
{
    testdb::createCompany(kDb);
    testdb::execFile(kDb, testdb::sourceDir() + script);
}

WholeTable whole(pg::Connection &c, QDate from, QDate to)
{
    return declaration::fetchWhole(c, report::wholeDeclarationSql(), from, to);
}

// The 35 figures in thousandths, in the table's column order.
QString kgText(const AllKg &kg)
{
    QStringList l;
    for (Milli m : kg)
        l << QString::number(m);
    return l.join(u' ');
}

// The report's lines of a period, as the screen fetches them.
pg::Table fetchReport(pg::Connection &c, QDate from, QDate to)
{
    pg::Query q(&c, QStringLiteral("dsAmbalajeIntroduseInTara"));
    q.setSql(report::reportSql());
    q.setFields(report::reportFields());
    q.setParam(QStringLiteral("pDataIncep"), from);
    q.setParam(QStringLiteral("pDataSfarsit"), to);
    q.open();
    return q.table();
}

QDate serverToday() { return QDate::fromString(testdb::scalar(kDb, QStringLiteral("select current_date::text")), Qt::ISODate); }

} // namespace

class TestWhole : public QObject {
    Q_OBJECT

private slots:
    // Every column of every kind, per article and unit, to the gram.
    void everyFigureOfTheFixture()
    {
        REQUIRE_TEST_SERVER();
        // Nothing read from the server goes through the user's number format.
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
        auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        prepare(QStringLiteral("/tests/fixtures/whole.sql"));
        pg::Connection c;
        testdb::connectAsKav(c, kDb);
        const WholeTable t = whole(c, QDate(2026, 3, 1), QDate(2026, 3, 31));

        QStringList keys;
        for (const auto &kv : t)
            keys << kv.first.article + u'|' + kv.first.unit;
        // "buc " is the unit "buc"; the service, the Romanian partner, April and the Aviz stay out.
        QCOMPARE(keys.join(u','), QStringLiteral("Complet|buc,Doar secundar|buc,Fara|buc,Mic|buc,Peste|buc"));

        const declaration::WholeArticle &full = t.at({QStringLiteral("Complet"), QStringLiteral("buc")});
        QCOMPARE(full.lines, 3);
        QCOMPARE(QString::fromStdString(pg::decimalText(full.quantity.units, full.quantity.scale, false)), QStringLiteral("2.000"));
        // Each line rounded to thousandths half away from zero, then summed:
        // 3 x 0.0005 -> 0.002, 1 x 0.0005 -> 0.001, -2 x 0.0005 -> -0.001 make
        // 0.002 where the net quantity would give 0.001.
        QCOMPARE(kgText(full.kg),
                 QStringLiteral("2 2002 4002 6002 8002 10002 12002 "           // primary total, numeric(15,4)
                                "0 1000 2000 3000 4000 5000 6000 "             // primary reusable, double precision
                                "0 500 1000 1500 2000 2500 3000 "              // primary hazardous, numeric(18,6)
                                "20000 22000 24000 26000 28000 30000 32000 "   // secondary total, numeric(15,4)
                                "10004 12004 14004 16004 18004 20004 22004")); // secondary reusable, double precision
        QCOMPARE(full.over, 0u);

        QCOMPARE(kgText(t.at({QStringLiteral("Mic"), QStringLiteral("buc")}).kg),
                 QStringLiteral("1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0"));
        QCOMPARE(kgText(t.at({QStringLiteral("Doar secundar"), QStringLiteral("buc")}).kg),
                 QStringLiteral("0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1000 0 500 0 0 0 0 0 0 0 0 0 0 0"));
        const declaration::WholeArticle &fara = t.at({QStringLiteral("Fara"), QStringLiteral("buc")});
        QCOMPARE(fara.lines, 1);
        QCOMPARE(fara.kg, AllKg{});
        const declaration::WholeArticle &over = t.at({QStringLiteral("Peste"), QStringLiteral("buc")});
        QCOMPARE(kgText(over.kg),
                 QStringLiteral("0 0 0 0 300 0 0 0 0 0 2000 0 0 0 0 0 0 0 500 0 0 0 0 0 0 0 0 1000 0 0 0 0 0 0 1000"));
        // Reusable glass without a total and hazardous metal above its total; the equal wood is no doubt.
        QCOMPARE(over.over, declaration::overBit(declaration::ReusablePrimaryOver, 3) | declaration::overBit(declaration::HazardousPrimaryOver, 4));

        const AllKg all = declaration::totals(t);
        QCOMPARE(all[size_t(declaration::figureIndex(declaration::PrimaryTotal, 0))], Milli(3)); // 0.002 + 0.001
        QCOMPARE(all[size_t(declaration::figureIndex(declaration::SecondaryTotal, 0))], Milli(21000));

        // An empty period has no article.
        QVERIFY(whole(c, QDate(2026, 3, 2), QDate(2026, 3, 30)).empty());
    }

    // The grouped statement gives, to the gram, what the report's own line
    // totals give on its nine columns, article by article.
    void sameAsTheReportOnItsNineColumns_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("fromDaysAgo"); // -1: March 2026
        QTest::addColumn<int>("articles");
        QTest::newRow("every column filled") << QStringLiteral("/tests/fixtures/whole.sql") << -1 << 5;
        QTest::newRow("demo, the month the report opens with") << QStringLiteral("/data/sql/demo.sql") << 30 << 19;
    }
    void sameAsTheReportOnItsNineColumns()
    {
        REQUIRE_TEST_SERVER();
        QFETCH(QString, script);
        QFETCH(int, fromDaysAgo);
        QFETCH(int, articles);
        prepare(script);
        const QDate from = fromDaysAgo < 0 ? QDate(2026, 3, 1) : serverToday().addDays(-fromDaysAgo);
        const QDate to = fromDaysAgo < 0 ? QDate(2026, 3, 31) : serverToday();
        pg::Connection c;
        testdb::connectAsKav(c, kDb);
        const pg::Table rows = fetchReport(c, from, to);
        std::vector<int> all(rows.rowCount());
        std::iota(all.begin(), all.end(), 0);
        const auto report = declaration::figuresByArticle(declaration::ReportLines(rows), all);
        const WholeTable t = whole(c, from, to);
        QCOMPARE(int(t.size()), articles);
        QCOMPARE(t.size(), report.size());
        int lines = 0;
        for (const auto &[key, f] : report) {
            const auto it = t.find(key);
            QVERIFY2(it != t.end(), qPrintable(key.article));
            QCOMPARE(it->second.lines, f.lines);
            lines += f.lines;
            const auto nine = f.milli();
            for (int m = 0; m < declaration::kMaterials; ++m)
                QCOMPARE(it->second.kg[size_t(declaration::kReportFigures[size_t(m)])], nine[size_t(m)]);
        }
        QCOMPARE(size_t(lines), rows.rowCount());
    }

    // The demo's data records secondary cardboard and film for the water
    // articles: the whole declaration carries them.
    void demoCarriesSecondaryCardboardAndFilm()
    {
        REQUIRE_TEST_SERVER();
        prepare(QStringLiteral("/data/sql/demo.sql"));
        pg::Connection c;
        testdb::connectAsKav(c, kDb);
        const AllKg all = declaration::totals(whole(c, serverToday().addDays(-30), serverToday()));
        QCOMPARE(all[size_t(declaration::figureIndex(declaration::SecondaryTotal, 0))], Milli(20614));
        QCOMPARE(all[size_t(declaration::figureIndex(declaration::SecondaryTotal, 2))], Milli(11248));
    }

    // A sum beyond what the report's numeric(18,3) holds is the server's refusal, told.
    void aLineTooLargeIsRefused()
    {
        REQUIRE_TEST_SERVER();
        prepare(QStringLiteral("/tests/fixtures/whole.sql"));
        testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_secundar_reutilizabil_lemn = 1e17 where articol = 'Mic'"));
        pg::Connection c;
        testdb::connectAsKav(c, kDb);
        QVERIFY_THROWS_EXCEPTION(AppError, whole(c, QDate(2026, 3, 1), QDate(2026, 3, 31)));
    }

    // Tables made for nine figures are upgraded by the script, run twice;
    // what was filed with nine stays readable with the others not declared,
    // and a new declaration keeps every figure per article and in total.
    void theRecordKeepsEveryFigure()
    {
        REQUIRE_TEST_SERVER();
        prepare(QStringLiteral("/tests/fixtures/whole.sql"));
        testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/tests/fixtures/declaration-nine.sql"));
        testdb::exec(kDb, QStringLiteral(
            "insert into declaratie_ambalaje (id, perioada_de, perioada_pana, versiune, rectificativa, operator, linii, materiale, "
            "sha256_linii, kg_primar_hartie, kg_primar_plastic_pet, kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal, "
            "kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla, kg_secundar_reutilizabil_lemn) values (100, '2026-02-01', "
            "'2026-02-28', 1, false, 'ana', 1, '[]', repeat('a', 64), 1.5, 0, 0, 0, 0, 0, 0, 0, 2);"
            "insert into declaratie_ambalaje_articol (declaratie_id, articol, um, linii, cant, kg_primar_hartie, kg_primar_plastic_pet, "
            "kg_primar_plastic_altele, kg_primar_sticla, kg_primar_metal, kg_primar_aluminiu, kg_primar_lemn, kg_secundar_sticla, "
            "kg_secundar_reutilizabil_lemn) values (100, 'Vechi', 'buc', 1, 3, 1.5, 0, 0, 0, 0, 0, 0, 0, 2)"));
        pg::Connection c;
        testdb::connectAsKav(c, kDb);
        declaration::Store store(c);
        // Tables older than the program: it names the script that upgrades them.
        try {
            store.list();
            QFAIL("read tables without every figure");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), declaration::missingTablesMessage());
            QVERIFY(e.message().contains(QStringLiteral("sunt mai vechi decat programul")));
        }
        for (int run = 0; run < 2; ++run)
            testdb::execFile(kDb, testdb::sourceDir() + QStringLiteral("/data/sql/declaration.sql"));
        const auto old = store.latest(QDate(2026, 2, 1), QDate(2026, 2, 28));
        QVERIFY(old);
        QCOMPARE(old->kg[0], Milli(1500));
        QCOMPARE(old->kg[8], Milli(2000));
        QVERIFY(!old->whole); // not declared, not zero
        const declaration::ArticleTable oldArticles = store.articles(100);
        QCOMPARE(oldArticles.size(), size_t(1));
        QVERIFY(!oldArticles.begin()->second.whole);
        QCOMPARE(oldArticles.begin()->second.kg[8], Milli(2000));

        const QDate from(2026, 3, 1), to(2026, 3, 31);
        const pg::Table rows = fetchReport(c, from, to);
        declaration::Filing f = declaration::filing(rows, declaration::Check(declaration::ReportLines(rows)), from, to);
        f.operatorName = QStringLiteral("ion");
        declaration::addWhole(f, whole(c, from, to));
        const declaration::Declared d = store.declare(f);
        QVERIFY(d.whole);
        QCOMPARE((*d.whole)[size_t(declaration::figureIndex(declaration::SecondaryTotal, 0))], Milli(21000));
        QCOMPARE(testdb::scalar(kDb, QStringLiteral("select kg_secundar_hartie::text || ' ' || kg_primar_continut_periculos_metal::text "
                                                    "|| ' ' || figuri from declaratie_ambalaje where versiune = 1 and perioada_de = '2026-03-01'")),
                 QStringLiteral("21.000 2.500 35"));
        const declaration::ArticleTable declared = store.articles(d.id);
        QCOMPARE(declared.size(), size_t(5));
        const declaration::ArticleFigures &full = declared.at({QStringLiteral("Complet"), QStringLiteral("buc")});
        QVERIFY(full.whole);
        QCOMPARE(kgText(*full.whole),
                 QStringLiteral("2 2002 4002 6002 8002 10002 12002 0 1000 2000 3000 4000 5000 6000 0 500 1000 1500 2000 2500 3000 "
                                "20000 22000 24000 26000 28000 30000 32000 10004 12004 14004 16004 18004 20004 22004"));
        QCOMPARE(full.kg[8], Milli(22004)); // the report's secondary reusable wood among the nine

        // Figures that moved since the search are not filed beside the report's nine.
        testdb::exec(kDb, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_hartie = 1 where articol = 'Mic'"));
        declaration::Filing again = declaration::filing(rows, declaration::Check(declaration::ReportLines(rows)), from, to);
        try {
            declaration::addWhole(again, whole(c, from, to));
            QFAIL("filed figures that changed since the search");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("Datele s-au schimbat de la cautare (Mic): cautati din nou si declarati apoi"));
        }
    }

    // The form's rows and columns; tonnes rounded once from the row's own kilograms.
    void theFormsShape()
    {
        using namespace declaration;
        WholeDeclaration d;
        WholeArticle a;
        a.lines = 2;
        a.kg[size_t(figureIndex(PrimaryTotal, 1))] = 600;          // PET 0.600 kg
        a.kg[size_t(figureIndex(PrimaryTotal, 2))] = 600;          // other plastics 0.600 kg
        a.kg[size_t(figureIndex(SecondaryTotal, 2))] = 11'248;     // film
        a.kg[size_t(figureIndex(SecondaryTotal, 0))] = 20'614;     // cardboard
        a.kg[size_t(figureIndex(PrimaryReusable, 3))] = 1'500'500; // glass
        a.kg[size_t(figureIndex(PrimaryTotal, 3))] = 2'000'000;
        a.kg[size_t(figureIndex(SecondaryReusable, 6))] = 25'000;  // pallets: reusable, not in the secondary total
        a.kg[size_t(figureIndex(PrimaryHazardous, 4))] = 499;      // steel
        a.kg[size_t(figureIndex(PrimaryTotal, 4))] = 1'000;
        a.over = overBit(ReusableSecondaryOver, 6);
        d.articles[{QStringLiteral("A"), QStringLiteral("buc")}] = a;
        d.from = QDate(2026, 3, 1);
        d.to = QDate(2026, 3, 31);
        d.made = QDateTime(QDate(2026, 4, 2), QTime(9, 5));
        d.company = QStringLiteral("Firma");
        d.counts.lines = {2, 1, 0};
        d.counts.noPackagingArticles = 1;

        QStringList rows;
        for (const WholeDeclaration::Row &r : d.rows()) {
            QStringList cells{r.material + (r.subtotal ? QStringLiteral("*") : QString())};
            for (Milli m : r.kg)
                cells << QString::number(m);
            rows << cells.join(u' ');
        }
        QCOMPARE(rows, QStringList({
                           QStringLiteral("Hartie si carton 0 20614 20614 0 0 0"),
                           QStringLiteral("Plastic PET 600 0 600 0 0 0"),
                           QStringLiteral("Alte materiale plastice 600 11248 11848 0 0 0"),
                           QStringLiteral("Total plastic* 1200 11248 12448 0 0 0"),
                           QStringLiteral("Sticla 2000000 0 2000000 1500500 0 0"),
                           QStringLiteral("Metal (otel) 1000 0 1000 0 0 499"),
                           QStringLiteral("Aluminiu 0 0 0 0 0 0"),
                           QStringLiteral("Total metal* 1000 0 1000 0 0 499"),
                           QStringLiteral("Lemn 0 0 0 0 25000 0"),
                           QStringLiteral("TOTAL* 2002200 31862 2034062 1500500 25000 499"),
                       }));

        // Copied as text: kilograms and tonnes with three decimals, the
        // user's decimal separator, no grouping; tonnes of a subtotal are
        // rounded from its kilograms (0.600 + 0.600 kg is 0.001 t, not 0.002).
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
        auto restore = qScopeGuard([&] { QLocale::setDefault(saved); });
        const QStringList text = d.tabText([](const QDate &day) { return day.toString(QStringLiteral("dd.MM.yyyy")); }).split(u'\n');
        QCOMPARE(text.value(0), QStringLiteral("Declaratie completa ambalaje"));
        QCOMPARE(text.value(2), QStringLiteral("Perioada\t01.03.2026 - 31.03.2026"));
        QCOMPARE(text.value(3), QStringLiteral("Linii\t2"));
        QCOMPARE(text.value(4), QStringLiteral("Intocmit\t02.04.2026 09:05"));
        QCOMPARE(text.value(6).split(u'\t').size(), 13);
        QCOMPARE(text.value(10), QStringLiteral("Total plastic\t1,200\t11,248\t12,448\t0,000\t0,000\t0,000\t0,001\t0,011\t0,012\t0,000\t0,000\t0,000"));
        QCOMPARE(text.value(11), QStringLiteral("Sticla\t2000,000\t0,000\t2000,000\t1500,500\t0,000\t0,000\t2,000\t0,000\t2,000\t1,501\t0,000\t0,000"));
        QCOMPARE(text.value(16), QStringLiteral("TOTAL\t2002,200\t31,862\t2034,062\t1500,500\t25,000\t0,499\t2,002\t0,032\t2,034\t1,501\t0,025\t0,000"));
        QVERIFY(text.contains(QStringLiteral("linii fara date de ambalaj\t2")));
        QVERIFY(text.contains(QStringLiteral("parti peste total (articole)\t1")));
        QVERIFY(text.contains(QStringLiteral("A\tbuc\tLemn: reutilizabil secundar peste total secundar")));
    }
};

QTEST_GUILESS_MAIN(TestWhole)
#include "tst_whole.moc"
