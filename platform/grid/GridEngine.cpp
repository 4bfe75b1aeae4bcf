/*
 * Turns a pg::Table, a list of filter conditions, a sort column and group columns into the rows a
 * grid shows. rebuild() ANDs each condition into a per-row mask, orders rows with a stable radix
 * sort on cached per-column keys, keeps the passing rows in that order and splits them into nested
 * groups of equal group-column keys. The per-column caches (case-folded distinct text, sort keys,
 * full-column sums) are stamped with a generation counter, the table's column revision and a size,
 * so invalidate() or a changed column makes them stale lazily. Footer sums are kept exact in
 * 128-bit units for integer and fixed-scale columns, and in long double otherwise. rowInserted and
 * rowRemoved patch the visible list in place and drop the order and the groups until the next
 * rebuild.
 */
#include "GridEngine.h"
#include "GridFormat.h"
#include "platform/pg/Table.h"
#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <string_view>
#include <unordered_map>

namespace grid {

// Operator text for each op; a value outside the enum gives an empty string.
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

// Distinct values of a text column, case-folded: the column codes its rows
// as they arrive, so a pattern is matched once per distinct value instead of
// once per row.
struct GridEngine::Dict {
    // Validity stamp: dict() rebuilds the entry when the generation, the column revision or the
    // distinct count differs from the current one.
    uint64_t generation = 0, revision = 0;
    size_t ids = 0;
    std::vector<QString> folded; // per code; [0] (no value) empty
};

// An order-preserving unsigned key per row; 0 is null, the smallest value.
struct GridEngine::Keys {
    uint64_t generation = 0, revision = 0;
    size_t rows = 0;
    std::vector<uint64_t> key;
};

GridEngine::GridEngine() = default;
GridEngine::~GridEngine() = default;

// invalidate() bumps the generation, so caches built for the previous table are never reused.
void GridEngine::setTable(const pg::Table *table)
{
    m_table = table;
    invalidate();
}

// Bumping the generation makes every cached Dict, Keys and FullSum stale without freeing it;
// clearing the signature makes the next computeOrder sort again.
void GridEngine::invalidate()
{
    ++m_generation;
    m_order.clear();
    m_orderSig.clear();
}

// Only stored; the mask is recomputed at the next rebuild().
void GridEngine::setConditions(std::vector<FilterCondition> conditions) { m_conditions = std::move(conditions); }

// Only stored, like the conditions and the group columns; computeOrder picks the new sort up
// through its signature.
void GridEngine::setSort(int column, Qt::SortOrder order)
{
    m_sortColumn = column;
    m_sortOrder = order;
}

// A negative column wraps to a huge size_t and fails the bound test, so it also gets an empty
// format.
QString GridEngine::format(int column) const
{
    return size_t(column) < m_formats.size() ? m_formats[size_t(column)] : QString();
}

void GridEngine::setGroupColumns(std::vector<int> columns) { m_groupColumns = std::move(columns); }

// The pinned row must lie inside the current table; computeMask then forces it into the mask
// whatever the conditions say.
bool GridEngine::pinnedValid() const { return m_table && m_pinned >= 0 && size_t(m_pinned) < m_table->rowCount(); }

// The dict vector grows to the column count on demand. Code 0 gets an empty entry and codes
// 1..ids-1 get their case-folded text, so a column with distinctCount 3 yields three entries: [0]
// empty, then two folded strings.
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
    d->folded.reserve(ids);
    d->folded.emplace_back();
    for (uint32_t id = 1; id < ids; ++id) {
        const std::string_view s = col.distinctText(id);
        d->folded.push_back(QString::fromUtf8(s.data(), qsizetype(s.size())).toCaseFolded());
    }
    slot = std::move(d);
    return *slot;
}

namespace {
constexpr uint64_t kSignBit = 0x8000000000000000ull;

// Maps a double to an unsigned key with the same order. A positive value gets its sign bit set,
// which puts it above every negative; a negative value is bit-inverted, so a larger magnitude
// gives a smaller key. 1.0 (0x3FF0…) becomes 0xBFF0…, and -1.0 (0xBFF0…) becomes 0x400F…, which is
// below it. Only the all-ones NaN pattern could invert to 0, and NaN returns earlier, so no number
// meets the null key.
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

// One key per row, cached under the same stamp as the dict but tied to the row count. Nulls get 0;
// text gets its collation rank, numbers and dates go through int64Key or doubleKey, and booleans
// get 1 for false and 2 for true.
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
    k->key.resize(n);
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
        // Placeholder for code 0 so that sk indexes line up with codes; code 0 is never ranked.
        sk.push_back(coll.sortKey(QString()));
        for (uint32_t id = 1; id < ids; ++id) {
            const std::string_view s = col.distinctText(id);
            sk.push_back(coll.sortKey(QString::fromUtf8(s.data(), qsizetype(s.size()))));
        }
        // Holds codes 1..ids-1; the ids > 0 test keeps the size from wrapping when the column has
        // no distinct values.
        std::vector<uint32_t> byRank(ids > 0 ? ids - 1 : 0);
        std::iota(byRank.begin(), byRank.end(), 1u);
        std::sort(byRank.begin(), byRank.end(), [&](uint32_t a, uint32_t b) {
            const int c = sk[a].compare(sk[b]);
            if (c != 0)
                return c < 0;
            // Byte tie-break: "ABC" and "abc" compare equal under the case-insensitive collator,
            // and 'A' (0x41) is below 'a', so "ABC" ranks first.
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
            const auto &u = col.units();
            for (size_t r = 0; r < n; ++r)
                k->key[r] = nul[r] ? 0 : int64Key(u[r]);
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

// ---- filtering ---------------------------------------------------------

bool GridEngine::likeMatch(QStringView s, QStringView p)
{
    // '%' matches any run and '_' matches any single character, with no escape character. star
    // remembers the last '%' and mark the text position it currently covers; on a mismatch the '%'
    // takes one more character and matching resumes after it. Trace "abcd" against "a%d": 'a'
    // matches, '%' sets star 1 and mark 1, 'd' fails on 'b' and then on 'c' as mark advances,
    // matches 'd', and the pattern is used up, so the result is true.
    qsizetype si = 0, pi = 0, star = -1, mark = 0;
    while (si < s.size()) {
        if (pi < p.size() && (p[pi] == u'_' || p[pi] == s[si])) {
            ++si;
            ++pi;
        } else if (pi < p.size() && p[pi] == u'%') {
            star = pi++;
            mark = si;
        } else if (star >= 0) {
            pi = star + 1;
            si = ++mark;
        } else {
            return false;
        }
    }
    // A trailing '%' can match the empty rest of the text.
    while (pi < p.size() && p[pi] == u'%')
        ++pi;
    return pi == p.size();
}

// Surrounding whitespace is trimmed. The current locale is tried first, then the C locale, so a
// point-decimal number is accepted even where the locale's decimal separator is a comma.
std::optional<double> GridEngine::parseNumber(const QString &text)
{
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok)
        v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        return std::nullopt;
    return v;
}

namespace {

// Ops that are not comparisons give false.
template <class T>
bool compare(FilterOp op, T a, T b)
{
    switch (op) {
    case FilterOp::Equal: return a == b;
    case FilterOp::NotEqual: return a != b;
    case FilterOp::Less: return a < b;
    case FilterOp::LessOrEqual: return a <= b;
    case FilterOp::Greater: return a > b;
    case FilterOp::GreaterOrEqual: return a >= b;
    default: return false;
    }
}

// Applies "value op x" to every non-null row; null rows fail every comparison.
template <class Get, class T>
void andCompare(std::vector<uint8_t> &mask, const pg::Chunks<uint8_t> &nul, FilterOp op, Get get, T x)
{
    // The macro writes one loop per op, so the op is switched on once, not once per row. An op
    // with no case here (LIKE on a number, for instance) clears the mask, and then no row passes.
    const size_t n = mask.size();
    switch (op) {
#define WP_CMP(OPNAME, EXPR)                                                                                          \
    case FilterOp::OPNAME:                                                                                            \
        for (size_t r = 0; r < n; ++r)                                                                                \
            mask[r] &= uint8_t(!nul[r] && (EXPR));                                                                    \
        break;
        WP_CMP(Equal, get(r) == x)
        WP_CMP(NotEqual, get(r) != x)
        WP_CMP(Less, get(r) < x)
        WP_CMP(LessOrEqual, get(r) <= x)
        WP_CMP(Greater, get(r) > x)
        WP_CMP(GreaterOrEqual, get(r) >= x)
#undef WP_CMP
    default:
        std::fill(mask.begin(), mask.end(), 0);
    }
}

} // namespace

// Each condition can only narrow the mask. An explicit row set keeps the rows marked in it, and a
// row beyond its length fails; a condition on an out-of-range column is ignored and so lets every
// row through.
void GridEngine::andCondition(const FilterCondition &c)
{
    if (c.rows) {
        const std::vector<uint8_t> &keep = *c.rows;
        for (size_t r = 0; r < m_mask.size(); ++r)
            m_mask[r] &= uint8_t(r < keep.size() && keep[r]);
        return;
    }
    if (c.column < 0 || c.column >= m_table->columnCount())
        return;
    const pg::Column &col = m_table->column(c.column);
    const auto &nul = col.nullMask();
    const size_t n = m_mask.size();
    // The row's null-mask byte is compared with 1 for IS NULL and with 0 for IS NOT NULL.
    if (c.op == FilterOp::IsNull || c.op == FilterOp::IsNotNull) {
        const uint8_t want = c.op == FilterOp::IsNull ? 1 : 0;
        for (size_t r = 0; r < n; ++r)
            m_mask[r] &= uint8_t(nul[r] == want);
        return;
    }
    switch (col.type()) {
    case pg::FieldType::String:
    case pg::FieldType::Text: {
        const Dict &d = dict(c.column);
        const size_t ids = d.ids;
        // One verdict per distinct code, then applied to the rows. match[0] stays 0, so rows with
        // code 0 fail every text test, NotEqual and NOT LIKE included.
        std::vector<uint8_t> match(ids, 0);
        QString value = c.value.toCaseFolded();
        if (c.op == FilterOp::Like || c.op == FilterOp::NotLike) {
            // Text typed in the filter row acts as a prefix: "ab" becomes "ab%".
            if (c.fromFilterRow && !value.endsWith(u'%'))
                value += u'%';
            const bool want = c.op == FilterOp::Like;
            // Most patterns typed are "prefix%": no wildcard before the end.
            const QStringView body = QStringView(value).chopped(1);
            // prefixOnly holds when the value ends in '%' and there is no other wildcard before
            // it. "ab%" gives body "ab", and a plain startsWith stands in for the pattern match.
            const bool prefixOnly = value.endsWith(u'%') && !body.contains(u'%') && !body.contains(u'_');
            for (size_t id = 1; id < ids; ++id) {
                const bool m = prefixOnly ? d.folded[id].startsWith(body) : likeMatch(d.folded[id], value);
                match[id] = uint8_t(m == want);
            }
        } else if (c.op == FilterOp::Equal || c.op == FilterOp::NotEqual) {
            // Both sides are case-folded, so equality here ignores case.
            for (size_t id = 1; id < ids; ++id)
                match[id] = uint8_t((d.folded[id] == value) == (c.op == FilterOp::Equal));
        } else {
            // Ordering ops compare the stored, unfolded text with the typed value under a
            // case-insensitive collator, once per distinct value.
            QCollator coll;
            coll.setCaseSensitivity(Qt::CaseInsensitive);
            for (uint32_t id = 1; id < ids; ++id) {
                const std::string_view s = col.distinctText(id);
                const int cmp = coll.compare(QString::fromUtf8(s.data(), qsizetype(s.size())), c.value);
                match[id] = uint8_t(compare(c.op, cmp, 0));
            }
        }
        const auto &codes = col.codes();
        const uint8_t *m = match.data();
        // The codes are stored in blocks of 2^kShift, so block b covers the mask from b << kShift
        // onwards, and each row's verdict is looked up from its code.
        for (size_t b = 0; b < codes.blockCount(); ++b) {
            const uint32_t *code = codes.block(b);
            uint8_t *mask = m_mask.data() + (b << pg::Chunks<uint32_t>::kShift);
            const size_t len = codes.blockSize(b);
            for (size_t i = 0; i < len; ++i)
                mask[i] &= m[code[i]];
        }
        return;
    }
    case pg::FieldType::Number: {
        // Text that is not a number clears the mask, so no row passes. For exact columns the
        // parsed double only decides this.
        const auto x = parseNumber(c.value);
        if (!x) {
            std::fill(m_mask.begin(), m_mask.end(), 0);
            return;
        }
        if (col.isExact()) {
            // Compare exact units with the typed digits at a common scale, so a
            // typed 0.3 equals a stored 0.3 and 0.0015 equals no value of a
            // three-decimal column.
            const auto typed = pg::parseTypedDecimal(c.value);
            if (!typed) {
                std::fill(m_mask.begin(), m_mask.end(), 0);
                return;
            }
            const auto &u = col.units();
            const int cs = col.scale();
            // Both sides are brought to the larger scale. In a scale-3 column, a typed 0.3 (units
            // 3, scale 1) rescales to 300, equal to a stored 0.3. A typed 0.0015 (units 15, scale
            // 4) is compared against stored units times 10, which gives 10 or 20 and never 15.
            if (typed->scale <= cs) {
                const pg::int128 x128 = *pg::rescale(typed->units, typed->scale, cs);
                andCompare(m_mask, nul, c.op, [&](size_t r) { return pg::int128(u[r]); }, x128);
            } else {
                const pg::int128 p = pg::pow10i(typed->scale - cs);
                andCompare(m_mask, nul, c.op, [&](size_t r) { return pg::int128(u[r]) * p; }, typed->units);
            }
        } else {
            const auto &num = col.doubles();
            andCompare(m_mask, nul, c.op, [&](size_t r) { return num[r]; }, *x);
        }
        return;
    }
    case pg::FieldType::Integer: {
        const auto x = parseNumber(c.value);
        if (!x) {
            std::fill(m_mask.begin(), m_mask.end(), 0);
            return;
        }
        // Integer values are compared as doubles against the parsed number.
        andCompare(m_mask, nul, c.op, [&](size_t r) { return double(col.integer(r)); }, *x);
        return;
    }
    case pg::FieldType::Boolean: {
        const auto b = parseBoolean(c.value);
        if (!b) {
            std::fill(m_mask.begin(), m_mask.end(), 0);
            return;
        }
        // Booleans are compared as 0 and 1, so false is less than true.
        andCompare(m_mask, nul, c.op, [&](size_t r) { return int(col.boolean(r)); }, int(*b));
        return;
    }
    case pg::FieldType::Date: {
        // The typed date is read with the column's display format and compared by Julian day.
        const QDate d = parseDate(c.value, format(c.column));
        if (!d.isValid()) {
            std::fill(m_mask.begin(), m_mask.end(), 0);
            return;
        }
        andCompare(m_mask, nul, c.op, [&](size_t r) { return int64_t(col.julianDay(r)); }, d.toJulianDay());
        return;
    }
    case pg::FieldType::Timestamp: {
        // The typed text stands for a range [from, to), for example a whole day. = keeps rows
        // inside it and <> rows outside it. <= keeps rows before its end, > keeps rows from its
        // end on, < keeps rows before its start and >= keeps rows from its start on.
        const auto range = parseTimestampRange(c.value, format(c.column));
        if (!range) {
            std::fill(m_mask.begin(), m_mask.end(), 0);
            return;
        }
        const auto [from, to] = *range; // [from, to)
        auto get = [&](size_t r) { return col.msecs(r); };
        switch (c.op) {
        case FilterOp::Equal:
            for (size_t r = 0; r < n; ++r)
                m_mask[r] &= uint8_t(!nul[r] && get(r) >= from && get(r) < to);
            break;
        case FilterOp::NotEqual:
            for (size_t r = 0; r < n; ++r)
                m_mask[r] &= uint8_t(!nul[r] && (get(r) < from || get(r) >= to));
            break;
        case FilterOp::Less: andCompare(m_mask, nul, FilterOp::Less, get, from); break;
        case FilterOp::LessOrEqual: andCompare(m_mask, nul, FilterOp::Less, get, to); break;
        case FilterOp::Greater: andCompare(m_mask, nul, FilterOp::GreaterOrEqual, get, to); break;
        case FilterOp::GreaterOrEqual: andCompare(m_mask, nul, FilterOp::GreaterOrEqual, get, from); break;
        default: std::fill(m_mask.begin(), m_mask.end(), 0);
        }
        return;
    }
    }
}

// Every row starts as shown, and each condition then ANDs into the mask. Without a table the mask
// is left empty.
void GridEngine::computeMask()
{
    const size_t n = m_table ? m_table->rowCount() : 0;
    m_mask.assign(n, 1);
    if (!m_table)
        return;
    for (const FilterCondition &c : m_conditions)
        andCondition(c);
    if (pinnedValid())
        m_mask[size_t(m_pinned)] = 1;
}

namespace {
// Stable LSD radix sort of 64-bit words on their bytes [firstByte, 8), one
// byte per pass; a byte that is the same in every word is skipped.
template <class T, class Word>
void radixSort(std::vector<T> &v, std::vector<T> &tmp, int firstByte, Word word)
{
    const size_t n = v.size();
    // One read of the data counts every sorted byte position at once.
    std::array<std::array<uint32_t, 256>, 8> count{};
    for (const T &e : v) {
        const uint64_t w = word(e);
        for (int b = firstByte; b < 8; ++b)
            ++count[size_t(b)][(w >> (8 * b)) & 0xff];
    }
    tmp.resize(n);
    for (int b = firstByte; b < 8; ++b) {
        auto &c = count[size_t(b)];
        // If v[0]'s byte value accounts for all n words, every word shares that byte. v[0] is only
        // read because callers pass at least two elements.
        if (c[(word(v[0]) >> (8 * b)) & 0xff] == n)
            continue; // one value of this byte: the pass would change nothing
        // Exclusive prefix sum: each count becomes the start offset of its bucket.
        uint32_t sum = 0;
        for (auto &x : c) {
            const uint32_t k = x;
            x = sum;
            sum += k;
        }
        for (const T &e : v)
            tmp[c[(word(e) >> (8 * b)) & 0xff]++] = e;
        // After each pass the result is back in v, and the old buffer is reused as tmp.
        v.swap(tmp);
    }
}

// Reorders `order` (row numbers) stably by key[row] ^ flip, ascending.
void stableSortByKey(const std::vector<uint64_t> &key, uint64_t flip, std::vector<uint32_t> &order)
{
    const size_t n = order.size();
    if (n < 2)
        return;
    // lo and hi are taken over the flipped keys, so a descending sort measures its span the same
    // way.
    uint64_t lo = ~0ull, hi = 0;
    for (uint32_t r : order) {
        const uint64_t k = key[r] ^ flip;
        lo = std::min(lo, k);
        hi = std::max(hi, k);
    }
    // Subtracting lo fits the key into the high 32 bits, and the original position i fills the low
    // 32, which makes every word distinct. Only bytes 4..7 are sorted, and since the input is
    // already in position order, equal keys keep it. For keys 100 and 105 with lo 100, the words
    // are (0<<32)|i and (5<<32)|i.
    if (hi - lo <= 0xffffffffull) {
        // Keys that span less than 2^32 (ranks of text values, amounts of one
        // magnitude, dates) go as one word with the position below them: half
        // the memory to move, at most four passes.
        std::vector<uint64_t> w(n), tmp;
        for (size_t i = 0; i < n; ++i)
            w[i] = (((key[order[i]] ^ flip) - lo) << 32) | i;
        radixSort(w, tmp, 4, [](uint64_t x) { return x; });
        std::vector<uint32_t> sorted(n);
        for (size_t i = 0; i < n; ++i)
            sorted[i] = order[uint32_t(w[i])];
        order.swap(sorted);
        return;
    }
    // When the span is wider than 32 bits, pairs are sorted on all eight key bytes, which takes up
    // to eight passes.
    std::vector<std::pair<uint64_t, uint32_t>> kv(n), tmp;
    for (size_t i = 0; i < n; ++i)
        kv[i] = {key[order[i]] ^ flip, order[i]};
    radixSort(kv, tmp, 0, [](const std::pair<uint64_t, uint32_t> &e) { return e.first; });
    for (size_t i = 0; i < n; ++i)
        order[i] = kv[i].second;
}
} // namespace

void GridEngine::computeOrder()
{
    // Group columns first (ascending unless the sort column is one of them),
    // then the sort column; ties keep the order in which the rows came.
    struct Part {
        const std::vector<uint64_t> *key;
        bool desc;
    };
    std::vector<Part> parts;
    for (int g : m_groupColumns)
        parts.push_back({&keys(g).key, g == m_sortColumn && m_sortOrder == Qt::DescendingOrder});
    if (m_sortColumn >= 0 && std::find(m_groupColumns.begin(), m_groupColumns.end(), m_sortColumn) == m_groupColumns.end())
        parts.push_back({&keys(m_sortColumn).key, m_sortOrder == Qt::DescendingOrder});
    const size_t n = m_table->rowCount();
    // The order only changes with the sort, the grouping or the columns
    // involved, not with the filter: a keystroke must not re-sort.
    std::vector<uint64_t> sig{m_generation, n, uint64_t(int64_t(m_sortColumn)), uint64_t(m_sortOrder)};
    for (int g : m_groupColumns)
        sig.insert(sig.end(), {uint64_t(g), m_table->columnRevision(g)});
    if (m_sortColumn >= 0)
        sig.push_back(m_table->columnRevision(m_sortColumn));
    // No sort is needed when the signature is unchanged and the order either covers every row or
    // is meant to stay empty.
    if (sig == m_orderSig && (m_order.size() == n || parts.empty()))
        return;
    m_orderSig = sig;
    m_order.clear();
    // An empty m_order means table order, and rebuild() reads it that way.
    if (parts.empty())
        return;
    // Least significant part first: each sort is stable, so ties of a part
    // keep the order of the parts after it, and ties of all of them keep the
    // order in which the rows came.
    m_order.resize(n);
    for (size_t r = 0; r < n; ++r)
        m_order[r] = uint32_t(r);
    // Flipping with ~0 reverses a key's order for descending parts: keys 1 and 2 become ~1 > ~2,
    // so 2 comes first, and null (0) becomes the largest value, so nulls come last.
    for (auto p = parts.rbegin(); p != parts.rend(); ++p)
        stableSortByKey(*p->key, p->desc ? ~0ull : 0ull, m_order);
}

// Splits m_visible[first, last) into runs of equal key for this level's column; computeOrder
// sorted group columns first, so equal keys are contiguous. Each run becomes a Group with a
// half-open range of visible indexes, and groups for the next column are built inside it. Children
// are attached through m_groups[parent] by index, because the push_back calls in the recursion can
// reallocate m_groups. Returns how many groups this level made.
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

// No groups are built when nothing is grouped or no row is shown.
void GridEngine::buildGroups()
{
    m_groups.clear();
    m_top.clear();
    if (!m_groupColumns.empty() && !m_visible.empty())
        buildLevel(-1, 0, 0, int(m_visible.size()));
}

// Order of steps: the mask first, then the order (which the filter does not change), then the
// passing rows in that order, then the groups built on top of them. The passing rows are counted
// first so the visible list is allocated once.
void GridEngine::rebuild()
{
    m_posDirty = true;
    m_visible.clear();
    m_groups.clear();
    m_top.clear();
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
    if (m_order.empty()) {
        for (size_t r = 0; r < n; ++r)
            if (m_mask[r])
                m_visible.push_back(int(r));
    } else {
        for (uint32_t r : m_order)
            if (m_mask[r])
                m_visible.push_back(int(r));
    }
    buildGroups();
    m_posDirty = true;
}

// Table rows at or after row move up by one, then the new row goes in at visiblePos, or at the end
// when visiblePos is out of range. Visible [0, 3, 5] with row 3 inserted at position 1 becomes [0,
// 4, 6] and then [0, 3, 4, 6]. Its mask byte is 1, so it shows whatever the filter is until the
// next rebuild. The order, the signature and the groups are dropped.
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
    m_posDirty = true;
}

// The row leaves the visible list first, then later rows move down: [0, 3, 4, 6] with row 4
// removed gives [0, 3, 6] and then [0, 3, 5].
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
    m_posDirty = true;
}

// The reverse map from table row to visible index is rebuilt lazily, sized to the mask; a
// filtered-out or out-of-range row gives -1.
int GridEngine::visibleIndexOf(int row) const
{
    if (m_posDirty) {
        m_posOf.assign(m_mask.size(), -1);
        for (size_t i = 0; i < m_visible.size(); ++i)
            if (size_t(m_visible[i]) < m_posOf.size())
                m_posOf[size_t(m_visible[i])] = int(i);
        m_posDirty = false;
    }
    return row >= 0 && size_t(row) < m_posOf.size() ? m_posOf[size_t(row)] : -1;
}

// ---- sums --------------------------------------------------------------

struct GridEngine::Sum {
    // Exact sums use units and scale, the others use approx.
    bool exact = false;
    int scale = 0;
    pg::int128 units = 0; // exact: value * 10^scale; 128 bits never overflow here
    long double approx = 0;
};

// Total of a whole column, cached under the same generation, revision and row-count stamp as the
// other caches.
struct GridEngine::FullSum {
    uint64_t generation = 0, revision = 0;
    size_t rows = 0;
    Sum sum;
};

using Sum = GridEngine::Sum;

// Sums the non-null rows whose mask byte is set; mask & ~null & 1 is 1 only when the mask is 1 and
// the null byte is 0. n is the shorter of the mask and the column.
static Sum sumOver(const pg::Column &col, const std::vector<uint8_t> &mask)
{
    Sum s;
    const size_t n = std::min(mask.size(), col.size());
    const auto &nul = col.nullMask();
    constexpr size_t kShift = pg::Chunks<uint8_t>::kShift;
    // Block by block: the values of a block are contiguous, so each loop is
    // a plain pass the compiler vectorises.
    auto blocks = [&](auto &&body) {
        // Mask and null bytes are taken block by block from base b << kShift, and len is clipped
        // to n in the last block.
        for (size_t b = 0; (b << kShift) < n; ++b) {
            const size_t base = b << kShift;
            body(b, mask.data() + base, nul.block(b), std::min(nul.blockSize(b), n - base));
        }
    };
    if (col.type() == pg::FieldType::Integer) {
        s.exact = true;
        int64_t acc = 0; // 2^31 rows of 2^31 stay below 2^63
        for (size_t r = 0; r < n; ++r)
            if (mask[r] & ~nul[r] & 1)
                acc += col.integer(r);
        s.units = acc;
        return s;
    }
    if (col.isExact()) {
        // numeric values are summed as integers of 10^-scale, so a hundred
        // thousand lines of 0.001 give exactly 100, and sums past 2^63 units
        // (a 9-decimal column above nine billion) stay exact too.
        s.exact = true;
        s.scale = col.scale();
        pg::int128 acc = 0;
        blocks([&](size_t b, const uint8_t *m, const uint8_t *z, size_t len) {
            const int64_t *u = col.units().block(b);
            for (size_t i = 0; i < len; ++i)
                acc += (m[i] & ~z[i] & 1) ? u[i] : 0;
        });
        s.units = acc;
        return s;
    }
    long double acc = 0;
    blocks([&](size_t b, const uint8_t *m, const uint8_t *z, size_t len) {
        const double *v = col.doubles().block(b);
        for (size_t i = 0; i < len; ++i)
            if (m[i] & ~z[i] & 1)
                acc += v[i];
    });
    s.approx = acc;
    return s;
}

// Walks only the given rows and is always exact. The route from sumFor reaches it only for integer
// or exact columns.
static Sum sumRows(const pg::Column &col, const std::vector<int> &rows)
{
    Sum s;
    s.exact = true;
    const auto &nul = col.nullMask();
    if (col.type() == pg::FieldType::Integer) {
        int64_t acc = 0;
        for (int r : rows)
            acc += nul[size_t(r)] ? 0 : col.integer(size_t(r));
        s.units = acc;
        return s;
    }
    s.scale = col.scale();
    const auto &u = col.units();
    pg::int128 acc = 0;
    for (int r : rows)
        acc += nul[size_t(r)] ? 0 : u[size_t(r)];
    s.units = acc;
    return s;
}

// Picks one of three routes. Take a table of 1,000,000 rows: with 100,000 visible, 800,000 <
// 1,000,000, so only the listed rows are summed; with 200,000 visible, 1,600,000 is not less, so
// the mask pass is used. When every row is shown, the cached column total is used.
GridEngine::Sum GridEngine::sumFor(int column) const
{
    const pg::Column &col = m_table->column(column);
    if (m_visible.size() != m_table->rowCount()) {
        // A narrow filter: its rows one by one cost less than a pass over
        // every row. Integer sums do not depend on the order of addition;
        // float sums keep the one order of the rows.
        if (m_visible.size() * 8 < m_table->rowCount() && (col.type() == pg::FieldType::Integer || col.isExact()))
            return sumRows(col, m_visible);
        return sumOver(col, m_mask);
    }
    // Every row shown (no filter): the column's total, kept until the column changes.
    if (m_fullSums.size() < size_t(m_table->columnCount()))
        m_fullSums.resize(size_t(m_table->columnCount()));
    auto &slot = m_fullSums[size_t(column)];
    if (!slot || slot->generation != m_generation || slot->revision != m_table->columnRevision(column) ||
        slot->rows != col.size()) {
        slot = std::make_unique<FullSum>();
        slot->generation = m_generation;
        slot->revision = m_table->columnRevision(column);
        slot->rows = col.size();
        slot->sum = sumOver(col, m_mask);
    }
    return slot->sum;
}

// With no visible row, or a column that is not Number or Integer, there is no sum and the footer
// text is empty.
bool GridEngine::summable(int column) const
{
    if (!m_table || m_visible.empty() || column < 0 || column >= m_table->columnCount())
        return false;
    const pg::FieldType t = m_table->column(column).type();
    return t == pg::FieldType::Number || t == pg::FieldType::Integer;
}

// An exact sum is converted as units / 10^scale: units 12345 at scale 2 give 123.45.
std::optional<double> GridEngine::sum(int column) const
{
    if (!summable(column))
        return std::nullopt;
    const Sum s = sumFor(column);
    if (s.exact)
        return double(s.units) / double(pg::pow10i(s.scale));
    return double(s.approx);
}

// A floating-point column has no exact sum and gives nullopt.
std::optional<pg::Decimal> GridEngine::exactSum(int column) const
{
    if (!summable(column))
        return std::nullopt;
    const Sum s = sumFor(column);
    if (!s.exact)
        return std::nullopt;
    return pg::Decimal{s.units, s.scale};
}

// The digits come from the absolute value, and the sign is added separately from the locale. A
// separator goes before each digit whose distance to the point is a multiple of three. Units
// 1234567 at scale 2 with 2 decimals give "12345.67", point 5, and a separator before index 2:
// "12,345.67" in an English locale.
QString groupedText(pg::int128 units, int scale, int decimals, const QLocale &locale)
{
    const pg::int128 rounded = *pg::rescale(units, scale, decimals);
    const std::string plain = pg::decimalText(rounded < 0 ? -rounded : rounded, decimals, false);
    const size_t point = decimals > 0 ? plain.size() - size_t(decimals) - 1 : plain.size();
    QString out;
    if (rounded < 0)
        out += locale.negativeSign();
    for (size_t i = 0; i < point; ++i) {
        if (i > 0 && (point - i) % 3 == 0)
            out += locale.groupSeparator();
        out += QLatin1Char(plain[i]);
    }
    if (decimals > 0) {
        out += locale.decimalPoint();
        out += QString::fromLatin1(plain.data() + point + 1, qsizetype(decimals));
    }
    return out;
}

QString GridEngine::sumText(int column) const
{
    if (!summable(column))
        return {};
    const Sum s = sumFor(column);
    // "#,##0.00": thousands always grouped with the locale's separator, even
    // where the locale's default omits grouping (the C locale); rounded half
    // away from zero in integers, never through a double.
    const QLocale locale;
    if (s.exact)
        return groupedText(s.units, s.scale, 2, locale);
    // A float sum is rounded to cents in long double and then formatted through the integer path.
    // A non-finite result, or one beyond 1e36 cents, falls back to locale.toString instead.
    const long double cents = std::round(s.approx * 100.0L);
    if (!std::isfinite(cents) || std::fabs(cents) > 1e36L)
        return locale.toString(double(s.approx), 'f', 2);
    return groupedText(pg::int128(cents), 2, 2, locale);
}

// Returns one row per distinct non-null key, in key order, at most max rows. The lowest row number
// among equal keys is kept, because pairs sort by row after key. Every table row counts, not only
// the visible ones, and rows with key 0 are left out.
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
