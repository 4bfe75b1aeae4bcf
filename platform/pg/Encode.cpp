/*
 * Builds the text of composite parameters. ArrayText appends quoted, escaped elements after the
 * opening brace. JsonText writes a JSON document token by token, keeping a stack of open
 * containers to check the nesting. Each JsonText value call first goes through beforeValue, which
 * places commas and refuses misplaced values. key() writes its own comma and sets m_afterKey, so
 * the value after it adds none. Misuse throws AppError, and text() throws until every container is
 * closed and something was written.
 */
#include "Encode.h"
#include "platform/Error.h"

namespace pg {

void ArrayText::separate()
{
    // m_count is 0 before the first increment, so only later elements get a comma: "{" becomes
    // {"a" and then {"a","b".
    if (m_count++)
        m_text += ',';
}

void ArrayText::append(std::string_view utf8)
{
    separate();
    m_text += '"';
    // UTF-8 multibyte sequences pass through untouched, since none of their bytes equals a quote
    // or a backslash; a"b is written as "a\"b".
    for (char c : utf8) {
        // Inside double quotes only the quote and the backslash are special.
        if (c == '"' || c == '\\')
            m_text += '\\';
        m_text += c;
    }
    m_text += '"';
}

void ArrayText::appendNull()
{
    separate();
    m_text += "NULL";
}

QByteArray textArray(const std::vector<std::string_view> &utf8Items)
{
    ArrayText a;
    for (std::string_view item : utf8Items)
        a.append(item);
    return a.text();
}

QByteArray textArray(const QStringList &items)
{
    ArrayText a;
    for (const QString &item : items)
        a.append(item);
    return a.text();
}

namespace {
// JSON's number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool isJsonNumber(std::string_view s)
{
    // digits() moves i past a run of digits and returns how many it took, so 0 means required
    // digits are missing.
    size_t i = 0;
    const auto digits = [&] {
        const size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < s.size() && s[i] == '-')
        ++i;
    // A leading zero stands alone: for "01" it stops after the '0', and the final check fails with
    // i at 1 of 2.
    if (i < s.size() && s[i] == '0')
        ++i;
    else if (digits() == 0)
        return false;
    if (i < s.size() && s[i] == '.') {
        ++i;
        if (digits() == 0)
            return false;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == s.size();
}
} // namespace

void JsonText::beforeValue()
{
    // A value right after a key takes no comma, because key() already wrote it.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    // Any earlier text at the top level means a value was already written there.
    if (m_open.empty()) {
        if (!m_text.isEmpty())
            throw AppError(QStringLiteral("JSON: a second value at the top level"));
        return;
    }
    if (m_open.back().first == '{')
        throw AppError(QStringLiteral("JSON: a value in an object needs its key"));
    if (m_open.back().second)
        m_text += ',';
    m_open.back().second = true;
}

void JsonText::appendString(const QString &s)
{
    static const char hex[] = "0123456789abcdef";
    m_text += '"';
    for (const char c : s.toUtf8()) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '"': m_text += "\\\""; break;
        case '\\': m_text += "\\\\"; break;
        case '\n': m_text += "\\n"; break;
        case '\r': m_text += "\\r"; break;
        case '\t': m_text += "\\t"; break;
        default:
            if (u < 0x20) {
                m_text += "\\u00";
                m_text += hex[u >> 4];
                m_text += hex[u & 15];
            } else {
                m_text += c;
            }
        }
    }
    m_text += '"';
}

JsonText &JsonText::beginObject()
{
    beforeValue();
    m_text += '{';
    m_open.push_back({'{', false});
    return *this;
}

JsonText &JsonText::endObject()
{
    // An object cannot end while a key still waits for its value.
    if (m_open.empty() || m_open.back().first != '{' || m_afterKey)
        throw AppError(QStringLiteral("JSON: no object to end"));
    m_open.pop_back();
    m_text += '}';
    return *this;
}

JsonText &JsonText::beginArray()
{
    beforeValue();
    m_text += '[';
    m_open.push_back({'[', false});
    return *this;
}

JsonText &JsonText::endArray()
{
    if (m_open.empty() || m_open.back().first != '[')
        throw AppError(QStringLiteral("JSON: no array to end"));
    m_open.pop_back();
    m_text += ']';
    return *this;
}

JsonText &JsonText::key(const QString &name)
{
    if (m_open.empty() || m_open.back().first != '{' || m_afterKey)
        throw AppError(QStringLiteral("JSON: a key outside an object"));
    if (m_open.back().second)
        m_text += ',';
    m_open.back().second = true;
    appendString(name);
    m_text += ':';
    m_afterKey = true;
    return *this;
}

JsonText &JsonText::string(const QString &value)
{
    beforeValue();
    appendString(value);
    return *this;
}

JsonText &JsonText::number(std::string_view decimal)
{
    // The check comes before beforeValue, so a refused number leaves the commas and the key state
    // unchanged.
    if (!isJsonNumber(decimal))
        throw AppError(QStringLiteral("JSON: %1 is not a number").arg(QString::fromUtf8(decimal.data(), qsizetype(decimal.size()))));
    beforeValue();
    m_text.append(decimal.data(), qsizetype(decimal.size()));
    return *this;
}

JsonText &JsonText::null()
{
    beforeValue();
    m_text += "null";
    return *this;
}

QByteArray JsonText::text() const
{
    // An empty document is refused too, as no value was ever written.
    if (!m_open.empty() || m_afterKey || m_text.isEmpty())
        throw AppError(QStringLiteral("JSON: the document is not complete"));
    return m_text;
}

} // namespace pg
