// What the grid screens share, against the real server: a search settles a
// pending row edit first, the export writes the view without writing to the
// database, Cancel of long work leaves everything as it was, and the report's
// two statements select the same lines.
#include "data/u_dmCon.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "report/Statements.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "screens/u_fArticolAmbalaje.h"
#include "support/Screens.h"
#include "support/LoginFolder.h"
#include "support/TestDb.h"
#include <QDir>
#include <QDateEdit>
#include <QFileInfo>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QAbstractItemView>
#include <QtTest>

using namespace screensfixture;

namespace {

// Progress that answers as an operator would: Cancel pressed at once, or never.
struct Operator {
    // Read by every step of a progress already under way, because the progress holds a reference.
    // Tests set it just before the click and clear it right after, so no later search is
    // cancelled.
    bool cancels = false;
    // Filled by the progress factory installed in initTestCase, one title per progress created.
    // Tests clear it before an action and compare it to a one-item list, which proves exactly one
    // progress was opened.
    QStringList titles; // of the progress shown, in order
};

// Made by the seam for each progress the program asks for. It refers to the fixture's Operator
// instead of copying it, so a change to op is seen by a progress that already exists.
class RecordedProgress : public ui::Progress {
public:
    // The Operator is a member of the test object and outlives every progress made during the run.
    explicit RecordedProgress(Operator &op) : m_op(op) {}
    // The message and the number are ignored, so the first step decides. Returning false is what
    // the cancel tests see as Cancel pressed: their search or export stops with a "cancelled"
    // error.
    bool step(const QString &, int) override { return !m_op.cancels; }

private:
    Operator &m_op;
};

} // namespace

// The test functions share one set of screens and the two company databases. Each function resets
// the screen it uses first, through packaging() or report(), so no function relies on state left
// by the one before it.
class TestGridScreen : public QObject {
    Q_OBJECT
    // The packaging screen shows every row of its table: its rows live apart from the report's.
    const QString db = QStringLiteral("tst_gridscreen");
    // Filled once in initTestCase. Only reportAndInsertSelectTheSameLines writes to it later,
    // through the insert button.
    const QString reportDb = QStringLiteral("tst_gridscreen_report");
    // Holds the remembered login and the exported workbooks. It is deleted with the test object.
    QTemporaryDir dir;
    Operator op;

    // The answer comes back as text, so numbers compare in the server's own formatting: 0.1 reads
    // as "0.1000".
    QString sql(const QString &s) const { return testdb::scalar(db, s); }
    QString reportSql(const QString &s) const { return testdb::scalar(reportDb, s); }
    // findChild returns null when no child has that object name, so a renamed navigator button
    // shows up as a failed click.
    QToolButton *nav(grid::DataGrid *g, const char *name) const { return g->findChild<QToolButton *>(QLatin1String(name)); }
    // Takes field 0 of every loaded row, in the query's current order. For the packaging query,
    // the tests compare this with the article names.
    QStringList articles(pg::Query *q) const
    {
        QStringList out;
        for (int r = 0; r < q->recordCount(); ++r)
            out << q->value(r, 0).toString();
        return out;
    }
    // Types over a cell of the packaging screen in the cell's editor, which
    // keeps the keyboard; null when no editor opened.
    QLineEdit *typeOver(int row, int field, const QString &text)
    {
        // Moves the current cell first, because the view opens the editor on its current index.
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        g->setFocusedRow(row, field);
        // Focus must be in the view so that the editor opened next takes the keyboard, and so it
        // can be found through QApplication::focusWidget().
        g->view()->setFocus();
        g->view()->edit(g->view()->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        if (editor) {
            // Selects the old text so the typed text replaces it. Otherwise "5x" typed over 0.1
            // would give something like "0.15x".
            editor->selectAll();
            QTest::keyClicks(editor, text);
        }
        return editor;
    }
    // The packaging screen on two known rows, searched, nothing pending.
    void packaging()
    {
        // Drops any row left pending by the previous data row before the table is rewritten under
        // the screen.
        fArticolAmbalaje->Grid->cancelEdit();
        useCompany(db);
        // Delete and insert run in one call, so the table holds exactly these two rows whatever an
        // earlier test added, such as 'zzz'.
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje;"
                                        "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie) values ('abc', 0.1), ('axc', 0.2)"));
        fArticolAmbalaje->showScreen();
        QVERIFY(QTest::qWaitForWindowExposed(fArticolAmbalaje));
        recorder().clear();
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        // Both rows, in this order: every later check on row 0 means 'abc'.
        QCOMPARE(articles(fArticolAmbalaje->dsArticolAmbalaje), (QStringList{"abc", "axc"}));
        // Every test starts on the first row, with no column chosen.
        fArticolAmbalaje->Grid->setFocusedRow(0);
    }
    // The report searched on a range, with Cancel not pressed.
    void report(const QDate &from, const QDate &to)
    {
        // The search below must run to the end.
        op.cancels = false;
        useCompany(reportDb);
        TfAmbalajeIntroduseInTara *f = fAmbalajeIntroduseInTara;
        f->show();
        f->cxDateEditDataIncep->setDate(from);
        f->cxDateEditDataSfarsit->setDate(to);
        recorder().clear();
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        // The reported errors go into the failure message, so a failed search shows why.
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
    }

private slots:
    void initTestCase()
    {
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        // Installed before any screen is used, so every progress the program opens is recorded and
        // answered through op.
        ui::Seam s;
        // Captures this, so the lambda uses the fixture's op for the whole run.
        s.progress = [this](const QString &title) -> std::unique_ptr<ui::Progress> {
            op.titles << title;
            return std::make_unique<RecordedProgress>(op);
        };
        ui::setSeam(s);
        testdb::createCompany(db);
        testdb::createCompany(reportDb);
        // On 2024-05-01 document SMALL has two MULT lines, with quantities 1 and 2. On 2024-06-01
        // document BIG has 20000 MULT lines, enough work for the progress to be asked. In March
        // 2023, S_UNDEF_NULLCC has a partner with a null country. N_UNDEF is not stockable,
        // S_UNDEF_RO has a partner with country RO and S_UNDEF_AVIZ sits on an AvizI document. The
        // tests expect those three not to be shown. S_DEF and MULT already have a packaging row.
        testdb::exec(reportDb, QStringLiteral(R"(
            insert into partener values ('P_DE','C1','DE'), ('P_RO','C2','RO'), ('P_NULL','C3',null);
            insert into articol(articol, um, da_nu_stocabil) values
                ('abc','buc',true), ('axc','buc',true), ('MULT','buc',true),
                ('S_DEF','buc',true), ('S_UNDEF','buc',true), ('S_UNDEF_NULLCC','buc',true), ('S_UNDEF_RO','buc',true),
                ('S_UNDEF_AVIZ','buc',true), ('N_UNDEF','buc',false);
            insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie) values ('MULT', 0.01), ('S_DEF', 1);
            insert into doc values ('2024-05-01','FactFI','SMALL','P_DE'), ('2024-06-01','FactFI','BIG','P_DE'),
                ('2023-03-02','FactFI','D1','P_DE'), ('2023-03-03','FactFE','D2','P_NULL'), ('2023-03-04','FactFI','D3','P_RO'),
                ('2023-03-05','AvizI','D4','P_DE');
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values
                ('2024-05-01','FactFI','SMALL','MULT','buc',1), ('2024-05-01','FactFI','SMALL','MULT','buc',2);
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant)
                select '2024-06-01','FactFI','BIG','MULT','buc',1 from generate_series(1, 20000);
            insert into doc_poz(data_doc, tip_doc, nr_doc, articol, um, cant) values
                ('2023-03-02','FactFI','D1','S_DEF','buc',1), ('2023-03-02','FactFI','D1','S_UNDEF','buc',1),
                ('2023-03-02','FactFI','D1','S_UNDEF','buc',2), ('2023-03-02','FactFI','D1','N_UNDEF','buc',1),
                ('2023-03-03','FactFE','D2','S_UNDEF_NULLCC','buc',1), ('2023-03-04','FactFI','D3','S_UNDEF_RO','buc',1),
                ('2023-03-05','AvizI','D4','S_UNDEF_AVIZ','buc',1);
        )"));
    }

    // Five pending states, each reached through the two ways of starting the search: ten rows.
    void searchSettlesThePendingEdit_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("byNavigator"); // the navigator's refresh instead of "Cauta"
        QTest::addColumn<QStringList>("errors");
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QString>("hartie"); // of abc in the database afterwards
        for (bool byNavigator : {false, true}) {
            // The suffix keeps the row names of the two passes apart.
            const char *how = byNavigator ? " (refresh)" : " (Cauta)";
            QTest::newRow(qPrintable(QStringLiteral("untouched new row") + how))
                << "insert" << byNavigator << QStringList() << true << "0.1000";
            QTest::newRow(qPrintable(QStringLiteral("untouched row being edited") + how))
                << "edit" << byNavigator << QStringList() << true << "0.1000";
            QTest::newRow(qPrintable(QStringLiteral("changed row") + how))
                << "change" << byNavigator << QStringList() << true << "0.5000";
            QTest::newRow(qPrintable(QStringLiteral("new row refused") + how))
                << "refused" << byNavigator << QStringList{"Field 'articol' must have a value."} << false << "0.1000";
            QTest::newRow(qPrintable(QStringLiteral("typed value refused") + how))
                << "typed" << byNavigator << QStringList{"'5x' is not a valid floating point value."} << false << "0.1000";
        }
    }
    void searchSettlesThePendingEdit()
    {
        QFETCH(QString, pending);
        QFETCH(bool, byNavigator);
        QFETCH(QStringList, errors);
        QFETCH(bool, searched);
        QFETCH(QString, hartie);
        packaging();
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        const int kg = q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_hartie"));
        // Both cases start a new row with the Insert key on the grid.
        if (pending == QLatin1String("insert") || pending == QLatin1String("refused")) {
            g->view()->setFocus();
            QTest::keyClick(g->view(), Qt::Key_Insert);
            QCOMPARE(q->state(), pg::Query::State::Insert);
            // Gives the new row a value, so it is no longer untouched, while 'articol' stays
            // empty.
            if (pending == QLatin1String("refused"))
                q->setValue(kg, 3.5);
        } else if (pending == QLatin1String("typed")) {
            // Typed over in the cell's editor, not yet a value of the row.
            QVERIFY(typeOver(0, kg, QStringLiteral("5x")));
        } else if (pending == QLatin1String("edit")) {
            // The navigator's edit button puts the current row into Edit without changing any
            // value.
            QTest::mouseClick(nav(g, "navEdit"), Qt::LeftButton);
            QCOMPARE(q->state(), pg::Query::State::Edit);
        } else {
            // The value goes straight into the current row, abc, without opening an editor.
            q->setValue(kg, 0.5);
        }
        // A row written by someone else meanwhile: it shows only when the search runs.
        testdb::exec(db, QStringLiteral("insert into articol_ambalaje(articol) values ('zzz')"));
        recorder().clear();
        // The cast gives both branches one pointer type; QToolButton* and QPushButton* have no
        // common type for the conditional operator.
        QTest::mouseClick(byNavigator ? static_cast<QWidget *>(nav(g, "navRefresh")) : fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        // Compared as whole lists: nothing reported in the settled cases, exactly one refusal
        // otherwise.
        QCOMPARE(recorder().errors, errors);
        // 'zzz' appears only if the rows were read again, so a refusal must stop the search before
        // it reads.
        QCOMPARE(articles(q).contains(QStringLiteral("zzz")), searched);
        // Shows whether the pending change was written before the rows were read again.
        QCOMPARE(sql(QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")), hartie);
        if (searched) {
            // Once settled, nothing is left pending.
            QCOMPARE(q->state(), pg::Query::State::Browse);
            QCOMPARE(articles(q), (QStringList{"abc", "axc", "zzz"})); // an untouched new row is gone
        } else if (pending == QLatin1String("typed")) {
            // Refused: the editor keeps its text; Esc drops it.
            QCOMPARE(g->shownValue(0, kg), QVariant(QStringLiteral("5x")));
            // After the refusal the editor still has the keyboard.
            QVERIFY(qobject_cast<QLineEdit *>(QApplication::focusWidget()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            // Escape in the editor brings back the row's own value.
            QCOMPARE(g->shownValue(0, kg).toDouble(), 0.1);
            QCOMPARE(articles(q), (QStringList{"abc", "axc"}));
        } else {
            // Refused: the row stays as typed, still being inserted; Esc drops it.
            QCOMPARE(q->state(), pg::Query::State::Insert);
            // The refused new row is the current row and keeps its 3.5.
            QCOMPARE(q->value(q->currentRow(), kg).toDouble(), 3.5);
            // Escape on the grid drops the new row. The two original rows are all that is left,
            // because the search never read 'zzz'.
            QTest::keyClick(g->view(), Qt::Key_Escape);
            QCOMPARE(articles(q), (QStringList{"abc", "axc"}));
        }
        // Three rows in every case: abc, axc and 'zzz'. Neither a new row nor a refusal writes a
        // row.
        QCOMPARE(sql(QStringLiteral("select count(*) from articol_ambalaje")), QStringLiteral("3"));
    }

    // A refresh a screen starts on the query itself, with a value typed in a
    // cell and its editor still open: the value goes in and is written, or,
    // refused, stays in the editor with the keyboard and the rows are not
    // read again; the refusal reaches the caller, which shows it.
    void screenRefreshKeepsTheTypedValue_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("hartie"); // of abc in the database afterwards
        // An accepted "7" is written and reads back as "7.0000".
        QTest::newRow("accepted") << "7" << QString() << "7.0000";
        // A refused "5x" leaves the database at "0.1000".
        QTest::newRow("refused") << "5x" << "'5x' is not a valid floating point value." << "0.1000";
    }
    void screenRefreshKeepsTheTypedValue()
    {
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        QFETCH(QString, hartie);
        packaging();
        grid::DataGrid *g = fArticolAmbalaje->Grid;
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        const int kg = q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_hartie"));
        // The editor stays open with "7" or "5x" in it, and the value is not yet in the row.
        QLineEdit *editor = typeOver(0, kg, typed);
        QVERIFY(editor);
        testdb::exec(db, QStringLiteral("insert into articol_ambalaje(articol) values ('zzz')"));
        recorder().clear();

        // As a screen's handler runs it: what it throws is shown in the error box.
        bool refreshed = false;
        ui::guard([&] {
            q->refresh();
            refreshed = true;
        });
        // It returns normally only when the typed value is accepted.
        QCOMPARE(refreshed, refusal.isEmpty());
        QCOMPARE(recorder().errors, refusal.isEmpty() ? QStringList() : QStringList{refusal});
        QCOMPARE(sql(QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")), hartie);
        // Browse in both cases. In the refused case this shows the typed text never reached the
        // row.
        QCOMPARE(q->state(), pg::Query::State::Browse);
        if (refusal.isEmpty()) {
            QCOMPARE(articles(q), (QStringList{"abc", "axc", "zzz"}));
            // The accepted value is both written and in the rows read again.
            QCOMPARE(q->value(0, kg).toDouble(), 7.0);
            return;
        }
        // Refused: the rows were not read again, so 'zzz' is missing.
        QCOMPARE(articles(q), (QStringList{"abc", "axc"}));
        QCOMPARE(g->shownValue(0, kg), QVariant(QStringLiteral("5x")));
        // The same editor keeps the keyboard, as the refusal left it.
        QCOMPARE(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(g->shownValue(0, kg).toDouble(), 0.1);
        // After Escape nothing is pending, so this refresh reads the rows again and shows 'zzz'.
        q->refresh(); // nothing pending now
        QCOMPARE(articles(q), (QStringList{"abc", "axc", "zzz"}));
    }

    void exportWritesTheViewNotTheDatabase_data()
    {
        QTest::addColumn<bool>("byMouse"); // the button pressed, or the handler run with the editor still open
        // The handler is called directly, so no click takes the keyboard from the editor first.
        QTest::newRow("editor open") << false;
        QTest::newRow("button pressed") << true;
    }
    void exportWritesTheViewNotTheDatabase()
    {
        QFETCH(bool, byMouse);
        packaging();
        TfArticolAmbalaje *p = fArticolAmbalaje;
        grid::DataGrid *g = p->Grid;
        pg::Query *q = p->dsArticolAmbalaje;
        const int kg = q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_hartie"));
        // The view's columns come one after the query's fields, hence kg + 1 for the cell.
        g->setFocusedRow(0, kg);
        const QModelIndex cell = g->view()->model()->index(0, kg + 1);
        // A click on the middle of the cell opens its editor.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, g->view()->visualRect(cell).center());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "7.5");
        // The file name carries 0 or 1, so the two rows write different files.
        const QString path = dir.path() + QStringLiteral("/pending_%1.xlsx").arg(int(byMouse));
        recorder().clear();
        // The path given back when the export asks where to save.
        recorder().saveAnswer = path;
        if (byMouse)
            QTest::mouseClick(p->ButtonExportExcel, Qt::LeftButton);
        else
            ui::guard([p] { p->ButtonExportExcelClick(); });
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        // The export opens the written file once, under its native path.
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(path)});
        // Row 1 holds the column titles and rows 2 and 3 hold abc and axc. Column C is the
        // packaging field.
        const QJsonObject cells = readWorkbook(path).value(QStringLiteral("cells")).toObject();
        QCOMPARE(cells.value(QStringLiteral("A2")).toObject().value(QStringLiteral("value")).toString(), QStringLiteral("abc"));
        QCOMPARE(cells.value(QStringLiteral("C1")).toObject().value(QStringLiteral("value")).toString(),
                 QStringLiteral("kgAmbalajPrimarTotal_Hartie"));
        // The exported value is the one shown in the editor, not the one in the row.
        QCOMPARE(cells.value(QStringLiteral("C2")).toObject().value(QStringLiteral("value")).toDouble(), 7.5); // as typed
        QCOMPARE(cells.value(QStringLiteral("C3")).toObject().value(QStringLiteral("value")).toDouble(), 0.2);
        // The database keeps the old value; the row is still being edited until Esc drops it.
        QCOMPARE(sql(QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")),
                 QStringLiteral("0.1000"));
        // The row stays pending after the export, and the export does not post it.
        QCOMPARE(g->pendingRow(), 0);
        QTest::keyClick(g->view(), Qt::Key_Escape);
        QCOMPARE(q->state(), pg::Query::State::Browse);
        // -1 means no row is pending.
        QCOMPARE(g->pendingRow(), -1);
        QCOMPARE(q->value(0, kg).toDouble(), 0.1);
        QCOMPARE(sql(QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")),
                 QStringLiteral("0.1000"));
    }

    void cancelledSearchKeepsTheGrid()
    {
        // Only SMALL is in range: two lines.
        report(QDate(2024, 5, 1), QDate(2024, 5, 1));
        TfAmbalajeIntroduseInTara *f = fAmbalajeIntroduseInTara;
        pg::Query *q = f->dsAmbalajeIntroduseInTara;
        QCOMPARE(q->recordCount(), 2);
        // Filtering on quantity 2 leaves one of the two lines visible.
        f->Grid->setFilterText(q->fieldIndex(QStringLiteral("cant")), QStringLiteral("2"));
        // Twenty thousand lines: the progress is asked, and the operator presses Cancel.
        f->cxDateEditDataSfarsit->setDate(QDate(2024, 6, 1));
        op.cancels = true;
        op.titles.clear();
        recorder().clear();
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        // Cleared before the checks, because a failing QCOMPARE returns at once and would leave
        // later searches cancelled.
        op.cancels = false;
        // Exactly one progress was opened, with this title.
        QCOMPARE(op.titles, QStringList{"Cauta"});
        QCOMPARE(recorder().errors, QStringList{"dsAmbalajeIntroduseInTara: cancelled."});
        // The cancelled search leaves the old result in place: the query still open, the same two
        // rows, the filter still applied with one row visible.
        QVERIFY(q->isActive());
        QCOMPARE(q->recordCount(), 2);
        QCOMPARE(f->Grid->visibleRowCount(), 1);
        QCOMPARE(f->Grid->filterText(q->fieldIndex(QStringLiteral("cant"))), QStringLiteral("2"));
        f->Grid->clearFilter();
        // Not cancelled, the same search brings every line.
        QTest::mouseClick(f->ButtonCauta, Qt::LeftButton);
        // 2 lines from SMALL plus 20000 from BIG.
        QCOMPARE(q->recordCount(), 20002);
    }

    void cancelledExportWritesNothing()
    {
        // The grid holds SMALL's two lines before the export.
        report(QDate(2024, 5, 1), QDate(2024, 5, 1));
        TfAmbalajeIntroduseInTara *f = fAmbalajeIntroduseInTara;
        // Kept to show that a cancelled export does not change the label.
        const QString label = f->LabelPathSave->text();
        const QString path = dir.path() + QStringLiteral("/cancelled.xlsx");
        recorder().clear();
        recorder().saveAnswer = path;
        op.cancels = true;
        op.titles.clear();
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        op.cancels = false;
        // Exactly one progress was opened, with this title.
        QCOMPARE(op.titles, QStringList{"Export Excel"});
        QCOMPARE(recorder().errors, QStringList{"Export cancelled."});
        // Nothing was written to the path and nothing was opened.
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(recorder().opened.isEmpty());
        QCOMPARE(f->LabelPathSave->text(), label);
        // The grid is enabled again after the cancelled export, and its rows are still there.
        QVERIFY(f->Grid->isEnabled());
        QCOMPARE(f->dsAmbalajeIntroduseInTara->recordCount(), 2);
        // Not cancelled: written, opened and shown.
        QTest::mouseClick(f->ButtonExportExcel, Qt::LeftButton);
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(recorder().opened, QStringList{QDir::toNativeSeparators(path)});
    }

    void reportAndInsertSelectTheSameLines()
    {
        // March 2023 holds every S_ and N_ line.
        report(QDate(2023, 3, 1), QDate(2023, 3, 31));
        TfAmbalajeIntroduseInTara *f = fAmbalajeIntroduseInTara;
        pg::Query *q = f->dsAmbalajeIntroduseInTara;
        QStringList undefined, shown;
        // shown gets the article of every line. undefined gets each article whose line is flagged
        // as not defined, once.
        for (int r = 0; r < q->recordCount(); ++r) {
            const QString a = q->value(r, q->fieldIndex(QStringLiteral("articol"))).toString();
            shown << a;
            if (!q->value(r, q->fieldIndex(QStringLiteral("este_definit"))).toBool() && !undefined.contains(a))
                undefined << a;
        }
        shown.sort();
        undefined.sort();
        // S_UNDEF appears twice because document D1 has two lines for it. N_UNDEF, S_UNDEF_RO and
        // S_UNDEF_AVIZ are not shown.
        QCOMPARE(shown, (QStringList{"S_DEF", "S_UNDEF", "S_UNDEF", "S_UNDEF_NULLCC"}));
        // S_DEF is defined by its packaging row, inserted in initTestCase.
        QCOMPARE(undefined, (QStringList{"S_UNDEF", "S_UNDEF_NULLCC"}));
        recorder().clear();
        // The button adds the articles not yet defined to the packaging table.
        QTest::mouseClick(f->ButtonInsArtNedefInArticolAmbalaje, Qt::LeftButton);
        QVERIFY2(recorder().errors.isEmpty(), qPrintable(recorder().errors.join(QLatin1Char('\n'))));
        // In LIKE an underscore matches any one character. The backslash, written "\\" in C++,
        // makes it a literal underscore, so only the S_ and N_ articles are counted.
        QCOMPARE(reportSql(QStringLiteral("select string_agg(articol, ',' order by articol) from articol_ambalaje "
                                    "where articol like 'S\\_%' or articol like 'N\\_%'")),
                 QStringLiteral("S_DEF,S_UNDEF,S_UNDEF_NULLCC"));
        // After the insert, every line shows as defined.
        for (int r = 0; r < q->recordCount(); ++r)
            QVERIFY(q->value(r, q->fieldIndex(QStringLiteral("este_definit"))).toBool());
    }
};

QTEST_MAIN(TestGridScreen)
#include "tst_gridscreen.moc"
