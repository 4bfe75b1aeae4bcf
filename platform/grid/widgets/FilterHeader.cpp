/*
 * Adds a filter row under a horizontal QHeaderView: one editor per field, a tri-state check box
 * for boolean fields and a frameless line edit otherwise, placed under section f + 1 by relayout
 * whenever sections resize or move or the geometries update. The header's own height comes from a
 * cached base hint, and the filter row's height is added below it, so painting, the drop-down
 * arrow and every mouse hit test split the widget at baseHeight(). Typing in a cell emits
 * conditionChanged, and the arrow and the context menu build value menus whose actions emit
 * conditionPicked or conditionCleared. A placeholder label covers the row while every cell is
 * empty and none has focus; a click on it focuses the cell under the click. Section clicks become
 * sortRequested, and dragging a section up out of the header starts a column drag that carries the
 * field number.
 */
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/GroupByBox.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/grid/widgets/TriStateFilter.h"
#include "platform/pg/FieldType.h"
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <optional>

namespace grid {

// The placeholder is a child of the header and is filtered here, so a press on it reaches
// eventFilter, which hands focus to a cell. A sort indicator of -1 shows no arrow until
// setSortState is called.
FilterHeader::FilterHeader(QWidget *parent)
    : QHeaderView(Qt::Horizontal, parent), m_placeholder(new QLabel(QStringLiteral("Click here to define a filter"), this))
{
    m_placeholder->setObjectName(QStringLiteral("filterRowPlaceholder"));
    m_placeholder->setAutoFillBackground(true);
    m_placeholder->setCursor(Qt::IBeamCursor);
    m_placeholder->installEventFilter(this);
    setSectionsClickable(true);
    setSectionsMovable(true);
    setFirstSectionMovable(false);
    setHighlightSections(false);
    setSortIndicatorShown(true);
    setSortIndicator(-1, Qt::AscendingOrder);
    setObjectName(QStringLiteral("gridHeader"));
    // Captions start at the left and are cut at the right, so a narrow column still shows where its name begins.
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setTextElideMode(Qt::ElideRight);
    connect(this, &QHeaderView::sectionResized, this, &FilterHeader::relayout);
    // A change in the number of sections changes the platform hint, so the cached one is dropped
    // and rebuilt on the next baseHint().
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { m_baseHint = QSize(); });
    // A section dropped before the indicator pushes it to visual 1, so it is moved back. That move
    // emits sectionMoved again, but visualIndex(0) is then 0 and the handler only lays out.
    connect(this, &QHeaderView::sectionMoved, this, [this](int, int, int) {
        if (visualIndex(0) != 0)
            moveSection(visualIndex(0), 0); // the indicator stays at the left
        relayout();
    });
    connect(this, &QHeaderView::sectionClicked, this, &FilterHeader::onSectionClicked);
}

// The font is also set on the widget, because the base hint and filterRowHeight are measured from
// the widget's font. The font change and the style sheet each raise a change event that drops the
// cached hint. The 18 px right padding leaves room for the arrow that paintSection draws 16 px
// from the section's right edge.
void FilterHeader::setGridStyle(const GridStyle &s)
{
    setFont(s.headerFont);
    setStyleSheet(QStringLiteral(
        "QHeaderView::section { background-color: %1; color: %2; font-family: '%3'; font-size: %4pt; font-weight: %5;"
        " border: none; border-right: 1px solid #8CA9D9; border-bottom: 1px solid #8CA9D9; padding: 2px 18px 2px 4px; }")
                      .arg(s.header.name(), s.headerText.name(), s.headerFont.family())
                      .arg(s.headerFont.pointSize())
                      .arg(s.headerFont.bold() ? QStringLiteral("bold") : QStringLiteral("normal")));
}

// Computes the platform hint on first use and keeps it until a change writes an invalid QSize back
// into the cache. The cache is mutable because sizeHint is const.
QSize FilterHeader::baseHint() const
{
    if (!m_baseHint.isValid())
        m_baseHint = QHeaderView::sizeHint();
    return m_baseHint;
}

int FilterHeader::baseHeight() const { return baseHint().height(); }

// The hint is cleared before the base class takes the model. Caption changes both resize the
// header and rename the cells, so that handler does both. A reset only clears the hint.
void FilterHeader::setModel(QAbstractItemModel *model)
{
    m_baseHint = QSize();
    QHeaderView::setModel(model);
    if (model) {
        connect(model, &QAbstractItemModel::headerDataChanged, this, [this] {
            m_baseHint = QSize();
            nameCells();
        });
        connect(model, &QAbstractItemModel::modelReset, this, [this] { m_baseHint = QSize(); });
    }
}

void FilterHeader::changeEvent(QEvent *e)
{
    // Font and style changes alter the section metrics, so the cached hint is dropped before the
    // base class handles the event.
    if (e->type() == QEvent::FontChange || e->type() == QEvent::StyleChange)
        m_baseHint = QSize();
    QHeaderView::changeEvent(e);
}

// One text line plus 8 px of padding: a 16 px line gives a 24 px row.
int FilterHeader::filterRowHeight() const { return fontMetrics().height() + 8; }

// Reports the base header plus the filter row, so the view reserves room for both: a base of 22
// and a row of 24 give 46.
QSize FilterHeader::sizeHint() const
{
    QSize s = baseHint();
    s.setHeight(s.height() + filterRowHeight());
    return s;
}

// Rebuilds the cells from scratch, one per type in field order, so cell f always serves field f
// and sits under section f + 1.
void FilterHeader::setFilterCells(const std::vector<pg::FieldType> &types)
{
    // A cell may be the sender of the signal that led here.
    for (QWidget *w : m_cells) {
        // Hidden at once, so the old cell stops painting and taking input before deleteLater
        // removes it.
        w->hide();
        w->deleteLater();
    }
    m_cells.clear();
    for (size_t f = 0; f < types.size(); ++f) {
        const int field = int(f);
        QWidget *cell;
        if (types[f] == pg::FieldType::Boolean) {
            auto *cb = new TriStateFilter(this);
            // The three states map to condition text: checked gives "true", unchecked gives
            // "false", and partially checked gives the empty string, the same text an emptied line
            // edit sends.
            connect(cb, &QCheckBox::stateChanged, this, [this, field](int st) {
                Q_EMIT conditionChanged(field, st == Qt::Checked ? QStringLiteral("true")
                                               : st == Qt::Unchecked ? QStringLiteral("false") : QString());
                // Every change re-evaluates the placeholder, which depends on every cell's text.
                updatePlaceholder();
            });
            cell = cb;
        } else {
            auto *le = new QLineEdit(this);
            le->setFrame(false);
            connect(le, &QLineEdit::textChanged, this, [this, field](const QString &t) {
                Q_EMIT conditionChanged(field, t);
                updatePlaceholder();
            });
            cell = le;
        }
        cell->setObjectName(QStringLiteral("filterCell_%1").arg(field));
        // Reached by a click, not by Tab: the keyboard's way through a screen
        // goes to the rows, and the placeholder stays visible meanwhile.
        cell->setFocusPolicy(Qt::ClickFocus);
        cell->setAutoFillBackground(true);
        // Focus entering or leaving a cell reaches eventFilter through this filter, and the
        // placeholder depends on focus.
        cell->installEventFilter(this);
        m_cells.push_back(cell);
    }
    // Names, geometry and the placeholder are set only after every cell exists, since each of
    // these passes loops over all of m_cells.
    nameCells();
    relayout();
    updatePlaceholder();
}

void FilterHeader::nameCells()
{
    // A screen reader tells the boxes apart by their columns: they have no
    // label of their own, the caption above them is the header's.
    for (size_t f = 0; f < m_cells.size(); ++f) {
        // Field f's caption is model column f + 1. Without a model, the accessible name carries an
        // empty caption.
        const QString caption = model() ? model()->headerData(int(f) + 1, Qt::Horizontal).toString() : QString();
        m_cells[f]->setAccessibleName(QStringLiteral("Filtru %1").arg(caption));
    }
}

QWidget *FilterHeader::filterCell(int field) const
{
    // Returns nullptr for any field outside the cells, so callers may pass unchecked numbers.
    return field >= 0 && size_t(field) < m_cells.size() ? m_cells[size_t(field)] : nullptr;
}

// Sets a cell from code without emitting conditionChanged: the blocker silences textChanged and
// stateChanged, so showing conditions does not come back as typed ones.
void FilterHeader::setCellText(int field, const QString &text)
{
    QWidget *w = filterCell(field);
    if (!w)
        return;
    const QSignalBlocker block(w);
    if (auto *le = qobject_cast<QLineEdit *>(w)) {
        // Skipping an equal text leaves the line edit's cursor, selection and undo history as they
        // are, since setText resets them.
        if (le->text() != text)
            le->setText(text);
    } else if (auto *cb = qobject_cast<QCheckBox *>(w)) {
        // Text that parseBoolean turns into true checks the box and false unchecks it. Text it
        // cannot read (an empty optional) leaves the box partially checked, the no-condition
        // state.
        const auto b = parseBoolean(text);
        cb->setCheckState(!b ? Qt::PartiallyChecked : *b ? Qt::Checked : Qt::Unchecked);
    }
    // The cell's own signals were blocked, so the placeholder is refreshed here instead of by the
    // cell's handler.
    updatePlaceholder();
}

QString FilterHeader::cellText(int field) const
{
    // Reads back in the same encoding the cells emit: "true", "false" or empty for a check box,
    // and empty for a missing cell.
    QWidget *w = filterCell(field);
    if (auto *le = qobject_cast<QLineEdit *>(w))
        return le->text();
    if (auto *cb = qobject_cast<QCheckBox *>(w))
        return cb->checkState() == Qt::Checked ? QStringLiteral("true")
             : cb->checkState() == Qt::Unchecked ? QStringLiteral("false") : QString();
    return {};
}

void FilterHeader::updatePlaceholder()
{
    bool empty = true, focused = false;
    for (size_t f = 0; f < m_cells.size(); ++f) {
        empty = empty && cellText(int(f)).isEmpty();
        focused = focused || m_cells[f]->hasFocus();
    }
    // The placeholder shows only when there are cells, all of them read empty and none has focus.
    // Raising it keeps it above the cells it overlaps.
    m_placeholder->setVisible(empty && !focused && !m_cells.empty());
    if (m_placeholder->isVisible())
        m_placeholder->raise();
}

// Places each cell in the strip below the base header, inset by 1 px so the section borders stay
// visible, and hides cells whose section is missing or hidden. The placeholder runs from the
// leftmost shown cell to the viewport's right edge. For example, with a viewport 500 wide and the
// first cell at x 14, the placeholder is 484 px wide at x 15.
void FilterHeader::relayout()
{
    const int y = height() - filterRowHeight();
    const int h = filterRowHeight();
    int firstX = -1;
    for (size_t f = 0; f < m_cells.size(); ++f) {
        const int section = int(f) + 1;
        QWidget *w = m_cells[f];
        if (section >= count() || isSectionHidden(section)) {
            w->hide();
            continue;
        }
        const int x = sectionViewportPosition(section);
        w->setGeometry(x + 1, y + 1, sectionSize(section) - 2, h - 2);
        w->show();
        // Takes the leftmost cell by x rather than by field order, because sections can be
        // reordered or scrolled.
        if (firstX < 0 || x < firstX)
            firstX = x;
    }
    // With no shown cell, the placeholder starts at the left edge.
    if (firstX < 0)
        firstX = 0;
    m_placeholder->setGeometry(firstX + 1, y + 1, std::max(0, viewport()->width() - firstX - 2), h - 2);
    updatePlaceholder();
}

void FilterHeader::updateGeometries()
{
    // The base class recomputes the section positions first, and relayout then reads them, so this
    // order is needed.
    QHeaderView::updateGeometries();
    relayout();
}

// A 12 x 12 square 4 px in from the section's right edge, centred in the base header only. A
// section at x 100 that is 80 wide, with a base height of 24, gives (164, 6, 12, 12). The same
// rectangle serves both painting and hit tests, so the two agree.
QRect FilterHeader::dropDownRect(int section) const
{
    const int x = sectionViewportPosition(section);
    const int w = sectionSize(section);
    const int h = baseHeight();
    return QRect(x + w - 16, (h - 12) / 2, 12, 12);
}

void FilterHeader::paintSection(QPainter *p, const QRect &rect, int logicalIndex) const
{
    // The base section is painted into the top part only, leaving the filter row area for the
    // cells. save and restore keep the painter state clean for the arrow.
    const QRect top(rect.left(), rect.top(), rect.width(), baseHeight());
    p->save();
    QHeaderView::paintSection(p, top, logicalIndex);
    p->restore();
    // No arrow is drawn on the indicator section or on sections 24 px wide or narrower.
    if (logicalIndex > 0 && rect.width() > 24) {
        // The values drop-down.
        const QRect r = dropDownRect(logicalIndex).translated(0, rect.top());
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(palette().color(QPalette::ButtonText));
        const QPointF c = r.center();
        // A downward triangle 7 px wide and 4 px tall around the square's centre.
        p->drawPolygon(QPolygonF({QPointF(c.x() - 3.5, c.y() - 1.5), QPointF(c.x() + 3.5, c.y() - 1.5), QPointF(c.x(), c.y() + 2.5)}));
        p->restore();
    }
}

void FilterHeader::mousePressEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    const int section = logicalIndexAt(pos);
    // A left press on a field section's arrow opens that field's values menu below the arrow; the
    // menu is deleted on close. The return keeps the base class from starting a section move or a
    // click.
    if (e->button() == Qt::LeftButton && section > 0 && pos.y() < baseHeight() && dropDownRect(section).contains(pos)) {
        QMenu *m = valuesMenu(section - 1, this);
        m->setAttribute(Qt::WA_DeleteOnClose);
        m->popup(mapToGlobal(dropDownRect(section).bottomLeft()));
        return;
    }
    // Remembers the left-pressed section and point, so mouseMoveEvent can detect a drag out of the
    // header. Any other button clears the section.
    m_pressSection = e->button() == Qt::LeftButton ? section : -1;
    m_pressPos = pos;
    QHeaderView::mousePressEvent(e);
}

void FilterHeader::mouseMoveEvent(QMouseEvent *e)
{
    const QPoint pos = e->position().toPoint();
    // Once the pointer is more than the drag distance above the header's top (negative y) while a
    // field section is held, the move becomes a column drag.
    if ((e->buttons() & Qt::LeftButton) && m_pressSection > 0 && pos.y() < -QApplication::startDragDistance()) {
        // Dragged up out of the header: towards the group-by box. End the
        // header's own section move first, without it counting as a click.
        const int section = m_pressSection;
        m_pressSection = -1;
        m_suppressClick = true;
        // A made-up release at the press point ends the base class's section move. m_suppressClick
        // makes any sectionClicked it causes restore the sort indicator instead of asking for a
        // sort.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos), QPointF(mapToGlobal(m_pressPos)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QHeaderView::mouseReleaseEvent(&release);
        m_suppressClick = false;
        auto *drag = new QDrag(this);
        auto *mime = new QMimeData;
        // The payload is the field number as decimal digits: section 3 sends "2".
        mime->setData(QString::fromLatin1(kColumnMime), QByteArray::number(section - 1));
        drag->setMimeData(mime);
        const QRect r(sectionViewportPosition(section), 0, sectionSize(section), baseHeight());
        // The drag image is the section's caption part, grabbed from the viewport.
        drag->setPixmap(viewport()->grab(r));
        // exec runs until the drop ends, and the return keeps this move from reaching the base
        // class.
        drag->exec(Qt::MoveAction);
        return;
    }
    QHeaderView::mouseMoveEvent(e);
}

void FilterHeader::mouseReleaseEvent(QMouseEvent *e)
{
    // Clears the pressed section, so a later move without a press cannot start a drag.
    m_pressSection = -1;
    QHeaderView::mouseReleaseEvent(e);
}

void FilterHeader::contextMenuEvent(QContextMenuEvent *e)
{
    const int section = logicalIndexAt(e->pos());
    // Only a right click on a field's caption part opens the menu. The indicator and the filter
    // row get nothing, and the event is not passed on.
    if (section > 0 && e->pos().y() < baseHeight())
        showHeaderMenu(section - 1, e->globalPos());
}

void FilterHeader::showEvent(QShowEvent *e)
{
    QHeaderView::showEvent(e);
    // The first showing is the first time the cells' and the placeholder's
    // final places are known.
    relayout();
}

bool FilterHeader::eventFilter(QObject *obj, QEvent *e)
{
    // A press on the placeholder picks the section under it and focuses that field's cell; a press
    // beyond any field section falls back to section 1, the first field. The press is consumed.
    if (obj == m_placeholder && e->type() == QEvent::MouseButtonPress) {
        // Adding the placeholder's x turns the press position into header x, because the
        // placeholder is laid out in header coordinates.
        const int x = static_cast<QMouseEvent *>(e)->position().toPoint().x() + m_placeholder->x();
        int section = logicalIndexAt(x);
        if (section <= 0 || size_t(section - 1) >= m_cells.size())
            section = 1;
        m_placeholder->hide();
        if (QWidget *w = filterCell(section - 1))
            w->setFocus(Qt::MouseFocusReason);
        return true;
    }
    // Focus changes in any cell arrive here because each cell installs this filter, and the
    // placeholder depends on focus.
    if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)
        updatePlaceholder();
    return QHeaderView::eventFilter(obj, e);
}


// Each cell shows the value of the first condition on its field that isRowCondition accepts. Cells
// with no such condition are cleared, so the row mirrors the list exactly.
void FilterHeader::showConditions(const std::vector<FilterCondition> &conditions)
{
    for (size_t f = 0; f < m_cells.size(); ++f) {
        QString text;
        for (const FilterCondition &c : conditions)
            if (c.column == int(f) && isRowCondition(c)) {
                text = c.value;
                break;
            }
        setCellText(int(f), text);
    }
}

// Applies a layout only when the header has one section per width plus the indicator; otherwise it
// does nothing. Moving order's fields to visual 1, 2 and so on puts them in that sequence: order
// {2, 0} moves section 3 to visual 1, then section 1 to visual 2. A width of 0 or less becomes
// 100, and the indicator is fixed at 14 px.
void FilterHeader::setColumnLayout(const std::vector<int> &order, const std::vector<bool> &shown, const std::vector<int> &widths)
{
    const int n = int(widths.size());
    if (count() != n + 1)
        return;
    resizeSection(0, 14);
    setSectionResizeMode(0, QHeaderView::Fixed);
    int visual = 1;
    for (int f : order)
        moveSection(visualIndex(f + 1), visual++);
    for (int f = 0; f < n; ++f) {
        setSectionHidden(f + 1, !shown[size_t(f)]);
        resizeSection(f + 1, widths[size_t(f)] > 0 ? widths[size_t(f)] : 100);
    }
    // Emitting the model's headerDataChanged for every section runs this header's handler, which
    // drops the cached hint and renames the cells, and lets other listeners repaint their
    // captions.
    Q_EMIT model()->headerDataChanged(Qt::Horizontal, 0, n);
    relayout();
}

void FilterHeader::setSortState(int field, Qt::SortOrder order)
{
    // Keeps the real sort, so a click that is not a sort can restore the indicator. Field -1
    // clears the indicator; any other field maps to section field + 1.
    m_sortField = field;
    m_sortOrder = order;
    setSortIndicator(field >= 0 ? field + 1 : -1, order);
}

void FilterHeader::onSectionClicked(int section)
{
    const int field = section - 1;
    if (m_suppressClick || field < 0) {
        // Not a sort: put the indicator back where the sort is.
        setSortState(m_sortField, m_sortOrder);
        return;
    }
    // The request carries the next order, and the indicator itself waits for setSortState. With
    // field 2 sorted ascending, a click on section 3 asks for field 2 descending, and a click on
    // section 1 asks for field 0 ascending.
    Q_EMIT sortRequested(field, m_sortField == field && m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder
                                                                                          : Qt::AscendingOrder);
}

// The menu is parented to parent or to this, and the caller shows it and handles its deletion. A
// field outside the cells yields an empty menu.
QMenu *FilterHeader::valuesMenu(int field, QWidget *parent)
{
    auto *m = new QMenu(parent ? parent : this);
    m->setObjectName(QStringLiteral("valuesMenu"));
    if (field < 0 || size_t(field) >= m_cells.size())
        return m;
    // Each action captures the field and an optional condition by value, so it still works after
    // this call returns. An empty optional means clear.
    auto pick = [this, m, field](const QString &text, std::optional<FilterCondition> c) {
        QAction *a = m->addAction(text);
        connect(a, &QAction::triggered, this, [this, field, c] {
            if (c)
                Q_EMIT conditionPicked(field, *c);
            else
                Q_EMIT conditionCleared(field);
        });
        return a;
    };
    pick(QStringLiteral("(All)"), std::nullopt);
    pick(QStringLiteral("(Blanks)"), FilterCondition{field, FilterOp::IsNull, {}, false});
    pick(QStringLiteral("(Non blanks)"), FilterCondition{field, FilterOp::IsNotNull, {}, false});
    m->addSeparator();
    // A menu of a million entries helps nobody: the first thousand values, in order.
    constexpr int kMax = 1000;
    // Asks for one value more than the limit so that a longer list can be detected: 1001 values
    // give 1000 entries plus a disabled ellipsis. Without a value source, only the fixed entries
    // appear.
    const QStringList values = m_values ? m_values(field, kMax + 1) : QStringList();
    for (qsizetype i = 0; i < values.size() && i < kMax; ++i)
        pick(values[i], FilterCondition{field, FilterOp::Equal, values[i], false, nullptr, true});
    if (values.size() > kMax)
        m->addAction(QStringLiteral("…"))->setEnabled(false);
    return m;
}

void FilterHeader::showHeaderMenu(int field, const QPoint &globalPos)
{
    // Deleted on close. The values menu is created as its child, so it goes with it.
    auto *m = new QMenu(this);
    m->setObjectName(QStringLiteral("headerMenu"));
    m->setAttribute(Qt::WA_DeleteOnClose);
    // act connects an action to a member signal pointer, capturing the arguments by value, so one
    // helper serves signals with zero, one or two parameters.
    auto act = [this, m](const QString &text, auto signal, auto... args) {
        connect(m->addAction(text), &QAction::triggered, this, [this, signal, args...] { Q_EMIT(this->*signal)(args...); });
    };
    act(QStringLiteral("Sort Ascending"), &FilterHeader::sortRequested, field, Qt::AscendingOrder);
    act(QStringLiteral("Sort Descending"), &FilterHeader::sortRequested, field, Qt::DescendingOrder);
    act(QStringLiteral("Clear Sorting"), &FilterHeader::clearSortRequested);
    m->addSeparator();
    act(QStringLiteral("Group By This Column"), &FilterHeader::groupRequested, field);
    act(QStringLiteral("Remove Grouping"), &FilterHeader::clearGroupingRequested);
    m->addSeparator();
    QMenu *values = valuesMenu(field, m);
    values->setTitle(QStringLiteral("Filter Values"));
    m->addMenu(values);
    m->popup(globalPos);
}

} // namespace grid
