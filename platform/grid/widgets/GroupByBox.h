#pragma once
// The strip above the headers: "Drag a column header here to group by that
// column", or one chip per grouped column; owns the grouping's drops and removals.
#include "platform/grid/widgets/GridStyle.h"
#include <QFrame>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;

namespace grid {

// What a header carries when it is dragged: the field's number.
inline constexpr char kColumnMime[] = "application/x-wpelvaro-grid-column";

class GroupByBox : public QFrame {
    Q_OBJECT
public:
    explicit GroupByBox(QWidget *parent);
    // The grouped fields in order, with their captions.
    void setGroups(const std::vector<std::pair<int, QString>> &fieldsAndCaptions);
    void setGridStyle(const GridStyle &s);

Q_SIGNALS:
    // The grouping the operator asked for: a column dropped in, or a chip's removal.
    void groupingChanged(const std::vector<int> &fields);

protected:
    void dragEnterEvent(QDragEnterEvent *e) override;
    void dragMoveEvent(QDragMoveEvent *e) override;
    void dropEvent(QDropEvent *e) override;

private:
    QHBoxLayout *m_layout;
    QLabel *m_hint;
    std::vector<int> m_fields;
    std::vector<QWidget *> m_chips;
};

} // namespace grid
