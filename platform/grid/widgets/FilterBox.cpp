/*
 * A strip shown under the rows while a filter is set. It shows a description of the conditions,
 * built by describe, and emits signals from its clear and builder buttons for the owner to handle.
 * It starts hidden and is only shown through showConditions.
 */
#include "platform/grid/widgets/FilterBox.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/pg/Query.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace grid {

FilterBox::FilterBox(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("filterBox"));
    // Needed so the Window colour that setGridStyle sets is actually painted behind the strip.
    setAutoFillBackground(true);
    auto *fb = new QHBoxLayout(this);
    fb->setContentsMargins(4, 2, 4, 2);
    auto *clear = new QToolButton(this);
    clear->setObjectName(QStringLiteral("filterBoxClear"));
    clear->setText(QStringLiteral("\u2715"));
    clear->setToolTip(QStringLiteral("Clear the filter"));
    clear->setAccessibleName(clear->toolTip()); // its text is a bare cross
    connect(clear, &QToolButton::clicked, this, &FilterBox::clearRequested);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("filterBoxText"));
    auto *customize = new QToolButton(this);
    customize->setObjectName(QStringLiteral("filterBoxBuilder"));
    customize->setText(QStringLiteral("Customize..."));
    connect(customize, &QToolButton::clicked, this, &FilterBox::builderRequested);
    fb->addWidget(clear);
    fb->addWidget(m_text, 1);
    fb->addWidget(customize);
    // Hidden until showConditions receives at least one condition.
    hide();
}

void FilterBox::setGridStyle(const GridStyle &s)
{
    QPalette fp = palette();
    fp.setColor(QPalette::Window, s.filterBox);
    fp.setColor(QPalette::WindowText, s.filterBoxText);
    setPalette(fp);
}

void FilterBox::showConditions(const std::vector<FilterCondition> &conditions, const QString &text)
{
    m_text->setText(text);
    // The text is replaced even while hidden; an empty list hides the box.
    setVisible(!conditions.empty());
}

QString FilterBox::describe(const std::vector<FilterCondition> &conditions, const GridModel &model)
{
    const pg::Query *q = model.query();
    QStringList parts;
    for (const FilterCondition &c : conditions) {
        // These conditions are described by their stored value rather than by a column.
        if (c.rows) { // picked rows: their condition names itself
            parts << c.value;
            continue;
        }
        // Skips conditions without a query or with a column outside the table.
        if (!q || c.column < 0 || c.column >= q->table().columnCount())
            continue;
        const pg::FieldType t = q->table().field(c.column).type;
        QString part = model.caption(c.column) + u' ' + filterOpText(c.op);
        if (c.op != FilterOp::IsNull && c.op != FilterOp::IsNotNull) {
            QString v = c.value;
            // A LIKE from the filter row shows the trailing % that FilterBuilderDialog::addRow
            // also adds, so both describe the same pattern.
            if (c.fromFilterRow && c.op == FilterOp::Like && !v.endsWith(u'%'))
                v += u'%';
            const bool quoted = t == pg::FieldType::String || t == pg::FieldType::Text || t == pg::FieldType::Date ||
                                t == pg::FieldType::Timestamp;
            // Quoted values double their inner quotes, so it's becomes 'it''s'. Numbers and
            // booleans appear bare.
            part += u' ' + (quoted ? u'\'' + QString(v).replace(u'\'', QStringLiteral("''")) + u'\'' : v);
        }
        parts << part;
    }
    // An empty list gives an empty string.
    return parts.join(QStringLiteral(" AND "));
}

} // namespace grid
