#pragma once
// The box under the rows while a filter is set: the conditions as text, a
// button that clears them and one that opens the filter builder.
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/GridStyle.h"
#include <QFrame>

class QLabel;

namespace grid {

class GridModel;

class FilterBox : public QFrame {
    Q_OBJECT
public:
    explicit FilterBox(QWidget *parent);
    void setGridStyle(const GridStyle &s);
    // Shown while there are conditions, with their text.
    void showConditions(const std::vector<FilterCondition> &conditions, const QString &text);
    // "caption LIKE 'ab%' AND cant = 10": the conditions as the box writes them.
    static QString describe(const std::vector<FilterCondition> &conditions, const GridModel &model);

Q_SIGNALS:
    void clearRequested();
    void builderRequested();

private:
    QLabel *m_text;
};

} // namespace grid
