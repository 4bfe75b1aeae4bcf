#pragma once
// Values as the grid writes and reads them in the user's locale, and the
// spreadsheet's serial numbers and number formats for the workbook.
#include "platform/pg/Decimal.h"
#include <QDate>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <optional>
#include <utility>

namespace pg {
class Column;
enum class FieldType : uint8_t;
} // namespace pg

namespace grid {

// How the grid writes and reads values: the user's regional settings, with
// numbers in general format (no fixed decimals, no thousands grouping).
QString numberText(double v);
QString numberText(pg::int128 units, int scale); // an exact value, all its digits
// dateFormat is the date part of dates and timestamps whose column has no
// display format: the desktop's short date, passed in by whoever shows them
// (empty: ISO, yyyy-MM-dd).
QString formatCell(const pg::Column &col, size_t row, const QString &displayFormat, const QString &dateFormat);
QString formatValue(pg::FieldType type, const QVariant &v, const QString &displayFormat, const QString &dateFormat);

std::optional<bool> parseBoolean(const QString &text);
// The display format, the given short date format, the locale's short
// format (two- or four-digit year) or ISO.
QDate parseDate(const QString &text, const QString &displayFormat, const QString &dateFormat);
QDateTime parseDateTime(const QString &text, const QString &displayFormat, const QString &dateFormat);
// A typed moment, or a whole day when only a date was typed: [from, to) in
// the table's timestamp unit.
std::optional<std::pair<int64_t, int64_t>> parseTimestampRange(const QString &text, const QString &displayFormat,
                                                                 const QString &dateFormat);

// Timestamps are kept as naive local milliseconds since 1970-01-01T00:00.
int64_t naiveMsecs(const QDateTime &dt);
QDateTime fromNaiveMsecs(int64_t ms);

double excelSerialFromJulianDay(int64_t jd);
double excelSerialFromMsecs(int64_t ms);
// Qt date/time pattern ("dd.MM.yyyy hh:mm:ss") as a spreadsheet number format.
QString excelDateFormat(const QString &qtFormat);

} // namespace grid
