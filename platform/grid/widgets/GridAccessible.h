#pragma once
// What a screen reader reads of the grid. Narrator and NVDA (through UI
// Automation) and Orca (through AT-SPI) read a grid through Qt's table
// interface; our view is a QAbstractItemView of its own, which Qt knows
// nothing of, so without this it would read as an empty client area.
//
// The view is a table of its display lines (rows and group lines) by its shown
// columns in their order on screen; a cell's text is what the view paints, a
// group line one cell across the row. The footer's cells are named after
// their columns. Interfaces are made only when an assistive technology asks
// for them, and events are sent only while one listens
// (QAccessible::isActive()): with none, the view pays one check per move.
#include <QAccessibleWidget>
#include <functional>

namespace grid {

class FooterStrip;
class GridView;

namespace accessibility {

// Teaches Qt the grid's interfaces (once per program; later calls do nothing).
void install();
// Sends the view's events while an assistive technology listens: focus when
// the focused cell moves, a value change when the focused cell's shown text
// changes (an edit committed, a check box toggled), selection changes.
void follow(GridView *view);

// Where the grid's events go: by default Qt, which passes them on while a
// reader listens. A test listens here instead: Qt turns accessibility on only
// from its platform layer, when a reader connects, and the offscreen
// platform the tests run on has none. An empty listener gives Qt back.
using Listener = std::function<void(QAccessibleEvent *event)>;
void setListener(Listener listener);

// The table a GridView reads as; exposed for the cells and the tests.
class GridTable : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridTable(GridView *view);
    ~GridTable() override;

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    int childCount() const override;
    QAccessibleInterface *child(int index) const override;
    int indexOfChild(const QAccessibleInterface *child) const override;
    QAccessibleInterface *childAt(int x, int y) const override;
    QAccessibleInterface *focusChild() const override;
    void *interface_cast(QAccessible::InterfaceType t) override;

    QAccessibleInterface *caption() const override { return nullptr; }
    QAccessibleInterface *summary() const override { return nullptr; }
    QAccessibleInterface *cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface *> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; } // the view selects whole rows
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override;
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent *event) override;

    GridView *view() const;
    // The cell of a model index as the table has it (a group line's one
    // cell, a row's first shown cell for its indicator); and its child number.
    QAccessibleInterface *cellOf(int line, int section) const;
    QAccessibleInterface *headerCell(int section) const;
    // The child number of a cell, -1 when the table has no such cell.
    static int childIndex(const GridView *view, int line, int section);

private:
    struct Private;
    Private *d;
};

} // namespace accessibility
} // namespace grid
