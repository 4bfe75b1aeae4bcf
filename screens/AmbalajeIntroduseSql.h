#pragma once
// The text of the packaging-introduced report's two statements: the report's
// lines and the insert of their undefined articles select the same lines.
#include <QString>

namespace ambalajeintroduse {

// Invoice lines of foreign partners with stockable articles in a date range
// (:pDataIncep, :pDataSfarsit): the joins and the conditions both statements share.
QString linesSql();
// The report: the lines with the per-unit and per-line kilograms, in document order.
QString reportSql();
// One packaging row per article of those lines that has none yet, in article order.
QString insertUndefinedSql();

} // namespace ambalajeintroduse
