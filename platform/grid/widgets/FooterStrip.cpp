/*
 * Paints per-column sums in a strip whose cells line up under a QHeaderView's sections, and
 * repaints whenever the header's sections resize or move or its geometries change. cellRect maps a
 * section to strip coordinates; painting skips any section it returns empty for (hidden, out of
 * range, or with no header left).
 */
#include "platform/grid/widgets/FooterStrip.h"
#include <QHeaderView>
#include <QPainter>

namespace grid {

FooterStrip::FooterStrip(QHeaderView *header, QWidget *parent) : QWidget(parent), m_header(header)
{
    setObjectName(QStringLiteral("gridFooter"));
    // Starts with the default style, so the colours and the font are set before the first paint.
    setGridStyle(GridStyle());
    connect(header, &QHeaderView::sectionResized, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::sectionMoved, this, qOverload<>(&QWidget::update));
    connect(header, &QHeaderView::geometriesChanged, this, qOverload<>(&QWidget::update));
}

void FooterStrip::setGridStyle(const GridStyle &s)
{
    m_background = s.footer;
    m_text = s.footerText;
    m_font = s.footerFont;
    setFont(s.footerFont);
    // The height hint follows the font, so the layout is told to ask for it again.
    updateGeometry();
    update();
}

void FooterStrip::setSums(std::map<int, QString> sums)
{
    m_sums = std::move(sums);
    update();
}

QSize FooterStrip::sizeHint() const { return QSize(100, QFontMetrics(m_font).height() + 8); }

QRect FooterStrip::cellRect(int section) const
{
    const QHeaderView *h = m_header;
    if (!h || section < 0 || section >= h->count() || h->isSectionHidden(section))
        return {};
    // The header's sections are measured in its viewport; the strip may start elsewhere.
    const int dx = h->viewport()->mapTo(window(), QPoint(0, 0)).x() - mapTo(window(), QPoint(0, 0)).x();
    return QRect(dx + h->sectionViewportPosition(section), 0, h->sectionSize(section), height());
}

void FooterStrip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), m_background);
    p.setFont(m_font);
    p.setPen(m_text);
    for (const auto &[section, text] : m_sums) {
        const QRect r = cellRect(section);
        if (r.isEmpty())
            continue;
        // The text is right-aligned, 3 px in from the left and 4 px from the right, and a grey
        // frame is drawn 1 px inside the cell.
        p.drawText(r.adjusted(3, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, text);
        p.save();
        p.setPen(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(r.adjusted(1, 1, -2, -2));
        p.restore();
    }
}

} // namespace grid
