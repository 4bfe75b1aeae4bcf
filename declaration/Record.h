#pragma once
#include "Declaration.h"
#include "Whole.h"
#include "platform/Error.h"
#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pg {
class Connection;
class Table;
} // namespace pg

// What was declared for a period, kept in the company's database
// (data/sql/declaration.sql), and how today's report compares with it.
namespace declaration {

// ---- the canonical form of the report's lines -------------------------------
// One text line per report line: data_doc (YYYY-MM-DD), tip_doc, nr_doc,
// articol, um, cant and the nine total_art_ columns, separated by a tab; a
// number with exactly three decimals, rounded half away from zero; a null as
// nothing. The lines are sorted by their UTF-8 bytes and joined by "\n" (no
// final one). psql builds the same text (README.md), so the hash can be
// checked without this program.
QByteArray canonicalLines(const pg::Table &report);
// SHA-256 of the canonical form, in lower-case hex.
QString linesHash(const pg::Table &report);

// ---- declared figures -------------------------------------------------------
// An article's figures in the form they are declared and compared: the
// quantity exact, the kilograms in thousandths as the summary shows them.
struct ArticleFigures {
    int lines = 0;
    Amount quantity;
    std::array<Milli, kMaterials> kg{};
    // Every figure of the packaging row; none for a declaration filed when
    // the record held only the report's nine.
    std::optional<AllKg> whole;
    bool operator==(const ArticleFigures &o) const
    {
        return lines == o.lines && quantity.units == o.quantity.units && quantity.scale == o.quantity.scale && kg == o.kg &&
               whole == o.whole;
    }
};
using ArticleTable = std::map<ArticleUnit, ArticleFigures>;
ArticleTable articleTable(const std::map<ArticleUnit, Figures> &byArticle);

// A declaration as it is kept.
struct Declared {
    qint64 id = 0;
    QDate from, to;
    int version = 0;
    bool correcting = false;
    QString operatorName;
    QDateTime at; // the server's time of the declaration
    QString note;
    int lines = 0;
    std::array<Milli, kMaterials> kg{};
    std::optional<AllKg> whole; // none: filed with the nine figures only
    FlagCounts counts;
    QString hash;
    Milli total() const;
    // The declared summary, laid out as the summary window shows it.
    DeclarationSummary summary(const QString &company) const;
};

// What a declaration writes: the summary of the whole period and its lines.
struct Filing {
    QDate from, to;
    QString operatorName;
    QString note;
    int lines = 0;
    std::array<Milli, kMaterials> kg{};
    FlagCounts counts;
    std::vector<DeclarationSummary::Row> materials;
    QString hash;
    ArticleTable articles;
    std::optional<AllKg> whole; // the sums of every figure, when the articles carry them
};
// The filing of a whole period's report (every line counts).
Filing filing(const pg::Table &report, const Check &check, QDate from, QDate to);
// Adds every figure of the period, per article, to a filing of the same
// period. AppError when they do not give the report's own nine figures: the
// data changed since the report was searched.
void addWhole(Filing &filing, const WholeTable &whole);

// ---- comparison -------------------------------------------------------------
// One article, unit and material whose kilograms differ.
struct Difference {
    enum Kind { Changed, New, Vanished };
    ArticleUnit article;
    int material = 0;
    Milli declared = 0, today = 0;
    Kind kind = Changed;
    Milli delta() const { return today - declared; }
};
// The name of a material column for the operator ("primar hartie", ...).
QString materialName(int material);
QString differenceKindName(Difference::Kind kind);

struct Comparison {
    std::vector<Difference> rows; // by article, unit, material
    Milli declaredTotal = 0, todayTotal = 0;
    bool same() const { return rows.empty(); }
    Milli delta() const { return todayTotal - declaredTotal; }
    // Caption of the columns, the sheet of the workbook and the clipboard text.
    static const std::array<const char *, 7> kHeader;
    xlsx::TableSheet sheet(const QString &title) const;
    QString tabText(const QString &title) const;
};
Comparison compare(const ArticleTable &declared, const ArticleTable &today);

// ---- the record in the database ---------------------------------------------
// The message when the tables are missing or cannot be written: it names the
// script the database owner runs.
QString missingTablesMessage();
// An error of the server that means the tables are missing or not ours to write.
bool isMissingTables(const AppError &e);

class Store {
public:
    explicit Store(pg::Connection &connection) : m_conn(connection) {}

    // Every declaration, newest period first, newest version first.
    std::vector<Declared> list();
    // The newest version for exactly this period.
    std::optional<Declared> latest(QDate from, QDate to);
    ArticleTable articles(qint64 id);

    // Writes the declaration in one transaction as the next version of its
    // period; a correcting one (version > 1) needs a note. When another desk
    // takes the same version at the same moment, it tries once more with the
    // next one, then refuses. `expectedVersion`: the version the operator was
    // told it would be (0: do not check); when another desk declared in
    // between, the operator is told instead of getting a version not asked for.
    // When the link is lost once the commit was sent, the outcome is the
    // server's (pg::Transaction::commit): a saved declaration is returned as
    // saved, "nothing was saved" (SQLSTATE 08006) is said only when the
    // server says so after the lost session has ended, and otherwise the
    // operator is told that it is not known (SQLSTATE 08007).
    // `at` runs between the header and its lines and right after the commit,
    // with the server process id (tests interrupt there).
    enum class Moment { HeaderWritten, Committed };
    Declared declare(const Filing &f, int expectedVersion = 0, const std::function<void(Moment, int)> &at = {});

private:
    Declared declareOnce(const Filing &f, int expectedVersion, const std::function<void(Moment, int)> &at);
    pg::Connection &m_conn;
};

} // namespace declaration
