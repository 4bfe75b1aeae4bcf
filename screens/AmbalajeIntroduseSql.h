#pragma once
// The text of the packaging-introduced report's two statements: the report's
// lines and the insert of their undefined articles select the same lines.
#include "platform/pg/FieldType.h"
#include <QString>
#include <vector>

namespace ambalajeintroduse {

// Invoice lines of foreign partners with stockable articles in a date range
// (:pDataIncep, :pDataSfarsit): the joins and the conditions both statements share.
QString linesSql();
// The report: the lines with the per-unit and per-line kilograms, in document order.
QString reportSql();
// One packaging row per article of those lines that has none yet, in article order.
QString insertUndefinedSql();
// The report's fields as the screen declares them (read-only: nothing is written back).
std::vector<pg::FieldDef> reportFields();

} // namespace ambalajeintroduse
