#pragma once
// The footer under the columns: draws each column's sum in a cell laid along
// the header's section, and follows the header as sections move and resize.
#include "platform/grid/widgets/GridStyle.h"
#include <QPointer>
#include <QWidget>
#include <map>

class QHeaderView;

namespace grid {

class FooterStrip : public QWidget {
    Q_OBJECT
public:
    FooterStrip(QHeaderView *header, QWidget *parent);
    void setGridStyle(const GridStyle &s);
    // Text under each header section that has a sum; the others stay empty.
    void setSums(std::map<int, QString> sums);
    const std::map<int, QString> &sums() const { return m_sums; }
    QHeaderView *header() const { return m_header; }
    // Where the cell of a section is drawn; empty when the section is hidden.
    QRect cellRect(int section) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    QPointer<QHeaderView> m_header;
    std::map<int, QString> m_sums;
    QColor m_background, m_text;
    QFont m_font;
};

} // namespace grid
