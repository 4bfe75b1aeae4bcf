/*
 * Exposes a query's table to Qt views as an item model. Ungrouped, it is a flat list of the
 * engine's shown rows; grouped, it is a tree of groups whose leaf groups hold the data rows. An
 * index's internal id encodes its parent: 0 for top-level items and g+1 for items under group g.
 * index, indexOfGroup and indexOfRow build these ids, while groupId, logicalRow and parent decode
 * them. The first column is the row indicator and the rest are the table's fields; edits go
 * through setData to the query's current row.
 */
#include "GridModel.h"
#include "GridFormat.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include <algorithm>

namespace grid {

GridModel::GridModel(QObject *parent) : QAbstractItemModel(parent) {}

void GridModel::setQuery(pg::Query *q)
{
    m_query = q;
    // The engine reads its rows from the query's table; a null query clears it.
    m_engine.setTable(q ? &q->table() : nullptr);
}

int GridModel::fieldIndex(const QString &name) const
{
    if (!m_query)
        return -1;
    // The table's own column names are tried before the query's field lookup. -1 means no match or
    // no query.
    const int f = m_query->table().indexOf(name);
    return f >= 0 ? f : m_query->fieldIndex(name);
}

int GridModel::requireField(const QString &name) const
{
    const int f = fieldIndex(name);
    // Throws instead of returning -1, with the query's name in front of the message when there is
    // a query.
    if (f < 0) {
        const QString message = QStringLiteral("Field '%1' not found").arg(name);
        throw AppError(m_query ? m_query->name() + QStringLiteral(": ") + message : message);
    }
    return f;
}

// Turns column settings into a layout indexed by field. With no settings, every field is shown in
// table order. Otherwise only named fields enter the order, in the settings' order, and all other
// fields are hidden with width 0. Names that resolve to no field are skipped. A field named twice
// enters the order twice, and the later entry's caption, format, visibility and width win.
GridModel::ColumnLayout GridModel::applyColumns(const std::vector<GridColumn> &columns)
{
    const int n = m_query ? m_query->table().columnCount() : 0;
    ColumnLayout l{{}, std::vector<bool>(size_t(n), columns.empty()), std::vector<int>(size_t(n), 0)};
    m_meta.assign(size_t(n), {});
    std::vector<QString> formats(static_cast<size_t>(n));
    for (const GridColumn &c : columns) {
        const int f = fieldIndex(c.fieldName);
        if (f < 0 || f >= n)
            continue;
        m_meta[size_t(f)] = {c.caption, c.displayFormat};
        formats[size_t(f)] = c.displayFormat;
        l.shown[size_t(f)] = c.visible;
        l.widths[size_t(f)] = c.widthPx;
        l.order.push_back(f);
    }
    if (columns.empty())
        for (int f = 0; f < n; ++f)
            l.order.push_back(f);
    // Fields without settings pass an empty format.
    m_engine.setDisplayFormats(formats);
    return l;
}

QString GridModel::caption(int field) const
{
    // A field's own name stands in when no caption was set; an unknown field gives empty text.
    if (size_t(field) < m_meta.size() && !m_meta[size_t(field)].caption.isEmpty())
        return m_meta[size_t(field)].caption;
    if (m_query && field >= 0 && size_t(field) < m_query->fields().size())
        return m_query->fields()[size_t(field)].name;
    return {};
}

QString GridModel::displayFormat(int field) const
{
    return field >= 0 && size_t(field) < m_meta.size() ? m_meta[size_t(field)].displayFormat : QString();
}

// Finds the leaf group that holds shown position pos, going down one level at a time. Siblings are
// searched by their first position and must be ordered by it, so each level picks the last group
// starting at or before pos. With top groups starting at 0, 5 and 9, pos 7 picks the one at 5.
// Returns -1 when pos comes before the first group; the loop ends at a group with no children.
int GridModel::leafGroupOf(int pos) const
{
    const auto &groups = m_engine.groups();
    const std::vector<int> *level = &m_engine.topGroups();
    int g = -1;
    while (!level->empty()) {
        auto it = std::upper_bound(level->begin(), level->end(), pos,
                                   [&](int p, int id) { return p < groups[size_t(id)].first; });
        if (it == level->begin())
            return -1;
        g = *(it - 1);
        level = &groups[size_t(g)].children;
    }
    return g;
}

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= GridModel::columnCount())
        return {};
    // Flat rows and top groups get internal id 0; the children of group g get g+1, so their parent
    // can be recovered.
    if (!parent.isValid())
        return row < GridModel::rowCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    const int g = groupId(parent);
    if (g < 0 || row >= rowCount(parent))
        return {};
    return createIndex(row, column, quintptr(g + 1));
}

QModelIndex GridModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    // Id 0 means top level; otherwise the parent is group id-1, rebuilt at its own row within its
    // parent.
    return indexOfGroup(int(child.internalId()) - 1);
}

QModelIndex GridModel::indexOfGroup(int g) const
{
    const auto &groups = m_engine.groups();
    if (g < 0 || size_t(g) >= groups.size())
        return {};
    const auto &grp = groups[size_t(g)];
    // A top group's parent is -1, which yields internal id 0, matching index().
    return createIndex(grp.rowInParent, 0, quintptr(grp.parent + 1));
}

int GridModel::groupId(const QModelIndex &index) const
{
    // Only grouped views have group items. At the top level, row r is the r-th top group; under a
    // leaf group the rows are data rows, so they yield -1.
    if (!index.isValid() || !grouped())
        return -1;
    const auto &groups = m_engine.groups();
    const quintptr p = index.internalId();
    if (p == 0)
        return size_t(index.row()) < m_engine.topGroups().size() ? m_engine.topGroups()[size_t(index.row())] : -1;
    const auto &parent = groups[size_t(p - 1)];
    if (parent.children.empty())
        return -1;
    return size_t(index.row()) < parent.children.size() ? parent.children[size_t(index.row())] : -1;
}

int GridModel::logicalRow(const QModelIndex &index) const
{
    if (!index.isValid())
        return -1;
    const auto &vis = m_engine.visible();
    if (!grouped())
        return index.internalId() == 0 && size_t(index.row()) < vis.size() ? vis[size_t(index.row())] : -1;
    const quintptr p = index.internalId();
    if (p == 0)
        return -1;
    const auto &g = m_engine.groups()[size_t(p - 1)];
    // Grouped, top-level items and the children of non-leaf groups are groups, not rows.
    if (!g.children.empty())
        return -1;
    // A leaf group's rows are its slice [first, last) of the shown list.
    const int pos = g.first + index.row();
    return pos < g.last ? vis[size_t(pos)] : -1;
}

QModelIndex GridModel::indexOfRow(int row, int column) const
{
    // -1 when the row is filtered out or unknown. Grouped, the index row is the position within
    // its leaf group, e.g. pos 7 in a group starting at 5 gives row 2.
    const int pos = m_engine.visibleIndexOf(row);
    if (pos < 0)
        return {};
    if (!grouped())
        return createIndex(pos, column, quintptr(0));
    const int g = leafGroupOf(pos);
    if (g < 0)
        return {};
    return createIndex(pos - m_engine.groups()[size_t(g)].first, column, quintptr(g + 1));
}

int GridModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 carries children.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return grouped() ? int(m_engine.topGroups().size()) : int(m_engine.visible().size());
    const int g = groupId(parent);
    if (g < 0)
        return 0;
    const auto &grp = m_engine.groups()[size_t(g)];
    // A leaf group counts its data rows, last - first; any other group counts its child groups.
    return grp.children.empty() ? grp.last - grp.first : int(grp.children.size());
}

int GridModel::columnCount(const QModelIndex &) const
{
    // One column more than the table, for the indicator; without a query there is only the
    // indicator.
    return 1 + (m_query ? int(m_query->table().columnCount()) : 0);
}

bool GridModel::hasChildren(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return rowCount() > 0;
    // Below the root, only the column-0 item of a group has children.
    return groupId(parent) >= 0 && parent.column() == 0;
}

QString GridModel::cellText(int row, int field) const
{
    if (!m_query || row < 0 || field < 0)
        return {};
    const QString fmt = size_t(field) < m_meta.size() ? m_meta[size_t(field)].displayFormat : QString();
    // While the query edits this row, the unposted value is formatted, so the grid shows what was
    // typed rather than the stored cell.
    if (m_query->isEditing() && row == m_query->editRow())
        return formatValue(m_query->table().field(field).type, m_query->value(row, field), fmt);
    return formatCell(m_query->table().column(field), size_t(row), fmt);
}

QString GridModel::groupCaption(int g) const
{
    const auto &grp = m_engine.groups()[size_t(g)];
    // The caption takes the grouped column's value from the group's first shown row and the count
    // last - first, as in "City : Paris (12)".
    const int row = m_engine.visible()[size_t(grp.first)];
    const QString fmt = size_t(grp.column) < m_meta.size() ? m_meta[size_t(grp.column)].displayFormat : QString();
    const QString value = formatCell(m_query->table().column(grp.column), size_t(row), fmt);
    return QStringLiteral("%1 : %2 (%3)").arg(caption(grp.column), value).arg(grp.last - grp.first);
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_query)
        return {};
    const int g = groupId(index);
    // Group items answer only GroupRole and, in column 0, their caption.
    if (g >= 0) {
        if (role == GroupRole)
            return g;
        if (role == Qt::DisplayRole && index.column() == 0)
            return groupCaption(g);
        return {};
    }
    const int row = logicalRow(index);
    if (row < 0)
        return {};
    const int field = fieldOf(index.column());
    switch (role) {
    case LogicalRowRole: return row;
    case MarkedRole: return rowMarked(row);
    case Qt::DisplayRole:
        // The indicator column shows a glyph only on the query's current row: a pencil while
        // editing, an asterisk while inserting, an arrow otherwise.
        if (field < 0) {
            if (row != m_query->currentRow())
                return {};
            switch (m_query->state()) {
            case pg::Query::State::Edit: return QStringLiteral("\u270E");
            case pg::Query::State::Insert: return QStringLiteral("*");
            default: return QStringLiteral("\u25B6");
            }
        }
        // Booleans have no text; the delegate draws them from CheckStateRole.
        if (m_query->table().field(field).type == pg::FieldType::Boolean)
            return {};
        return cellText(row, field);
    case Qt::EditRole: return field < 0 ? QVariant() : m_query->value(row, field);
    case Qt::CheckStateRole: {
        if (field < 0 || m_query->table().field(field).type != pg::FieldType::Boolean)
            return {};
        const QVariant v = m_query->value(row, field);
        // A null boolean shows as partially checked.
        if (v.isNull())
            return Qt::PartiallyChecked;
        return v.toBool() ? Qt::Checked : Qt::Unchecked;
    }
    case FieldTypeRole: return field < 0 ? -1 : int(m_query->table().field(field).type);
    case Qt::TextAlignmentRole: {
        if (field < 0)
            return int(Qt::AlignCenter);
        const auto t = m_query->table().field(field).type;
        if (t == pg::FieldType::Number || t == pg::FieldType::Integer)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    }
    default: return {};
    }
}

bool GridModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // Throws AppError on a value the field cannot hold; every caller runs
    // under the grid's guard.
    const int row = logicalRow(index);
    const int field = fieldOf(index.column());
    if (row < 0 || field < 0 || !m_query)
        return false;
    QVariant v = value;
    // Qt::Checked becomes true and any other check state false.
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    // setValue works on the query's current row, so the edited row is made current first.
    if (m_query->currentRow() != row)
        m_query->setCurrentRow(row);
    m_query->setValue(field, v);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    // Only horizontal display captions are given, and the indicator section has none.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section == 0)
        return {};
    return caption(fieldOf(section));
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Group rows can be selected but never edited.
    if (grouped() && groupId(index) >= 0)
        return f;
    // A line never has lines under it; saying so spares the view a question
    // per line each time it lays out a million of them.
    f |= Qt::ItemNeverHasChildren;
    const int field = fieldOf(index.column());
    // Read-only fields and the indicator column stay non-editable.
    if (field >= 0 && m_query && !m_query->table().field(field).readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

// Reports an inserted row to a flat view. A position outside 0..count becomes count, which appends
// the row. begin and end insert rows enclose the engine change, so the view sees the counts before
// and after it.
void GridModel::rowInsertedFlat(int row, int visiblePos)
{
    const int n = int(m_engine.visible().size());
    if (visiblePos < 0 || visiblePos > n)
        visiblePos = n;
    beginInsertRows({}, visiblePos, visiblePos);
    m_engine.rowInserted(row, visiblePos);
    endInsertRows();
}

void GridModel::rowRemovedFlat(int row)
{
    // The position is looked up before the engine drops the row. A row that was not shown goes
    // only to the engine, since no view saw it.
    const int pos = m_engine.visibleIndexOf(row);
    if (pos < 0) {
        m_engine.rowRemoved(row);
        return;
    }
    beginRemoveRows({}, pos, pos);
    m_engine.rowRemoved(row);
    endRemoveRows();
}

void GridModel::rowRefreshed(int row)
{
    // Repaints every column of the row when it is shown; a hidden row emits nothing.
    const QModelIndex a = indexOfRow(row, 0);
    if (a.isValid())
        Q_EMIT dataChanged(a, a.siblingAtColumn(columnCount() - 1));
}

} // namespace grid
