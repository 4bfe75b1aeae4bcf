#pragma once
#include "Connection.h"
#include "FieldType.h"
#include "ParamParser.h"
#include <QVariant>
#include <functional>
#include <map>
#include <vector>

namespace pg {

class Table;

// The named parameters' values in the order of their $n (a missing one is null).
Params bindNamed(const ParsedSql &parsed, const std::map<QString, QVariant> &params);

// Whether the session reads a backslash in a plain '...' literal as itself
// (standard_conforming_strings on).
bool standardStrings(pg_conn *conn);

struct FetchRequest {
    QString name; // the query's, for messages
    QString sql;  // with :name parameters
    const std::map<QString, QVariant> &params;
    const std::vector<FieldDef> &fields;
    bool copyAllowed = true;
    const std::function<bool(size_t rowsFetched)> &progress; // false cancels
};

// Runs the statement and fills out with every row, typed by the declared
// fields; throws AppError and leaves the connection ready for the next
// statement. Returns whether the rows came through COPY.
bool fetchRows(Connection *conn, const FetchRequest &req, Table &out);

} // namespace pg
