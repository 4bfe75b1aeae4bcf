/*
 * Presents a grid's current view to the workbook writer as an xlsx::ExportSource. The constructor
 * copies what is small and fixed up front: column specs, footer values, the shown values of a row
 * with an unposted edit, and each group's caption and level. Data rows are read later from the
 * table through the engine's list of shown rows. rowAt maps each export row either to a table row
 * or to a group, and both cell and isGroupRow go through it. cell hands the edited row to
 * pendingCell, so the workbook shows what the user typed.
 */
#include "platform/grid/GridExportSource.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"

#include <algorithm>
#include <functional>

namespace grid {

namespace {
// Maps a field type to the cell kind of its column spec. Number and Integer both become numbers,
// and any type not listed falls back to text.
xlsx::CellKind kindOf(pg::FieldType t)
{
    switch (t) {
    case pg::FieldType::Number:
    case pg::FieldType::Integer: return xlsx::CellKind::Number;
    case pg::FieldType::Boolean: return xlsx::CellKind::Boolean;
    case pg::FieldType::Date: return xlsx::CellKind::Date;
    case pg::FieldType::Timestamp: return xlsx::CellKind::DateTime;
    default: return xlsx::CellKind::Text;
    }
}
} // namespace

GridExportSource::GridExportSource(const DataGrid &grid) : m_table(grid.query() ? &grid.query()->table() : nullptr)
{
    // Without a query there is no table, so the source stays with zero columns and zero rows and
    // reads nothing else.
    if (!m_table)
        return;
    m_columns = grid.visibleColumns();
    for (int f : m_columns) {
        xlsx::ColumnSpec s;
        s.caption = grid.caption(f);
        s.widthPx = grid.columnWidth(f);
        const pg::FieldType t = m_table->field(f).type;
        s.kind = kindOf(t);
        const QString fmt = grid.displayFormat(f);
        // Only date and timestamp columns get a number format. It is the grid's display format if
        // one is set, else the short date format, with a time part added for timestamps.
        if (t == pg::FieldType::Date)
            s.numberFormat = excelDateFormat(fmt.isEmpty() ? ui::shortDateFormat() : fmt);
        else if (t == pg::FieldType::Timestamp)
            s.numberFormat = excelDateFormat(fmt.isEmpty() ? ui::shortDateFormat() + QStringLiteral(" hh:mm:ss") : fmt);
        m_specs.push_back(s);
        m_footer.push_back(std::nullopt);
    }
    // The edited row's values are captured now, as the grid shows them, because that row's cells
    // are later served from this copy rather than from the table.
    m_pendingRow = grid.pendingRow();
    if (m_pendingRow >= 0)
        for (int f : m_columns)
            m_pending.push_back(grid.shownValue(int(m_pendingRow), f));
    m_hasFooter = grid.hasFooter();
    for (size_t i = 0; i < m_columns.size(); ++i)
        m_footer[i] = grid.footerValue(m_columns[i]);

    const GridEngine &e = grid.engine();
    m_shown = &e.visible();
    m_rowCount = int64_t(m_shown->size());
    if (e.topGroups().empty())
        return;
    // Every group expanded, in view order: the group row, then what it holds.
    // The groups split the shown rows into consecutive ranges, so the data
    // rows come in the shown order and only the group rows need a place.
    const auto &groups = e.groups();
    // Indexed by group id, so the negative code from rowAt turns straight back into a caption and
    // level.
    m_groups.resize(groups.size());
    m_marks.reserve(groups.size());
    std::function<void(int)> walk = [&](int g) {
        const auto &grp = groups[size_t(g)];
        m_groups[size_t(g)] = {grid.groupCaption(g), grp.level};
        // Each group row pushes every later row down by one, so a group's export row is its first
        // shown position plus the group rows placed before it. Example: top group A at 0 holds A1
        // at 0 and A2 at 2; the marks land at 0, 1 and 2+2=4. The depth-first walk emits marks in
        // rising order, which the binary search in rowAt needs.
        m_marks.push_back({int64_t(grp.first) + int64_t(m_marks.size()), g});
        for (int c : grp.children)
            walk(c);
    };
    for (int g : e.topGroups())
        walk(g);
    // Export rows are the shown data rows plus one row per group.
    m_rowCount += int64_t(m_marks.size());
}

int64_t GridExportSource::rowAt(int64_t r) const
{
    // Without groups, an export row is simply a shown position.
    if (m_marks.empty())
        return (*m_shown)[size_t(r)];
    // Marks at or before r: from where the last lookup ended while the
    // writer goes forward row by row, by a binary search after a jump.
    size_t k = m_markCursor;
    const size_t n = m_marks.size();
    // The cursor k counts the marks at or before the last row asked for. If mark k-1 lies past r,
    // the reader went back; if mark k+1 is at or before r, it skipped more than one mark. Both
    // cases fall back to the search, which yields the count of marks with at <= r.
    if ((k > 0 && m_marks[k - 1].at > r) || (k + 1 < n && m_marks[k + 1].at <= r))
        k = size_t(std::upper_bound(m_marks.begin(), m_marks.end(), r,
                                    [](int64_t v, const GroupMark &m) { return v < m.at; }) -
                   m_marks.begin());
    else if (k < n && m_marks[k].at <= r)
        ++k;
    m_markCursor = k;
    // r is a group row when the last counted mark stands on it; otherwise the k group rows before
    // it are subtracted. With marks at 0, 1 and 4, r=5 gives k=3 and shown position 2.
    if (k > 0 && m_marks[k - 1].at == r)
        return -(int64_t(m_marks[k - 1].group) + 1);
    return (*m_shown)[size_t(r - int64_t(k))];
}

// Defined here, so that the grid's assembly needs nothing of the export.
std::unique_ptr<xlsx::ExportSource> DataGrid::exportSource() const { return std::make_unique<GridExportSource>(*this); }

bool GridExportSource::isGroupRow(int64_t r, QString *caption, int *level) const
{
    const int64_t v = rowAt(r);
    if (v >= 0)
        return false;
    // -(g+1) encodes group g, so -1 stands for group 0.
    const GroupRow &g = m_groups[size_t(-v - 1)];
    if (caption)
        *caption = g.caption;
    if (level)
        *level = g.level;
    return true;
}

xlsx::Cell GridExportSource::cell(int64_t r, int c) const
{
    xlsx::Cell out;
    const int64_t row = rowAt(r);
    // Group rows carry no values; every column of one gets a default, empty cell.
    if (row < 0)
        return out;
    // Matched by table row, so the edited row takes its values from the copy made at construction,
    // wherever it lands in the export.
    if (row == m_pendingRow)
        return pendingCell(c);
    const pg::Column &col = m_table->column(m_columns[size_t(c)]);
    if (col.isNull(size_t(row)))
        return out;
    switch (col.type()) {
    case pg::FieldType::Number:
        out.kind = xlsx::CellKind::Number;
        out.number = col.number(size_t(row));
        break;
    case pg::FieldType::Integer:
        out.kind = xlsx::CellKind::Number;
        out.number = col.integer(size_t(row));
        break;
    case pg::FieldType::Boolean:
        out.kind = xlsx::CellKind::Boolean;
        out.boolean = col.boolean(size_t(row));
        break;
    case pg::FieldType::Date:
        out.kind = xlsx::CellKind::Date;
        // Dates and timestamps go out as spreadsheet serial numbers, which the column's number
        // format from the constructor shows as dates.
        out.number = excelSerialFromJulianDay(col.julianDay(size_t(row)));
        break;
    case pg::FieldType::Timestamp:
        out.kind = xlsx::CellKind::DateTime;
        out.number = excelSerialFromMsecs(col.msecs(size_t(row)));
        break;
    case pg::FieldType::String:
    case pg::FieldType::Text:
        out.kind = xlsx::CellKind::Text;
        out.text = col.text(size_t(row)); // lives in the table's arena
        break;
    }
    return out;
}

xlsx::Cell GridExportSource::pendingCell(int c) const
{
    xlsx::Cell out;
    const QVariant &v = m_pending[size_t(c)];
    // A null shown value gives an empty cell.
    if (v.isNull())
        return out;
    const pg::FieldType t = m_table->field(m_columns[size_t(c)]).type;
    // A string held for a non-text field is editor text the field cannot take, so it is not
    // converted. Any other variant is converted to the field's type. String and Text fields leave
    // the switch and reach the text path.
    const bool typed = v.typeId() != QMetaType::QString || t == pg::FieldType::String || t == pg::FieldType::Text;
    if (typed) {
        switch (t) {
        case pg::FieldType::Number:
        case pg::FieldType::Integer:
            out.kind = xlsx::CellKind::Number;
            out.number = v.toDouble();
            return out;
        case pg::FieldType::Boolean:
            out.kind = xlsx::CellKind::Boolean;
            out.boolean = v.toBool();
            return out;
        case pg::FieldType::Date:
            out.kind = xlsx::CellKind::Date;
            out.number = excelSerialFromJulianDay(v.toDate().toJulianDay());
            return out;
        case pg::FieldType::Timestamp:
            out.kind = xlsx::CellKind::DateTime;
            out.number = excelSerialFromMsecs(naiveMsecs(v.toDateTime()));
            return out;
        default: break;
        }
    }
    // Text, or what an editor holds that its field cannot take: as typed.
    out.kind = xlsx::CellKind::Text;
    // The returned view points into this member, so a pending text cell stays valid only until the
    // next pending cell is read.
    m_pendingText = v.toString().toUtf8();
    out.text = std::string_view(m_pendingText.constData(), size_t(m_pendingText.size()));
    return out;
}

} // namespace grid
