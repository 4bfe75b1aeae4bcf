/*
 * Shows, for a chosen date range, the packaging lines of the report query in the grid, with footer
 * sums per material, and checks each new set of lines against the articles' unit and weight. The
 * query's reset signal drives the chain: it drops the cached whole declaration, reads the declared
 * state of the searched period, then runs checkDataQuality. That check's result, m_check, feeds
 * the strip's flag links, the grid's row marks, the flag filters, the summary window and whether
 * the period may be declared. beforeSearch binds the dates in the boxes at search time, so every
 * later use of the period reads it back from the query, not from the boxes.
 */
#include "u_fAmbalajeIntroduseInTara.h"
#include "packaging/Packaging.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/pg/Query.h"
#include "platform/ui/LinkLabel.h"
#include "platform/ui/Ui.h"
#include "report/Statements.h"
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

TfAmbalajeIntroduseInTara *fAmbalajeIntroduseInTara = nullptr;

namespace {
// One width per material total column, read for indices 0 to declaration::kMaterials - 1. The
// array holds nine, so kMaterials must not exceed nine.
const int kTotalWidths[9] = {250, 278, 291, 250, 250, 264, 250, 270, 300};
// Height of the data-quality strip under the grid.
constexpr int kStripHeight = 20;
} // namespace

// The name is "linii " followed by flagWords(kind). applyFlags finds a flag's filter by this exact
// text, so both sides must build it here.
QString TfAmbalajeIntroduseInTara::flagFilterName(int kind) { return QStringLiteral("linii ") + flagWords(kind); }

// The layout's grid is 579 - 20 - 2 = 557 pixels high, which leaves room under it for the 20-pixel
// strip and its 3-pixel gap.
TfAmbalajeIntroduseInTara::TfAmbalajeIntroduseInTara(QWidget *parent)
    : TGridScreen(QStringLiteral("fAmbalajeIntroduseInTara"), QStringLiteral("Ambalaje introduse in tara"),
                  QStringLiteral("AmbalajeIntroduseInTara_"),
                  {QSize(1288, 662), {216, 44}, {601, 43}, {682, 47}, {808, 47}, QRect(8, 74, 1268, 579 - kStripHeight - 2), false},
                  parent)
{
    ButtonExportExcel->setCursor(Qt::PointingHandCursor);
    LabelUltimulFisier->setCursor(Qt::PointingHandCursor);

    LabelDataIncep = new QLabel(QStringLiteral("Data inceput"), this);
    LabelDataIncep->setObjectName(QStringLiteral("Label11"));
    LabelDataIncep->move(8, 31);
    LabelDataIncep->adjustSize();
    LabelDataSfarsit = new QLabel(QStringLiteral("Data sfarsit"), this);
    LabelDataSfarsit->setObjectName(QStringLiteral("Label15"));
    LabelDataSfarsit->move(107, 31);
    LabelDataSfarsit->adjustSize();
    // Both date boxes share look, popup and row (y = 45) and differ only by object name and x.
    auto dateEdit = [this](const char *name, int x) {
        auto *e = new QDateEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setCalendarPopup(true);
        e->setDisplayFormat(ui::shortDateFormat());
        e->setGeometry(x, 45, 90, 23);
        return e;
    };
    cxDateEditDataIncep = dateEdit("cxDateEditDataIncep", 8);
    cxDateEditDataSfarsit = dateEdit("cxDateEditDataSfarsit", 107);
    LabelDataIncep->setBuddy(cxDateEditDataIncep);
    LabelDataSfarsit->setBuddy(cxDateEditDataSfarsit);
    ButtonInsArtNedefInArticolAmbalaje = new QPushButton(QStringLiteral("Insereaza articole nedefinite in articol ambalaje"), this);
    ButtonInsArtNedefInArticolAmbalaje->setObjectName(QStringLiteral("ButtonInsArtNedefInArticolAmbalaje"));
    ButtonInsArtNedefInArticolAmbalaje->setGeometry(312, 43, 265, 25);
    ButtonInsArtNedefInArticolAmbalaje->setAutoDefault(false);
    ui::on(ButtonInsArtNedefInArticolAmbalaje, &QPushButton::clicked, this, [this] { ButtonInsArtNedefInArticolAmbalajeClick(); });

    // The screen owns the query as its Qt parent. It runs on the company connection, as the insert
    // statement and the article query do.
    dsAmbalajeIntroduseInTara = new pg::Query(&dmCon->conKav, QStringLiteral("dsAmbalajeIntroduseInTara"), this);
    dsAmbalajeIntroduseInTara->setSql(report::reportSql());
    // The report's lines are not written back anywhere, so the grid only shows them.
    dsAmbalajeIntroduseInTara->setFields(report::reportFields());
    setQuery(dsAmbalajeIntroduseInTara);

    // The eleven fixed columns come first. The material totals follow in index order, each named
    // by declaration::totalColumn(i).
    std::vector<grid::GridColumn> columns{
        {QStringLiteral("data_doc"), {}, 73}, {QStringLiteral("tip_doc"), {}, 57}, {QStringLiteral("nr_doc"), {}, 95},
        {QStringLiteral("partener"), {}, 171}, {QStringLiteral("cod_cci"), {}, 89},
        {QStringLiteral("adr_cod_iso_tara"), QStringLiteral("tara"), 32}, {QStringLiteral("articol"), {}, 163},
        {QStringLiteral("um"), {}, 44}, {QStringLiteral("cant"), {}, 43}, {QStringLiteral("da_nu_stocabil"), {}, 100},
        {QStringLiteral("este_definit"), {}, 82}};
    for (int i = 0; i < declaration::kMaterials; ++i)
        columns.push_back({declaration::totalColumn(i), {}, kTotalWidths[i]});
    Grid->setColumns(columns);
    // Only the material totals get a footer sum; the fixed columns, cant included, have none.
    for (int i = 0; i < declaration::kMaterials; ++i)
        Grid->setFooterSum(declaration::totalColumn(i), true);

    PgSQL_InsArtNedefInArticolAmbalaje = std::make_unique<pg::Statement>(&dmCon->conKav, QStringLiteral("PgSQL_InsArtNedefInArticolAmbalaje"));
    PgSQL_InsArtNedefInArticolAmbalaje->setSql(report::insertUndefinedSql());

    dsArticoleVerificare = new pg::Query(&dmCon->conKav, QStringLiteral("dsArticoleVerificare"), this);
    dsArticoleVerificare->setSql(report::articlesSql());
    dsArticoleVerificare->setFields(report::articleFields());

    ButtonSumarDeclaratie = new QPushButton(QStringLiteral("Sumar declaratie"), this);
    ButtonSumarDeclaratie->setObjectName(QStringLiteral("ButtonSumarDeclaratie"));
    ButtonSumarDeclaratie->setGeometry(312, 10, 120, 25);
    ButtonSumarDeclaratie->setAutoDefault(false);
    ui::on(ButtonSumarDeclaratie, &QPushButton::clicked, this, [this] { ButtonSumarDeclaratieClick(); });

    ButtonDeclaraPerioada = new QPushButton(QStringLiteral("Declara perioada"), this);
    ButtonDeclaraPerioada->setObjectName(QStringLiteral("ButtonDeclaraPerioada"));
    ButtonDeclaraPerioada->setGeometry(436, 10, 110, 25);
    ButtonDeclaraPerioada->setAutoDefault(false);
    // The button starts disabled. applyFlags and the grid's filter signal enable it only when
    // declareProblem returns an empty text.
    ButtonDeclaraPerioada->setEnabled(false);
    ui::on(ButtonDeclaraPerioada, &QPushButton::clicked, this, [this] { ButtonDeclaraPerioadaClick(); });
    EditNotaDeclaratie = new QLineEdit(this);
    EditNotaDeclaratie->setObjectName(QStringLiteral("EditNotaDeclaratie"));
    EditNotaDeclaratie->setPlaceholderText(QStringLiteral("Nota declaratiei rectificative"));
    EditNotaDeclaratie->setAccessibleName(QStringLiteral("Nota declaratiei rectificative"));
    EditNotaDeclaratie->setGeometry(550, 11, 250, 23);
    ButtonDeclaratii = new QPushButton(QStringLiteral("Declaratii"), this);
    ButtonDeclaratii->setObjectName(QStringLiteral("ButtonDeclaratii"));
    ButtonDeclaratii->setGeometry(804, 10, 90, 25);
    ButtonDeclaratii->setAutoDefault(false);
    ui::on(ButtonDeclaratii, &QPushButton::clicked, this, [this] { ButtonDeclaratiiClick(); });
    ButtonDeclaratieCompleta = new QPushButton(QStringLiteral("Declaratie completa"), this);
    ButtonDeclaratieCompleta->setObjectName(QStringLiteral("ButtonDeclaratieCompleta"));
    ButtonDeclaratieCompleta->setGeometry(898, 10, 130, 25);
    ButtonDeclaratieCompleta->setAutoDefault(false);
    ui::on(ButtonDeclaratieCompleta, &QPushButton::clicked, this, [this] { ButtonDeclaratieCompletaClick(); });

    PanelCalitateDate = new QWidget(this);
    PanelCalitateDate->setObjectName(QStringLiteral("PanelCalitateDate"));
    auto *strip = new QHBoxLayout(PanelCalitateDate);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(8);
    // One object name per flag kind, in kind order, so LabelSemnalare[k] is the link of kind k.
    const char *const names[kFlagKinds] = {"LabelFaraDateAmbalaj", "LabelAltaUnitate", "LabelPesteGreutate"};
    for (int k = 0; k < kFlagKinds; ++k) {
        QLabel *l = new ui::LinkLabel(PanelCalitateDate);
        l->setObjectName(QLatin1String(names[k]));
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // Each strip label starts hidden; applyFlags and showDeclared choose which ones show.
        l->hide();
        // The lambda captures k, so a link filters its own kind whatever href it carries.
        ui::on(l, &QLabel::linkActivated, this, [this, k] { LabelSemnalareClick(k); });
        strip->addWidget(l);
        LabelSemnalare[size_t(k)] = l;
    }
    LabelDateComplete = new QLabel(QStringLiteral("Date complete"), PanelCalitateDate);
    LabelDateComplete->setObjectName(QStringLiteral("LabelDateComplete"));
    LabelDateComplete->hide();
    strip->addWidget(LabelDateComplete);
    LabelVerificareIncompleta = new QLabel(PanelCalitateDate);
    LabelVerificareIncompleta->setObjectName(QStringLiteral("LabelVerificareIncompleta"));
    LabelVerificareIncompleta->hide();
    strip->addWidget(LabelVerificareIncompleta);
    LabelDeclarat = new ui::LinkLabel(PanelCalitateDate);
    LabelDeclarat->setObjectName(QStringLiteral("LabelDeclarat"));
    LabelDeclarat->setTextFormat(Qt::RichText);
    LabelDeclarat->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    LabelDeclarat->hide();
    ui::on(LabelDeclarat, &QLabel::linkActivated, this, [this](const QString &link) { LabelDeclaratClick(link); });
    strip->addWidget(LabelDeclarat);
    strip->addStretch(1);
    // The strip is placed 3 pixels under the grid, as wide as the grid. It is not anchored, so
    // resizeEvent repeats this placement.
    PanelCalitateDate->setGeometry(8, Grid->geometry().bottom() + 3, Grid->width(), kStripHeight);

    // Every new set of lines (search, insert action, the navigator's refresh) is checked anew.
    ui::on(dsAmbalajeIntroduseInTara, &pg::Query::reset, this, [this] {
        // Order matters. m_whole is dropped first so wholeDeclaration fetches again. showDeclared
        // runs before checkDataQuality because the check may rethrow a failure, which would skip
        // anything placed after it.
        m_whole.reset();
        showDeclared();
        checkDataQuality();
    });
    // A filter makes the grid a part of the period, which is not declared.
    ui::on(Grid, &grid::DataGrid::filterChanged, this, [this] { ButtonDeclaraPerioada->setEnabled(declareProblem().isEmpty()); });

    // Tab goes from Cauta to the two date boxes, then the grid, then the action buttons in the
    // order they appear.
    setTabOrder(ButtonCauta, cxDateEditDataIncep);
    setTabOrder(cxDateEditDataIncep, cxDateEditDataSfarsit);
    setTabOrder(cxDateEditDataSfarsit, Grid);
    setTabOrder(Grid, ButtonExportExcel);
    setTabOrder(ButtonExportExcel, ButtonInsArtNedefInArticolAmbalaje);
    setTabOrder(ButtonInsArtNedefInArticolAmbalaje, ButtonSumarDeclaratie);
    setTabOrder(ButtonSumarDeclaratie, ButtonDeclaraPerioada);
    setTabOrder(ButtonDeclaraPerioada, EditNotaDeclaratie);
    setTabOrder(EditNotaDeclaratie, ButtonDeclaratii);
    setTabOrder(ButtonDeclaratii, ButtonDeclaratieCompleta);

    // The date boxes start with the default period for today.
    FormCreate();
}

TfAmbalajeIntroduseInTara::~TfAmbalajeIntroduseInTara() = default;

void TfAmbalajeIntroduseInTara::FormCreate()
{
    const report::Period p = report::defaultPeriod(ui::seam().today());
    cxDateEditDataIncep->setDate(p.from);
    cxDateEditDataSfarsit->setDate(p.to);
}

void TfAmbalajeIntroduseInTara::beforeSearch()
{
    // The query keeps these dates as bound values, and report::periodOf reads them back. The
    // period used by the summary, the declaration and the export is therefore that of the last
    // search, even after the boxes change.
    report::bind(*dsAmbalajeIntroduseInTara, datesShown());
}

report::Period TfAmbalajeIntroduseInTara::datesShown() const
{
    return {cxDateEditDataIncep->date(), cxDateEditDataSfarsit->date()};
}

void TfAmbalajeIntroduseInTara::ButtonInsArtNedefInArticolAmbalajeClick()
{
    ui::WaitCursor wait;
    // The insert takes the dates in the boxes now, which may differ from the period the report
    // last searched.
    report::bind(*PgSQL_InsArtNedefInArticolAmbalaje, datesShown());
    // The change log records the rows added, by whom and from the report.
    PgSQL_InsArtNedefInArticolAmbalaje->setWriteSettings(packaging::writeSettings(dmCon->glUser, QStringLiteral("inserare din raport")));
    PgSQL_InsArtNedefInArticolAmbalaje->execute();
    // The report keeps the dates of its own last search.
    if (dsAmbalajeIntroduseInTara->isActive())
        dsAmbalajeIntroduseInTara->refresh();
    ui::showInfo(QStringLiteral("Articolele au fost inserate in \"articol ambalaje\""));
}

void TfAmbalajeIntroduseInTara::resizeEvent(QResizeEvent *e)
{
    // The base class moves the anchored grid first, so the strip is placed from the grid's new
    // geometry.
    TGridScreen::resizeEvent(e);
    const QRect g = Grid->geometry();
    PanelCalitateDate->setGeometry(g.left(), g.bottom() + 3, g.width(), kStripHeight);
}

void TfAmbalajeIntroduseInTara::checkDataQuality()
{
    // Nothing stays flagged from the previous lines, also when the check below fails.
    m_check = {};
    // Applying the empty result hides every flag link and row mark before the early return. An
    // active search with no lines then shows only "Date complete".
    applyFlags();
    pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive() || q->recordCount() == 0)
        return;
    // checkLines reports a failure through this pointer instead of throwing, so the partial result
    // is stored and shown before the error is raised.
    std::exception_ptr failure;
    m_check = report::checkLines(q->table(), *dsArticoleVerificare, failure);
    applyFlags();
    // The strip and the summary say which checks did not run; the error box
    // still gives the whole message.
    if (failure)
        std::rethrow_exception(failure);
}

void TfAmbalajeIntroduseInTara::applyFlags()
{
    const FlagCounts &counts = m_check.counts();
    int shown = 0;
    // `shown` counts the links already filled, so only the second and later ones get the
    // middle-dot separator. For example, kinds 0 and 2 flagged give "link0" and "· link2".
    for (int k = 0; k < kFlagKinds; ++k) {
        const QString text = flagCountText(counts, k);
        QLabel *l = LabelSemnalare[size_t(k)];
        l->setVisible(!text.isEmpty());
        if (text.isEmpty())
            continue;
        // A screen reader reads the count, not the separator and the markup.
        l->setAccessibleName(text);
        // The links take the warning colour of the style sheet.
        l->setText((shown++ ? QStringLiteral("\u00b7 ") : QString()) +
                   QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                       .arg(QString::number(k), dmCon->GridTableViewStyleSheetDevExpress().warningText.name(), text.toHtmlEscaped()));
    }
    const bool incomplete = !m_check.problem().isEmpty();
    LabelVerificareIncompleta->setText(incomplete ? checkProblemText(m_check.problem()) : QString());
    LabelVerificareIncompleta->setVisible(incomplete);
    // "Date complete" shows only for an active query with no flagged line and a check that ran
    // fully.
    LabelDateComplete->setVisible(dsAmbalajeIntroduseInTara->isActive() && !counts.any() && !incomplete);
    // Activating the layout now keeps the strip's labels from overlapping after their visibility
    // and text change.
    PanelCalitateDate->layout()->activate();

    ButtonDeclaraPerioada->setEnabled(declareProblem().isEmpty());
    // The row marks are replaced by the new flag vector, one entry per report line.
    Grid->setRowMarks(m_check.flags());
    // A flag's filter keeps showing that flag's lines among the new ones.
    std::vector<grid::FilterCondition> conditions = Grid->filterConditions();
    bool changed = false;
    // A condition is a flag's filter only when it carries a row set and its value equals that
    // flag's name. A filter with the same text but no row set is left alone.
    for (grid::FilterCondition &c : conditions)
        for (int k = 0; k < kFlagKinds; ++k)
            if (c.rows && c.value == flagFilterName(k)) {
                c = flagFilter(k);
                changed = true;
            }
    // The grid's filter is touched only when a flag filter was rebuilt, so other filters stay as
    // the user set them.
    if (changed)
        Grid->setFilterConditions(std::move(conditions));
}

grid::FilterCondition TfAmbalajeIntroduseInTara::flagFilter(int kind) const
{
    grid::FilterCondition c;
    c.op = grid::FilterOp::Equal;
    c.value = flagFilterName(kind);
    // The filter holds its own shared copy of the kind's rows. It keeps the rows of this check
    // until applyFlags rebuilds it after the next check.
    c.rows = std::make_shared<std::vector<uint8_t>>(m_check.linesOf(kind));
    return c;
}

void TfAmbalajeIntroduseInTara::LabelSemnalareClick(int kind)
{
    // Replaces every current filter condition with this single one.
    Grid->setFilterConditions({flagFilter(kind)});
}

DeclarationSummary TfAmbalajeIntroduseInTara::declarationSummary() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    // The lines the grid shows, whatever their order there.
    DeclarationSummary s = declaration::summarize(declaration::ReportLines(q->table()), Grid->engine().visible(), m_check);
    s.company = dmCon->glNumeFirma;
    // The period comes from the query's bound dates, that of the last search, not the boxes;
    // `made` is the moment of the call.
    const report::Period searched = report::periodOf(*q);
    s.from = searched.from;
    s.to = searched.to;
    s.made = QDateTime(ui::seam().today(), QTime::currentTime());
    s.filter = Grid->filterDescription();
    return s;
}

void TfAmbalajeIntroduseInTara::ButtonSumarDeclaratieClick()
{
    // With no lines the error is raised before any window is made.
    if (dsAmbalajeIntroduseInTara->recordCount() == 0)
        throw AppError(report::noLinesMessage());
    // The window is made once, owned by this screen, and refilled on each click. It shows the
    // lines as they were at the click, not live.
    if (!fSumarDeclaratie)
        fSumarDeclaratie = new TfSumarDeclaratie(this);
    fSumarDeclaratie->setSummary(declarationSummary(), dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fSumarDeclaratie->show();
    fSumarDeclaratie->raise();
    fSumarDeclaratie->activateWindow();
}

std::vector<xlsx::TableSheet> TfAmbalajeIntroduseInTara::workbookSheets() const
{
    // These follow the grid's own sheet, so the summary is the second sheet.
    std::vector<xlsx::TableSheet> sheets{declarationSummary().sheet(ui::seam().shortDateText)};
    // A declared period that moved carries the comparison as its third sheet.
    if (m_declared.declared && !m_declared.comparison.same())
        sheets.push_back(m_declared.comparison.sheet(comparisonTitle()));
    // Then the whole declaration of the period: what the firm files, whatever the grid shows.
    sheets.push_back(wholeDeclaration().sheet(ui::seam().shortDateText));
    return sheets;
}

