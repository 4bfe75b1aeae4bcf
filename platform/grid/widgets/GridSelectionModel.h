#pragma once
// Selection of the grid's view; owns the rule that the focus moves only when
// the row it leaves lets it go (a refused post keeps the focus where it is).
#include <QItemSelectionModel>
#include <functional>

namespace grid {

class GridSelectionModel : public QItemSelectionModel {
    Q_OBJECT
public:
    using LeaveCheck = std::function<bool(const QModelIndex &to)>;
    GridSelectionModel(QAbstractItemModel *model, QObject *parent);
    // Asked before the current index changes; without one every move is allowed.
    void setLeaveCheck(LeaveCheck check) { m_check = std::move(check); }
    void setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command) override;

private:
    LeaveCheck m_check;
};

} // namespace grid
