#pragma once
#include "platform/xlsx/ExportSource.h"
#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;

// Doubts about a report line that make its kilograms untrustworthy.
enum LineFlag : uint8_t {
    FlagNoPackaging = 1, // no packaging row, or one whose nine values are empty or 0
    FlagOtherUnit = 2,   // invoiced in another unit than the article's
    FlagOverGross = 4,   // primary packaging heavier than the article itself
};
constexpr int kFlagKinds = 3;
// Bit of a flag kind (0..2) and its words, as a count follows them.
inline uint8_t flagBit(int kind) { return uint8_t(1u << kind); }
QString flagWords(int kind);

struct FlagCounts {
    std::array<int, kFlagKinds> lines{};
    int noPackagingArticles = 0;
    bool any() const { return lines[0] + lines[1] + lines[2] > 0; }
};
// "12 linii fara date de ambalaj (3 articole)" and the like; empty for a zero count.
QString flagCountText(const FlagCounts &counts, int kind);
// Which checks did not run because the articles could not be read, and why.
QString checkProblemText(const QString &reason);

// Kilograms in thousandths, so that sums and the tonnes made of them are exact.
using Milli = int64_t;
// A value with three decimals in the user's format, grouped or not.
QString milliText(Milli value, bool grouped = true);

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

    // The same content as a workbook sheet, and as tab-separated text for the clipboard.
    xlsx::TableSheet sheet() const;
    QString tabText() const;
};

// Tonnes from kilograms, both in thousandths, rounded half away from zero.
Milli tonnes(Milli kilograms);

// The summary window: a snapshot of the report when it was asked for.
class TfSumarDeclaratie : public QDialog {
    Q_OBJECT
public:
    explicit TfSumarDeclaratie(QWidget *parent = nullptr);

    void setSummary(const DeclarationSummary &summary, const QColor &warning);
    const DeclarationSummary &summary() const { return m_summary; }

    QLabel *LabelAntet;
    QLabel *LabelFiltru;
    QTableWidget *TabelMateriale;
    QLabel *LabelCalitate;
    QTableWidget *TabelSemnalari;
    QPushButton *ButtonCopiaza;
    QPushButton *ButtonInchide;

    void ButtonCopiazaClick();

private:
    DeclarationSummary m_summary;
};
