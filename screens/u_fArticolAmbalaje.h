#pragma once
#include "GridScreen.h"

namespace pg { class Query; }

// The packaging kilograms per unit of each article, fully editable.
class TfArticolAmbalaje : public TGridScreen {
    Q_OBJECT
public:
    explicit TfArticolAmbalaje(QWidget *parent = nullptr);

    pg::Query *dsArticolAmbalaje;

    void cxGrid1DBTableView1articolPropertiesButtonClick();
};

extern TfArticolAmbalaje *fArticolAmbalaje;
