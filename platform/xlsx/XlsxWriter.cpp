#include "platform/xlsx/XlsxWriter.h"

#include "platform/Error.h"
#include "platform/os/Os.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <xlsxwriter.h>

#ifdef Q_OS_WIN
#define NOMINMAX
#include <windows.h>
#endif

#include <algorithm>
#include <cerrno>
#include <locale.h>
#include <cmath>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <system_error>
#include <vector>

namespace xlsx {

namespace {

// Excel keeps at most this many UTF-16 code units in one cell.
constexpr std::size_t kMaxCellUnits = 32767;
// Excel's deepest outline level.
constexpr int kMaxOutlineLevel = 7;
constexpr int64_t kProgressStep = 10000;
// A number in the General format shows at most this many characters; longer
// ones are rounded to fit.
constexpr int kGeneralChars = 11;
// Excel's widest column, in characters.
constexpr double kMaxWidth = 255;

// How a number format lays out a value: read once per column, not per cell
// (a million rows of a format parsed per cell cost more than writing them).
struct NumberShape {
    bool general = true;
    int decimals = 0;
    bool grouped = false;
    double scale = 1;
};

NumberShape numberShape(const QString &format)
{
    NumberShape shape;
    if (format.isEmpty() || format.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
        return shape;
    shape.general = false;
    const QString section = format.section(QLatin1Char(';'), 0, 0);
    const qsizetype dot = section.indexOf(QLatin1Char('.'));
    for (qsizetype i = dot + 1; dot >= 0 && i < section.size() && (section[i] == u'0' || section[i] == u'#'); ++i)
        ++shape.decimals;
    shape.scale = std::pow(10.0, shape.decimals);
    shape.grouped = section.contains(QLatin1Char(','));
    return shape;
}

// Characters of a non-negative number in the General format: the fewest
// decimals that read back as the same number, in plain notation, as a
// spreadsheet shows 10000000 or 0.0001; at most kGeneralChars. Worked out
// with a few multiplications instead of printing the number: it runs for
// every number cell, and printing the shortest form took a third of a
// second of a million-row export.
int generalChars(double a)
{
    if (a >= 1e11)
        return kGeneralChars; // rounded to fit, or in exponent form
    int chars = 1;
    for (double whole = std::floor(a); whole >= 10 && chars < kGeneralChars; whole /= 10)
        ++chars;
    double scale = 1;
    for (int decimals = 0;; ++decimals, scale *= 10) {
        const int total = chars + (decimals > 0 ? decimals + 1 : 0);
        if (total >= kGeneralChars)
            return kGeneralChars;
        if (std::nearbyint(a * scale) / scale == a)
            return total;
    }
}

// Characters a number takes when the spreadsheet shows it in its format, so
// a column can be made wide enough not to show "1E+06" or "####".
int shownChars(double v, const NumberShape &shape)
{
    const int sign = v < 0 ? 1 : 0;
    const double a = std::fabs(v);
    if (shape.general)
        return sign + generalChars(a);
    int digits = 1;
    for (double whole = std::floor(std::round(a * shape.scale) / shape.scale); whole >= 10 && digits < 400; whole /= 10)
        ++digits;
    const int groups = shape.grouped ? (digits - 1) / 3 : 0;
    return sign + digits + groups + (shape.decimals > 0 ? shape.decimals + 1 : 0);
}

// Column width in characters that holds `chars` characters; bold digits are
// a little wider, and a character and a half more leave the padding a
// spreadsheet program puts either side of a value (LibreOffice's optimal
// width adds 0.1 inch), so no value is cut or shown as "###".
double widthFor(int chars, bool bold) { return std::min(kMaxWidth, chars * (bold ? 1.1 : 1.0) + 1.5); }

QString cannotCreate(const QString &path, const QString &reason)
{
    return QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason);
}

QString systemText(int error)
{
    return QString::fromStdString(std::generic_category().message(error));
}

#ifdef Q_OS_WIN
// `text` in the system code page, or empty when the code page cannot spell it.
QByteArray inCodePage(const std::wstring &text)
{
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, nullptr, 0, nullptr, &lossy);
    if (n <= 1 || lossy)
        return QByteArray();
    QByteArray out(n - 1, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.c_str(), -1, out.data(), n, nullptr, &lossy);
    return lossy ? QByteArray() : out;
}

// The writer's scratch files are opened by narrow name: the temporary folder
// as the code page spells it, by its short name when a letter of the user's
// name (say "ș") is not in the code page; empty leaves the choice to the writer.
QByteArray scratchFolder()
{
    const std::wstring folder = QDir::toNativeSeparators(QDir::tempPath()).toStdWString();
    QByteArray narrow = inCodePage(folder);
    if (narrow.isEmpty()) {
        wchar_t shortName[MAX_PATH] = {};
        const DWORD n = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
        if (n > 0 && n < MAX_PATH)
            narrow = inCodePage(shortName);
    }
    return narrow;
}
#endif

std::filesystem::path fsPath(const QString &path)
{
#ifdef Q_OS_WIN
    // The "\\?\" form past the system's old limit on a path's length.
    return std::filesystem::path(os::longPath(path).toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Byte length of the longest prefix of `text` that fits in one cell, cut
// between characters. Longer texts are shortened instead of failing the
// whole export over one note field.
std::size_t fittingPrefix(std::string_view text)
{
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::size_t need = len == 4 ? 2 : 1;
        if (units + need > kMaxCellUnits || i + len > text.size())
            break;
        units += need;
        i += len;
    }
    return i;
}

// Whether the package ends with the ZIP end-of-central-directory record, as
// every whole workbook does: a write that failed late leaves it missing.
bool endsAsZip(const QString &path)
{
    QFile file(path);
    constexpr qint64 kRecord = 22; // the record without a comment, which the library never writes
    if (!file.open(QIODevice::ReadOnly) || file.size() < kRecord || !file.seek(file.size() - kRecord))
        return false;
    return file.read(4) == QByteArray("PK\x05\x06", 4);
}

// The temporary file the workbook is written to, next to the target so that
// the final move is a rename on one file system. Removed unless handed over.
class TemporaryTarget {
public:
    explicit TemporaryTarget(const QString &target)
    {
        const QFileInfo info(target);
        for (int attempt = 0;; ++attempt) {
            // A short name of its own: the target's name plus a suffix could
            // pass the system's limit on name length where the target does not.
            const QString candidate = info.absolutePath() + QStringLiteral("/.export-") +
                                      QString::number(QRandomGenerator::global()->generate(), 36) +
                                      QStringLiteral(".xlsx.tmp");
            QFile file(candidate);
            // NewOnly never reuses a stranger's file; the open also tells
            // with the system's own words why the folder cannot take a file.
            if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                m_path = candidate;
                return;
            }
            if (!QFile::exists(candidate) || attempt == 16)
                throw AppError(cannotCreate(target, file.errorString()));
        }
    }
    ~TemporaryTarget()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    TemporaryTarget(const TemporaryTarget &) = delete;
    TemporaryTarget &operator=(const TemporaryTarget &) = delete;

    const QString &path() const { return m_path; }

    // Moves the finished file over the target, replacing it in one step.
    void moveTo(const QString &target)
    {
        std::error_code ec;
        std::filesystem::rename(fsPath(m_path), fsPath(target), ec);
        if (ec)
            throw AppError(cannotCreate(target, QString::fromStdString(ec.message())));
        m_path.clear();
    }

private:
    QString m_path;
};

// Frees a workbook that was never closed, without writing it out.
class OpenWorkbook {
public:
    explicit OpenWorkbook(lxw_workbook *wb) : m_wb(wb) {}
    ~OpenWorkbook()
    {
        if (!m_wb)
            return;
        // The library frees an unclosed workbook but keeps the row spool of a
        // constant-memory sheet open; close it here so that cancelled
        // exports do not leak a descriptor each.
        for (lxw_worksheet *sheet : m_sheets)
            if (sheet->optimize_tmpfile) {
                fclose(sheet->optimize_tmpfile);
                sheet->optimize_tmpfile = nullptr;
            }
        lxw_workbook_free(m_wb);
    }
    OpenWorkbook(const OpenWorkbook &) = delete;
    OpenWorkbook &operator=(const OpenWorkbook &) = delete;

    lxw_workbook *get() const { return m_wb; }
    lxw_worksheet *addSheet(const QString &name = {})
    {
        const QByteArray utf8 = name.toUtf8();
        lxw_worksheet *sheet = workbook_add_worksheet(m_wb, name.isEmpty() ? nullptr : utf8.constData());
        if (sheet)
            m_sheets.push_back(sheet);
        return sheet;
    }
    // The library does not check its writes to the row spool: a full disk
    // would give a truncated sheet in a workbook reported as written. The
    // spool's error flag tells.
    int spoolError() const
    {
        for (lxw_worksheet *sheet : m_sheets) {
            FILE *spool = sheet->optimize_tmpfile;
            if (!spool)
                continue;
            errno = 0;
            if (fflush(spool) != 0 || ferror(spool))
                return errno ? errno : EIO;
        }
        return 0;
    }
    // workbook_close frees the workbook whatever it answers.
    lxw_error close()
    {
        lxw_workbook *wb = m_wb;
        m_wb = nullptr;
        return workbook_close(wb);
    }

private:
    lxw_workbook *m_wb;
    std::vector<lxw_worksheet *> m_sheets;
};

class Writer {
public:
    Writer(lxw_workbook *wb, lxw_worksheet *ws, const QString &path) : m_wb(wb), m_ws(ws), m_path(path) {}

    void setSheet(lxw_worksheet *ws) { m_ws = ws; }

    lxw_format *format(const QString &numberFormat, bool bold, bool warning = false)
    {
        lxw_format *&slot = m_formats[{numberFormat, bold, warning}];
        if (!slot) {
            slot = workbook_add_format(m_wb);
            if (bold)
                format_set_bold(slot);
            if (warning)
                format_set_font_color(slot, 0xC00000);
            if (!numberFormat.isEmpty())
                format_set_num_format(slot, numberFormat.toUtf8().constData());
        }
        return slot;
    }

    void check(lxw_error err) const
    {
        if (err != LXW_NO_ERROR)
            throw AppError(cannotCreate(m_path, QString::fromUtf8(lxw_strerror(err))));
    }

    void text(lxw_row_t row, lxw_col_t col, std::string_view text, lxw_format *fmt)
    {
        // The library wants a terminated string; one buffer serves every cell.
        m_buffer.assign(text.data(), text.size() > kMaxCellUnits ? fittingPrefix(text) : text.size());
        check(worksheet_write_string(m_ws, row, col, m_buffer.c_str(), fmt));
    }

    void text(lxw_row_t row, lxw_col_t col, const QString &text, lxw_format *fmt)
    {
        const QByteArray utf8 = text.toUtf8();
        this->text(row, col, std::string_view(utf8.constData(), std::size_t(utf8.size())), fmt);
    }

    void outline(lxw_row_t row, int level)
    {
        if (level <= 0)
            return;
        lxw_row_col_options options{};
        options.level = uint8_t(std::min(level, kMaxOutlineLevel));
        check(worksheet_set_row_opt(m_ws, row, LXW_DEF_ROW_HEIGHT, nullptr, &options));
    }

private:
    lxw_workbook *m_wb;
    lxw_worksheet *m_ws;
    const QString &m_path;
    std::map<std::tuple<QString, bool, bool>, lxw_format *> m_formats;
    std::string m_buffer;
};

// libxlsxwriter prints numbers and widths with the C library's printf, which
// follows LC_NUMERIC: under ro_RO it would write "1234,5" into the sheet's XML,
// which no reader accepts. The workbook is for machines, so it is written in
// the C numeric locale on this thread, whatever the process was given.
class CNumericLocale {
public:
#ifdef Q_OS_WIN
    // The Windows C runtime has no uselocale. Where it has per-thread locales
    // this thread gets one of its own; the older msvcrt.dll answers -1 and the
    // switch to "C" is then the process's for the length of the export, which
    // runs on the one thread that formats numbers with the C library. Both are
    // put back afterwards.
    CNumericLocale() : m_threadMode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE))
    {
        if (const char *current = setlocale(LC_NUMERIC, nullptr))
            m_previous = current;
        setlocale(LC_NUMERIC, "C");
    }
    ~CNumericLocale()
    {
        if (!m_previous.empty())
            setlocale(LC_NUMERIC, m_previous.c_str());
        if (m_threadMode != -1)
            _configthreadlocale(m_threadMode);
    }
#else
    CNumericLocale()
    {
        // One C locale for the whole process, made on first use: the writer
        // needs nothing of the user's locale (names travel as bytes).
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        if (c)
            m_previous = uselocale(c);
    }
    ~CNumericLocale()
    {
        if (m_previous)
            uselocale(m_previous);
    }
#endif
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
#ifdef Q_OS_WIN
    int m_threadMode;
    std::string m_previous;
#else
    locale_t m_previous = nullptr;
#endif
};

struct ColumnFormats {
    QString caption;
    lxw_format *number = nullptr;
    lxw_format *date = nullptr;
    lxw_format *dateTime = nullptr;
    QString numberFormat;
    NumberShape shape;
    double width = 0; // characters
};

// A summary sheet: its cells row by row, each column as wide as its longest
// text or number.
void writeTableSheet(OpenWorkbook &wb, Writer &out, const TableSheet &sheet, const QString &path)
{
    lxw_worksheet *ws = wb.addSheet(sheet.name);
    if (!ws)
        throw AppError(cannotCreate(path, systemText(errno ? errno : ENOMEM)));
    out.setSheet(ws);
    std::vector<double> widths;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const auto &cells = sheet.rows[r];
        if (cells.size() > widths.size())
            widths.resize(cells.size(), 0);
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const SheetCell &cell = cells[c];
            lxw_format *fmt = out.format(cell.kind == CellKind::Number ? cell.numberFormat : QString(), cell.bold,
                                         cell.warning);
            const auto row = lxw_row_t(r);
            const auto col = lxw_col_t(c);
            if (cell.kind == CellKind::Number && std::isfinite(cell.number)) {
                out.check(worksheet_write_number(ws, row, col, cell.number, fmt));
                widths[c] = std::max(widths[c], widthFor(shownChars(cell.number, numberShape(cell.numberFormat)), cell.bold));
            } else if (cell.kind == CellKind::Text && !cell.text.isEmpty()) {
                out.text(row, col, cell.text, fmt);
                // A long line of title text may run on over the empty cells beside it.
                if (cells.size() > 1)
                    widths[c] = std::max(widths[c], widthFor(int(cell.text.size()), cell.bold));
            }
        }
    }
    for (std::size_t c = 0; c < widths.size(); ++c)
        if (widths[c] > 0)
            out.check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), widths[c], nullptr));
}

} // namespace

namespace {
int64_t rowsPerSheet = 0; // 0: as many as a worksheet holds
} // namespace

void setRowsPerSheet(int64_t rows) { rowsPerSheet = rows; }

void writeWorkbook(const QString &path, const ExportSource &src, const Progress &progress,
                   const std::vector<TableSheet> &more)
{
    const CNumericLocale numbersForMachines;
    const int columns = src.columnCount();
    const int64_t rows = src.rowCount();
    const bool footer = src.hasFooter();
    const int64_t maxRows = int64_t(LXW_ROW_MAX) - 1 - (footer ? 1 : 0);
    if (columns > LXW_COL_MAX)
        throw AppError(QStringLiteral("The grid has %L1 columns; a worksheet holds at most %L2")
                           .arg(columns)
                           .arg(LXW_COL_MAX));

    const QFileInfo target(path);
    if (target.isDir())
        throw AppError(cannotCreate(path, systemText(EISDIR)));
    if (target.exists()) {
        // A file kept open by another program or marked read-only fails here,
        // before the rows are spent on it.
        QFile existing(path);
        if (!existing.open(QIODevice::WriteOnly | QIODevice::Append))
            throw AppError(cannotCreate(path, existing.errorString()));
    }
    TemporaryTarget temporary(path);

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.tmpdir = nullptr;
    // The sheet's XML grows by roughly a hundred bytes a cell; past a few
    // million cells it can exceed what a plain ZIP entry may hold.
    options.use_zip64 = rows * std::max(columns, 1) > 4'000'000 ? LXW_TRUE : LXW_FALSE;
#ifdef Q_OS_WIN
    // Our Windows build of libxlsxwriter takes the workbook's name as UTF-8
    // and opens it by its wide name, so any folder the operator picks works.
    const QByteArray temporaryName = os::longPath(temporary.path()).toUtf8();
    QByteArray scratch = scratchFolder();
    if (!scratch.isEmpty())
        options.tmpdir = scratch.data();
#else
    // libxlsxwriter opens files by narrow name; only the folder part of the
    // temporary name comes from the operator.
    const QByteArray temporaryName = QFile::encodeName(temporary.path());
#endif
    errno = 0;
    OpenWorkbook wb(workbook_new_opt(temporaryName.constData(), &options));
    if (!wb.get())
        throw AppError(cannotCreate(path, systemText(errno ? errno : ENOMEM)));
    Writer out(wb.get(), nullptr, path);
    lxw_format *bold = out.format(QString(), true);
    std::vector<ColumnFormats> formats(std::size_t(std::max(columns, 0)));
    std::vector<double> captionWidth(formats.size());
    for (int c = 0; c < columns; ++c) {
        const ColumnSpec col = src.column(c);
        const bool isDate = col.kind == CellKind::Date || col.kind == CellKind::DateTime;
        const QString own = col.numberFormat;
        ColumnFormats &f = formats[std::size_t(c)];
        f.caption = col.caption;
        f.number = own.isEmpty() ? nullptr : out.format(own, false);
        f.date = out.format(isDate && !own.isEmpty() ? own : QStringLiteral("dd.mm.yyyy"), false);
        f.dateTime = out.format(isDate && !own.isEmpty() ? own : QStringLiteral("dd.mm.yyyy hh:mm:ss"), false);
        f.numberFormat = own;
        f.shape = numberShape(own);
        // Excel's column width counts characters of the default font, about
        // seven pixels each plus five pixels of padding.
        captionWidth[std::size_t(c)] = std::max(1.0, (col.widthPx - 5) / 7.0);
    }
    std::vector<std::optional<double>> footerValues(formats.size());
    if (footer)
        for (int c = 0; c < columns; ++c) {
            const std::optional<double> value = src.footerValue(c);
            if (value && std::isfinite(*value))
                footerValues[std::size_t(c)] = value;
        }

    // More rows than a worksheet holds go on further sheets, each with the
    // captions and a footer of its own, named by the rows it holds so that
    // their order is plain.
    const int64_t perSheet = std::min(maxRows, rowsPerSheet > 0 ? rowsPerSheet : maxRows);
    const int64_t parts = rows == 0 ? 1 : (rows + perSheet - 1) / perSheet;
    auto cancelled = [&](int64_t done) { return progress && !progress(done, rows); };
    int dataLevel = 0; // outline level of the rows under the latest group row
    QString caption;
    for (int64_t part = 0; part < parts; ++part) {
        const int64_t first = part * perSheet;
        const int64_t count = std::min(perSheet, rows - first);
        lxw_worksheet *ws = wb.addSheet(parts == 1 ? QString() : QStringLiteral("Randuri %1-%2").arg(first + 1).arg(first + count));
        if (!ws)
            throw AppError(cannotCreate(path, systemText(errno ? errno : ENOMEM)));
        out.setSheet(ws);
        std::vector<double> partSums(formats.size(), 0.0);
        for (int c = 0; c < columns; ++c) {
            formats[std::size_t(c)].width = captionWidth[std::size_t(c)];
            out.text(0, lxw_col_t(c), formats[std::size_t(c)].caption, bold);
        }
        worksheet_freeze_panes(ws, 1, 0);
        if (columns > 0)
            out.check(worksheet_autofilter(ws, 0, 0, lxw_row_t(count), lxw_col_t(columns - 1)));

        bool grouped = false;
        for (int64_t i = 0; i < count; ++i) {
            const int64_t r = first + i;
            const auto row = lxw_row_t(i + 1);
            int level = 0;
            if (src.isGroupRow(r, &caption, &level)) {
                grouped = true;
                level = std::clamp(level, 0, kMaxOutlineLevel - 1);
                out.outline(row, level);
                out.text(row, 0, caption, bold);
                dataLevel = level + 1;
            } else {
                out.outline(row, dataLevel);
                for (int c = 0; c < columns; ++c) {
                    const Cell cell = src.cell(r, c);
                    const auto col = lxw_col_t(c);
                    ColumnFormats &f = formats[std::size_t(c)];
                    switch (cell.kind) {
                    case CellKind::Empty: break;
                    case CellKind::Text: out.text(row, col, cell.text, nullptr); break;
                    case CellKind::Boolean: out.check(worksheet_write_boolean(ws, row, col, cell.boolean, nullptr)); break;
                    // A NaN or infinity has no spreadsheet form; the cell stays empty.
                    case CellKind::Number:
                        if (std::isfinite(cell.number)) {
                            out.check(worksheet_write_number(ws, row, col, cell.number, f.number));
                            f.width = std::max(f.width, widthFor(shownChars(cell.number, f.shape), false));
                            partSums[std::size_t(c)] += cell.number;
                        }
                        break;
                    case CellKind::Date:
                        if (std::isfinite(cell.number))
                            out.check(worksheet_write_number(ws, row, col, cell.number, f.date));
                        break;
                    case CellKind::DateTime:
                        if (std::isfinite(cell.number))
                            out.check(worksheet_write_number(ws, row, col, cell.number, f.dateTime));
                        break;
                    }
                }
            }
            if ((r + 1) % kProgressStep == 0 && cancelled(r + 1))
                throw AppError(QStringLiteral("Export cancelled"));
        }
        // Group rows stand above their rows, so the outline buttons go there too.
        if (grouped)
            worksheet_outline_settings(ws, LXW_TRUE, LXW_FALSE, LXW_FALSE, LXW_FALSE);

        if (footer) {
            const auto row = lxw_row_t(count + 1);
            char range[64];
            for (int c = 0; c < columns; ++c) {
                if (!footerValues[std::size_t(c)])
                    continue;
                // One sheet carries the grid's own sum; a sheet of a part, the
                // sum of its rows, which the formula gives as well.
                const double value = parts == 1 ? *footerValues[std::size_t(c)] : partSums[std::size_t(c)];
                const QString footerFormat = src.footerFormat(c);
                lxw_format *fmt = out.format(footerFormat, true);
                const auto col = lxw_col_t(c);
                double &width = formats[std::size_t(c)].width;
                width = std::max(width, widthFor(shownChars(value, numberShape(footerFormat)), true));
                if (count == 0) {
                    // No rows to sum over; a formula would reach up into the header.
                    out.check(worksheet_write_number(ws, row, col, value, fmt));
                    continue;
                }
                lxw_rowcol_to_range(range, 1, col, lxw_row_t(count), col);
                // SUBTOTAL(9, ...) leaves out the rows a spreadsheet filter hides, so the
                // footer follows a filter set there, but keeps rows hidden by
                // collapsing a group or by hand: folding the outline must not change
                // the sum, as it never does in the grid. (109 would leave those out.)
                const std::string formula = std::string("=SUBTOTAL(9,") + range + ')';
                // The computed sum rides along, so viewers that do not recalculate show it too.
                out.check(worksheet_write_formula_num(ws, row, col, formula.c_str(), fmt, value));
            }
        }

        // Widths are known only once every value of the sheet has been seen;
        // the library keeps them apart from the streamed rows, so they can
        // still be set here.
        for (int c = 0; c < columns; ++c)
            out.check(worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), formats[std::size_t(c)].width, nullptr));
    }
    if (cancelled(rows))
        throw AppError(QStringLiteral("Export cancelled"));

    for (const TableSheet &sheet : more)
        writeTableSheet(wb, out, sheet, path);

    if (const int error = wb.spoolError())
        throw AppError(cannotCreate(path, systemText(error)));
    errno = 0;
    const lxw_error closed = wb.close();
    if (closed != LXW_NO_ERROR) {
        const int error = errno;
        throw AppError(cannotCreate(path, closed == LXW_ERROR_CREATING_XLSX_FILE && error
                                              ? systemText(error)
                                              : QString::fromUtf8(lxw_strerror(closed))));
    }
    if (!endsAsZip(temporary.path()))
        throw AppError(cannotCreate(path, systemText(EIO)));
    temporary.moveTo(path);
}

} // namespace xlsx
