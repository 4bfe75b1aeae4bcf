#pragma once
#include "GridScreen.h"
#include "declaration/Declaration.h"
#include "u_fSumarDeclaratie.h"
#include <array>
#include <memory>

class QDateEdit;
namespace grid { struct FilterCondition; }
namespace pg { class Query; class Statement; }

// Packaging brought into the country with invoices from foreign partners,
// for a date range, with the column sums in the footer.
class TfAmbalajeIntroduseInTara : public TGridScreen {
    Q_OBJECT
public:
    explicit TfAmbalajeIntroduseInTara(QWidget *parent = nullptr);
    ~TfAmbalajeIntroduseInTara() override;

    QLabel *Label11;
    QLabel *Label15;
    QDateEdit *cxDateEditDataIncep;
    QDateEdit *cxDateEditDataSfarsit;
    QPushButton *ButtonInsArtNedefInArticolAmbalaje;
    QPushButton *ButtonSumarDeclaratie;
    // The strip under the grid: one link per kind of doubtful line, or "Date complete".
    QWidget *PanelCalitateDate;
    std::array<QLabel *, kFlagKinds> LabelSemnalare{};
    QLabel *LabelDateComplete;
    // Instead of "Date complete" when the articles could not be read: which
    // checks did not run, and why.
    QLabel *LabelVerificareIncompleta;
    TfSumarDeclaratie *fSumarDeclaratie = nullptr;

    pg::Query *dsAmbalajeIntroduseInTara;
    std::unique_ptr<pg::Statement> PgSQL_InsArtNedefInArticolAmbalaje;
    // Unit and gross weight of the report's articles, which the report does not select.
    pg::Query *dsArticoleVerificare;

    void FormCreate();
    void ButtonInsArtNedefInArticolAmbalajeClick();
    void ButtonSumarDeclaratieClick();
    // Shows only the lines of one kind of doubt, through the grid's filter.
    void LabelSemnalareClick(int kind);

    // The doubts about the lines of the last search.
    const declaration::Check &check() const { return m_check; }
    // Per report line, the LineFlag bits; empty before the first search.
    const std::vector<uint8_t> &lineFlags() const { return m_check.flags(); }
    const FlagCounts &flagCounts() const { return m_check.counts(); }
    // The summary of the lines the grid shows now.
    DeclarationSummary declarationSummary() const;
    // The name a flag's filter carries in the filter box.
    static QString flagFilterName(int kind);

    static const char *reportSql();
    static const char *insertSql();
    static const char *articlesSql();

protected:
    void beforeSearch() override;
    std::vector<xlsx::TableSheet> workbookSheets() const override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void checkDataQuality();
    void applyFlags();
    // The grid filter that keeps the lines of one flag.
    grid::FilterCondition flagFilter(int kind) const;

    declaration::Check m_check;
};

extern TfAmbalajeIntroduseInTara *fAmbalajeIntroduseInTara;
