// The windows a screen reader is tested on, shown on a real display for the
// accessibility bus: the login form, the report screen, and a grid of rows
// held in memory (no server), flat and grouped, with a footer sum. It does
// what the test asks on its standard input, one command a line, as the
// operator's keys would, and answers each with "ok <command>":
//   focus-grid        the flat grid's rows take the keyboard, on the first row
//   shift-down        Shift+Down in the flat grid: one more row selected
//   type-password T   T typed into the login form's password box
//   show-flags        the report's first two data-quality links shown, as a
//                     search with such articles shows them; the keyboard
//                     arrives on the first by Tab
//   tab               Tab pressed; answered first with "focus <objectName>"
//   quit
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/pg/Table.h"
#include "shell/Program.h"
#include "login/u_frmLogin.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTest>
#include <QTextStream>
#include <QVBoxLayout>
#include <cstdio>
#include <unistd.h>

namespace {

pg::Table rows()
{
    using pg::FieldType;
    pg::Table t({{QStringLiteral("articol"), FieldType::String, 20, false, false},
                 {QStringLiteral("partener"), FieldType::String, 20, false, false},
                 {QStringLiteral("cant"), FieldType::Number, 0, false, false}});
    t.appendRow({QStringLiteral("Barilla"), QStringLiteral("P1"), 10.5});
    t.appendRow({QStringLiteral("Dorna"), QStringLiteral("P2"), 20.0});
    t.appendRow({QStringLiteral("Borsec"), QStringLiteral("P1"), 0.5});
    t.column(2).setScale(2);
    return t;
}

grid::DataGrid *makeGrid(QWidget *parent, pg::Query *q, const QString &name)
{
    auto *g = new grid::DataGrid(parent);
    g->setObjectName(name);
    g->setQuery(q);
    g->setColumns({{QStringLiteral("articol"), QStringLiteral("Articol")},
                   {QStringLiteral("partener"), QStringLiteral("Partener")},
                   {QStringLiteral("cant"), QStringLiteral("Cantitate")}});
    g->setFooterSum(QStringLiteral("cant"), true);
    return g;
}

void answer(const QString &command)
{
    std::printf("ok %s\n", qPrintable(command));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("a11y_probe"));
    createProgramObjects();

    pg::Query flatRows(nullptr, QStringLiteral("dsFlat"));
    flatRows.openFromTable(rows());
    pg::Query groupedRows(nullptr, QStringLiteral("dsGrouped"));
    groupedRows.openFromTable(rows());
    QWidget window;
    window.setWindowTitle(QStringLiteral("Probe grids"));
    auto *lay = new QVBoxLayout(&window);
    grid::DataGrid *flat = makeGrid(&window, &flatRows, QStringLiteral("flatGrid"));
    grid::DataGrid *grouped = makeGrid(&window, &groupedRows, QStringLiteral("groupedGrid"));
    grouped->groupByColumn(1);
    lay->addWidget(flat);
    lay->addWidget(grouped);
    window.resize(700, 600);
    window.show();

    frmLogin->show();
    fAmbalajeIntroduseInTara->show();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QFile in;
    in.open(stdin, QIODevice::ReadOnly | QIODevice::Text);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        const QString line = QString::fromUtf8(in.readLine()).trimmed();
        if (line.isEmpty() && in.atEnd()) {
            app.quit();
            return;
        }
        if (line == u"focus-grid") {
            window.activateWindow();
            if (!QTest::qWaitForWindowActive(&window))
                std::fprintf(stderr, "the grids' window did not become active\n");
            flat->view()->setFocus();
            flat->setFocusedRow(0, 0);
        } else if (line == u"shift-down") {
            QTest::keyClick(flat->view(), Qt::Key_Down, Qt::ShiftModifier);
        } else if (line.startsWith(u"type-password ")) {
            frmLogin->activateWindow();
            if (!QTest::qWaitForWindowActive(frmLogin))
                std::fprintf(stderr, "the login form did not become active\n");
            frmLogin->EditPassword->setFocus();
            for (const QChar c : line.mid(14))
                QTest::keyClick(frmLogin->EditPassword, c.toLatin1());
        } else if (line == u"show-flags") {
            fAmbalajeIntroduseInTara->activateWindow();
            if (!QTest::qWaitForWindowActive(fAmbalajeIntroduseInTara))
                std::fprintf(stderr, "the report did not become active\n");
            const char *texts[] = {"3 articole fara date de ambalaj", "1 articol in alta unitate"};
            for (int k = 0; k < 2; ++k) {
                QLabel *l = fAmbalajeIntroduseInTara->LabelSemnalare[size_t(k)];
                l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(k).arg(QLatin1String(texts[k])));
                l->show();
                l->parentWidget()->show(); // the strip under the rows, shown after a search
            }
            QApplication::processEvents(); // laid out, as after a search
            fAmbalajeIntroduseInTara->LabelSemnalare[0]->setFocus(Qt::TabFocusReason);
        } else if (line == u"tab") {
            QWidget *before = QApplication::focusWidget();
            QTest::keyClick(before, Qt::Key_Tab);
            // On a real display the focus arrives through the window system.
            (void)QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 3000);
            std::printf("focus %s\n", QApplication::focusWidget() ? qPrintable(QApplication::focusWidget()->objectName()) : "");
        } else if (line == u"quit") {
            answer(line);
            app.quit();
            return;
        }
        answer(line);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
