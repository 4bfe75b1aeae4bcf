/*
 * Accepts dragged column headers and shows one removable chip per grouped field, but never changes
 * the grouping itself: a drop or a chip click only emits the field list it wants. m_fields changes
 * only in setGroups, so that list is built from the grouping last set.
 */
#include "platform/grid/widgets/GroupByBox.h"
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>
#include <algorithm>

namespace grid {

GroupByBox::GroupByBox(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("groupByBox"));
    setAcceptDrops(true);
    setAutoFillBackground(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(6, 4, 6, 4);
    m_hint = new QLabel(QStringLiteral("Drag a column header here to group by that column"), this);
    m_hint->setObjectName(QStringLiteral("groupByHint"));
    m_layout->addWidget(m_hint);
    m_layout->addStretch(1);
}

void GroupByBox::setGridStyle(const GridStyle &s)
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, s.groupByBox);
    pal.setColor(QPalette::WindowText, s.groupByBoxText);
    setPalette(pal);
}

void GroupByBox::setGroups(const std::vector<std::pair<int, QString>> &groups)
{
    // A chip may be the sender of the click that led here: it goes once its signal is done.
    for (QWidget *w : m_chips) {
        m_layout->removeWidget(w);
        w->hide();
        // Clearing the name means that, until the deferred delete runs, only the new chip carries
        // a given groupChip_ name.
        w->setObjectName(QString());
        w->deleteLater();
    }
    m_chips.clear();
    m_fields.clear();
    // The hint shows only while nothing is grouped.
    m_hint->setVisible(groups.empty());
    int pos = 0;
    for (const auto &[field, caption] : groups) {
        auto *chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("groupChip_%1").arg(field));
        chip->setText(caption + QStringLiteral("  \u2715"));
        chip->setToolTip(QStringLiteral("Remove grouping"));
        // Read as its column, not with the cross; the tool tip tells what a click does.
        chip->setAccessibleName(caption);
        chip->setAccessibleDescription(chip->toolTip());
        chip->setAutoRaise(false);
        const int f = field;
        // Reads m_fields at click time and drops this chip's field, so clicking 3 on [1,3,5] emits
        // [1,5].
        connect(chip, &QToolButton::clicked, this, [this, f] {
            std::vector<int> rest = m_fields;
            rest.erase(std::remove(rest.begin(), rest.end(), f), rest.end());
            Q_EMIT groupingChanged(rest);
        });
        // Chips go in from index 0, ahead of the hidden hint and the stretch, in the order given.
        m_layout->insertWidget(pos++, chip);
        m_chips.push_back(chip);
        m_fields.push_back(field);
    }
}

void GroupByBox::dragEnterEvent(QDragEnterEvent *e)
{
    // Only header drags carrying a field number are offered the drop.
    if (e->mimeData()->hasFormat(QString::fromLatin1(kColumnMime)))
        e->acceptProposedAction();
}

void GroupByBox::dragMoveEvent(QDragMoveEvent *e)
{
    if (e->mimeData()->hasFormat(QString::fromLatin1(kColumnMime)))
        e->acceptProposedAction();
}

void GroupByBox::dropEvent(QDropEvent *e)
{
    bool ok = false;
    const int field = e->mimeData()->data(QString::fromLatin1(kColumnMime)).toInt(&ok);
    // A payload that is not a number is left unaccepted and ignored.
    if (!ok)
        return;
    e->acceptProposedAction();
    // The drop is accepted even here, but nothing is emitted.
    if (std::find(m_fields.begin(), m_fields.end(), field) != m_fields.end())
        return; // grouped already
    // The new field groups last, so dropping 5 on [1,3] emits [1,3,5].
    std::vector<int> fields = m_fields;
    fields.push_back(field);
    Q_EMIT groupingChanged(fields);
}

} // namespace grid
