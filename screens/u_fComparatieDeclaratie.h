#pragma once
#include "declaration/Record.h"
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// What was declared for a period against what the report gives today, per
// article, unit and material; the operator copies it as text.
class TfComparatieDeclaratie : public QDialog {
    Q_OBJECT
public:
    explicit TfComparatieDeclaratie(QWidget *parent = nullptr);

    void setComparison(const QString &title, const declaration::Comparison &comparison);
    const declaration::Comparison &comparison() const { return m_comparison; }
    const QString &title() const { return m_title; }

    QLabel *LabelAntet;
    QTableWidget *TabelDiferente;
    QPushButton *ButtonCopiaza;
    QPushButton *ButtonInchide;

    void ButtonCopiazaClick();

private:
    QString m_title;
    declaration::Comparison m_comparison;
};
