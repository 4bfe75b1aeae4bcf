#pragma once
// The view of the grid's lines: draws the lines the screen shows and nothing
// else, the focused cell and its keyboard moves, group lines across the row
// and their opening and closing. It keeps no state per line: a change of the
// number of lines costs the same for a hundred lines as for a million.
#include "platform/grid/widgets/GridSelectionModel.h"
#include "platform/grid/widgets/GridStyle.h"
#include <QAbstractItemView>
#include <functional>
#include <vector>

class QHeaderView;

namespace grid {

class GridModel;

class GridView : public QAbstractItemView {
    Q_OBJECT
public:
    GridView(GridModel *model, QWidget *parent);
    // Installs the column header; the view does the sorting's clicks itself.
    void useHeader(QHeaderView *header);
    QHeaderView *header() const { return m_header; }
    void setGridStyle(const GridStyle &style);
    void setLeaveCheck(GridSelectionModel::LeaveCheck check);
    QString emptyText() const;

    void commitEditorData(QWidget *editor) { commitData(editor); }
    void closeEditorWith(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) { closeEditor(editor, hint); }

    // The lines laid out again from what the engine was told (the row it
    // keeps shown, the row it notes): open groups stay open, the focus goes
    // back to currentRow (or the first row).
    void rebuildRows(int currentRow);
    // A row came or went: the flat view follows at once (an inserted row is
    // the engine's pinned row by then); false when grouped (the rows are
    // rebuilt then). restoring(): true while the view restores itself.
    bool insertRowFlat(int row);
    bool removeRowFlat(int row);
    bool restoring() const { return m_restoring; }

    // Group lines: open or close one, as a click on its mark or its keys do.
    // The lines change only when `beforeLinesChange` agrees: a value typed
    // in an open editor goes in first, or, refused, nothing changes.
    bool isGroupOpen(int group) const;
    void setGroupOpen(int group, bool open);
    void setBeforeLinesChange(std::function<bool()> check) { m_beforeLinesChange = std::move(check); }
    int lineHeight() const { return m_lineHeight; }
    int firstShownLine() const;

    // Fields of the shown columns, in their order on screen.
    std::vector<int> visibleFields() const;
    int focusedRow() const; // table row, -1 when none
    int focusedField() const;
    // Where "N of M" counts from: the focused row among the shown ones, a group as its first row.
    int infoPosition() const;
    void focusRow(int row, int field = -1);
    void focusIndex(const QModelIndex &index);
    void moveBy(int rows);
    void moveCell(bool forward);
    int pageRows() const;
    // The selected rows (or the focused one) as tab-separated shown text.
    QString selectionText() const;

    QRect visualRect(const QModelIndex &index) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint &point) const override;

Q_SIGNALS:
    void moveCellRequested(bool forward); // Enter, Shift+Enter
    void insertRequested();
    void copyRequested();
    void deleteRequested();
    void cancelRequested();

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void paintEvent(QPaintEvent *e) override;

private:
    int lineAt(int y) const; // -1 below the last line
    int groupIndent(int level) const { return 16 * (level + 1); }
    QRect markRect(const QRect &line, int level) const;
    void drawGroupLine(QPainter *p, const QModelIndex &index, const QRect &rect) const;
    int neighbourColumn(int column, bool forward) const;
    void modelChanged();

    GridModel *m_model;
    GridSelectionModel *m_selection;
    QHeaderView *m_header = nullptr;
    GridStyle m_style;
    int m_lineHeight = 20;
    bool m_restoring = false;
    std::function<bool()> m_beforeLinesChange;
};

} // namespace grid
