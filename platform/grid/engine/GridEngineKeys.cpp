// The engine's per-column caches that a filter and a sort read: the
// distinct folded values of a text column (its dictionary) and the 64-bit
// keys every column sorts and groups on.
#include "platform/grid/engine/GridEngineCaches.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Chunks.h"
#include "platform/pg/Table.h"
#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <string_view>

namespace grid {

const GridEngine::Dict &GridEngine::dict(int column) const
{
    if (m_dicts.size() < size_t(m_table->columnCount()))
        m_dicts.resize(size_t(m_table->columnCount()));
    auto &slot = m_dicts[size_t(column)];
    const pg::Column &col = m_table->column(column);
    const size_t ids = col.distinctCount();
    if (slot && slot->generation == m_generation && slot->revision == m_table->columnRevision(column) && slot->ids == ids)
        return *slot;
    auto d = std::make_unique<Dict>();
    d->generation = m_generation;
    d->revision = m_table->columnRevision(column);
    d->ids = ids;
    if (ids <= 1) {
        d->end.assign(ids, 0);
        slot = std::move(d);
        return *slot;
    }
    // The column keeps its distinct values one after another in code order
    // (code 0, no value, is empty), so the values are one run of bytes:
    // plain ASCII folds a whole run at once (A-Z to a-z is all matchFold
    // does there), and only a value holding another byte goes through
    // matchFold. A value per invoice (a million document numbers) folds in
    // a few milliseconds instead of a value at a time.
    const char *const base = col.distinctText(0).data();
    const std::string_view last = col.distinctText(uint32_t(ids - 1));
    const size_t bytes = size_t(last.data() + last.size() - base);
    const auto startOf = [&](uint32_t id) { return size_t(col.distinctText(id).data() - base); };
    d->text.reserve(bytes + bytes / 16); // folding rarely changes a length
    sizeFor(d->end, ids);
    // Fresh memory in one call instead of a fault per page.
    pg::prefault(d->text.data(), d->text.capacity());
    d->end[0] = 0;
    uint32_t id = 1; // the first value not yet folded
    const auto foldAsciiUpTo = [&](uint32_t stop) {
        if (stop <= id)
            return;
        const size_t from = startOf(id), to = startOf(stop - 1) + col.distinctText(stop - 1).size();
        const size_t at = d->text.size();
        d->text.resize(at + (to - from));
        std::transform(base + from, base + to, d->text.begin() + std::ptrdiff_t(at),
                       [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch + ('a' - 'A')) : ch; });
        const size_t shift = at - from; // folded ASCII keeps its length: ends move by the same amount
        for (; id < stop; ++id)
            d->end[id] = startOf(id) + col.distinctText(id).size() + shift;
    };
    for (size_t i = 0; i < bytes;) {
        // Eight bytes at a time past plain ASCII.
        uint64_t word;
        if (i + 8 <= bytes && (std::memcpy(&word, base + i, 8), !(word & 0x8080808080808080ull))) {
            i += 8;
            continue;
        }
        if (uint8_t(base[i]) < 0x80) {
            ++i;
            continue;
        }
        // The value holding byte i: the last code starting at or before it.
        uint32_t lo = id, hi = uint32_t(ids - 1);
        while (lo < hi) {
            const uint32_t mid = lo + (hi - lo + 1) / 2;
            if (startOf(mid) <= i)
                lo = mid;
            else
                hi = mid - 1;
        }
        foldAsciiUpTo(lo);
        const std::string_view s = col.distinctText(lo);
        const QByteArray f = matchFold(QString::fromUtf8(s.data(), qsizetype(s.size()))).toUtf8();
        d->text.append(f.constData(), size_t(f.size()));
        d->end[lo] = d->text.size();
        id = lo + 1;
        i = startOf(lo) + s.size(); // on past the value
    }
    foldAsciiUpTo(uint32_t(ids));
    slot = std::move(d);
    return *slot;
}

namespace {
constexpr uint64_t kSignBit = 0x8000000000000000ull;

uint64_t doubleKey(double v)
{
    if (v == 0)
        v = 0; // -0 sorts with 0
    if (std::isnan(v))
        return ~0ull; // after every number, whatever its sign bit says
    const uint64_t b = std::bit_cast<uint64_t>(v);
    return (b & kSignBit) ? ~b : (b | kSignBit);
}

// Two's complement with the sign bit flipped orders as unsigned. Only
// INT64_MIN would meet the null key 0, and no stored value reaches it
// (exact units stop short of it; milliseconds of a four-digit year are far
// from it).
uint64_t int64Key(int64_t v) { return uint64_t(v) ^ kSignBit; }
} // namespace

const GridEngine::Keys &GridEngine::keys(int column) const
{
    if (m_keys.size() < size_t(m_table->columnCount()))
        m_keys.resize(size_t(m_table->columnCount()));
    auto &slot = m_keys[size_t(column)];
    const pg::Column &col = m_table->column(column);
    const size_t n = col.size();
    if (slot && slot->generation == m_generation && slot->revision == m_table->columnRevision(column) && slot->rows == n)
        return *slot;
    auto k = std::make_unique<Keys>();
    k->generation = m_generation;
    k->revision = m_table->columnRevision(column);
    k->rows = n;
    sizeFor(k->key, n);
    const auto &nul = col.nullMask();
    switch (col.type()) {
    case pg::FieldType::String:
    case pg::FieldType::Text: {
        // Rank the distinct values once, in the user's collation, ignoring case;
        // values equal under the collation are ordered by their bytes so the
        // order never depends on the data's arrival.
        const size_t ids = col.distinctCount();
        QCollator coll;
        coll.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> sk;
        sk.reserve(ids);
        sk.push_back(coll.sortKey(QString()));
        for (uint32_t id = 1; id < ids; ++id) {
            const std::string_view s = col.distinctText(id);
            sk.push_back(coll.sortKey(QString::fromUtf8(s.data(), qsizetype(s.size()))));
        }
        std::vector<uint32_t> byRank(ids > 0 ? ids - 1 : 0);
        std::iota(byRank.begin(), byRank.end(), 1u);
        std::sort(byRank.begin(), byRank.end(), [&](uint32_t a, uint32_t b) {
            const int c = sk[a].compare(sk[b]);
            if (c != 0)
                return c < 0;
            return col.distinctText(a) < col.distinctText(b);
        });
        std::vector<uint64_t> rank(ids, 0);
        for (size_t i = 0; i < byRank.size(); ++i)
            rank[byRank[i]] = i + 1;
        const auto &codes = col.codes();
        for (size_t r = 0; r < n; ++r)
            k->key[r] = rank[codes[r]];
        break;
    }
    case pg::FieldType::Number:
        if (col.isExact()) {
            col.withUnits([&](const auto &u) {
                if constexpr (sizeof(u[0]) == 16) {
                    // Units past 64 bits: the key is the value's rank among
                    // the column's values (equal values, equal ranks).
                    std::vector<uint32_t> order;
                    order.reserve(n);
                    for (size_t r = 0; r < n; ++r)
                        if (!nul[r])
                            order.push_back(uint32_t(r));
                    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return u[a] < u[b]; });
                    uint64_t rank = 0;
                    for (size_t i = 0; i < order.size(); ++i) {
                        if (i == 0 || u[order[i - 1]] != u[order[i]])
                            ++rank;
                        k->key[order[i]] = rank;
                    }
                    for (size_t r = 0; r < n; ++r)
                        if (nul[r])
                            k->key[r] = 0;
                } else {
                    for (size_t r = 0; r < n; ++r)
                        k->key[r] = nul[r] ? 0 : int64Key(u[r]);
                }
            });
        } else {
            const auto &num = col.doubles();
            for (size_t r = 0; r < n; ++r)
                k->key[r] = nul[r] ? 0 : doubleKey(num[r]);
        }
        break;
    case pg::FieldType::Integer:
    case pg::FieldType::Date:
        for (size_t r = 0; r < n; ++r)
            k->key[r] = nul[r] ? 0 : int64Key(col.integer(r));
        break;
    case pg::FieldType::Boolean:
        for (size_t r = 0; r < n; ++r)
            k->key[r] = nul[r] ? 0 : (col.boolean(r) ? 2 : 1);
        break;
    case pg::FieldType::Timestamp:
        for (size_t r = 0; r < n; ++r)
            k->key[r] = nul[r] ? 0 : int64Key(col.msecs(r));
        break;
    }
    slot = std::move(k);
    return *slot;
}

} // namespace grid
