#pragma once
// The current row, kept the same in the view and in the query whichever of
// them moves, and the bookmark, kept on its row as rows come and go.
#include <QObject>

class QModelIndex;

namespace grid {

class GridModel;
class GridView;

class GridCursor : public QObject {
    Q_OBJECT
public:
    GridCursor(GridView *view, GridModel *model, QObject *parent);
    // True while the view is being moved to follow the query.
    bool following() const { return m_following; }
    void viewMoved(const QModelIndex &current); // throws (the query posts a pending edit); the view calls it
    void queryMoved(int row);

    int bookmark() const { return m_bookmark; }
    void saveBookmark();
    void gotoBookmark();
    void rowInserted(int row);
    void rowRemoved(int row);

Q_SIGNALS:
    void moved(int row); // the focused table row, -1 on a group row or none

private:
    GridView *m_view;
    GridModel *m_model;
    int m_bookmark = -1;
    int m_queryRow = -1; // where the query was when the view last followed it or moved it
    bool m_following = false;
};

} // namespace grid
