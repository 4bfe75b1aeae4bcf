#pragma once
#include "GridScreen.h"

namespace pg { class Query; }

// The packaging kilograms per unit of each article, fully editable.
class TfArticolAmbalaje : public TGridScreen {
    Q_OBJECT
public:
    explicit TfArticolAmbalaje(QWidget *parent = nullptr);

    pg::Query *dsArticolAmbalaje;

    void ArticolPickClick();
    // Shows the screen on the row of an article (searching first when it
    // has no rows yet, clearing a filter that hides it); says so when the
    // article has no packaging row.
    void showArticle(const QString &article);
};

extern TfArticolAmbalaje *fArticolAmbalaje;
