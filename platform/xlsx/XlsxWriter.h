#pragma once
#include "platform/xlsx/ExportSource.h"

#include <QString>
#include <cstdint>

namespace xlsx {

// Writes the grid `src` to an XLSX workbook at `path`: a bold, frozen header
// row with an autofilter, the rows (group rows bold, their rows outlined
// beneath them, all expanded), then the footer sums as SUBTOTAL(9, ...)
// formulas that carry their values, so a filter set in the spreadsheet keeps
// them right. Rows beyond what one worksheet holds continue on further
// sheets, each named by the rows it holds ("Randuri 1048576-2097150") with the
// captions and a SUBTOTAL footer over its own rows. Then the `more` sheets, in
// order. A number column is made at
// least as wide as its widest value as formatted. Rows are streamed, so memory
// stays flat however many there are.
//
// The workbook is written beside the target under a temporary name and moved
// over it only when complete: a failed or cancelled export leaves an existing
// file as it was and no partial file behind.
//
// Throws AppError `Cannot create file "<path>". <system reason>` when the file
// cannot be written, and AppError("Export cancelled") when `progress`
// returns false.
void writeWorkbook(const QString &path, const ExportSource &src, const Progress &progress = {},
                   const std::vector<TableSheet> &more = {});

// The most data rows one sheet takes; 0 (the default) or more than a
// worksheet holds means as many as it holds. For tests, which cannot write a
// million rows to see the next sheet begin.
void setRowsPerSheet(int64_t rows);

} // namespace xlsx
