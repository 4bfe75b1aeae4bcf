#pragma once
// The order of the shown rows: the sort column and the grouping, as the
// header's clicks and menu and the group-by box ask for them.
#include <QObject>
#include <vector>

namespace grid {

class FilterHeader;
class GridModel;
class GroupByBox;

class GridOrder : public QObject {
    Q_OBJECT
public:
    GridOrder(GridModel *model, FilterHeader *header, GroupByBox *box, QObject *parent);
    void sortBy(int field, Qt::SortOrder order); // field -1: unsorted
    // Fields out of range or grouped already are left out.
    void groupBy(const std::vector<int> &fields);
    void showGroups(); // the box's chips after the captions changed
    // An order put back when the rows it was to show were refused: the
    // engine, the header's indicator and the box's chips hold it again; no changed().
    void restore(int sortField, Qt::SortOrder order, std::vector<int> groups);

Q_SIGNALS:
    void changed(); // the engine holds a new order; its rows are not rebuilt yet

private:
    GridModel *m_model;
    FilterHeader *m_header;
    GroupByBox *m_box;
};

} // namespace grid
