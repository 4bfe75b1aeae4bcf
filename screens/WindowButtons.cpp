#include "WindowButtons.h"
#include <QHBoxLayout>
#include <QPushButton>

namespace screens {

QPushButton *windowButton(QWidget *parent, const QString &text, const QString &name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> left, QPushButton *right)
{
    auto *row = new QHBoxLayout;
    for (QPushButton *b : left)
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(right);
    return row;
}

} // namespace screens
