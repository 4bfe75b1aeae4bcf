#pragma once
#include "GridScreen.h"
#include <QStringList>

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

    void cxGrid1DBTableView1articolPropertiesButtonClick();
    // A workbook of the articles the grid shows (all of the table when no
    // filter narrows it), to be filled and imported.
    void ButtonSablonExcelClick();
    // A workbook or CSV read, previewed, and on "Aplica" written in one transaction.
    void ButtonImportExcelClick();
    // The changes of the focused article, newest first.
    void ButtonIstoricClick();

    // The 35 packaging columns, in their declared order.
    static QStringList packagingColumns();
    // "kg_ambalaj_primar_continut_periculos_plastic_pet" -> "kgAmbalajPrimarContinutPericulos_PlasticPet"
    static QString packagingCaption(const QString &column);

protected:
    void beforeSearch() override;

private:
    QString m_changeLogCheckedFor; // the company database last asked about its change log
};

extern TfArticolAmbalaje *fArticolAmbalaje;
