/*
 * Makes a filter check box start unset (partially checked) and cycle unset, checked, unchecked on
 * each click.
 */
#include "platform/grid/widgets/TriStateFilter.h"

namespace grid {

TriStateFilter::TriStateFilter(QWidget *parent) : QCheckBox(parent)
{
    setTristate(true);
    setCheckState(Qt::PartiallyChecked);
}

void TriStateFilter::nextCheckState()
{
    // Replaces the base class's order, so a click from unset first selects checked.
    switch (checkState()) {
    case Qt::PartiallyChecked: setCheckState(Qt::Checked); break;
    case Qt::Checked: setCheckState(Qt::Unchecked); break;
    case Qt::Unchecked: setCheckState(Qt::PartiallyChecked); break;
    }
}

} // namespace grid
