#pragma once
#include "declaration/Record.h"
#include <QDialog>
#include <vector>

class QPushButton;
class QTableWidget;
class TfSumarDeclaratie;

// Every declaration filed in the company's database, newest first; the
// declared summary of any of them in the summary window's layout.
class TfDeclaratii : public QDialog {
    Q_OBJECT
public:
    explicit TfDeclaratii(QWidget *parent = nullptr);

    void setDeclarations(std::vector<declaration::Declared> list, const QString &company, const QColor &warning);
    const std::vector<declaration::Declared> &declarations() const { return m_list; }

    QTableWidget *TabelDeclaratii;
    QPushButton *ButtonSumar;
    QPushButton *ButtonExportExcel;
    QPushButton *ButtonInchide;
    TfSumarDeclaratie *fSumarDeclaratie = nullptr;

    // The summary of the selected declaration.
    void ButtonSumarClick();
    // A workbook of the list, with the selected declaration's summary as its second sheet.
    void ButtonExportExcelClick();

private:
    const declaration::Declared &selected() const;
    std::vector<declaration::Declared> m_list;
    QString m_company;
    QColor m_warning;
};
