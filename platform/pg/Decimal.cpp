#include "Decimal.h"
#include <charconv>
#include <QLocale>
#include <algorithm>
#include <cmath>

namespace pg {

int128 pow10i(int n)
{
    int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

namespace {

// Reads "[-+]digits[.digits]" (one side of the point may be empty), handing
// each digit and whether it follows the point to `digit`, which returns
// false to refuse the text; false when the text is not of that form.
template <class F>
bool scanPlain(std::string_view s, bool &negative, F &&digit)
{
    size_t i = 0;
    negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    bool any = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9' || !digit(c, point))
            return false;
        any = true;
    }
    return any;
}

} // namespace

std::optional<Decimal> parseDecimal(std::string_view s)
{
    Decimal d;
    int digits = 0;
    bool negative = false;
    const bool ok = scanPlain(s, negative, [&](char c, bool decimal) {
        if (d.units != 0 || c != '0')
            ++digits;
        if (digits > 38)
            return false;
        d.units = d.units * 10 + (c - '0');
        d.scale += decimal;
        return true;
    });
    if (!ok || d.scale > kMaxDecimalScale)
        return std::nullopt;
    if (negative)
        d.units = -d.units;
    return d;
}

std::optional<Decimal> decimalFromDouble(double d)
{
    if (!std::isfinite(d))
        return std::nullopt;
    if (auto dec = parseDecimal(QString::number(d, 'f', QLocale::FloatingPointShortest).toStdString()))
        return dec;
    // Digits beyond the 18th decimal (1e-300) are below anything a column
    // keeps: rounded there, the value is what the database would store.
    if (std::fabs(d) < 1e18)
        return parseDecimal(QString::number(d, 'f', 18).toStdString());
    return std::nullopt;
}

namespace {

// "[-+]digits[.digits]" (one side of the point may be empty) and, when
// there is one, an exponent's "[-+]digits".
std::optional<TypedNumber> readPlainNumber(std::string_view mantissa, std::optional<std::string_view> exponent)
{
    TypedNumber n;
    int64_t decimals = 0;
    const bool ok = scanPlain(mantissa, n.negative, [&](char c, bool decimal) {
        if (!n.digits.empty() || c != '0')
            n.digits.push_back(c);
        decimals += decimal;
        return true;
    });
    if (!ok)
        return std::nullopt;
    int64_t exp = 0;
    if (exponent) {
        const std::string_view e = *exponent;
        size_t j = 0;
        const bool down = j < e.size() && e[j] == '-';
        if (j < e.size() && (e[j] == '-' || e[j] == '+'))
            ++j;
        if (j == e.size())
            return std::nullopt;
        // Far past 10^±38 every column value is on one side of the number;
        // capping keeps the arithmetic below from overflowing.
        constexpr int64_t kCap = 1'000'000'000'000'000;
        for (; j < e.size(); ++j) {
            if (e[j] < '0' || e[j] > '9')
                return std::nullopt;
            exp = std::min(exp * 10 + (e[j] - '0'), kCap);
        }
        if (down)
            exp = -exp;
    }
    size_t end = n.digits.size();
    while (end > 0 && n.digits[end - 1] == '0')
        --end;
    n.exponent = exp - decimals + int64_t(n.digits.size() - end);
    n.digits.resize(end);
    n.decimals = std::max<int64_t>(decimals - exp, 0);
    return n;
}

} // namespace

std::optional<TypedNumber> readTypedNumber(const QString &typed)
{
    const QString text = typed.trimmed();
    // The exponent is read here rather than by the locale, whose double
    // refuses 1e400 and 1e-400.
    const qsizetype e = std::max(text.lastIndexOf(u'e'), text.lastIndexOf(u'E'));
    const QString mantissa = e < 0 ? text : text.left(e);
    if (mantissa.isEmpty() || mantissa.back().isSpace())
        return std::nullopt;
    for (const QLocale &loc : {QLocale(), QLocale::c()}) {
        // The locale judges the grouping and the point; a mantissa too long
        // for a double (infinite) is as well formed as a short one.
        bool ok = false;
        const double d = loc.toDouble(mantissa, &ok);
        if (!ok && !std::isinf(d))
            continue;
        auto plainSigns = [&loc](QString s) {
            s.replace(loc.negativeSign(), QStringLiteral("-"));
            s.replace(loc.positiveSign(), QStringLiteral("+"));
            return s.toStdString();
        };
        QString plain = mantissa;
        plain.remove(loc.groupSeparator());
        plain.replace(loc.decimalPoint(), QStringLiteral("."));
        const std::string m = plainSigns(plain);
        const std::string x = e < 0 ? std::string() : plainSigns(text.mid(e + 1));
        if (auto n = readPlainNumber(m, e < 0 ? std::nullopt : std::optional<std::string_view>(x)))
            return n;
    }
    return std::nullopt;
}

ScaledNumber atScale(const TypedNumber &n, int scale)
{
    ScaledNumber s;
    if (n.digits.empty())
        return s;
    const int64_t size = int64_t(n.digits.size());
    const int64_t shift = n.exponent + scale; // zeros after the digits, or (< 0) digits cut
    if (size + shift > 38) {
        s.beyond = n.negative ? -1 : 1;
        return s;
    }
    const int64_t kept = std::min(size, size + shift);
    for (int64_t k = 0; k < kept; ++k)
        s.units = s.units * 10 + (n.digits[size_t(k)] - '0');
    if (shift > 0)
        s.units *= pow10i(int(shift));
    // The digits end in a non-zero one: whatever is cut leaves a remainder.
    s.remainder = kept < size;
    if (n.negative)
        s.units = -s.units;
    return s;
}

std::optional<Decimal> parseTypedDecimal(const QString &text)
{
    const auto n = readTypedNumber(text);
    if (!n)
        return std::nullopt;
    const int64_t before = int64_t(n->digits.size()) + n->exponent; // digits before the point
    if (before > 38)
        return std::nullopt;
    Decimal d;
    d.scale = int(std::clamp<int64_t>(std::min(n->decimals, 38 - before), 0, kMaxDecimalScale));
    const ScaledNumber s = atScale(*n, d.scale);
    d.units = s.units;
    // Zeros left at the end by the cut were not typed: a column would widen
    // for them alone.
    while (s.remainder && d.scale > 0 && d.units % 10 == 0) {
        d.units /= 10;
        --d.scale;
    }
    return d;
}

std::optional<int128> rescale(int128 units, int from, int to)
{
    if (to == from)
        return units;
    if (to > from) {
        const int128 p = pow10i(to - from);
        const int128 limit = (~(int128(1) << 127)) / p;
        if (units > limit || units < -limit)
            return std::nullopt;
        return units * p;
    }
    const int128 p = pow10i(from - to);
    const int128 half = p / 2;
    return units >= 0 ? (units + half) / p : (units - half) / p;
}

double decimalToDouble(int128 units, int scale)
{
    // Both operands exact in a double: one division, one rounding.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr int128 kExact = int128(1) << 53;
    if (units > -kExact && units < kExact && scale >= 0 && scale <= 22)
        return double(units) / kPow10[scale];
    // Larger values would round twice (to a double, then by the division);
    // the decimal text is read with a single rounding instead.
    const std::string text = decimalText(units, scale, false);
    double d = 0;
    std::from_chars(text.data(), text.data() + text.size(), d);
    return d;
}

std::string decimalText(int128 units, int scale, bool trim)
{
    const bool negative = units < 0;
    // Digits of the magnitude, least significant first; -(-2^127) would
    // overflow, so work on the negative side.
    std::string rev;
    int128 u = units;
    do {
        const int digit = int(u % 10);
        rev.push_back(char('0' + (digit < 0 ? -digit : digit)));
        u /= 10;
    } while (u != 0);
    while (int(rev.size()) <= scale)
        rev.push_back('0');
    std::string out;
    if (negative)
        out.push_back('-');
    for (size_t k = rev.size(); k-- > size_t(scale);)
        out.push_back(rev[k]);
    if (scale > 0) {
        std::string frac;
        for (int k = scale; k-- > 0;)
            frac.push_back(rev[size_t(k)]);
        if (trim)
            while (!frac.empty() && frac.back() == '0')
                frac.pop_back();
        if (!frac.empty())
            out += '.' + frac;
    }
    if (negative && out == "-0")
        out = "0";
    return out;
}

} // namespace pg
