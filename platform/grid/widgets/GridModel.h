#pragma once
// The rows of a query as the view shows them, in the engine's order, and the
// columns' captions and display formats as the screen declared them.
#include "platform/grid/engine/GridEngine.h"
#include <QAbstractItemModel>
#include <vector>

namespace pg {
class Query;
}

namespace grid {

// A column as a screen declares it. Fields of the query that no column names
// are fetched but not shown.
struct GridColumn {
    QString fieldName;
    QString caption;        // empty: the field name
    int widthPx = 0;        // 0: a default width
    QString displayFormat;  // QDate/QDateTime::toString pattern for dates and timestamps
    bool visible = true;
};

// The display lines of a query as a table: row i of the model is the
// engine's line i, a row of the query or a group line. Column 0 is the
// indicator column; column c + 1 shows field c. Nothing has a parent: a group
// line is a row that knows it is one (GroupRole), and opening it inserts the
// lines it holds after it. The engine decides everything: the model only
// translates.
class GridModel : public QAbstractItemModel {
    Q_OBJECT
public:
    struct ColumnMeta {
        QString caption;
        QString displayFormat;
    };
    enum Role { LogicalRowRole = Qt::UserRole + 1, GroupRole, FieldTypeRole, MarkedRole, GroupLevelRole, GroupOpenRole };

    // Rows the view paints in the warning colour (per table row, non-zero =
    // marked); an empty vector marks none.
    void setRowMarks(std::vector<uint8_t> marks) { m_marks = std::move(marks); }
    bool rowMarked(int row) const { return row >= 0 && size_t(row) < m_marks.size() && m_marks[size_t(row)] != 0; }

    // The engine is its owner's; the model lays out what the engine computed
    // and tells the view of it.
    explicit GridModel(GridEngine &engine, QObject *parent = nullptr);

    void setQuery(pg::Query *q);
    // A field by name: the table's, or before the first open the declared one; -1 when unknown.
    int fieldIndex(const QString &name) const;
    int requireField(const QString &name) const; // throws the data layer's "Field '%s' not found"
    // Captions and display formats of the declared columns (none declared: every
    // field, as it comes); returns where the header puts them.
    struct ColumnLayout {
        std::vector<int> order;   // fields in their order on screen
        std::vector<bool> shown;  // per field
        std::vector<int> widths;  // per field, 0 for a default
        std::vector<QString> formats; // per field, as declared
    };
    ColumnLayout applyColumns(const std::vector<GridColumn> &columns);
    pg::Query *query() const { return m_query; }
    const GridEngine &engine() const { return m_engine; }
    std::vector<ColumnMeta> &meta() { return m_meta; }
    const std::vector<ColumnMeta> &meta() const { return m_meta; }
    bool grouped() const { return !m_engine.topGroups().empty(); }

    static int fieldOf(int modelColumn) { return modelColumn - 1; }
    static int columnOf(int field) { return field + 1; }

    int logicalRow(const QModelIndex &index) const; // -1 for group lines
    int groupId(const QModelIndex &index) const;    // -1 for row lines
    QModelIndex indexOfRow(int row, int column) const; // invalid when hidden in a closed group
    QModelIndex indexOfGroup(int group) const;         // invalid when hidden in a closed group
    bool groupOpen(int group) const;
    // Opens or closes a group; its lines come or go after its own line.
    void setGroupOpen(int group, bool open);
    // Opens every group around a row, so that the row has a line.
    void revealRow(int row);
    // A group by its values and those of the groups around it, which a
    // rebuild keeps; findGroup gives the group of such a path (-1: none).
    QString groupPath(int group) const;
    int findGroup(const QString &path) const;
    // The engine works the rows out again; the groups that were open (by
    // their values) open again.
    void rebuild();
    QString groupCaption(int group) const;
    QString cellText(int row, int field) const;
    QString caption(int field) const;
    QString displayFormat(int field) const; // as the screen declared it; empty: the locale's

    // Wrappers so the grid can tell the view what the engine did.
    void beginRebuild() { beginResetModel(); }
    void endRebuild() { endResetModel(); }
    void rowInsertedFlat(int row, int visiblePos);
    void rowRemovedFlat(int row);
    void rowRefreshed(int row);

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    std::vector<uint8_t> m_marks;
    QString groupValue(int group) const;
    QString groupStep(int group) const;
    pg::Query *m_query = nullptr;
    GridEngine &m_engine;
    std::vector<ColumnMeta> m_meta;
};

} // namespace grid
