#pragma once
// The grid's filter conditions and the three places they are set and shown:
// the filter row and its drop-downs, the filter box, and the filter builder.
#include "platform/grid/engine/GridEngine.h"
#include <QObject>
#include <optional>

class QWidget;

namespace grid {

class FilterBox;
class FilterBuilderDialog;
class FilterHeader;
class GridModel;

class GridFilter : public QObject {
    Q_OBJECT
public:
    // dialogParent owns the builder dialogs; the filter talks to the header
    // and the box through their signals.
    GridFilter(GridModel *model, FilterHeader *header, FilterBox *box, QWidget *dialogParent);

    void setConditions(std::vector<FilterCondition> conditions);
    // As typed in the filter row's cell of a field.
    void setRowText(int field, const QString &text);
    // One condition for a field in place of its others (none: the field unfiltered).
    void setColumnCondition(int field, std::optional<FilterCondition> condition);
    // Conditions put back when the rows they were to show were refused: the
    // engine, the filter row and the box hold them again; no changed().
    void restore(std::vector<FilterCondition> conditions);
    QString description() const;
    // Shown without blocking, over the given fields.
    FilterBuilderDialog *openBuilder(const std::vector<int> &fields);

Q_SIGNALS:
    void changed(); // the engine holds new conditions; its rows are not rebuilt yet

private:
    void apply(std::vector<FilterCondition> conditions, bool fromRow);
    void put(std::vector<FilterCondition> conditions, bool fromRow);
    GridModel *m_model;
    FilterHeader *m_header;
    FilterBox *m_box;
    QWidget *m_dialogParent;
};

} // namespace grid
