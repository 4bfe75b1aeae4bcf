#pragma once
// The tree view of the grid's rows: owns drawing the rows, the focused cell
// and its keyboard moves, and which groups stay open when the rows change.
#include "GridSelectionModel.h"
#include "GridStyle.h"
#include <QTreeView>
#include <vector>

namespace grid {

class GridModel;

class GridView : public QTreeView {
    Q_OBJECT
public:
    GridView(GridModel *model, QWidget *parent);
    // Installs the column header; the view does the sorting's clicks itself.
    void useHeader(QHeaderView *header);
    void setGridStyle(const GridStyle &style);
    void setLeaveCheck(GridSelectionModel::LeaveCheck check);
    QString emptyText() const;

    void commitEditorData(QWidget *editor) { commitData(editor); }
    void closeEditorWith(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) { closeEditor(editor, hint); }

    // Rows rebuilt by the engine: open groups stay open, the focus goes back
    // to currentRow (or the first row). True while the view restores itself.
    void rebuildRows(int pinnedRow, int currentRow);
    // A row came or went: the flat view follows at once; false when grouped
    // (the rows are rebuilt then).
    bool insertRowFlat(int row);
    bool removeRowFlat(int row);
    bool restoring() const { return m_restoring; }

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

Q_SIGNALS:
    void moveCellRequested(bool forward); // Enter, Shift+Enter
    void insertRequested();
    void copyRequested();
    void deleteRequested();
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent *e) override;
    void paintEvent(QPaintEvent *e) override;
    void drawBranches(QPainter *p, const QRect &rect, const QModelIndex &index) const override;

private:
    GridModel *m_model;
    GridSelectionModel *m_selection;
    GridStyle m_style;
    bool m_restoring = false;
};

} // namespace grid
