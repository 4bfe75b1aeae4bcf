#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace pg {

// A statement with ":name" parameters rewritten to "$1".."$n". Casts ("::"),
// string literals of every form (E'', U&'', B'', X'', N''), quoted
// identifiers, dollar-quoted bodies and comments (block comments nest) are
// left alone, read as the server reads them. A name used twice maps to the
// same number.
struct ParsedSql {
    QString sql;        // with $n placeholders
    QStringList names;  // names[i] is bound to $(i+1)
    // Where each placeholder was written into sql: offset, length of "$n", n - 1.
    // A statement that cannot take bound parameters gets its literals there.
    struct Mark {
        qsizetype pos = 0, len = 0;
        int index = 0;
    };
    std::vector<Mark> marks;
    // The first word of the statement (lower-case), after blanks, comments
    // and opening parentheses.
    QString firstWord;
    // True when literals may stand where the placeholders are: no backslash
    // anywhere (where the server's reading of one depends on the literal's
    // form and the session's settings) and every literal, identifier, dollar
    // body and comment closed. Anything less and a value pasted into the text
    // might land where the server does not expect it.
    bool literalsSafe = true;
};

// sql with every placeholder written as literals[n - 1]; the literals must
// already be escaped SQL (PQescapeLiteral with a cast).
QString withLiterals(const ParsedSql &parsed, const QStringList &literals);

// standardStrings is the session's standard_conforming_strings: when off, a
// backslash escapes the next character in plain '...' literals as well.
ParsedSql parseNamedParams(const QString &sql, bool standardStrings = true);

} // namespace pg
