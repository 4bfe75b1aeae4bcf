/*
 * Turns table cells and typed values into display text in the user's locale, parses typed text
 * back into booleans, dates, timestamps and timestamp ranges, and converts dates and format
 * patterns for spreadsheet export. Dates are Julian day numbers and timestamps are naive
 * milliseconds counted from kUnixEpochJd, and both conversion directions share these constants.
 * When a column has no display format, formatting and parsing both fall back to the same pattern,
 * shortDate(dateFormat) for dates plus timeFormat() for timestamps. Text written by formatCell or
 * formatValue can therefore be read back by parseDate or parseDateTime.
 */
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Table.h"
#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

namespace grid {

namespace {
QLocale numberLocale()
{
    // Starts from the default locale and only drops grouping, so 1234567 shows as "1234567" while
    // the decimal point stays the locale's own.
    QLocale l;
    l.setNumberOptions(QLocale::OmitGroupSeparator);
    return l;
}
QString shortDate(const QString &dateFormat)
{
    // An empty dateFormat means ISO order; a non-empty one is used unchanged.
    return dateFormat.isEmpty() ? QStringLiteral("yyyy-MM-dd") : dateFormat;
}
QString timeFormat()
{
    // The locale's short time format may stop at minutes; seconds are added after "mm" so that,
    // for example, "HH:mm" becomes "HH:mm:ss". A format that already contains 's' is kept as it
    // is.
    QString f = QLocale().timeFormat(QLocale::ShortFormat);
    if (!f.contains(u's'))
        f.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return f;
}
QString dateText(const QDate &d, const QString &fmt, const QString &dateFormat)
{
    // A column's own display format wins; otherwise the date uses the short date pattern.
    return QLocale().toString(d, fmt.isEmpty() ? shortDate(dateFormat) : fmt);
}
QString dateTimeText(const QDateTime &dt, const QString &fmt, const QString &dateFormat)
{
    // With no display format, a timestamp is the short date, one space, then the time with
    // seconds. parseDateTime tries this same pattern second.
    return QLocale().toString(dt, fmt.isEmpty() ? shortDate(dateFormat) + u' ' + timeFormat() : fmt);
}
constexpr int64_t kDayMs = 86400000;
constexpr int64_t kExcelEpochJd = 2415019; // 1899-12-30
constexpr int64_t kUnixEpochJd = 2440588;  // 1970-01-01
} // namespace

// Uses general format with 15 significant digits and no grouping, so 0.1 shows as "0.1" rather
// than a 17-digit expansion.
QString numberText(double v) { return numberLocale().toString(v, 'g', 15); }

QString numberText(pg::int128 units, int scale)
{
    // Every digit the server sent: a numeric(18,3) of 123456789012345.678
    // has more digits than a double keeps.
    const QLocale l;
    // pg::decimalText writes '.' and '-', so both are swapped for the locale's own characters; in
    // a comma locale "12.5" becomes "12,5".
    QString t = QString::fromStdString(pg::decimalText(units, scale, true));
    t.replace(u'.', l.decimalPoint());
    if (t.startsWith(u'-'))
        t.replace(0, 1, l.negativeSign());
    return t;
}

int64_t naiveMsecs(const QDateTime &dt)
{
    // Counts days from kUnixEpochJd and adds the clock time, ignoring any time zone or offset in
    // dt. Midnight on the epoch day gives 0, and noon on that day gives 43200000.
    return (dt.date().toJulianDay() - kUnixEpochJd) * kDayMs + dt.time().msecsSinceStartOfDay();
}

QDateTime fromNaiveMsecs(int64_t ms)
{
    // C++ division truncates toward zero, so a negative remainder is moved into the day before.
    // For example, -1 gives days = 0 and rest = -1, which becomes days = -1 and rest = 86399999,
    // that is 23:59:59.999 on Julian day 2440587.
    int64_t days = ms / kDayMs;
    int64_t rest = ms % kDayMs;
    if (rest < 0) {
        rest += kDayMs;
        --days;
    }
    return QDateTime(QDate::fromJulianDay(days + kUnixEpochJd), QTime::fromMSecsSinceStartOfDay(int(rest)));
}

QString formatCell(const pg::Column &col, size_t row, const QString &fmt, const QString &dateFormat)
{
    // A NULL cell is always empty text, whatever its type.
    if (col.isNull(row))
        return {};
    switch (col.type()) {
    case pg::FieldType::String:
    case pg::FieldType::Text: {
        const std::string_view s = col.text(row);
        QString t = QString::fromUtf8(s.data(), qsizetype(s.size()));
        // Only Text loses its line breaks so a multi-line value fits one grid line; String is
        // shown as stored.
        if (col.type() == pg::FieldType::Text)
            t.replace(u'\n', u' ');
        return t;
    }
    case pg::FieldType::Number:
        // Exact columns keep every digit from the integer units and scale; the rest go through a
        // double.
        return col.isExact() ? numberText(col.unit(row), col.scale()) : numberText(col.number(row));
    case pg::FieldType::Integer: return numberLocale().toString(col.integer(row));
    case pg::FieldType::Boolean: return col.boolean(row) ? QStringLiteral("True") : QStringLiteral("False");
    case pg::FieldType::Date: return dateText(QDate::fromJulianDay(col.julianDay(row)), fmt, dateFormat);
    case pg::FieldType::Timestamp: return dateTimeText(fromNaiveMsecs(col.msecs(row)), fmt, dateFormat);
    }
    return {};
}

QString formatValue(pg::FieldType type, const QVariant &v, const QString &fmt, const QString &dateFormat)
{
    // Both a null and an invalid variant give empty text, matching a NULL cell in formatCell.
    if (v.isNull() || !v.isValid())
        return {};
    switch (type) {
    case pg::FieldType::String: return v.toString();
    case pg::FieldType::Text: return v.toString().replace(u'\n', u' ');
    case pg::FieldType::Number: return numberText(v.toDouble());
    case pg::FieldType::Integer: return numberLocale().toString(v.toLongLong());
    case pg::FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case pg::FieldType::Date: return dateText(v.toDate(), fmt, dateFormat);
    case pg::FieldType::Timestamp: return dateTimeText(v.toDateTime(), fmt, dateFormat);
    }
    // A type the switch does not list is shown with the variant's own conversion.
    return v.toString();
}

std::optional<bool> parseBoolean(const QString &text)
{
    // Trimming and case folding make "  TRUE " match "true". Text in neither list gives nullopt
    // rather than false.
    const QString t = text.trimmed().toCaseFolded();
    static const QStringList yes = {QStringLiteral("1"), QStringLiteral("true"), QStringLiteral("da"),
                                    QStringLiteral("yes"), QStringLiteral("checked")};
    static const QStringList no = {QStringLiteral("0"), QStringLiteral("false"), QStringLiteral("nu"),
                                   QStringLiteral("no"), QStringLiteral("unchecked")};
    if (yes.contains(t))
        return true;
    if (no.contains(t))
        return false;
    return std::nullopt;
}

QDate parseDate(const QString &text, const QString &displayFormat, const QString &dateFormat)
{
    const QString t = text.trimmed();
    QDate d;
    // Each pattern is tried only while no valid date has been found, so the first one that parses
    // wins.
    if (!displayFormat.isEmpty())
        d = QLocale().toDate(t, displayFormat);
    if (!d.isValid())
        d = QLocale().toDate(t, shortDate(dateFormat));
    if (!d.isValid())
        d = QLocale().toDate(t, QLocale::ShortFormat);
    if (!d.isValid())
        d = QDate::fromString(t, Qt::ISODate);
    return d;
}

QDateTime parseDateTime(const QString &text, const QString &displayFormat, const QString &dateFormat)
{
    const QString t = text.trimmed();
    QDateTime dt;
    // Uses the same order as parseDate, but the second attempt includes the time with seconds that
    // dateTimeText writes.
    if (!displayFormat.isEmpty())
        dt = QLocale().toDateTime(t, displayFormat);
    if (!dt.isValid())
        dt = QLocale().toDateTime(t, shortDate(dateFormat) + u' ' + timeFormat());
    if (!dt.isValid())
        dt = QLocale().toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    return dt;
}

std::optional<std::pair<int64_t, int64_t>> parseTimestampRange(const QString &text, const QString &displayFormat,
                                                                 const QString &dateFormat)
{
    const QDateTime dt = parseDateTime(text, displayFormat, dateFormat);
    if (dt.isValid()) {
        // A moment stands for as much time as its text tells: "10:20:30"
        // is that whole second (every millisecond of it, as the grid shows
        // such values), "10:20:30.001" only that millisecond.
        static const QRegularExpression fraction(QStringLiteral(":\\d{1,2}[.,]\\d+"));
        static const QRegularExpression seconds(QStringLiteral("\\d:\\d{1,2}:\\d{1,2}"));
        // "10:20" spans 60000 ms, "10:20:30" spans 1000 ms and "10:20:30.5" spans 1 ms. The result
        // is always half-open, [ms, ms + span).
        const int64_t span = text.contains(fraction) ? 1 : text.contains(seconds) ? 1000 : 60000;
        const int64_t ms = naiveMsecs(dt);
        return std::pair{ms, ms + span};
    }
    // Text that is not a date with a time is tried as a bare date, which covers the whole day from
    // midnight.
    const QDate d = parseDate(text, displayFormat, dateFormat);
    if (!d.isValid())
        return std::nullopt;
    const int64_t from = (d.toJulianDay() - kUnixEpochJd) * kDayMs;
    return std::pair{from, from + kDayMs};
}

// Counts days from kExcelEpochJd, so a jd of kExcelEpochJd + 1 gives 1.0.
double excelSerialFromJulianDay(int64_t jd) { return double(jd - kExcelEpochJd); }

double excelSerialFromMsecs(int64_t ms)
{
    // Milliseconds 0 give 2440588 - 2415019 = 25569.0, and 43200000 ms give 25569.5; the fraction
    // is the time of day.
    return double(kUnixEpochJd - kExcelEpochJd) + double(ms) / double(kDayMs);
}

QString excelDateFormat(const QString &qt)
{
    // Qt writes months as M and minutes as m; a spreadsheet reads "mm" after
    // hours as minutes and elsewhere as months, so both map to lower case.
    QString out;
    for (qsizetype i = 0; i < qt.size(); ++i) {
        const QChar c = qt[i];
        if (c == u'\'') {
            // A quoted run of text becomes a double-quoted literal. An unclosed quote takes the
            // rest of the pattern and ends the loop.
            const qsizetype end = qt.indexOf(u'\'', i + 1);
            const QString lit = qt.mid(i + 1, (end < 0 ? qt.size() : end) - i - 1);
            out += u'"' + lit + u'"';
            i = end < 0 ? qt.size() : end;
        } else if (c == u'M') {
            out += u'm';
        } else if (c == u'H') {
            out += u'h';
        } else if (c == u'z') {
            // Each z becomes one 0, so "ss.zzz" becomes "ss.000".
            out += u'0'; // fractions of a second
        } else if (c == u'A' || c == u'a') {
            out += QStringLiteral("AM/PM");
            // Qt's "AP" or "ap" is a single marker, so its P is consumed here rather than copied.
            if (i + 1 < qt.size() && (qt[i + 1] == u'P' || qt[i + 1] == u'p'))
                ++i;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace grid
