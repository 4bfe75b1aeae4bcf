#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace pg {

// A statement with ":name" parameters rewritten to "$1".."$n". Casts ("::"),
// string literals, quoted identifiers, dollar-quoted bodies and comments are
// left alone. A name used twice maps to the same number.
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
};

// sql with every placeholder written as literals[n - 1]; the literals must
// already be escaped SQL (PQescapeLiteral with a cast).
QString withLiterals(const ParsedSql &parsed, const QStringList &literals);

ParsedSql parseNamedParams(const QString &sql);

} // namespace pg
