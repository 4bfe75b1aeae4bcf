/*
 * Reads per-article, per-unit sums of the 35 packaging figures from a PostgreSQL statement and
 * lays them out as the full declaration form. fetchWhole checks the column count, converts every
 * sum to exact thousandths and merges rows whose article and trimmed unit match into one
 * WholeTable entry. WholeDeclaration holds that table: rows() totals it into per-material form
 * rows, over() lists the set overBit flags, and sheet() composes the heading, form table, quality
 * block and over-total list. tabText reuses sheetText from the summary.
 */
#include "Whole.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Fetch.h"
#include "platform/pg/ParamParser.h"
#include <QStringList>
#include <libpq-fe.h>
#include <memory>

namespace declaration {

// The order must be block by block, in the Block enum order, with seven materials inside each
// block. figureIndex(block, m) = block * 7 + m indexes both this array and AllKg.
const std::array<const char *, kFigures> kFigureColumns = {
    "kg_ambalaj_primar_total_hartie",
    "kg_ambalaj_primar_total_plastic_pet",
    "kg_ambalaj_primar_total_plastic_altele",
    "kg_ambalaj_primar_total_sticla",
    "kg_ambalaj_primar_total_metal",
    "kg_ambalaj_primar_total_aluminiu",
    "kg_ambalaj_primar_total_lemn",
    "kg_ambalaj_primar_reutilizabil_hartie",
    "kg_ambalaj_primar_reutilizabil_plastic_pet",
    "kg_ambalaj_primar_reutilizabil_plastic_altele",
    "kg_ambalaj_primar_reutilizabil_sticla",
    "kg_ambalaj_primar_reutilizabil_metal",
    "kg_ambalaj_primar_reutilizabil_aluminiu",
    "kg_ambalaj_primar_reutilizabil_lemn",
    "kg_ambalaj_primar_continut_periculos_hartie",
    "kg_ambalaj_primar_continut_periculos_plastic_pet",
    "kg_ambalaj_primar_continut_periculos_plastic_altele",
    "kg_ambalaj_primar_continut_periculos_sticla",
    "kg_ambalaj_primar_continut_periculos_metal",
    "kg_ambalaj_primar_continut_periculos_aluminiu",
    "kg_ambalaj_primar_continut_periculos_lemn",
    "kg_ambalaj_secundar_total_hartie",
    "kg_ambalaj_secundar_total_plastic_pet",
    "kg_ambalaj_secundar_total_plastic_altele",
    "kg_ambalaj_secundar_total_sticla",
    "kg_ambalaj_secundar_total_metal",
    "kg_ambalaj_secundar_total_aluminiu",
    "kg_ambalaj_secundar_total_lemn",
    "kg_ambalaj_secundar_reutilizabil_hartie",
    "kg_ambalaj_secundar_reutilizabil_plastic_pet",
    "kg_ambalaj_secundar_reutilizabil_plastic_altele",
    "kg_ambalaj_secundar_reutilizabil_sticla",
    "kg_ambalaj_secundar_reutilizabil_metal",
    "kg_ambalaj_secundar_reutilizabil_aluminiu",
    "kg_ambalaj_secundar_reutilizabil_lemn",
};

// Nine indices matching setMaterials' input order: primary totals 0 to 6, secondary glass 3 * 7 +
// 3 = 24, and reusable secondary wood 4 * 7 + 6 = 34.
const std::array<int, kMaterials> kReportFigures = {
    figureIndex(PrimaryTotal, 0), figureIndex(PrimaryTotal, 1), figureIndex(PrimaryTotal, 2),
    figureIndex(PrimaryTotal, 3), figureIndex(PrimaryTotal, 4), figureIndex(PrimaryTotal, 5),
    figureIndex(PrimaryTotal, 6), figureIndex(SecondaryTotal, 3), figureIndex(SecondaryReusable, 6)};

QString overKindName(OverKind kind)
{
    // The default branch names ReusableSecondaryOver and also any value outside the enum.
    switch (kind) {
    case ReusablePrimaryOver: return QStringLiteral("reutilizabil primar peste total primar");
    case HazardousPrimaryOver: return QStringLiteral("cu continut periculos peste total primar");
    default: return QStringLiteral("reutilizabil secundar peste total secundar");
    }
}

// material must be 0 to 6, in the same order as the Block columns; the names match the summary's
// material rows.
QString formMaterialName(int material)
{
    static const char *const names[kFormMaterials] = {"Hartie si carton", "Plastic PET", "Alte materiale plastice", "Sticla",
                                                      "Metal (otel)",     "Aluminiu",    "Lemn"};
    return QLatin1String(names[material]);
}

// Adds each of the 35 figures over all articles; an empty table gives all zeros.
AllKg totals(const WholeTable &table)
{
    AllKg out{};
    for (const auto &[key, a] : table)
        for (size_t i = 0; i < out.size(); ++i)
            out[i] += a.kg[i];
    return out;
}

// ---- the statement's rows --------------------------------------------------

namespace {

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A sum as the server wrote it, in thousandths; a null sum (no line with a
// value) is nothing.
Milli milliAt(const PGresult *r, int row, int col)
{
    // A null sum counts as zero.
    if (PQgetisnull(r, row, col))
        return 0;
    const char *text = PQgetvalue(r, row, col);
    const auto d = pg::parseDecimal(text);
    const auto m = d ? pg::rescale(d->units, d->scale, 3) : std::nullopt;
    // Throws AppError, naming the text and the column, when the text does not parse as a decimal,
    // cannot be rescaled to three decimals, or falls outside 64 bits. For example, "12.5" is read
    // as 125 at scale 1 and becomes 12500.
    if (!m || *m > INT64_MAX || *m < INT64_MIN)
        throw AppError(QStringLiteral("Suma %1 din coloana %2 nu se poate tine exact").arg(QString::fromUtf8(text),
                                                                                         QString::fromUtf8(PQfname(r, col))));
    return Milli(*m);
}

} // namespace

WholeTable fetchWhole(pg::Connection &connection, const QString &sql, QDate from, QDate to)
{
    // The connection stays held by use for the whole query and the reading of its result.
    pg::ConnectionUse use(connection);
    PGconn *conn = use.get();
    const pg::ParsedSql parsed = pg::parseNamedParams(sql);
    const pg::Params params =
        pg::bindNamed(parsed, {{QStringLiteral("pdataincep"), QVariant(from)}, {QStringLiteral("pdatasfarsit"), QVariant(to)}});
    std::vector<const char *> values;
    for (const auto &p : params)
        values.push_back(p ? p->constData() : nullptr);
    const QByteArray text = parsed.sql.toUtf8();
    // Parameter types are left to the server, and the final 0 asks for text results, which the
    // parsing below expects.
    Result res(PQexecParams(conn, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0), &PQclear);
    pg::Connection::checkResult(res.get(), conn, {PGRES_TUPLES_OK});
    const PGresult *r = res.get();
    // The columns are 0 article, 1 unit, 2 lines, 3 quantity and 4 over-bits, then the 35 sums in
    // kFigureColumns order.
    constexpr int kFirstKg = 5;
    if (PQnfields(r) != kFirstKg + kFigures)
        throw AppError(QStringLiteral("Declaratia completa: %1 coloane in loc de %2").arg(PQnfields(r)).arg(kFirstKg + kFigures));

    WholeTable out;
    for (int row = 0; row < PQntuples(r); ++row) {
        WholeArticle a;
        // QByteArray::toInt gives 0 for text that is not an integer.
        a.lines = QByteArray(PQgetvalue(r, row, 2)).toInt();
        // A null quantity keeps the default Amount.
        if (!PQgetisnull(r, row, 3)) {
            const auto q = pg::parseDecimal(PQgetvalue(r, row, 3));
            if (!q)
                throw AppError(QStringLiteral("Cantitate nerecunoscuta: %1").arg(QString::fromUtf8(PQgetvalue(r, row, 3))));
            a.quantity = {q->units, q->scale};
        }
        a.over = uint32_t(QByteArray(PQgetvalue(r, row, 4)).toUInt());
        for (int i = 0; i < kFigures; ++i)
            a.kg[size_t(i)] = milliAt(r, row, kFirstKg + i);
        // Units compare trimmed, as the report's own figures do: "buc" and
        // "buc " are one unit, their sums one row.
        ArticleUnit key{QString::fromUtf8(PQgetvalue(r, row, 0)), QString::fromUtf8(PQgetvalue(r, row, 1)).trimmed()};
        // The first row for a key is stored as it is; later rows with the same article and trimmed
        // unit are merged into it below.
        auto [it, fresh] = out.try_emplace(std::move(key), a);
        if (fresh)
            continue;
        WholeArticle &to = it->second;
        to.lines += a.lines;
        // Both quantities are brought to the larger scale before adding. For example, 1.5 (15,
        // scale 1) plus 2.25 (225, scale 2) gives 150 + 225 = 375 at scale 2, which is 3.75.
        const int scale = std::max(to.quantity.scale, a.quantity.scale);
        to.quantity = {*pg::rescale(to.quantity.units, to.quantity.scale, scale) + *pg::rescale(a.quantity.units, a.quantity.scale, scale),
                       scale};
        // The flags are OR-ed, so a part over its total in any merged row stays flagged.
        to.over |= a.over;
        for (size_t i = 0; i < size_t(kFigures); ++i)
            to.kg[i] += a.kg[i];
    }
    return out;
}

// ---- the form ----------------------------------------------------------------

std::vector<WholeDeclaration::Row> WholeDeclaration::rows() const
{
    // The kg columns are 0 primary total, 1 secondary total, 2 their sum, 3 primary reusable, 4
    // secondary reusable and 5 primary hazardous, the same order as kHeader.
    const AllKg all = totals(articles);
    auto material = [&](int m) {
        Row r{formMaterialName(m), false, {}};
        r.kg[0] = all[size_t(figureIndex(PrimaryTotal, m))];
        r.kg[1] = all[size_t(figureIndex(SecondaryTotal, m))];
        r.kg[2] = r.kg[0] + r.kg[1];
        r.kg[3] = all[size_t(figureIndex(PrimaryReusable, m))];
        r.kg[4] = all[size_t(figureIndex(SecondaryReusable, m))];
        r.kg[5] = all[size_t(figureIndex(PrimaryHazardous, m))];
        return r;
    };
    // Subtotal rows add the listed parts column by column. TOTAL adds the seven materials, not the
    // subtotals, so nothing is counted twice.
    auto sum = [](QString name, std::initializer_list<Row> parts) {
        Row r{std::move(name), true, {}};
        for (const Row &p : parts)
            for (size_t c = 0; c < r.kg.size(); ++c)
                r.kg[c] += p.kg[c];
        return r;
    };
    const Row paper = material(0), pet = material(1), otherPlastic = material(2), glass = material(3), steel = material(4),
              aluminium = material(5), wood = material(6);
    return {paper,
            pet,
            otherPlastic,
            sum(QStringLiteral("Total plastic"), {pet, otherPlastic}),
            glass,
            steel,
            aluminium,
            sum(QStringLiteral("Total metal"), {steel, aluminium}),
            wood,
            sum(QStringLiteral("TOTAL"), {paper, pet, otherPlastic, glass, steel, aluminium, wood})};
}

// One entry per set bit, in map order of the articles, then by kind, then by material. The bits
// used are kind * 7 + material, 21 in all.
std::vector<WholeDeclaration::Over> WholeDeclaration::over() const
{
    std::vector<Over> out;
    for (const auto &[key, a] : articles)
        for (int k = 0; k < kOverKinds; ++k)
            for (int m = 0; m < kFormMaterials; ++m)
                if (a.over & overBit(OverKind(k), m))
                    out.push_back({key, OverKind(k), m});
    return out;
}

// Thirteen captions: the material, then the six kg columns, then the same six in tonnes.
const std::array<const char *, 1 + 2 * WholeDeclaration::kColumns> WholeDeclaration::kHeader = {
    "material",
    "primar, kg",
    "secundar si de transport, kg",
    "total, kg",
    "din care reutilizabil primar, kg",
    "din care reutilizabil secundar, kg",
    "din care cu continut periculos (primar), kg",
    "primar, t",
    "secundar si de transport, t",
    "total, t",
    "din care reutilizabil primar, t",
    "din care reutilizabil secundar, t",
    "din care cu continut periculos (primar), t"};

const std::array<const char *, 3> WholeDeclaration::kOverHeader = {"articol", "um", "semnalare"};

QString WholeDeclaration::periodText(const DateText &date) const { return date(from) + QStringLiteral(" - ") + date(to); }

QString WholeDeclaration::madeText(const DateText &date) const
{
    return date(made.date()) + u' ' + made.time().toString(QStringLiteral("HH:mm"));
}

xlsx::TableSheet WholeDeclaration::sheet(const DateText &date) const
{
    using xlsx::CellKind;
    using xlsx::SheetCell;
    auto text = [](const QString &t, bool bold = false, bool warning = false) {
        return SheetCell{CellKind::Text, 0, t, {}, bold, warning};
    };
    auto number = [](double v, const QString &format, bool bold = false) { return SheetCell{CellKind::Number, v, {}, format, bold, false}; };
    const QString kgFormat = QStringLiteral("#,##0.000"), countFormat = QStringLiteral("0");
    // The heading's line count is the sum of the merged articles' lines.
    int lines = 0;
    for (const auto &kv : articles)
        lines += kv.second.lines;

    xlsx::TableSheet out = sheetHead(QStringLiteral("Declaratie completa"), QStringLiteral("Declaratie completa ambalaje"), company,
                                     periodText(date), lines, madeText(date));
    auto &r = out.rows;
    r.push_back({});
    std::vector<SheetCell> header;
    for (const char *h : kHeader)
        header.push_back(text(QLatin1String(h), true));
    r.push_back(std::move(header));
    for (const Row &row : rows()) {
        std::vector<SheetCell> cells{text(row.material, row.subtotal)};
        for (Milli kg : row.kg)
            cells.push_back(number(double(kg) / 1000.0, kgFormat, row.subtotal));
        // Tonnes to three decimals, rounded once from the exact kilograms of the row itself.
        for (Milli kg : row.kg)
            cells.push_back(number(double(tonnes(kg)) / 1000.0, kgFormat, row.subtotal));
        r.push_back(std::move(cells));
    }
    r.push_back({});
    appendQuality(r, counts, checkProblem);
    const std::vector<Over> parts = over();
    // This row is always written, even when its count is zero, so the total of parts over their
    // totals is visible either way.
    r.push_back({text(QStringLiteral("parti peste total (articole)")), number(double(parts.size()), countFormat)});
    if (!parts.empty()) {
        r.push_back({});
        std::vector<SheetCell> h;
        for (const char *c : kOverHeader)
            h.push_back(text(QLatin1String(c), true));
        r.push_back(std::move(h));
        // Each flag becomes one warning cell of the form "material: kind".
        for (const Over &o : parts)
            r.push_back({text(o.article.article), text(o.article.unit),
                         text(formMaterialName(o.material) + QStringLiteral(": ") + overKindName(o.kind), false, true)});
    }
    return out;
}

QString WholeDeclaration::tabText(const DateText &date) const { return sheetText(sheet(date)); }

} // namespace declaration
