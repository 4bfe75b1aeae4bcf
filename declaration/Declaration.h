#pragma once
#include "Flags.h"
#include "Summary.h"
#include "platform/pg/Decimal.h"
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pg {
class Column;
class Table;
} // namespace pg

// The arithmetic of the packaging declaration, on the report's lines as the
// query fetched them: the doubts about each line, exact kilogram sums, the
// summary. No widgets and no server: the screens show what it returns.
namespace declaration {

constexpr int kMaterials = 9;
constexpr int kPrimaryMaterials = 7; // the first seven of the nine
// The report's per-unit packaging columns, in the order of DeclarationSummary::setMaterials.
extern const std::array<const char *, kMaterials> kMaterialColumns;
// The column of a line's kilograms of a material: "total_art_" and the per-unit column.
QString totalColumn(int material);

// An exact amount: units of 10^-scale.
struct Amount {
    pg::int128 units = 0;
    int scale = 0;
    // In thousandths, rounded half away from zero.
    Milli milli() const;
};

// The report's lines as the declaration reads them, by column name. Holds the
// table by reference: it must outlive this.
class ReportLines {
public:
    // AppError when the table lacks one of the report's columns.
    explicit ReportLines(const pg::Table &table);

    size_t size() const;
    const pg::Column &article() const { return *m_article; }
    const pg::Column &unit() const { return *m_unit; }
    const pg::Column &quantity() const { return *m_quantity; }
    const pg::Column &defined() const { return *m_defined; }
    const pg::Column &perUnitKg(int material) const { return *m_perUnit[size_t(material)]; }
    const pg::Column &totalKg(int material) const { return *m_total[size_t(material)]; }
    // The article names the lines carry, distinct, in byte order: what the
    // articles' query asks for. Views into the table.
    std::vector<std::string_view> articleNames() const;

private:
    const pg::Table *m_table;
    const pg::Column *m_article, *m_unit, *m_quantity, *m_defined;
    std::array<const pg::Column *, kMaterials> m_perUnit{}, m_total{};
};

// What the articles' query tells about the report's articles.
class Articles {
public:
    struct Article {
        QString unit;                // as stored
        QString foldedUnit;          // trimmed, case-folded: how units compare
        std::optional<Amount> gross; // none when empty, or when a float has no exact decimal form
    };
    Articles() = default;
    // From rows with the columns articol, um and greutate_bruta; AppError when one is missing.
    explicit Articles(const pg::Table &table);

    const Article *find(std::string_view name) const;
    size_t size() const { return m_byName.size(); }
    // The scale the gross weights take part in comparisons with: the column's
    // own, or 18 for a float column.
    int grossScale() const { return m_grossScale; }

private:
    std::map<std::string, Article, std::less<>> m_byName;
    int m_grossScale = 0;
};

// The doubts about every line of a report.
class Check {
public:
    Check() = default; // no lines, nothing flagged
    // What the report's own columns tell: the lines without packaging data.
    explicit Check(const ReportLines &lines);
    // The checks that need the articles: a line in another unit than its
    // article's, primary packaging heavier than the article's gross weight.
    void addArticles(const ReportLines &lines, Articles articles);
    // The articles could not be read: why. Their checks did not run.
    void setProblem(QString why) { m_problem = std::move(why); }

    // Per line, the LineFlag bits; empty without lines.
    const std::vector<uint8_t> &flags() const { return m_flags; }
    // Over every line.
    const FlagCounts &counts() const { return m_counts; }
    const QString &problem() const { return m_problem; }
    const Articles &articles() const { return m_articles; }
    // Per line, 1 where it has the flag of that kind.
    std::vector<uint8_t> linesOf(int kind) const;

private:
    void count(const ReportLines &lines);
    std::vector<uint8_t> m_flags;
    FlagCounts m_counts;
    QString m_problem;
    Articles m_articles;
};

// Quantities and kilograms of a set of lines, exact: each sum at its column's
// scale (18 for a float column, whose values count by their shortest decimal form).
struct Figures {
    int lines = 0;
    Amount quantity;
    std::array<Amount, kMaterials> kg{}; // the lines' kilograms, by material
    // The nine sums in thousandths, as the summary shows them.
    std::array<Milli, kMaterials> milli() const;
};

// An article as the lines spell it, and the unit it was invoiced in, trimmed.
struct ArticleUnit {
    QString article, unit;
    bool operator<(const ArticleUnit &o) const;
    bool operator==(const ArticleUnit &o) const = default;
};

// The figures of the given lines (row numbers of the table, in any order).
// AppError when a float value has no exact decimal form (NaN, infinity).
Figures figures(const ReportLines &lines, const std::vector<int> &rows);
// The same, per article and invoice unit.
std::map<ArticleUnit, Figures> figuresByArticle(const ReportLines &lines, const std::vector<int> &rows);

// The summary of the given lines (those the grid shows): the nine sums, the
// doubts of those lines and the flagged articles by kind, with the
// quantities they were invoiced in. The caller adds the company, the period,
// when it was made and the filter.
DeclarationSummary summarize(const ReportLines &lines, const std::vector<int> &rows, const Check &check);

} // namespace declaration
