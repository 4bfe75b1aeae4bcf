// GridEngine's sums: exact 128-bit totals of numeric columns over the shown
// rows, and the footer's text of them.
#include "platform/grid/engine/GridEngineCaches.h"
#include "platform/pg/Table.h"
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <future>
#include <system_error>

namespace grid {

// ---- sums --------------------------------------------------------------

using Sum = GridEngine::Sum;

// A sum past 128-bit units (numeric(38,18) values by the hundred): the
// rows' values added as long doubles, the footer then shows it rounded.
template <class Shown>
static Sum approximate(const pg::Column &col, Shown shown, size_t n)
{
    Sum s;
    long double acc = 0;
    for (size_t r = 0; r < n; ++r)
        if (shown(r))
            acc += col.number(r);
    s.approx = acc;
    return s;
}

// everyRow: the mask shows every row, and need not be read.
static Sum sumOver(const pg::Column &col, const std::vector<uint8_t> &mask, bool everyRow = false)
{
    Sum s;
    const size_t n = std::min(mask.size(), col.size());
    const auto &nul = col.nullMask();
    constexpr size_t kShift = pg::Chunks<uint8_t>::kShift;
    // Block by block: the values of a block are contiguous, and so are the
    // null words of its rows (a block's 64 K rows are 1,024 whole words).
    auto blocks = [&](auto &&body) {
        for (size_t b = 0; (b << kShift) < n; ++b) {
            const size_t base = b << kShift;
            body(b, mask.data() + base, &nul.words()[base >> 6], std::min(size_t(1) << kShift, n - base));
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
        bool overflow = false;
        col.withUnits([&](const auto &units) {
            blocks([&](size_t b, const uint8_t *m, const uint64_t *z, size_t len) {
                const auto *u = units.block(b);
                // A block of 2^16 values of 32 bits sums under 2^47: 64 bits hold it.
                int64_t part = 0;
                if constexpr (sizeof(*u) == 4) {
                    if (everyRow) {
                        // Nulls masked without a branch: they come and go from row to row.
                        for (size_t i = 0; i < len; ++i)
                            part += int64_t(u[i]) & (int64_t((z[i >> 6] >> (i & 63)) & 1) - 1);
                    } else {
                        for (size_t i = 0; i < len; ++i)
                            part += (m[i] & ~(z[i >> 6] >> (i & 63)) & 1) ? u[i] : 0;
                    }
                    acc += part;
                } else if constexpr (sizeof(*u) == 8) {
                    for (size_t i = 0; i < len; ++i)
                        acc += (m[i] & ~(z[i >> 6] >> (i & 63)) & 1) ? u[i] : 0;
                } else {
                    // Units past 64 bits: a sum past 128 is no longer exact.
                    for (size_t i = 0; i < len; ++i)
                        if (m[i] & ~(z[i >> 6] >> (i & 63)) & 1)
                            overflow |= __builtin_add_overflow(acc, u[i], &acc);
                }
            });
        });
        if (overflow)
            return approximate(col, [&](size_t r) { return (mask[r] & ~nul[r] & 1) != 0; }, n);
        s.units = acc;
        return s;
    }
    long double acc = 0;
    blocks([&](size_t b, const uint8_t *m, const uint64_t *z, size_t len) {
        const double *v = col.doubles().block(b);
        for (size_t i = 0; i < len; ++i)
            if (m[i] & ~(z[i >> 6] >> (i & 63)) & 1)
                acc += v[i];
    });
    s.approx = acc;
    return s;
}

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
    // The rows of a narrow filter lie scattered over the column, each value
    // a trip to memory of its own: asking for the values some rows ahead
    // lets those trips overlap instead of following one another.
    constexpr size_t kAhead = 16;
    const size_t n = rows.size();
    bool overflow = false;
    s.units = col.withUnits([&](const auto &units) {
        pg::int128 acc = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) {
                const size_t ahead = size_t(rows[i + kAhead]);
                __builtin_prefetch(&units[ahead]);
                __builtin_prefetch(&nul.words()[ahead >> 6]);
            }
            const size_t r = size_t(rows[i]);
            if constexpr (sizeof(units[r]) == 16)
                overflow |= !nul[r] && __builtin_add_overflow(acc, units[r], &acc);
            else
                acc += nul[r] ? 0 : units[r];
        }
        return acc;
    });
    if (overflow) {
        std::vector<uint8_t> shown(col.size(), 0);
        for (int r : rows)
            shown[size_t(r)] = !nul[size_t(r)];
        return approximate(col, [&](size_t r) { return shown[r] != 0; }, col.size());
    }
    return s;
}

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
    if (!fullSumKept(column)) {
        slot = std::make_unique<FullSum>();
        slot->generation = m_generation;
        slot->revision = m_table->columnRevision(column);
        slot->rows = col.size();
        slot->sum = sumOver(col, m_mask, true);
    }
    return slot->sum;
}

bool GridEngine::fullSumKept(int column) const
{
    if (size_t(column) >= m_fullSums.size())
        return false;
    const auto &slot = m_fullSums[size_t(column)];
    return slot && slot->generation == m_generation && slot->revision == m_table->columnRevision(column) &&
           slot->rows == m_table->column(column).size();
}

bool GridEngine::summable(int column) const
{
    if (!m_table || m_visible.empty() || column < 0 || column >= m_table->columnCount())
        return false;
    const pg::FieldType t = m_table->column(column).type();
    return t == pg::FieldType::Number || t == pg::FieldType::Integer;
}

std::optional<double> GridEngine::sum(int column) const
{
    if (!summable(column))
        return std::nullopt;
    const Sum s = sumFor(column);
    if (s.exact)
        return pg::decimalToDouble(s.units, s.scale);
    return double(s.approx);
}

std::optional<pg::Decimal> GridEngine::exactSum(int column) const
{
    if (!summable(column))
        return std::nullopt;
    const Sum s = sumFor(column);
    if (!s.exact)
        return std::nullopt;
    return pg::Decimal{s.units, s.scale};
}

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

// "#,##0.00": thousands always grouped with the locale's separator, even
// where the locale's default omits grouping (the C locale); rounded half
// away from zero in integers, never through a double.
static QString sumTextOf(const Sum &s, const QLocale &locale)
{
    if (s.exact)
        return groupedText(s.units, s.scale, 2, locale);
    const long double cents = std::round(s.approx * 100.0L);
    if (!std::isfinite(cents) || std::fabs(cents) > 1e36L)
        return locale.toString(double(s.approx), 'f', 2);
    return groupedText(pg::int128(cents), 2, 2, locale);
}

QString GridEngine::sumText(int column) const
{
    if (!summable(column))
        return {};
    return sumTextOf(sumFor(column), QLocale());
}

// Exact sums of several numeric columns over the given rows, the
// rows visited once: each row's values of every column are asked for
// together, so their trips to memory overlap (about twice as fast as a
// pass per column over a narrow filter's scattered rows).
static std::vector<Sum> sumRowsTogether(const std::vector<const pg::Column *> &cols, const int *rows, size_t n)
{
    struct Source {
        const pg::Chunks<int32_t> *narrow = nullptr;
        const pg::Chunks<int64_t> *wide = nullptr;
        const pg::NullBits *nul = nullptr;
    };
    std::vector<Source> src(cols.size());
    std::vector<Sum> out(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) {
        const pg::Column &col = *cols[k];
        out[k].exact = true;
        out[k].scale = col.scale();
        src[k].nul = &col.nullMask();
        col.withUnits([&](const auto &units) {
            if constexpr (sizeof(units[0]) == 4)
                src[k].narrow = &units;
            else if constexpr (sizeof(units[0]) == 8)
                src[k].wide = &units;
            // Units past 64 bits are summed column by column (sumRows), never here.
        });
    }
    std::vector<pg::int128> acc(cols.size(), 0);
    constexpr size_t kAhead = 8;
    for (size_t i = 0; i < n; ++i) {
        if (i + kAhead < n) {
            const size_t ahead = size_t(rows[i + kAhead]);
            for (const Source &s : src)
                __builtin_prefetch(s.narrow ? static_cast<const void *>(&(*s.narrow)[ahead])
                                            : static_cast<const void *>(&(*s.wide)[ahead]));
        }
        const size_t r = size_t(rows[i]);
        for (size_t k = 0; k < src.size(); ++k) {
            const Source &s = src[k];
            if (!(*s.nul)[r])
                acc[k] += s.narrow ? (*s.narrow)[r] : (*s.wide)[r];
        }
    }
    for (size_t k = 0; k < cols.size(); ++k)
        out[k].units = acc[k];
    return out;
}

// Shown rows from which the footer's sums over a narrow filter take two threads.
constexpr size_t kSplitSums = 65536;

// sumRowsTogether over many scattered rows: the time goes to memory, and
// two cores fetch about twice what one does, so from kSplitSums rows the
// second half goes to a thread of its own and the halves' exact sums are
// added. A thread the system refuses leaves it all to this one.
static std::vector<Sum> sumShownRows(const std::vector<const pg::Column *> &cols, const std::vector<int> &rows)
{
    const size_t n = rows.size(), half = n / 2;
    std::future<std::vector<Sum>> second;
    if (n >= kSplitSums) {
        try {
            second = std::async(std::launch::async, [&cols, &rows, half, n] { return sumRowsTogether(cols, rows.data() + half, n - half); });
        } catch (const std::system_error &) {
        }
    }
    if (!second.valid())
        return sumRowsTogether(cols, rows.data(), n);
    std::vector<Sum> sums = sumRowsTogether(cols, rows.data(), half);
    for (size_t j = 0; const Sum &s : second.get())
        sums[j++].units += s.units;
    return sums;
}

std::vector<QString> GridEngine::sumTexts(const std::vector<int> &columns) const
{
    std::vector<QString> out(columns.size());
    const QLocale locale;
    // The numeric columns a narrow filter sums row by row go together; the
    // others (every row shown, a wide filter, float and integer columns)
    // one by one.
    std::vector<size_t> together;
    std::vector<const pg::Column *> cols;
    std::vector<size_t> single; // the others, each through sumFor
    const bool narrow = m_table && m_visible.size() != m_table->rowCount() && m_visible.size() * 8 < m_table->rowCount();
    const bool whole = m_table && m_visible.size() == m_table->rowCount();
    std::vector<int> fresh; // whole columns whose total is not kept yet
    for (size_t k = 0; k < columns.size(); ++k) {
        if (!summable(columns[k]))
            continue;
        const pg::Column &col = m_table->column(columns[k]);
        if (narrow && col.type() == pg::FieldType::Number && col.isExact() && !col.hugeUnits()) {
            together.push_back(k);
            cols.push_back(&col);
            continue;
        }
        single.push_back(k);
        if (whole && !fullSumKept(columns[k]) && std::find(fresh.begin(), fresh.end(), columns[k]) == fresh.end())
            fresh.push_back(columns[k]);
    }
    // Every row shown, many of them: the totals not yet kept are taken
    // on two threads, each filling the kept totals of its own columns.
    if (fresh.size() >= 2 && m_table->rowCount() >= kSplitSums) {
        if (m_fullSums.size() < size_t(m_table->columnCount()))
            m_fullSums.resize(size_t(m_table->columnCount()));
        const size_t half = fresh.size() / 2;
        std::future<void> second;
        try {
            second = std::async(std::launch::async, [this, &fresh, half] {
                for (size_t j = half; j < fresh.size(); ++j)
                    sumFor(fresh[j]);
            });
        } catch (const std::system_error &) {
        }
        for (size_t j = 0; j < half; ++j)
            sumFor(fresh[j]);
        if (second.valid())
            second.get();
    }
    for (const size_t k : single)
        out[k] = sumTextOf(sumFor(columns[k]), locale);
    if (!together.empty()) {
        const std::vector<Sum> sums = sumShownRows(cols, m_visible);
        for (size_t j = 0; j < together.size(); ++j)
            out[together[j]] = sumTextOf(sums[j], locale);
    }
    return out;
}

} // namespace grid
