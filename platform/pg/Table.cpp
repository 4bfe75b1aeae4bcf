#include "Table.h"
#include "platform/Error.h"
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QTimeZone>
#include <charconv>
#include <cmath>
#include <cstring>

namespace pg {

namespace {

constexpr int64_t kMsPerDay = 86400000;
const int64_t kEpochJd = QDate(1970, 1, 1).toJulianDay();

bool parseInt(std::string_view s, int64_t &out)
{
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// yyyy-mm-dd (the server's ISO DateStyle) at the start of s; false on
// anything else, such as 'infinity' or years past 9999.
bool parseDatePart(std::string_view s, int32_t &jd)
{
    if (s.size() < 10 || s[4] != '-' || s[7] != '-')
        return false;
    int64_t y, m, d;
    if (!parseInt(s.substr(0, 4), y) || !parseInt(s.substr(5, 2), m) || !parseInt(s.substr(8, 2), d))
        return false;
    const QDate date{int(y), int(m), int(d)};
    if (!date.isValid())
        return false;
    jd = int32_t(date.toJulianDay());
    return true;
}

// A whole date value; a trailing " BC" or anything else makes it one the
// client cannot show, never a different date.
bool parseDate(std::string_view s, int32_t &jd)
{
    return s.size() == 10 && parseDatePart(s, jd);
}

// "+hh", "-hh", "+hh:mm" or "+hh:mm:ss": the zone a timestamptz ends with.
bool isZone(std::string_view z)
{
    if (z.size() != 3 && z.size() != 6 && z.size() != 9)
        return false;
    if (z[0] != '+' && z[0] != '-')
        return false;
    for (size_t i = 1; i < z.size(); ++i) {
        const bool colon = i % 3 == 0;
        if (colon ? z[i] != ':' : (z[i] < '0' || z[i] > '9'))
            return false;
    }
    return true;
}

// yyyy-mm-dd hh:mm:ss[.ffffff][+zz]; the zone, when present, is dropped:
// the client shows the server's wall-clock time.
bool parseTimestamp(std::string_view s, int64_t &ms)
{
    int32_t jd;
    if (!parseDatePart(s, jd))
        return false;
    int64_t h = 0, mi = 0, sec = 0, frac = 0;
    if (s.size() == 10) {
        // a bare date
    } else if (s.size() >= 19 && s[10] == ' ' && s[13] == ':' && s[16] == ':') {
        if (!parseInt(s.substr(11, 2), h) || !parseInt(s.substr(14, 2), mi) || !parseInt(s.substr(17, 2), sec))
            return false;
        size_t p = 19;
        if (p < s.size() && s[p] == '.') {
            ++p;
            int digits = 0;
            while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
                if (digits < 3) { frac = frac * 10 + (s[p] - '0'); ++digits; }
                ++p;
            }
            while (digits < 3) { frac *= 10; ++digits; }
        }
        if (p < s.size() && !isZone(s.substr(p)))
            return false; // " BC" and the like: not a moment the client can show
    } else {
        return false;
    }
    ms = (int64_t(jd) - kEpochJd) * kMsPerDay + ((h * 60 + mi) * 60 + sec) * 1000 + frac;
    return true;
}

// The common case of a numeric value, "[-]digits[.digits]" with no more
// decimals than the column keeps and at most 18 digits once at its scale:
// its units straight away. Anything else (a wider value, more decimals, a
// sign or form this does not read) takes the general way, which is exact too.
bool quickUnits(std::string_view s, int scale, int64_t &units)
{
    static constexpr int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                                         10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                         1000000000000000, 10000000000000000, 100000000000000000, 1000000000000000000};
    size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    i += negative;
    int64_t u = 0;
    int digits = 0, decimals = -1; // -1: no point yet
    for (; i < s.size(); ++i) {
        const unsigned d = unsigned(s[i]) - unsigned('0');
        if (d <= 9) {
            if (++digits > 18)
                return false;
            u = u * 10 + int64_t(d);
            decimals += decimals >= 0;
        } else if (s[i] == '.' && decimals < 0) {
            decimals = 0;
        } else {
            return false;
        }
    }
    decimals = std::max(decimals, 0);
    if (digits == 0 || decimals > scale || digits + scale - decimals > 18)
        return false;
    u *= kPow10[scale - decimals];
    units = negative ? -u : u;
    return true;
}

// Equal bytes, for the short texts of a report (codes, names, units)
// without a call: overlapping 8-byte (or 4-byte) reads cover 4 to 16 bytes.
inline bool sameBytes(const char *a, const char *b, size_t n)
{
    auto load8 = [](const char *p) { uint64_t v; std::memcpy(&v, p, 8); return v; };
    auto load4 = [](const char *p) { uint32_t v; std::memcpy(&v, p, 4); return v; };
    if (n >= 8 && n <= 16)
        return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    if (n >= 4 && n < 8)
        return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
    if (n < 4) {
        for (size_t i = 0; i < n; ++i)
            if (a[i] != b[i])
                return false;
        return true;
    }
    return std::memcmp(a, b, n) == 0;
}

// A 32-bit hash of a text, eight bytes at a time (multiply and fold); the
// table below is probed linearly, so the low bits must be well mixed.
inline uint32_t textHash(std::string_view s)
{
    constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = s.size() * kMul;
    const char *p = s.data();
    size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    if (n > 0) {
        uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
        h ^= h >> 29;
    }
    h *= 0xBF58476D1CE4E5B9ull;
    return uint32_t(h ^ (h >> 32));
}

} // namespace

Column::Column(const FieldDef &def) : m_def(def)
{
    if (def.type == FieldType::Number)
        m_scale = 0; // exact until a value says otherwise
    if (def.type == FieldType::String || def.type == FieldType::Text) {
        // code 0: no value
        m_off.push_back(0);
        m_len.push_back(0);
    }
}

uint32_t Column::intern(std::string_view s)
{
    // Rows of a report come sorted: the value is often the one just before.
    if (m_code.size() > 0) {
        const uint32_t last = m_code[m_code.size() - 1];
        if (last != 0 && m_len[last] == s.size() && sameBytes(m_arena.data() + m_off[last], s.data(), s.size()))
            return last;
    }
    if (m_slots.empty())
        m_slots.assign(256, 0);
    const uint32_t h = textHash(s);
    const size_t mask = m_slots.size() - 1;
    size_t i = h & mask;
    // A slot holds the hash (high half) beside the code: a probe compares
    // hashes without reaching into the dictionary.
    for (; m_slots[i] != 0; i = (i + 1) & mask) {
        const uint64_t slot = m_slots[i];
        const uint32_t c = uint32_t(slot);
        if (uint32_t(slot >> 32) == h && m_len[c] == s.size() && sameBytes(m_arena.data() + m_off[c], s.data(), s.size()))
            return c;
    }
    const uint32_t code = uint32_t(m_off.size());
    m_off.push_back(arenaEnd(s.size()));
    m_len.push_back(uint32_t(s.size()));
    m_arena.append(s.data(), s.size());
    m_slots[i] = (uint64_t(h) << 32) | code;
    if (m_off.size() * 2 > m_slots.size())
        rehash(m_slots.size() * 2);
    return code;
}

void Column::rehash(size_t size)
{
    std::vector<uint64_t> old(size, 0);
    old.swap(m_slots);
    const size_t mask = size - 1;
    for (const uint64_t slot : old) {
        if (slot == 0)
            continue;
        size_t i = uint32_t(slot >> 32) & mask;
        while (m_slots[i] != 0)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

uint32_t Column::arenaEnd(size_t adding) const
{
    if (m_arena.size() + adding > UINT32_MAX)
        throw AppError(QStringLiteral("The result is too large: more than 4 GB of text in column '%1'").arg(m_def.name));
    return uint32_t(m_arena.size());
}

void Column::reserve(size_t n)
{
    m_null.reserve(n);
    switch (m_def.type) {
    case FieldType::Number:
        if (!isExact()) m_num.reserve(n);
        else withUnitsMut([n](auto &u) { u.reserve(n); });
        break;
    case FieldType::Timestamp: m_i64.reserve(n); break;
    case FieldType::String:
    case FieldType::Text: m_code.reserve(n); break;
    case FieldType::Boolean: m_u8.reserve(n); break;
    default: m_i32.reserve(n); break;
    }
}

void Column::setScale(int s)
{
    if (m_def.type != FieldType::Number)
        return;
    if (s < 0) {
        toDoubles();
        return;
    }
    if (size() == 0 && isExact())
        m_scale = std::min(s, kMaxDecimalScale);
    else if (isExact())
        widenTo(s);
}

void Column::toDoubles()
{
    if (!isExact())
        return;
    // Units past 2^53 would round once on the way to a double and again in
    // a division; decimalToDouble rounds once.
    m_num.clear();
    for (size_t r = 0; r < size(); ++r)
        m_num.push_back(decimalToDouble(unit(r), m_scale));
    m_i64.clear();
    m_units32.clear();
    m_units128.clear();
    m_width = Width::U32;
    m_scale = -1;
}

void Column::toWidth(Width w)
{
    if (w <= m_width)
        return;
    Chunks<int64_t> wide64;
    Chunks<int128> wide128;
    // The units held so far (a row being appended may not have its own yet).
    const auto copy = [&](auto &to) {
        withUnitsMut([&](const auto &from) {
            to.reserve(from.size());
            for (size_t r = 0; r < from.size(); ++r)
                to.push_back(from[r]);
        });
    };
    if (w == Width::U64) {
        copy(wide64);
        m_i64 = std::move(wide64);
    } else {
        copy(wide128);
        m_units128 = std::move(wide128);
        m_i64.clear();
    }
    m_units32.clear();
    m_width = w;
}

void Column::setUnit(size_t r, int128 u)
{
    if (u > INT64_MAX || u < INT64_MIN)
        toWidth(Width::U128);
    else if (u > INT32_MAX || u < INT32_MIN)
        toWidth(Width::U64);
    switch (m_width) {
    case Width::U32: m_units32[r] = int32_t(u); break;
    case Width::U64: m_i64[r] = int64_t(u); break;
    case Width::U128: m_units128[r] = u; break;
    }
}

bool Column::widenTo(int scale)
{
    if (!isExact())
        return false;
    if (scale <= m_scale)
        return true;
    if (scale > kMaxDecimalScale) {
        toDoubles();
        return false;
    }
    // Every value must still fit in 128-bit units at the new scale.
    const int128 p = pow10i(scale - m_scale);
    const int128 limit = (~(unsigned __int128)0 >> 1) / p;
    for (size_t r = 0; r < size(); ++r)
        if (const int128 u = unit(r); u > limit || u < -limit) {
            toDoubles();
            return false;
        }
    // The first value past 32 or 64 bits widens the units (setUnit).
    for (size_t r = 0; r < size(); ++r)
        setUnit(r, unit(r) * p);
    m_scale = scale;
    return true;
}

void Column::setDecimal(size_t r, const Decimal &d)
{
    // Widen the column when the value carries more digits than any before it;
    // a value that cannot be held in 128-bit units turns the column into doubles.
    if (isExact() && d.scale > m_scale)
        widenTo(d.scale);
    if (isExact()) {
        if (auto u = rescale(d.units, d.scale, m_scale)) {
            setUnit(r, *u);
            m_null.set(r, false);
            return;
        }
        toDoubles();
    }
    // Rounded once, as reading the digits would: a double of the units
    // divided by a power of ten rounds twice, and 1.0004999999999999999999
    // would become 1.0005000000000002.
    m_num[r] = decimalToDouble(d.units, d.scale);
    m_null.set(r, false);
}

double Column::number(size_t r) const
{
    return isExact() ? decimalToDouble(unit(r), m_scale) : m_num[r];
}

void Column::appendText(const char *text, int len)
{
    const bool null = text == nullptr;
    std::string_view s = null ? std::string_view() : std::string_view(text, size_t(len));
    m_null.push_back(null);
    switch (m_def.type) {
    case FieldType::Number: {
        int64_t u;
        if (!null && isExact() && quickUnits(s, m_scale, u)) {
            if (m_width == Width::U32 && u >= INT32_MIN && u <= INT32_MAX) {
                m_units32.push_back(int32_t(u));
                break;
            }
            toWidth(Width::U64);
            if (m_width == Width::U64)
                m_i64.push_back(u);
            else
                m_units128.push_back(u);
            break;
        }
        if (!isExact()) m_num.push_back(0);
        else withUnitsMut([](auto &units) { units.push_back(0); });
        if (null)
            break;
        if (isExact()) {
            if (auto d = parseDecimal(s)) {
                setDecimal(size() - 1, *d);
                break;
            }
        }
        // Float columns (and numeric values too wide for 128-bit units) come
        // as doubles. NaN and the infinities have no place in a sum or a
        // declaration: they are kept as no value, never as 0.
        double v = 0;
        auto res = std::from_chars(s.data(), s.data() + s.size(), v);
        if (res.ec != std::errc() || res.ptr != s.data() + s.size() || !std::isfinite(v)) {
            m_null.set(m_null.size() - 1, true);
            break;
        }
        toDoubles();
        m_num.back() = v;
        break;
    }
    case FieldType::Integer: {
        int64_t v = 0;
        if (!null && (!parseInt(s, v) || v < INT32_MIN || v > INT32_MAX))
            m_null.set(m_null.size() - 1, true);
        m_i32.push_back(int32_t(v));
        break;
    }
    case FieldType::Boolean:
        m_u8.push_back(!null && !s.empty() && s[0] == 't');
        break;
    case FieldType::Date: {
        int32_t jd = 0;
        if (!null && !parseDate(s, jd))
            m_null.set(m_null.size() - 1, true);
        m_i32.push_back(jd);
        break;
    }
    case FieldType::Timestamp: {
        int64_t ms = 0;
        if (!null && !parseTimestamp(s, ms))
            m_null.set(m_null.size() - 1, true);
        m_i64.push_back(ms);
        break;
    }
    case FieldType::String:
    case FieldType::Text:
        m_code.push_back(null ? 0 : intern(s));
        break;
    }
}

QVariant Column::value(size_t r) const
{
    if (m_null[r])
        return QVariant();
    switch (m_def.type) {
    case FieldType::Number: return number(r);
    case FieldType::Integer: return m_i32[r];
    case FieldType::Boolean: return m_u8[r] != 0;
    case FieldType::Date: return QDate::fromJulianDay(m_i32[r]);
    case FieldType::Timestamp: {
        int64_t ms = m_i64[r];
        int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
        int64_t rest = ms - days * kMsPerDay;
        return QDateTime(QDate::fromJulianDay(kEpochJd + days), QTime::fromMSecsSinceStartOfDay(int(rest)));
    }
    case FieldType::String:
    case FieldType::Text: {
        auto t = text(r);
        return QString::fromUtf8(t.data(), qsizetype(t.size()));
    }
    }
    return QVariant();
}

QString Column::toText(size_t r) const
{
    if (m_null[r])
        return QString();
    switch (m_def.type) {
    case FieldType::Number:
        if (isExact())
            return QString::fromStdString(decimalText(unit(r), m_scale, true));
        return QString::number(m_num[r], 'g', QLocale::FloatingPointShortest);
    case FieldType::Integer: return QString::number(m_i32[r]);
    case FieldType::Boolean: return m_u8[r] ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date: return QDate::fromJulianDay(m_i32[r]).toString(Qt::ISODate);
    case FieldType::Timestamp: return value(r).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default: return value(r).toString();
    }
}

void Column::setText(size_t r, std::string_view s)
{
    // The old value stays in the dictionary: codes never move.
    m_code[r] = intern(s);
}

// A typed or computed number as a double, for float columns and values
// wider than 64-bit units; text in the user's locale or the C locale.
static double toDouble(const QVariant &v, const FieldDef &def)
{
    bool ok = false;
    double d = 0;
    if (v.typeId() == QMetaType::QString) {
        const QString t = v.toString().trimmed();
        d = QLocale().toDouble(t, &ok);
        if (!ok)
            d = QLocale::c().toDouble(t, &ok);
    } else {
        d = v.toDouble(&ok);
    }
    if (!ok || !std::isfinite(d))
        throw AppError(QStringLiteral("'%1' is not a valid number for field '%2'").arg(v.toString(), def.name));
    return d;
}

// A typed or computed number as an exact decimal: text is read digit by
// digit, a double by its shortest exact form; nullopt when it has more digits
// than 128 bits hold (the caller then keeps a double).
static std::optional<Decimal> toDecimal(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString)
        return parseTypedDecimal(v.toString());
    bool ok = false;
    const double d = v.toDouble(&ok);
    return ok ? decimalFromDouble(d) : std::nullopt;
}

void Column::setVariant(size_t r, const QVariant &v)
{
    if (!v.isValid() || v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty() && m_def.type != FieldType::String && m_def.type != FieldType::Text)) {
        m_null.set(r, true);
        if (m_def.type == FieldType::String || m_def.type == FieldType::Text)
            m_code[r] = 0;
        return;
    }
    switch (m_def.type) {
    case FieldType::Number:
        if (isExact()) {
            if (const auto dec = toDecimal(v)) {
                setDecimal(r, *dec);
                break;
            }
        }
        {
            const double d = toDouble(v, m_def); // refuses what is not a number
            toDoubles();
            m_num[r] = d;
        }
        break;
    case FieldType::Integer: {
        bool ok = false;
        qlonglong i = v.toLongLong(&ok);
        if (!ok || i < INT32_MIN || i > INT32_MAX)
            throw AppError(QStringLiteral("'%1' is not a valid integer for field '%2'").arg(v.toString(), m_def.name));
        m_i32[r] = int32_t(i);
        break;
    }
    case FieldType::Boolean: m_u8[r] = v.toBool(); break;
    case FieldType::Date: {
        QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid())
            throw AppError(QStringLiteral("'%1' is not a valid date for field '%2'").arg(v.toString(), m_def.name));
        m_i32[r] = int32_t(d.toJulianDay());
        break;
    }
    case FieldType::Timestamp: {
        QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
        if (!dt.isValid())
            throw AppError(QStringLiteral("'%1' is not a valid date and time for field '%2'").arg(v.toString(), m_def.name));
        m_i64[r] = (dt.date().toJulianDay() - kEpochJd) * kMsPerDay + dt.time().msecsSinceStartOfDay();
        break;
    }
    case FieldType::String:
    case FieldType::Text: {
        QByteArray u = v.toString().toUtf8();
        setText(r, std::string_view(u.constData(), size_t(u.size())));
        break;
    }
    }
    m_null.set(r, false);
}

void Column::appendVariant(const QVariant &v)
{
    insertNull(size());
    setVariant(size() - 1, v);
}

void Column::insertNull(size_t pos)
{
    m_null.insert(pos, true);
    switch (m_def.type) {
    case FieldType::Number:
        if (!isExact()) m_num.insert(pos, 0.0);
        else withUnitsMut([pos](auto &u) { u.insert(pos, 0); });
        break;
    case FieldType::Timestamp: m_i64.insert(pos, 0); break;
    case FieldType::String:
    case FieldType::Text:
        m_code.insert(pos, 0);
        break;
    case FieldType::Boolean: m_u8.insert(pos, 0); break;
    default: m_i32.insert(pos, 0); break;
    }
}

void Column::remove(size_t pos)
{
    m_null.erase(pos);
    switch (m_def.type) {
    case FieldType::Number:
        if (!isExact()) m_num.erase(pos);
        else withUnitsMut([pos](auto &u) { u.erase(pos); });
        break;
    case FieldType::Timestamp: m_i64.erase(pos); break;
    case FieldType::String:
    case FieldType::Text:
        m_code.erase(pos);
        break;
    case FieldType::Boolean: m_u8.erase(pos); break;
    default: m_i32.erase(pos); break;
    }
}

Table::Table(const std::vector<FieldDef> &fields)
{
    m_cols.reserve(fields.size());
    for (const auto &f : fields)
        m_cols.emplace_back(f);
    m_colRevision.assign(fields.size(), 1);
}

int Table::indexOf(const QString &name) const
{
    for (size_t i = 0; i < m_cols.size(); ++i)
        if (m_cols[i].def().name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void Table::touchAll()
{
    ++m_revision;
    for (auto &r : m_colRevision) r = m_revision;
}

void Table::setValue(size_t r, int c, const QVariant &v)
{
    m_cols[size_t(c)].setVariant(r, v);
    ++m_revision;
    m_colRevision[size_t(c)] = m_revision;
}

void Table::insertRow(size_t pos)
{
    for (auto &c : m_cols)
        c.insertNull(pos);
    ++m_rows;
    touchAll();
}

void Table::removeRow(size_t pos)
{
    for (auto &c : m_cols) c.remove(pos);
    --m_rows;
    touchAll();
}

void Table::appendRow(const std::vector<QVariant> &values)
{
    for (size_t c = 0; c < m_cols.size(); ++c)
        m_cols[c].appendVariant(c < values.size() ? values[c] : QVariant());
    ++m_rows;
    touchAll();
}

void Table::finishAppend(size_t rows)
{
    m_rows = rows;
    touchAll();
}

void Table::clear()
{
    std::vector<FieldDef> defs;
    for (auto &c : m_cols) defs.push_back(c.def());
    *this = Table(defs);
}

} // namespace pg
