#pragma once
#include "declaration/Whole.h"
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

// The whole declaration of a period in the form's shape: every material,
// primary and secondary with transport, total, of which reusable and with
// hazardous content, in kilograms and tonnes; the doubts about the lines and
// the articles whose parts stand above their totals, each one a way to its
// packaging row.
class TfDeclaratieCompleta : public QDialog {
    Q_OBJECT
public:
    explicit TfDeclaratieCompleta(QWidget *parent = nullptr);

    void setDeclaration(const declaration::WholeDeclaration &d, const QColor &warning);
    const declaration::WholeDeclaration &declaration() const { return m_declaration; }
    // Where the link of a flagged article leads: its packaging row.
    void setOpenArticle(std::function<void(const QString &article)> open) { m_openArticle = std::move(open); }

    QLabel *LabelAntet;
    QTableWidget *TabelDeclaratie;
    QLabel *LabelCalitate;
    QTableWidget *TabelPesteTotal;
    QPushButton *ButtonArticol;
    QPushButton *ButtonCopiaza;
    QPushButton *ButtonInchide;

    void ButtonCopiazaClick();
    // Opens the packaging row of the flagged article of the current row.
    void ButtonArticolClick();

private:
    declaration::WholeDeclaration m_declaration;
    std::function<void(const QString &)> m_openArticle;
};
