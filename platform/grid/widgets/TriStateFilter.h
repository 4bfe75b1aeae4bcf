#pragma once
// The filter row's cell for a yes/no column: a check box whose third state
// means "no condition" (unset, checked, unchecked, unset...).
#include <QCheckBox>

namespace grid {

class TriStateFilter : public QCheckBox {
    Q_OBJECT
public:
    explicit TriStateFilter(QWidget *parent);

protected:
    void nextCheckState() override;
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

} // namespace grid
