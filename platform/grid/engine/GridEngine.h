#pragma once
#include "platform/pg/Decimal.h"
#include <QString>
#include <Qt>
#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pg {
class Table;
}
class QLocale;

namespace grid {

enum class FilterOp : uint8_t { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual, Like, NotLike, IsNull, IsNotNull };

// One condition of a grid filter; all conditions must hold.
struct FilterCondition {
    int column = -1;        // field index of the query
    FilterOp op = FilterOp::Like;
    QString value;          // as the operator typed it
    // Typed in the filter row: a text pattern gets "%" appended.
    bool fromFilterRow = false;
    // Rows a screen picked out by a rule no column states (per table row,
    // non-zero = kept). Such a condition has no column; `value` names it in
    // the filter box.
    std::shared_ptr<const std::vector<uint8_t>> rows;
    // Picked from the header's list of values: equal to that value, letter
    // case aside, where typed text also finds its other spellings.
    bool picked = false;
    bool operator==(const FilterCondition &o) const
    {
        return column == o.column && op == o.op && value == o.value && fromFilterRow == o.fromFilterRow &&
               rows == o.rows && picked == o.picked;
    }
};

QString filterOpText(FilterOp op);

// Whether a condition is one the filter row shows and replaces.
bool isRowCondition(const FilterCondition &c);
// conditions with the filter row's condition of a field set to text as typed
// (removed when empty); a textual field takes it as a pattern.
std::vector<FilterCondition> withRowCondition(std::vector<FilterCondition> conditions, int field, const QString &text,
                                              bool textual);
// conditions with one condition for a field in place of its others (none:
// the field unfiltered).
std::vector<FilterCondition> withColumnCondition(std::vector<FilterCondition> conditions, int field,
                                                 std::optional<FilterCondition> condition);

// units * 10^-scale rounded half away from zero to `decimals`, with the
// locale's thousands separator always and its decimal point: "259.264,30".
QString groupedText(pg::int128 units, int scale, int decimals, const QLocale &locale);

// Rows of a table as the grid shows them: which pass the filter, in which
// order, how they group, and the sums over them. Works on the typed columns
// with per-column caches (dictionary codes, sort keys) that are rebuilt only
// when the column changes, so a filter keystroke over a million rows is a
// single pass over small integers.
class GridEngine {
public:
    GridEngine();
    ~GridEngine();

    struct Group {
        int parent = -1;      // -1 for a top-level group
        int level = 0;
        int column = -1;      // field index the group is formed on
        int rowInParent = 0;
        int first = 0, last = 0;   // range in visible()
        std::vector<int> children; // empty for the innermost level
        bool open = false;         // its lines are shown under it
    };

    // The table may be replaced wholesale (a refresh): call invalidate() then.
    void setTable(const pg::Table *table);
    const pg::Table *table() const { return m_table; }
    void invalidate(); // forget every cache

    void setConditions(std::vector<FilterCondition> conditions);
    const std::vector<FilterCondition> &conditions() const { return m_conditions; }
    void setSort(int column, Qt::SortOrder order);
    int sortColumn() const { return m_sortColumn; }
    Qt::SortOrder sortOrder() const { return m_sortOrder; }
    void setGroupColumns(std::vector<int> columns);
    const std::vector<int> &groupColumns() const { return m_groupColumns; }
    // A row that stays shown whatever the filter says (the row being inserted).
    void setPinnedRow(int row) { m_pinned = row; }
    // The row the caller will look for first after the next rebuild (the
    // focused one): its position is noted while the shown rows are built, so
    // finding it after a sort costs no search of a million positions.
    void setSoughtRow(int row) { m_sought = row; }
    // Display formats per field, for reading typed dates the way they are shown.
    void setDisplayFormats(std::vector<QString> formats) { m_formats = std::move(formats); }
    // The date part of values typed or shown without a display format of
    // their own: the desktop's short date, which whoever shows the rows
    // knows (the engine reads no desktop settings). Empty: ISO.
    void setDateFormat(QString format) { m_dateFormat = std::move(format); }
    const QString &dateFormat() const { return m_dateFormat; }

    // Recomputes the shown rows and the groups.
    void rebuild();
    // Follows a row inserted into / removed from the table without re-filtering
    // or re-sorting; the new row is shown at visiblePos (-1: at the end).
    void rowInserted(int row, int visiblePos);
    void rowRemoved(int row);

    const std::vector<int> &visible() const { return m_visible; }
    int visibleIndexOf(int row) const;
    const std::vector<Group> &groups() const { return m_groups; }
    const std::vector<int> &topGroups() const { return m_top; }

    // Display lines, top to bottom, as the view shows them. Without groups
    // every shown row is a line and no list is kept; with groups a group line
    // comes first, then, when the group is open, what it holds.
    int lineCount() const { return m_top.empty() ? int(m_visible.size()) : int(m_lines.size()); }
    int lineRow(int line) const;   // table row; -1 for a group line or out of range
    int lineGroup(int line) const; // group id; -1 for a row line or out of range
    int lineOfRow(int row) const;  // -1 when the row is not shown or its group is closed
    int lineOfGroup(int group) const; // -1 when a group around it is closed
    // Lines the group shows under it when open (its own line not counted).
    int linesUnder(int group) const;
    // Opens or closes one group and lays the lines out again.
    void setGroupOpen(int group, bool open);
    // Opens or closes many groups (per group id, non-zero = open) at once.
    void setGroupsOpen(const std::vector<uint8_t> &open);

    // Sum of a number column over the shown rows; nullopt when no row is shown.
    std::optional<double> sum(int column) const;
    // The same to the last digit, for numeric and integer columns; nullopt
    // for float columns or when no row is shown.
    std::optional<pg::Decimal> exactSum(int column) const;
    // The same, as the footer shows it: "#,##0.00" in the locale's separators.
    QString sumText(int column) const;
    // The footer's texts of several columns at once: over a narrow filter
    // the shown rows are visited once for all of them, each row's values
    // fetched together, instead of once per column.
    std::vector<QString> sumTexts(const std::vector<int> &columns) const;

    // LIKE over case-folded UTF-8: "%" any run, "_" any one character
    // (however many bytes it takes).
    static bool likeMatch(std::string_view folded, std::string_view foldedPattern);
    // A parsed filter value; nullopt when the text is not a value of that type.
    static std::optional<double> parseNumber(const QString &text);

    // Distinct values of a column in sort order (text as shown), at most max.
    std::vector<int> distinctRows(int column, int max) const;

    struct Sum;
    struct FullSum;

private:
    struct Dict;
    struct Keys;
    struct SortScratch;
    struct SortPart;
    std::vector<SortPart> sortParts() const;
    void sortShownRows();
    Sum sumFor(int column) const;
    bool fullSumKept(int column) const; // every row shown: its total kept and current
    bool summable(int column) const;
    const Dict &dict(int column) const;
    const Keys &keys(int column) const;
    void computeMask();
    void computeOrder();
    void buildGroups();
    int buildLevel(int parent, int level, int first, int last);
    void buildLines();
    void appendLines(int group);
    void andCondition(const FilterCondition &c);
    bool pinnedValid() const;
    QString format(int column) const;

    const pg::Table *m_table = nullptr;
    uint64_t m_generation = 1;
    std::vector<FilterCondition> m_conditions;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_groupColumns;
    int m_pinned = -1;

    std::vector<uint8_t> m_mask;   // per table row: shown
    std::vector<uint32_t> m_order; // all rows in sort order (empty: natural order)
    std::vector<uint64_t> m_orderSig;
    std::vector<int> m_visible;
    std::vector<QString> m_formats;
    QString m_dateFormat;
    mutable std::vector<int> m_posOf; // table row -> index in m_visible
    mutable bool m_posDirty = true;
    int m_sought = -1;
    // A few rows' positions found without the table (see visibleIndexOf).
    static constexpr int kProbes = 4;
    mutable std::array<std::pair<int, int>, kProbes> m_probes{};
    mutable int m_probeCount = 0;
    void noteProbe(int row, int pos) const;
    void positionsChanged();
    std::vector<Group> m_groups;
    std::vector<int> m_top;
    // Grouped only: per line a position in m_visible (>= 0) or a group as -(id + 1).
    std::vector<int32_t> m_lines;
    mutable std::vector<std::unique_ptr<Dict>> m_dicts;
    mutable std::vector<std::unique_ptr<Keys>> m_keys;
    mutable std::vector<std::unique_ptr<FullSum>> m_fullSums;
    std::unique_ptr<SortScratch> m_scratch; // while sorted or grouped
};

} // namespace grid
