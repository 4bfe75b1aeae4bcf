#pragma once
#include <QString>
#include <initializer_list>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace screens {

// A button of a window's bottom row, named for tests and scripts; none is the
// default, so Enter in a table never presses one by surprise.
QPushButton *windowButton(QWidget *parent, const QString &text, const QString &name);

// The bottom row: `left` in order, then `right` at the far end.
QHBoxLayout *buttonRow(std::initializer_list<QPushButton *> left, QPushButton *right);

} // namespace screens
