#include "Declaration.h"
#include "platform/Error.h"
#include "platform/pg/Table.h"
#include <algorithm>
#include <tuple>

namespace declaration {

const std::array<const char *, kMaterials> kMaterialColumns = {
    "kg_ambalaj_primar_total_hartie",   "kg_ambalaj_primar_total_plastic_pet", "kg_ambalaj_primar_total_plastic_altele",
    "kg_ambalaj_primar_total_sticla",   "kg_ambalaj_primar_total_metal",       "kg_ambalaj_primar_total_aluminiu",
    "kg_ambalaj_primar_total_lemn",     "kg_ambalaj_secundar_total_sticla",    "kg_ambalaj_secundar_reutilizabil_lemn"};

QString totalColumn(int material) { return QStringLiteral("total_art_") + QLatin1String(kMaterialColumns[size_t(material)]); }

namespace {

// A float column's values are compared and added as decimals with this many
// digits, enough for the shortest form of any double the report can hold.
constexpr int kFloatScale = 18;

const pg::Column &columnOf(const pg::Table &t, const QString &name)
{
    const int c = t.indexOf(name);
    if (c < 0)
        throw AppError(QStringLiteral("Lipseste coloana %1").arg(name));
    return t.column(c);
}

int scaleOf(const pg::Column &c) { return c.isExact() ? c.scale() : kFloatScale; }

// A value as units of 10^-scale at the given scale, exact for numeric columns
// of any scale up to it; a float column's value goes through its shortest
// decimal form. nullopt when it does not fit in 128 bits.
std::optional<pg::int128> unitsAt(const pg::Column &c, size_t r, int scale)
{
    if (c.isExact())
        return pg::rescale(c.unit(r), c.scale(), scale);
    const auto d = pg::decimalFromDouble(c.number(r));
    return d ? pg::rescale(d->units, d->scale, scale) : std::nullopt;
}

// The same for a sum, where a value left out would make the total wrong.
pg::int128 summand(const pg::Column &c, size_t r)
{
    if (c.isExact())
        return c.unit(r);
    if (const auto u = unitsAt(c, r, kFloatScale))
        return *u;
    throw AppError(QStringLiteral("Valoarea %1 din coloana %2 nu se poate aduna exact").arg(c.toText(r), c.def().name));
}

// Sets bit r of `out` (a word per 64 rows) where row r of the column holds a
// value other than zero: a column at a time, block by block, as a million
// lines are checked at once.
void markNonZero(const pg::Column &c, std::vector<uint64_t> &out)
{
    const size_t n = std::min(out.size() * 64, c.size());
    const auto &words = c.nullMask().words();
    auto mark = [&](const auto &values) {
        for (size_t b = 0; b < values.blockCount(); ++b) {
            const size_t base = b * values.kBlock;
            if (base >= n)
                break;
            const auto *v = values.block(b);
            const uint64_t *z = &words[base >> 6]; // a block's rows are whole null words
            const size_t len = std::min(values.blockSize(b), n - base);
            for (size_t w = 0; w * 64 < len; ++w) {
                uint64_t bits = 0;
                for (size_t j = 0, m = std::min<size_t>(64, len - w * 64); j < m; ++j)
                    bits |= uint64_t(v[w * 64 + j] != 0) << j;
                out[(base >> 6) + w] |= bits & ~z[w];
            }
        }
    };
    if (c.isExact())
        c.withUnits(mark);
    else
        mark(c.doubles());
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

QString qtext(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

Figures emptyFigures(const ReportLines &lines)
{
    Figures f;
    f.quantity.scale = scaleOf(lines.quantity());
    for (int i = 0; i < kMaterials; ++i)
        f.kg[size_t(i)].scale = scaleOf(lines.totalKg(i));
    return f;
}

void addLine(Figures &f, const ReportLines &lines, size_t r)
{
    ++f.lines;
    if (!lines.quantity().isNull(r))
        f.quantity.units += summand(lines.quantity(), r);
    for (int i = 0; i < kMaterials; ++i)
        if (const pg::Column &c = lines.totalKg(i); !c.isNull(r))
            f.kg[size_t(i)].units += summand(c, r);
}

// Both at the scales of the same columns.
void addFigures(Figures &to, const Figures &from)
{
    to.lines += from.lines;
    to.quantity.units += from.quantity.units;
    for (size_t i = 0; i < size_t(kMaterials); ++i)
        to.kg[i].units += from.kg[i].units;
}

} // namespace

Milli Amount::milli() const
{
    const auto m = pg::rescale(units, scale, 3);
    if (!m || *m > INT64_MAX || *m < INT64_MIN)
        throw AppError(QStringLiteral("Suma %1 este prea mare").arg(QString::fromStdString(pg::decimalText(units, scale, true))));
    return Milli(*m);
}

// ---- the lines ----------------------------------------------------------

ReportLines::ReportLines(const pg::Table &table)
    : m_table(&table),
      m_article(&columnOf(table, QStringLiteral("articol"))),
      m_unit(&columnOf(table, QStringLiteral("um"))),
      m_quantity(&columnOf(table, QStringLiteral("cant"))),
      m_defined(&columnOf(table, QStringLiteral("este_definit")))
{
    for (int i = 0; i < kMaterials; ++i) {
        m_perUnit[size_t(i)] = &columnOf(table, QLatin1String(kMaterialColumns[size_t(i)]));
        m_total[size_t(i)] = &columnOf(table, totalColumn(i));
    }
}

size_t ReportLines::size() const { return m_table->rowCount(); }

std::vector<std::string_view> ReportLines::articleNames() const
{
    const std::vector<uint8_t> used = usedCodes(*m_article);
    std::vector<std::string_view> names;
    for (uint32_t c = 1; c < used.size(); ++c)
        if (used[c])
            names.push_back(m_article->distinctText(c));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// ---- the articles -------------------------------------------------------

Articles::Articles(const pg::Table &table)
{
    const pg::Column &name = columnOf(table, QStringLiteral("articol"));
    const pg::Column &unit = columnOf(table, QStringLiteral("um"));
    const pg::Column &gross = columnOf(table, QStringLiteral("greutate_bruta"));
    m_grossScale = scaleOf(gross);
    for (size_t r = 0; r < table.rowCount(); ++r) {
        const QString text = qtext(unit.text(r));
        Article a{text, text.trimmed().toCaseFolded(), std::nullopt};
        if (!gross.isNull(r)) {
            if (gross.isExact())
                a.gross = Amount{gross.unit(r), gross.scale()};
            else if (const auto d = pg::decimalFromDouble(gross.number(r)))
                a.gross = Amount{d->units, d->scale};
        }
        m_byName.emplace(std::string(name.text(r)), std::move(a));
    }
}

const Articles::Article *Articles::find(std::string_view name) const
{
    const auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : &it->second;
}

// ---- the check ----------------------------------------------------------

Check::Check(const ReportLines &lines) : m_flags(lines.size(), 0)
{
    std::vector<uint64_t> reported((m_flags.size() + 63) / 64, 0);
    for (int i = 0; i < kMaterials; ++i)
        markNonZero(lines.perUnitKg(i), reported);
    const pg::Column &defined = lines.defined();
    for (size_t r = 0; r < m_flags.size(); ++r)
        if (!((reported[r >> 6] >> (r & 63)) & 1) || defined.isNull(r) || !defined.boolean(r))
            m_flags[r] = FlagNoPackaging;
    count(lines);
}

void Check::addArticles(const ReportLines &lines, Articles articles)
{
    m_articles = std::move(articles);
    const pg::Column &article = lines.article();
    const pg::Column &unit = lines.unit();
    // Exact at the common scale: a few micrograms over are over.
    int scale = m_articles.grossScale();
    for (int i = 0; i < kPrimaryMaterials; ++i)
        scale = std::max(scale, scaleOf(lines.perUnitKg(i)));

    // A report repeats a few thousand articles and a handful of units over a
    // million lines: everything about an article or a unit is worked out
    // once per distinct value (dictionary code), the lines only index it.
    // Units compare trimmed and ignoring case (a line without one has the
    // empty unit): each distinct folded unit gets a number.
    std::map<QString, int> unitIds;
    std::vector<int> unitOfCode(unit.distinctCount(), -1);
    for (uint32_t c = 0; c < unit.distinctCount(); ++c)
        unitOfCode[c] = unitIds.emplace(qtext(unit.distinctText(c)).trimmed().toCaseFolded(), int(unitIds.size())).first->second;
    struct Known {
        bool found = false;
        int unit = -1;                   // the article's folded unit; -1 when no line has it
        std::optional<pg::int128> gross; // a positive gross weight at the common scale
    };
    const std::vector<uint8_t> used = usedCodes(article);
    std::vector<Known> known(used.size());
    for (uint32_t c = 1; c < used.size(); ++c) {
        const Articles::Article *a = used[c] ? m_articles.find(article.distinctText(c)) : nullptr;
        if (!a)
            continue;
        const auto u = unitIds.find(a->foldedUnit);
        known[c].found = true;
        known[c].unit = u == unitIds.end() ? -1 : u->second;
        if (a->gross)
            if (const auto units = pg::rescale(a->gross->units, a->gross->scale, scale); units && *units > 0)
                known[c].gross = units;
    }

    // A numeric column's units reach the common scale by one factor (both
    // scales at most 18: the products stay far inside 128 bits); a float
    // column's values go through their decimal form.
    std::array<int64_t, kPrimaryMaterials> factor{};
    for (int i = 0; i < kPrimaryMaterials; ++i)
        if (const pg::Column &c = lines.perUnitKg(i); c.isExact())
            factor[size_t(i)] = int64_t(pg::pow10i(scale - c.scale()));

    const pg::Chunks<uint32_t> &articleCodes = article.codes();
    const pg::Chunks<uint32_t> &unitCodes = unit.codes();
    // The unit of line r, and its primary kilograms against the article's
    // gross weight; nullopt: a value too large to compare leaves it unjudged.
    auto judge = [&](size_t r, auto &&primaryOf) {
        const Known &k = known[articleCodes[r]];
        if (!k.found)
            return;
        if (unitOfCode[unitCodes[r]] != k.unit)
            m_flags[r] |= FlagOtherUnit;
        if (!k.gross)
            return;
        if (const std::optional<pg::int128> primary = primaryOf(r); primary && *primary > *k.gross)
            m_flags[r] |= FlagOverGross;
    };

    // Commonly every primary column is numeric with 32-bit units and a small
    // factor: seven such values sum below 2^63, so each block of lines is
    // summed a column at a time in 64 bits. Otherwise line by line in 128.
    bool narrow = true;
    for (int i = 0; i < kPrimaryMaterials; ++i) {
        const pg::Column &c = lines.perUnitKg(i);
        narrow = narrow && c.isExact() && !c.wideUnits() && factor[size_t(i)] <= 100'000'000;
    }
    const size_t n = m_flags.size();
    if (narrow) {
        constexpr size_t kBlock = pg::Chunks<int32_t>::kBlock;
        std::vector<int64_t> primary(std::min(n, kBlock));
        for (size_t b = 0, base = 0; base < n; ++b, base += kBlock) {
            const size_t len = std::min(kBlock, n - base);
            std::fill(primary.begin(), primary.end(), 0);
            for (int i = 0; i < kPrimaryMaterials; ++i) {
                const pg::Column &c = lines.perUnitKg(i);
                const int64_t f = factor[size_t(i)];
                const int32_t *v = c.withUnits([&](const auto &units) -> const int32_t * {
                    if constexpr (sizeof(*units.block(b)) == sizeof(int32_t))
                        return units.block(b);
                    return nullptr; // not taken: the units are narrow
                });
                const uint64_t *z = &c.nullMask().words()[base >> 6];
                // Without a branch: nulls come and go from line to line.
                for (size_t j = 0; j < len; ++j)
                    primary[j] += (int64_t(v[j]) * f) & (int64_t((z[j >> 6] >> (j & 63)) & 1) - 1);
            }
            for (size_t j = 0; j < len; ++j)
                judge(base + j, [&](size_t) { return std::optional<pg::int128>(primary[j]); });
        }
    } else {
        for (size_t r = 0; r < n; ++r)
            judge(r, [&](size_t row) -> std::optional<pg::int128> {
                pg::int128 sum = 0;
                for (int i = 0; i < kPrimaryMaterials; ++i) {
                    const pg::Column &c = lines.perUnitKg(i);
                    if (c.isNull(row))
                        continue;
                    if (const int64_t f = factor[size_t(i)]) {
                        sum += pg::int128(c.unit(row)) * f;
                        continue;
                    }
                    const auto units = unitsAt(c, row, scale);
                    if (!units)
                        return std::nullopt;
                    sum += *units;
                }
                return sum;
            });
    }
    count(lines);
}

void Check::count(const ReportLines &lines)
{
    m_counts = {};
    const pg::Column &article = lines.article();
    std::vector<uint8_t> noPackaging(article.distinctCount(), 0);
    for (size_t r = 0; r < m_flags.size(); ++r) {
        if (m_flags[r] == 0)
            continue;
        for (int k = 0; k < kFlagKinds; ++k)
            if (m_flags[r] & flagBit(k))
                ++m_counts.lines[size_t(k)];
        if (m_flags[r] & FlagNoPackaging)
            noPackaging[article.codes()[r]] = 1;
    }
    m_counts.noPackagingArticles = int(std::count(noPackaging.begin(), noPackaging.end(), 1));
}

std::vector<uint8_t> Check::linesOf(int kind) const
{
    std::vector<uint8_t> rows(m_flags.size());
    for (size_t r = 0; r < m_flags.size(); ++r)
        rows[r] = uint8_t((m_flags[r] & flagBit(kind)) != 0);
    return rows;
}

// ---- figures ------------------------------------------------------------

std::array<Milli, kMaterials> Figures::milli() const
{
    std::array<Milli, kMaterials> out{};
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = kg[i].milli();
    return out;
}

bool ArticleUnit::operator<(const ArticleUnit &o) const { return std::tie(article, unit) < std::tie(o.article, o.unit); }

Figures figures(const ReportLines &lines, const std::vector<int> &rows)
{
    Figures f = emptyFigures(lines);
    for (int r : rows)
        addLine(f, lines, size_t(r));
    return f;
}

std::map<ArticleUnit, Figures> figuresByArticle(const ReportLines &lines, const std::vector<int> &rows)
{
    // By dictionary codes first: the texts are made once per pair, not per line.
    std::map<std::pair<uint32_t, uint32_t>, Figures> byCode;
    const Figures empty = emptyFigures(lines);
    for (int r : rows) {
        const auto key = std::make_pair(lines.article().codes()[size_t(r)], lines.unit().codes()[size_t(r)]);
        auto it = byCode.try_emplace(key, empty).first;
        addLine(it->second, lines, size_t(r));
    }
    std::map<ArticleUnit, Figures> out;
    for (const auto &[codes, f] : byCode) {
        ArticleUnit key{qtext(lines.article().distinctText(codes.first)), qtext(lines.unit().distinctText(codes.second)).trimmed()};
        addFigures(out.try_emplace(std::move(key), empty).first->second, f);
    }
    return out;
}

// ---- the summary --------------------------------------------------------

DeclarationSummary summarize(const ReportLines &lines, const std::vector<int> &rows, const Check &check)
{
    DeclarationSummary s;
    s.lines = int(rows.size());
    s.checkProblem = check.problem();
    s.setMaterials(figures(lines, rows).milli());
    const std::vector<uint8_t> &flags = check.flags();
    if (flags.empty())
        return s;

    const pg::Column &article = lines.article();
    const pg::Column &unit = lines.unit();
    const pg::Column &quantity = lines.quantity();
    struct Entry {
        DeclarationSummary::Flagged flagged;
        Amount quantity;
    };
    std::map<std::tuple<QString, QString, int>, Entry> flagged;
    std::vector<uint8_t> noPackaging(article.distinctCount(), 0);
    for (int i : rows) {
        const size_t r = size_t(i);
        if (r >= flags.size() || !flags[r])
            continue;
        const QString name = qtext(article.text(r));
        const QString invoiceUnit = qtext(unit.text(r)).trimmed();
        for (int k = 0; k < kFlagKinds; ++k) {
            if (!(flags[r] & flagBit(k)))
                continue;
            ++s.counts.lines[size_t(k)];
            if (k == 0)
                noPackaging[article.codes()[r]] = 1;
            Entry &e = flagged[{name, invoiceUnit, k}];
            if (e.flagged.lines == 0) {
                const Articles::Article *a = check.articles().find(article.text(r));
                e.flagged = {name, invoiceUnit, a ? a->unit.trimmed() : QString(), k, 0, 0};
                e.quantity.scale = scaleOf(quantity);
            }
            ++e.flagged.lines;
            if (!quantity.isNull(r))
                e.quantity.units += summand(quantity, r);
        }
    }
    s.counts.noPackagingArticles = int(std::count(noPackaging.begin(), noPackaging.end(), 1));
    for (auto &entry : flagged) {
        entry.second.flagged.quantity = entry.second.quantity.milli();
        s.flagged.push_back(std::move(entry.second.flagged));
    }
    return s;
}

} // namespace declaration
