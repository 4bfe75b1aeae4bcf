#pragma once
#include "GridScreen.h"

class QPushButton;

namespace pg { class Query; }

// The packaging kilograms per unit of each article, fully editable.
class TfArticolAmbalaje : public TGridScreen {
    Q_OBJECT
public:
    explicit TfArticolAmbalaje(QWidget *parent = nullptr);

    pg::Query *dsArticolAmbalaje;

    QPushButton *ButtonSablonExcel;
    QPushButton *ButtonImportExcel;
    QPushButton *ButtonIstoric;

    void ArticolPickClick();
    // Shows the screen on the row of an article (searching first when it
    // has no rows yet, clearing a filter that hides it); says so when the
    // article has no packaging row.
    void showArticle(const QString &article);

    // A workbook of the articles the grid shows (all of the table when no
    // filter narrows it), to be filled and imported.
    void ButtonSablonExcelClick();
    // A workbook or CSV read, previewed, and on "Aplica" written in one transaction.
    void ButtonImportExcelClick();
    // The changes of the focused article, newest first.
    void ButtonIstoricClick();

protected:
    void beforeSearch() override;

private:
    QString m_changeLogCheckedFor; // the company database last asked about its change log
};

extern TfArticolAmbalaje *fArticolAmbalaje;
