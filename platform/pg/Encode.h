#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <string_view>
#include <vector>

// Text forms of composite values bound as one parameter: an array, a JSON
// document. The statement casts the parameter (":articles::text[]",
// ":materials::jsonb"); the value never becomes part of the statement's text.
namespace pg {

// A one-dimensional array in PostgreSQL's text form. Every element is quoted
// and escaped, so commas, braces, quotes, backslashes, blanks and the word
// NULL stay data; appendNull() is the only way to write an SQL NULL element.
// The element type is the cast's: "{"1.50"}" is read as numeric 1.50 by
// "::numeric[]".
class ArrayText {
public:
    void append(std::string_view utf8);
    void append(const QByteArray &utf8) { append(std::string_view(utf8.constData(), size_t(utf8.size()))); }
    void append(const QString &text) { append(text.toUtf8()); }
    void appendNull();
    int size() const { return m_count; }
    // "{...}"; "{}" for no elements.
    QByteArray text() const { return m_text + '}'; }

private:
    void separate();
    QByteArray m_text = QByteArrayLiteral("{");
    int m_count = 0;
};

// A text[] parameter of the given texts.
QByteArray textArray(const std::vector<std::string_view> &utf8Items);
QByteArray textArray(const QStringList &items);

// A JSON document written as it is built, for a json or jsonb parameter.
// Numbers are written from their exact decimal text ("3.600" stays 3.600 in
// jsonb), never through a double; a text that is not a JSON number is
// refused. Strings are escaped as JSON requires.
class JsonText {
public:
    JsonText &beginObject();
    JsonText &endObject();
    JsonText &beginArray();
    JsonText &endArray();
    JsonText &key(const QString &name);
    JsonText &string(const QString &value);
    JsonText &number(std::string_view decimal);
    JsonText &null();
    // The document; throws when an object or array is left open.
    QByteArray text() const;

private:
    void beforeValue();
    void appendString(const QString &s);
    QByteArray m_text;
    // One entry per open object ('{') or array ('['); whether it has a value yet.
    std::vector<std::pair<char, bool>> m_open;
    bool m_afterKey = false;
};

} // namespace pg
