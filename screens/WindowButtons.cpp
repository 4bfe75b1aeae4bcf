/*
 * Builds the parts that summary windows share: bottom-row buttons, a row layout that pushes one
 * button to the far right, and read-only tables filled cell by cell. readOnlyTable makes a table
 * with no rows, so the caller sets the row count before setCell fills the cells.
 */
#include "WindowButtons.h"
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>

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
    // The stretch takes all free space, so `right` sits at the far end however many buttons `left`
    // holds, even none.
    row->addStretch(1);
    row->addWidget(right);
    return row;
}

// `header` must hold at least `columns` C strings, one caption per column, each read as Latin-1.
QTableWidget *readOnlyTable(QWidget *parent, const char *name, const char *const *header, int columns)
{
    auto *t = new QTableWidget(0, columns, parent);
    t->setObjectName(QLatin1String(name));
    QStringList labels;
    for (int c = 0; c < columns; ++c)
        labels << QLatin1String(header[c]);
    t->setHorizontalHeaderLabels(labels);
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows keep a fixed height of the font's height plus 6 pixels; a 16-pixel font gives 22-pixel
    // rows.
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::ContiguousSelection);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

void setCell(QTableWidget *table, int row, int column, const QString &text, bool bold, bool number)
{
    // The table takes ownership of the item once setItem stores it.
    auto *item = new QTableWidgetItem(text);
    if (bold) {
        QFont f = table->font();
        f.setBold(true);
        item->setFont(f);
    }
    if (number)
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(row, column, item);
}

} // namespace screens
