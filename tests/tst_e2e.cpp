// The road of a typical use, from start to a corrected report: sign in, run
// the report, export it, add the undefined articles, fill in their kilograms,
// search again and see the new totals.
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "shell/u_fMenuPelvaro.h"
#include "support/Screens.h"
#include "support/LoginFolder.h"
#include "support/TestDb.h"
#include <QDir>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace screensfixture;

// One test drives the program through its menu and screens against the test server. The temporary
// directory lives as long as the object and holds both the remembered login and the exported
// workbook.
class TestEndToEnd : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

private slots:
    void typicalUse()
    {
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        const QString db = QStringLiteral("tst_e2e");
        testdb::createRegistry();
        testdb::createCompany(db);
        testdb::execFile(db, testdb::sourceDir() + QStringLiteral("/data/sql/demo.sql"));
        // The registry row ties the company name typed at sign-in to the test database on the test
        // server's host and port.
        testdb::exec(QStringLiteral("kav_mob"), QStringLiteral("insert into m_firma(nume_firma, ip, port, db_name, pw_hash_type) values "
                                                               "('Demo Alimentara SRL', '%1', %2, '%3', 'HashSHA2')")
                                                    .arg(testdb::host()).arg(testdb::port()).arg(db));
        // The demo's invoices are dated relative to the server's today.
        recorder().today = QDate::fromString(testdb::scalar(db, QStringLiteral("select current_date::text")), Qt::ISODate);
        // The report screen's setup runs here, before the menu first opens it.
        fAmbalajeIntroduseInTara->FormCreate();

        // 1-4: start, sign in.
        fMenuPelvaro->show();
        // The login dialog opens inside the click below and holds it in its own event loop, so the
        // sign-in steps are queued to run from inside that loop.
        QTimer::singleShot(0, [] {
            QTRY_VERIFY(frmLogin->isVisible());
            frmLogin->EditCompany->setText(QStringLiteral("Demo Alimentara SRL"));
            // setText does not emit textEdited, so the signal is sent by hand to make the dialog
            // react as it would to typing.
            Q_EMIT frmLogin->EditCompany->textEdited(frmLogin->EditCompany->text());
            frmLogin->EditUserName->setText(QStringLiteral("operator"));
            Q_EMIT frmLogin->EditUserName->textEdited(frmLogin->EditUserName->text());
            frmLogin->EditPassword->setText(QStringLiteral("demo123"));
            QTest::keyClick(frmLogin->EditPassword, Qt::Key_Return); // the default button
            // If sign-in did not close the dialog, rejecting it lets the blocked click return, so
            // the checks below fail instead of the test hanging.
            if (frmLogin->isVisible()) frmLogin->reject();
        });
        // Clearing the recorder keeps messages from the setup out of the error check after
        // sign-in.
        recorder().clear();
        QTest::mouseClick(fMenuPelvaro->ButtonLogin, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(fMenuPelvaro->LabelUser->text(), QStringLiteral("User operator"));

        // 5: the report for the last 30 days.
        QTest::mouseClick(fMenuPelvaro->ButtonAmbalajeIntroduseInTara, Qt::LeftButton);
        TfAmbalajeIntroduseInTara *r = fAmbalajeIntroduseInTara;
        QVERIFY(r->isVisible());
        QTest::mouseClick(r->ButtonCauta, Qt::LeftButton);
        pg::Query *q = r->dsAmbalajeIntroduseInTara;
        QVERIFY(q->recordCount() > 50);
        const int defined = q->fieldIndex(QStringLiteral("este_definit"));
        const int metal = q->fieldIndex(QStringLiteral("total_art_kg_ambalaj_primar_total_metal"));
        int undefinedLines = 0;
        for (int i = 0; i < q->recordCount(); ++i)
            undefinedLines += q->value(i, defined).toBool() ? 0 : 1;
        QVERIFY(undefinedLines > 0);
        // The demo shows each doubt of the strip at least once.
        for (int k = 0; k < kFlagKinds; ++k)
            QVERIFY2(r->flagCounts().lines[size_t(k)] > 0, qPrintable(QString::number(k)));
        // This total is compared with the exported footer and later with the total after the
        // kilograms are filled in.
        const double metalBefore = r->Grid->footerValue(metal).value();

        // 6: export, read back.
        recorder().saveAnswer = dir.path() + QStringLiteral("/raport.xlsx");
        QTest::mouseClick(r->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(r->LabelPathSave->text(), QDir::toNativeSeparators(recorder().saveAnswer));
        const QJsonObject cells = readWorkbook(recorder().saveAnswer).value(QStringLiteral("cells")).toObject();
        // The footer cell sits two rows past the record count in column P, e.g. P62 for 60
        // records, and must hold the same number the grid showed.
        QCOMPARE(cells.value(QStringLiteral("P%1").arg(q->recordCount() + 2)).toObject().value(QStringLiteral("cached")).toDouble(), metalBefore);

        // 7: add the undefined articles, then give each of them 0.5 kg of metal per unit.
        QTest::mouseClick(r->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        QCOMPARE(recorder().infos.last(), QStringLiteral("Articolele au fost inserate in \"articol ambalaje\""));
        // The insert also refreshes the report, so every line now reads as defined.
        for (int i = 0; i < q->recordCount(); ++i)
            QVERIFY(q->value(i, defined).toBool());

        QTest::mouseClick(fMenuPelvaro->ButtonArticolAmbalaje, Qt::LeftButton);
        TfArticolAmbalaje *p = fArticolAmbalaje;
        QTest::mouseClick(p->ButtonCauta, Qt::LeftButton);
        pg::Query *pq = p->dsArticolAmbalaje;
        const int kgMetal = pq->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_metal"));
        const int kgHartie = pq->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_hartie"));
        int filled = 0;
        for (int i = 0; i < pq->recordCount(); ++i) {
            bool empty = true;
            // A row whose columns 1 through 35 are all null has no packaging data yet, which marks
            // the articles just inserted.
            for (int c = 1; c <= 35; ++c)
                empty = empty && pq->isNull(i, c);
            if (!empty)
                continue;
            // setValue takes no row, so moving the grid's focus chooses the row that is written.
            p->Grid->setFocusedRow(i, kgMetal);
            // Metal goes in as locale-formatted text, e.g. "0,5" under a comma locale, while paper
            // goes in as a plain double, so both ways of entering a value are used.
            pq->setValue(kgMetal, QLocale().toString(0.5));
            pq->setValue(kgHartie, 0.25);
            ++filled;
        }
        // This posts the edit still open on the last filled row, so the next search can read it.
        p->Grid->postPendingEdit();
        QVERIFY(filled > 0);

        // Search the report again: the new kilograms are in the totals.
        QTest::mouseClick(r->ButtonCauta, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        // The expected total is computed on the server with the report's own filters: the last 30
        // days, FactFI and FactFE invoices, stockable articles and partners outside RO. Each line
        // is cast to numeric(18,3) before the sum.
        const QString expected = testdb::scalar(db, QStringLiteral(
            "select sum(cast(p.cant * a.kg_ambalaj_primar_total_metal as numeric(18,3))) from doc d "
            "join doc_poz p using (data_doc, tip_doc, nr_doc) join articol ar on ar.articol = p.articol "
            "left join articol_ambalaje a on a.articol = p.articol left join partener pa on pa.partener = d.partener "
            "where d.data_doc between current_date - 30 and current_date and d.tip_doc in ('FactFI','FactFE') "
            "and ar.da_nu_stocabil and pa.adr_cod_iso_tara is distinct from 'RO'"));
        // The footer must equal the server's sum exactly, not merely come close to it.
        QCOMPARE(r->Grid->footerValue(metal).value(), expected.toDouble());
        QVERIFY(r->Grid->footerValue(metal).value() > metalBefore);
        // Every article now has packaging data, so the strip no longer counts any line without.
        QCOMPARE(r->flagCounts().lines[0], 0);
        // Lines still flagged for the other doubt are unaffected by the added packaging data.
        QVERIFY(r->flagCounts().lines[1] > 0);
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_e2e.moc"
