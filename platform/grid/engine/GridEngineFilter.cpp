// GridEngine's filter pass: each condition of the filter ANDed into the mask
// of shown rows, typed by column (codes for text, exact units for numbers).
#include "platform/grid/engine/GridEngineCaches.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Table.h"
#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace grid {

// ---- filtering ---------------------------------------------------------

bool GridEngine::likeMatch(std::string_view s, std::string_view p)
{
    // Where the character starting at byte i ends: UTF-8 continuation bytes
    // are 10xxxxxx.
    auto nextChar = [&s](size_t i) {
        for (++i; i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80;)
            ++i;
        return i;
    };
    size_t si = 0, pi = 0, star = std::string_view::npos, mark = 0;
    while (si < s.size()) {
        // "%" is always the wildcard, also where the value holds a "%".
        if (pi < p.size() && p[pi] == '%') {
            star = pi++;
            mark = si;
        } else if (pi < p.size() && p[pi] == '_') {
            si = nextChar(si);
            ++pi;
        } else if (pi < p.size() && p[pi] == s[si]) {
            ++si;
            ++pi;
        } else if (star != std::string_view::npos) {
            // Let the last "%" take one more character and try again from there.
            pi = star + 1;
            mark = nextChar(mark);
            si = mark;
        } else {
            return false;
        }
    }
    while (pi < p.size() && p[pi] == '%')
        ++pi;
    return pi == p.size();
}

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

// A number typed in a filter, read one way whatever the column holds: the
// typographic minus (U+2212, which copied text and some keyboards give) is a
// minus, and NaN and the infinities, which a float's parser would take, are
// no number any column is compared with; nullopt then, and no row passes, as
// for any other text that is not a number.
std::optional<QString> filterNumberText(const QString &typed)
{
    QString t = typed.trimmed();
    t.replace(QChar(0x2212), u'-');
    QString word = t;
    if (word.startsWith(u'-') || word.startsWith(u'+'))
        word.remove(0, 1);
    word = word.toCaseFolded();
    if (word == u"nan" || word == u"inf" || word == u"infinity")
        return std::nullopt;
    return t;
}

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
void andCompare(std::vector<uint8_t> &mask, const pg::NullBits &nul, FilterOp op, Get get, T x)
{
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

// A typed number placed against whole units of 10^-scale (an exact
// column's units; an integer column's values at scale 0), once per
// condition, as the operator and the unit to compare each row with; nullopt
// when no row can pass. Reading the typed digits to the last one keeps
// 2147483647.0000000000000000001 from equalling 2147483647 and 1e400 from
// failing every row, as reading it through a double would.
std::optional<std::pair<FilterOp, pg::int128>> placeTyped(const QString &text, int scale, FilterOp op)
{
    const auto typed = pg::readTypedNumber(text);
    if (!typed)
        return std::nullopt;
    const pg::ScaledNumber x = pg::atScale(*typed, scale);
    // A typed value past 38 digits in units lies beyond every row: the
    // largest 128-bit value (less one, so "<> x" below can say "< beyond")
    // stands in for it.
    const pg::int128 beyond = pg::int128(~(unsigned __int128)0 >> 1) - 1;
    pg::int128 q = x.beyond ? x.beyond * beyond : x.units;
    if (x.remainder) {
        // Digits below the last unit: the value lies strictly between q and
        // q + 1 once q is the unit below it (for a negative number, one
        // further from zero than the cut). No row equals it; "< x" is
        // "<= q", ">= x" is "> q".
        if (typed->negative)
            --q;
        switch (op) {
        case FilterOp::Equal: return std::nullopt;
        case FilterOp::NotEqual: op = FilterOp::Less, q = beyond; break;
        case FilterOp::Less: op = FilterOp::LessOrEqual; break;
        case FilterOp::GreaterOrEqual: op = FilterOp::Greater; break;
        default: break;
        }
    }
    return std::pair{op, q};
}

// "row op x" for rows of whole units read by get. For rows narrower than 64
// bits, x is first brought to just outside their range (which changes no
// outcome) so each row costs a 64-bit comparison rather than a 128-bit one.
template <class Get>
void andCompareUnits(std::vector<uint8_t> &mask, const pg::NullBits &nul, FilterOp op, Get get, pg::int128 x)
{
    using T = std::decay_t<decltype(get(size_t(0)))>;
    if constexpr (sizeof(T) < sizeof(int64_t)) {
        const pg::int128 below = pg::int128(std::numeric_limits<T>::min()) - 1;
        const pg::int128 above = pg::int128(std::numeric_limits<T>::max()) + 1;
        andCompare(mask, nul, op, [&](size_t r) { return int64_t(get(r)); }, int64_t(std::clamp(x, below, above)));
    } else {
        andCompare(mask, nul, op, [&](size_t r) { return pg::int128(get(r)); }, x);
    }
}

} // namespace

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
    // No row passes: the filter value is no value of the column's type, or
    // the operator does not apply to it.
    auto noRow = [this] { std::fill(m_mask.begin(), m_mask.end(), 0); };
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
        std::vector<uint8_t> match(ids, 0);
        QString value = matchFold(c.value);
        if (c.op == FilterOp::Like || c.op == FilterOp::NotLike) {
            if (c.fromFilterRow && !value.endsWith(u'%'))
                value += u'%';
            const QByteArray pattern = value.toUtf8();
            const std::string_view p(pattern.constData(), size_t(pattern.size()));
            const bool want = c.op == FilterOp::Like;
            // Most patterns typed are "prefix%": no wildcard before the end.
            const std::string_view body = p.substr(0, p.size() - 1);
            const bool prefixOnly = p.ends_with('%') && body.find_first_of("%_") == std::string_view::npos;
            for (size_t id = 1; id < ids; ++id) {
                const bool m = prefixOnly ? d.folded(id).starts_with(body) : likeMatch(d.folded(id), p);
                match[id] = uint8_t(m == want);
            }
        } else if (c.op == FilterOp::Equal || c.op == FilterOp::NotEqual) {
            const QByteArray folded = value.toUtf8();
            const std::string_view v(folded.constData(), size_t(folded.size()));
            const bool want = c.op == FilterOp::Equal;
            // A value picked from the header's list is that value, letter
            // case aside: the spellings matchFold joins stay apart.
            const QString pickedFolded = c.picked ? c.value.toCaseFolded() : QString();
            for (size_t id = 1; id < ids; ++id) {
                bool m = d.folded(id) == v;
                if (m && c.picked) {
                    const std::string_view s = col.distinctText(uint32_t(id));
                    m = QString::fromUtf8(s.data(), qsizetype(s.size())).toCaseFolded() == pickedFolded;
                }
                match[id] = uint8_t(m == want);
            }
        } else {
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
        const auto typed = filterNumberText(c.value);
        if (!typed)
            return noRow();
        if (col.isExact()) {
            // The typed digits are placed against the column's units once,
            // here, so each row costs one comparison of units: a typed 0.3
            // equals a stored 0.3, and 0.0015 equals no value of a
            // three-decimal column.
            const auto placed = placeTyped(*typed, col.scale(), c.op);
            if (!placed)
                return noRow();
            // A pass compiled for the width the column's units are held in.
            col.withUnits([&](const auto &u) {
                andCompareUnits(m_mask, nul, placed->first, [&](size_t r) { return u[r]; }, placed->second);
            });
        } else {
            const auto &num = col.doubles();
            const auto get = [&](size_t r) { return num[r]; };
            if (const auto x = parseNumber(*typed)) {
                andCompare(m_mask, nul, c.op, get, *x);
                return;
            }
            // A number no double holds (1e400, 1e-400) lies strictly between
            // two doubles, x and the next one toward `up`: it is compared as
            // that, not dropped. Past the largest double no stored value is
            // beyond it (infinities are kept as no value); closer to zero
            // than any double, zero is on its other side.
            const auto t = pg::readTypedNumber(*typed);
            if (!t || t->digits.empty())
                return noRow();
            const bool overflow = int64_t(t->digits.size()) + t->exponent > 0;
            const bool up = !t->negative;
            const double x = overflow ? (up ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max()) : 0.0;
            switch (c.op) {
            case FilterOp::Less:
            case FilterOp::LessOrEqual: andCompare(m_mask, nul, up ? FilterOp::LessOrEqual : FilterOp::Less, get, x); break;
            case FilterOp::Greater:
            case FilterOp::GreaterOrEqual: andCompare(m_mask, nul, up ? FilterOp::Greater : FilterOp::GreaterOrEqual, get, x); break;
            case FilterOp::NotEqual:
                for (size_t r = 0; r < n; ++r)
                    m_mask[r] &= uint8_t(!nul[r]);
                break;
            default: noRow();
            }
        }
        return;
    }
    case pg::FieldType::Integer: {
        // Whole numbers are units at scale 0: a typed number's decimals are
        // what is below the last unit.
        const auto typed = filterNumberText(c.value);
        const auto placed = typed ? placeTyped(*typed, 0, c.op) : std::nullopt;
        if (!placed)
            return noRow();
        andCompareUnits(m_mask, nul, placed->first, [&](size_t r) { return col.integer(r); }, placed->second);
        return;
    }
    case pg::FieldType::Boolean: {
        const auto b = parseBoolean(c.value);
        if (!b)
            return noRow();
        andCompare(m_mask, nul, c.op, [&](size_t r) { return int(col.boolean(r)); }, int(*b));
        return;
    }
    case pg::FieldType::Date: {
        const QDate d = parseDate(c.value, format(c.column), m_dateFormat);
        if (!d.isValid())
            return noRow();
        andCompare(m_mask, nul, c.op, [&](size_t r) { return int64_t(col.julianDay(r)); }, d.toJulianDay());
        return;
    }
    case pg::FieldType::Timestamp: {
        const auto range = parseTimestampRange(c.value, format(c.column), m_dateFormat);
        if (!range)
            return noRow();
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
        default: noRow();
        }
        return;
    }
    }
}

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

} // namespace grid
