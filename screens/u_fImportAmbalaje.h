#pragma once
#include "packaging/Packaging.h"
#include <QDialog>
#include <QStringList>
#include <vector>

class QLabel;
class QPushButton;
class QTableView;

// Rows of text for a read-only table: the import's preview and the history.
class TTextRows;

// What an import would change, before anything is written: the counts, then
// every row that is new, changed or refused with its details. "Aplica"
// closes with OK; the refused rows can be copied as text.
class TfImportAmbalaje : public QDialog {
    Q_OBJECT
public:
    TfImportAmbalaje(const packaging::Preview &preview, QWidget *parent = nullptr);
    QLabel *LabelNumarari;
    QTableView *GridRanduri;
    QPushButton *ButtonCopiazaRefuzate;
    QPushButton *ButtonAplica;
    QPushButton *ButtonRenunta;

    void ButtonCopiazaRefuzateClick();

private:
    const packaging::Preview &m_preview;
};

// The changes of one article, newest first.
class TfIstoricAmbalaje : public QDialog {
    Q_OBJECT
public:
    TfIstoricAmbalaje(const QString &article, const std::vector<packaging::HistoryEntry> &entries, QWidget *parent = nullptr);
    QLabel *LabelArticol;
    QTableView *GridIstoric;
};

// The texts shown for a preview's rows (all but the unchanged), column by column.
std::vector<QStringList> previewTable(const packaging::Preview &preview);
