#pragma once
#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QTableWidget;
class QWidget;

namespace screens {

// A button of a window's bottom row, named for tests and scripts; none is the
// default, so Enter in a table never presses one by surprise.
QPushButton *windowButton(QWidget *parent, const QString &text, const QString &name);

// The bottom row: `left` in order, then `right` at the far end.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> left, QPushButton *right);

// A table of a summary window: read-only, captioned, rows of one line each,
// columns as wide as their contents.
QTableWidget *readOnlyTable(QWidget *parent, const char *name, const char *const *header, int columns);
// A cell of such a table, bold in a subtotal, numbers aligned right.
void setCell(QTableWidget *table, int row, int column, const QString &text, bool bold, bool number);

} // namespace screens
