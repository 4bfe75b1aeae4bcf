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
    // A statement that cannot take bound parameters (a COPY) gets there an
    // expression that reads the bound value on the server.
    struct Mark {
        qsizetype pos = 0, len = 0;
        int index = 0;
    };
    std::vector<Mark> marks;
    // The first word of the statement (lower-case), after blanks, comments
    // and opening parentheses.
    QString firstWord;
    // True when the client is sure that every placeholder stands where the
    // server reads code: no backslash anywhere (where the server's reading of
    // one depends on the literal's form and the session's settings) and every
    // literal, identifier, dollar body and comment closed. A value is never
    // written into the text either way; this decides only whether a rewritten
    // statement is certain to mean what the bound one means.
    bool markersCertain = true;
};

// sql with every placeholder written as expressions[n - 1]: fixed SQL of the
// program's own, never a value.
QString withExpressions(const ParsedSql &parsed, const QStringList &expressions);

// standardStrings is the session's standard_conforming_strings: when off, a
// backslash escapes the next character in plain '...' literals as well.
ParsedSql parseNamedParams(const QString &sql, bool standardStrings = true);

} // namespace pg
