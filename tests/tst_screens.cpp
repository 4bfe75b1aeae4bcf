// The articles and article packaging screens, the common export and the
// main menu, driven as an operator would, against the real server.
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "packaging/ArticlePackaging.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fArticoleNomAmb.h"
#include "shell/u_fMenuPelvaro.h"
#include "support/Screens.h"
#include "support/LoginFolder.h"
#include "support/TestDb.h"
#include "platform/ui/Ui.h"
#include "screens/GridScreen.h"
#include <QDir>
#include <QSet>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QAbstractItemView>
#include <QtTest>

using namespace screensfixture;

// Each slot drives the shared screen objects the way an operator would, and reads results back
// from both the screens and the server. Slots may run alone because init() rebuilds the same rows
// and screen state before every one of them.
class TestScreens : public QObject {
    Q_OBJECT
    const QString db = QStringLiteral("tst_screens");
    // The temporary folder receives the remembered-login file from initTestCase and the exported
    // workbooks from exportWritesOpensAndLabels; QTemporaryDir removes it when the test object is
    // destroyed.
    QTemporaryDir dir;

    // Returns the first value of a query as text, so expected values are written as the server
    // renders them, for example "1.2500/9.0000" for two numbers joined with '/'.
    static QString sqlValue(const QString &db, const QString &sql) { return testdb::scalar(db, sql); }

    // Runs action inside the next modal loop (the picker), then returns.
    static void whenModal(std::function<void()> action)
    {
        // A zero-delay timer runs only once an event loop spins, and the next one to spin is the
        // modal loop the caller opens. whenModal must therefore be called before the click or call
        // that opens the dialog. QTRY_VERIFY keeps polling until a modal widget is active.
        QTimer::singleShot(0, [action] {
            QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
            // The action was captured by copy, so it still exists when the timer fires after
            // whenModal has returned. References it captures itself must outlive the modal loop,
            // which holds for the locals of pickerGivesTheFocusedRow.
            action();
        });
    }

private slots:
    void initTestCase()
    {
        // This runs first, before the server check and the database setup, so the temporary folder
        // is handed over before any screen could touch the remembered login.
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        // The steps run in this order: program setup, then the company database named after the
        // test, then useCompany. As a result, every screen query in this file runs against
        // tst_screens.
        createProgram();
        testdb::createCompany(db);
        useCompany(db);
    }

    // Every test starts from the same rows, closed screens and a quiet
    // recorder, whatever ran before it, so each one also runs on its own.
    void init()
    {
        Recorder &r = recorder();
        r.clear();
        // Confirmations are answered "yes" unless a test says otherwise; articlesBrowseAndEdit
        // turns this off to exercise Cancel.
        r.confirmAnswer = true;
        // An empty save answer stands for a save dialog the operator cancelled, as the first
        // export in exportWritesOpensAndLabels relies on.
        r.saveAnswer.clear();
        r.savedFilter.clear();
        r.savedProposal.clear();
        // proposedNameAndSlashDates switches the format and the proposed export name depends on
        // it, so the default is restored here.
        r.dateFormat = QStringLiteral("dd.MM.yyyy");
        // A row left in Edit or Insert by an earlier test that failed midway is dropped, so it
        // cannot be posted into the fresh data below.
        for (pg::Query *q : {fArticoleNomAmb->dsArticole, fArticolAmbalaje->dsArticolAmbalaje})
            if (q->isEditing())
                q->cancel();
        // Filter, sort and grouping are reset so that visible rows line up with query rows again.
        // Several tests address rows by position, for example setFocusedRow(2) or value(0, 0)
        // expected to be "abc".
        for (grid::DataGrid *g : {fArticoleNomAmb->Grid, fArticolAmbalaje->Grid}) {
            g->clearFilter();
            g->clearSort();
            g->clearGrouping();
        }
        fArticoleNomAmb->close();
        fArticolAmbalaje->close();
        // The packaging rows are deleted before the articles. Four articles follow: 'abc' and
        // 'ABD' differ by case, and 'cab' contains "ab" but does not start with it. Only 'abc'
        // (0.1/0.2) and 'axc' have packaging rows, so 'cab' is an article free to be picked onto a
        // packaging row.
        testdb::exec(db, QStringLiteral(
            "delete from articol_ambalaje; delete from articol;"
            "insert into articol(articol, um, um_coresp, greutate_neta, greutate_bruta, da_nu_stocabil) values "
            "('abc', 'buc', 'bax', 1, 1.1, true), ('ABD', 'kg', null, 2, 2.2, true), ('cab', 'l', null, null, null, false),"
            "('axc', 'buc', null, 0.5, 0.6, true);"
            "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_secundar_total_sticla) values "
            "('abc', 0.1, 0.2), ('axc', null, 1);"));
    }

    // In the picker: search, then focus the row of `article` (the first row when empty).
    static void pickInPicker(const QString &article)
    {
        // The picker's query is empty until it is searched, so the row lookup below would
        // otherwise find nothing.
        QTest::mouseClick(fArticoleNomAmb->ButtonCauta, Qt::LeftButton);
        pg::Query *a = fArticoleNomAmb->dsArticole;
        // An empty article means row 0. Otherwise the row stays -1 until the first row whose
        // article equals it exactly, and the loop stops there.
        int row = article.isEmpty() ? 0 : -1;
        for (int r = 0; r < a->recordCount() && row < 0; ++r)
            if (a->value(r, 0).toString() == article)
                row = r;
        if (row < 0) {
            // QFAIL only returns from this helper. Without the reject, the caller's modal loop
            // would wait forever and the failure would never be reported.
            fArticoleNomAmb->reject(); // never leave the modal loop waiting
            QFAIL(qPrintable(QStringLiteral("no article ") + article + QStringLiteral(" in the picker")));
        }
        fArticoleNomAmb->Grid->setFocusedRow(row);
        // OK closes the picker with the focused row. Callers read the chosen article afterwards
        // through dsArticolearticol().
        QTest::mouseClick(fArticoleNomAmb->ButtonOk, Qt::LeftButton);
    }

    // The packaging screen shown and searched.
    static void searchedPackaging()
    {
        // The screen is shown and then searched. A search reads the packaging rows in article
        // order, so init's data arrives as abc then axc.
        fArticolAmbalaje->showScreen();
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
    }

    void menuFaces()
    {
        // Before sign-in only the login panel is visible and the menu panel is hidden.
        fMenuPelvaro->show();
        QVERIFY(fMenuPelvaro->PanelLogin->isVisible());
        QVERIFY(!fMenuPelvaro->PanelMenu->isVisible());
        QCOMPARE(fMenuPelvaro->LabelVersiuneLogin->text(), QStringLiteral("wPelvaro  v. 2025.04.17"));
        QCOMPARE(fMenuPelvaro->windowTitle(), QStringLiteral("fMenuPelvaro"));
        // The login form closed with its close box: nothing changes.
        whenModal([] { frmLogin->reject(); });
        QTest::mouseClick(fMenuPelvaro->ButtonLogin, Qt::LeftButton);
        QVERIFY(fMenuPelvaro->PanelLogin->isVisible());
        QVERIFY(!fMenuPelvaro->PanelMenu->isVisible());
        // A successful sign-in swaps the faces for good.
        testdb::createRegistry();
        // The statements create a user with password 'pw', a registration of the application, a
        // link row granting the user access to it, and the single company details row.
        testdb::exec(db, QStringLiteral("insert into emitent(emitent, operator_parola, eu_punct_lucru) values ('Ion Pop', 'pw', 'PL');"
                                        "insert into aplicatie_mob(aplicatie_mob) values ('wpelvaro');"
                                        "insert into aplicatie_mob_emitent values ('wpelvaro', 'Ion Pop', 'r');"
                                        "insert into eu(tara, metoda_stoc, cod_cci, tip_contabilitate, localit, adresa, data_incep_activitate, data_denominare, norma)"
                                        " values ('RO','FIFO','c','t','l','a','2020-01-01','2020-01-01',1)"));
        // This maps company name 'F' to the test server's host, port and database. Typing F on the
        // login form therefore reaches tst_screens, which the LabelDataBase check below confirms.
        testdb::exec(QStringLiteral("kav_mob"), QStringLiteral("insert into m_firma(nume_firma, ip, port, db_name) values ('F', '%1', %2, '%3')")
                                                    .arg(testdb::host()).arg(testdb::port()).arg(db));
        whenModal([] {
            frmLogin->EditCompany->setText(QStringLiteral("F"));
            frmLogin->EditUserName->setText(QStringLiteral("Ion Pop"));
            frmLogin->EditPassword->setText(QStringLiteral("pw"));
            QTest::mouseClick(frmLogin->ButtonLogin, Qt::LeftButton);
            // If the form is still open, sign-in failed. Rejecting it ends the modal loop so the
            // checks below can report the errors.
            if (frmLogin->isVisible()) frmLogin->reject();
        });
        // The recorder is cleared right before the click, so only errors from this sign-in attempt
        // count.
        recorder().clear();
        QTest::mouseClick(fMenuPelvaro->ButtonLogin, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QVERIFY(!fMenuPelvaro->PanelLogin->isVisible());
        QVERIFY(fMenuPelvaro->PanelMenu->isVisible());
        QCOMPARE(fMenuPelvaro->LabelDataBase->text(), db);
        QCOMPARE(fMenuPelvaro->LabelUser->text(), QStringLiteral("User Ion Pop"));
    }

    void articlesBrowseAndEdit()
    {
        // The OK button is shown first so the test proves that opening from the menu hides it
        // again. OK belongs to the picker use of this screen, not to plain browsing.
        fArticoleNomAmb->ButtonOk->show();
        QTest::mouseClick(fMenuPelvaro->ButtonArticole, Qt::LeftButton);
        QVERIFY(fArticoleNomAmb->isVisible());
        QVERIFY(!fArticoleNomAmb->ButtonOk->isVisible());
        grid::DataGrid *g = fArticoleNomAmb->Grid;
        // Before the first search the filter row already invites a filter.
        auto *placeholder = g->findChild<QLabel *>(QStringLiteral("filterRowPlaceholder"));
        QVERIFY(placeholder);
        QVERIFY(placeholder->isVisible());
        pg::Query *q = fArticoleNomAmb->dsArticole;
        QTest::mouseClick(fArticoleNomAmb->ButtonCauta, Qt::LeftButton);
        // The four articles inserted by init are all listed, with no filter applied.
        QCOMPARE(q->recordCount(), 4);
        QCOMPARE(g->columnWidth(0), 395);
        // The filter row: "ab" keeps abc and ABD, not cab; "a_c" keeps abc and axc.
        g->setFilterText(0, QStringLiteral("ab"));
        QCOMPARE(g->visibleRowCount(), 2);
        g->setFilterText(0, QStringLiteral("a_c"));
        QCOMPARE(g->visibleRowCount(), 2);
        g->setFilterText(0, QString());
        // Change the weight of abc and leave the row: only that column is written.
        testdb::exec(db, QStringLiteral("update articol set greutate_bruta = 9 where articol = 'abc'"));
        // Looks up a row by its article rather than by position and returns -1 when the article is
        // absent.
        auto rowOf = [q](const QString &a) {
            for (int r = 0; r < q->recordCount(); ++r)
                if (q->value(r, 0).toString() == a) return r;
            return -1;
        };
        g->setFocusedRow(rowOf(QStringLiteral("abc")));
        q->setValue(q->fieldIndex(QStringLiteral("greutate_neta")), 1.25);
        // Moving the focus to another row posts the pending edit. The result keeps the external 9
        // beside the new 1.25, which shows that only the changed column was written.
        g->setFocusedRow(rowOf(QStringLiteral("axc")));
        QCOMPARE(sqlValue(db, QStringLiteral("select greutate_neta || '/' || greutate_bruta from articol where articol = 'abc'")),
                 QStringLiteral("1.2500/9.0000"));
        // Untick stockable of ABD.
        g->setFocusedRow(rowOf(QStringLiteral("ABD")));
        q->setValue(q->fieldIndex(QStringLiteral("da_nu_stocabil")), false);
        // Here the edit is posted explicitly instead of by leaving the row.
        q->post();
        QCOMPARE(sqlValue(db, QStringLiteral("select da_nu_stocabil::text from articol where articol = 'ABD'")), QStringLiteral("false"));
        // Delete asks first; Cancel keeps the row.
        recorder().clear();
        // With the answer set to Cancel, the delete must ask exactly once and keep all four rows.
        recorder().confirmAnswer = false;
        g->setFocusedRow(2);
        g->deleteFocusedRow();
        QCOMPARE(recorder().confirms, QStringList{QStringLiteral("Delete record?")});
        QCOMPARE(q->recordCount(), 4);
        recorder().confirmAnswer = true;
        // The same delete answered with yes removes the row from both the grid and the table.
        g->deleteFocusedRow();
        QCOMPARE(q->recordCount(), 3);
        QCOMPARE(sqlValue(db, QStringLiteral("select count(*) from articol")), QStringLiteral("3"));
    }

    void pickerRefusedWhileOpenOnItsOwn()
    {
        // Opened from the menu, the articles screen is an ordinary window that is already visible.
        QTest::mouseClick(fMenuPelvaro->ButtonArticole, Qt::LeftButton);
        QVERIFY(fArticoleNomAmb->isVisible());
        QVERIFY(!fArticoleNomAmb->ButtonOk->isVisible());
        searchedPackaging();
        recorder().clear();
        // The packaging screen's pick tries to show the already visible articles screen as a modal
        // picker. ui::guard turns the resulting failure into the single recorded error checked
        // below.
        ui::guard([] { fArticolAmbalaje->ArticolPickClick(); });
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("Cannot make a visible window modal.")});
        QVERIFY(fArticoleNomAmb->ButtonOk->isVisible()); // made visible before the refusal
        // The refused pick starts no edit on the packaging row.
        QVERIFY(!fArticolAmbalaje->dsArticolAmbalaje->isEditing());
        fArticoleNomAmb->close();
        QVERIFY(!fArticoleNomAmb->isVisible());
    }

    void pickerCancelledChangesNothing()
    {
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        searchedPackaging();
        QCOMPARE(q->value(0, 0).toString(), QStringLiteral("abc"));
        // Rejecting the picker makes ArticolPickClick return with the packaging query neither
        // edited nor changed.
        whenModal([] { fArticoleNomAmb->reject(); });
        fArticolAmbalaje->ArticolPickClick();
        QVERIFY(!q->isEditing());
        QCOMPARE(q->value(0, 0).toString(), QStringLiteral("abc"));
    }

    void pickerOntoExistingRow()
    {
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        searchedPackaging();
        fArticolAmbalaje->Grid->setFocusedRow(0); // abc, 0.1 / 0.2
        QCOMPARE(q->value(0, 0).toString(), QStringLiteral("abc"));
        // The checks run inside the picker, which must show its OK button when opened for picking.
        whenModal([] {
            QVERIFY(fArticoleNomAmb->ButtonOk->isVisible());
            pickInPicker(QStringLiteral("cab")); // an article without a packaging row
        });
        fArticolAmbalaje->ArticolPickClick();
        const QString picked = fArticoleNomAmb->dsArticolearticol();
        QCOMPARE(picked, QStringLiteral("cab"));
        QCOMPARE(q->state(), pg::Query::State::Edit);
        // Picking onto a focused existing row only replaces its article and leaves the row in
        // Edit.
        QCOMPARE(q->value(0, 0).toString(), picked);
        // After the post, the quantities 0.1/0.2 belong to 'cab' and no 'abc' row remains. The
        // existing row was renamed; no second row was inserted.
        fArticolAmbalaje->Grid->postPendingEdit();
        QCOMPARE(sqlValue(db, QStringLiteral("select kg_ambalaj_primar_total_hartie || '/' || kg_ambalaj_secundar_total_sticla from articol_ambalaje where articol = '%1'").arg(picked)),
                 QStringLiteral("0.1000/0.2000"));
        QCOMPARE(sqlValue(db, QStringLiteral("select count(*) from articol_ambalaje where articol = 'abc'")), QStringLiteral("0"));
    }

    void pickerIntoEmptyGridStartsRow()
    {
        // All packaging rows are removed so the search below returns an empty grid.
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje"));
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        QCOMPARE(q->recordCount(), 0);
        fArticolAmbalaje->showScreen();
        // Passing an empty article accepts the picker's first row, whatever article that is.
        whenModal([] { pickInPicker(QString()); });
        fArticolAmbalaje->ArticolPickClick();
        // With no row to put the article on, picking starts a new row in Insert instead of
        // editing.
        QCOMPARE(q->state(), pg::Query::State::Insert);
        const QString picked = q->value(0, 0).toString();
        QCOMPARE(picked, fArticoleNomAmb->dsArticolearticol());
        // Searching posts the pending row first.
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        QCOMPARE(sqlValue(db, QStringLiteral("select count(*) from articol_ambalaje where articol = '%1' and data_ins is not null").arg(picked)), QStringLiteral("1"));
        QCOMPARE(q->recordCount(), 1);
        QVERIFY(!q->isNull(0, q->fieldIndex(QStringLiteral("data_ins"))));
    }

    // The picker gives back the row the operator sees focused, grouped or
    // filtered, and nothing while a group line or no row has the focus.
    void pickerGivesTheFocusedRow_data()
    {
        QTest::addColumn<QString>("focus");  // the article focused before the filter
        QTest::addColumn<bool>("groupLine"); // then its group line instead
        QTest::addColumn<QString>("filter"); // typed for articol
        QTest::addColumn<bool>("okEnabled");
        QTest::addColumn<QString>("article"); // what the picker gives back
        // The rows trace the grouping by unit: buc holds abc and axc, kg holds only ABD, and l
        // holds only cab. Filtering "ab" hides cab, so the focus lands on a kept row and abc is
        // given. ABD is alone in its group, so the line above it is the kg group line, where OK is
        // disabled. "zzz" hides every row.
        QTest::newRow("focused row") << "cab" << false << "" << true << "cab";
        QTest::newRow("focused row hidden by the filter") << "cab" << false << "ab" << true << "abc";
        QTest::newRow("group line") << "ABD" << true << "" << false << "";
        QTest::newRow("no row shown") << "cab" << false << "zzz" << false << "";
    }
    void pickerGivesTheFocusedRow()
    {
        QFETCH(QString, focus);
        QFETCH(bool, groupLine);
        QFETCH(QString, filter);
        QFETCH(bool, okEnabled);
        QFETCH(QString, article);
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        searchedPackaging();
        fArticolAmbalaje->Grid->setFocusedRow(0);
        QCOMPARE(q->value(0, 0).toString(), QStringLiteral("abc"));
        // Seen inside the picker, checked once it is closed: a failed check
        // in there would leave its modal loop waiting.
        bool enabled = false;
        QString given;
        // The -2 sentinels differ from -1 (no row), so a value the lambda never set can be told
        // apart.
        int focusedRow = -2, queryRow = -2;
        // Capturing by reference is valid because ArticolPickClick runs the picker's modal loop
        // and returns only after this lambda has finished.
        whenModal([&] {
            QTest::mouseClick(fArticoleNomAmb->ButtonCauta, Qt::LeftButton);
            grid::DataGrid *g = fArticoleNomAmb->Grid;
            pg::Query *a = fArticoleNomAmb->dsArticole;
            // Column 1 is the unit (um), which produces the groups traced in the data rows.
            g->groupByColumn(1); // um
            for (int r = 0; r < a->recordCount(); ++r)
                if (a->value(r, 0).toString() == focus)
                    g->setFocusedRow(r);
            if (groupLine) {
                QAbstractItemView *v = g->view();
                // The current index moves one view row up from the focused article. For ABD that
                // row is its group line.
                v->setCurrentIndex(v->model()->index(v->currentIndex().row() - 1, 1));
            }
            g->setFilterText(0, filter);
            enabled = fArticoleNomAmb->ButtonOk->isEnabled();
            given = fArticoleNomAmb->dsArticolearticol();
            focusedRow = g->focusedRow();
            queryRow = a->currentRow();
            // A disabled OK ignores the click and the picker stays open. The reject ends its loop
            // in that case.
            QTest::mouseClick(fArticoleNomAmb->ButtonOk, Qt::LeftButton);
            if (fArticoleNomAmb->isVisible())
                fArticoleNomAmb->reject();
        });
        fArticolAmbalaje->ArticolPickClick();
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        QCOMPARE(enabled, okEnabled);
        QCOMPARE(given, article);
        if (okEnabled)
            QCOMPARE(queryRow, focusedRow); // the query on the row shown focused
        // Picked: the packaging row takes it; else it stays as it was.
        QCOMPARE(q->value(0, 0).toString(), article.isEmpty() ? QStringLiteral("abc") : article);
        QCOMPARE(q->state(), article.isEmpty() ? pg::Query::State::Browse : pg::Query::State::Edit);
        // A pick leaves the packaging row in Edit. Cancelling keeps that edit out of the next data
        // row, although init also cancels.
        fArticolAmbalaje->Grid->cancelEdit();
    }

    void packagingEditingPaths()
    {
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        searchedPackaging();
        recorder().clear();
        // A new row without article is refused before anything is written.
        g->insertRow();
        q->setValue(q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_lemn")), 3.5);
        ui::guard([g] { g->postPendingEdit(); });
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("Field 'articol' must have a value.")});
        QCOMPARE(q->state(), pg::Query::State::Insert);
        // Typed by hand, not checked against the articles; written as typed.
        q->setValue(0, QStringLiteral("Articol scris de mână"));
        g->postPendingEdit();
        QCOMPARE(sqlValue(db, QStringLiteral("select kg_ambalaj_primar_total_lemn from articol_ambalaje where articol = 'Articol scris de mână'")), QStringLiteral("3.5000"));
        // A posted row is not read back, so server-filled data_ins stays null in the query until
        // the next search.
        QVERIFY(q->isNull(g->focusedRow(), q->fieldIndex(QStringLiteral("data_ins")))); // not re-read
        // A duplicate article: the database refuses, the row stays being inserted.
        recorder().clear();
        g->insertRow();
        q->setValue(0, QStringLiteral("Articol scris de mână"));
        // Posting the same article twice is refused by the server's unique key. The server's
        // message is passed on, and the row stays in Insert.
        ui::guard([g] { g->postPendingEdit(); });
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY(recorder().errors.first().contains(QStringLiteral("duplicate key")));
        QCOMPARE(q->state(), pg::Query::State::Insert);
        g->cancelEdit();
        // A row changed under us: "Update failed. Found 0 records".
        testdb::exec(db, QStringLiteral("update articol_ambalaje set articol = 'alt' where articol = 'Articol scris de mână'"));
        const int row = g->focusedRow();
        q->setValue(q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_lemn")), 4);
        recorder().clear();
        ui::guard([g] { g->postPendingEdit(); });
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("Update failed. Found 0 records.")});
        QCOMPARE(q->value(row, q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_lemn"))).toDouble(), 4.0);
        g->cancelEdit();
    }

    void rowsKeepTheirPlaceUntilTheNextSearch()
    {
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        // Lists the articles in the order the view shows them, mapping each visible position to
        // its query row with logicalRowAt. This order can differ from the query's.
        auto shown = [q, g] {
            QStringList out;
            for (int i = 0; i < g->visibleRowCount(); ++i)
                out << q->value(g->logicalRowAt(i), 0).toString();
            return out;
        };
        searchedPackaging();
        QCOMPARE(shown(), (QStringList{"abc", "axc"}));
        // A row started on axc and posted stays where it was entered, not re-read.
        g->setFocusedRow(1);
        // A row inserted while axc has the focus is placed before axc and stays there after
        // posting, giving abc, aaa, axc.
        g->insertRow();
        q->setValue(0, QStringLiteral("aaa"));
        g->postPendingEdit();
        QCOMPARE(sqlValue(db, QStringLiteral("select count(*) from articol_ambalaje where articol = 'aaa'")), QStringLiteral("1"));
        QCOMPARE(shown(), (QStringList{"abc", "aaa", "axc"}));
        // An edited row keeps its place too, although its new article sorts last.
        g->setFocusedRow(0);
        // Renaming abc to zzz would sort it last, yet the row keeps its first place until the next
        // search.
        q->setValue(0, QStringLiteral("zzz"));
        g->postPendingEdit();
        QCOMPARE(shown(), (QStringList{"zzz", "aaa", "axc"}));
        // The next search reads the table again in article order.
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        QCOMPARE(shown(), (QStringList{"aaa", "axc", "zzz"}));
    }

    void packagingCaptions_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("caption");
        // The rows show how captions are built: "kg" followed by the camel-cased words up to the
        // packaging kind, then '_' and the camel-cased material. For example,
        // kg_ambalaj_primar_total_plastic_pet gives kgAmbalajPrimarTotal_PlasticPet.
        QTest::newRow("1") << "kg_ambalaj_primar_total_hartie" << "kgAmbalajPrimarTotal_Hartie";
        QTest::newRow("2") << "kg_ambalaj_primar_total_plastic_pet" << "kgAmbalajPrimarTotal_PlasticPet";
        QTest::newRow("3") << "kg_ambalaj_primar_reutilizabil_plastic_altele" << "kgAmbalajPrimarReutilizabil_PlasticAltele";
        QTest::newRow("4") << "kg_ambalaj_primar_continut_periculos_plastic_pet" << "kgAmbalajPrimarContinutPericulos_PlasticPet";
        QTest::newRow("5") << "kg_ambalaj_primar_continut_periculos_aluminiu" << "kgAmbalajPrimarContinutPericulos_Aluminiu";
        QTest::newRow("6") << "kg_ambalaj_secundar_total_sticla" << "kgAmbalajSecundarTotal_Sticla";
        QTest::newRow("7") << "kg_ambalaj_secundar_reutilizabil_lemn" << "kgAmbalajSecundarReutilizabil_Lemn";
    }
    void packagingCaptions()
    {
        QFETCH(QString, column);
        QFETCH(QString, caption);
        // The helper and the grid header must agree for the same column.
        QCOMPARE(packaging::caption(column), caption);
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        QCOMPARE(g->caption(fArticolAmbalaje->dsArticolAmbalaje->fieldIndex(column)), caption);
    }

    void packagingColumns()
    {
        // The screen edits exactly the packaging columns the table has.
        QStringList kg = packaging::columns();
        // Both lists are sorted. The server orders with collate "C" so its order matches
        // QStringList::sort for these ASCII names, whatever the database locale.
        kg.sort();
        // In the LIKE pattern, "\\_" in C++ becomes \_ in SQL, which matches a literal underscore
        // instead of any single character.
        QCOMPARE(kg.join(QLatin1Char(',')),
                 testdb::scalar(db, QStringLiteral("select string_agg(column_name, ',' order by column_name collate \"C\") "
                                                   "from information_schema.columns where table_name = 'articol_ambalaje' "
                                                   "and column_name like 'kg\\_ambalaj\\_%'")));
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        const std::vector<int> shown = g->visibleColumns();
        QCOMPARE(shown.size(), size_t(37));
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        // The first two visible columns are the article and the insert time, followed by the
        // packaging columns.
        QCOMPARE(q->fields().at(size_t(shown[0])).name, QStringLiteral("articol"));
        QCOMPARE(q->fields().at(size_t(shown[1])).name, QStringLiteral("data_ins"));
        QCOMPARE(g->columnWidth(shown[1]), 116);
        QCOMPARE(g->columnWidth(shown[36]), 240);
        QCOMPARE(g->displayFormat(shown[1]), QStringLiteral("dd.MM.yyyy HH:mm:ss"));
        // Every packaging column of the database opens as a number; an integer one does not.
        testdb::exec(db, QStringLiteral("alter table articol_ambalaje alter column kg_ambalaj_primar_total_metal type double precision"));
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        // As an integer column, the next search must fail with the type mismatch message for that
        // field.
        testdb::exec(db, QStringLiteral("alter table articol_ambalaje alter column kg_ambalaj_primar_total_metal type integer"));
        recorder().clear();
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList{QStringLiteral("Type mismatch for field 'kg_ambalaj_primar_total_metal', expecting: Number actual: Integer.")});
        // The column type is restored so later tests search the column as it was created.
        testdb::exec(db, QStringLiteral("alter table articol_ambalaje alter column kg_ambalaj_primar_total_metal type numeric(15,4)"));
    }

    void exportPathRules_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        // Each row maps a chosen path to the path written. An extension is added when missing.
        // Another extension is replaced, so "/d/Raport.csv" gives "/d/Raport.xlsx". A dot that
        // appears only in a folder name is not taken as an extension, and a trailing dot is
        // dropped. Text after the last dot of the file name counts as an extension, which is why
        // the "extension deleted" row loses part of its name.
        QTest::newRow("proposed") << "/d/Articole_17.04.2025.xlsx" << "/d/Articole_17.04.2025.xlsx";
        QTest::newRow("no extension") << "/d/Raport" << "/d/Raport.xlsx";
        QTest::newRow("extension deleted") << "/d/Articole_17.04.2025" << "/d/Articole_17.04.xlsx";
        QTest::newRow("other extension") << "/d/Raport.csv" << "/d/Raport.xlsx";
        QTest::newRow("dot in folder only") << "/d.x/Raport" << "/d.x/Raport.xlsx";
        QTest::newRow("trailing dot") << "/d/Raport." << "/d/Raport.xlsx";
    }
    void exportPathRules()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        // The expected path is converted to native separators, so the same rows hold where the
        // separator is '\'.
        QCOMPARE(TGridScreen::xlsxPath(chosen), QDir::toNativeSeparators(written));
    }

    void proposedNameAndSlashDates()
    {
        recorder().dateFormat = QStringLiteral("dd.MM.yyyy");
        // The proposed name is the screen's export name, '_', and the date in the recorder's
        // format, with .xlsx, inside /tmp.
        QCOMPARE(fArticoleNomAmb->proposedFileName(), QDir::toNativeSeparators(QStringLiteral("/tmp/Articole_17.04.2025.xlsx")));
        recorder().dateFormat = QStringLiteral("M/d/yyyy");
        // With a format containing '/', the slashes come out as '-', so the date cannot split the
        // name into folders.
        QCOMPARE(fArticolAmbalaje->proposedFileName(), QDir::toNativeSeparators(QStringLiteral("/tmp/ArticolAmbalaje_4-17-2025.xlsx")));
        recorder().dateFormat = QStringLiteral("dd.MM.yyyy");
    }

    void exportWritesOpensAndLabels()
    {
        TfArticoleNomAmb *a = fArticoleNomAmb;
        a->showBrowse();
        QTest::mouseClick(a->ButtonCauta, Qt::LeftButton);
        // Before any export, the label still shows its own object name.
        QCOMPARE(a->LabelPathSave->text(), QStringLiteral("LabelPathSave"));
        // Cancelled dialog: nothing written, nothing changes.
        recorder().clear();
        recorder().saveAnswer.clear();
        // An empty save answer means a cancelled dialog: no error, no file opened, and the label
        // unchanged.
        QTest::mouseClick(a->ButtonExportExcel, Qt::LeftButton);
        QVERIFY(recorder().errors.isEmpty());
        QVERIFY(recorder().opened.isEmpty());
        QCOMPARE(a->LabelPathSave->text(), QStringLiteral("LabelPathSave"));
        // A folder that does not exist.
        recorder().saveAnswer = dir.path() + QStringLiteral("/missing/x.xlsx");
        QTest::mouseClick(a->ButtonExportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors.size(), 1);
        QVERIFY2(recorder().errors.first().startsWith(QStringLiteral("Cannot create file \"%1\". ").arg(QDir::toNativeSeparators(recorder().saveAnswer))), qPrintable(recorder().errors.first()));
        QCOMPARE(a->LabelPathSave->text(), QStringLiteral("LabelPathSave"));
        // The failed export still ends with the grid enabled and the label unchanged.
        QVERIFY(a->Grid->isEnabled());
        // Grouped and sorted view: every row written, in view order.
        const QString path = dir.path() + QStringLiteral("/art.xlsx");
        recorder().clear();
        // The answer has no extension, so the xlsxPath rule turns it into art.xlsx, the path
        // checked below.
        recorder().saveAnswer = dir.path() + QStringLiteral("/art");
        a->Grid->sortByColumn(0, Qt::DescendingOrder);
        a->Grid->groupByColumn(a->dsArticole->fieldIndex(QStringLiteral("um")));
        QTest::mouseClick(a->ButtonExportExcel, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        // After a successful export, the written file is opened once and its native path is shown
        // in the label.
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(path)});
        QCOMPARE(a->LabelPathSave->text(), QDir::toNativeSeparators(path));
        // The workbook reader returns cells keyed by spreadsheet references such as "A1".
        const QJsonObject cells = readWorkbook(path).value(QStringLiteral("cells")).toObject();
        QStringList columnA; // top to bottom, as a spreadsheet shows it
        // This walks column A from row 1 and stops at the first missing cell.
        for (int r = 1; cells.contains(QStringLiteral("A%1").arg(r)); ++r)
            columnA << cells.value(QStringLiteral("A%1").arg(r)).toObject().value(QStringLiteral("value")).toString();
        // Groups by unit in ascending order, articles descending inside each, every group expanded.
        QCOMPARE(columnA, (QStringList{"articol", "um : buc (2)", "axc", "abc", "um : kg (1)", "ABD", "um : l (1)", "cab"}));
        int inColumnA = 0;
        // Every A cell is counted, gaps or not. A total of 8 therefore proves that no cell sits
        // below the first gap.
        for (auto it = cells.begin(); it != cells.end(); ++it)
            inColumnA += QRegularExpression(QStringLiteral("^A[0-9]+$")).match(it.key()).hasMatch();
        QCOMPARE(inColumnA, 8); // nothing further down
        a->Grid->clearGrouping();
        // The label reopens the file.
        recorder().clear();
        // Clicking the label opens the last exported file again.
        QTest::mouseClick(a->LabelPathSave, Qt::LeftButton);
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(path)});
    }

    void screenButtonBringsOpenScreenToFront()
    {
        pg::Query *q = fArticoleNomAmb->dsArticole;
        QTest::mouseClick(fMenuPelvaro->ButtonArticole, Qt::LeftButton);
        QTest::mouseClick(fArticoleNomAmb->ButtonCauta, Qt::LeftButton);
        const int rows = q->recordCount();
        QCOMPARE(rows, 4);
        // A row is added on the server while the screen is already open.
        testdb::exec(db, QStringLiteral("insert into articol(articol, um) values ('zzz nou', 'buc')"));
        QTest::mouseClick(fMenuPelvaro->ButtonArticole, Qt::LeftButton);
        // A second menu click only brings the open screen forward. Its query keeps the four rows
        // it had and does not show the new article.
        QCOMPARE(q->recordCount(), rows); // not reloaded
    }
};

// QTEST_MAIN creates a QApplication, which the widgets in these tests need.
QTEST_MAIN(TestScreens)
#include "tst_screens.moc"
