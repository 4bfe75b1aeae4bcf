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
#include "WholeDeclarationSql.h"
#include "u_fAmbalajeIntroduseInTara.h"
#include "u_fArticolAmbalaje.h"
#include <QDateEdit>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

namespace {
QString declaredText(const declaration::Declared &d)
{
    return QStringLiteral("Declarat la %1 de %2 (versiunea %3)").arg(ui::seam().shortDateText(d.at.date()), d.operatorName).arg(d.version);
}

QString signedKg(Milli m) { return (m > 0 ? QStringLiteral("+") : QString()) + milliText(m); }
} // namespace

QString TfAmbalajeIntroduseInTara::declareProblem() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive() || q->recordCount() == 0)
        return QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\"");
    if (!cxGrid1->filterDescription().isEmpty() || cxGrid1->engine().visible().size() != size_t(q->recordCount()))
        return QStringLiteral("Grila este filtrata: %1. Se declara doar perioada intreaga; stergeti filtrul")
            .arg(cxGrid1->filterDescription());
    if (m_check.flags().size() != size_t(q->recordCount()) || !m_check.problem().isEmpty())
        return QStringLiteral("Verificarea datelor nu a rulat pentru aceste linii; cautati din nou");
    return {};
}

QString TfAmbalajeIntroduseInTara::comparisonTitle() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    const auto &date = ui::seam().shortDateText;
    return QStringLiteral("Perioada %1 - %2: %3")
        .arg(date(q->param(QStringLiteral("pDataIncep")).toDate()), date(q->param(QStringLiteral("pDataSfarsit")).toDate()),
             m_declared ? declaredText(*m_declared) : QString());
}

void TfAmbalajeIntroduseInTara::showDeclared()
{
    m_declared.reset();
    m_comparison = {};
    m_sameLines = true;
    LabelDeclarat->hide();
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive())
        return;
    const QDate from = q->param(QStringLiteral("pDataIncep")).toDate(), to = q->param(QStringLiteral("pDataSfarsit")).toDate();
    QString text;
    try {
        declaration::Store store(dmCon->conKav);
        m_declared = store.latest(from, to);
        if (m_declared) {
            std::vector<int> all(size_t(q->recordCount()));
            for (size_t r = 0; r < all.size(); ++r)
                all[r] = int(r);
            const declaration::ReportLines lines(q->table());
            m_comparison = declaration::compare(store.articles(m_declared->id),
                                                declaration::articleTable(declaration::figuresByArticle(lines, all)));
            // Figures that differ come from lines that differ; whether the
            // lines are those declared is asked only when the figures agree
            // (hashing a year of lines takes a moment).
            m_sameLines = m_comparison.same() && declaration::linesHash(q->table()) == m_declared->hash;
            text = declaredText(*m_declared).toHtmlEscaped() + QStringLiteral(" \u00b7 ");
            if (!m_comparison.same())
                text += QStringLiteral("cifrele de azi difera: TOTAL %1 kg <a href=\"compara\" style=\"color:%2\">Compara</a>")
                            .arg(signedKg(m_comparison.delta()), dmCon->GridTableViewStyleSheetDevExpress().warningText.name());
            else if (!m_sameLines)
                text += QStringLiteral("cifrele de azi sunt aceleasi, dar liniile raportului s-au schimbat");
            else
                text += QStringLiteral("cifrele de azi sunt aceleasi");
        }
    } catch (const AppError &e) {
        // The report works without the record of declarations; the strip says why it is missing.
        text = e.message().toHtmlEscaped();
    }
    LabelDeclarat->setText(text);
    LabelDeclarat->setAccessibleName(QString(text).remove(QRegularExpression(QStringLiteral("<[^>]*>"))));
    LabelDeclarat->setVisible(!text.isEmpty());
    PanelCalitateDate->layout()->activate();
}

void TfAmbalajeIntroduseInTara::LabelDeclaratClick()
{
    if (!m_declared)
        return;
    if (!fComparatieDeclaratie)
        fComparatieDeclaratie = new TfComparatieDeclaratie(this);
    fComparatieDeclaratie->setComparison(comparisonTitle(), m_comparison);
    fComparatieDeclaratie->show();
    fComparatieDeclaratie->raise();
}

void TfAmbalajeIntroduseInTara::ButtonDeclaraPerioadaClick()
{
    if (const QString why = declareProblem(); !why.isEmpty())
        throw AppError(why);
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    const QDate from = q->param(QStringLiteral("pDataIncep")).toDate(), to = q->param(QStringLiteral("pDataSfarsit")).toDate();
    declaration::Store store(dmCon->conKav);
    const std::optional<declaration::Declared> before = store.latest(from, to);
    const int version = before ? before->version + 1 : 1;
    const QString note = EditNotaDeclaratie->text().trimmed();
    if (version > 1 && note.isEmpty())
        throw AppError(QStringLiteral("Perioada este deja declarata (%1). Pentru declaratia rectificativa (versiunea %2) scrieti "
                                      "o nota")
                           .arg(declaredText(*before))
                           .arg(version));
    if (m_check.counts().any()) {
        QStringList counts;
        for (int k = 0; k < kFlagKinds; ++k)
            if (const QString t = flagCountText(m_check.counts(), k); !t.isEmpty())
                counts << t;
        if (!ui::confirm(QStringLiteral("Raportul are linii semnalate:\n%1\nDeclarati perioada totusi?").arg(counts.join(u'\n'))))
            return;
    }
    declaration::Filing f = declaration::filing(q->table(), m_check, from, to);
    f.operatorName = dmCon->glUser;
    f.note = note;
    declaration::Declared d;
    {
        ui::WaitCursor wait;
        d = store.declare(f, version);
    }
    EditNotaDeclaratie->clear();
    showDeclared();
    ui::showInfo(QStringLiteral("Perioada a fost declarata: versiunea %1 (%2)")
                     .arg(d.version)
                     .arg(d.correcting ? QStringLiteral("rectificativa") : QStringLiteral("initiala")));
}

void TfAmbalajeIntroduseInTara::ButtonDeclaratiiClick()
{
    std::vector<declaration::Declared> list = declaration::Store(dmCon->conKav).list();
    if (!fDeclaratii)
        fDeclaratii = new TfDeclaratii(this);
    fDeclaratii->setDeclarations(std::move(list), dmCon->glNumeFirma, dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fDeclaratii->show();
    fDeclaratii->raise();
}

const declaration::WholeDeclaration &TfAmbalajeIntroduseInTara::wholeDeclaration() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive())
        throw AppError(QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\""));
    if (!m_whole) {
        declaration::WholeDeclaration d;
        d.company = dmCon->glNumeFirma;
        d.from = q->param(QStringLiteral("pDataIncep")).toDate();
        d.to = q->param(QStringLiteral("pDataSfarsit")).toDate();
        d.made = QDateTime(ui::seam().today(), QTime::currentTime());
        {
            ui::WaitCursor wait;
            d.articles = declaration::fetchWhole(dmCon->conKav, ambalajeintroduse::wholeDeclarationSql(), d.from, d.to);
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
    const declaration::WholeDeclaration &d = wholeDeclaration();
    if (!fDeclaratieCompleta) {
        fDeclaratieCompleta = new TfDeclaratieCompleta(this);
        fDeclaratieCompleta->setOpenArticle([](const QString &article) { fArticolAmbalaje->showArticle(article); });
    }
    fDeclaratieCompleta->setDeclaration(d, dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fDeclaratieCompleta->show();
    fDeclaratieCompleta->raise();
    fDeclaratieCompleta->activateWindow();
}
