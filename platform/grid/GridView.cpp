/*
 * A tree view that shows a GridModel as a flat or grouped grid. It swaps in a GridSelectionModel,
 * applies a GridStyle through the palette, and turns Enter, Insert, Delete and Escape into signals
 * instead of acting on them itself. rebuildRows asks the model's engine to rebuild, then restores
 * the open groups, keyed by caption path, and the focused cell; m_restoring is set while rows are
 * reset or removed. Navigation works in logical row numbers mapped through the engine's visible
 * order. Section 0 is never treated as a field, so fields start at section 1.
 */
#include "GridView.h"
#include "GridModel.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QSet>
#include <algorithm>

namespace grid {

GridView::GridView(GridModel *model, QWidget *parent) : QTreeView(parent), m_model(model)
{
    setObjectName(QStringLiteral("gridView"));
    setModel(model);
    // Qt's setSelectionModel does not delete the model it replaces, so the default one is kept
    // here and deleted once the new one is installed.
    QItemSelectionModel *old = selectionModel();
    m_selection = new GridSelectionModel(model, this);
    setSelectionModel(m_selection);
    delete old;
    setUniformRowHeights(true);
    setRootIsDecorated(false);
    setIndentation(0);
    setAlternatingRowColors(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click opens the editor at once (the editing part listens to clicked());
    // the view's own "selected clicked" trigger waits for a double-click interval first.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setAllColumnsShowFocus(false);
    setExpandsOnDoubleClick(true);
}

void GridView::useHeader(QHeaderView *header)
{
    setHeader(header);
    setSortingEnabled(false); // we sort ourselves; this also made the header unclickable
    // Turning sorting off leaves the sections unclickable, so clickability must be restored after
    // that call, not before it.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(14);
}

void GridView::setGridStyle(const GridStyle &s)
{
    m_style = s;
    QPalette pal = palette();
    // Only the Active and Inactive groups are set, so the Disabled group keeps its former colours.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, s.background);
        pal.setColor(group, QPalette::AlternateBase, s.oddRow);
        pal.setColor(group, QPalette::Text, s.contentText);
    }
    pal.setColor(QPalette::Active, QPalette::Highlight, s.selection);
    pal.setColor(QPalette::Active, QPalette::HighlightedText, s.selectionText);
    // An unfocused selection uses the inactive selection colour with plain rowText on top.
    pal.setColor(QPalette::Inactive, QPalette::Highlight, s.inactiveSelection);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, s.rowText);
    setPalette(pal);
    setFont(s.contentFont);
    viewport()->update();
}

void GridView::setLeaveCheck(GridSelectionModel::LeaveCheck check) { m_selection->setLeaveCheck(std::move(check)); }

QString GridView::emptyText() const { return QStringLiteral("<No data to display>"); }

void GridView::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    // Plain Enter moves forward and Shift+Enter moves back. Returning without calling the base
    // class stops the tree from treating the key itself.
    case Qt::Key_Enter: Q_EMIT moveCellRequested(!(e->modifiers() & Qt::ShiftModifier)); return;
    case Qt::Key_Insert:
        // Ctrl+Insert copies; Insert alone asks for a new row.
        if (ctrl)
            Q_EMIT copyRequested();
        else
            Q_EMIT insertRequested();
        return;
    case Qt::Key_Delete: Q_EMIT deleteRequested(); return;
    case Qt::Key_Escape: Q_EMIT cancelRequested(); return;
    default: QTreeView::keyPressEvent(e);
    }
}

void GridView::paintEvent(QPaintEvent *e)
{
    QTreeView::paintEvent(e);
    // The placeholder only appears when the model has no top-level rows, drawn centred 8 px below
    // the viewport top.
    if (model() && model()->rowCount() == 0) {
        QPainter p(viewport());
        p.setPen(m_style.rowText);
        p.setFont(m_style.contentFont);
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, emptyText());
    }
}

void GridView::drawBranches(QPainter *p, const QRect &rect, const QModelIndex &index) const
{
    // The whole branch area is first filled with the group row colour, so leaf rows show a plain
    // band.
    p->fillRect(rect, m_style.groupRow);
    if (!model()->hasChildren(index))
        return;
    // A plain +/- box; the platform styles draw nothing visible on our colours.
    const int s = 9;
    // The 9 px box sits 3 px from the right edge and is centred vertically; with rect.right() at
    // 47 its left edge is 35.
    const QRect box(rect.right() - s - 3, rect.center().y() - s / 2, s, s);
    p->setPen(Qt::black);
    p->setBrush(Qt::white);
    p->drawRect(box);
    p->drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
    // The vertical stroke turns "-" into "+" only for collapsed groups.
    if (!isExpanded(index))
        p->drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
}

namespace {
// Builds a key from the root group down to g by following parent links until a negative parent.
// Each caption is cut before " (" so a count in brackets does not change the key, and a 0x1f
// character follows each part.
QString groupPath(const GridModel *m, int g)
{
    QString path;
    const auto &groups = m->engine().groups();
    for (; g >= 0; g = groups[size_t(g)].parent)
        path.prepend(m->groupCaption(g).section(QStringLiteral(" ("), 0, 0) + QChar(0x1f));
    return path;
}
} // namespace

void GridView::rebuildRows(int pinnedRow, int currentRow)
{
    // Which groups were open, so a refresh or a keystroke does not fold them.
    QSet<QString> expanded;
    // Open groups must be read before the rebuild, because their model indexes are no longer valid
    // afterwards.
    if (m_model->grouped())
        for (size_t g = 0; g < m_model->engine().groups().size(); ++g)
            if (isExpanded(m_model->indexOfGroup(int(g))))
                expanded.insert(groupPath(m_model, int(g)));
    // Keeps the focused column but never section 0.
    const int column = std::max(1, currentIndex().column());
    auto &engine = m_model->engine();
    engine.setPinnedRow(pinnedRow);
    // m_restoring stays set through the reset and the re-expansion of groups below.
    m_restoring = true;
    m_model->beginRebuild();
    engine.rebuild();
    m_model->endRebuild();
    const bool grouped = m_model->grouped();
    setRootIsDecorated(grouped);
    setIndentation(grouped ? 16 : 0);
    // The tree indents the first column per group level; widen it so the
    // indicator keeps its room.
    if (header()->count() > 0)
        header()->resizeSection(0, 14 + (grouped ? 16 * (int(engine.groupColumns().size()) + 1) : 0));
    if (grouped) {
        for (size_t g = 0; g < engine.groups().size(); ++g) {
            const QModelIndex idx = m_model->indexOfGroup(int(g));
            // Group rows span every column so their caption is not cut to the first section.
            setFirstColumnSpanned(idx.row(), idx.parent(), true);
            if (expanded.contains(groupPath(m_model, int(g))))
                setExpanded(idx, true);
        }
    }
    m_restoring = false;
    QModelIndex idx = m_model->indexOfRow(currentRow, column);
    // Falls back to the first row only in a flat view; a grouped view keeps no focus if the old
    // row is gone.
    if (!idx.isValid() && !engine.visible().empty() && !grouped)
        idx = m_model->index(0, column);
    if (idx.isValid()) {
        if (grouped)
            for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
                setExpanded(p, true);
        focusIndex(idx);
    }
}

bool GridView::insertRowFlat(int row)
{
    // Returns false and does nothing when grouped; only a flat list supports this in-place insert.
    if (m_model->grouped())
        return false;
    const QModelIndex cur = currentIndex();
    int pos = m_model->engine().visibleIndexOf(row); // the row that was there
    // If the focus is on this row, the new row goes at the focused view position rather than the
    // row's visible index.
    if (cur.isValid() && m_model->logicalRow(cur) == row)
        pos = cur.row();
    m_model->engine().setPinnedRow(row);
    m_model->rowInsertedFlat(row, pos);
    return true;
}

bool GridView::removeRowFlat(int row)
{
    if (m_model->grouped())
        return false;
    // Flagged around the removal just as a rebuild is.
    m_restoring = true;
    m_model->rowRemovedFlat(row);
    m_restoring = false;
    return true;
}

std::vector<int> GridView::visibleFields() const
{
    std::vector<int> out;
    const QHeaderView *h = header();
    // Walks sections in visual order, skipping section 0 and hidden sections.
    for (int v = 0; v < h->count(); ++v) {
        const int section = h->logicalIndex(v);
        if (section > 0 && !h->isSectionHidden(section))
            out.push_back(GridModel::fieldOf(section));
    }
    return out;
}

int GridView::focusedRow() const { return m_model->logicalRow(currentIndex()); }

int GridView::focusedField() const { return GridModel::fieldOf(currentIndex().column()); }

int GridView::infoPosition() const
{
    const QModelIndex cur = currentIndex();
    // On a group row this gives the position of the group's first entry; otherwise it gives the
    // row's visible index, or -1 with no row.
    if (const int g = m_model->groupId(cur); g >= 0)
        return m_model->engine().groups()[size_t(g)].first;
    const int row = m_model->logicalRow(cur);
    return row >= 0 ? m_model->engine().visibleIndexOf(row) : -1;
}

void GridView::focusRow(int row, int field)
{
    // A negative field keeps the current column, but never section 0.
    const int col = field >= 0 ? GridModel::columnOf(field) : std::max(1, currentIndex().column());
    const QModelIndex idx = m_model->indexOfRow(row, col);
    for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent())
        setExpanded(p, true);
    focusIndex(idx);
}

void GridView::focusIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void GridView::moveBy(int rows)
{
    const auto &e = m_model->engine();
    const int n = int(e.visible().size());
    if (n == 0)
        return;
    // With no focused row, visibleIndexOf gives a negative value, which is clamped to 0. The
    // target is clamped too: from position 3, moving by -10 lands on the first visible row.
    const int pos = std::max(0, e.visibleIndexOf(focusedRow()));
    focusRow(e.visible()[size_t(std::clamp(pos + rows, 0, n - 1))]);
}

void GridView::moveCell(bool forward)
{
    const auto cols = visibleFields();
    const int row = focusedRow();
    if (cols.empty() || row < 0)
        return;
    const auto &e = m_model->engine();
    auto it = std::find(cols.begin(), cols.end(), focusedField());
    // An unknown field starts just outside the list, so one step forward reaches the first field
    // and one step back reaches the last.
    int c = it == cols.end() ? (forward ? -1 : int(cols.size())) : int(it - cols.begin());
    c += forward ? 1 : -1;
    int target = row;
    if (c >= int(cols.size()) || c < 0) {
        // Past the end of the row: on to the next row's first cell (or back to the previous row's last).
        const int pos = e.visibleIndexOf(row) + (forward ? 1 : -1);
        // Stops at the first and last visible rows instead of wrapping around.
        if (pos < 0 || pos >= int(e.visible().size()))
            return;
        target = e.visible()[size_t(pos)];
        c = forward ? 0 : int(cols.size()) - 1;
    }
    focusRow(target, cols[size_t(c)]);
}

// Uses row 0's height for every row, which suits uniform row heights; the result is at least 1.
int GridView::pageRows() const { return std::max(1, viewport()->height() / std::max(1, sizeHintForRow(0))); }

QString GridView::selectionText() const
{
    std::vector<int> rows;
    for (const QModelIndex &i : selectionModel()->selectedRows())
        if (const int r = m_model->logicalRow(i); r >= 0)
            rows.push_back(r);
    // With nothing selected, the focused row is copied instead.
    if (rows.empty() && focusedRow() >= 0)
        rows.push_back(focusedRow());
    const auto &e = m_model->engine();
    // Sorted into visible order so the text follows the screen rather than the order rows were
    // selected in.
    std::sort(rows.begin(), rows.end(), [&e](int a, int b) { return e.visibleIndexOf(a) < e.visibleIndexOf(b); });
    const auto cols = visibleFields();
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int c : cols)
            cells << m_model->cellText(r, c);
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

} // namespace grid
