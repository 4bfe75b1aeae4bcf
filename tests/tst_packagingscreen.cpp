/*
 * Drives the packaging screen end to end against a test database: the spreadsheet template export,
 * an import through its preview dialog, the change history, and how the screen behaves when the
 * change-log script was never installed. initTestCase points the program at one company and sends
 * the file-open dialog to m_importPath, which each import test sets before clicking Import. init
 * rebuilds that company with three articles and two packaging rows before every test. Modal
 * dialogs are handled by whenModal, which has to be armed before the click that opens the dialog,
 * because that click only returns once the dialog has closed.
 */
#include "data/u_dmCon.h"
#include "packaging/Packaging.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "screens/u_fArticolAmbalaje.h"
#include "screens/u_fImportAmbalaje.h"
#include "support/HostPython.h"
#include "support/LoginFolder.h"
#include "support/Screens.h"
#include "support/TestDb.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace screensfixture;

namespace {
// Name of the company database that init rebuilds before each test. The no-log test switches to a
// second company and switches back to this one when it ends.
const QString db = QStringLiteral("tst_packagingscreen");

// Runs `inside` on the next modal window once it is up, so a test never waits on one.
template <class Dialog>
void whenModal(std::function<void(Dialog *)> inside)
{
    // Queued with zero delay, the lambda runs on the first pass of the event loop. By then that
    // loop is the one the modal window runs, which is why every test arms this before the click
    // that opens the window.
    QTimer::singleShot(0, [inside] {
        auto *d = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // A different modal window, such as an error box, is closed and inside is not called. The
        // click then returns and the test fails on its checks instead of hanging.
        if (!d) {
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
            return;
        }
        inside(d);
        // If inside left the dialog open, reject closes it so the blocked click can return. A
        // dialog that inside already closed is left alone.
        if (d->isVisible())
            d->reject();
    });
}

// Flattens a view's model into one string per row, with each cell's display text joined by " | ".
// An empty model gives an empty list. The tests compare these strings whole, so column order and
// formatting matter.
QStringList tableRows(QTableView *view)
{
    QStringList out;
    const QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < m->columnCount(); ++c)
            cells << m->index(r, c).data().toString();
        out << cells.join(QStringLiteral(" | "));
    }
    return out;
}
} // namespace

// All slots share one instance, so m_importPath and the program's screens carry state from test to
// test. init resets the database and closes the screen to limit what carries over.
class TestPackagingScreen : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // The path the file-open seam returns. Each import test sets it before clicking Import.
    QString m_importPath;

private slots:
    void initTestCase()
    {
        testsupport::keepRememberedLoginIn(dir.path());
        REQUIRE_TEST_SERVER();
        createProgram();
        ui::Seam s;
        // The lambda captures this and reads m_importPath when the dialog is asked for, not now,
        // so each test can change the answer later.
        s.openDialog = [this](const QString &) { return m_importPath; };
        ui::setSeam(s);
        useCompany(db);
        // The user name the history rows record, as the last check of the round-trip test shows.
        dmCon->glUser = QStringLiteral("maria");
    }

    void init()
    {
        // With no test database there is nothing to reset, so init returns before it touches the
        // screen or the database.
        if (!testdb::available())
            return;
        recorder().clear();
        // A row left in editing by an earlier test is cancelled before the screen closes, so
        // closing never meets pending changes against a company that is about to be recreated.
        if (fArticolAmbalaje->dsArticolAmbalaje->isEditing())
            fArticolAmbalaje->dsArticolAmbalaje->cancel();
        fArticolAmbalaje->close();
        testdb::createCompany(db);
        // abc gets 0.1 for hartie and axc gets a null hartie, which the import preview later shows
        // as (gol). cab gets no packaging row at all.
        testdb::exec(db, QStringLiteral(
            "insert into articol(articol, um) values ('abc', 'buc'), ('axc', 'kg'), ('cab', 'l');"
            "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_secundar_total_sticla) values "
            "('abc', 0.1, 0.2), ('axc', null, 1);"));
        // Installs the change-log script, so history is written.
        // withoutTheChangeLogTheScreenSaysSoOnce uses a company without it.
        testdb::execFile(db, testdb::sourceDir() + QStringLiteral("/data/sql/changelog.sql"));
        dmCon->conKav.close(); // a fresh database: a fresh session
    }

    // The round trip a newcomer makes: the template out, three figures filled
    // in a spreadsheet program, the file in, the preview, the apply, and the
    // changes in the grid and in "Istoric".
    void templateFilledImportedAndOnRecord()
    {
        fArticolAmbalaje->showScreen();
        // Search fills the grid. The template is built from the rows the grid shows, as
        // templateOfTheArticlesShown checks.
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());

        // The save answer has no extension. The checks below expect sablon.xlsx to be written and
        // then opened, so the screen adds ".xlsx" itself.
        recorder().saveAnswer = dir.filePath(QStringLiteral("sablon"));
        QTest::mouseClick(fArticolAmbalaje->ButtonSablonExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        const QString path = dir.filePath(QStringLiteral("sablon.xlsx"));
        QCOMPARE(recorder().opened, QStringList{path});
        QCOMPARE(recorder().savedProposal, QStringLiteral("/tmp/SablonAmbalaje_17.04.2025.xlsx"));

        // Another program fills three figures: openpyxl stands in for it.
        const hostpython::Run fill = hostpython::run(
            {QStringLiteral("-c"),
             QStringLiteral("import openpyxl, sys\nwb = openpyxl.load_workbook(sys.argv[1])\nws = wb['Sheet1']\n"
                            "ws['C2'] = 0.3\nws['D2'] = 0.25\nws['C3'] = 0.5\nwb.save(sys.argv[1])"),
             hostpython::fileArg(path)});
        // On failure, fill.err carries what Python wrote to its error stream, for example a
        // missing openpyxl.
        QVERIFY2(fill.ok, fill.err.constData());

        // Read by the file-open seam when Import is clicked below.
        m_importPath = path;
        QStringList counts, shown;
        // Armed before the Import click. It records the summary label and the preview rows, then
        // clicks Apply to write them.
        whenModal<TfImportAmbalaje>([&](TfImportAmbalaje *d) {
            counts << d->LabelNumarari->text();
            shown = tableRows(d->GridRanduri);
            QTest::mouseClick(d->ButtonAplica, Qt::LeftButton);
        });
        QTest::mouseClick(fArticolAmbalaje->ButtonImportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        // Three values over two rows: abc's hartie goes 0.1 -> 0.3 and its empty plastic PET
        // becomes 0.25, and axc's null hartie becomes 0.5. That gives 2 modified here and "3
        // valori" in the info message.
        QCOMPARE(counts, QStringList{QStringLiteral("Noi: 0    Modificate: 2    Neschimbate: 0    Refuzate: 0")});
        QCOMPARE(shown, QStringList({QStringLiteral("2 | abc | modificat | kgAmbalajPrimarTotal_Hartie: 0.1 -> 0.3; "
                                                    "kgAmbalajPrimarTotal_PlasticPet: (gol) -> 0.25"),
                                     QStringLiteral("3 | axc | modificat | kgAmbalajPrimarTotal_Hartie: (gol) -> 0.5")}));
        QCOMPARE(recorder().infos, QStringList{QStringLiteral("Import scris: 0 articole noi, 2 modificate, 3 valori")});
        // The numeric columns print with four decimals, and concat_ws skips axc's null plastic
        // PET, which is why axc has only one number.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(concat_ws(',', articol, kg_ambalaj_primar_total_hartie, "
                                                   "kg_ambalaj_primar_total_plastic_pet), ' ' order by articol) from articol_ambalaje")),
                 QStringLiteral("abc,0.3000,0.2500 axc,0.5000"));
        // The grid was searched again: it shows what was written.
        pg::Query *q = fArticolAmbalaje->dsArticolAmbalaje;
        // Row 1 is axc. Its 0.5 can only be there if the grid was read again after the import was
        // applied.
        QCOMPARE(q->value(1, q->fieldIndex(QStringLiteral("kg_ambalaj_primar_total_hartie"))).toDouble(), 0.5);

        // The history dialog shows the focused row, abc, whose two import changes are compared
        // below in the order the dialog lists them.
        fArticolAmbalaje->Grid->setFocusedRow(0);
        QStringList history;
        whenModal<TfIstoricAmbalaje>([&](TfIstoricAmbalaje *d) {
            for (const QString &line : tableRows(d->GridIstoric))
                history << line.section(QStringLiteral(" | "), 1); // the time is the server's: left out
        });
        QTest::mouseClick(fArticolAmbalaje->ButtonIstoric, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(history, QStringList({QStringLiteral("maria | kgAmbalajPrimarTotal_PlasticPet |  | 0.25 | import sablon.xlsx"),
                                       QStringLiteral("maria | kgAmbalajPrimarTotal_Hartie | 0.1 | 0.3 | import sablon.xlsx")}));
    }

    // A filter on the grid narrows the template to the articles it shows.
    void templateOfTheArticlesShown()
    {
        fArticolAmbalaje->showScreen();
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        fArticolAmbalaje->Grid->setFilterText(0, QStringLiteral("ax"));
        // The guard clears the filter even when a check fails, so later tests see every row again.
        auto clear = qScopeGuard([] { fArticolAmbalaje->Grid->clearFilter(); });
        recorder().saveAnswer = dir.filePath(QStringLiteral("filtrat.xlsx"));
        QTest::mouseClick(fArticolAmbalaje->ButtonSablonExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QStringList articles;
        // The callback collects the first cell of each sheet row, header included. Returning true
        // keeps the reader going.
        xlsx::readWorkbook(recorder().saveAnswer, {}, [&](int64_t, const std::vector<xlsx::ReadValue> &cells) {
            articles << cells.at(0).text;
            return true;
        });
        // The header plus axc alone: the filter "ax" on column 0 hides abc, so only the rows the
        // grid shows reach the file.
        QCOMPARE(articles, QStringList({QStringLiteral("articol"), QStringLiteral("axc")}));
    }

    // Refused rows are copied as text; "Renunta" writes nothing.
    void refusedRowsCopiedAndNothingWrittenOnCancel()
    {
        fArticolAmbalaje->showScreen();
        QTest::mouseClick(fArticolAmbalaje->ButtonCauta, Qt::LeftButton);
        m_importPath = dir.filePath(QStringLiteral("furnizor.csv"));
        QFile f(m_importPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A semicolon-separated CSV. abc is valid, zzz is not an article, and cab's -1 is
        // negative. With the header as row 1, the refusals name rows 3 and 4.
        f.write("articol;kgAmbalajPrimarTotal_Hartie\nabc;0.7\nzzz;1\ncab;-1\n");
        f.close();
        bool applyEnabled = false;
        whenModal<TfImportAmbalaje>([&](TfImportAmbalaje *d) {
            // Apply is still enabled with two rows refused, because the valid abc row could still
            // be written.
            applyEnabled = d->ButtonAplica->isEnabled();
            QTest::mouseClick(d->ButtonCopiazaRefuzate, Qt::LeftButton);
            QTest::mouseClick(d->ButtonRenunta, Qt::LeftButton);
        });
        QTest::mouseClick(fArticolAmbalaje->ButtonImportExcel, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QVERIFY(applyEnabled);
        // Each refused row is copied as row label, article and reason separated by tabs, one row
        // per line.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("randul 3\tzzz\tarticol necunoscut\n"
                                                                  "randul 4\tcab\tkgAmbalajPrimarTotal_Hartie: -1 este negativ\n"));
        QCOMPARE(testdb::scalar(db, QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")),
                 QStringLiteral("0.1000"));
        // Cancel wrote neither the value nor any history row.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from articol_ambalaje_istoric")), QStringLiteral("0"));
    }

    // Without the change log's script the screen says so once, and grid edits still save.
    void withoutTheChangeLogTheScreenSaysSoOnce()
    {
        // A second company without changelog.sql. Closing the connection before and after the
        // switch makes the next statement open a session on whichever company is selected.
        const QString other = QStringLiteral("tst_packagingscreen_nolog");
        testdb::createCompany(other);
        testdb::exec(other, QStringLiteral("insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie) values ('abc', 0.1)"));
        dmCon->conKav.close();
        useCompany(other);
        auto restore = qScopeGuard([] { dmCon->conKav.close(); useCompany(db); });
        auto *s = fArticolAmbalaje;
        s->showScreen();
        QTest::mouseClick(s->ButtonCauta, Qt::LeftButton);
        // Two searches, yet infos holds the message once.
        QTest::mouseClick(s->ButtonCauta, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList());
        QCOMPARE(recorder().infos, QStringList{packaging::changeLogMissingMessage()});
        pg::Query *q = s->dsArticolAmbalaje;
        q->setCurrentRow(0);
        // An edit through the screen's query still posts to the database without the log.
        q->edit();
        q->setValue(QStringLiteral("kg_ambalaj_primar_total_hartie"), 0.4);
        q->post();
        QCOMPARE(testdb::scalar(other, QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje where articol = 'abc'")),
                 QStringLiteral("0.4000"));
        recorder().clear();
        // The history button reports the missing log as an error box, not as an info message like
        // search does.
        QTest::mouseClick(s->ButtonIstoric, Qt::LeftButton);
        QCOMPARE(recorder().errors, QStringList{ui::errorBoxText(packaging::changeLogMissingMessage())});
    }
};

// QTEST_MAIN creates a QApplication, which the screens, dialogs and clipboard need.
QTEST_MAIN(TestPackagingScreen)
#include "tst_packagingscreen.moc"
