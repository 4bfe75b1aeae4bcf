#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Exact decimal arithmetic for money-like values: a value is an integer count
// of 10^-scale units. Sums of a million numeric(p,s) values must come out to
// the last digit, which doubles cannot promise.
namespace pg {

using int128 = __int128;

struct Decimal {
    int128 units = 0; // value * 10^scale
    int scale = 0;    // digits after the point, 0..36
};

constexpr int kMaxDecimalScale = 36;

// 10^n for 0 <= n <= 38.
int128 pow10i(int n);

// "[-+]digits[.digits]" as PostgreSQL writes numeric values; anything else
// (exponents, NaN, Infinity, blanks, more than 38 digits) is nullopt.
std::optional<Decimal> parseDecimal(std::string_view s);

// The decimal a double denotes (its shortest exact form, or rounded to 18
// decimals when that is longer); nullopt for huge or non-finite values.
std::optional<Decimal> decimalFromDouble(double d);

// A number as a person types it, to its last digit: |number| = digits *
// 10^exponent. Nothing is lost to a double's precision or range.
struct TypedNumber {
    bool negative = false;
    std::string digits;   // significant digits, no leading or trailing zeros; empty for zero
    int64_t exponent = 0;
    int64_t decimals = 0; // decimals as typed (trailing zeros too), after the exponent moved the point
};

// The user's own format ("1.234,5" in ro_RO) or the plain one, exponents
// included; nullopt when it is not a finite number.
std::optional<TypedNumber> readTypedNumber(const QString &text);

// A typed number in units of 10^-scale.
struct ScaledNumber {
    int128 units = 0;       // the number cut toward zero to `scale` decimals
    bool remainder = false; // non-zero digits were cut: |number| lies strictly between |units| and |units| + 1
    int beyond = 0;         // +1 / -1: units would need more than 38 digits (units is then 0)
};
ScaledNumber atScale(const TypedNumber &n, int scale);

// A typed number as a Decimal: its typed decimals, but at most 36 and at
// most 38 digits in all (digits past them cut); nullopt when it is not a
// finite number or has more than 38 digits before the point.
std::optional<Decimal> parseTypedDecimal(const QString &text);

// units at scale `from` rounded half away from zero to scale `to` (to < from),
// or widened (to > from); nullopt when the result does not fit in 128 bits.
std::optional<int128> rescale(int128 units, int from, int to);

// The double nearest to units * 10^-scale (correctly rounded, as reading
// its decimal text would give).
double decimalToDouble(int128 units, int scale);

// Plain text "-123.4500" with exactly `scale` decimals; trimmed of trailing
// zeros (and of a bare point) when trim is set.
std::string decimalText(int128 units, int scale, bool trim);

} // namespace pg
