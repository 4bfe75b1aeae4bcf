#include "u_fAmbalajeIntroduseInTara.h"
#include "AmbalajeIntroduseSql.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/pg/Decimal.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QDateEdit>
#include <QHBoxLayout>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

TfAmbalajeIntroduseInTara *fAmbalajeIntroduseInTara = nullptr;

using pg::FieldType;

namespace {
// The nine packaging columns the report carries.
const char *const kReportKg[9] = {
    "kg_ambalaj_primar_total_hartie", "kg_ambalaj_primar_total_plastic_pet", "kg_ambalaj_primar_total_plastic_altele",
    "kg_ambalaj_primar_total_sticla", "kg_ambalaj_primar_total_metal", "kg_ambalaj_primar_total_aluminiu",
    "kg_ambalaj_primar_total_lemn", "kg_ambalaj_secundar_total_sticla", "kg_ambalaj_secundar_reutilizabil_lemn"};
const int kTotalWidths[9] = {250, 278, 291, 250, 250, 264, 250, 270, 300};
// Height of the data-quality strip under the grid.
constexpr int kStripHeight = 20;

QString totalField(int i) { return QStringLiteral("total_art_") + QLatin1String(kReportKg[i]); }

// A text[] literal of the given texts, every element quoted, for one bound parameter.
QString textArray(const std::set<std::string_view> &items)
{
    QString out = QStringLiteral("{");
    for (std::string_view item : items) {
        if (out.size() > 1)
            out += u',';
        QString s = QString::fromUtf8(item.data(), qsizetype(item.size()));
        s.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
        out += u'"' + s + u'"';
    }
    return out + u'}';
}

// A weight as units of 10^-scale kg at the given scale, exact for numeric
// columns of any scale up to it; a float column's value goes through its
// shortest decimal form. nullopt when it does not fit in 128 bits.
std::optional<pg::int128> unitsAt(const pg::Column &c, size_t r, int scale)
{
    if (c.isExact())
        return pg::rescale(c.unit(r), c.scale(), scale);
    const auto d = pg::decimalFromDouble(c.number(r));
    return d ? pg::rescale(d->units, d->scale, scale) : std::nullopt;
}
// The scale at which every value of the columns compares exactly.
int commonScale(std::initializer_list<const pg::Column *> columns)
{
    int s = 0;
    for (const pg::Column *c : columns)
        s = std::max(s, c->isExact() ? c->scale() : 18);
    return s;
}

bool nonZero(const pg::Column &c, size_t r)
{
    return !c.isNull(r) && (c.isExact() ? c.unit(r) != 0 : c.doubles()[r] != 0);
}

// Which codes of a text column's dictionary the rows use (index = code; code 0, no value, is never marked).
std::vector<uint8_t> usedCodes(const pg::Column &c)
{
    std::vector<uint8_t> used(c.distinctCount(), 0);
    const pg::Chunks<uint32_t> &codes = c.codes();
    for (size_t b = 0; b < codes.blockCount(); ++b) {
        const uint32_t *p = codes.block(b);
        for (size_t i = 0, e = codes.blockSize(b); i < e; ++i)
            used[p[i]] = 1;
    }
    if (!used.empty())
        used[0] = 0;
    return used;
}

// Kilograms in thousandths, rounded half away from zero. Numeric values and
// the footer's sums of them are exact decimals, so this is exact too; only a
// float column (never one of the report's) goes through a double.
Milli toMilli(const pg::Decimal &d) { return int64_t(*pg::rescale(d.units, d.scale, 3)); }
Milli toMilli(double v) { return std::llround(v * 1000.0); }
} // namespace

const char *TfAmbalajeIntroduseInTara::articlesSql()
{
    return R"(select articol.articol,
       articol.um,
       articol.greutate_bruta
from articol
where articol.articol = any(cast(:pArticole as text[]))
;)";
}

QString TfAmbalajeIntroduseInTara::flagFilterName(int kind) { return QStringLiteral("linii ") + flagWords(kind); }

const char *TfAmbalajeIntroduseInTara::reportSql()
{
    static const QByteArray sql = ambalajeintroduse::reportSql().toUtf8();
    return sql.constData();
}

const char *TfAmbalajeIntroduseInTara::insertSql()
{
    static const QByteArray sql = ambalajeintroduse::insertUndefinedSql().toUtf8();
    return sql.constData();
}

TfAmbalajeIntroduseInTara::TfAmbalajeIntroduseInTara(QWidget *parent)
    : TGridScreen(QStringLiteral("fAmbalajeIntroduseInTara"), QStringLiteral("Ambalaje introduse in tara"),
                  QStringLiteral("AmbalajeIntroduseInTara_"),
                  {QSize(1288, 662), {216, 44}, {601, 43}, {682, 47}, {808, 47}, QRect(8, 74, 1268, 579 - kStripHeight - 2), false},
                  parent)
{
    ButtonExportExcel->setCursor(Qt::PointingHandCursor);
    Label6->setCursor(Qt::PointingHandCursor);

    Label11 = new QLabel(QStringLiteral("Data inceput"), this);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->move(8, 31);
    Label11->adjustSize();
    Label15 = new QLabel(QStringLiteral("Data sfarsit"), this);
    Label15->setObjectName(QStringLiteral("Label15"));
    Label15->move(107, 31);
    Label15->adjustSize();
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
    ButtonInsArtNedefInArticolAmbalaje = new QPushButton(QStringLiteral("Insereaza articole nedefinite in articol ambalaje"), this);
    ButtonInsArtNedefInArticolAmbalaje->setObjectName(QStringLiteral("ButtonInsArtNedefInArticolAmbalaje"));
    ButtonInsArtNedefInArticolAmbalaje->setGeometry(312, 43, 265, 25);
    ButtonInsArtNedefInArticolAmbalaje->setAutoDefault(false);
    ui::on(ButtonInsArtNedefInArticolAmbalaje, &QPushButton::clicked, this, [this] { ButtonInsArtNedefInArticolAmbalajeClick(); });

    // The report's lines are not written back anywhere, so the grid only shows them.
    const bool ro = true;
    std::vector<pg::FieldDef> fields{
        {QStringLiteral("data_doc"), FieldType::Date, 0, true, ro},
        {QStringLiteral("tip_doc"), FieldType::String, 7, true, ro},
        {QStringLiteral("nr_doc"), FieldType::String, 15, true, ro},
        {QStringLiteral("partener"), FieldType::String, 100, false, ro},
        {QStringLiteral("cod_cci"), FieldType::String, 20, false, true},
        {QStringLiteral("adr_cod_iso_tara"), FieldType::Text, 0, false, true},
        {QStringLiteral("articol"), FieldType::String, 200, true, true},
        {QStringLiteral("um"), FieldType::String, 5, true, true},
        {QStringLiteral("cant"), FieldType::Number, 0, false, true},
        {QStringLiteral("da_nu_stocabil"), FieldType::Boolean, 0, true, true},
        {QStringLiteral("este_definit"), FieldType::Boolean, 0, false, true}};
    for (const char *kg : kReportKg)
        fields.push_back({QLatin1String(kg), FieldType::Number, 0, false, true});
    for (const char *kg : kReportKg)
        fields.push_back({QStringLiteral("total_art_") + QLatin1String(kg), FieldType::Number, 0, false, true});

    dsAmbalajeIntroduseInTara = new pg::Query(&dmCon->conKav, QStringLiteral("dsAmbalajeIntroduseInTara"), this);
    dsAmbalajeIntroduseInTara->setSql(QString::fromUtf8(reportSql()));
    dsAmbalajeIntroduseInTara->setFields(fields);
    setQuery(dsAmbalajeIntroduseInTara);

    std::vector<grid::GridColumn> columns{
        {QStringLiteral("data_doc"), {}, 73}, {QStringLiteral("tip_doc"), {}, 57}, {QStringLiteral("nr_doc"), {}, 95},
        {QStringLiteral("partener"), {}, 171}, {QStringLiteral("cod_cci"), {}, 89},
        {QStringLiteral("adr_cod_iso_tara"), QStringLiteral("tara"), 32}, {QStringLiteral("articol"), {}, 163},
        {QStringLiteral("um"), {}, 44}, {QStringLiteral("cant"), {}, 43}, {QStringLiteral("da_nu_stocabil"), {}, 100},
        {QStringLiteral("este_definit"), {}, 82}};
    for (int i = 0; i < 9; ++i)
        columns.push_back({QStringLiteral("total_art_") + QLatin1String(kReportKg[i]), {}, kTotalWidths[i]});
    cxGrid1->setColumns(columns);
    for (int i = 0; i < 9; ++i)
        cxGrid1->setFooterSum(QStringLiteral("total_art_") + QLatin1String(kReportKg[i]), true);

    PgSQL_InsArtNedefInArticolAmbalaje = std::make_unique<pg::Statement>(&dmCon->conKav, QStringLiteral("PgSQL_InsArtNedefInArticolAmbalaje"));
    PgSQL_InsArtNedefInArticolAmbalaje->setSql(QString::fromUtf8(insertSql()));

    dsArticoleVerificare = new pg::Query(&dmCon->conKav, QStringLiteral("dsArticoleVerificare"), this);
    dsArticoleVerificare->setSql(QString::fromUtf8(articlesSql()));
    dsArticoleVerificare->setFields({{QStringLiteral("articol"), FieldType::String, 200, true, true},
                                     {QStringLiteral("um"), FieldType::String, 5, true, true},
                                     {QStringLiteral("greutate_bruta"), FieldType::Number, 0, false, true}});

    ButtonSumarDeclaratie = new QPushButton(QStringLiteral("Sumar declaratie"), this);
    ButtonSumarDeclaratie->setObjectName(QStringLiteral("ButtonSumarDeclaratie"));
    ButtonSumarDeclaratie->setGeometry(312, 10, 120, 25);
    ButtonSumarDeclaratie->setAutoDefault(false);
    ui::on(ButtonSumarDeclaratie, &QPushButton::clicked, this, [this] { ButtonSumarDeclaratieClick(); });

    PanelCalitateDate = new QWidget(this);
    PanelCalitateDate->setObjectName(QStringLiteral("PanelCalitateDate"));
    auto *strip = new QHBoxLayout(PanelCalitateDate);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(8);
    const char *const names[kFlagKinds] = {"LabelFaraDateAmbalaj", "LabelAltaUnitate", "LabelPesteGreutate"};
    for (int k = 0; k < kFlagKinds; ++k) {
        QLabel *l = new QLabel(PanelCalitateDate);
        l->setObjectName(QLatin1String(names[k]));
        l->setTextFormat(Qt::RichText);
        l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        l->hide();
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
    strip->addStretch(1);
    PanelCalitateDate->setGeometry(8, cxGrid1->geometry().bottom() + 3, cxGrid1->width(), kStripHeight);

    // Every new set of lines (search, insert action, the navigator's refresh) is checked anew.
    ui::on(dsAmbalajeIntroduseInTara, &pg::Query::reset, this, [this] { checkDataQuality(); });

    setTabOrder(ButtonCauta, cxDateEditDataIncep);
    setTabOrder(cxDateEditDataIncep, cxDateEditDataSfarsit);
    setTabOrder(cxDateEditDataSfarsit, cxGrid1);
    setTabOrder(cxGrid1, ButtonExportExcel);
    setTabOrder(ButtonExportExcel, ButtonInsArtNedefInArticolAmbalaje);
    setTabOrder(ButtonInsArtNedefInArticolAmbalaje, ButtonSumarDeclaratie);

    FormCreate();
}

TfAmbalajeIntroduseInTara::~TfAmbalajeIntroduseInTara() = default;

void TfAmbalajeIntroduseInTara::FormCreate()
{
    const QDate today = ui::seam().today();
    cxDateEditDataIncep->setDate(today.addDays(-30));
    cxDateEditDataSfarsit->setDate(today);
}

void TfAmbalajeIntroduseInTara::beforeSearch()
{
    dsAmbalajeIntroduseInTara->setParam(QStringLiteral("pDataIncep"), cxDateEditDataIncep->date());
    dsAmbalajeIntroduseInTara->setParam(QStringLiteral("pDataSfarsit"), cxDateEditDataSfarsit->date());
}

void TfAmbalajeIntroduseInTara::ButtonInsArtNedefInArticolAmbalajeClick()
{
    ui::WaitCursor wait;
    PgSQL_InsArtNedefInArticolAmbalaje->setParam(QStringLiteral("pDataIncep"), cxDateEditDataIncep->date());
    PgSQL_InsArtNedefInArticolAmbalaje->setParam(QStringLiteral("pDataSfarsit"), cxDateEditDataSfarsit->date());
    PgSQL_InsArtNedefInArticolAmbalaje->execute();
    // The report keeps the dates of its own last search.
    if (dsAmbalajeIntroduseInTara->isActive())
        dsAmbalajeIntroduseInTara->refresh();
    ui::showInfo(QStringLiteral("Articolele au fost inserate in \"articol ambalaje\""));
}

void TfAmbalajeIntroduseInTara::resizeEvent(QResizeEvent *e)
{
    TGridScreen::resizeEvent(e);
    const QRect g = cxGrid1->geometry();
    PanelCalitateDate->setGeometry(g.left(), g.bottom() + 3, g.width(), kStripHeight);
}

void TfAmbalajeIntroduseInTara::checkDataQuality()
{
    // Nothing stays flagged from the previous lines, also when the check below fails.
    m_checkProblem.clear();
    applyFlags({});
    pg::Query *q = dsAmbalajeIntroduseInTara;
    if (!q->isActive() || q->recordCount() == 0)
        return;
    const pg::Table &t = q->table();
    const size_t n = t.rowCount();
    const pg::Column &article = t.column(q->fieldIndex(QStringLiteral("articol")));
    const pg::Column &unit = t.column(q->fieldIndex(QStringLiteral("um")));
    const pg::Column &defined = t.column(q->fieldIndex(QStringLiteral("este_definit")));
    std::array<const pg::Column *, 9> kg{};
    for (int i = 0; i < 9; ++i)
        kg[size_t(i)] = &t.column(q->fieldIndex(QLatin1String(kReportKg[i])));

    // A report repeats a few thousand articles and a handful of units over a
    // million lines: everything about an article or a unit is worked out
    // once per distinct value (dictionary code), the lines only index it.
    const std::vector<uint8_t> usedArticle = usedCodes(article);
    std::set<std::string_view> articles; // views into the report's dictionary
    for (uint32_t c = 1; c < usedArticle.size(); ++c)
        if (usedArticle[c])
            articles.insert(article.distinctText(c));

    // What the report's own columns tell stands whether or not the articles can be read.
    std::vector<uint8_t> flags(n, 0);
    for (size_t r = 0; r < n; ++r) {
        bool reported = false;
        for (const pg::Column *c : kg)
            reported = reported || nonZero(*c, r);
        if (defined.isNull(r) || !defined.boolean(r) || !reported)
            flags[r] = FlagNoPackaging;
    }

    dsArticoleVerificare->setParam(QStringLiteral("pArticole"), textArray(articles));
    try {
        if (dsArticoleVerificare->isActive())
            dsArticoleVerificare->refresh();
        else
            dsArticoleVerificare->open();
    } catch (const AppError &e) {
        // The strip and the summary say which checks did not run; the error
        // box still gives the whole message.
        m_checkProblem = e.message().section(u'\n', 0, 0).trimmed();
        applyFlags(std::move(flags));
        throw;
    }
    m_articles.clear();
    const pg::Table &a = dsArticoleVerificare->table();
    for (size_t r = 0; r < a.rowCount(); ++r) {
        const std::string_view name = a.column(0).text(r);
        const std::string_view unitText = a.column(1).text(r);
        const QString text = QString::fromUtf8(unitText.data(), qsizetype(unitText.size()));
        m_articles.emplace(std::string(name), Article{text, text.trimmed().toCaseFolded(), r});
    }
    const pg::Column &gross = a.column(2);
    const int scale = commonScale({&gross, kg[0], kg[1], kg[2], kg[3], kg[4], kg[5], kg[6]});

    // Units compared trimmed and ignoring case (a line without one has the
    // empty unit): each distinct folded unit gets a number, the lines' units
    // and the articles' units compare as numbers.
    std::map<QString, int> unitIds;
    std::vector<int> unitOfCode(unit.distinctCount(), -1);
    for (uint32_t c = 0; c < unit.distinctCount(); ++c) {
        const std::string_view raw = unit.distinctText(c);
        unitOfCode[c] = unitIds.emplace(QString::fromUtf8(raw.data(), qsizetype(raw.size())).trimmed().toCaseFolded(),
                                        int(unitIds.size())).first->second;
    }
    struct Known {
        bool found = false;
        int unit = -1;                   // the article's folded unit; -1 when no line has it
        std::optional<pg::int128> gross; // a positive gross weight at the common scale
    };
    std::vector<Known> known(usedArticle.size());
    for (uint32_t c = 1; c < usedArticle.size(); ++c) {
        if (!usedArticle[c])
            continue;
        const auto it = m_articles.find(article.distinctText(c));
        if (it == m_articles.end())
            continue;
        const auto u = unitIds.find(it->second.foldedUnit);
        known[c].found = true;
        known[c].unit = u == unitIds.end() ? -1 : u->second;
        const size_t g = it->second.row;
        if (!gross.isNull(g))
            if (const auto units = unitsAt(gross, g, scale); units && *units > 0)
                known[c].gross = units;
    }

    const pg::Chunks<uint32_t> &articleCodes = article.codes();
    const pg::Chunks<uint32_t> &unitCodes = unit.codes();
    for (size_t r = 0; r < n; ++r) {
        uint8_t f = flags[r];
        const Known &k = known[articleCodes[r]];
        if (k.found) {
            if (unitOfCode[unitCodes[r]] != k.unit)
                f |= FlagOtherUnit;
            if (k.gross) {
                // Exact at the common scale: a few micrograms over are over.
                pg::int128 primary = 0; // the seven primary materials come first
                bool known = true;
                for (int i = 0; i < 7; ++i) {
                    if (kg[size_t(i)]->isNull(r))
                        continue;
                    const auto units = unitsAt(*kg[size_t(i)], r, scale);
                    known = known && units.has_value();
                    primary += units.value_or(0);
                }
                if (known && primary > *k.gross)
                    f |= FlagOverGross;
            }
        }
        flags[r] = f;
    }
    applyFlags(std::move(flags));
}

void TfAmbalajeIntroduseInTara::applyFlags(std::vector<uint8_t> flags)
{
    m_flags = std::move(flags);
    m_counts = {};
    if (!m_flags.empty()) {
        const pg::Column &article = dsAmbalajeIntroduseInTara->table().column(
            dsAmbalajeIntroduseInTara->fieldIndex(QStringLiteral("articol")));
        std::vector<uint8_t> noPackaging(article.distinctCount(), 0);
        for (size_t r = 0; r < m_flags.size(); ++r) {
            for (int k = 0; k < kFlagKinds; ++k)
                if (m_flags[r] & flagBit(k))
                    ++m_counts.lines[size_t(k)];
            if (m_flags[r] & FlagNoPackaging)
                noPackaging[article.codes()[r]] = 1;
        }
        m_counts.noPackagingArticles = int(std::count(noPackaging.begin(), noPackaging.end(), 1));
    }

    int shown = 0;
    for (int k = 0; k < kFlagKinds; ++k) {
        const QString text = flagCountText(m_counts, k);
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
    const bool incomplete = !m_checkProblem.isEmpty();
    LabelVerificareIncompleta->setText(incomplete ? checkProblemText(m_checkProblem) : QString());
    LabelVerificareIncompleta->setVisible(incomplete);
    LabelDateComplete->setVisible(dsAmbalajeIntroduseInTara->isActive() && !m_counts.any() && !incomplete);
    PanelCalitateDate->layout()->activate();

    cxGrid1->setRowMarks(m_flags);
    // A flag's filter keeps showing that flag's lines among the new ones.
    std::vector<grid::FilterCondition> conditions = cxGrid1->filterConditions();
    bool changed = false;
    for (grid::FilterCondition &c : conditions)
        for (int k = 0; k < kFlagKinds; ++k)
            if (c.rows && c.value == flagFilterName(k)) {
                c = flagFilter(k);
                changed = true;
            }
    if (changed)
        cxGrid1->setFilterConditions(std::move(conditions));
}

grid::FilterCondition TfAmbalajeIntroduseInTara::flagFilter(int kind) const
{
    grid::FilterCondition c;
    c.op = grid::FilterOp::Equal;
    c.value = flagFilterName(kind);
    auto rows = std::make_shared<std::vector<uint8_t>>(m_flags.size());
    for (size_t r = 0; r < m_flags.size(); ++r)
        (*rows)[r] = uint8_t((m_flags[r] & flagBit(kind)) != 0);
    c.rows = std::move(rows);
    return c;
}

void TfAmbalajeIntroduseInTara::LabelSemnalareClick(int kind)
{
    cxGrid1->setFilterConditions({flagFilter(kind)});
}

Milli TfAmbalajeIntroduseInTara::footerMilli(int field) const
{
    if (const auto exact = cxGrid1->engine().exactSum(field))
        return toMilli(*exact);
    const std::optional<double> v = cxGrid1->footerValue(field);
    return v ? toMilli(*v) : 0;
}

DeclarationSummary TfAmbalajeIntroduseInTara::declarationSummary() const
{
    const pg::Query *q = dsAmbalajeIntroduseInTara;
    DeclarationSummary s;
    s.company = dmCon->glNumeFirma;
    s.from = q->param(QStringLiteral("pDataIncep")).toDate();
    s.to = q->param(QStringLiteral("pDataSfarsit")).toDate();
    s.lines = cxGrid1->visibleRowCount();
    s.made = QDateTime(ui::seam().today(), QTime::currentTime());
    s.filter = cxGrid1->filterDescription();
    s.checkProblem = m_checkProblem;
    std::array<Milli, 9> sums{};
    for (int i = 0; i < 9; ++i)
        sums[size_t(i)] = footerMilli(q->fieldIndex(totalField(i)));
    s.setMaterials(sums);
    if (m_flags.empty())
        return s;

    const pg::Table &t = q->table();
    const pg::Column &article = t.column(q->fieldIndex(QStringLiteral("articol")));
    const pg::Column &unit = t.column(q->fieldIndex(QStringLiteral("um")));
    const int quantityField = q->fieldIndex(QStringLiteral("cant"));
    const pg::Column &quantity = t.column(quantityField);
    std::map<std::tuple<QString, QString, int>, DeclarationSummary::Flagged> flagged;
    std::set<std::string_view> noPackaging;
    for (int i = 0; i < s.lines; ++i) {
        const size_t r = size_t(cxGrid1->logicalRowAt(i));
        if (r >= m_flags.size() || !m_flags[r])
            continue;
        const std::string_view name = article.text(r);
        const QString invoiceUnit = QString::fromUtf8(unit.text(r).data(), qsizetype(unit.text(r).size())).trimmed();
        for (int k = 0; k < kFlagKinds; ++k) {
            if (!(m_flags[r] & flagBit(k)))
                continue;
            ++s.counts.lines[size_t(k)];
            if (k == 0)
                noPackaging.insert(name);
            const QString articleName = QString::fromUtf8(name.data(), qsizetype(name.size()));
            DeclarationSummary::Flagged &f = flagged[{articleName, invoiceUnit, k}];
            if (f.lines == 0) {
                const auto it = m_articles.find(name);
                f = {articleName, invoiceUnit, it != m_articles.end() ? it->second.unit.trimmed() : QString(), k, 0, 0};
            }
            ++f.lines;
            if (!quantity.isNull(r))
                f.quantity += quantity.isExact() ? toMilli(pg::Decimal{quantity.unit(r), quantity.scale()})
                                                 : toMilli(quantity.number(r));
        }
    }
    s.counts.noPackagingArticles = int(noPackaging.size());
    for (auto &entry : flagged)
        s.flagged.push_back(std::move(entry.second));
    return s;
}

void TfAmbalajeIntroduseInTara::ButtonSumarDeclaratieClick()
{
    if (dsAmbalajeIntroduseInTara->recordCount() == 0)
        throw AppError(QStringLiteral("Nu aveti inregistrari, apasati butonul \"Cauta\""));
    if (!fSumarDeclaratie)
        fSumarDeclaratie = new TfSumarDeclaratie(this);
    fSumarDeclaratie->setSummary(declarationSummary(), dmCon->GridTableViewStyleSheetDevExpress().warningText);
    fSumarDeclaratie->show();
    fSumarDeclaratie->raise();
    fSumarDeclaratie->activateWindow();
}

std::vector<xlsx::TableSheet> TfAmbalajeIntroduseInTara::workbookSheets() const
{
    return {declarationSummary().sheet()};
}
