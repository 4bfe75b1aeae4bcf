#pragma once
#include "platform/pg/Decimal.h"
#include "platform/xlsx/TableReader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace pg {
class Connection;
}

// The article packaging data in bulk: a workbook out with the figures as they
// stand, a workbook (or CSV) in, a preview of what it would change, and the
// change written in one transaction. No widgets: the screen shows what this
// decides.
namespace packaging {

constexpr int kFigures = 35;

// "kg_ambalaj_primar_total_hartie", ... in the table's declared order.
const QStringList &figureColumns();
// The grid's caption: "kgAmbalajPrimarContinutPericulos_PlasticPet".
QString figureCaption(int figure);

// A figure exactly, in units of 10^-18 kg; nullopt is an empty cell.
constexpr int kScale = 18;
using Units = pg::int128;
using Figure = std::optional<Units>;
using Figures = std::array<Figure, kFigures>;
// Plain text of a figure, trimmed ("0.125"); "" for an empty one.
QString figureText(const Figure &f);
// The text of figureText back; nullopt inside when empty; the outer nullopt when not a plain number.
std::optional<Figure> figureFromText(const QString &text);

// What a column of the table holds (numeric(p,s) as the catalog says).
struct ColumnSize {
    int precision = 0; // 0: not limited
    int scale = kScale;
};
using ColumnSizes = std::array<ColumnSize, kFigures>;
ColumnSizes readColumnSizes(pg::Connection &conn);

// ---- the template -----------------------------------------------------------
// Captions of the template's own columns besides the figures.
extern const QString kArticleCaption;  // "articol"
extern const QString kUnitCaption;     // "um"
extern const QString kOriginalCaption; // "valori_initiale": the 35 figures as they stood, ";"-separated
extern const QString kSheetName;       // the first sheet's name as the writer gives it
extern const QString kHelpSheetName;

struct ArticleFigures {
    QString article;
    QString unit; // from the articles table; empty when it has none for this article
    bool hasRow = false;
    Figures figures{};
};

// The articles of the template: every row of articol_ambalaje (`articles`
// empty), or exactly the given articles, with or without a row, in article order.
std::vector<ArticleFigures> loadArticles(pg::Connection &conn, const QStringList &articles = {});
// Writes the template: one row per article, then the help sheet.
// Throws AppError as the workbook writer does.
void writeTemplate(const QString &path, const std::vector<ArticleFigures> &rows,
                   const std::function<bool(int64_t, int64_t)> &progress = {});

// ---- the preview ------------------------------------------------------------
struct Change {
    int figure = 0;
    Figure before, after;
};

struct PreviewRow {
    enum Kind { New, Changed, Unchanged, Refused };
    Kind kind = Unchanged;
    int64_t line = 0;     // 1-based row of the sheet
    QString article;
    std::vector<Change> changes; // New and Changed
    QStringList reasons;         // Refused
};

struct Preview {
    QString fileName;
    std::vector<PreviewRow> rows; // in the order of the file
    QStringList unknownColumns;   // captions found and ignored
    bool hasOriginals = false;    // the file carries what the template was made from
    int count(PreviewRow::Kind k) const;
    // The refused rows as text, one per line: "randul N<TAB>articol<TAB>reasons".
    QString refusedText() const;
};

// What the database holds now, as the preview compares with it.
struct Current {
    std::map<QString, Figures> rows;       // articol_ambalaje by article
    std::map<QString, QString> articles;   // articol -> um
    ColumnSizes sizes{};
};
Current readCurrent(pg::Connection &conn);

// Reads the file (workbook or CSV) and decides every row. Throws AppError for
// a file it cannot read or a sheet without the article column.
// `progress` may return false to cancel (AppError "Citire anulata").
Preview preview(const QString &path, const Current &current,
                const std::function<bool(int64_t done, int64_t total)> &progress = {});

// The decision for one row, apart from reading: `original` is what the
// template carried (nullopt: it carried nothing), `fromFile` the figures the
// file gives (nullopt: column absent or, inside, an empty cell).
PreviewRow decide(const QString &article, const std::array<std::optional<Figure>, kFigures> &fromFile,
                  const std::optional<Figures> &original, const Current &current);

// ---- the apply --------------------------------------------------------------
struct ApplyResult {
    int inserted = 0, updated = 0, figures = 0;
};
enum class ApplyMoment { Written };
// Writes every New and Changed row of the preview in one transaction, after
// checking under lock that the rows still hold what the preview read (when
// another desk changed one, nothing is written and the operator is told).
// The change log learns the operator and the source ("import <file name>").
// A refusal or a lost connection leaves nothing written and says so; when
// the connection is lost once the commit was sent, the server is asked on a
// new connection: saved, not saved, or (when it cannot tell) not known.
// `at` is called inside the transaction (tests interrupt there).
ApplyResult apply(pg::Connection &conn, const Preview &p, const QString &operatorName,
                  const std::function<void(ApplyMoment, int backendPid)> &at = {});

// ---- the change log -----------------------------------------------------------
// Whether the database keeps the change log (data/sql/changelog.sql was run).
bool changeLogPresent(pg::Connection &conn);
QString changeLogMissingMessage();

struct HistoryEntry {
    QDateTime at;      // the server's time of the change, in the desk's local time
    QString operatorName;
    QString column;    // as the grid captions it; "articol" for the row itself
    QString before, after; // "" for nothing
    QString source;
};
// The changes of one article, newest first.
std::vector<HistoryEntry> history(pg::Connection &conn, const QString &article);

// What every write of the grid or the report tells the change log.
std::vector<std::pair<QByteArray, QByteArray>> writeSettings(const QString &operatorName, const QString &source);

} // namespace packaging
