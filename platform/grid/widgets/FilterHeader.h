#pragma once
// The column headers with the filter row under them: one cell per column laid
// along the sections, the values drop-down and menu of each header, sort clicks.
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/GridStyle.h"
#include <QHeaderView>
#include <functional>
#include <vector>

class QLabel;
class QMenu;

namespace pg {
enum class FieldType : uint8_t;
}

namespace grid {

// Columns are named by their field; section f + 1 shows field f, section 0 is
// the row indicator.
class FilterHeader : public QHeaderView {
    Q_OBJECT
public:
    // The distinct values of a field as shown, at most max of them.
    using ValueSource = std::function<QStringList(int field, int max)>;

    explicit FilterHeader(QWidget *parent);
    void setGridStyle(const GridStyle &style);
    void setValueSource(ValueSource source) { m_values = std::move(source); }

    void setFilterCells(const std::vector<pg::FieldType> &types);
    QWidget *filterCell(int field) const;
    void setCellText(int field, const QString &text);
    QString cellText(int field) const;
    // The cells show the filter row's part of these conditions.
    void showConditions(const std::vector<FilterCondition> &conditions);

    // Order, visibility and widths (0: a default) of the fields' columns.
    void setColumnLayout(const std::vector<int> &order, const std::vector<bool> &shown, const std::vector<int> &widths);
    void setSortState(int field, Qt::SortOrder order); // field -1: unsorted

    // The values drop-down of a field: (All), (Blanks), (Non blanks), then the values.
    QMenu *valuesMenu(int field, QWidget *parent);

    QLabel *placeholder() const { return m_placeholder; }
    int baseHeight() const;
    int filterRowHeight() const;
    QRect dropDownRect(int section) const;
    QSize sizeHint() const override;
    void setModel(QAbstractItemModel *model) override;
    void relayout();

Q_SIGNALS:
    void conditionChanged(int field, const QString &text); // typed in the filter row
    void conditionPicked(int field, const grid::FilterCondition &condition); // from the values drop-down
    void conditionCleared(int field);                                       // "(All)"
    void sortRequested(int field, Qt::SortOrder order);
    void clearSortRequested();
    void groupRequested(int field);
    void clearGroupingRequested();

protected:
    void paintSection(QPainter *p, const QRect &rect, int logicalIndex) const override;
    void updateGeometries() override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;
    void contextMenuEvent(QContextMenuEvent *e) override;
    bool eventFilter(QObject *obj, QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void changeEvent(QEvent *e) override;

private:
    void updatePlaceholder();
    void nameCells();
    void onSectionClicked(int section);
    void showHeaderMenu(int field, const QPoint &globalPos);
    std::vector<QWidget *> m_cells;
    QLabel *m_placeholder;
    ValueSource m_values;
    // The platform header's own size hint, kept until the font, the style,
    // the captions or the sections change: it asks the style sheet for every
    // section, and a grouping's wider indicator column asked again each time.
    mutable QSize m_baseHint;
    QSize baseHint() const;
    int m_sortField = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_pressSection = -1;
    QPoint m_pressPos;
    bool m_suppressClick = false;
};

} // namespace grid
