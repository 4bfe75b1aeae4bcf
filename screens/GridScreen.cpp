/*
 * Builds the shared window of the grid reports: a title, search and export buttons, the last
 * exported file as a clickable label, and a data grid bound to the query given to setQuery. Both
 * buttons use that query, so setQuery comes before either is pressed. Anchored widgets are placed
 * on each resize from their design geometry, not from their current one, so repeated resizes never
 * drift. Search opens or refreshes the query behind a progress display, with one connection for
 * its lookups. Export writes the grid as shown, plus the sheets from workbookSheets, to an xlsx
 * file and then opens it.
 */
#include "GridScreen.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "platform/xlsx/ExportSource.h"
#include "platform/xlsx/XlsxWriter.h"
#include <QDir>
#include <QKeyEvent>
#include <QPushButton>
#include <QAbstractItemView>
#include <optional>

void TClickLabel::mouseReleaseEvent(QMouseEvent *e)
{
    // The base handling runs first; the signal fires on release, not on press.
    QLabel::mouseReleaseEvent(e);
    Q_EMIT clicked();
}

// The design size from layout.client is kept in m_design; resizeEvent measures every change
// against it.
TGridScreen::TGridScreen(const QString &name, const QString &title, const QString &filePrefix, const Layout &layout, QWidget *parent)
    : QDialog(parent, Qt::Window), m_design(layout.client), m_prefix(filePrefix)
{
    setObjectName(name);
    setWindowTitle(name);
    resize(layout.client);
    QFont f = ui::designFont(QStringLiteral("Segoe UI"), 9);
    setFont(f);
    setSizeGripEnabled(true);

    LabelTitlu = new QLabel(title, this);
    LabelTitlu->setObjectName(QStringLiteral("Label2"));
    QFont tf = f;
    tf.setPointSize(12);
    tf.setBold(true);
    LabelTitlu->setFont(tf);
    QPalette tp = LabelTitlu->palette();
    tp.setColor(QPalette::WindowText, QColor(0x80, 0x00, 0x00));
    LabelTitlu->setPalette(tp);
    LabelTitlu->move(8, 8);
    LabelTitlu->adjustSize();

    // Every button is 75 by 25 pixels at its layout position.
    auto button = [this](const QString &text, const char *objName, QPoint pos) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(objName));
        b->setGeometry(pos.x(), pos.y(), 75, 25);
        b->setAutoDefault(false); // Enter belongs to the grid, not to a button
        return b;
    };
    ButtonCauta = button(QStringLiteral("Cauta"), "ButtonCauta", layout.cauta);
    ButtonExportExcel = button(QStringLiteral("Export Excel"), "ButtonExportExcel", layout.export_);

    LabelUltimulFisier = new QLabel(QStringLiteral("Ultimul fisier exportat: "), this);
    LabelUltimulFisier->setObjectName(QStringLiteral("Label6"));
    LabelUltimulFisier->move(layout.labelUltimulFisier);
    LabelUltimulFisier->adjustSize();

    LabelPathSave = new TClickLabel(QStringLiteral("LabelPathSave"), this);
    LabelPathSave->setObjectName(QStringLiteral("LabelPathSave"));
    QFont uf = f;
    uf.setUnderline(true);
    LabelPathSave->setFont(uf);
    LabelPathSave->setCursor(Qt::PointingHandCursor);
    LabelPathSave->move(layout.labelPath);
    LabelPathSave->adjustSize();

    Grid = new grid::DataGrid(this);
    Grid->setObjectName(QStringLiteral("cxGrid1"));
    Grid->setGeometry(layout.grid);
    Grid->setGridStyle(dmCon->GridTableViewStyleSheetDevExpress());

    // The grid stretches with the window. The bottom row moves down with it only when the layout
    // puts that row below the grid.
    anchor(Grid, true, true, true);
    if (layout.bottomRow) {
        anchor(ButtonExportExcel, false, true);
        anchor(LabelUltimulFisier, false, true);
        anchor(LabelPathSave, false, true);
    }

    ui::on(ButtonCauta, &QPushButton::clicked, this, [this] { ButtonCautaClick(); });
    ui::on(ButtonExportExcel, &QPushButton::clicked, this, [this] { ButtonExportExcelClick(); });
    ui::on(LabelPathSave, &TClickLabel::clicked, this, [this] { LabelPathSaveClick(); });
}

void TGridScreen::setQuery(pg::Query *q)
{
    m_query = q;
    Grid->setQuery(q);
}

void TGridScreen::anchor(QWidget *w, bool right, bool bottom, bool stretch)
{
    // The geometry at this moment is recorded as the design one, so a widget is anchored only
    // after it has been placed and sized.
    m_anchors.push_back({w, w->geometry(), right, bottom, stretch});
}

void TGridScreen::resizeEvent(QResizeEvent *e)
{
    QDialog::resizeEvent(e);
    // A design of 800x600 in a 900x650 window gives dx 100 and dy 50. A stretched grid of 780x500
    // becomes 880x550; a bottom-anchored button moves down 50.
    const int dx = width() - m_design.width();
    const int dy = height() - m_design.height();
    for (auto &a : m_anchors) {
        QRect r = a.design;
        if (a.stretch) {
            // Never smaller than 40 pixels either way, however small the window.
            r.setWidth(std::max(40, r.width() + dx));
            r.setHeight(std::max(40, r.height() + dy));
        } else {
            if (a.right) r.translate(dx, 0);
            if (a.bottom) r.translate(0, dy);
            // Moved widgets keep their current size, which adjustSize may have changed since
            // anchoring, as the path label's does after an export.
            r.setSize(a.w->size());
        }
        a.w->setGeometry(r);
    }
}

void TGridScreen::keyPressEvent(QKeyEvent *e)
{
    // Neither Enter nor Escape closes a screen; the grid uses both.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TGridScreen::showScreen()
{
    show();
    raise();
    activateWindow();
}

int TGridScreen::showModal()
{
    // A window already shown is refused. Otherwise 1 means accepted and 2 means anything else.
    if (isVisible())
        throw AppError(QStringLiteral("Cannot make a visible window modal"));
    return exec() == QDialog::Accepted ? 1 : 2;
}

void TGridScreen::ButtonCautaClick()
{
    // beforeSearch runs before the wait cursor and the progress start.
    beforeSearch();
    ui::WaitCursor wait;
    // A pending edit in the grid is settled before the query reloads.
    Grid->settlePendingEdit();
    const std::unique_ptr<ui::Progress> work = ui::startProgress(QStringLiteral("Cauta"));
    // The callback reports the rows fetched so far, with no fraction (-1).
    m_query->setFetchProgress([&work](size_t rows) { return work->step(QStringLiteral("%L1").arg(rows), -1); });
    // Done clears the callback on every way out, a throw included. Declared after work, it is
    // destroyed first, so the callback that captures work by reference is gone before work is.
    struct Done {
        pg::Query *q;
        ~Done() { q->setFetchProgress({}); }
    } done{m_query};
    // One search, one session: the rows and what the screen then looks up
    // about them (the declared period, the articles) share a connection,
    // which a connection kept only while in use closes once, at the end,
    // instead of connecting anew for each lookup.
    std::optional<pg::ConnectionUse> session;
    // Without a connection on the query, no session is held.
    if (pg::Connection *c = m_query->connection())
        session.emplace(*c);
    if (m_query->isActive())
        m_query->refresh();
    else
        m_query->open();
}

QString TGridScreen::proposedFileName() const
{
    const ui::Seam &s = ui::seam();
    // A short date format with "/" would turn the name into folders that do
    // not exist, so separators in the date part become "-".
    QString date = s.shortDateText(s.today());
    // A format such as d/M/yyyy yields d-M-yyyy in the name.
    date.replace(QLatin1Char('/'), QLatin1Char('-'));
    date.replace(QLatin1Char('\\'), QLatin1Char('-'));
    return QDir::toNativeSeparators(s.commonAppDataFolder() + QLatin1Char('/') + m_prefix + date + QStringLiteral(".xlsx"));
}

QString TGridScreen::xlsxPath(const QString &chosen)
{
    QString path = QDir::toNativeSeparators(chosen);
    const QChar sep = QDir::separator();
    // With no separator, lastIndexOf gives -1, so nameStart is 0.
    const qsizetype nameStart = path.lastIndexOf(sep) + 1;
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Only a dot inside the file name counts as an extension. "C:\a.b\report" becomes
    // "C:\a.b\report.xlsx", and "report.csv" becomes "report.xlsx".
    if (dot >= nameStart)
        path.truncate(dot);
    return path + QStringLiteral(".xlsx");
}

void TGridScreen::ButtonExportExcelClick()
{
    // Throws before any dialog when there is nothing to export.
    if (m_query->recordCount() == 0)
        throw AppError(QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\""));
    const QString chosen = ui::seam().saveDialog(QStringLiteral("*.xlsx"), proposedFileName());
    // A cancelled dialog leaves everything as it was.
    if (chosen.isEmpty())
        return;
    const QString path = xlsxPath(chosen);

    {
        ui::WaitCursor wait;
        // The view as the operator sees it, a row being edited included; the
        // edit stays pending, nothing goes to the database.
        const std::unique_ptr<xlsx::ExportSource> source = Grid->exportSource();
        // The grid is frozen while it is written, and enabled again whatever happens.
        struct Freeze {
            QWidget *w;
            explicit Freeze(QWidget *g) : w(g) { w->setEnabled(false); w->setUpdatesEnabled(false); }
            ~Freeze() { w->setUpdatesEnabled(true); w->setEnabled(true); }
        } freeze(Grid);

        const std::vector<xlsx::TableSheet> more = workbookSheets();
        const std::unique_ptr<ui::Progress> work = ui::startProgress(QStringLiteral("Export Excel"));
        xlsx::writeWorkbook(
            path, *source,
            [&](int64_t done, int64_t total) {
                // Progress is in thousandths: 250 of 1,000 rows gives 250, and an unknown total
                // gives 0.
                return work->step(QStringLiteral("%L1 / %L2").arg(done).arg(total), total > 0 ? int(done * 1000 / total) : 0);
            },
            more);
    }
    // Reached only when writeWorkbook returned, so a throw leaves the label on the earlier path.
    ui::seam().openOnDesktop(path);
    LabelPathSave->setText(path);
    LabelPathSave->adjustSize();
}

void TGridScreen::LabelPathSaveClick()
{
    // Opens the path that the label shows, the last export's once one has run.
    ui::seam().openOnDesktop(LabelPathSave->text());
}
