#include "Decimal.h"
#include <charconv>
#include <QLocale>
#include <cmath>

namespace pg {

int128 pow10i(int n)
{
    int128 p = 1;
    for (int i = 0; i < n; ++i)
        p *= 10;
    return p;
}

std::optional<Decimal> parseDecimal(std::string_view s)
{
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        negative = s[i++] == '-';
    Decimal d;
    int digits = 0;
    bool any = false, point = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        any = true;
        if (d.units != 0 || c != '0')
            ++digits;
        if (digits > 38)
            return std::nullopt;
        d.units = d.units * 10 + (c - '0');
        if (point)
            ++d.scale;
    }
    if (!any || d.scale > kMaxDecimalScale)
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

std::optional<Decimal> parseTypedDecimal(const QString &typed)
{
    const QString text = typed.trimmed();
    for (const QLocale &loc : {QLocale(), QLocale::c()}) {
        bool ok = false;
        const double d = loc.toDouble(text, &ok);
        if (!ok || !std::isfinite(d))
            continue;
        QString plain = text;
        plain.remove(loc.groupSeparator());
        plain.replace(loc.decimalPoint(), QStringLiteral("."));
        plain.replace(loc.negativeSign(), QStringLiteral("-"));
        plain.replace(loc.positiveSign(), QStringLiteral("+"));
        if (auto dec = parseDecimal(plain.toStdString()))
            return dec;
        // An exponent form: its digits are those of the double it denotes.
        return decimalFromDouble(d);
    }
    return std::nullopt;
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
