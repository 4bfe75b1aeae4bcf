#pragma once
// A snapshot of what a grid shows, for the workbook writer: the shown columns
// in their order, the rows passing the filter in view order with every group
// expanded, a row being edited as typed, and the footer sums.
#include "platform/xlsx/ExportSource.h"
#include <QVariant>
#include <QString>
#include <string>
#include <vector>

namespace pg {
class Table;
}

namespace grid {

class DataGrid;

// Reads the grid through its public interface only.
class GridExportSource : public xlsx::ExportSource {
public:
    explicit GridExportSource(const DataGrid &grid);

    int columnCount() const override { return int(m_columns.size()); }
    xlsx::ColumnSpec column(int c) const override { return m_specs[size_t(c)]; }
    int64_t rowCount() const override { return m_rowCount; }
    bool isGroupRow(int64_t r, QString *caption, int *level) const override;
    xlsx::Cell cell(int64_t r, int c) const override;
    bool hasFooter() const override { return m_hasFooter; }
    std::optional<double> footerValue(int c) const override { return m_footer[size_t(c)]; }

private:
    xlsx::Cell pendingCell(int c) const;
    struct GroupRow {
        QString caption;
        int level;
    };
    const pg::Table *m_table;
    std::vector<int> m_columns; // fields
    std::vector<xlsx::ColumnSpec> m_specs;
    // table row shown at export row r, or -(group + 1) for a group's row
    int64_t rowAt(int64_t r) const;
    // The rows are read in place from the engine's shown rows, which do not
    // change while the workbook is written (the grid is frozen), so the
    // export adds nothing per line. With groups, every group expanded, the
    // shown rows come in their order with a group's row before what it
    // holds: only where each group's row stands is kept.
    const std::vector<int> *m_shown = nullptr;
    int64_t m_rowCount = 0;
    struct GroupMark {
        int64_t at;  // export row of the group's own row
        int group;
    };
    std::vector<GroupMark> m_marks; // by export row
    mutable size_t m_markCursor = 0; // the writer reads row after row: where the last lookup ended
    std::vector<GroupRow> m_groups;
    std::vector<std::optional<double>> m_footer;
    bool m_hasFooter = false;
    int64_t m_pendingRow = -1;          // table row shown with an edit not yet posted
    std::vector<QVariant> m_pending;     // its values as shown, per exported column
    mutable QByteArray m_pendingText;    // the text of the last such cell read
};

} // namespace grid
