/*
 * Keeps the packaging figures of each article in an editable grid backed by one query on the
 * packaging table, and adds three bulk actions: an Excel template of the articles the grid shows,
 * an import that is previewed in a dialog before it is applied, and the change history of the
 * focused row. beforeSearch runs ahead of a search, naming the writer for the change log and
 * checking once per database that the log exists. The article cell's button opens the shared
 * article picker and writes its choice into the current row, and showArticle lets other screens
 * land on an article's row.
 */
#include "u_fArticolAmbalaje.h"
#include "u_fArticoleNomAmb.h"
#include "u_fImportAmbalaje.h"
#include "packaging/Packaging.h"
#include "platform/ui/Ui.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "packaging/ArticlePackaging.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/pg/Query.h"
#include <QFileInfo>
#include <QPushButton>

TfArticolAmbalaje *fArticolAmbalaje = nullptr;

namespace {
// Screen widths of the packaging columns, in declared order.
const int kWidths[35] = {182, 200, 217, 173, 178, 196, 179,
                         216, 238, 254, 211, 210, 231, 213,
                         254, 281, 290, 255, 249, 264, 249,
                         200, 227, 239, 200, 200, 219, 200,
                         232, 253, 268, 233, 232, 246, 240};
} // namespace

TfArticolAmbalaje::TfArticolAmbalaje(QWidget *parent)
    : TGridScreen(QStringLiteral("fArticolAmbalaje"), QStringLiteral("Articol ambalaje"), QStringLiteral("ArticolAmbalaje_"),
                  {QSize(1348, 638), {160, 8}, {257, 8}, {338, 13}, {464, 13}, QRect(8, 39, 1332, 591), false}, parent)
{
    dsArticolAmbalaje = new pg::Query(&dmCon->conKav, QStringLiteral("dsArticolAmbalaje"), this);
    dsArticolAmbalaje->setSql(packaging::selectSql());
    dsArticolAmbalaje->setFields(packaging::fields());
    dsArticolAmbalaje->setUpdateTable(packaging::table(), packaging::keyFields());
    setQuery(dsArticolAmbalaje);

    // The two fixed columns come first; each packaging column then takes its width from kWidths by
    // position, so the i-th name of packaging::columns() gets kWidths[i].
    std::vector<grid::GridColumn> columns{{QStringLiteral("articol"), {}, 287},
                                          {QStringLiteral("data_ins"), {}, 116, QStringLiteral("dd.MM.yyyy HH:mm:ss")}};
    const QStringList kg = packaging::columns();
    for (int i = 0; i < kg.size(); ++i)
        columns.push_back({kg[i], packaging::caption(kg[i]), kWidths[i]});
    Grid->setColumns(columns);
    Grid->setColumnButton(QStringLiteral("articol"), [this] { ArticolPickClick(); });

    // The packaging data in bulk, at the window's right edge.
    auto addButton = [this](QPushButton *&b, const char *name, const QString &text, int x, void (TfArticolAmbalaje::*handler)()) {
        // The buttons share the top row at y 8 and are 105 wide; the x values 1013, 1124 and 1235
        // step by 111, leaving 6 pixels between neighbours.
        b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 8, 105, 25);
        b->setAutoDefault(false);
        anchor(b, true, false);
        // The member-function pointer is captured by value, so each button calls its own handler
        // on this screen.
        ui::on(b, &QPushButton::clicked, this, [this, handler] { (this->*handler)(); });
    };
    addButton(ButtonSablonExcel, "ButtonSablonExcel", QStringLiteral("Sablon Excel"), 1013, &TfArticolAmbalaje::ButtonSablonExcelClick);
    addButton(ButtonImportExcel, "ButtonImportExcel", QStringLiteral("Import Excel"), 1124, &TfArticolAmbalaje::ButtonImportExcelClick);
    addButton(ButtonIstoric, "ButtonIstoric", QStringLiteral("Istoric"), 1235, &TfArticolAmbalaje::ButtonIstoricClick);

    // Tab runs from the grid through the search and export buttons to the three buttons added
    // here.
    setTabOrder(Grid, ButtonCauta);
    setTabOrder(ButtonCauta, ButtonExportExcel);
    setTabOrder(ButtonExportExcel, ButtonSablonExcel);
    setTabOrder(ButtonSablonExcel, ButtonImportExcel);
    setTabOrder(ButtonImportExcel, ButtonIstoric);
}

void TfArticolAmbalaje::beforeSearch()
{
    // Every write of the grid tells the change log who made it and from where.
    dsArticolAmbalaje->setWriteSettings(packaging::writeSettings(dmCon->glUser, QStringLiteral("grila")));
    // Said once for a company database, at its first search.
    const QString company = QStringLiteral("%1:%2/%3").arg(dmCon->conKav.server()).arg(dmCon->conKav.port()).arg(dmCon->conKav.database());
    // The key is server:port/database, so only the first search on each database asks; switching
    // to another database and back asks again, because only the last key is kept.
    if (m_changeLogCheckedFor != company) {
        m_changeLogCheckedFor = company;
        if (!packaging::changeLogPresent(dmCon->conKav))
            ui::showInfo(packaging::changeLogMissingMessage());
    }
}

void TfArticolAmbalaje::ButtonSablonExcelClick()
{
    const QFileInfo proposed(proposedFileName());
    const QString chosen = ui::seam().saveDialog(QStringLiteral("*.xlsx"),
        proposed.absolutePath() + QStringLiteral("/SablonAmbalaje_") + proposed.fileName().mid(QStringLiteral("ArticolAmbalaje_").size()));
    if (chosen.isEmpty())
        return;
    const QString path = xlsxPath(chosen);
    {
        ui::WaitCursor wait;
        // A filter narrows the grid: the template holds the articles it shows.
        QStringList shown;
        const pg::Query *q = dsArticolAmbalaje;
        const std::vector<int> &visible = Grid->engine().visible();
        // An unfiltered grid leaves shown empty, and the empty list is what goes to loadArticles.
        if (q->isActive() && int(visible.size()) < q->recordCount()) {
            const int column = q->fieldIndex(QStringLiteral("articol"));
            for (int r : visible)
                shown << q->value(r, column).toString();
            // A filter that hides every row would otherwise send the same empty list as an
            // unfiltered grid.
            if (shown.isEmpty())
                throw AppError(QStringLiteral("Filtrul nu lasa niciun articol pentru sablon"));
        }
        const std::vector<packaging::ArticleFigures> rows = packaging::loadArticles(dmCon->conKav, shown);
        const std::unique_ptr<ui::Progress> work = ui::startProgress(QStringLiteral("Sablon Excel"));
        packaging::writeTemplate(path, rows, [&](int64_t done, int64_t total) {
            // Progress is given in thousandths, so 250 of 1000 rows gives 250; a zero total gives
            // 0, and whatever step returns is handed back to writeTemplate.
            return work->step(QStringLiteral("%L1 / %L2").arg(done).arg(total), total > 0 ? int(done * 1000 / total) : 0);
        });
    }
    ui::seam().openOnDesktop(path);
    LabelPathSave->setText(path);
    LabelPathSave->adjustSize();
}

void TfArticolAmbalaje::ButtonImportExcelClick()
{
    const QString path = ui::seam().openDialog(QStringLiteral("Excel sau CSV (*.xlsx *.csv)"));
    if (path.isEmpty())
        return;
    // A row being edited is written first: the preview compares with what the database holds.
    dsArticolAmbalaje->post();
    packaging::Preview preview;
    {
        // The current database figures are read after the post above and before the file, so the
        // preview compares the file with them.
        ui::WaitCursor wait;
        const std::unique_ptr<ui::Progress> work = ui::startProgress(QStringLiteral("Import Excel"));
        const packaging::Current current = packaging::readCurrent(dmCon->conKav);
        preview = packaging::preview(path, current, [&](int64_t done, int64_t total) {
            // Here a zero total gives -1 rather than the 0 the template export uses.
            return work->step(QStringLiteral("Citire %1").arg(QFileInfo(path).fileName()), total > 0 ? int(done * 1000 / total) : -1);
        });
    }
    TfImportAmbalaje dlg(preview, this);
    // Nothing is written unless the preview dialog is accepted.
    if (dlg.exec() != QDialog::Accepted)
        return;
    packaging::ApplyResult done;
    {
        ui::WaitCursor wait;
        done = packaging::apply(dmCon->conKav, preview, dmCon->glUser);
    }
    // The search runs again so the grid shows what the import wrote.
    ButtonCautaClick();
    ui::showInfo(QStringLiteral("Import scris: %1 articole noi, %2 modificate, %3 valori").arg(done.inserted).arg(done.updated).arg(done.figures));
}

void TfArticolAmbalaje::ButtonIstoricClick()
{
    pg::Query *q = dsArticolAmbalaje;
    const int row = Grid->focusedRow();
    // A query that is not open, or no focused row, stops here before any database call.
    if (!q->isActive() || row < 0)
        throw AppError(QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\""));
    const QString article = q->value(row, q->fieldIndex(QStringLiteral("articol"))).toString();
    // The change log is checked on every click, unlike the once-per-database check of
    // beforeSearch.
    if (!packaging::changeLogPresent(dmCon->conKav))
        throw AppError(packaging::changeLogMissingMessage());
    std::vector<packaging::HistoryEntry> entries;
    {
        ui::WaitCursor wait;
        entries = packaging::history(dmCon->conKav, article);
    }
    TfIstoricAmbalaje dlg(article, entries, this);
    dlg.exec();
}

void TfArticolAmbalaje::ArticolPickClick()
{
    // The picker is shown here with its OK button, which showBrowse hides for the menu's use.
    fArticoleNomAmb->ButtonOk->setVisible(true);
    // A result of 1 is QDialog::Accepted, which the picker's OK button gives through done().
    if (fArticoleNomAmb->showModal() != 1)
        return;
    pg::Query *q = dsArticolAmbalaje;
    if (!q->isActive())
        throw AppError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    // An empty grid gets a new row at position 0; otherwise the current row is put in edit mode,
    // unless an edit is already open.
    if (!q->isEditing()) {
        if (q->recordCount() == 0)
            q->insert(0);
        else
            q->edit();
    }
    // The picker's OK button is enabled only while a row is focused, so the accepted text comes
    // from a focused row.
    q->setValue(QStringLiteral("articol"), fArticoleNomAmb->dsArticolearticol());
}

void TfArticolAmbalaje::showArticle(const QString &article)
{
    showScreen();
    // A search is run only when the query is not yet open, so rows already loaded are not fetched
    // again.
    if (!dsArticolAmbalaje->isActive())
        ButtonCautaClick();
    const pg::Table &t = dsArticolAmbalaje->table();
    const int column = t.indexOf(QStringLiteral("articol"));
    const QByteArray name = article.toUtf8();
    // The article is compared as exact UTF-8 bytes against each non-null cell and the first match
    // wins; a missing articol column ends the loop at once and reaches the error.
    for (size_t r = 0; column >= 0 && r < t.rowCount(); ++r) {
        if (t.column(column).isNull(r) || t.column(column).text(r) != std::string_view(name.constData(), size_t(name.size())))
            continue;
        // The filter is cleared only when it hides the matching row, so a filter that already
        // shows it stays in place.
        if (Grid->visibleIndexOf(int(r)) < 0)
            Grid->clearFilter();
        Grid->setFocusedRow(int(r));
        Grid->setFocus();
        return;
    }
    throw AppError(QStringLiteral("Articolul \"%1\" nu are rand in articol ambalaje; cautati din nou").arg(article));
}
