/*
 * Internal state behind DataGrid, kept in one struct that its part widgets can reach: the bound
 * query, the model, view, header, delegate, group-by box, footer strip, filter box, navigator and
 * info label, plus per-field settings keyed by the query's field indices. The update methods
 * refresh individual parts after rows, filters or grouping change. The editing methods and the
 * query-signal handlers sit here as well, so keyboard input and data changes both go through this
 * one object.
 */
#pragma once
// Internal state of DataGrid, shared with the widgets it is made of.
#include "DataGrid.h"
#include "GridModel.h"
#include "GridParts.h"
#include "GridStyle.h"
#include <QMap>
#include <array>
#include <map>
#include <set>

class QLabel;
class QToolButton;
class QFrame;

namespace grid {

struct DataGridPrivate {
    DataGrid *q;
    pg::Query *query = nullptr;
    GridModel *model = nullptr;
    GridView *view = nullptr;
    FilterHeader *header = nullptr;
    GridDelegate *delegate = nullptr;
    GroupByBox *groupBox = nullptr;
    FooterStrip *footer = nullptr;
    QFrame *filterBox = nullptr;
    QLabel *filterBoxText = nullptr;
    QWidget *navigator = nullptr;
    // Fixed array of fifteen button pointers; the empty brace initialiser sets every one to null.
    std::array<QToolButton *, 15> nav{};
    QLabel *info = nullptr;
    GridStyle style;
    std::vector<GridColumn> columns;
    // Field indices that show a footer sum; a set, so switching the same field on twice stores it
    // once.
    std::set<int> footerFields;
    // "…" button handlers keyed by field index, the same keying the delegate's setColumnButton
    // takes.
    std::map<int, std::function<void()>> buttons;
    std::vector<uint8_t> rowMarks;
    // Mutable, so const accessors can fill it in.
    mutable QMap<int, QString> footerCache;
    // Connection handles to the bound query's signals; a handle is what QObject::disconnect needs
    // to undo one connection.
    std::vector<QMetaObject::Connection> queryConnections;
    // -1 means no bookmark has been saved.
    int bookmark = -1;
    bool syncing = false;
    bool restoring = false;

    // q is the owning grid, set once here.
    explicit DataGridPrivate(DataGrid *grid) : q(grid) {}

    const pg::Table *table() const;
    int fieldCount() const;
    int fieldIndex(const QString &name) const;
    pg::FieldType fieldType(int field) const;
    bool editable(int field) const;
    bool anyEditable() const;

    void build();
    void applyStyle();
    void applyColumns();
    void rebuild();
    void afterRowsChanged();
    void updateFooter();
    void updateFilterBox();
    void updateInfo();
    void updateNavigator();
    void updateGroupBox();
    void updateIndicator();
    void syncFilterRow();

    // Editing.
    void commitEditor();                    // throws AppError on a value the field cannot take
    void finishEditing(QWidget *editor, bool forward);
    void escape();
    bool allowCurrentChange(const QModelIndex &to);
    void onCurrentChanged(const QModelIndex &current);
    void focusIndex(const QModelIndex &index);
    void keyPress(QKeyEvent *e, bool *handled);
    void toggleBoolean(const QModelIndex &index);

    // Query signals.
    void connectQuery();
    void onReset();
    void onRowInserted(int row);
    void onRowRemoved(int row);
    void onRowChanged(int row);
    void onCurrentRowChanged(int row);

    void setRowCondition(int field, const QString &text);
    void onHeaderClicked(int section);
    void showValuesMenu(int section, const QPoint &globalPos);
    void showHeaderMenu(int section, const QPoint &globalPos);
};

} // namespace grid
