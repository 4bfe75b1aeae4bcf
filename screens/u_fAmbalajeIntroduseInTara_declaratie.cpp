// The report screen's declared periods: filing the searched period, the line
// in the strip that tells whether it was declared, the comparison and the
// list of declarations. Kept apart from the report's own code; the windows
// are in their own units.
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "report/WholeStatement.h"
#include "u_fAmbalajeIntroduseInTara.h"
#include "u_fArticolAmbalaje.h"
#include <QDateEdit>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
// Only positive values get a plus sign; zero stays unsigned and milliText gives negatives their
// own sign.
QString signedKg(Milli m) { return (m > 0 ? QStringLiteral("+") : QString()) + milliText(m); }
} // namespace

QString TfAmbalajeIntroduseInTara::declareProblem() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    // The visible row count and filter description, next to the record count, let
    // report::declareProblem tell a filtered grid from the whole period; m_check adds the doubts
    // about the lines.
    return report::declareProblem({q->isActive(), q->recordCount(), Grid->engine().visible().size(), Grid->filterDescription()},
                                  m_check);
}

QString TfAmbalajeIntroduseInTara::comparisonTitle() const
{
    // The period is the one bound at the last search, and the declared version comes from the
    // current state.
    return report::comparisonTitle(report::periodOf(*dsAmbalajeIntroduseInTara), m_declared.declared, ui::seam().shortDateText);
}

void TfAmbalajeIntroduseInTara::showDeclared()
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    // An inactive query clears the declared state, which empties and hides the label.
    if (!q->isActive()) {
        showDeclared({});
        return;
    }
    try {
        showDeclared(report::readDeclared(dmCon->conKav, q->table(), report::periodOf(*q)));
    } catch (const AppError &e) {
        // The report works without the record of declarations; the strip says
        // in a few words that it is missing, the link gives the whole text.
        showDeclared({});
        const report::Unavailable why =
            report::recordUnavailable(e, dmCon->conKav.server(), dmCon->conKav.port(), dmCon->conKav.database());
        m_unavailable = why.details;
        // The brief text is escaped because the label shows rich text. The "detalii" href is the
        // value LabelDeclaratClick matches.
        LabelDeclarat->setText(why.brief.toHtmlEscaped() +
                               QStringLiteral(" \u00b7 <a href=\"detalii\" style=\"color:%1\">Detalii</a>")
                                   .arg(dmCon->GridTableViewStyleSheetDevExpress().warningText.name()));
        LabelDeclarat->setAccessibleName(why.brief + QStringLiteral(" \u00b7 Detalii"));
        LabelDeclarat->setAccessibleDescription(why.details);
        LabelDeclarat->setToolTip(why.details);
        LabelDeclarat->show();
        PanelCalitateDate->layout()->activate();
    }
}

void TfAmbalajeIntroduseInTara::showDeclared(report::DeclaredState state)
{
    // The whole state is replaced, and m_unavailable is cleared, so "Detalii" shows text only
    // after the error path sets it again.
    m_declared = std::move(state);
    m_unavailable.clear();
    LabelDeclarat->setAccessibleDescription(QString());
    LabelDeclarat->setToolTip(QString());
    QString text;
    // With no declaration the text stays empty and the label hides.
    if (const auto &d = m_declared.declared) {
        text = report::declaredText(*d, ui::seam().shortDateText).toHtmlEscaped() + QStringLiteral(" \u00b7 ");
        // There are three cases: the totals differ (signed total delta and a "compara" link), the
        // totals match but the lines changed, or both match.
        if (!m_declared.comparison.same())
            text += QStringLiteral("cifrele de azi difera: TOTAL %1 kg <a href=\"compara\" style=\"color:%2\">Compara</a>")
                        .arg(signedKg(m_declared.comparison.delta()), dmCon->GridTableViewStyleSheetDevExpress().warningText.name());
        else if (!m_declared.sameLines)
            text += QStringLiteral("cifrele de azi sunt aceleasi, dar liniile raportului s-au schimbat");
        else
            text += QStringLiteral("cifrele de azi sunt aceleasi");
    }
    LabelDeclarat->setText(text);
    // The accessible name is the text with its tags stripped, so a screen reader skips the link
    // markup.
    LabelDeclarat->setAccessibleName(QString(text).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    LabelDeclarat->setVisible(!text.isEmpty());
    PanelCalitateDate->layout()->activate();
}

void TfAmbalajeIntroduseInTara::LabelDeclaratClick(const QString &link)
{
    // "detalii" shows the stored full error. Any other link opens the comparison, but only while a
    // declaration is held.
    if (link == QLatin1String("detalii")) {
        if (!m_unavailable.isEmpty())
            ui::showInfo(m_unavailable);
        return;
    }
    if (!m_declared.declared)
        return;
    if (!fComparatieDeclaratie)
        fComparatieDeclaratie = new TfComparatieDeclaratie(this);
    // The comparison window is made once and refilled with the current state on each click.
    fComparatieDeclaratie->setComparison(comparisonTitle(), m_declared.comparison);
    fComparatieDeclaratie->show();
    fComparatieDeclaratie->raise();
}

void TfAmbalajeIntroduseInTara::ButtonDeclaraPerioadaClick()
{
    // This check repeats the one that enables the button. The button's state updates only on a new
    // check or a filter change.
    if (const QString why = declareProblem(); !why.isEmpty())
        throw AppError(why);
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    const report::Period period = report::periodOf(*q);
    const auto &date = ui::seam().shortDateText;
    declaration::Store store(dmCon->conKav);
    const QString note = EditNotaDeclaratie->text().trimmed();
    // The next version and its kind come from the store before any question, so the note question
    // and the final message name the same version.
    const report::NextDeclaration next = report::nextDeclaration(store, period, note, date);
    // When the note needs confirming and the user refuses, the held note and the edit box are
    // cleared and nothing is filed.
    if (const QString ask = m_note.question(note, period, next.version, date); !ask.isEmpty()) {
        if (!ui::confirm(ask)) {
            m_note.clear();
            EditNotaDeclaratie->clear();
            return;
        }
    }
    // Flagged lines need a second confirmation that lists each non-empty flag count on its own
    // line.
    if (m_check.counts().any()) {
        QStringList counts;
        for (int k = 0; k < kFlagKinds; ++k)
            if (const QString t = flagCountText(m_check.counts(), k); !t.isEmpty())
                counts << t;
        if (!ui::confirm(QStringLiteral("Raportul are linii semnalate:\n%1\nDeclarati perioada totusi?").arg(counts.join(u'\n'))))
            return;
    }
    report::DeclaredState filed;
    try {
        ui::WaitCursor wait;
        // Every figure of the period, asked of the server now: a change since
        // the search is refused rather than filed beside the report's nine.
        m_whole.reset();
        filed = report::declare(store, q->table(), m_check, period, dmCon->glUser, note, next.version, wholeDeclaration().articles);
    } catch (const AppError &) {
        m_note.notSaved(note, period, next.version);
        throw;
    }
    m_note.clear();
    EditNotaDeclaratie->clear();
    // The declaration is copied before `filed` moves into m_declared, for the message below.
    const declaration::Declared d = *filed.declared;
    showDeclared(std::move(filed));
    ui::showInfo(QStringLiteral("Perioada a fost declarata: versiunea %1 (%2)")
                     .arg(d.version)
                     .arg(d.correcting ? QStringLiteral("rectificativa") : QStringLiteral("initiala")));
}

void TfAmbalajeIntroduseInTara::ButtonDeclaratiiClick()
{
    // The list is read before the window exists, so a read error leaves no empty window behind.
    std::vector<declaration::Declared> list = declaration::Store(dmCon->conKav).list();
    if (!fDeclaratii)
        fDeclaratii = new TfDeclaratii(this);
    fDeclaratii->setDeclarations(std::move(list), dmCon->glNumeFirma, dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fDeclaratii->show();
    fDeclaratii->raise();
}

// The result is cached in the mutable m_whole until the next reset or a declare drops it, so
// repeated exports and windows ask the server once.
const declaration::WholeDeclaration &TfAmbalajeIntroduseInTara::wholeDeclaration() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive())
        throw AppError(report::noLinesMessage());
    if (!m_whole) {
        declaration::WholeDeclaration d;
        d.company = dmCon->glNumeFirma;
        const report::Period searched = report::periodOf(*q);
        d.from = searched.from;
        d.to = searched.to;
        d.made = QDateTime(ui::seam().today(), QTime::currentTime());
        {
            // The wait cursor covers only the server fetch.
            ui::WaitCursor wait;
            d.articles = declaration::fetchWhole(dmCon->conKav, report::wholeDeclarationSql(), d.from, d.to);
        }
        // The report's doubts are those of every line of the period: its
        // check runs on the lines as fetched, not on the filter.
        d.counts = m_check.counts();
        d.checkProblem = m_check.problem();
        m_whole = std::move(d);
    }
    return *m_whole;
}

void TfAmbalajeIntroduseInTara::ButtonDeclaratieCompletaClick()
{
    // This may throw before the window is made, when no search has run.
    const declaration::WholeDeclaration &d = wholeDeclaration();
    if (!fDeclaratieCompleta) {
        fDeclaratieCompleta = new TfDeclaratieCompleta(this);
        // The callback uses the global fArticolAmbalaje, which must exist when an article link is
        // followed.
        fDeclaratieCompleta->setOpenArticle([](const QString &article) { fArticolAmbalaje->showArticle(article); });
    }
    fDeclaratieCompleta->setDeclaration(d, dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fDeclaratieCompleta->show();
    fDeclaratieCompleta->raise();
    fDeclaratieCompleta->activateWindow();
}
