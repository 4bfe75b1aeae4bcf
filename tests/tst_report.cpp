// The packaging-introduced report against the real server: which lines it
// selects, the totals and their sums, the insert of undefined articles, export.
#include "data/u_dmCon.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "support/HostPython.h"
#include "support/LoginFolder.h"
#include "support/Screens.h"
#include "support/TestDb.h"
#include "platform/grid/widgets/FilterBuilder.h"
#include "platform/grid/engine/GridEngine.h"
#include <QAccessible>
#include <QDir>
#include <QClipboard>
#include <QDateEdit>
#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QAbstractItemView>
#include <QtTest>
#include <clocale>

using namespace screensfixture;

// Drives the packaging report screen against a test database. QtTest runs the private slots in
// declaration order, with init before each one. The fixture is rebuilt whenever a test leaves
// extra rows, so most tests also pass when run alone. The field f is the screen and q is its
// report query. Every assertion reads either the query's records or the widgets built from them.
class TestReport : public QObject {
    Q_OBJECT
    const QString db = QStringLiteral("tst_report");
    // Last day of the main fixture's range. The search includes documents dated on it and leaves
    // out those dated the day after.
    const QDate end{2025, 3, 10};
    // Set in initTestCase and null before it; init returns early while it is still null.
    TfAmbalajeIntroduseInTara *f = nullptr;
    pg::Query *q = nullptr;
    // Holds the remembered login and every exported workbook. A QTemporaryDir removes its
    // directory when the test object is destroyed.
    QTemporaryDir dir;
    bool fixtureChanged = false; // a test added rows: the next one gets the fixture afresh
    // The screen as the program start left it, before any test touched it.
    QDate startFrom, startTo;
    // Starts as true, so defaultRange passes only if initTestCase really read an inactive query.
    bool activeAtStart = true;

    // The dates go in before the click because the search reads them from the two date edits.
    // Clearing the recorder first means later checks see only this search's messages.
    void search(const QDate &from, const QDate &to)
    {
        f->cxDateEditDataIncep->setDate(from);
        f->cxDateEditDataSfarsit->setDate(to);
        recorder().clear();
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
    }
    // Looks the name up in the report query's field list, so it follows the columns of the last
    // search.
    int col(const char *name) const { return q->fieldIndex(QLatin1String(name)); }
    // Lists the document numbers in query order, not grid order. A document appears once per line,
    // so it can repeat.
    QStringList docs() const
    {
        QStringList out;
        for (int r = 0; r < q->recordCount(); ++r)
            out << q->value(r, col("nr_doc")).toString();
        return out;
    }
    // Returns the first record of that document, or -1 when it is absent (indexOf gives -1).
    int rowOf(const QString &nr) const { return int(docs().indexOf(nr)); }
    // The line of an article invoiced in a unit.
    int lineOf(const char *article, const char *unit) const
    {
        for (int r = 0; r < q->recordCount(); ++r)
            if (q->value(r, col("articol")).toString() == QLatin1String(article) && q->value(r, col("um")).toString() == QLatin1String(unit))
                return r;
        return -1;
    }
    // Walks the grid's visible rows and maps each one to its query record, so the grid's filter
    // and sort decide which lines appear and in what order.
    QStringList shownArticles() const
    {
        QStringList out;
        for (int i = 0; i < f->Grid->visibleRowCount(); ++i)
            out << q->value(f->Grid->logicalRowAt(i), col("articol")).toString() + u' ' + q->value(f->Grid->logicalRowAt(i), col("um")).toString();
        return out;
    }
    // Turns the label's HTML into plain text, so the link markup of the strip labels drops out of
    // comparisons.
    static QString plain(const QLabel *l) { return QTextDocumentFragment::fromHtml(l->text()).toPlainText(); }
    // Every text of a table widget, row by row, cells joined by "|".
    static QStringList tableTexts(const QTableWidget *t)
    {
        QStringList out;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
            out << cells.join(u'|');
        }
        return out;
    }

    // A fixture's statements run once per database, so each test sets up
    // what it needs whatever ran before it; a fresh database forgets them.
    QSet<QString> fixturesDone;
    // Keyed by name. fixturesDone is emptied by fixture(), so a recreated company gets the
    // statements again.
    void once(const QString &name, const QString &sql)
    {
        if (!fixturesDone.contains(name)) {
            testdb::exec(db, sql);
            fixturesDone.insert(name);
        }
    }
    // One line of each doubt, and lines that look doubtful but are not, on 2 June 2025.
    void flagFixture()
    {
        once(QStringLiteral("flags"), QStringLiteral(R"(
            insert into articol(articol, um, greutate_bruta) values
              ('F_NOROW','buc',1), ('F_EMPTY','buc',1), ('F_ZERO','buc',1), ('F_OK','buc ',1),
              ('F_HEAVY','buc',0.5), ('F_EDGE','buc',0.3), ('F_NOGROSS','buc',null);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_reutilizabil_hartie) values ('F_EMPTY', 1);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_primar_total_plastic_pet,
                   kg_ambalaj_primar_total_plastic_altele, kg_ambalaj_primar_total_sticla, kg_ambalaj_primar_total_metal,
                   kg_ambalaj_primar_total_aluminiu, kg_ambalaj_primar_total_lemn, kg_ambalaj_secundar_total_sticla,
                   kg_ambalaj_secundar_reutilizabil_lemn) values ('F_ZERO', 0, 0, 0, 0, 0, 0, 0, 0, 0);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie) values ('F_OK', 0.1);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_plastic_pet, kg_ambalaj_primar_total_plastic_altele)
                   values ('F_HEAVY', 0.3, 0.25);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_primar_total_plastic_pet,
                   kg_ambalaj_secundar_total_sticla) values ('F_EDGE', 0.1, 0.2, 5);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_sticla) values ('F_NOGROSS', 5);
            insert into doc values ('2025-06-02','FactFI','Q1','P_DE');
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values
              ('2025-06-02','FactFI','Q1','F_NOROW','buc',1), ('2025-06-02','FactFI','Q1','F_NOROW','buc',2),
              ('2025-06-02','FactFI','Q1','F_EMPTY','buc',1), ('2025-06-02','FactFI','Q1','F_ZERO','buc',1),
              ('2025-06-02','FactFI','Q1','F_OK','BUC',1), ('2025-06-02','FactFI','Q1','F_OK','BAX',2),
              ('2025-06-02','FactFI','Q1','F_HEAVY','buc',1), ('2025-06-02','FactFI','Q1','F_EDGE','buc',1),
              ('2025-06-02','FactFI','Q1','F_NOGROSS','buc',1);
        )"));
    }
    // Every material of the summary once, on 1 July 2025; on 2 July a line
    // of 1,234,567.891 pieces of an article without packaging data.
    void summaryFixture()
    {
        once(QStringLiteral("summary"), QStringLiteral(R"(
            insert into articol(articol, um) values ('S_PET','buc'), ('S_ALT','buc'), ('S_MIX','buc'), ('S_BIG','buc');
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_plastic_pet) values ('S_PET', 1234.567);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_plastic_altele) values ('S_ALT', 765.433);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_primar_total_sticla,
                   kg_ambalaj_primar_total_metal, kg_ambalaj_primar_total_aluminiu, kg_ambalaj_primar_total_lemn,
                   kg_ambalaj_secundar_total_sticla, kg_ambalaj_secundar_reutilizabil_lemn) values ('S_MIX', 1, 2, 3, 4, 5, 6, 7);
            insert into doc values ('2025-07-01','FactFE','S1','P_DE'), ('2025-07-02','FactFE','S2','P_DE');
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values
              ('2025-07-01','FactFE','S1','S_PET','buc',1), ('2025-07-01','FactFE','S1','S_ALT','buc',1),
              ('2025-07-01','FactFE','S1','S_MIX','buc',1), ('2025-07-02','FactFE','S2','S_BIG','buc',1234567.891);
        )"));
    }
    // The texts below are written in this locale; the user's comes back afterwards.
    struct EnglishNumbers {
        QLocale saved;
        EnglishNumbers() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~EnglishNumbers() { QLocale::setDefault(saved); }
    };
    // Returns null when the click did not leave a visible summary window. The caller's QVERIFY(w)
    // then fails instead of crashing.
    TfSumarDeclaratie *openSummary()
    {
        recorder().clear();
        QTest::mouseClick(f->ButtonSumarDeclaratie, Qt::LeftButton);
        TfSumarDeclaratie *w = f->fSumarDeclaratie;
        return w && w->isVisible() ? w : nullptr;
    }

    // Recreates the company, so earlier fixtures are gone and fixturesDone must be emptied with
    // it. Dropping the not-null constraint lets A_NULLSTOC have a null stockable flag. The
    // partners cover RO, DE, null, lower-case ro and an empty country. Every document except '14
    // nolines' gets one line of 3 pieces. '17 second' also gets 10.5 kg of B_STOC.
    void fixture()
    {
        testdb::createCompany(db);
        fixturesDone.clear();
        testdb::exec(db, QStringLiteral(R"(
            alter table articol alter column da_nu_stocabil drop not null;
            insert into partener values ('P_RO','C1','RO'), ('P_DE','C2','DE'), ('P_NULL','C3',null),
                                        ('P_ro','C4','ro'), ('P_EMPTY','C5','');
            insert into articol(articol, um, da_nu_stocabil) values ('A_STOC','buc',true), ('A_NOPACK','buc',true),
                   ('A_NOSTOC','buc',false), ('A_NULLSTOC','buc',null), ('B_STOC','kg',true);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_secundar_reutilizabil_lemn, kg_ambalaj_primar_reutilizabil_hartie)
                   values ('A_STOC', 0.1235, 2, 5), ('B_STOC', null, 1.5, null);
            insert into doc values
              ('2025-03-10','FactFI','01 end',    'P_DE'),
              ('2025-03-11','FactFI','02 after',  'P_DE'),
              ('2025-03-05','FactFE','03 start',  'P_DE'),
              ('2025-03-04','FactFI','04 before', 'P_DE'),
              ('2025-03-10','FactFI','05 ro',     'P_RO'),
              ('2025-03-10','FactFI','06 nullcc', 'P_NULL'),
              ('2025-03-10','FactFI','07 nopart', 'P_MISSING'),
              ('2025-03-10','FactFI','08 lower',  'P_ro'),
              ('2025-03-10','FactFI','09 empty',  'P_EMPTY'),
              ('2025-03-10','AvizI', '10 aviz',   'P_DE'),
              ('2025-03-10','FactFI','11 nostoc', 'P_DE'),
              ('2025-03-10','FactFI','12 nullst', 'P_DE'),
              ('2025-03-10','FactFI','13 noart',  'P_DE'),
              ('2025-03-10','FactFI','14 nolines','P_DE'),
              ('2025-03-10','factfi','15 case',   'P_DE'),
              ('2025-03-10','FactFI','16 nopack', 'P_DE'),
              ('2025-03-07','FactFE','17 second', null);
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant)
            select d.data_doc, d.tip_doc, d.nr_doc,
                   case d.nr_doc when '11 nostoc' then 'A_NOSTOC' when '12 nullst' then 'A_NULLSTOC'
                                 when '13 noart' then 'A_MISSING' when '16 nopack' then 'A_NOPACK' else 'A_STOC' end,
                   'buc', 3
            from doc d where d.nr_doc <> '14 nolines';
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values ('2025-03-07','FactFE','17 second','B_STOC','kg',10.5);
        )"));
    }

private slots:
    // The remembered login is redirected before the server check and program start, so nothing
    // touches the user's own. The dates and query state are read right after createProgram, before
    // the fixture or any search can change them.
    void initTestCase()
    {
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        f = fAmbalajeIntroduseInTara;
        q = f->dsAmbalajeIntroduseInTara;
        startFrom = f->cxDateEditDataIncep->date();
        startTo = f->cxDateEditDataSfarsit->date();
        activeAtStart = q->isActive();
        fixture();
        useCompany(db);
        f->show();
    }

    // Whatever an earlier test left in the grid (a filter, a sort, groups) is
    // gone, so each test also runs on its own.
    void init()
    {
        recorder().clear();
        recorder().confirmAnswer = true;
        recorder().saveAnswer.clear();
        recorder().savedFilter.clear();
        recorder().savedProposal.clear();
        if (!f)
            return;
        // Only tests that set fixtureChanged pay for a rebuild. Everyone else reuses the database
        // and the once() fixtures already in it.
        if (fixtureChanged) {
            fixture();
            fixtureChanged = false;
        }
        f->Grid->clearFilter();
        f->Grid->clearSort();
        f->Grid->clearGrouping();
    }

    // The range is the seam's today minus 30 days through today. The report query must still be
    // closed then.
    void defaultRange()
    {
        // Set once when the program starts, from the seam's today.
        QCOMPARE(startFrom, recorder().today.addDays(-30));
        QCOMPARE(startTo, recorder().today);
        QCOMPARE(startFrom, QDate(2025, 3, 18));
        QVERIFY(!activeAtStart);
    }

    // An earlier test may have opened the query, so it is closed here. This reaches the "no
    // records" branch whatever the order of tests. No save dialog may be asked.
    void exportBeforeSearch()
    {
        // The report query is closed until the first search (the program never closes it).
        if (q->isActive())
            q->close();
        recorder().clear();
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\"")});
        QVERIFY(recorder().savedFilter.isEmpty());
    }

    // Each row names a document and whether the search over the main range returns it. Dates count
    // inclusively. Types must be FactFI or FactFE in exact case. The partner's country must not be
    // exactly 'RO', so null, missing, lower-case and empty countries count as foreign. The article
    // must exist and be stockable. The packaging row is optional.
    void selection_data()
    {
        QTest::addColumn<QString>("nr");
        QTest::addColumn<bool>("present");
        QTest::newRow("FactFI on the end date") << "01 end" << true;
        QTest::newRow("the day after") << "02 after" << false;
        QTest::newRow("FactFE on the start date") << "03 start" << true;
        QTest::newRow("the day before") << "04 before" << false;
        QTest::newRow("partner RO") << "05 ro" << false;
        QTest::newRow("country null") << "06 nullcc" << true;
        QTest::newRow("partner missing") << "07 nopart" << true;
        QTest::newRow("lower-case ro is foreign") << "08 lower" << true;
        QTest::newRow("empty country") << "09 empty" << true;
        QTest::newRow("other document type") << "10 aviz" << false;
        QTest::newRow("not stockable") << "11 nostoc" << false;
        QTest::newRow("stockable null") << "12 nullst" << false;
        QTest::newRow("article missing") << "13 noart" << false;
        QTest::newRow("document without lines") << "14 nolines" << false;
        QTest::newRow("type compared exactly") << "15 case" << false;
        QTest::newRow("article without packaging row") << "16 nopack" << true;
        QTest::newRow("document without partner") << "17 second" << true;
    }
    // Besides the one document, every returned line must carry a true stockable flag.
    void selection()
    {
        QFETCH(QString, nr);
        QFETCH(bool, present);
        search(QDate(2025, 3, 5), end);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(docs().contains(nr), present);
        for (int r = 0; r < q->recordCount(); ++r)
            QCOMPARE(q->value(r, col("da_nu_stocabil")).toBool(), true);
    }

    // Lines come in date order. The start-date document comes first, then '17 second', a later
    // date than the start but before the end.
    void orderAndValues()
    {
        search(QDate(2025, 3, 5), end);
        const QStringList d = docs();
        QCOMPARE(d.first(), QStringLiteral("03 start"));
        QCOMPARE(d.at(1), QStringLiteral("17 second"));
        const int r = rowOf(QStringLiteral("01 end"));
        QCOMPARE(q->value(r, col("este_definit")).toBool(), true);
        // A_STOC: 3 x 0.1235 = 0.3705, rounded to three decimals, gives 0.371.
        QCOMPARE(q->value(r, col("total_art_kg_ambalaj_primar_total_hartie")).toDouble(), 0.371); // 3 x 0.1235
        QCOMPARE(q->value(r, col("total_art_kg_ambalaj_secundar_reutilizabil_lemn")).toDouble(), 6.0);
        QVERIFY(q->isNull(r, col("total_art_kg_ambalaj_primar_total_sticla")));
        QCOMPARE(q->value(r, col("kg_ambalaj_primar_total_hartie")).toDouble(), 0.1235);
        const int u = rowOf(QStringLiteral("16 nopack"));
        // Every column from the first total to the end of the record is null for a line without a
        // packaging row. The loop relies on the totals being the query's last columns.
        QCOMPARE(q->value(u, col("este_definit")).toBool(), false);
        for (int c = col("total_art_kg_ambalaj_primar_total_hartie"); c < int(q->fields().size()); ++c)
            QVERIFY(q->isNull(u, c));
        // The grid shows 20 columns; the per-unit ones are fetched, not shown.
        QCOMPARE(f->Grid->visibleColumns().size(), size_t(20));
        QCOMPARE(f->Grid->caption(col("adr_cod_iso_tara")), QStringLiteral("tara"));
        QCOMPARE(f->Grid->columnWidth(col("total_art_kg_ambalaj_secundar_reutilizabil_lemn")), 300);
    }

    // Every expected sum comes from an independent SQL query that rounds each product to three
    // decimals before adding. This matches how the report rounds its line totals.
    void footerSums()
    {
        search(QDate(2025, 3, 5), end);
        grid::DataGrid *g = f->Grid;
        const int hartie = col("total_art_kg_ambalaj_primar_total_hartie");
        const int lemn = col("total_art_kg_ambalaj_secundar_reutilizabil_lemn");
        const int sticla = col("total_art_kg_ambalaj_primar_total_sticla");
        // Independent computation in SQL over the same lines.
        const QString sql = QStringLiteral(
            "select sum(cast(p.cant * a.kg_ambalaj_%1 as numeric(18,3))) from doc d join doc_poz p using (data_doc, tip_doc, nr_doc) "
            "join articol ar on ar.articol = p.articol left join articol_ambalaje a on a.articol = p.articol "
            "left join partener pa on pa.partener = d.partener where d.data_doc between '2025-03-05' and '2025-03-10' "
            "and d.tip_doc in ('FactFI','FactFE') and ar.da_nu_stocabil and pa.adr_cod_iso_tara is distinct from 'RO'");
        QCOMPARE(g->footerValue(hartie).value(), testdb::scalar(db, sql.arg(QStringLiteral("primar_total_hartie"))).toDouble());
        QCOMPARE(g->footerValue(lemn).value(), testdb::scalar(db, sql.arg(QStringLiteral("secundar_reutilizabil_lemn"))).toDouble());
        // The footer text is the sum in the current locale with two decimals.
        QCOMPARE(g->footerText(lemn), QLocale().toString(g->footerValue(lemn).value(), 'f', 2));
        QCOMPARE(g->footerText(sticla), QLocale().toString(0.0, 'f', 2)); // all null: 0.00
        QCOMPARE(g->footerText(col("cant")), QString());                  // no footer cell there
        // With a filter the sums cover the remaining lines only: every one of
        // the nine footer cells, as shown, after each change of the filter.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restoreLocale = qScopeGuard([&] { QLocale::setDefault(before); });
        const char *const nine[] = {"primar_total_hartie", "primar_total_plastic_pet", "primar_total_plastic_altele",
                                    "primar_total_sticla", "primar_total_metal", "primar_total_aluminiu",
                                    "primar_total_lemn", "secundar_total_sticla", "secundar_reutilizabil_lemn"};
        // Reads the nine footers in material order, as the grid shows them.
        auto footers = [&] {
            QStringList out;
            for (const char *c : nine)
                out << g->footerText(col(qPrintable(QStringLiteral("total_art_kg_ambalaj_") + QLatin1String(c))));
            return out;
        };
        // Declared after restoreLocale, so the filter is cleared before the locale returns. Both
        // run even when a comparison fails.
        const auto clearFilter = qScopeGuard([g] { g->clearFilter(); });
        // "a_": the seven lines of A_STOC (3 x 0.1235 = 0.371 and 3 x 2 = 6 each) and the one of A_NOPACK (no kilograms).
        g->setFilterText(col("articol"), QStringLiteral("a_"));
        QCOMPARE(g->visibleRowCount(), 8);
        // 7 x 0.371 = 2.597 shows as "2.60". 7 x 6 = 42 shows as "42.00".
        QCOMPARE(footers(), (QStringList{"2.60", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "42.00"}));
        QCOMPARE(g->footerValue(hartie).value(), 2.597);
        QCOMPARE(g->footerValue(lemn).value(), 42.0);
        QCOMPARE(g->footerText(col("cant")), QString());
        // "b_": the one line of B_STOC, 10.5 x 1.5.
        g->setFilterText(col("articol"), QStringLiteral("b_"));
        QCOMPARE(g->visibleRowCount(), 1);
        QCOMPARE(g->footerValue(lemn).value(), 15.75);
        QCOMPARE(g->footerValue(hartie).value(), 0.0);
        QCOMPARE(footers(), (QStringList{"0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "15.75"}));
        g->setFilterText(col("articol"), QStringLiteral("zzz"));
        QCOMPARE(g->visibleRowCount(), 0);
        // With no visible row the footer is empty, not "0.00".
        QCOMPARE(g->footerText(lemn), QString()); // no row shown: empty
        QCOMPARE(footers(), QStringList(9, QString()));
        // Cleared: every line again, 42 + 15.75.
        g->setFilterText(col("articol"), QString());
        QCOMPARE(g->visibleRowCount(), 9);
        QCOMPARE(footers(), (QStringList{"2.60", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "0.00", "57.75"}));
    }

    // Covers the Delete key, the grid's own delete call and the Insert key. The record count stays
    // the same, nothing is left in edit mode, and no confirmation is asked even though one would
    // be accepted.
    void reportLinesCannotBeDeletedOrAdded()
    {
        // The report writes nothing back, so its grid only shows the lines.
        search(QDate(2025, 3, 5), end);
        const int n = q->recordCount();
        recorder().confirmAnswer = true;
        f->Grid->setFocusedRow(0);
        QTest::keyClick(f->Grid->view(), Qt::Key_Delete);
        f->Grid->deleteFocusedRow();
        QTest::keyClick(f->Grid->view(), Qt::Key_Insert);
        QCOMPARE(q->recordCount(), n);
        QVERIFY(!q->isEditing());
        QVERIFY(recorder().confirms.isEmpty());
    }

    // 100,000 lines of 0.001 kg metal. The dated document sits outside every other test's range,
    // and the rebuild flag removes it for the next test.
    void sumsDoNotDrift()
    {
        fixtureChanged = true;
        testdb::exec(db, QStringLiteral(
            "insert into articol(articol, um) values ('MILLI', 'buc');"
            "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_metal) values ('MILLI', 0.001);"
            "insert into doc values ('2024-01-01', 'FactFI', 'M', 'P_DE');"
            "insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) "
            "select '2024-01-01', 'FactFI', 'M', 'MILLI', 'buc', 1 from generate_series(1, 100000);"));
        search(QDate(2024, 1, 1), QDate(2024, 1, 1));
        QCOMPARE(q->recordCount(), 100000);
        const int metal = col("total_art_kg_ambalaj_primar_total_metal");
        // 100000 x 0.001 is exactly 100 only if the sum avoids adding the binary 0.001 one line at
        // a time.
        QCOMPARE(f->Grid->footerValue(metal).value(), 100.0); // exactly, not 99.9999999999986
        QCOMPARE(f->Grid->footerText(metal), QLocale().toString(100.0, 'f', 2));
    }

    // Two new articles appear only on a document outside the searched range. Only the action's own
    // date range can reach them.
    void insertUndefinedArticles()
    {
        fixtureChanged = true;
        testdb::exec(db, QStringLiteral("insert into articol(articol, um) values ('C_NOU', 'buc'), ('0_PRIMUL', 'buc');"
                                        "insert into doc values ('2025-02-01', 'FactFE', 'N1', 'P_DE');"
                                        "insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values "
                                        "('2025-02-01', 'FactFE', 'N1', 'C_NOU', 'buc', 1), ('2025-02-01', 'FactFE', 'N1', '0_PRIMUL', 'buc', 2),"
                                        "('2025-02-01', 'FactFE', 'N1', 'C_NOU', 'buc', 4);"));
        // Searched on March; the dates are then changed to February and the action used.
        search(QDate(2025, 3, 5), end);
        const int before = q->recordCount();
        // The action takes its range from the date edits as they are now. It then refreshes the
        // report with the dates of the last search.
        f->cxDateEditDataIncep->setDate(QDate(2025, 2, 1));
        f->cxDateEditDataSfarsit->setDate(QDate(2025, 2, 1));
        recorder().clear();
        QTest::mouseClick(f->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(recorder().infos, QStringList{QStringLiteral("Articolele au fost inserate in \"articol ambalaje\"")});
        // One row per article, in article order, nothing else set.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(articol, ',' order by ctid) from articol_ambalaje "
                                                   "where articol in ('C_NOU','0_PRIMUL')")),
                 QStringLiteral("0_PRIMUL,C_NOU"));
        // A_NOPACK sits only in the searched range, so it proves the insert used the edited dates.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from articol_ambalaje where articol = 'A_NOPACK'")), QStringLiteral("0"));
        // The report was refreshed with its own March dates.
        QCOMPARE(q->recordCount(), before);
        QVERIFY(!docs().contains(QStringLiteral("N1")));

        // The same range again inserts nothing and still confirms.
        recorder().clear();
        QTest::mouseClick(f->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        QCOMPARE(recorder().infos.size(), 1);

        // With unchanged dates every refreshed line is defined.
        search(QDate(2025, 3, 5), end);
        QTest::mouseClick(f->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        for (int r = 0; r < q->recordCount(); ++r)
            QCOMPARE(q->value(r, col("este_definit")).toBool(), true);

        // Start after end: empty report, nothing inserted, still the message.
        search(end, QDate(2025, 3, 5));
        QCOMPARE(q->recordCount(), 0);
    }

    // Searches first, then adds a line the report has not seen. The insert right is revoked only
    // for the click. It is granted back before any assertion, so a failing check cannot leave the
    // role without it.
    void failedInsertNeitherRefreshesNorConfirms()
    {
        fixtureChanged = true;
        search(QDate(2025, 3, 5), end);
        testdb::exec(db, QStringLiteral("insert into articol(articol, um) values ('D_FAIL', 'buc');"
                                        "insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values ('2025-03-10','FactFI','01 end','D_FAIL','buc',1);"
                                        "revoke insert on articol_ambalaje from kav;"));
        const int before = q->recordCount();
        recorder().clear();
        QTest::mouseClick(f->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        testdb::exec(db, QStringLiteral("grant insert on articol_ambalaje to kav"));
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("permission denied for table articol_ambalaje.")});
        QVERIFY(recorder().infos.isEmpty());
        // A refresh would have brought in the D_FAIL line and changed the count.
        QCOMPARE(q->recordCount(), before); // not refreshed: the new line is not there
    }

    // The expected flag of each fixture line. Units are compared ignoring case and trailing spaces
    // ("BUC" matches "buc "). The primary weight may equal the gross weight (F_EDGE). An empty
    // gross weight raises nothing.
    void flags_data()
    {
        QTest::addColumn<QString>("article");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("flags");
        QTest::newRow("article without packaging row") << "F_NOROW" << "buc" << int(FlagNoPackaging);
        QTest::newRow("row with all nine values empty") << "F_EMPTY" << "buc" << int(FlagNoPackaging);
        QTest::newRow("row with the nine values 0") << "F_ZERO" << "buc" << int(FlagNoPackaging);
        QTest::newRow("BUC against the article's 'buc '") << "F_OK" << "BUC" << 0;
        QTest::newRow("BAX against the article's 'buc '") << "F_OK" << "BAX" << int(FlagOtherUnit);
        QTest::newRow("primary 0.55 kg, gross 0.5 kg") << "F_HEAVY" << "buc" << int(FlagOverGross);
        QTest::newRow("primary 0.1 + 0.2 kg, gross 0.3 kg") << "F_EDGE" << "buc" << 0;
        QTest::newRow("gross weight empty") << "F_NOGROSS" << "buc" << 0;
    }
    // lineFlags is indexed by query record. The grid marks a row exactly when its flags are
    // non-zero.
    void flags()
    {
        QFETCH(QString, article);
        QFETCH(QString, unit);
        QFETCH(int, flags);
        flagFixture();
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(q->recordCount(), 9);
        const int r = lineOf(qPrintable(article), qPrintable(unit));
        QVERIFY(r >= 0);
        QCOMPARE(int(f->lineFlags().at(size_t(r))), flags);
        QCOMPARE(f->Grid->rowMarked(r), flags != 0);
    }

    // A search is one session with the company's database: the lines, the
    // declared period and the articles of the check go over one connection,
    // which is closed again once the search is done (the connection is kept
    // only while in use).
    void oneSessionPerSearch()
    {
        flagFixture();
        const int before = dmCon->conKav.connectCount();
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(q->recordCount(), 9);
        // The articles were read: the lines their checks mark are marked.
        QCOMPARE(int(f->lineFlags().at(size_t(lineOf("F_HEAVY", "buc")))), int(FlagOverGross));
        QCOMPARE(int(f->lineFlags().at(size_t(lineOf("F_OK", "BAX")))), int(FlagOtherUnit));
        QCOMPARE(dmCon->conKav.connectCount() - before, 1);
        QVERIFY(!dmCon->conKav.isConnected());
    }

    // When the articles cannot be read (no right to their gross weight), the
    // lines without packaging data are still marked, and nothing says
    // "Date complete": the strip, the summary and its sheet say which checks
    // did not run.
    void failedCheckIsNotShownAsComplete()
    {
        EnglishNumbers english;
        flagFixture();
        fixtureChanged = true;
        testdb::exec(db, QStringLiteral("revoke select on articol from kav; "
                                        "grant select (articol, um, da_nu_stocabil) on articol to kav"));
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("permission denied for table articol.")});
        QCOMPARE(q->recordCount(), 9);
        QVERIFY(!f->LabelDateComplete->isVisible());
        QVERIFY(f->LabelVerificareIncompleta->isVisible());
        const QString why = QStringLiteral("Verificarea unitatilor si a greutatii brute nu a rulat: permission denied for table articol");
        QCOMPARE(f->LabelVerificareIncompleta->text(), why);
        // F_NOROW's two lines, F_EMPTY and F_ZERO make 4 lines of 3 articles. That check needs no
        // gross weight, so it still runs.
        QCOMPARE(plain(f->LabelSemnalare[0]), u"4 linii fara date de ambalaj (3 articole)"_qs);
        QVERIFY(!f->LabelSemnalare[1]->isVisible());
        QVERIFY(!f->LabelSemnalare[2]->isVisible());
        QCOMPARE(int(f->lineFlags().at(size_t(lineOf("F_NOROW", "buc")))), int(FlagNoPackaging));
        // The unit check did not run, so the BAX line stays unflagged.
        QCOMPARE(int(f->lineFlags().at(size_t(lineOf("F_OK", "BAX")))), 0);

        TfSumarDeclaratie *w = openSummary();
        QVERIFY(w);
        QCOMPARE(w->LabelCalitate->text(), u"4 linii fara date de ambalaj (3 articole) \u00b7 "_qs + why);
        QStringList quality;
        // The quality rows are the two-cell rows starting "linii cu". Their second cell is text
        // when a check did not run and a number otherwise.
        for (const auto &row : w->summary().sheet(ui::seam().shortDateText).rows)
            if (row.size() == 2 && row[0].text.startsWith(u"linii cu"))
                quality << row[0].text + u'|' + (row[1].kind == xlsx::CellKind::Text ? row[1].text : QString::number(row[1].number));
        QCOMPARE(quality, (QStringList{u"linii cu alta unitate de masura|nu a rulat"_qs,
                                       u"linii cu ambalaj peste greutatea bruta|nu a rulat"_qs}));
        bool said = false;
        for (const auto &row : w->summary().sheet(ui::seam().shortDateText).rows)
            said = said || (!row.empty() && row[0].text == why);
        QVERIFY(said);
        w->close();

        // Read access back: the next search runs every check again.
        testdb::exec(db, QStringLiteral("grant select on articol to kav"));
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        QVERIFY(recorder().errors.isEmpty());
        QVERIFY(!f->LabelVerificareIncompleta->isVisible());
        QCOMPARE(plain(f->LabelSemnalare[1]), u"\u00b7 1 linie cu alta unitate de masura"_qs);
    }

    // Each strip label is a link that filters the grid to its lines. It sets a named filter that
    // the filter box shows, that the filter builder keeps, and that survives a new search.
    void flagStripLinksFilterTheGrid()
    {
        EnglishNumbers english;
        flagFixture();
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        grid::DataGrid *g = f->Grid;
        g->clearFilter();
        QVERIFY(f->PanelCalitateDate->isVisible());
        QVERIFY(!f->LabelDateComplete->isVisible());
        QCOMPARE(plain(f->LabelSemnalare[0]), u"4 linii fara date de ambalaj (3 articole)"_qs);
        QCOMPARE(plain(f->LabelSemnalare[1]), u"\u00b7 1 linie cu alta unitate de masura"_qs);
        QCOMPARE(plain(f->LabelSemnalare[2]), u"\u00b7 1 linie cu ambalaj peste greutatea bruta"_qs);
        // A screen reader reads each link as its count alone.
        QStringList read;
        // The accessible name drops the leading "· " separator of the second and third labels.
        for (QLabel *l : f->LabelSemnalare)
            read << QAccessible::queryAccessibleInterface(l)->text(QAccessible::Name);
        QCOMPARE(read, (QStringList{u"4 linii fara date de ambalaj (3 articole)"_qs, u"1 linie cu alta unitate de masura"_qs,
                                    u"1 linie cu ambalaj peste greutatea bruta"_qs}));
        // The strip lies below the grid, within the window.
        QVERIFY(f->PanelCalitateDate->geometry().top() > g->geometry().bottom());
        QVERIFY(f->PanelCalitateDate->geometry().bottom() < f->height());

        struct Link {
            int kind;
            QString filterBox;
            QStringList lines;
        };
        const Link links[] = {
            {0, u"linii fara date de ambalaj"_qs, {u"F_NOROW buc"_qs, u"F_NOROW buc"_qs, u"F_EMPTY buc"_qs, u"F_ZERO buc"_qs}},
            {1, u"linii cu alta unitate de masura"_qs, {u"F_OK BAX"_qs}},
            {2, u"linii cu ambalaj peste greutatea bruta"_qs, {u"F_HEAVY buc"_qs}},
        };
        auto *boxText = g->findChild<QLabel *>(QStringLiteral("filterBoxText"));
        for (const Link &link : links) {
            QLabel *label = f->LabelSemnalare[size_t(link.kind)];
            // A click on the link, as the operator does it.
            QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(label->width() - 10, label->height() / 2));
            QCOMPARE(shownArticles(), link.lines);
            QCOMPARE(g->filterDescription(), link.filterBox);
            QCOMPARE(boxText->text(), link.filterBox);
            QVERIFY(boxText->isVisible());
        }
        // The filter builder, which shows column conditions only, hands it back untouched.
        grid::FilterBuilderDialog *builder = g->openFilterBuilder();
        builder->accept();
        QCOMPARE(shownArticles(), QStringList{u"F_HEAVY buc"_qs});
        // A condition typed in the filter row comes on top of it.
        g->setFilterText(col("articol"), QStringLiteral("x"));
        QCOMPARE(g->visibleRowCount(), 0);
        QCOMPARE(boxText->text(), u"linii cu ambalaj peste greutatea bruta AND articol LIKE 'x%'"_qs);
        g->setFilterText(col("articol"), QString());
        // The filter lasts through a new search and follows its lines.
        testdb::exec(db, QStringLiteral("insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) "
                                        "values ('2025-06-02','FactFI','Q1','F_HEAVY','buc',7)"));
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        QCOMPARE(shownArticles(), (QStringList{u"F_HEAVY buc"_qs, u"F_HEAVY buc"_qs}));
        QCOMPARE(plain(f->LabelSemnalare[2]), u"\u00b7 2 linii cu ambalaj peste greutatea bruta"_qs);
        testdb::exec(db, QStringLiteral("delete from doc_poz where articol = 'F_HEAVY' and cant = 7"));
        // The filter box's clear button removes it.
        QTest::mouseClick(g->findChild<QToolButton *>(QStringLiteral("filterBoxClear")), Qt::LeftButton);
        // Ten lines: the report still holds the line inserted before the last search, even though
        // it is deleted in the database.
        QCOMPARE(g->visibleRowCount(), 10);
        QVERIFY(g->filterConditions().empty());

        // Lines without doubts: "Date complete", nothing marked.
        summaryFixture();
        search(QDate(2025, 7, 1), QDate(2025, 7, 1));
        QCOMPARE(q->recordCount(), 3);
        QVERIFY(f->LabelDateComplete->isVisible());
        for (QLabel *l : f->LabelSemnalare)
            QVERIFY(!l->isVisible());
        for (int r = 0; r < 3; ++r)
            QVERIFY(!g->rowMarked(r));
    }

    // The focus goes to F_NOGROSS, so none of the sampled rows is drawn as focused. The sample is
    // taken 3 pixels inside the column after este_definit.
    void flaggedLinesCarryTheWarningColour()
    {
        flagFixture();
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        grid::DataGrid *g = f->Grid;
        g->clearFilter();
        g->setFocusedRow(lineOf("F_NOGROSS", "buc"));
        auto colourOf = [&](int row) {
            const QModelIndex index = g->view()->model()->index(g->visibleIndexOf(row), col("este_definit") + 1);
            const QRect rect = g->view()->visualRect(index);
            return g->view()->viewport()->grab().toImage().pixelColor(rect.left() + 3, rect.center().y());
        };
        QCOMPARE(colourOf(lineOf("F_HEAVY", "buc")), QColor(0xFF, 0xD8, 0xA8));
        QCOMPARE(colourOf(lineOf("F_OK", "BAX")), QColor(0xFF, 0xD8, 0xA8));
        const QColor plainRow = colourOf(lineOf("F_EDGE", "buc"));
        // A plain row may show either of two background colours. Only the warning colour is ruled
        // out.
        QVERIFY2(plainRow == QColor(0xD9, 0xEA, 0xF7) || plainRow == QColor(0xEA, 0xF3, 0xFB), qPrintable(plainRow.name()));
    }

    // TOTAL primary is 1 + 1234.567 + 765.433 + 2 + 3 + 4 + 5 = 2015. Secondary holds only glass
    // at 6, so 2021 kg or 2.021 t. Reusable secondary wood (7) is listed apart, not inside TOTAL.
    // Tonnes are kilograms / 1000 rounded to three decimals (1234.567 gives 1.235).
    void summaryOfTheMaterials()
    {
        EnglishNumbers english;
        summaryFixture();
        dmCon->glNumeFirma = QStringLiteral("Firma Test SRL");
        search(QDate(2025, 7, 1), QDate(2025, 7, 1));
        f->Grid->clearFilter();
        TfSumarDeclaratie *w = openSummary();
        QVERIFY2(w, qPrintable(recorder().errors.join(u'\n')));
        QCOMPARE(w->windowTitle(), u"Sumar declaratie"_qs);
        QVERIFY(w->LabelAntet->text().startsWith(u"Firma: Firma Test SRL\nPerioada: 01.07.2025 - 01.07.2025\nLinii: 3\nIntocmit: 17.04.2025 "_qs));
        // It covers the report's nine figures and sends the operator to the declaration.
        QVERIFY(w->LabelAntet->text().endsWith(u"Cuprinde cele noua coloane ale raportului, pentru liniile afisate. Declaratia cu toate "
                                               u"ambalajele (primar, secundar si de transport, reutilizabil, periculos) este in "
                                               u"\"Declaratie completa\"."_qs));
        QVERIFY(!w->LabelFiltru->isVisible());
        QCOMPARE(tableTexts(w->TabelMateriale), (QStringList{
            u"Hartie si carton|1.000||1.000|0.001"_qs,
            u"Plastic PET|1,234.567||1,234.567|1.235"_qs,
            u"Alte materiale plastice|765.433||765.433|0.765"_qs,
            u"Total plastic (PET + alte)|2,000.000||2,000.000|2.000"_qs,
            u"Sticla|2.000|6.000|8.000|0.008"_qs,
            u"Metal (otel)|3.000||3.000|0.003"_qs,
            u"Aluminiu|4.000||4.000|0.004"_qs,
            u"Total metal (otel + aluminiu)|7.000||7.000|0.007"_qs,
            u"Lemn|5.000||5.000|0.005"_qs,
            u"TOTAL|2,015.000|6.000|2,021.000|2.021"_qs,
            u"din care reutilizabil: lemn secundar||7.000|7.000|0.007"_qs}));
        QCOMPARE(w->LabelCalitate->text(), u"Date complete"_qs);
        QVERIFY(!w->TabelSemnalari->isVisible());

        // Copy: a table for a spreadsheet, numbers without thousands separators.
        QTest::mouseClick(w->ButtonCopiaza, Qt::LeftButton);
        const QStringList copied = QGuiApplication::clipboard()->text().split(u'\n');
        QVERIFY(copied.contains(u"material\tprimar, kg\tsecundar, kg\ttotal, kg\ttotal, t"_qs));
        QVERIFY(copied.contains(u"Total plastic (PET + alte)\t2000.000\t\t2000.000\t2.000"_qs));
        QVERIFY(copied.contains(u"Lemn\t5.000\t\t5.000\t0.005"_qs));
        QVERIFY(copied.contains(u"din care reutilizabil: lemn secundar\t\t7.000\t7.000\t0.007"_qs));
        QVERIFY(copied.contains(u"Firma\tFirma Test SRL"_qs));

        // Esc closes the summary and only the summary.
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
        QVERIFY(f->isVisible());
    }

    // Paper: 100000 x 0.003 + 0.5 = 300.5 kg, which shows as 0.301 t. TOTAL primary: 300.5 + 100
    // metal - 3 x 1234.567 PET = -3303.201. The negative return line must lower the totals, not be
    // dropped.
    void summaryWindowOfManyLinesAndReturns()
    {
        EnglishNumbers english;
        summaryFixture();
        once(QStringLiteral("many"), QStringLiteral(
            "insert into articol(articol, um) values ('S_MILLI', 'buc'), ('S_HALF', 'buc');"
            "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_metal, kg_ambalaj_primar_total_hartie) values ('S_MILLI', 0.001, 0.003);"
            "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie) values ('S_HALF', 0.5);"
            "insert into doc values ('2024-02-01', 'FactFI', 'MANY', 'P_DE'), ('2024-02-01', 'FactFI', 'RETUR', 'P_DE');"
            "insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) "
            "select '2024-02-01', 'FactFI', 'MANY', 'S_MILLI', 'buc', 1 from generate_series(1, 100000);"
            "insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values ('2024-02-01', 'FactFI', 'MANY', 'S_HALF', 'buc', 1),"
            "('2024-02-01', 'FactFI', 'RETUR', 'S_PET', 'buc', -3);"));
        search(QDate(2024, 2, 1), QDate(2024, 2, 1));
        f->Grid->clearFilter();
        QCOMPARE(q->recordCount(), 100002);
        // The arithmetic itself is tst_declaration's; here the screen hands
        // every line over and the window shows what came back.
        QCOMPARE(f->declarationSummary().lines, 100002);
        TfSumarDeclaratie *w = openSummary();
        QVERIFY(w);
        QCOMPARE(tableTexts(w->TabelMateriale).first(), u"Hartie si carton|300.500||300.500|0.301"_qs);
        QCOMPARE(tableTexts(w->TabelMateriale).at(9), u"TOTAL|-3,303.201|0.000|-3,303.201|-3.303"_qs);
        w->close();
    }

    // "s_p" leaves only the S_PET line. The window states the filter in red and the summary covers
    // just that line, so other plastics read 0.000.
    void filteredSummaryWarns()
    {
        EnglishNumbers english;
        summaryFixture();
        search(QDate(2025, 7, 1), QDate(2025, 7, 1));
        f->Grid->clearFilter();
        f->Grid->setFilterText(col("articol"), QStringLiteral("s_p"));
        TfSumarDeclaratie *w = openSummary();
        QVERIFY(w);
        QVERIFY(w->LabelAntet->text().contains(u"\nLinii: 1\n"_qs));
        QVERIFY(w->LabelFiltru->isVisible());
        QCOMPARE(w->LabelFiltru->text(),
                 u"Grila este filtrata: articol LIKE 's_p%'. Sumarul cuprinde doar liniile afisate si nu este o declaratie."_qs);
        QCOMPARE(w->LabelFiltru->palette().color(QPalette::WindowText), QColor(0xC0, 0x00, 0x00));
        const QStringList t = tableTexts(w->TabelMateriale);
        QCOMPARE(t.at(1), u"Plastic PET|1,234.567||1,234.567|1.235"_qs);
        QCOMPARE(t.at(2), u"Alte materiale plastice|0.000||0.000|0.000"_qs);
        QCOMPARE(t.at(9), u"TOTAL|1,234.567|0.000|1,234.567|1.235"_qs);
        w->close();
        f->Grid->clearFilter();
    }

    // Flagged lines group by article and invoiced unit, sorted by article. The columns are the
    // article's unit, the reason, the line count and the summed quantity. F_NOROW's two lines give
    // 2 and 1 + 2 = 3.
    void summaryListsTheFlaggedArticles()
    {
        EnglishNumbers english;
        flagFixture();
        search(QDate(2025, 6, 2), QDate(2025, 6, 2));
        f->Grid->clearFilter();
        TfSumarDeclaratie *w = openSummary();
        QVERIFY(w);
        QCOMPARE(w->LabelCalitate->text(), u"4 linii fara date de ambalaj (3 articole) \u00b7 1 linie cu alta unitate de masura"
                                            u" \u00b7 1 linie cu ambalaj peste greutatea bruta"_qs);
        QVERIFY(w->TabelSemnalari->isVisible());
        QCOMPARE(tableTexts(w->TabelSemnalari), (QStringList{
            u"F_EMPTY|buc|buc|fara date de ambalaj|1|1.000"_qs,
            u"F_HEAVY|buc|buc|ambalaj peste greutatea bruta|1|1.000"_qs,
            u"F_NOROW|buc|buc|fara date de ambalaj|2|3.000"_qs,
            u"F_OK|BAX|buc|alta unitate de masura|1|2.000"_qs,
            u"F_ZERO|buc|buc|fara date de ambalaj|1|1.000"_qs}));
        w->close();
    }

    // Both days give four lines, S_BIG included. Sheet 1 is the grid, sheet 2 the summary and a
    // third sheet the full declaration.
    void summaryIsTheWorkbooksSecondSheet()
    {
        summaryFixture();
        search(QDate(2025, 7, 1), QDate(2025, 7, 2));
        f->Grid->clearFilter();
        const QString target = dir.path() + QStringLiteral("/declaratie.xlsx");
        recorder().clear();
        recorder().saveAnswer = target;
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));

        const QJsonObject first = readWorkbook(target, 0);
        QCOMPARE(first.value(u"sheets").toArray(), (QJsonArray{u"Sheet1"_qs, u"Declaratie"_qs, u"Declaratie completa"_qs}));
        // The quantity column, 43 pixels on screen, shows 1234567.891 whole.
        QCOMPARE(first[u"cells"][u"I5"][u"value"].toDouble(), 1234567.891);
        QVERIFY2(first[u"widths"][u"I"].toDouble() >= 11, qPrintable(QString::number(first[u"widths"][u"I"].toDouble())));

        const QJsonObject cells = readWorkbook(target, 1).value(u"cells").toObject();
        auto value = [&](const char *ref) { return cells.value(QLatin1String(ref)).toObject().value(u"value"); };
        QCOMPARE(value("A2").toString(), u"Firma"_qs);
        QCOMPARE(value("B3").toString(), u"01.07.2025 - 02.07.2025"_qs);
        QCOMPARE(value("B4").toDouble(), 4.0);
        QCOMPARE(value("A7").toString(), u"material"_qs);
        QCOMPARE(value("E7").toString(), u"total, t"_qs);
        struct Line {
            const char *material, *primary, *secondary, *total, *tonnes;
            QString name;
            double p, s, t, tt;
        };
        const Line lines[] = {
            {"A9", "B9", "C9", "D9", "E9", u"Plastic PET"_qs, 1234.567, 0, 1234.567, 1.235},
            {"A11", "B11", "C11", "D11", "E11", u"Total plastic (PET + alte)"_qs, 2000, 0, 2000, 2},
            {"A12", "B12", "C12", "D12", "E12", u"Sticla"_qs, 2, 6, 8, 0.008},
            {"A16", "B16", "C16", "D16", "E16", u"Lemn"_qs, 5, 0, 5, 0.005},
            {"A17", "B17", "C17", "D17", "E17", u"TOTAL"_qs, 2015, 6, 2021, 2.021},
        };
        for (const Line &l : lines) {
            QCOMPARE(value(l.material).toString(), l.name);
            QCOMPARE(value(l.primary).toDouble(), l.p);
            // A zero secondary figure leaves its cell absent, not holding 0.
            if (l.s != 0)
                QCOMPARE(value(l.secondary).toDouble(), l.s);
            else
                QVERIFY(!cells.contains(QLatin1String(l.secondary)));
            QCOMPARE(value(l.total).toDouble(), l.t);
            QCOMPARE(value(l.tonnes).toDouble(), l.tt);
            QCOMPARE(cells.value(QLatin1String(l.total)).toObject().value(u"format").toString(), u"#,##0.000"_qs);
        }
        QVERIFY(cells.value(u"D17").toObject().value(u"bold").toBool());
        // The line without packaging data is listed below the table.
        // Reusable pallets stand apart, under TOTAL.
        QCOMPARE(value("A18").toString(), u"din care reutilizabil: lemn secundar"_qs);
        QCOMPARE(value("C18").toDouble(), 7.0);
        // The quality section lists S_BIG, the line without packaging data, with its full
        // quantity.
        QCOMPARE(value("A20").toString(), u"Calitatea datelor"_qs);
        QCOMPARE(value("B21").toDouble(), 1.0);
        QCOMPARE(value("A27").toString(), u"S_BIG"_qs);
        QCOMPARE(value("D27").toString(), u"fara date de ambalaj"_qs);
        QCOMPARE(value("F27").toDouble(), 1234567.891);
    }

    // The save dialog answers with a .csv name. The export still writes .xlsx beside it and opens
    // that file.
    void exportWithFooter()
    {
        search(QDate(2025, 3, 5), end);
        const QString target = dir.path() + QStringLiteral("/raport.csv");
        recorder().clear();
        recorder().saveAnswer = target;
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        const QString written = dir.path() + QStringLiteral("/raport.xlsx");
        QCOMPARE(recorder().savedFilter, QStringLiteral("*.xlsx"));
        QCOMPARE(recorder().savedProposal, QDir::toNativeSeparators(QStringLiteral("/tmp/AmbalajeIntroduseInTara_17.04.2025.xlsx")));
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(written)});
        QCOMPARE(f->LabelPathSave->text(), QDir::toNativeSeparators(written));
        const QJsonObject wb = readWorkbook(written);
        const QJsonObject cells = wb.value(QStringLiteral("cells")).toObject();
        // Columns A to T are the grid's 20 visible columns with their captions, and nothing sits
        // in U.
        QCOMPARE(cells.value(QStringLiteral("A1")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("data_doc"));
        QCOMPARE(cells.value(QStringLiteral("F1")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("tara"));
        QCOMPARE(cells.value(QStringLiteral("T1")).toObject().value(QStringLiteral("value")).toString(),
                 QStringLiteral("total_art_kg_ambalaj_secundar_reutilizabil_lemn"));
        QVERIFY(!cells.contains(QStringLiteral("U1")));
        const int n = q->recordCount();
        // Header in row 1 and data in rows 2 to n+1, so the footer lands in row n+2. Its cached
        // value equals the grid's footer.
        const QJsonObject footer = cells.value(QStringLiteral("T%1").arg(n + 2)).toObject();
        QCOMPARE(footer.value(QStringLiteral("cached")).toDouble(), f->Grid->footerValue(col("total_art_kg_ambalaj_secundar_reutilizabil_lemn")).value());
        // SUBTOTAL(9, ...) leaves out the rows a spreadsheet filter hides.
        QCOMPARE(footer.value(QStringLiteral("value")).toString(), QStringLiteral("=SUBTOTAL(9,T2:T%1)").arg(n + 1));
        // Dates are written as date cells and quantities as numbers, not as text.
        QCOMPARE(cells.value(QStringLiteral("A2")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("d"));
        QCOMPARE(cells.value(QStringLiteral("I2")).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("n"));
    }

    // The workbook's numbers are plain decimals under any locale (ctest also
    // runs this under ro_RO), and they are the grid's.
    void exportUnderCommaLocale()
    {
#ifdef Q_OS_WIN
        // The Windows C runtime starts in "C" whatever the regional settings;
        // here it takes the user's, as any library in the process may make it.
        if (qEnvironmentVariableIsSet("WPELVARO_COMMA_LOCALE"))
            setlocale(LC_ALL, "");
#endif
        // Run with the variable set, the check first proves the comma locale really took effect,
        // so the test cannot pass for the wrong reason.
        if (qEnvironmentVariableIsSet("WPELVARO_COMMA_LOCALE"))
            QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
        search(QDate(2025, 3, 5), end);
        QVERIFY(q->recordCount() > 0);
        const QString target = dir.path() + QStringLiteral("/virgula.xlsx");
        recorder().clear();
        recorder().saveAnswer = target;
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        const hostpython::Run p = hostpython::run(
            {hostpython::fileArg(testdb::sourceDir() + QStringLiteral("/tests/fixtures/xlsx/sheet_numbers.py")), hostpython::fileArg(target)});
        QVERIFY2(p.ok, p.err.constData());
        const QJsonObject out = QJsonDocument::fromJson(p.out).object();
        QCOMPARE(out.value(QStringLiteral("bad")).toArray(), QJsonArray());
        const QJsonObject numbers = out.value(QStringLiteral("numbers")).toObject();
        // Column I is the quantity: the first line's, and the footer of the
        // secondary reusable wood total (column T) against the grid's own.
        const int first = f->Grid->logicalRowAt(0);
        QCOMPARE(numbers.value(QStringLiteral("sheet1/I2")).toString().toDouble(), q->value(first, col("cant")).toDouble());
        const int n = q->recordCount();
        QCOMPARE(numbers.value(QStringLiteral("sheet1/T%1").arg(n + 2)).toString().toDouble(),
                 f->Grid->footerValue(col("total_art_kg_ambalaj_secundar_reutilizabil_lemn")).value());
        const QJsonObject cells = readWorkbook(target).value(QStringLiteral("cells")).toObject();
        QCOMPARE(cells.value(QStringLiteral("I2")).toObject().value(QStringLiteral("value")).toDouble(),
                 q->value(first, col("cant")).toDouble());
    }
};

// QTEST_MAIN builds a main that starts an application and runs TestReport's slots.
QTEST_MAIN(TestReport)
#include "tst_report.moc"
