#pragma once
#include "Flags.h"
#include "platform/xlsx/ExportSource.h"
#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// Kilograms in thousandths, so that sums and the tonnes made of them are exact.
using Milli = int64_t;
// A value with three decimals in the user's format, grouped or not.
QString milliText(Milli value, bool grouped = true);
// Tonnes from kilograms, both in thousandths, rounded half away from zero.
Milli tonnes(Milli kilograms);

// A sheet as tab-separated text for the clipboard: numbers with the user's
// decimal separator and no grouping, as many decimals as their format shows.
QString sheetText(const xlsx::TableSheet &sheet);

// The first rows of a declaration's sheet: its title, the company, the
// period, the lines and when it was made.
xlsx::TableSheet sheetHead(const QString &name, const QString &title, const QString &company, const QString &period, int lines,
                           const QString &made);
// The rows that count the doubts about the lines; a check that did not run says so.
void appendQuality(std::vector<std::vector<xlsx::SheetCell>> &rows, const FlagCounts &counts, const QString &checkProblem);

// How a date is written for the operator; the program passes its one rule for
// short dates, so the summary reads like every other date it shows.
using DateText = std::function<QString(const QDate &)>;

// What the accountant copies into the packaging declaration: the shown
// lines' kilograms by material, primary and secondary, and the doubts about them.
struct DeclarationSummary {
    QString company;
    QDate from, to;
    int lines = 0;
    QDateTime made;
    QString filter; // the grid's filter in words; empty when every line counts
    // Why the unit and gross-weight checks did not run; empty when they did.
    QString checkProblem;

    struct Row {
        QString material;
        std::optional<Milli> primary, secondary;
        bool subtotal = false;
        Milli total() const { return primary.value_or(0) + secondary.value_or(0); }
    };
    std::vector<Row> rows;

    FlagCounts counts;
    struct Flagged {
        QString article, invoiceUnit, articleUnit;
        int kind = 0;
        int lines = 0;
        Milli quantity = 0;
    };
    std::vector<Flagged> flagged;

    // The nine column sums, in the report's order: seven primary (paper, PET,
    // other plastics, glass, steel, aluminium, wood), secondary glass,
    // secondary reusable wood.
    void setMaterials(const std::array<Milli, 9> &sums);

    // "01.07.2025 - 31.07.2025", the time it was made, and the warning that
    // a filtered grid gives no declaration.
    QString periodText(const DateText &date) const;
    QString madeText(const DateText &date) const;
    QString filterWarning() const;

    // The same content as a workbook sheet, and as tab-separated text for the clipboard.
    xlsx::TableSheet sheet(const DateText &date) const;
    QString tabText(const DateText &date) const;

    // Column captions of the material table and of the list of flagged articles.
    static const std::array<const char *, 5> kMaterialHeader;
    static const std::array<const char *, 6> kFlaggedHeader;
};
