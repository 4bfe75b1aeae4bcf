/*
 * An item view that paints the model's lines itself. Every model row is one line m_lineHeight
 * pixels high; vertical scrolling counts lines, horizontal scrolling counts pixels, and a header
 * given through useHeader supplies column positions and widths. Data lines are painted cell by
 * cell through the delegate. A group line is painted as one band with a +/- mark and its caption.
 * Clicks, keys and cursor moves open and close groups through setGroupOpen, which asks
 * m_beforeLinesChange first. Focus helpers set the current index through the selection model, so
 * its leave check can refuse a move.
 */
#include "platform/grid/widgets/GridView.h"
#include "platform/grid/widgets/GridModel.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace grid {

GridView::GridView(GridModel *model, QWidget *parent) : QAbstractItemView(parent), m_model(model)
{
    setObjectName(QStringLiteral("gridView"));
    setModel(model);
    // setSelectionModel does not delete the previous selection model, so the default one is
    // deleted after the swap.
    QItemSelectionModel *old = selectionModel();
    m_selection = new GridSelectionModel(model, this);
    setSelectionModel(m_selection);
    delete old;
    setAlternatingRowColors(true);
    // The view paints every pixel of its viewport itself (lines, and the
    // background where there are none), so nothing under it is painted
    // again each time the lines change.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    // A click opens the editor at once (the editing part listens to clicked());
    // the view's own "selected clicked" trigger waits for a double-click interval first.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Per-item vertical scrolling makes the scroll bar's value the first shown line, which lineAt,
    // verticalOffset and scrollTo rely on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // The view's own handlers of these signals run first (setModel made them).
    connect(model, &QAbstractItemModel::modelReset, this, [this] { modelChanged(); });
    connect(model, &QAbstractItemModel::layoutChanged, this, [this] { modelChanged(); });
    connect(model, &QAbstractItemModel::rowsInserted, this, [this] { modelChanged(); });
    connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { modelChanged(); });
}

// The number of lines may have changed, so the scroll ranges are worked out again before the
// repaint.
void GridView::modelChanged()
{
    updateGeometries();
    viewport()->update();
}

// The view places this header itself, in the top viewport margin (updateGeometries), and shifts it
// with the horizontal scroll bar (scrollContentsBy).
void GridView::useHeader(QHeaderView *header)
{
    m_header = header;
    header->setParent(this);
    header->setModel(model());
    // The model changes its layout only when the lines change (the columns
    // change by a reset): the header has nothing to redo then, but as any
    // item view it would lay itself out again and repaint, filter row
    // included, at every keystroke.
    for (const char *signal : {SIGNAL(layoutAboutToBeChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint)),
                               SIGNAL(layoutChanged(QList<QPersistentModelIndex>, QAbstractItemModel::LayoutChangeHint))})
        QObject::disconnect(model(), signal, header, nullptr);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(14);
    // A column's width, order or count changes both the content width that the horizontal range is
    // based on and where every cell is painted.
    auto relayout = [this] {
        updateGeometries();
        viewport()->update();
    };
    connect(header, &QHeaderView::sectionResized, this, relayout);
    connect(header, &QHeaderView::sectionMoved, this, relayout);
    connect(header, &QHeaderView::sectionCountChanged, this, relayout);
    // When only the header's own geometry changes, the margins and ranges are recomputed and
    // nothing is repainted here.
    connect(header, &QHeaderView::geometriesChanged, this, [this] { updateGeometries(); });
    header->show();
    updateGeometries();
}

void GridView::setGridStyle(const GridStyle &s)
{
    m_style = s;
    QPalette pal = palette();
    // Base fills the area that has no lines, and AlternateBase is the colour of alternate data
    // rows. The Inactive group keeps a selection visible in a paler colour while the view has no
    // focus.
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, s.background);
        pal.setColor(group, QPalette::AlternateBase, s.oddRow);
        pal.setColor(group, QPalette::Text, s.contentText);
    }
    pal.setColor(QPalette::Active, QPalette::Highlight, s.selection);
    pal.setColor(QPalette::Active, QPalette::HighlightedText, s.selectionText);
    pal.setColor(QPalette::Inactive, QPalette::Highlight, s.inactiveSelection);
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, s.rowText);
    setPalette(pal);
    setFont(s.contentFont);
    // A new font can change the delegate's line height, so the line-based ranges are recomputed.
    updateGeometries();
    viewport()->update();
}

void GridView::setLeaveCheck(GridSelectionModel::LeaveCheck check) { m_selection->setLeaveCheck(std::move(check)); }

QString GridView::emptyText() const { return QStringLiteral("<No data to display>"); }

// ---- geometry ------------------------------------------------------------

int GridView::firstShownLine() const { return verticalScrollBar()->value(); }

int GridView::lineAt(int y) const
{
    if (y < 0)
        return -1;
    const int line = firstShownLine() + y / m_lineHeight;
    return line < m_model->rowCount() ? line : -1;
}

void GridView::updateGeometries()
{
    if (m_header) {
        // Unchanged geometry is not set again: each setting repaints the
        // frame, the scroll bars and the header, on every filter keystroke.
        const int hh = m_header->isHidden() ? 0 : m_header->sizeHint().height();
        if (viewportMargins() != QMargins(0, hh, 0, 0))
            setViewportMargins(0, hh, 0, 0);
        const QRect vg = viewport()->geometry();
        // The header sits in the top margin, directly above the viewport and just as wide.
        const QRect hg(vg.left(), vg.top() - hh, vg.width(), hh);
        if (m_header->geometry() != hg) {
            m_header->setGeometry(hg);
            // QHeaderView::updateGeometries is a protected slot, so it is called by name through
            // the meta-object.
            QMetaObject::invokeMethod(m_header, "updateGeometries");
        }
    }
    // Every line is as high as the delegate's line: no line is asked for its own.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    // At least 1, so the divisions by m_lineHeight elsewhere never divide by zero. With no
    // delegate, the font height plus 5 is used.
    m_lineHeight = std::max(1, itemDelegate() ? itemDelegate()->sizeHint(opt, QModelIndex()).height() : fontMetrics().height() + 5);
    const int lines = m_model->rowCount();
    const int page = std::max(1, viewport()->height() / m_lineHeight);
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(page);
    // The range is in lines and stops where the last page is full. Example: 100 lines with 20 to a
    // page gives 0..80; fewer lines than a page gives 0..0.
    verticalScrollBar()->setRange(0, std::max(0, lines - page));
    const int width = m_header ? m_header->length() : 0;
    horizontalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setPageStep(viewport()->width());
    // Horizontal values are pixels across the header's total length.
    horizontalScrollBar()->setRange(0, std::max(0, width - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

// The pixel delta dy is not used: painting reads the first line from the scroll bar, and the
// header follows the bar's value rather than the delta.
void GridView::scrollContentsBy(int dx, int)
{
    if (dx && m_header)
        m_header->setOffset(horizontalScrollBar()->value());
    updateEditorGeometries();
    viewport()->update();
}

int GridView::horizontalOffset() const { return horizontalScrollBar()->value(); }

// The offset in pixels is derived from the line index, since vertical scrolling moves by whole
// lines.
int GridView::verticalOffset() const { return firstShownLine() * m_lineHeight; }

bool GridView::isIndexHidden(const QModelIndex &index) const
{
    // A group line is never hidden, whatever column its index has, because it is drawn as one cell
    // across the row.
    return m_header && m_model->groupId(index) < 0 && m_header->isSectionHidden(index.column());
}

QRect GridView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model || index.row() >= m_model->rowCount() || !m_header)
        return {};
    // Relative to the first shown line, so lines above it get a negative y.
    const int y = (index.row() - firstShownLine()) * m_lineHeight;
    if (m_model->groupId(index) >= 0) // a group line is one cell across the row
        return QRect(-horizontalOffset(), y, std::max(m_header->length(), viewport()->width() + horizontalOffset()), m_lineHeight);
    if (m_header->isSectionHidden(index.column()))
        return {};
    return QRect(m_header->sectionViewportPosition(index.column()), y, m_header->sectionSize(index.column()), m_lineHeight);
}

QModelIndex GridView::indexAt(const QPoint &point) const
{
    const int line = lineAt(point.y());
    if (line < 0 || !m_header)
        return {};
    const int column = m_header->logicalIndexAt(point.x());
    // On a group line any x maps to the line, even past the last section, where logicalIndexAt
    // gives -1 and column 0 is used. On a data line such a point maps to nothing.
    if (m_model->engine().lineGroup(line) >= 0)
        return m_model->index(line, std::max(0, column));
    return column < 0 ? QModelIndex() : m_model->index(line, column);
}

void GridView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (!index.isValid() || index.row() >= m_model->rowCount())
        return;
    const int line = index.row();
    const int page = std::max(1, viewport()->height() / m_lineHeight);
    int first = firstShownLine();
    switch (hint) {
    case PositionAtTop: first = line; break;
    case PositionAtBottom: first = line - page + 1; break;
    case PositionAtCenter: first = line - page / 2; break;
    case EnsureVisible:
        if (line < first)
            first = line;
        else if (line >= first + page)
            first = line - page + 1;
        break;
    }
    // Negative starts are clamped to 0 here; QScrollBar::setValue clamps the upper end to its
    // range.
    verticalScrollBar()->setValue(std::max(0, first));
    if (!m_header || m_model->groupId(index) >= 0 || m_header->isSectionHidden(index.column()))
        return;
    const int x = m_header->sectionPosition(index.column());
    const int w = m_header->sectionSize(index.column());
    const int left = horizontalScrollBar()->value();
    const int vw = viewport()->width();
    // Brings the column's left edge into view; otherwise aligns its right edge, but never past its
    // left edge, so a column wider than the viewport shows its start.
    if (x < left)
        horizontalScrollBar()->setValue(x);
    else if (x + w > left + vw)
        horizontalScrollBar()->setValue(std::min(x, x + w - vw));
}

// Selects whole lines between the rectangle's top and bottom and ignores its columns. A bottom
// below the last line extends to the last line. A top that hits no line selects nothing and clears
// only when the command asks for it.
void GridView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    const int n = m_model->rowCount();
    const QRect r = rect.normalized();
    const int top = lineAt(std::max(0, r.top()));
    if (top < 0 || n == 0) {
        if (command & QItemSelectionModel::Clear)
            selectionModel()->clearSelection();
        return;
    }
    int bottom = lineAt(r.bottom());
    if (bottom < 0)
        bottom = n - 1;
    const QItemSelection selection(m_model->index(top, 0), m_model->index(bottom, m_model->columnCount() - 1));
    selectionModel()->select(selection, command);
}

QRegion GridView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const int first = firstShownLine();
    // The +1 takes in the line that is only partly shown at the bottom.
    const int last = first + viewport()->height() / m_lineHeight + 1;
    for (const QItemSelectionRange &range : selection) {
        const int top = std::max(range.top(), first), bottom = std::min(range.bottom(), last);
        if (top > bottom)
            continue;
        // Each range becomes one band the width of the viewport, because selection is by rows.
        region += QRect(0, (top - first) * m_lineHeight, viewport()->width(), (bottom - top + 1) * m_lineHeight);
    }
    return region;
}

// ---- group lines -----------------------------------------------------------

bool GridView::isGroupOpen(int group) const { return m_model->groupOpen(group); }

void GridView::setGroupOpen(int group, bool open)
{
    // The hook is asked only when the state would actually change; if it refuses, the group stays
    // as it is. A call that matches the current state goes straight to the model.
    if (isGroupOpen(group) != open && m_beforeLinesChange && !m_beforeLinesChange())
        return;
    m_model->setGroupOpen(group, open);
}

QRect GridView::markRect(const QRect &line, int level) const
{
    // A 9-pixel square that ends 3 pixels before the last pixel of the level's indent, centred on
    // the line.
    const int s = 9;
    const int right = line.left() + groupIndent(level) - 1;
    return QRect(right - s - 3, line.center().y() - s / 2, s, s);
}

void GridView::drawGroupLine(QPainter *p, const QModelIndex &index, const QRect &rect) const
{
    const int level = index.data(GridModel::GroupLevelRole).toInt();
    p->fillRect(rect, m_style.groupRow);
    // A plain +/- box; the platform styles draw nothing visible on our colours.
    const QRect box = markRect(rect, level);
    p->setPen(Qt::black);
    p->setBrush(Qt::white);
    p->drawRect(box);
    // The horizontal bar is always drawn; the vertical bar is added only while the group is
    // closed, so a closed group shows + and an open one shows -.
    p->drawLine(box.left() + 2, box.center().y(), box.right() - 2, box.center().y());
    if (!index.data(GridModel::GroupOpenRole).toBool())
        p->drawLine(box.center().x(), box.top() + 2, box.center().x(), box.bottom() - 2);
    QFont font = m_style.contentFont;
    font.setBold(true);
    p->setFont(font);
    p->setPen(m_style.rowText);
    const QRect text = rect.adjusted(groupIndent(level) + 3, 0, -3, 0);
    // The caption comes from the model's column 0 for this line, whichever column the index has.
    const QString caption = m_model->data(m_model->index(index.row(), 0), Qt::DisplayRole).toString();
    p->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(caption, Qt::ElideRight, text.width()));
    // The dotted focus frame stands in for the delegate's focus drawing, which group lines do not
    // go through.
    if (index.row() == currentIndex().row() && hasFocus()) {
        p->setPen(QPen(m_style.rowText, 1, Qt::DotLine));
        p->setBrush(Qt::NoBrush);
        p->drawRect(rect.adjusted(1, 1, -2, -2));
    }
}

// ---- painting --------------------------------------------------------------

void GridView::paintEvent(QPaintEvent *e)
{
    QPainter p(viewport());
    const int lines = m_model->rowCount();
    const QColor background = palette().color(QPalette::Base);
    // With no lines, or no header to place columns, the whole dirty area is filled and only the
    // empty-view text is drawn.
    if (lines == 0 || !m_header) {
        p.fillRect(e->rect(), background);
        p.setPen(m_style.rowText);
        p.setFont(m_style.contentFont);
        p.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop, emptyText());
        return;
    }
    const QRect area = e->rect();
    const int first = firstShownLine();
    const int from = first + std::max(0, area.top()) / m_lineHeight;
    const int to = std::min(lines - 1, first + area.bottom() / m_lineHeight);
    QStyleOptionViewItem base;
    initViewItemOption(&base);
    const QModelIndex current = currentIndex();
    const bool focused = hasFocus();
    const GridEngine &engine = m_model->engine();
    const int depth = int(engine.groupColumns().size());
    const bool grouped = m_model->grouped();
    // A group band reaches the end of the columns or the viewport's right edge, whichever is
    // further.
    const int rowWidth = std::max(m_header->length() - horizontalOffset(), viewport()->width());
    // The shown sections in their order on screen, those the area touches.
    std::vector<int> sections;
    for (int v = 0; v < m_header->count(); ++v) {
        const int logical = m_header->logicalIndex(v);
        if (m_header->isSectionHidden(logical))
            continue;
        const int x = m_header->sectionViewportPosition(logical);
        if (x + m_header->sectionSize(logical) > area.left() && x <= area.right())
            sections.push_back(logical);
    }
    // Where no line or no column reaches: below the last line, right of the last column.
    const int linesEnd = (to - first + 1) * m_lineHeight;
    // The viewport is marked opaque, so any gap not filled here would keep stale pixels.
    if (linesEnd <= area.bottom())
        p.fillRect(QRect(area.left(), linesEnd, area.width(), area.bottom() - linesEnd + 1), background);
    const int columnsEnd = m_header->length() - horizontalOffset();
    if (columnsEnd <= area.right())
        p.fillRect(QRect(columnsEnd, area.top(), area.right() - columnsEnd + 1, std::min(linesEnd, area.bottom() + 1) - area.top()), background);
    for (int line = from; line <= to; ++line) {
        const int y = (line - first) * m_lineHeight;
        if (engine.lineGroup(line) >= 0) {
            drawGroupLine(&p, m_model->index(line, 0), QRect(-horizontalOffset(), y, rowWidth + horizontalOffset(), m_lineHeight));
            continue;
        }
        for (int section : sections) {
            const QModelIndex index = m_model->index(line, section);
            QStyleOptionViewItem opt = base;
            opt.rect = QRect(m_header->sectionViewportPosition(section), y, m_header->sectionSize(section), m_lineHeight);
            opt.index = index;
            // The base option carries no per-cell state; selection and focus are set again for
            // each cell.
            opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
            if (selectionModel()->isSelected(index))
                opt.state |= QStyle::State_Selected;
            if (focused && index == current)
                opt.state |= QStyle::State_HasFocus;
            // Alternation counts every line, group lines included.
            if (line % 2)
                opt.features |= QStyleOptionViewItem::Alternate;
            if (section == 0 && grouped) {
                // The lines of a group sit inside the band its group lines start.
                const int indent = std::min(opt.rect.width(), groupIndent(depth));
                // The band is clipped to the width of section 0, and the delegate paints only what
                // is left of the cell.
                p.fillRect(QRect(opt.rect.left(), y, indent, m_lineHeight), m_style.groupRow);
                opt.rect.setLeft(opt.rect.left() + indent);
            }
            itemDelegateForIndex(index)->paint(&p, opt, index);
        }
    }
}

// ---- mouse and keys --------------------------------------------------------

void GridView::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const int g = m_model->groupId(index);
    // Only a left press on a group line can toggle. Any other press goes to the base class, which
    // moves the current index and the selection.
    if (g >= 0 && e->button() == Qt::LeftButton) {
        const QRect line = visualRect(index);
        const int level = index.data(GridModel::GroupLevelRole).toInt();
        // The mark's cell, the last step of the indent, opens and closes.
        if (pos.x() >= line.left() + groupIndent(level) - 16 && pos.x() < line.left() + groupIndent(level)) {
            setGroupOpen(g, !isGroupOpen(g));
            return;
        }
    }
    QAbstractItemView::mousePressEvent(e);
}

void GridView::mouseDoubleClickEvent(QMouseEvent *e)
{
    const QModelIndex index = indexAt(e->position().toPoint());
    const int g = m_model->groupId(index);
    if (g >= 0 && e->button() == Qt::LeftButton) {
        setGroupOpen(g, !isGroupOpen(g));
        // The base handler is skipped on group lines, so doubleClicked is emitted here after the
        // toggle.
        Q_EMIT doubleClicked(index);
        return;
    }
    QAbstractItemView::mouseDoubleClickEvent(e);
}

int GridView::neighbourColumn(int column, bool forward) const
{
    if (!m_header)
        return -1;
    // Walks visual positions away from the column, skipping hidden sections and section 0, the
    // indicator column; gives -1 at either edge.
    for (int v = m_header->visualIndex(column) + (forward ? 1 : -1); v >= 0 && v < m_header->count(); v += forward ? 1 : -1) {
        const int logical = m_header->logicalIndex(v);
        if (logical > 0 && !m_header->isSectionHidden(logical))
            return logical;
    }
    return -1;
}

QModelIndex GridView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int lines = m_model->rowCount();
    if (lines == 0)
        return {};
    const QModelIndex cur = currentIndex();
    if (!cur.isValid()) {
        const auto fields = visibleFields();
        return m_model->index(0, fields.empty() ? 0 : GridModel::columnOf(fields.front()));
    }
    const int line = cur.row(), column = cur.column();
    const int g = m_model->groupId(cur);
    auto at = [&](int l) { return m_model->index(std::clamp(l, 0, lines - 1), column); };
    switch (action) {
    case MoveUp:
    case MovePrevious: return at(line - 1);
    case MoveDown:
    case MoveNext: return at(line + 1);
    case MovePageUp: return at(line - pageRows());
    case MovePageDown: return at(line + pageRows());
    case MoveHome: return at(0);
    case MoveEnd: return at(lines - 1);
    case MoveLeft:
    case MoveRight: {
        const bool right = action == MoveRight;
        if (g >= 0) {
            // A group line: open or close it; an open one steps into its
            // first line, a closed one out to the group around it.
            const bool open = isGroupOpen(g);
            if (right != open) {
                setGroupOpen(g, right);
                return cur;
            }
            if (right)
                return at(line + 1);
            // Moving left on an open group's line goes to the line of the group around it; if the
            // model gives no line for that group, the cursor stays.
            const int parent = m_model->engine().groups()[size_t(g)].parent;
            const QModelIndex up = m_model->indexOfGroup(parent);
            return up.isValid() ? up.siblingAtColumn(column) : cur;
        }
        const int next = neighbourColumn(column, right);
        // At the first or last shown column the cursor stays where it is.
        return next < 0 ? cur : cur.siblingAtColumn(next);
    }
    }
    return cur;
}

void GridView::keyPressEvent(QKeyEvent *e)
{
    const bool ctrl = e->modifiers() & Qt::ControlModifier;
    switch (e->key()) {
    case Qt::Key_Return:
    // Return moves to the next cell and Shift+Return to the previous one. These keys never reach
    // the base class, so they never start an editor.
    case Qt::Key_Enter: Q_EMIT moveCellRequested(!(e->modifiers() & Qt::ShiftModifier)); return;
    case Qt::Key_Insert:
        if (ctrl)
            Q_EMIT copyRequested();
        else
            Q_EMIT insertRequested();
        return;
    case Qt::Key_Delete: Q_EMIT deleteRequested(); return;
    case Qt::Key_Escape: Q_EMIT cancelRequested(); return;
    default: break;
    }
    // Plus, minus and asterisk open and close groups only while a group line is current; otherwise
    // they fall through to the base class.
    const int g = m_model->groupId(currentIndex());
    if (g >= 0) {
        switch (e->key()) {
        case Qt::Key_Plus: setGroupOpen(g, true); return;
        case Qt::Key_Minus: setGroupOpen(g, false); return;
        case Qt::Key_Asterisk: {
            // The group and every group in it.
            std::vector<int> todo{g};
            while (!todo.empty()) {
                const int h = todo.back();
                todo.pop_back();
                setGroupOpen(h, true);
                const auto &children = m_model->engine().groups()[size_t(h)].children;
                // Children are pushed in reverse, so they are popped in their own order, depth
                // first. Each opening goes through setGroupOpen and its hook.
                todo.insert(todo.end(), children.rbegin(), children.rend());
            }
            return;
        }
        default: break;
        }
    }
    QAbstractItemView::keyPressEvent(e);
}

// ---- rows --------------------------------------------------------------------

void GridView::rebuildRows(int currentRow)
{
    // Column at least 1, so the restored focus never lands on the indicator column.
    const int column = std::max(1, currentIndex().column());
    // The focus on a group line stays on that group: the row the query is on
    // may be inside it, and opening it again would undo the close.
    const int focusedGroup = m_model->groupId(currentIndex());
    // A group is found again by its path of values, because a rebuild can renumber groups.
    const QString focusedPath = focusedGroup >= 0 ? m_model->groupPath(focusedGroup) : QString();
    const GridEngine &engine = m_model->engine();
    // m_restoring stays true while the model rebuilds and the indicator column is resized.
    m_restoring = true;
    m_model->rebuild();
    const bool grouped = m_model->grouped();
    // The indicator column makes room for the band the group lines indent in.
    if (m_header && m_header->count() > 0)
        m_header->resizeSection(0, 14 + (grouped ? groupIndent(int(engine.groupColumns().size())) : 0));
    m_restoring = false;
    if (grouped && !focusedPath.isEmpty()) {
        const QModelIndex line = m_model->indexOfGroup(m_model->findGroup(focusedPath));
        if (line.isValid()) {
            focusIndex(line.siblingAtColumn(column));
            return;
        }
    }
    // A row the filter hides gives way to the first row shown, grouped or
    // not: the focus never rests on nothing while rows are shown, and the
    // query follows it.
    const int row = engine.visibleIndexOf(currentRow) < 0 && !engine.visible().empty() ? engine.visible().front() : currentRow;
    // Opening the groups around the row gives it a line; without that, indexOfRow is invalid and
    // focusIndex does nothing.
    m_model->revealRow(row);
    focusIndex(m_model->indexOfRow(row, column));
}

bool GridView::insertRowFlat(int row)
{
    // Returns false and changes nothing while rows are grouped.
    if (m_model->grouped())
        return false;
    const QModelIndex cur = currentIndex();
    int pos = m_model->engine().visibleIndexOf(row); // the row that was there
    // If the focused line shows this row, the new line takes that line's position rather than the
    // row's place among the shown rows.
    if (cur.isValid() && m_model->logicalRow(cur) == row)
        pos = cur.row();
    m_model->rowInsertedFlat(row, pos);
    return true;
}

bool GridView::removeRowFlat(int row)
{
    if (m_model->grouped())
        return false;
    // m_restoring is true while the model removes the line.
    m_restoring = true;
    m_model->rowRemovedFlat(row);
    m_restoring = false;
    return true;
}

std::vector<int> GridView::visibleFields() const
{
    std::vector<int> out;
    if (!m_header)
        return out;
    for (int v = 0; v < m_header->count(); ++v) {
        const int section = m_header->logicalIndex(v);
        // Returns field numbers in screen order, leaving out section 0 and hidden sections.
        if (section > 0 && !m_header->isSectionHidden(section))
            out.push_back(GridModel::fieldOf(section));
    }
    return out;
}

int GridView::focusedRow() const { return m_model->logicalRow(currentIndex()); }

int GridView::focusedField() const { return GridModel::fieldOf(currentIndex().column()); }

int GridView::infoPosition() const
{
    const QModelIndex cur = currentIndex();
    // A group line counts as the group's first row, as the engine records it in the group.
    if (const int g = m_model->groupId(cur); g >= 0)
        return m_model->engine().groups()[size_t(g)].first;
    const int row = m_model->logicalRow(cur);
    return row >= 0 ? m_model->engine().visibleIndexOf(row) : -1;
}

void GridView::focusRow(int row, int field)
{
    // A negative field keeps the current column, never the indicator column.
    const int col = field >= 0 ? GridModel::columnOf(field) : std::max(1, currentIndex().column());
    m_model->revealRow(row);
    focusIndex(m_model->indexOfRow(row, col));
}

void GridView::focusIndex(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    // This goes through setCurrentIndex, so the leave check can refuse the move; the scroll to the
    // index happens either way.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

void GridView::moveBy(int rows)
{
    const auto &e = m_model->engine();
    const int n = int(e.visible().size());
    if (n == 0)
        return;
    // Counts among the shown rows, so group lines are skipped. With no focused row it starts from
    // 0. Example: 5 rows shown, focus at position 3, +10 gives the last row.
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
    // A focused field that is not shown starts forward moves at the first column and backward
    // moves at the last one.
    int c = it == cols.end() ? (forward ? -1 : int(cols.size())) : int(it - cols.begin());
    c += forward ? 1 : -1;
    int target = row;
    // Example: shown fields {0, 2, 5}, focus on 5, forward makes c 3, which is past the end, so
    // the move goes to field 0 of the next shown row; on the last row nothing moves.
    if (c >= int(cols.size()) || c < 0) {
        // Past the end of the row: on to the next row's first cell (or back to the previous row's last).
        const int pos = e.visibleIndexOf(row) + (forward ? 1 : -1);
        if (pos < 0 || pos >= int(e.visible().size()))
            return;
        target = e.visible()[size_t(pos)];
        c = forward ? 0 : int(cols.size()) - 1;
    }
    focusRow(target, cols[size_t(c)]);
}

// At least 1, so page moves always move.
int GridView::pageRows() const { return std::max(1, viewport()->height() / m_lineHeight); }

QString GridView::selectionText() const
{
    std::vector<int> rows;
    // Group lines in the selection are skipped; with no data row selected, the focused row is
    // copied.
    for (const QModelIndex &i : selectionModel()->selectedRows())
        if (const int r = m_model->logicalRow(i); r >= 0)
            rows.push_back(r);
    if (rows.empty() && focusedRow() >= 0)
        rows.push_back(focusedRow());
    const auto &e = m_model->engine();
    // Rows are ordered as they are shown, not in the order they were selected.
    std::sort(rows.begin(), rows.end(), [&e](int a, int b) { return e.visibleIndexOf(a) < e.visibleIndexOf(b); });
    const auto cols = visibleFields();
    QStringList lines;
    for (int r : rows) {
        QStringList cells;
        for (int c : cols)
            cells << m_model->cellText(r, c);
        // Cells are joined by tabs and rows by newlines, over the shown fields in screen order.
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n');
}

} // namespace grid
