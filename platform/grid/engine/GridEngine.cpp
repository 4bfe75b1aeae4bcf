#include "platform/grid/engine/GridEngineCaches.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Chunks.h"
#include "platform/pg/Table.h"
#include <QCollator>
#include <QLocale>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace grid {


QString matchFold(const QString &text)
{
    QString f = text.toCaseFolded().normalized(QString::NormalizationForm_C);
    for (QChar &c : f) {
        if (c == QChar(0x015F)) // ş
            c = QChar(0x0219);  // ș
        else if (c == QChar(0x0163)) // ţ
            c = QChar(0x021B);       // ț
    }
    return f;
}

QString filterOpText(FilterOp op)
{
    switch (op) {
    case FilterOp::Equal: return QStringLiteral("=");
    case FilterOp::NotEqual: return QStringLiteral("<>");
    case FilterOp::Less: return QStringLiteral("<");
    case FilterOp::LessOrEqual: return QStringLiteral("<=");
    case FilterOp::Greater: return QStringLiteral(">");
    case FilterOp::GreaterOrEqual: return QStringLiteral(">=");
    case FilterOp::Like: return QStringLiteral("LIKE");
    case FilterOp::NotLike: return QStringLiteral("NOT LIKE");
    case FilterOp::IsNull: return QStringLiteral("IS NULL");
    case FilterOp::IsNotNull: return QStringLiteral("IS NOT NULL");
    }
    return {};
}


GridEngine::GridEngine() = default;
GridEngine::~GridEngine() = default;

void GridEngine::setTable(const pg::Table *table)
{
    m_table = table;
    invalidate();
}

void GridEngine::invalidate()
{
    ++m_generation;
    m_order.clear();
    m_orderSig.clear();
}

bool isRowCondition(const FilterCondition &c)
{
    return c.fromFilterRow || c.op == FilterOp::Like || c.op == FilterOp::Equal;
}

std::vector<FilterCondition> withRowCondition(std::vector<FilterCondition> conds, int field, const QString &text,
                                              bool textual)
{
    auto it = std::find_if(conds.begin(), conds.end(),
                           [&](const FilterCondition &c) { return c.column == field && isRowCondition(c); });
    const FilterCondition c{field, textual ? FilterOp::Like : FilterOp::Equal, text, true};
    if (text.isEmpty()) {
        if (it != conds.end())
            conds.erase(it);
    } else if (it != conds.end()) {
        *it = c;
    } else {
        conds.push_back(c);
    }
    return conds;
}

std::vector<FilterCondition> withColumnCondition(std::vector<FilterCondition> conds, int field,
                                                 std::optional<FilterCondition> condition)
{
    conds.erase(std::remove_if(conds.begin(), conds.end(), [&](const FilterCondition &x) { return x.column == field; }),
                conds.end());
    if (condition)
        conds.push_back(std::move(*condition));
    return conds;
}

void GridEngine::setConditions(std::vector<FilterCondition> conditions) { m_conditions = std::move(conditions); }

void GridEngine::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

QString GridEngine::format(int column) const
{
    return size_t(column) < m_formats.size() ? m_formats[size_t(column)] : QString();
}

void GridEngine::setGroupColumns(std::vector<int> columns) { m_groupColumns = std::move(columns); }

bool GridEngine::pinnedValid() const { return m_table && m_pinned >= 0 && size_t(m_pinned) < m_table->rowCount(); }



namespace {
// Stable LSD radix sort of 64-bit words on their bytes [firstByte, 8), one
// byte per pass; a byte that is the same in every word is skipped.
template <class T, class Word>
void radixSort(std::vector<T> &v, std::vector<T> &tmp, int firstByte, Word word)
{
    const size_t n = v.size();
    std::array<std::array<uint32_t, 256>, 8> count{};
    for (const T &e : v) {
        const uint64_t w = word(e);
        for (int b = firstByte; b < 8; ++b)
            ++count[size_t(b)][(w >> (8 * b)) & 0xff];
    }
    sizeFor(tmp, n);
    for (int b = firstByte; b < 8; ++b) {
        auto &c = count[size_t(b)];
        if (c[(word(v[0]) >> (8 * b)) & 0xff] == n)
            continue; // one value of this byte: the pass would change nothing
        uint32_t sum = 0;
        for (auto &x : c) {
            const uint32_t k = x;
            x = sum;
            sum += k;
        }
        for (const T &e : v)
            tmp[c[(word(e) >> (8 * b)) & 0xff]++] = e;
        v.swap(tmp);
    }
}

// Reorders `order` (row numbers) stably by key[row] ^ flip, ascending,
// working in `scratch`.
template <class Scratch>
void stableSortByKey(const std::vector<uint64_t> &key, uint64_t flip, std::vector<uint32_t> &order, Scratch &scratch)
{
    const size_t n = order.size();
    if (n < 2)
        return;
    uint64_t lo = ~0ull, hi = 0;
    for (uint32_t r : order) {
        const uint64_t k = key[r] ^ flip;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    if (hi - lo <= 0xffffffffull) {
        // Keys that span less than 2^32 (ranks of text values, amounts of one
        // magnitude, dates) go as one word with the position below them: half
        // the memory to move, at most four passes.
        std::vector<uint64_t> &w = scratch.words;
        sizeFor(w, n);
        for (size_t i = 0; i < n; ++i)
            w[i] = (((key[order[i]] ^ flip) - lo) << 32) | i;
        radixSort(w, scratch.wordsTmp, 4, [](uint64_t x) { return x; });
        std::vector<uint32_t> &sorted = scratch.order;
        sizeFor(sorted, n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = order[uint32_t(w[i])];
        order.swap(sorted);
        return;
    }
    std::vector<std::pair<uint64_t, uint32_t>> &kv = scratch.pairs;
    sizeFor(kv, n);
    for (size_t i = 0; i < n; ++i)
        kv[i] = {key[order[i]] ^ flip, order[i]};
    radixSort(kv, scratch.pairsTmp, 0, [](const std::pair<uint64_t, uint32_t> &e) { return e.first; });
    for (size_t i = 0; i < n; ++i)
        order[i] = kv[i].second;
}
} // namespace

std::vector<GridEngine::SortPart> GridEngine::sortParts() const
{
    // Group columns first (ascending unless the sort column is one of them),
    // then the sort column; ties keep the order in which the rows came.
    std::vector<SortPart> parts;
    for (int g : m_groupColumns)
        parts.push_back({&keys(g).key, g == m_sortColumn && m_sortOrder == Qt::DescendingOrder});
    if (m_sortColumn >= 0 && std::find(m_groupColumns.begin(), m_groupColumns.end(), m_sortColumn) == m_groupColumns.end())
        parts.push_back({&keys(m_sortColumn).key, m_sortOrder == Qt::DescendingOrder});
    return parts;
}

void GridEngine::sortShownRows()
{
    const std::vector<SortPart> parts = sortParts();
    const size_t s = m_visible.size(), np = parts.size();
    // Each shown row's keys side by side, read once; ties fall to the
    // position in m_visible, which is the rows' own order.
    std::vector<uint64_t> k(s * np);
    for (size_t p = 0; p < np; ++p) {
        const std::vector<uint64_t> &key = *parts[p].key;
        const uint64_t flip = parts[p].desc ? ~0ull : 0ull;
        for (size_t i = 0; i < s; ++i)
            k[i * np + p] = key[size_t(m_visible[i])] ^ flip;
    }
    std::vector<uint32_t> by(s);
    std::iota(by.begin(), by.end(), 0u);
    std::sort(by.begin(), by.end(), [&](uint32_t a, uint32_t b) {
        const uint64_t *ka = &k[a * np], *kb = &k[b * np];
        for (size_t p = 0; p < np; ++p)
            if (ka[p] != kb[p])
                return ka[p] < kb[p];
        return a < b;
    });
    std::vector<int> sorted(s);
    for (size_t i = 0; i < s; ++i)
        sorted[i] = m_visible[by[i]];
    m_visible.swap(sorted);
}

void GridEngine::computeOrder()
{
    const std::vector<SortPart> parts = sortParts();
    const size_t n = m_table->rowCount();
    // The order only changes with the sort, the grouping or the columns
    // involved, not with the filter: a keystroke must not re-sort.
    std::vector<uint64_t> sig{m_generation, n, uint64_t(int64_t(m_sortColumn)), uint64_t(m_sortOrder)};
    for (int g : m_groupColumns)
        sig.insert(sig.end(), {uint64_t(g), m_table->columnRevision(g)});
    if (m_sortColumn >= 0)
        sig.push_back(m_table->columnRevision(m_sortColumn));
    if (sig == m_orderSig && (m_order.size() == n || parts.empty()))
        return;
    m_orderSig = sig;
    m_order.clear();
    if (parts.empty()) {
        m_scratch.reset(); // unsorted: the working memory goes back
        return;
    }
    if (!m_scratch)
        m_scratch = std::make_unique<SortScratch>();
    // Least significant part first: each sort is stable, so ties of a part
    // keep the order of the parts after it, and ties of all of them keep the
    // order in which the rows came.
    sizeFor(m_order, n);
    for (size_t r = 0; r < n; ++r)
        m_order[r] = uint32_t(r);
    for (auto p = parts.rbegin(); p != parts.rend(); ++p)
        stableSortByKey(*p->key, p->desc ? ~0ull : 0ull, m_order, *m_scratch);
}

int GridEngine::buildLevel(int parent, int level, int first, int last)
{
    const int col = m_groupColumns[size_t(level)];
    const auto &key = keys(col).key;
    int count = 0;
    std::vector<int> made;
    for (int i = first; i < last;) {
        const int start = i;
        const uint64_t k = key[size_t(m_visible[size_t(i)])];
        while (i < last && key[size_t(m_visible[size_t(i)])] == k)
            ++i;
        Group g;
        g.parent = parent;
        g.level = level;
        g.column = col;
        g.rowInParent = count++;
        g.first = start;
        g.last = i;
        m_groups.push_back(g);
        const int id = int(m_groups.size()) - 1;
        made.push_back(id);
        if (size_t(level) + 1 < m_groupColumns.size())
            buildLevel(id, level + 1, start, i);
    }
    if (parent < 0)
        m_top = std::move(made);
    else
        m_groups[size_t(parent)].children = std::move(made);
    return count;
}

void GridEngine::buildGroups()
{
    m_groups.clear();
    m_top.clear();
    if (!m_groupColumns.empty() && !m_visible.empty())
        buildLevel(-1, 0, 0, int(m_visible.size()));
    buildLines();
}

void GridEngine::rebuild()
{
    positionsChanged();
    m_visible.clear();
    m_groups.clear();
    m_top.clear();
    m_lines.clear();
    m_mask.clear();
    if (!m_table)
        return;
    computeMask();
    computeOrder();
    const size_t n = m_table->rowCount();
    size_t shown = 0;
    for (uint8_t m : m_mask)
        shown += m;
    m_visible.reserve(shown);
    // A filter that leaves few rows of a sorted table: those rows, taken in
    // their own order and sorted on their own, come out in the order a read
    // of the whole sort gives (it is stable, and so is this), for a fraction
    // of a read of a million positions.
    constexpr size_t kNarrow = 64;
    bool walked = false;
    int soughtPos = -1;
    if (m_order.empty() || shown * kNarrow <= n) {
        // Eight rows at a time: their flags become the bits of one byte,
        // and only the rows shown are visited. A filter that leaves one row
        // in thirty scatters them so that a branch per row guesses wrong
        // about as often as right.
        const uint8_t *mask = m_mask.data();
        m_visible.resize(shown);
        int *out = m_visible.data();
        size_t r = 0;
        for (; r + 8 <= n; r += 8) {
            uint64_t eight;
            std::memcpy(&eight, mask + r, 8);
            if (eight == 0)
                continue;
            // Byte j (0 or 1) lands on bit 56 + j; no two products meet.
            uint32_t bits = uint32_t(((qFromLittleEndian(eight) & 0x0101010101010101ULL) * 0x0102040810204080ULL) >> 56);
            for (; bits; bits &= bits - 1)
                *out++ = int(r + size_t(std::countr_zero(bits)));
        }
        for (; r < n; ++r)
            if (mask[r])
                *out++ = int(r);
        if (!m_order.empty())
            sortShownRows();
    } else {
        // The sought row is noted on the way: in sort order only a read of
        // every position would find it afterwards.
        const uint32_t sought = uint32_t(m_sought);
        for (uint32_t r : m_order)
            if (m_mask[r]) {
                if (r == sought)
                    soughtPos = int(m_visible.size());
                m_visible.push_back(int(r));
            }
        walked = true;
    }
    buildGroups();
    positionsChanged();
    if (walked && m_sought >= 0 && size_t(m_sought) < n)
        noteProbe(m_sought, soughtPos);
}

void GridEngine::rowInserted(int row, int visiblePos)
{
    for (int &v : m_visible)
        if (v >= row)
            ++v;
    if (visiblePos < 0 || visiblePos > int(m_visible.size()))
        visiblePos = int(m_visible.size());
    m_visible.insert(m_visible.begin() + visiblePos, row);
    if (size_t(row) <= m_mask.size())
        m_mask.insert(m_mask.begin() + row, 1);
    m_order.clear();
    m_orderSig.clear();
    m_groups.clear();
    m_top.clear();
    m_lines.clear();
    positionsChanged();
}

void GridEngine::rowRemoved(int row)
{
    auto it = std::find(m_visible.begin(), m_visible.end(), row);
    if (it != m_visible.end())
        m_visible.erase(it);
    for (int &v : m_visible)
        if (v > row)
            --v;
    if (size_t(row) < m_mask.size())
        m_mask.erase(m_mask.begin() + row);
    m_order.clear();
    m_orderSig.clear();
    m_groups.clear();
    m_top.clear();
    m_lines.clear();
    positionsChanged();
}

void GridEngine::positionsChanged()
{
    m_posDirty = true;
    m_probeCount = 0;
}

void GridEngine::noteProbe(int row, int pos) const
{
    if (m_probeCount < kProbes)
        m_probes[size_t(m_probeCount++)] = {row, pos};
}

int GridEngine::visibleIndexOf(int row) const
{
    if (m_posDirty) {
        // After a rebuild the grid asks where the focused row went and where
        // the focus lands, a few times, before anything else: a read of the
        // shown rows answers each, where the table of positions writes a
        // word per table row (scattered, after a sort).
        for (int i = 0; i < m_probeCount; ++i)
            if (m_probes[size_t(i)].first == row)
                return m_probes[size_t(i)].second;
        if (m_probeCount < kProbes) {
            // In the rows' own order the shown rows ascend: a binary search
            // finds the row; a read of them all when it does not.
            auto it = m_visible.end();
            if (m_order.empty())
                it = std::lower_bound(m_visible.begin(), m_visible.end(), row);
            if (it == m_visible.end() || *it != row)
                it = std::find(m_visible.begin(), m_visible.end(), row);
            const int pos = it == m_visible.end() ? -1 : int(it - m_visible.begin());
            noteProbe(row, pos);
            return pos;
        }
        m_posOf.assign(m_mask.size(), -1);
        for (size_t i = 0; i < m_visible.size(); ++i)
            if (size_t(m_visible[i]) < m_posOf.size())
                m_posOf[size_t(m_visible[i])] = int(i);
        m_posDirty = false;
    }
    return row >= 0 && size_t(row) < m_posOf.size() ? m_posOf[size_t(row)] : -1;
}

std::vector<int> GridEngine::distinctRows(int column, int max) const
{
    std::vector<int> out;
    if (!m_table || column < 0 || column >= m_table->columnCount())
        return out;
    const auto &key = keys(column).key;
    std::vector<std::pair<uint64_t, uint32_t>> kv;
    kv.reserve(key.size());
    for (size_t r = 0; r < key.size(); ++r)
        if (key[r] != 0)
            kv.push_back({key[r], uint32_t(r)});
    std::sort(kv.begin(), kv.end());
    for (size_t i = 0; i < kv.size() && int(out.size()) < max; ++i)
        if (i == 0 || kv[i].first != kv[i - 1].first)
            out.push_back(int(kv[i].second));
    return out;
}

} // namespace grid
