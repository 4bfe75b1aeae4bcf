#pragma once
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

// Reading what the operator brings: the cells of one sheet of a workbook, or
// of a CSV file, row by row. Nothing here knows what the columns mean; the
// caller decides which text is a number.
namespace xlsx {

struct ReadValue {
    enum class Kind : uint8_t { Empty, Number, Text };
    Kind kind = Kind::Empty;
    double number = 0; // Number
    QString text;      // Text; for a Number the value as the file wrote it
};

// One row: `row` is its 0-based index in the sheet (empty rows are skipped,
// so indexes may jump); cells[c] is column c (A = 0), trailing empties left
// out. Return false to stop reading (the reader then throws "Citire anulata").
using RowSink = std::function<bool(int64_t row, const std::vector<ReadValue> &cells)>;
// done/total in bytes of the sheet; called every few hundred rows.
using ReadProgress = std::function<void(int64_t done, int64_t total)>;

// What a file may make the reader hold or expand before it is refused: a
// workbook is a zip, and a small zip can declare or expand to gigabytes.
struct ReadLimits {
    int64_t maxFileBytes = 256ll << 20;     // the file itself
    int64_t maxPartBytes = 768ll << 20;     // one part (sheet, shared strings) expanded
    int64_t maxSharedStrings = 4ll << 20;   // entries of the shared strings table
    int64_t maxRatio = 1000;                 // expanded bytes per compressed byte of a large part
};

// Reads the sheet named `sheetName` of the .xlsx at `path`, or the first
// sheet when none has that name (or the name is empty). Cells: numbers, shared
// and inline strings, formulas by their stored result; dates, booleans and
// errors come as the text the file holds. Throws AppError with a message for
// the operator on anything it cannot read: not a workbook, no sheet, a locked
// or empty file, a part beyond the limits.
// Returns the name of the sheet read.
QString readWorkbook(const QString &path, const QString &sheetName, const RowSink &sink,
                     const ReadProgress &progress = {}, const ReadLimits &limits = {});

// Reads a CSV file: UTF-8 with or without a byte order mark, fields split by
// ";" when the first line holds one outside quotes and by "," otherwise,
// quotes doubled inside quoted fields, line breaks inside quotes kept. Every
// non-empty field comes as Text. Throws AppError like readWorkbook.
void readCsv(const QString &path, const RowSink &sink, const ReadProgress &progress = {},
             const ReadLimits &limits = {});

// Either of the two, by the file's extension (.csv; anything else is read as a workbook).
QString readTable(const QString &path, const QString &sheetName, const RowSink &sink,
                  const ReadProgress &progress = {}, const ReadLimits &limits = {});

// "AB12" -> column 27 (0-based); -1 when it does not begin with letters.
int columnOfReference(QStringView ref);

} // namespace xlsx
