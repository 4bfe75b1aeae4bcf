/*
 * Keeps the view's focused row and the query's current row in step. The view's currentChanged
 * signal drives viewMoved, which moves the query; queryMoved moves the view. m_following is raised
 * for the length of either move so that the echo coming back is ignored. m_queryRow remembers the
 * query's last row, so a refresh on that same row does not pull focus off a group line. The
 * bookmark is a table row number that rowInserted and rowRemoved shift.
 */
#include "platform/grid/widgets/GridCursor.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/widgets/GridView.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QScopedValueRollback>

namespace grid {

GridCursor::GridCursor(GridView *view, GridModel *model, QObject *parent) : QObject(parent), m_view(view), m_model(model)
{
    ui::on(view->selectionModel(), &QItemSelectionModel::currentChanged, this,
           [this](const QModelIndex &cur, const QModelIndex &) { viewMoved(cur); });
}

void GridCursor::viewMoved(const QModelIndex &current)
{
    const int row = m_model->logicalRow(current);
    if (row >= 0)
        m_queryRow = row;
    pg::Query *q = m_model->query();
    // Skipped while the view follows the query or restores itself, so the query is not sent back
    // to where it already is.
    if (!m_following && !m_view->restoring() && row >= 0 && q && q->currentRow() != row) {
        const QScopedValueRollback<bool> follow(m_following, true);
        q->setCurrentRow(row);
    }
    m_view->viewport()->update();
    Q_EMIT moved(row);
}

void GridCursor::queryMoved(int row)
{
    // A row with no visible line (visibleIndexOf below zero) leaves the view where it is.
    if (m_following || m_model->engine().visibleIndexOf(row) < 0)
        return;
    // The query telling the row it is still on (after a refresh) leaves the
    // focus on a group line: a group the operator closed stays closed.
    const bool stayed = row == m_queryRow && m_view->currentIndex().isValid() && m_view->focusedRow() < 0;
    m_queryRow = row;
    if (stayed)
        return;
    const QScopedValueRollback<bool> follow(m_following, true);
    m_view->focusRow(row);
}

void GridCursor::saveBookmark() { m_bookmark = m_view->focusedRow(); }

void GridCursor::gotoBookmark()
{
    if (m_bookmark >= 0 && m_model->engine().visibleIndexOf(m_bookmark) >= 0)
        m_view->focusRow(m_bookmark);
}

void GridCursor::rowInserted(int row)
{
    // A bookmark on 5 moves to 6 when a row is inserted at 5, and stays on 5 for an insert at 7.
    if (m_bookmark >= row)
        ++m_bookmark;
}

void GridCursor::rowRemoved(int row)
{
    if (m_bookmark == row)
        m_bookmark = -1;
    else if (m_bookmark > row)
        --m_bookmark;
}

} // namespace grid
