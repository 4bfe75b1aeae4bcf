// Declaring a period from the report as an operator does: the button, the
// confirmation of flagged lines, the correcting declaration's note, the
// refusal of a filtered grid, the strip line of a declared period, the
// comparison window, the list of declarations and the missing tables.
#include "data/u_dmCon.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "support/LoginFolder.h"
#include "support/Screens.h"
#include "support/TestDb.h"
#include <QClipboard>
#include <QDir>
#include <QDateEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace screensfixture;

// Drives the packaging screen through its declaration workflow against a real test database. The
// program's form is shared by every test, and prepare() resets it. A recorder stands in for the
// message boxes: it collects errors, infos and confirmations and gives the preset answers.
class TestDeclareScreen : public QObject {
    Q_OBJECT
    const QString db = QStringLiteral("tst_declarescreen");
    // Set once in initTestCase and reused by every test, so any state a test leaves on the form
    // (note, filter, open windows) carries into the next test unless prepare() or the test clears
    // it.
    TfAmbalajeIntroduseInTara *f = nullptr;
    // Holds the remembered login and the exported workbooks. QTemporaryDir removes it with the
    // test object.
    QTemporaryDir dir;

    // A fresh company with January's lines; the declarations' tables when asked.
    void prepare(bool withTables = true)
    {
        // Order matters: the company is created, January's lines are loaded and the declaration
        // script runs (if asked) before useCompany points the program at this database.
        testdb::createCompany(db);
        testdb::execFile(db, testdb::sourceDir() + QStringLiteral("/tests/fixtures/declared.sql"));
        if (withTables)
            testdb::execFile(db, testdb::sourceDir() + QStringLiteral("/data/sql/declaration.sql"));
        useCompany(db);
        // The name written as the declaration's operator and shown in the strip line ("de
        // ana.pop").
        dmCon->glUser = QStringLiteral("ana.pop");
        // Both are cleared because the form outlives each test. A leftover filter disables the
        // declare button, and a leftover note would be offered to the next declaration.
        f->EditNotaDeclaratie->clear();
        f->Grid->clearFilter();
        search();
    }
    void search()
    {
        // A fixed period, January 2026. noteOfAFilingThatDidNotSave moves the end date and relies
        // on search() to restore the 31st.
        f->cxDateEditDataIncep->setDate(QDate(2026, 1, 1));
        f->cxDateEditDataSfarsit->setDate(QDate(2026, 1, 31));
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
    }
    // Counts every stored version of every period, not only the current one.
    int declarations() { return testdb::scalar(db, QStringLiteral("select count(*) from declaratie_ambalaje")).toInt(); }
    // Empty when the strip is hidden, so comparing with QString() checks that no strip line is
    // shown. It reads the accessible name, which the tests compare as plain text.
    QString declaredLine() const { return f->LabelDeclarat->isVisible() ? f->LabelDeclarat->accessibleName() : QString(); }
    // Formats the stored declaration's date, so the expected strip lines do not depend on the day
    // the test runs. It is empty while nothing is declared.
    QString declaredAt() const { return f->declared() ? f->declared()->at.date().toString(QStringLiteral("dd.MM.yyyy")) : QString(); }

private slots:
    void initTestCase()
    {
        // The remembered login is kept under the temporary directory before the program is
        // created.
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        f = fAmbalajeIntroduseInTara;
        f->show();
        // Numbers formatted through the default locale then use a dot decimal point, as the
        // expected strings do (3.500, 1.005).
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void init()
    {
        // Each test starts with no recorded messages, and every confirmation is answered yes
        // unless the test says otherwise.
        recorder().clear();
        recorder().confirmAnswer = true;
    }

    // The first declaration asks about the flagged line, the second one needs a note.
    void declareAndCorrect()
    {
        prepare();
        QVERIFY(f->ButtonDeclaraPerioada->isEnabled());
        QCOMPARE(declaredLine(), QString());

        // Answering no to the flagged-lines question must store nothing: the count stays 0.
        recorder().confirmAnswer = false;
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().confirms,
                 QStringList{QStringLiteral("Raportul are linii semnalate:\n1 linie fara date de ambalaj (1 articol)\nDeclarati perioada totusi?")});
        QCOMPARE(declarations(), 0);

        recorder().clear();
        recorder().confirmAnswer = true;
        // The on-screen summary is taken before declaring. The stored declaration and, later, the
        // reopened one are checked against it.
        const DeclarationSummary shown = f->declarationSummary();
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().infos, QStringList{QStringLiteral("Perioada a fost declarata: versiunea 1 (initiala)")});
        QCOMPARE(declarations(), 1);
        // What was stored is what the summary showed, to the gram.
        QCOMPARE(f->declared()->total(), shown.rows.at(9).total());
        // The cast to text keeps three decimals, and the operator column comes from glUser.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select kg_primar_sticla::text || ' ' || operator from declaratie_ambalaje")),
                 QStringLiteral("3.500 ana.pop"));
        QCOMPARE(declaredLine(), QStringLiteral("Declarat la %1 de ana.pop (versiunea 1) \u00b7 cifrele de azi sunt aceleasi").arg(declaredAt()));

        recorder().clear();
        // Declaring again with an empty note is refused: the next version is a correcting one. The
        // message is matched only at its end.
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors[0].endsWith(QStringLiteral("Pentru declaratia rectificativa (versiunea 2) scrieti o nota.")),
                 qPrintable(recorder().errors[0]));
        QCOMPARE(declarations(), 1);

        recorder().clear();
        // Changing the user before the second filing shows that the strip names whoever filed the
        // latest version.
        dmCon->glUser = QStringLiteral("ion");
        f->EditNotaDeclaratie->setText(QStringLiteral("ambalaj Bere corectat"));
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().infos, QStringList{QStringLiteral("Perioada a fost declarata: versiunea 2 (rectificativa)")});
        // A successful filing clears the note field.
        QCOMPARE(f->EditNotaDeclaratie->text(), QString());
        QCOMPARE(declaredLine(), QStringLiteral("Declarat la %1 de ion (versiunea 2) \u00b7 cifrele de azi sunt aceleasi").arg(declaredAt()));

        // The list of declarations and the declared summary of one of them.
        QTest::mouseClick(f->ButtonDeclaratii, Qt::LeftButton);
        // Newest first: row 0 is version 2 and row 1 the initial declaration. Columns 1, 2, 3, 5
        // and 6 hold version, kind, operator, total and note.
        QVERIFY(f->fDeclaratii && f->fDeclaratii->isVisible());
        QTableWidget *t = f->fDeclaratii->TabelDeclaratii;
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(t->item(0, 1)->text() + u' ' + t->item(0, 2)->text() + u' ' + t->item(0, 3)->text() + u' ' + t->item(0, 5)->text() +
                     u' ' + t->item(0, 6)->text(),
                 QStringLiteral("2 rectificativa ion 3.700 ambalaj Bere corectat"));
        QCOMPARE(t->item(1, 2)->text(), QStringLiteral("initiala"));
        // Opens version 1's stored summary. The figures did not change between the two filings, so
        // each row's total equals the one shown before declaring.
        t->selectRow(1);
        QTest::mouseClick(f->fDeclaratii->ButtonSumar, Qt::LeftButton);
        QVERIFY(f->fDeclaratii->fSumarDeclaratie && f->fDeclaratii->fSumarDeclaratie->isVisible());
        const DeclarationSummary &s = f->fDeclaratii->fSumarDeclaratie->summary();
        QCOMPARE(s.rows.size(), shown.rows.size());
        for (size_t i = 0; i < s.rows.size(); ++i)
            QCOMPARE(s.rows[i].total(), shown.rows[i].total());
        QCOMPARE(s.counts.lines[0], 1);

        // The list and the selected declaration's summary go to a workbook.
        const QString target = dir.path() + QStringLiteral("/declaratii.xlsx");
        // The path the save dialog will answer with.
        recorder().saveAnswer = target;
        QTest::mouseClick(f->fDeclaratii->ButtonExportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        // The opened file is recorded with native separators.
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(target)}); // as the desktop is given it
        // Sheet 0 is the list. The Declaratie sheet holds the summary of the declaration selected
        // in the table, here version 1.
        const QJsonObject list = readWorkbook(target, 0);
        QCOMPARE(list.value(u"sheets").toArray(), (QJsonArray{u"Sheet1"_qs, u"Declaratie"_qs}));
        auto cell = [](const QJsonObject &book, const char *ref) { return book[u"cells"][QLatin1String(ref)][u"value"]; };
        // Row 1 is the header, so row 2 is version 2 and row 3 the initial one. Both totals are
        // 3.7 because both filings declared the same figures.
        QCOMPARE(cell(list, "B2").toDouble(), 2.0);
        QCOMPARE(cell(list, "C3").toString(), u"initiala"_qs);
        QCOMPARE(cell(list, "F3").toDouble(), 3.7);
        QCOMPARE(cell(list, "G2").toString(), u"ambalaj Bere corectat"_qs);
        const QJsonObject summary = readWorkbook(target, 1);
        // In the summary sheet, row 3 holds the period and row 17 the TOTAL line.
        QCOMPARE(cell(summary, "B3").toString(), u"01.01.2026 - 31.01.2026"_qs);
        QCOMPARE(cell(summary, "A17").toString(), u"TOTAL"_qs);
        QCOMPARE(cell(summary, "D17").toDouble(), 3.7);
        // Both windows are closed so later tests do not find them visible.
        f->fDeclaratii->close();
        f->fDeclaratii->fSumarDeclaratie->close();
    }

    // A filtered grid is a part of the period: the button is off and the action refuses.
    void refusedWhenFiltered()
    {
        prepare();
        // Clicking the first flag filters the grid to part of the period, which disables the
        // button.
        f->LabelSemnalareClick(0);
        QVERIFY(!f->ButtonDeclaraPerioada->isEnabled());
        // Called directly because a mouse click on a disabled button does nothing. ui::guard
        // routes the refusal into the recorder's errors.
        ui::guard([&] { f->ButtonDeclaraPerioadaClick(); });
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors[0].startsWith(QStringLiteral("Grila este filtrata: ")), qPrintable(recorder().errors[0]));
        QCOMPARE(declarations(), 0);
        // Clearing the filter is enough to enable the button again.
        f->Grid->clearFilter();
        QVERIFY(f->ButtonDeclaraPerioada->isEnabled());
    }

    // After a packaging correction and a new article the strip tells by how
    // much, and the comparison lists them.
    void differenceAndComparison()
    {
        prepare();
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(declarations(), 1);
        // Changes Apa's per-unit packaging and adds a line for a new article inside the period.
        // search() then recomputes today's figures against the stored declaration.
        testdb::exec(db, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_plastic_pet = 0.02 where articol = 'Apa';"
                                        "insert into doc_poz (data_doc, tip_doc, nr_doc, articol, um, cant) values "
                                        "('2026-01-20', 'FactFE', 'D2', 'Nou', 'buc', 2);"));
        search();
        QCOMPARE(declaredLine(),
                 QStringLiteral("Declarat la %1 de ana.pop (versiunea 1) \u00b7 cifrele de azi difera: TOTAL +1.005 kg Compara").arg(declaredAt()));
        // Emits the label's signal with the "compara" link, as a click on the link would.
        QMetaObject::invokeMethod(f->LabelDeclarat, "linkActivated", Q_ARG(QString, QStringLiteral("compara")));
        QVERIFY(f->fComparatieDeclaratie && f->fComparatieDeclaratie->isVisible());
        QTableWidget *t = f->fComparatieDeclaratie->TabelDiferente;
        QCOMPARE(t->rowCount(), 2);
        QStringList rows;
        for (int r = 0; r < t->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < t->columnCount(); ++c)
                cells << t->item(r, c)->text();
            rows << cells.join(u'|');
        }
        // Columns: article, unit, packaging kind, declared kg, today's kg, difference, and status
        // (changed or new article).
        QCOMPARE(rows, (QStringList{QStringLiteral("Apa|buc|primar plastic PET|0.075|0.080|0.005|modificat"),
                                    QStringLiteral("Nou|buc|primar plastic PET|0.000|1.000|1.000|articol nou")}));
        QTest::mouseClick(f->fComparatieDeclaratie->ButtonCopiaza, Qt::LeftButton);
        const QString copied = QGuiApplication::clipboard()->text();
        // The copied text is tab-separated, one line per row. A header comes before the rows and
        // includes the total difference line.
        QVERIFY2(copied.endsWith(QStringLiteral("Apa\tbuc\tprimar plastic PET\t0.075\t0.080\t0.005\tmodificat\n"
                                                "Nou\tbuc\tprimar plastic PET\t0.000\t1.000\t1.000\tarticol nou\n")),
                 qPrintable(copied));
        QVERIFY(copied.contains(QStringLiteral("Diferenta, kg\t1.005\n")));
        f->fComparatieDeclaratie->close();

        // The report's workbook carries the comparison as its third sheet.
        const QString target = dir.path() + QStringLiteral("/comparatie.xlsx");
        recorder().clear();
        recorder().saveAnswer = target;
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        // Sheet 2 is Comparatie, between the declaration sheet and the full declaration.
        const QJsonObject book = readWorkbook(target, 2);
        QCOMPARE(book.value(u"sheets").toArray(), (QJsonArray{u"Sheet1"_qs, u"Declaratie"_qs, u"Comparatie"_qs, u"Declaratie completa"_qs}));
        const QJsonObject cells = book.value(u"cells").toObject();
        auto value = [&](const char *ref) { return cells.value(QLatin1String(ref)).toObject().value(u"value"); };
        // B4 holds the total difference, and rows 7 and 8 hold Apa and Nou in the table's order.
        QCOMPARE(value("B4").toDouble(), 1.005);
        QCOMPARE(value("A7").toString(), u"Apa"_qs);
        QCOMPARE(value("D7").toDouble(), 0.075);
        QCOMPARE(value("E7").toDouble(), 0.08);
        QCOMPARE(value("A8").toString(), u"Nou"_qs);
        QCOMPARE(value("G8").toString(), u"articol nou"_qs);
    }

    // Without the tables the strip names the script, declaring says the same,
    // and the report shows its lines as before.
    void missingTables()
    {
        prepare(false);
        // Without the declaration tables the report still loads its five lines.
        QCOMPARE(f->dsAmbalajeIntroduseInTara->recordCount(), 5);
        // A few words in the strip, whole and inside the window...
        QCOMPARE(declaredLine(), QStringLiteral("Evidenta declaratiilor nu este disponibila \u00b7 Detalii"));
        // The short strip text must fit its label, and the label must end inside the data-quality
        // panel.
        QVERIFY2(f->LabelDeclarat->width() >= f->LabelDeclarat->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(f->LabelDeclarat->width()).arg(f->LabelDeclarat->sizeHint().width())));
        QVERIFY(f->LabelDeclarat->geometry().right() < f->PanelCalitateDate->width());
        // ...and the whole text, with the command to run, one click away.
        const QString whole =
            QStringLiteral("Evidenta declaratiilor nu este disponibila: tabelele declaratie_ambalaje lipsesc, sunt mai vechi decat "
                           "programul sau nu pot fi scrise. Proprietarul bazei de date ruleaza scriptul data/sql/declaration.sql "
                           "(vezi README).\n\n"
                           "Comanda pentru proprietarul bazei de date:\npsql -h %1 -p %2 -d tst_declarescreen -f data/sql/declaration.sql\n\n"
                           "Pana atunci raportul functioneaza ca inainte, dar perioada nu se poate declara.")
                .arg(testdb::host())
                .arg(testdb::port());
        QCOMPARE(f->LabelDeclarat->toolTip(), whole);
        // The "detalii" link shows the whole text as information, not as an error.
        QMetaObject::invokeMethod(f->LabelDeclarat, "linkActivated", Q_ARG(QString, QStringLiteral("detalii")));
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().infos, QStringList{whole});
        recorder().clear();
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        // Declaring without the tables gives the same missing-tables error the strip describes.
        QCOMPARE(recorder().errors, QStringList{declaration::missingTablesMessage()});
    }

    // A note belongs to the declaration it was written for: after a filing
    // that did not save, another declaration takes it only when the operator
    // says so; the same declaration tried again keeps it without asking.
    void noteOfAFilingThatDidNotSave()
    {
        prepare();
        const QString flagged = QStringLiteral("Raportul are linii semnalate:\n1 linie fara date de ambalaj (1 articol)\nDeclarati perioada totusi?");
        // Without insert rights the save fails. It is reported with the missing-tables message,
        // since that text covers tables that cannot be written. The flagged question is answered
        // yes by default.
        testdb::exec(db, QStringLiteral("revoke insert on declaratie_ambalaje from kav"));
        f->EditNotaDeclaratie->setText(QStringLiteral("fara drept"));
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList{declaration::missingTablesMessage()});
        QCOMPARE(declarations(), 0);
        // The note survives the failed filing.
        QCOMPARE(f->EditNotaDeclaratie->text(), QStringLiteral("fara drept"));
        testdb::exec(db, QStringLiteral("grant insert on declaratie_ambalaje to kav"));

        // Another period: the operator is asked, and Cancel drops the note and files nothing.
        f->cxDateEditDataSfarsit->setDate(QDate(2026, 1, 30));
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        recorder().clear();
        recorder().confirmAnswer = false;
        // Answering no drops the note and files nothing. The flagged-lines question is not
        // reached: this is the only confirmation.
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().confirms,
                 QStringList{QStringLiteral("Nota \"fara drept\" a fost scrisa pentru declaratia perioadei 01.01.2026 - 31.01.2026 "
                                            "(versiunea 1), care nu s-a salvat.\nO folositi pentru declaratia perioadei "
                                            "01.01.2026 - 30.01.2026 (versiunea 1)?\nAltfel nota se sterge si nu se declara nimic.")});
        QCOMPARE(declarations(), 0);
        QCOMPARE(f->EditNotaDeclaratie->text(), QString());
        recorder().clear();
        recorder().confirmAnswer = true;
        // Asked again with an empty note field, only the flagged question comes, and version 1 is
        // stored with an empty note.
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().confirms, QStringList{flagged});
        QCOMPARE(testdb::scalar(db, QStringLiteral("select versiune || ' [' || nota || ']' from declaratie_ambalaje")), QStringLiteral("1 []"));

        // The same declaration tried again: its note goes with it.
        search();
        testdb::exec(db, QStringLiteral("revoke insert on declaratie_ambalaje from kav"));
        f->EditNotaDeclaratie->setText(QStringLiteral("ianuarie"));
        recorder().clear();
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors.size(), 1);
        testdb::exec(db, QStringLiteral("grant insert on declaratie_ambalaje to kav"));
        recorder().clear();
        QTest::mouseClick(f->ButtonDeclaraPerioada, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().confirms, QStringList{flagged});
        // Two periods, each at version 1: the 30th with no note and the 31st with "ianuarie".
        QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(perioada_pana || ' ' || versiune || ' [' || nota || ']', ', ' "
                                                   "order by perioada_pana) from declaratie_ambalaje")),
                 QStringLiteral("2026-01-30 1 [], 2026-01-31 1 [ianuarie]"));
        QCOMPARE(f->EditNotaDeclaratie->text(), QString());
    }
};

// Builds the application and runs the private slots, calling initTestCase once and init before
// each test.
QTEST_MAIN(TestDeclareScreen)
#include "tst_declarescreen.moc"
