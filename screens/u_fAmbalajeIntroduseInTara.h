#pragma once
#include "GridScreen.h"
#include "declaration/Declaration.h"
#include "declaration/Record.h"
#include "declaration/Whole.h"
#include "report/Declaring.h"
#include "u_fComparatieDeclaratie.h"
#include "u_fDeclaratieCompleta.h"
#include "u_fDeclaratii.h"
#include "u_fSumarDeclaratie.h"
#include <array>
#include <memory>

class QDateEdit;
class QLineEdit;
namespace grid { struct FilterCondition; }
namespace pg { class Query; class Statement; }

// Packaging brought into the country with invoices from foreign partners,
// for a date range, with the column sums in the footer.
class TfAmbalajeIntroduseInTara : public TGridScreen {
    Q_OBJECT
public:
    explicit TfAmbalajeIntroduseInTara(QWidget *parent = nullptr);
    ~TfAmbalajeIntroduseInTara() override;

    QLabel *LabelDataIncep;
    QLabel *LabelDataSfarsit;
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
    // Filing the searched period, the note a correcting declaration needs,
    // the list of declarations.
    QPushButton *ButtonDeclaraPerioada;
    QLineEdit *EditNotaDeclaratie;
    QPushButton *ButtonDeclaratii;
    // In the strip: whether the searched period was declared and whether today's figures match.
    QLabel *LabelDeclarat;
    TfComparatieDeclaratie *fComparatieDeclaratie = nullptr;
    TfDeclaratii *fDeclaratii = nullptr;
    // The whole declaration of the searched period, every figure of every article.
    QPushButton *ButtonDeclaratieCompleta;
    TfDeclaratieCompleta *fDeclaratieCompleta = nullptr;

    pg::Query *dsAmbalajeIntroduseInTara;
    std::unique_ptr<pg::Statement> PgSQL_InsArtNedefInArticolAmbalaje;
    // Unit and gross weight of the report's articles, which the report does not select.
    pg::Query *dsArticoleVerificare;

    void FormCreate();
    void ButtonInsArtNedefInArticolAmbalajeClick();
    void ButtonSumarDeclaratieClick();
    // Shows only the lines of one kind of doubt, through the grid's filter.
    void LabelSemnalareClick(int kind);
    void ButtonDeclaraPerioadaClick();
    void ButtonDeclaratiiClick();
    void ButtonDeclaratieCompletaClick();
    // The whole declaration of the searched period, asked of the server once per search.
    const declaration::WholeDeclaration &wholeDeclaration() const;
    // "compara": opens the comparison of today's figures with the declared
    // ones; "detalii": the whole text of why the declarations cannot be read.
    void LabelDeclaratClick(const QString &link);

    // The newest declaration of the searched period, when there is one, and
    // today's figures against it.
    const std::optional<declaration::Declared> &declared() const { return m_declared.declared; }
    const declaration::Comparison &declaredComparison() const { return m_declared.comparison; }

    // The doubts about the lines of the last search.
    const declaration::Check &check() const { return m_check; }
    // Per report line, the LineFlag bits; empty before the first search.
    const std::vector<uint8_t> &lineFlags() const { return m_check.flags(); }
    const FlagCounts &flagCounts() const { return m_check.counts(); }
    // The summary of the lines the grid shows now.
    DeclarationSummary declarationSummary() const;
    // The name a flag's filter carries in the filter box.
    static QString flagFilterName(int kind);

protected:
    void beforeSearch() override;
    std::vector<xlsx::TableSheet> workbookSheets() const override;
    void resizeEvent(QResizeEvent *e) override;

private:
    void checkDataQuality();
    void applyFlags();
    // The period the date boxes show now (a search takes it).
    report::Period datesShown() const;
    // Why the period cannot be declared now; empty when it can.
    QString declareProblem() const;
    // Reads the declaration of the searched period and compares; the strip says what it found.
    void showDeclared();
    // Shows the declared state of the searched period in the strip.
    void showDeclared(report::DeclaredState state);
    // "Perioada ...: Declarat la ... de ... (versiunea N)", above the comparison.
    QString comparisonTitle() const;
    // The grid filter that keeps the lines of one flag.
    grid::FilterCondition flagFilter(int kind) const;

    declaration::Check m_check;
    report::DeclaredState m_declared;
    // The note of a declaration that did not save belongs to that declaration.
    report::NoteOwner m_note;
    // Why the record of declarations cannot be read, in full; empty when it can.
    QString m_unavailable;
    // Kept from the first time it is asked until the next set of lines.
    mutable std::optional<declaration::WholeDeclaration> m_whole;
};

extern TfAmbalajeIntroduseInTara *fAmbalajeIntroduseInTara;
