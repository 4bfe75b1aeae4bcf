#pragma once
// The statement of the whole declaration: every packaging figure of the
// report's own lines, summed by the server per article and unit.
#include <QString>

namespace report {

// Over the report's lines (:pDataIncep, :pDataSfarsit): per article and
// invoice unit, the lines, the quantity, which parts of the article's
// packaging row stand above their totals, and the 35 sums of the line
// products, each rounded to numeric(18,3) as the report rounds its nine.
QString wholeDeclarationSql();

} // namespace report
