// Display lines: the shown rows and the group lines in the order the view
// paints them, one flat list the view indexes by line number. A group line
// is followed by what it holds only while it is open, so the list is as long
// as what can be scrolled to, not as the table.
#include "platform/grid/engine/GridEngine.h"
#include <algorithm>

namespace grid {

namespace {
// Lines in list order have strictly increasing keys: a group line sorts before
// its first row and before the groups nested in it, a row line by its
// position among the shown rows. That lets a row or a group find its line by
// binary search without a second table.
uint64_t groupKey(const GridEngine::Group &g) { return (uint64_t(uint32_t(g.first)) << 8) | uint64_t(g.level); }
uint64_t rowKey(int pos) { return (uint64_t(uint32_t(pos)) << 8) | 0xFF; }
} // namespace

void GridEngine::appendLines(int id)
{
    const Group &g = m_groups[size_t(id)];
    m_lines.push_back(-(id + 1));
    if (!g.open)
        return;
    if (g.children.empty())
        for (int pos = g.first; pos < g.last; ++pos)
            m_lines.push_back(pos);
    else
        for (int c : g.children)
            appendLines(c);
}

void GridEngine::buildLines()
{
    m_lines.clear();
    if (m_top.empty())
        return;
    for (int g : m_top)
        appendLines(g);
}

int GridEngine::lineRow(int line) const
{
    if (line < 0 || line >= lineCount())
        return -1;
    if (m_top.empty())
        return m_visible[size_t(line)];
    const int32_t v = m_lines[size_t(line)];
    return v >= 0 ? m_visible[size_t(v)] : -1;
}

int GridEngine::lineGroup(int line) const
{
    if (m_top.empty() || line < 0 || size_t(line) >= m_lines.size())
        return -1;
    const int32_t v = m_lines[size_t(line)];
    return v < 0 ? -v - 1 : -1;
}

namespace {
int findLine(const std::vector<int32_t> &lines, const std::vector<GridEngine::Group> &groups, uint64_t key)
{
    auto keyOf = [&](int32_t v) { return v >= 0 ? rowKey(v) : groupKey(groups[size_t(-v - 1)]); };
    const auto it = std::lower_bound(lines.begin(), lines.end(), key,
                                     [&](int32_t v, uint64_t k) { return keyOf(v) < k; });
    return it != lines.end() && keyOf(*it) == key ? int(it - lines.begin()) : -1;
}
} // namespace

int GridEngine::lineOfRow(int row) const
{
    const int pos = visibleIndexOf(row);
    if (pos < 0 || m_top.empty())
        return pos;
    return findLine(m_lines, m_groups, rowKey(pos));
}

int GridEngine::lineOfGroup(int group) const
{
    if (group < 0 || size_t(group) >= m_groups.size())
        return -1;
    return findLine(m_lines, m_groups, groupKey(m_groups[size_t(group)]));
}

int GridEngine::linesUnder(int group) const
{
    const Group &g = m_groups[size_t(group)];
    if (g.children.empty())
        return g.last - g.first;
    int n = 0;
    for (int c : g.children)
        n += 1 + (m_groups[size_t(c)].open ? linesUnder(c) : 0);
    return n;
}

void GridEngine::setGroupOpen(int group, bool open)
{
    if (group < 0 || size_t(group) >= m_groups.size() || m_groups[size_t(group)].open == open)
        return;
    m_groups[size_t(group)].open = open;
    buildLines();
}

void GridEngine::setGroupsOpen(const std::vector<uint8_t> &open)
{
    for (size_t g = 0; g < m_groups.size(); ++g)
        m_groups[g].open = g < open.size() && open[g] != 0;
    buildLines();
}

} // namespace grid
