/*
 * Declares the summary window: setSummary fills its labels and two tables from a
 * DeclarationSummary and keeps a copy, which summary() returns and the copy button uses.
 */
#pragma once
#include "declaration/Summary.h"
#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

// The summary window: a snapshot of the report when it was asked for.
class TfSumarDeclaratie : public QDialog {
    Q_OBJECT
public:
    explicit TfSumarDeclaratie(QWidget *parent = nullptr);

    void setSummary(const DeclarationSummary &summary, const QColor &warning);
    const DeclarationSummary &summary() const { return m_summary; }

    QLabel *LabelAntet;
    QLabel *LabelFiltru;
    QTableWidget *TabelMateriale;
    QLabel *LabelCalitate;
    QTableWidget *TabelSemnalari;
    QPushButton *ButtonCopiaza;
    QPushButton *ButtonInchide;

    void ButtonCopiazaClick();

private:
    // The last summary given; default-constructed until setSummary runs.
    DeclarationSummary m_summary;
};
