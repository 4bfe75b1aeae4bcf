/*
 * Turns the header's sort and group requests and the group-by box's edits into engine settings. It
 * keeps the header's sort indicator and the box's chips in step with the engine, then emits
 * changed() so the owner can rebuild the rows. Grouping requests are cleaned before the engine
 * sees them. restore puts an order back without emitting.
 */
#include "platform/grid/widgets/GridOrder.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/widgets/GroupByBox.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <algorithm>

namespace grid {

GridOrder::GridOrder(GridModel *model, FilterHeader *header, GroupByBox *box, QObject *parent)
    : QObject(parent), m_model(model), m_header(header), m_box(box)
{
    // The box always sends the whole grouping, not a single change.
    ui::on(box, &GroupByBox::groupingChanged, this, [this](const std::vector<int> &f) { groupBy(f); });
    ui::on(header, &FilterHeader::sortRequested, this, [this](int f, Qt::SortOrder o) { sortBy(f, o); });
    ui::on(header, &FilterHeader::clearSortRequested, this, [this] { sortBy(-1, Qt::AscendingOrder); });
    // A group request from the header appends one field to the current grouping; groupBy drops it
    // if it is already there.
    ui::on(header, &FilterHeader::groupRequested, this, [this](int f) {
        auto g = m_model->engine().groupColumns();
        g.push_back(f);
        groupBy(g);
    });
    ui::on(header, &FilterHeader::clearGroupingRequested, this, [this] { groupBy({}); });
}

void GridOrder::sortBy(int field, Qt::SortOrder order)
{
    m_model->engine().setSort(field, order);
    m_header->setSortState(field, order);
    Q_EMIT changed();
}

void GridOrder::groupBy(const std::vector<int> &fields)
{
    // A field is valid when it lies in 0..columnCount-1 of the bound table; with no query bound,
    // every field is out of range.
    const int n = m_model->query() ? m_model->query()->table().columnCount() : 0;
    std::vector<int> g;
    for (int f : fields)
        if (f >= 0 && f < n && std::find(g.begin(), g.end(), f) == g.end())
            g.push_back(f);
    // Returns early only when something was dropped and what is left equals the current grouping.
    // Example: grouped by {2}, a request for {2, 2} leaves {2}, so nothing is emitted. An empty
    // request still reaches the engine and emits.
    if (g.size() < fields.size() && g == m_model->engine().groupColumns())
        return; // a column grouped already, or none at all, was asked for: nothing changes
    m_model->engine().setGroupColumns(g);
    Q_EMIT changed();
    // The chips are refreshed from the engine, so they show the cleaned list.
    showGroups();
}

void GridOrder::restore(int sortField, Qt::SortOrder order, std::vector<int> groups)
{
    m_model->engine().setSort(sortField, order);
    m_header->setSortState(sortField, order);
    // restore applies the groups unfiltered and emits nothing.
    m_model->engine().setGroupColumns(std::move(groups));
    showGroups();
}

void GridOrder::showGroups()
{
    std::vector<std::pair<int, QString>> gs;
    for (int f : m_model->engine().groupColumns())
        gs.push_back({f, m_model->caption(f)});
    m_box->setGroups(gs);
}

} // namespace grid
