#pragma once
// A row edit from the first keystroke to the database: opening an editor,
// committing its value, moving on, posting, dropping, inserting and deleting.
#include <QObject>
#include <QVariant>

namespace grid {

class GridDelegate;
class GridModel;
class GridView;

// Listens to the view's and the editors' keys and clicks. Errors of the data
// layer and values a field cannot take travel up as AppError from the calls
// marked "throws".
class GridEditing : public QObject {
    Q_OBJECT
public:
    GridEditing(GridView *view, GridModel *model, GridDelegate *delegate, QObject *parent);

    bool anyEditable() const; // a grid without an editable column only shows its rows

    void commitEditor();  // throws on a value the field cannot take
    void dropEditor();    // closes an open editor, its text forgotten
    void post();          // throws; the editor's value first
    // Before the rows are read again: a changed row is posted (throws), an
    // untouched one dropped.
    void settle();
    void cancel();
    void insertRow();        // throws
    void deleteFocusedRow(); // asks "Delete record?"; throws
    void editFocusedRow();
    void toggle(const QModelIndex &index); // throws
    // Enter or Tab in an editor: commit, move on, and edit the next cell.
    void finish(bool forward);
    void escape();
    // The query is about to re-run: the open editor's text goes into the row;
    // when the field cannot take it, refusal says why and the editor stays.
    void beforeRefresh(QString *refusal);
    // The selection asks before the focus leaves a cell: false keeps it there
    // (the error has been shown).
    bool allowLeave(const QModelIndex &to);
    // The lines are about to be rebuilt (a filter, a grouping, a sort): the
    // open editor's value goes into the row as when its cell is left. False
    // when the field cannot take it: the error has been shown and the editor,
    // its text kept, has the keyboard again.
    bool commitBeforeRebuild();
    void openOnClick(const QModelIndex &index);

    // The row with a pending edit or an open editor, -1 when none.
    int pendingRow() const;
    // A cell as the grid shows it: an open editor's value (its text when the
    // field cannot take it), else the query's, edit buffer included.
    QVariant shownValue(int row, int field) const;

private:
    // commitEditor with its error shown; false when it failed.
    bool commitEditorShown();

    GridView *m_view;
    GridModel *m_model;
    GridDelegate *m_delegate;
};

} // namespace grid
