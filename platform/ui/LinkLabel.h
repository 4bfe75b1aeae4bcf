#pragma once
// A label that is a link: a screen reader reads it as one (role link, its
// text as its name, "press" follows it), and one Tab reaches it, its link
// taking the keyboard at once, as a link does in a browser.
#include <QLabel>

namespace ui {

class LinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit LinkLabel(QWidget *parent = nullptr);
    // The first link of the text, as the label holds it.
    QString firstLink() const;

protected:
    void focusInEvent(QFocusEvent *e) override;
};

} // namespace ui
