/*
 * Exposes the grid to assistive technology through Qt's accessibility framework: a factory maps
 * the grid frame, the filter header, the view and the footer strip to interfaces, and install
 * registers that factory once. GridTable presents the view as a table whose columns are the shown
 * fields in screen order. Its children are numbered with the header cells first, then each line's
 * cells row by row. Cell interfaces are made on demand and cached by line and section until the
 * model's lines change, while footer cells are cached by section. A Follower attached by follow
 * turns current-index, selection and data changes into focus, selection and value events, sent to
 * a listener when one is set, else to Qt.
 */
#include "platform/grid/widgets/GridAccessible.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/FooterStrip.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/widgets/GridView.h"
#include "platform/pg/FieldType.h"
#include <QHeaderView>
#include <QPointer>
#include <algorithm>
#include <climits>
#include <functional>
#include <unordered_map>

namespace grid::accessibility {

namespace {

// The view's model must be a GridModel; the cast does not check.
GridModel *modelOf(const GridView *view) { return static_cast<GridModel *>(view->model()); }

// The model sections of the table's columns: the shown fields in their order on screen.
std::vector<int> tableSections(const GridView *view)
{
    std::vector<int> out;
    // Table column c is the section of the c-th entry of visibleFields().
    for (int field : view->visibleFields())
        out.push_back(GridModel::columnOf(field));
    return out;
}

int columnOfSection(const std::vector<int> &sections, int section)
{
    // Gives the table column of a section, or -1 when the section is not in the list.
    const auto it = std::find(sections.begin(), sections.end(), section);
    return it == sections.end() ? -1 : int(it - sections.begin());
}

// The section a cell is known by: a row's indicator or a hidden column reads
// as the line's first shown cell. A group line has a cell in every column
// too, so that a reader finds each column's header through any line and
// speaks the caption once. -1: the table has no columns.
int cellSection(const std::vector<int> &sections, int section)
{
    if (sections.empty())
        return -1;
    // With sections {3, 1, 2}, section 0 maps to 3 and section 2 stays 2.
    return columnOfSection(sections, section) < 0 ? sections.front() : section;
}

// The section of the cell the focus is on: a group line's caption cell
// wherever on the line the focus is, so the reader speaks the caption.
int focusSection(const GridView *view, int line, int section)
{
    const std::vector<int> sections = tableSections(view);
    // On a group line, the focus always lands on the first shown column, whatever column is
    // current.
    if (!sections.empty() && modelOf(view)->engine().lineGroup(line) >= 0)
        return sections.front();
    return cellSection(sections, section);
}

// The text the view paints in a cell: the delegate's display text, a check
// box as the value it shows; a group line's caption in its first shown
// column, painted across the line, and nothing in the others.
QString shownText(const GridView *view, int line, int section)
{
    const GridModel *model = modelOf(view);
    if (model->engine().lineGroup(line) >= 0) {
        const std::vector<int> sections = tableSections(view);
        if (sections.empty() || section != sections.front())
            return {};
        return model->index(line, 0).data(Qt::DisplayRole).toString(); // the line's caption
    }
    const QModelIndex index = model->index(line, section);
    // A cell with a check state is read as the model's text for its row and field, the value the
    // box shows.
    const QVariant check = index.data(Qt::CheckStateRole);
    if (!check.isValid())
        return index.data(Qt::DisplayRole).toString();
    if (check.toInt() == Qt::PartiallyChecked)
        return {}; // no value: the box is drawn neither checked nor not
    return model->cellText(model->logicalRow(index), GridModel::fieldOf(section));
}

quint64 cellKey(int line, int section) { return (quint64(quint32(line)) << 32) | quint32(section); }

// Child interfaces made when first asked for and kept (an assistive
// technology knows them by their id) until what they stand for moves.
class ChildCache {
public:
    ChildCache() = default;
    ChildCache(const ChildCache &) = delete;
    ChildCache &operator=(const ChildCache &) = delete;
    ~ChildCache() { clear(); }
    QAccessibleInterface *get(quint64 key, const std::function<QAccessibleInterface *()> &make)
    {
        // A registered interface is reused only while Qt still knows its id; otherwise it is made
        // again and its key re-registered.
        if (const auto it = m_ids.find(key); it != m_ids.end())
            if (QAccessibleInterface *iface = QAccessible::accessibleInterface(it->second))
                return iface;
        QAccessibleInterface *iface = make();
        // Registering hands the interface to Qt; the cache keeps only its id.
        m_ids[key] = QAccessible::registerAccessibleInterface(iface);
        return iface;
    }
    void clear()
    {
        // Deletes every interface made so far through Qt, so later requests build new ones for the
        // current lines.
        for (const auto &[key, id] : m_ids)
            QAccessible::deleteAccessibleInterface(id);
        m_ids.clear();
    }

private:
    std::unordered_map<quint64, QAccessible::Id> m_ids;
};

// A selection list of a million rows would make a million interfaces at the
// request of a reader that announces a count anyway: the cells listed stop here.
constexpr int kMaxListedCells = 10000;

// A cell of the table, or (line -1) a column header. Positions are kept as
// numbers: the table forgets its cells whenever the lines move.
class Cell : public QAccessibleInterface, public QAccessibleTableCellInterface, public QAccessibleValueInterface {
public:
    Cell(GridTable *table, int line, int section) : m_table(table), m_line(line), m_section(section) {}

    bool isValid() const override
    {
        // A cell is valid while its line and section lie inside the model and its section is the
        // indicator or a shown column. A header cell's line of -1 passes the row test.
        const GridView *v = m_table->view();
        if (!v || m_section < 0)
            return false;
        const GridModel *m = modelOf(v);
        if (m_line >= m->rowCount() || m_section >= m->columnCount())
            return false;
        return m_section == 0 || !(v->header() && v->header()->isSectionHidden(m_section));
    }
    // The cell has no QObject of its own and is reached only through the table.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_table->window(); }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override { return m_table; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        const GridModel *m = modelOf(m_table->view());
        // A header cell is named by the column caption and has no value.
        if (m_line < 0)
            return t == QAccessible::Name ? m->headerData(m_section, Qt::Horizontal).toString() : QString();
        // Name and Value both return the painted text, so a reader gets the same words either way.
        return t == QAccessible::Name || t == QAccessible::Value ? shownText(m_table->view(), m_line, m_section) : QString();
    }

    // For a header cell, the header section across the header's full height; for a body cell, the
    // view's visual rectangle. Each is shifted by its viewport's global origin.
    QRect rect() const override
    {
        if (!isValid())
            return {};
        const GridView *v = m_table->view();
        if (m_line < 0) {
            const QHeaderView *h = v->header();
            if (!h)
                return {};
            const QRect r(h->sectionViewportPosition(m_section), 0, h->sectionSize(m_section), h->height());
            return r.translated(h->viewport()->mapToGlobal(QPoint(0, 0)));
        }
        const QRect r = v->visualRect(modelOf(v)->index(m_line, m_section));
        return r.translated(v->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::Role role() const override { return m_line < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const GridView *v = m_table->view();
        const QRect shown = v->viewport()->rect();
        if (m_line < 0) {
            s.readOnly = true;
            return s;
        }
        const GridModel *m = modelOf(v);
        const QModelIndex index = m->index(m_line, m_section);
        // A cell outside the viewport is marked offscreen and invisible, but stays selectable and
        // focusable.
        if (!v->visualRect(index).intersects(shown))
            s.offscreen = s.invisible = true;
        s.selectable = s.focusable = true;
        s.multiSelectable = s.extSelectable = true;
        s.selected = isSelected();
        const QModelIndex current = v->currentIndex();
        // Focused means the view has focus and the current index's focus section on the same line
        // is this cell's section, so on a group line the caption cell holds the focus.
        s.focused = v->hasFocus() && current.isValid() && current.row() == m_line &&
                    focusSection(v, current.row(), current.column()) == m_section;
        // Group lines are expandable, take their open state from GroupOpenRole, are never
        // editable, and report no check state.
        if (m->groupId(index) >= 0) {
            s.expandable = true;
            s.expanded = index.data(GridModel::GroupOpenRole).toBool();
            s.collapsed = !s.expanded;
            s.readOnly = true;
            return s;
        }
        s.readOnly = !(m->flags(index) & Qt::ItemIsEditable);
        s.editable = !s.readOnly;
        const QVariant check = index.data(Qt::CheckStateRole);
        if (check.isValid()) {
            s.checkable = true;
            s.checked = check.toInt() == Qt::Checked;
            s.checkStateMixed = check.toInt() == Qt::PartiallyChecked;
        }
        return s;
    }

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Header cells expose no extra interfaces. Body cells give the table-cell interface, and
        // the value interface only for number fields.
        if (m_line < 0)
            return nullptr;
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface *>(this);
        if (t == QAccessible::ValueInterface && isNumber())
            return static_cast<QAccessibleValueInterface *>(this);
        return nullptr;
    }

    // A number's cell has a value, the number it shows; a text, a date or a
    // group line has none a reader could raise or lower. It changes through
    // the view's editors, which check it.
    bool isNumber() const
    {
        if (!isValid())
            return false;
        const GridModel *m = modelOf(m_table->view());
        const QModelIndex index = m->index(m_line, m_section);
        if (m->groupId(index) >= 0)
            return false;
        const auto type = pg::FieldType(index.data(GridModel::FieldTypeRole).toInt());
        return type == pg::FieldType::Number || type == pg::FieldType::Integer;
    }
    QVariant currentValue() const override
    {
        // The value is the shown text parsed as a number; text that parseNumber rejects gives an
        // empty QVariant.
        const auto v = GridEngine::parseNumber(text(QAccessible::Value));
        return v ? QVariant(*v) : QVariant();
    }
    void setCurrentValue(const QVariant &) override {}
    // No bounds and no step are reported.
    QVariant maximumValue() const override { return {}; }
    QVariant minimumValue() const override { return {}; }
    QVariant minimumStepSize() const override { return {}; }

    bool isSelected() const override
    {
        const GridView *v = m_table->view();
        // Header cells are never selected.
        return isValid() && m_line >= 0 && v->selectionModel()->isSelected(modelOf(v)->index(m_line, m_section));
    }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        // Header cells and indicator cells have no column header; the others point to their
        // section's cached header cell.
        if (!isValid() || m_section == 0)
            return {};
        return {m_table->headerCell(m_section)};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    // The column index is the position among the shown sections, which differs from the section
    // number once columns move.
    int columnIndex() const override { return isValid() ? columnOfSection(tableSections(m_table->view()), m_section) : -1; }
    int rowIndex() const override { return isValid() ? m_line : -1; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface *table() const override { return m_table; }

    int line() const { return m_line; }
    int section() const { return m_section; }

private:
    GridTable *m_table;
    int m_line;
    int m_section;
};

} // namespace

// ---- the table -------------------------------------------------------------

struct GridTable::Private {
    // Held by QPointer, so every method sees a destroyed view as null.
    QPointer<GridView> view;
    ChildCache cells;
    ChildCache headers;
    // Kept so the destructor can disconnect: the lambdas capture this, but the connections'
    // context is the view, which can outlive the table.
    std::vector<QMetaObject::Connection> connections;
};

GridTable::GridTable(GridView *view) : QAccessibleWidget(view, QAccessible::Table), d(new Private)
{
    d->view = view;
    // Cells are known by their line: when lines come, go or move, the cells
    // made so far stand for other lines, and are made again when asked for.
    auto forgetCells = [this] { d->cells.clear(); };
    // Header cells are keyed by section, so they survive line changes and go only on a model
    // reset.
    auto forgetAll = [this] {
        d->cells.clear();
        d->headers.clear();
    };
    const QAbstractItemModel *m = view->model();
    d->connections = {
        QObject::connect(m, &QAbstractItemModel::modelReset, view, forgetAll),
        QObject::connect(m, &QAbstractItemModel::layoutChanged, view, forgetCells),
        QObject::connect(m, &QAbstractItemModel::rowsInserted, view, forgetCells),
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, view, forgetCells),
        QObject::connect(m, &QAbstractItemModel::rowsMoved, view, forgetCells),
    };
}

GridTable::~GridTable()
{
    for (const auto &c : d->connections)
        QObject::disconnect(c);
    delete d;
}

GridView *GridTable::view() const { return d->view; }

QString GridTable::text(QAccessible::Text t) const
{
    // A reader names the table on entering it: the name a screen gave the
    // view, else its window's title.
    QString s = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && s.isEmpty() && d->view)
        s = d->view->window()->windowTitle();
    return s;
}

QAccessible::State GridTable::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    // The view selects whole lines in ranges, hence both multiple and extended selection.
    s.multiSelectable = s.extSelectable = true;
    return s;
}

// Only shown fields count as table columns; the indicator and hidden fields do not.
int GridTable::columnCount() const { return d->view ? int(d->view->visibleFields().size()) : 0; }

int GridTable::rowCount() const { return d->view ? d->view->model()->rowCount() : 0; }

int GridTable::childIndex(const GridView *view, int line, int section)
{
    const std::vector<int> sections = tableSections(view);
    const qint64 columns = qint64(sections.size());
    if (line < 0)
        return columnOfSection(sections, section);
    // A section off the table maps to the first shown cell, the same key cellOf uses, so the index
    // and the cached cell agree.
    const int key = cellSection(sections, section);
    if (key < 0 || line >= view->model()->rowCount())
        return -1;
    const qint64 index = columns + qint64(line) * columns + columnOfSection(sections, key);
    return index > INT_MAX ? -1 : int(index);
}

int GridTable::childCount() const
{
    // Computed in 64 bits and capped at INT_MAX, since a million lines times many columns exceeds
    // int.
    const qint64 columns = columnCount();
    return int(std::min<qint64>(INT_MAX, columns + qint64(rowCount()) * columns));
}

QAccessibleInterface *GridTable::child(int index) const
{
    // Reverses childIndex: indexes below the column count are headers in screen order, and the
    // rest split into row and column. With 4 columns, index 14 gives row 2, column 2.
    const int columns = columnCount();
    if (index < 0 || columns == 0)
        return nullptr;
    if (index < columns)
        return headerCell(tableSections(d->view)[size_t(index)]);
    index -= columns;
    return cellAt(index / columns, index % columns);
}

int GridTable::indexOfChild(const QAccessibleInterface *child) const
{
    // Only this table's valid Cell interfaces have an index.
    const auto *cell = dynamic_cast<const Cell *>(child);
    if (!cell || cell->table() != this || !cell->isValid())
        return -1;
    return childIndex(d->view, cell->line(), cell->section());
}

QAccessibleInterface *GridTable::childAt(int x, int y) const
{
    // Hit-tests the header first, where field sections give header cells and the indicator gives
    // nothing, then the view's viewport. A point in neither gives nullptr.
    if (!d->view)
        return nullptr;
    const QPoint global(x, y);
    if (const QHeaderView *h = d->view->header(); h && h->isVisible()) {
        const QPoint p = h->viewport()->mapFromGlobal(global);
        if (h->viewport()->rect().contains(p)) {
            const int section = h->logicalIndexAt(p.x());
            return section > 0 ? headerCell(section) : nullptr;
        }
    }
    const QPoint p = d->view->viewport()->mapFromGlobal(global);
    if (!d->view->viewport()->rect().contains(p))
        return nullptr;
    const QModelIndex index = d->view->indexAt(p);
    return index.isValid() ? cellOf(index.row(), index.column()) : nullptr;
}

QAccessibleInterface *GridTable::focusChild() const
{
    const QModelIndex current = d->view ? d->view->currentIndex() : QModelIndex();
    // With no current index, the widget's default answer is used.
    if (!current.isValid())
        return QAccessibleWidget::focusChild();
    return cellOf(current.row(), focusSection(d->view, current.row(), current.column()));
}

void *GridTable::interface_cast(QAccessible::InterfaceType t)
{
    if (t == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(t);
}

QAccessibleInterface *GridTable::cellOf(int line, int section) const
{
    if (!d->view || line < 0 || line >= rowCount())
        return nullptr;
    // Every body-cell lookup ends here. cellSection normalises the section, so the indicator,
    // hidden sections and the first shown section share one cached interface per line.
    const int key = cellSection(tableSections(d->view), section);
    if (key < 0)
        return nullptr;
    // The cache is filled from const methods, and the cell keeps a non-const table pointer.
    auto *self = const_cast<GridTable *>(this);
    return d->cells.get(cellKey(line, key), [&] { return new Cell(self, line, key); });
}

QAccessibleInterface *GridTable::headerCell(int section) const
{
    // Section 0, the indicator, has no header cell.
    if (!d->view || section <= 0)
        return nullptr;
    auto *self = const_cast<GridTable *>(this);
    return d->headers.get(cellKey(-1, section), [&] { return new Cell(self, -1, section); });
}

QAccessibleInterface *GridTable::cellAt(int row, int column) const
{
    // Row and column are table coordinates: column c is the c-th shown section.
    if (!d->view || row < 0 || column < 0 || row >= rowCount())
        return nullptr;
    const std::vector<int> sections = tableSections(d->view);
    if (size_t(column) >= sections.size())
        return nullptr;
    return cellOf(row, sections[size_t(column)]);
}

QString GridTable::columnDescription(int column) const
{
    const std::vector<int> sections = d->view ? tableSections(d->view) : std::vector<int>();
    if (column < 0 || size_t(column) >= sections.size())
        return {};
    return d->view->model()->headerData(sections[size_t(column)], Qt::Horizontal).toString();
}

QList<int> GridTable::selectedRows() const
{
    // The view selects whole lines: the selection's ranges, merged.
    QList<int> rows;
    if (!d->view)
        return rows;
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &r : d->view->selectionModel()->selection())
        spans.emplace_back(r.top(), r.bottom());
    // Sorting by top lets one pass merge the ranges, and next skips lines already listed: ranges
    // 2-5 and 4-7 give 2 through 7 once.
    std::sort(spans.begin(), spans.end());
    int next = 0; // the first line not listed yet: ranges may overlap
    for (const auto &[top, bottom] : spans) {
        for (int line = std::max(top, next); line <= bottom; ++line)
            rows.append(line);
        next = std::max(next, bottom + 1);
    }
    return rows;
}

int GridTable::selectedRowCount() const { return int(selectedRows().size()); }

int GridTable::selectedCellCount() const
{
    // Each selected line counts all shown columns, and the product is capped at INT_MAX.
    return int(std::min<qint64>(INT_MAX, qint64(selectedRowCount()) * columnCount()));
}

QList<QAccessibleInterface *> GridTable::selectedCells() const
{
    QList<QAccessibleInterface *> out;
    const int columns = columnCount();
    for (int row : selectedRows()) {
        // Once kMaxListedCells cells are listed, the inner loop adds nothing more.
        for (int c = 0; c < columns && out.size() < kMaxListedCells; ++c) {
            QAccessibleInterface *cell = cellAt(row, c);
            if (cell)
                out.append(cell);
        }
    }
    return out;
}

bool GridTable::isRowSelected(int row) const
{
    return d->view && row >= 0 && row < rowCount() && d->view->selectionModel()->isRowSelected(row);
}

bool GridTable::selectRow(int row)
{
    if (!d->view || row < 0 || row >= rowCount())
        return false;
    // Selecting (row, 0) with the Rows flag takes the whole line.
    d->view->selectionModel()->select(d->view->model()->index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    return true;
}

bool GridTable::unselectRow(int row)
{
    if (!d->view || row < 0 || row >= rowCount())
        return false;
    d->view->selectionModel()->select(d->view->model()->index(row, 0), QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    return true;
}

void GridTable::modelChange(QAccessibleTableModelChangeEvent *event)
{
    // A reset also drops the header cells. Any change other than a data change can move lines, so
    // the cached cells go.
    if (event->modelChangeType() == QAccessibleTableModelChangeEvent::ModelReset)
        d->headers.clear();
    if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
        d->cells.clear();
}

// ---- the footer ------------------------------------------------------------

namespace {

class Footer;

// A footer cell: named after its column; its text and its value the sum it
// shows (a reader speaks a label's name and reads its text).
class FooterCell : public QAccessibleInterface, public QAccessibleTextInterface {
public:
    FooterCell(Footer *footer, int section) : m_footer(footer), m_section(section) {}
    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QString text(QAccessible::Text t) const override;
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State s;
        s.readOnly = true;
        s.invalid = !isValid();
        return s;
    }
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        // Only the text interface is offered, so the sum is read as text.
        return t == QAccessible::TextInterface ? static_cast<QAccessibleTextInterface *>(this) : nullptr;
    }
    int section() const { return m_section; }

    // The sum as read-only text: no caret, no selection.
    void selection(int, int *startOffset, int *endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int startOffset, int endOffset) const override
    {
        const QString v = text(QAccessible::Value);
        const int from = std::clamp(startOffset, 0, int(v.size()));
        // Offsets are clamped to the value's length, and a negative end means the end. For "1234",
        // (1, -1) gives "234" and (3, 10) gives "4".
        const int to = endOffset < 0 ? int(v.size()) : std::clamp(endOffset, from, int(v.size()));
        return v.mid(from, to - from);
    }
    int characterCount() const override { return int(text(QAccessible::Value).size()); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *startOffset, int *endOffset) const override
    {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    Footer *m_footer;
    int m_section;
};

class Footer : public QAccessibleWidget {
public:
    // Groups the footer's sum cells under the strip's widget interface.
    explicit Footer(FooterStrip *strip) : QAccessibleWidget(strip, QAccessible::Grouping) {}
    FooterStrip *strip() const { return static_cast<FooterStrip *>(widget()); }

    // The sections with a sum, in their order on screen.
    std::vector<int> sections() const
    {
        std::vector<int> out;
        const QHeaderView *h = strip()->header();
        if (!h)
            return out;
        // Walks visual positions, so the children follow screen order rather than section numbers.
        for (int v = 0; v < h->count(); ++v) {
            const int s = h->logicalIndex(v);
            if (!h->isSectionHidden(s) && strip()->sums().count(s))
                out.push_back(s);
        }
        return out;
    }
    int childCount() const override { return int(sections().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const std::vector<int> s = sections();
        if (index < 0 || size_t(index) >= s.size())
            return nullptr;
        const int section = s[size_t(index)];
        auto *self = const_cast<Footer *>(this);
        // Cells are cached by section. A section whose sum goes away stops being listed, and its
        // cached cell then reports itself invalid.
        return m_cells.get(quint64(section), [&] { return new FooterCell(self, section); });
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const auto *cell = dynamic_cast<const FooterCell *>(child);
        if (!cell)
            return -1;
        const std::vector<int> s = sections();
        const auto it = std::find(s.begin(), s.end(), cell->section());
        return it == s.end() ? -1 : int(it - s.begin());
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The point is mapped into strip coordinates and matched against each sum cell's
        // rectangle.
        const QPoint p = strip()->mapFromGlobal(QPoint(x, y));
        const std::vector<int> s = sections();
        for (size_t i = 0; i < s.size(); ++i)
            if (strip()->cellRect(s[i]).contains(p))
                return child(int(i));
        return nullptr;
    }

private:
    // mutable so that the const child() can fill it.
    mutable ChildCache m_cells;
};

bool FooterCell::isValid() const
{
    const FooterStrip *s = m_footer->strip();
    // Valid only while the strip and its header exist, the section has a sum, and the section is
    // shown.
    return s && s->header() && s->sums().count(m_section) && !s->header()->isSectionHidden(m_section);
}

QWindow *FooterCell::window() const { return m_footer->window(); }

QAccessibleInterface *FooterCell::parent() const { return m_footer; }

QString FooterCell::text(QAccessible::Text t) const
{
    if (!isValid())
        return {};
    const FooterStrip *s = m_footer->strip();
    // The name joins a fixed prefix with the column caption; the value is the sum text exactly as
    // painted.
    if (t == QAccessible::Name)
        return QStringLiteral("Total %1").arg(s->header()->model()->headerData(m_section, Qt::Horizontal).toString());
    if (t == QAccessible::Value)
        return s->sums().at(m_section);
    return {};
}

QRect FooterCell::rect() const
{
    if (!isValid())
        return {};
    const FooterStrip *s = m_footer->strip();
    // The strip-relative cell rectangle, moved into screen coordinates.
    return s->cellRect(m_section).translated(s->mapToGlobal(QPoint(0, 0)));
}

// The filter row: its boxes are widgets on the header, which the table's
// children (its header cells and rows) do not reach. It is read as a group of
// its boxes beside the table, a child of the grid.
class FilterRow : public QAccessibleWidget {
public:
    explicit FilterRow(FilterHeader *header) : QAccessibleWidget(header, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        // A fixed name for the group; other texts come from the widget.
        return t == QAccessible::Name ? QStringLiteral("Rand de filtrare") : QAccessibleWidget::text(t);
    }
    QAccessibleInterface *parent() const override
    {
        // Reports the header's grandparent, the widget that holds the view, as its parent,
        // matching Frame, which lists the filter row among its children. Without a grandparent,
        // the widget's default applies.
        const QWidget *view = widget()->parentWidget();
        if (view && view->parentWidget())
            return QAccessible::queryAccessibleInterface(view->parentWidget());
        return QAccessibleWidget::parent();
    }
};

// The grid as a whole: its parts, and the filter row, which sits inside the
// view's frame and would otherwise be out of a reader's walk.
class Frame : public QAccessibleWidget {
public:
    explicit Frame(QWidget *grid) : QAccessibleWidget(grid, QAccessible::Client) {}
    FilterHeader *filterRow() const
    {
        // Looks for the view among direct children only, and takes its header only when it is a
        // FilterHeader.
        const auto *view = widget()->findChild<GridView *>(QString(), Qt::FindDirectChildrenOnly);
        return view ? qobject_cast<FilterHeader *>(view->header()) : nullptr;
    }
    // The filter row is one extra child placed after the widget's own, at index
    // QAccessibleWidget::childCount().
    int childCount() const override { return QAccessibleWidget::childCount() + (filterRow() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        const int own = QAccessibleWidget::childCount();
        if (index == own && filterRow())
            return QAccessible::queryAccessibleInterface(filterRow());
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // The filter row's interface is recognised by its object, at the slot child() gives it.
        if (child && filterRow() && child->object() == filterRow())
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
};

// Qt calls the factory with the class name of each object that needs an interface. A name not
// listed, or an object that fails its cast, returns nullptr, leaving the object to Qt's other
// factories and defaults.
QAccessibleInterface *factory(const QString &key, QObject *object)
{
    // The grid is known here by its class name alone: the parts do not
    // include the assembly.
    if (key == QLatin1String("grid::DataGrid"))
        if (auto *w = qobject_cast<QWidget *>(object))
            return new Frame(w);
    if (key == QLatin1String(FilterHeader::staticMetaObject.className()))
        if (auto *header = qobject_cast<FilterHeader *>(object))
            return new FilterRow(header);
    if (key == QLatin1String(GridView::staticMetaObject.className()))
        if (auto *view = qobject_cast<GridView *>(object))
            return new GridTable(view);
    if (key == QLatin1String(FooterStrip::staticMetaObject.className()))
        if (auto *strip = qobject_cast<FooterStrip *>(object))
            return new Footer(strip);
    return nullptr;
}

// ---- events ------------------------------------------------------------------

Listener &listener()
{
    // One listener for the whole process, held in a function-local static.
    static Listener l;
    return l;
}

// Events are built only when a listener is set or Qt reports an active accessibility client.
bool listening() { return listener() || QAccessible::isActive(); }

void notify(QAccessibleEvent *event)
{
    // A set listener takes every event in Qt's place.
    if (listener())
        listener()(event);
    else
        QAccessible::updateAccessibility(event);
}

// Follows the view for the events a reader announces. It keeps the focused
// cell's text (one, not one per line) to tell an edit from a repaint.
class Follower : public QObject {
public:
    // Parented to the view, so it goes when the view does.
    explicit Follower(GridView *view) : QObject(view), m_view(view)
    {
        connect(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
                [this](const QModelIndex &current) { currentMoved(current); });
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this](const QItemSelection &selected, const QItemSelection &deselected) {
                    if (!listening())
                        return;
                    // Each cell that came into or left the selection, as a reader
                    // speaks "selected" (AT-SPI's state-changed:selected); a
                    // change of many lines (all of a million rows) is told as
                    // one change within the table.
                    if (cellCount(selected) + cellCount(deselected) <= kMaxCellEvents) {
                        // Removals are told before additions. With 8 shown columns, per-cell
                        // events cover at most 64 lines in one change (64 x 8 = 512); 65 lines get
                        // only the event below.
                        tellCells(deselected, QAccessible::SelectionRemove);
                        tellCells(selected, QAccessible::SelectionAdd);
                    }
                    // Sent for every change, after any per-cell events.
                    QAccessibleEvent e(m_view, QAccessible::SelectionWithin);
                    notify(&e);
                });
        connect(view->model(), &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &from, const QModelIndex &to) { changed(from, to); });
    }

private:
    static constexpr qint64 kMaxCellEvents = 512;
    qint64 cellCount(const QItemSelection &s) const
    {
        // Counts cells as lines times shown columns, in 64 bits.
        qint64 lines = 0;
        for (const QItemSelectionRange &r : s)
            lines += r.height();
        return lines * qint64(tableSections(m_view).size());
    }
    void tellCells(const QItemSelection &s, QAccessible::Event type)
    {
        const std::vector<int> sections = tableSections(m_view);
        for (const QItemSelectionRange &r : s)
            for (int line = r.top(); line <= r.bottom(); ++line)
                for (int section : sections) {
                    // Child numbers match GridTable's, so each event names the interface a reader
                    // gets from child().
                    const int child = GridTable::childIndex(m_view, line, section);
                    if (child < 0)
                        continue;
                    QAccessibleEvent e(m_view, type);
                    e.setChild(child);
                    notify(&e);
                }
    }

    void currentMoved(const QModelIndex &current)
    {
        if (!listening() || !current.isValid())
            return;
        // The new cell's text is recorded before the focus check, so a later data change can be
        // compared even while the view is unfocused.
        m_line = current.row();
        m_section = current.column();
        m_text = shownText(m_view, m_line, m_section);
        // A focus on another widget (an editor, the filter row) is that widget's to tell.
        if (!m_view->hasFocus())
            return;
        // On a group line, the event names the caption cell, matching focusChild.
        const int child = GridTable::childIndex(m_view, current.row(), focusSection(m_view, current.row(), current.column()));
        if (child < 0)
            return;
        QAccessibleEvent e(m_view, QAccessible::Focus);
        e.setChild(child);
        notify(&e);
    }

    void changed(const QModelIndex &from, const QModelIndex &to)
    {
        if (!listening())
            return;
        const QModelIndex current = m_view->currentIndex();
        // Only a change whose range covers the current cell matters.
        if (!current.isValid() || current.row() < from.row() || current.row() > to.row() ||
            current.column() < from.column() || current.column() > to.column())
            return;
        const QString text = shownText(m_view, current.row(), current.column());
        const bool known = current.row() == m_line && current.column() == m_section;
        if (known && text == m_text)
            return; // repainted, not changed (the row went into editing, or was posted)
        m_line = current.row();
        m_section = current.column();
        m_text = text;
        // A cell not seen before (a reader that came after the focus) is
        // noted: what it showed before is not known.
        if (!known)
            return;
        // childIndex normalises the current column the way cellOf does, so the event names the
        // cached cell.
        const int child = GridTable::childIndex(m_view, current.row(), current.column());
        if (child < 0)
            return;
        QAccessibleValueChangeEvent e(m_view, text);
        e.setChild(child);
        notify(&e);
    }

    GridView *m_view;
    int m_line = -1;
    int m_section = -1;
    QString m_text;
};

} // namespace

void install()
{
    // The function-local static installs the factory once, however often install runs.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void setListener(Listener l) { listener() = std::move(l); }

void follow(GridView *view)
{
    install();
    // Installs the factory first, then attaches a Follower owned by the view.
    new Follower(view);
}

} // namespace grid::accessibility
