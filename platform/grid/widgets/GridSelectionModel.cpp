/*
 * Puts the leave check in front of every current-index change; a refused move returns before the
 * base class, so the current index stays and no signal fires.
 */
#include "platform/grid/widgets/GridSelectionModel.h"

namespace grid {

GridSelectionModel::GridSelectionModel(QAbstractItemModel *model, QObject *parent) : QItemSelectionModel(model, parent) {}

void GridSelectionModel::setCurrentIndex(const QModelIndex &index, QItemSelectionModel::SelectionFlags command)
{
    if (m_check && !m_check(index))
        return;
    QItemSelectionModel::setCurrentIndex(index, command);
}

} // namespace grid
