// The whole declaration as an operator meets it on the report: the window
// "Declaratie completa" for the searched period whatever the grid's filter,
// its doubts and the way from a flagged article to its packaging row, the
// copy as text and the workbook's sheet.
#include "data/u_dmCon.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "support/LoginFolder.h"
#include "support/Screens.h"
#include "support/TestDb.h"
#include <QApplication>
#include <QClipboard>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace screensfixture;

// Drives the report window made once in initTestCase; each test calls prepare first, so none
// depends on the database, filter or dates another test left behind.
class TestWholeScreen : public QObject {
    Q_OBJECT
    const QString db = QStringLiteral("tst_wholescreen");
    // Set in initTestCase from the program's report window and null before it, so prepare cannot
    // run earlier.
    TfAmbalajeIntroduseInTara *f = nullptr;
    // Holds the remembered login and the exported workbook, and goes away with the test object.
    QTemporaryDir dir;

    // Rebuilds the company from whole.sql, points the program at it and searches 1 to 31 March
    // 2026; the fixture gives 7 report lines for that month, checked here so a changed fixture
    // fails before any figure does.
    void prepare()
    {
        testdb::createCompany(db);
        testdb::execFile(db, testdb::sourceDir() + QStringLiteral("/tests/fixtures/whole.sql"));
        useCompany(db);
        dmCon->glNumeFirma = QStringLiteral("Firma Test");
        // The filter one test sets on the grid would otherwise carry into the next search.
        f->Grid->clearFilter();
        f->cxDateEditDataIncep->setDate(QDate(2026, 3, 1));
        f->cxDateEditDataSfarsit->setDate(QDate(2026, 3, 31));
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        QCOMPARE(f->dsAmbalajeIntroduseInTara->recordCount(), 7);
    }
    // Cells with no item give an empty string, so the list keeps each column in its place.
    QStringList row(QTableWidget *t, int r) const
    {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells << (t->item(r, c) ? t->item(r, c)->text() : QString());
        return cells;
    }

private slots:
    void initTestCase()
    {
        // Done before the program is created, so the login it remembers lands in the test's
        // temporary folder.
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        f = fAmbalajeIntroduseInTara;
        f->show();
        // With the English default the window shows "0.003" with a dot, as the texts expected
        // below are written.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    // Errors and the save answer of one test must not be seen by the next.
    void init() { recorder().clear(); }

    // The window declares the searched period, not what a filter leaves of it.
    void theWindowDeclaresThePeriod()
    {
        prepare();
        const int articol = f->dsAmbalajeIntroduseInTara->fieldIndex(QStringLiteral("articol"));
        // Only one row stays visible, yet the header below still counts all 7 lines of the period.
        f->Grid->setFilterText(articol, QStringLiteral("Mic"));
        QCOMPARE(f->Grid->visibleRowCount(), 1);
        QTest::mouseClick(f->ButtonDeclaratieCompleta, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        TfDeclaratieCompleta *w = f->fDeclaratieCompleta;
        QVERIFY(w && w->isVisible());
        QCOMPARE(w->windowTitle(), QStringLiteral("Declaratie completa"));
        QVERIFY2(w->LabelAntet->text().contains(QStringLiteral("Linii: 7")), qPrintable(w->LabelAntet->text()));
        QVERIFY(w->LabelAntet->text().contains(QStringLiteral("Firma: Firma Test")));

        QTableWidget *t = w->TabelDeclaratie;
        // Ten material and subtotal rows; thirteen columns: the material, six in kilograms and the
        // same six in tonnes.
        QCOMPARE(t->rowCount(), 10);
        QCOMPARE(t->columnCount(), 13);
        // Paper: 0.002 + 0.001 primary; 20 kg of the full article and 1 kg of the one with only secondary packaging.
        QCOMPARE(row(t, 0), (QStringList{u"Hartie si carton"_qs, u"0.003"_qs, u"21.000"_qs, u"21.003"_qs, u"0.000"_qs, u"10.004"_qs,
                                         u"0.000"_qs, u"0.000"_qs, u"0.021"_qs, u"0.021"_qs, u"0.000"_qs, u"0.010"_qs, u"0.000"_qs}));
        QCOMPARE(row(t, 3).first(), u"Total plastic"_qs);
        QCOMPARE(row(t, 3).at(2), u"46.500"_qs); // 22 + 24 of the full article, 0.5 kg of film
        QCOMPARE(row(t, 9).first(), u"TOTAL"_qs);
        // Primary total of every article: 42.014 kg of Complet, 0.001 of Mic and 0.300 of Peste
        // make 42.315.
        QCOMPARE(row(t, 9).at(1), u"42.315"_qs);

        // The report's doubts about the period's lines, and the parts above their totals.
        QCOMPARE(w->LabelCalitate->text(),
                 QStringLiteral("2 linii fara date de ambalaj (2 articole) \u00b7 2 parti peste total, la articolele de mai jos"));
        // Both rows are Peste's, one per part above its total: reusable glass and hazardous steel.
        QCOMPARE(w->TabelPesteTotal->rowCount(), 2);
        QCOMPARE(row(w->TabelPesteTotal, 0),
                 (QStringList{u"Peste"_qs, u"buc"_qs, u"Sticla: reutilizabil primar peste total primar"_qs}));
        QCOMPARE(row(w->TabelPesteTotal, 1),
                 (QStringList{u"Peste"_qs, u"buc"_qs, u"Metal (otel): cu continut periculos peste total primar"_qs}));

        QTest::mouseClick(w->ButtonCopiaza, Qt::LeftButton);
        const QStringList copied = QApplication::clipboard()->text().split(u'\n');
        QCOMPARE(copied.value(0), u"Declaratie completa ambalaje"_qs);
        // The copy's first material row; it uses the dot of the English default, unlike the
        // Romanian comma of tst_whole.
        QCOMPARE(copied.value(7), u"Hartie si carton\t0.003\t21.000\t21.003\t0.000\t10.004\t0.000\t0.000\t0.021\t0.021\t0.000\t0.010\t0.000"_qs);
        w->close();
    }

    // A flagged article leads to its packaging row, by the keyboard too.
    void aFlaggedArticleOpensItsPackagingRow()
    {
        prepare();
        QTest::mouseClick(f->ButtonDeclaratieCompleta, Qt::LeftButton);
        TfDeclaratieCompleta *w = f->fDeclaratieCompleta;
        // Hidden first, so its being visible afterwards shows the Return key opened it.
        fArticolAmbalaje->hide();
        w->TabelPesteTotal->setFocus();
        // Row 1 is Peste's steel doubt; the key goes to the viewport, where the table takes keys.
        w->TabelPesteTotal->setCurrentCell(1, 0);
        QTest::keyClick(w->TabelPesteTotal->viewport(), Qt::Key_Return);
        QCOMPARE(recorder().errors, QStringList());
        QVERIFY(fArticolAmbalaje->isVisible());
        // The grid's focused row must be the flagged article, not just any row of the window.
        const int row = fArticolAmbalaje->Grid->focusedRow();
        QVERIFY(row >= 0);
        QCOMPARE(fArticolAmbalaje->Grid->displayText(row, 0), u"Peste"_qs);
        fArticolAmbalaje->hide();
        w->close();
    }

    // The report's workbook carries the whole declaration of the period.
    void theWorkbookCarriesIt()
    {
        prepare();
        const QString target = dir.path() + QStringLiteral("/whole.xlsx");
        // Stands for the file name the save dialog would give back.
        recorder().saveAnswer = target;
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(u'\n')));
        const QJsonObject wb = readWorkbook(target, 2);
        // The whole declaration is a third sheet after the report's and the nine-figure
        // declaration's.
        QCOMPARE(wb.value(u"sheets").toArray(), (QJsonArray{u"Sheet1"_qs, u"Declaratie"_qs, u"Declaratie completa"_qs}));
        const QJsonObject cells = wb.value(u"cells").toObject();
        auto value = [&](const char *ref) { return cells.value(QLatin1String(ref)).toObject().value(u"value"); };
        QCOMPARE(value("A1").toString(), u"Declaratie completa ambalaje"_qs);
        QCOMPARE(value("B3").toString(), u"01.03.2026 - 31.03.2026"_qs);
        QCOMPARE(value("A8").toString(), u"Hartie si carton"_qs);
        // Secondary paper, 21 kg, stored as a number rather than text.
        QCOMPARE(value("C8").toDouble(), 21.0);
        QCOMPARE(value("F8").toDouble(), 10.004);
        // Secondary paper in tonnes: 21.000 kg rounded to 0.021 t.
        QCOMPARE(value("J8").toDouble(), 0.021);
    }
};

// A full QApplication, since the tests show windows and use the clipboard.
QTEST_MAIN(TestWholeScreen)
#include "tst_wholescreen.moc"
