#pragma once
#include "Period.h"
#include "declaration/Declaration.h"
#include "declaration/Record.h"
#include "platform/Error.h"
#include <QString>
#include <exception>
#include <optional>

namespace pg {
class Connection;
class Query;
class Table;
} // namespace pg

// What the report works out once its lines have arrived.
namespace report {

// The doubts about the report's lines: what their own columns tell, and what
// the articles' unit and gross weight tell, read through `articles` (a query
// on the report's statement articlesSql). When the articles cannot be read,
// the check keeps what the lines alone tell and says which checks did not
// run; `failure` then holds the error for the caller to report.
declaration::Check checkLines(const pg::Table &report, pg::Query &articles, std::exception_ptr &failure);

// The searched period against its newest declaration.
struct DeclaredState {
    std::optional<declaration::Declared> declared;
    declaration::Comparison comparison;
    // Whether today's lines are those declared (their hash), not only their figures.
    bool sameLines = true;
};
// Reads the newest declaration of the period and compares today's lines with it.
DeclaredState readDeclared(pg::Connection &connection, const pg::Table &report, const Period &period);

// When the record of declarations cannot be read the strip says so in a few
// words; the whole text (for missing tables: the script and the command the
// database owner runs) is one click away.
struct Unavailable {
    QString brief;
    QString details;
};
// `server`, `port` (0: the default) and `database`: the company database the report reads.
Unavailable recordUnavailable(const AppError &error, const QString &server, int port, const QString &database);

} // namespace report
