#pragma once
// The report's statements and their parameters: the report's lines and the
// insert of their undefined articles select the same lines; the articles'
// lookup reads what the check after a search needs.
#include "platform/pg/FieldType.h"
#include <QString>
#include <string_view>
#include <vector>

namespace report {

// Invoice lines of foreign partners with stockable articles in a date range
// (:pDataIncep, :pDataSfarsit): the joins and the conditions both statements share.
QString linesSql();
// The report: the lines with the per-unit and per-line kilograms, in document order.
QString reportSql();
// One packaging row per article of those lines that has none yet, in article order.
QString insertUndefinedSql();
// The report's fields as the screen declares them (read-only: nothing is written back).
std::vector<pg::FieldDef> reportFields();

// Unit and gross weight of the articles named in :pArticole, which the report
// does not select.
QString articlesSql();
std::vector<pg::FieldDef> articleFields();
// The value of :pArticole: the names as one text[] array.
QString articlesParam(const std::vector<std::string_view> &names);

} // namespace report
