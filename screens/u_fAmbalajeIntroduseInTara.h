#pragma once
#include "GridScreen.h"
#include "u_fSumarDeclaratie.h"
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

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

    // Per report line, the LineFlag bits; empty before the first search.
    const std::vector<uint8_t> &lineFlags() const { return m_flags; }
    const FlagCounts &flagCounts() const { return m_counts; }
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
    struct Article {
        QString unit;
        QString foldedUnit; // trimmed, case-folded: how units are compared
        size_t row = 0; // its line in dsArticoleVerificare
    };
    void checkDataQuality();
    void applyFlags(std::vector<uint8_t> flags);
    Milli footerMilli(int field) const;
    // The grid filter that keeps the lines of one flag.
    grid::FilterCondition flagFilter(int kind) const;

    std::map<std::string, Article, std::less<>> m_articles;
    std::vector<uint8_t> m_flags;
    FlagCounts m_counts;
    // Why the checks that need the articles did not run; empty when they did.
    QString m_checkProblem;
};

extern TfAmbalajeIntroduseInTara *fAmbalajeIntroduseInTara;
