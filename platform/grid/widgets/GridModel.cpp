/*
 * Presents the engine's lines as a flat Qt table over a pg::Query, where each line is either a
 * group header (groupId >= 0) or a data row (logicalRow). Column 0 is the row indicator, and the
 * other columns map to query fields. data and flags branch on the line's kind. Opening and closing
 * groups goes through setGroupOpen so views get insert and remove signals. rebuild carries open
 * groups across an engine rebuild by matching paths of column and shown value. Edits reach the
 * query through setData, which first makes the edited row current.
 */
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include <QSet>
#include <algorithm>

namespace grid {

GridModel::GridModel(GridEngine &engine, QObject *parent) : QAbstractItemModel(parent), m_engine(engine) {}

void GridModel::setQuery(pg::Query *q) { m_query = q; }

int GridModel::fieldIndex(const QString &name) const
{
    if (!m_query)
        return -1;
    const int f = m_query->table().indexOf(name);
    // The table's own name is tried first, and the query's lookup is the fallback.
    return f >= 0 ? f : m_query->fieldIndex(name);
}

int GridModel::requireField(const QString &name) const
{
    const int f = fieldIndex(name);
    if (f < 0) {
        const QString message = QStringLiteral("Field '%1' not found").arg(name);
        // The message is prefixed with the query's name when there is a query.
        throw AppError(m_query ? m_query->name() + QStringLiteral(": ") + message : message);
    }
    return f;
}

GridModel::ColumnLayout GridModel::applyColumns(const std::vector<GridColumn> &columns)
{
    const int n = m_query ? m_query->table().columnCount() : 0;
    // With no columns given, every field is shown in table order. Otherwise unlisted fields stay
    // hidden with width 0 and are left out of order. Unknown names are skipped. A field listed
    // twice appears twice in order and keeps the later settings. m_meta is reset so captions from
    // an earlier layout do not linger.
    ColumnLayout l{{}, std::vector<bool>(size_t(n), columns.empty()), std::vector<int>(size_t(n), 0),
                   std::vector<QString>(size_t(n))};
    m_meta.assign(size_t(n), {});
    for (const GridColumn &c : columns) {
        const int f = fieldIndex(c.fieldName);
        if (f < 0 || f >= n)
            continue;
        m_meta[size_t(f)] = {c.caption, c.displayFormat};
        l.formats[size_t(f)] = c.displayFormat;
        l.shown[size_t(f)] = c.visible;
        l.widths[size_t(f)] = c.widthPx;
        l.order.push_back(f);
    }
    if (columns.empty())
        for (int f = 0; f < n; ++f)
            l.order.push_back(f);
    return l;
}

QString GridModel::caption(int field) const
{
    // Falls back to the query's field name when no caption was set.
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

QModelIndex GridModel::index(int row, int column, const QModelIndex &parent) const
{
    // The model is flat: any valid parent has no children.
    if (parent.isValid() || row < 0 || column < 0 || column >= GridModel::columnCount() || row >= m_engine.lineCount())
        return {};
    return createIndex(row, column);
}

QModelIndex GridModel::parent(const QModelIndex &) const { return {}; }

int GridModel::groupId(const QModelIndex &index) const { return index.isValid() ? m_engine.lineGroup(index.row()) : -1; }

int GridModel::logicalRow(const QModelIndex &index) const { return index.isValid() ? m_engine.lineRow(index.row()) : -1; }

QModelIndex GridModel::indexOfRow(int row, int column) const
{
    const int line = m_engine.lineOfRow(row);
    return line < 0 ? QModelIndex() : createIndex(line, column);
}

QModelIndex GridModel::indexOfGroup(int g) const
{
    const int line = m_engine.lineOfGroup(g);
    return line < 0 ? QModelIndex() : createIndex(line, 0);
}

bool GridModel::groupOpen(int g) const
{
    return g >= 0 && size_t(g) < m_engine.groups().size() && m_engine.groups()[size_t(g)].open;
}

void GridModel::setGroupOpen(int g, bool open)
{
    // Does nothing for an unknown group or one already in the asked state.
    if (g < 0 || size_t(g) >= m_engine.groups().size() || groupOpen(g) == open)
        return;
    const int line = m_engine.lineOfGroup(g);
    const int n = m_engine.linesUnder(g);
    if (line < 0 || n == 0) {
        // Inside a closed group (or empty): no line comes or goes.
        m_engine.setGroupOpen(g, open);
        // The header line is still refreshed so its open state redraws.
        if (line >= 0)
            Q_EMIT dataChanged(index(line, 0), index(line, columnCount() - 1));
        return;
    }
    if (open)
        beginInsertRows({}, line + 1, line + n);
    else
        beginRemoveRows({}, line + 1, line + n);
    m_engine.setGroupOpen(g, open);
    open ? endInsertRows() : endRemoveRows();
    Q_EMIT dataChanged(index(line, 0), index(line, columnCount() - 1));
}

void GridModel::revealRow(int row)
{
    // Only a row the engine shows, in a grouped grid, needs groups opened.
    const int pos = m_engine.visibleIndexOf(row);
    if (pos < 0 || !grouped())
        return;
    // From the outermost group in: each opens into lines the next one is among.
    const auto &groups = m_engine.groups();
    const std::vector<int> *level = &m_engine.topGroups();
    while (!level->empty()) {
        // Groups on a level are searched by their first position. With firsts 0, 10 and 25 and pos
        // 12, upper_bound stops at 25 and g is the group at 10. When pos is before the first
        // group, nothing opens.
        auto it = std::upper_bound(level->begin(), level->end(), pos,
                                   [&](int p, int id) { return p < groups[size_t(id)].first; });
        if (it == level->begin())
            return;
        const int g = *(it - 1);
        setGroupOpen(g, true);
        level = &m_engine.groups()[size_t(g)].children;
    }
}

QString GridModel::groupValue(int g) const
{
    const auto &grp = m_engine.groups()[size_t(g)];
    // The group's value is read and formatted from its first visible row.
    const int row = m_engine.visible()[size_t(grp.first)];
    const QString fmt = size_t(grp.column) < m_meta.size() ? m_meta[size_t(grp.column)].displayFormat : QString();
    return formatCell(m_query->table().column(grp.column), size_t(row), fmt, m_engine.dateFormat());
}

// A group is known again by its column and shown value, and those of the
// groups around it: the rows may all be new after a refresh.
QString GridModel::groupStep(int g) const
{
    // Separator characters split the column from the value and end each step, so an ancestor's
    // path is a prefix ending in a step end.
    return QString::number(m_engine.groups()[size_t(g)].column) + QChar(0x1e) + groupValue(g) + QChar(0x1f);
}

QString GridModel::groupPath(int g) const
{
    QString path;
    for (; g >= 0 && size_t(g) < m_engine.groups().size(); g = m_engine.groups()[size_t(g)].parent)
        path.prepend(groupStep(g));
    return path;
}

int GridModel::findGroup(const QString &path) const
{
    // Walks down one level per matched step. An exact match is returned, a prefix makes that
    // group's children the next level, and no match gives -1.
    const std::vector<int> *level = &m_engine.topGroups();
    QString prefix;
    for (bool found = true; found;) {
        found = false;
        for (int g : *level) {
            const QString p = prefix + groupStep(g);
            if (p == path)
                return g;
            if (path.startsWith(p)) {
                prefix = p;
                level = &m_engine.groups()[size_t(g)].children;
                found = true;
                break;
            }
        }
    }
    return -1;
}

void GridModel::rebuild()
{
    const auto &groups = m_engine.groups();
    auto step = [&](int g) { return groupStep(g); };
    std::vector<QString> paths(groups.size());
    QSet<QString> openPaths, prefixes;
    // Paths of the open groups are recorded before the rebuild. Every ancestor prefix of them is
    // also kept, so afterwards only groups on those paths need their paths computed.
    for (size_t g = 0; g < groups.size(); ++g) {
        const int parent = groups[g].parent;
        // Parents come before their children in the list.
        paths[g] = (parent >= 0 ? paths[size_t(parent)] : QString()) + step(int(g));
        if (groups[g].open)
            openPaths.insert(paths[g]);
    }
    for (const QString &p : std::as_const(openPaths))
        for (qsizetype i = p.indexOf(QChar(0x1f)); i >= 0; i = p.indexOf(QChar(0x1f), i + 1))
            prefixes.insert(p.left(i + 1));
    // The lines change, the columns do not: a layout change, not a reset,
    // so the header keeps its sections and is not laid out and painted again
    // at every keystroke.
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    m_engine.rebuild();
    if (!openPaths.isEmpty()) {
        std::vector<uint8_t> open(m_engine.groups().size(), 0);
        std::vector<uint8_t> onPath(m_engine.groups().size(), 0);
        paths.assign(m_engine.groups().size(), QString());
        for (size_t g = 0; g < m_engine.groups().size(); ++g) {
            const int parent = m_engine.groups()[g].parent;
            // Skipped groups keep an empty path and are left closed.
            if (parent >= 0 && !onPath[size_t(parent)])
                continue; // nothing open below a group no open path runs through
            paths[g] = (parent >= 0 ? paths[size_t(parent)] : QString()) + step(int(g));
            onPath[g] = prefixes.contains(paths[g]);
            open[g] = openPaths.contains(paths[g]);
        }
        // Every new group whose path was open before is opened, and all others are closed.
        m_engine.setGroupsOpen(open);
    }
    // No index taken before stands for the same line now; the view puts the
    // focus back on the row it was on.
    const QModelIndexList before = persistentIndexList();
    // Every persistent index is mapped to an invalid one.
    changePersistentIndexList(before, QModelIndexList(before.size()));
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

int GridModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_engine.lineCount(); }

int GridModel::columnCount(const QModelIndex &) const
{
    // One extra column for the row indicator.
    return 1 + (m_query ? int(m_query->table().columnCount()) : 0);
}

bool GridModel::hasChildren(const QModelIndex &parent) const { return !parent.isValid() && rowCount() > 0; }

QString GridModel::cellText(int row, int field) const
{
    if (!m_query || row < 0 || field < 0)
        return {};
    const QString fmt = size_t(field) < m_meta.size() ? m_meta[size_t(field)].displayFormat : QString();
    // The row being edited shows the edit buffer's value rather than the stored column.
    if (m_query->isEditing() && row == m_query->editRow())
        return formatValue(m_query->table().field(field).type, m_query->value(row, field), fmt, m_engine.dateFormat());
    return formatCell(m_query->table().column(field), size_t(row), fmt, m_engine.dateFormat());
}

QString GridModel::groupCaption(int g) const
{
    const auto &grp = m_engine.groups()[size_t(g)];
    // The count is last minus first, so a group with first 10 and last 14 shows (4).
    return QStringLiteral("%1 : %2 (%3)").arg(caption(grp.column), groupValue(g)).arg(grp.last - grp.first);
}

QVariant GridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || !m_query)
        return {};
    const int g = groupId(index);
    // Group lines answer only the group roles, and show their caption in column 0 alone.
    if (g >= 0) {
        switch (role) {
        case GroupRole: return g;
        case GroupLevelRole: return m_engine.groups()[size_t(g)].level;
        case GroupOpenRole: return m_engine.groups()[size_t(g)].open;
        case Qt::DisplayRole: return index.column() == 0 ? QVariant(groupCaption(g)) : QVariant();
        default: return {};
        }
    }
    const int row = logicalRow(index);
    if (row < 0)
        return {};
    const int field = fieldOf(index.column());
    switch (role) {
    case LogicalRowRole: return row;
    case MarkedRole: return rowMarked(row);
    case Qt::DisplayRole:
        // Only the current row shows a mark in the indicator column, and it depends on the query's
        // state.
        if (field < 0) {
            if (row != m_query->currentRow())
                return {};
            switch (m_query->state()) {
            case pg::Query::State::Edit: return QStringLiteral("\u270E");
            case pg::Query::State::Insert: return QStringLiteral("*");
            default: return QStringLiteral("\u25B6");
            }
        }
        // Boolean fields give no display text; their value comes through CheckStateRole.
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
    if (role == Qt::CheckStateRole)
        v = value.toInt() == Qt::Checked;
    else if (role != Qt::EditRole)
        return false;
    // setValue takes only a field, so the row must first be made current.
    if (m_query->currentRow() != row)
        m_query->setCurrentRow(row);
    m_query->setValue(field, v);
    return true;
}

QVariant GridModel::headerData(int section, Qt::Orientation o, int role) const
{
    // The indicator column has no caption.
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section == 0)
        return {};
    return caption(fieldOf(section));
}

Qt::ItemFlags GridModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Group header lines are never editable.
    if (groupId(index) >= 0)
        return f;
    const int field = fieldOf(index.column());
    if (field >= 0 && m_query && !m_query->table().field(field).readOnly)
        f |= Qt::ItemIsEditable;
    return f;
}

void GridModel::rowInsertedFlat(int row, int visiblePos)
{
    const int n = int(m_engine.visible().size());
    // A position out of range appends the row at the end.
    if (visiblePos < 0 || visiblePos > n)
        visiblePos = n;
    beginInsertRows({}, visiblePos, visiblePos);
    m_engine.rowInserted(row, visiblePos);
    endInsertRows();
}

void GridModel::rowRemovedFlat(int row)
{
    const int pos = m_engine.visibleIndexOf(row);
    // A row without a visible line changes the engine alone, with no row signals to the view.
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
    const QModelIndex a = indexOfRow(row, 0);
    // Refreshes the whole line, but only when the row has one.
    if (a.isValid())
        Q_EMIT dataChanged(a, a.siblingAtColumn(columnCount() - 1));
}

} // namespace grid
