/*
 * Lists the articles with their units, weights and stockable flag in an editable grid, and doubles
 * as the modal article picker. The OK button is enabled only while a grid row is focused and
 * closes the dialog as accepted only in a modal showing; the caller then reads the picked article
 * from dsArticolearticol. showBrowse hides the button for a modeless showing.
 */
#include "u_fArticoleNomAmb.h"
#include "data/u_dmCon.h"
#include "packaging/Articles.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QPushButton>

TfArticoleNomAmb *fArticoleNomAmb = nullptr;

TfArticoleNomAmb::TfArticoleNomAmb(QWidget *parent)
    : TGridScreen(QStringLiteral("fArticoleNomAmb"), QStringLiteral("Articole"), QStringLiteral("Articole_"),
                  {QSize(931, 648), {88, 8}, {7, 613}, {88, 617}, {214, 617}, QRect(8, 39, 907, 562), true}, parent)
{
    dsArticole = new pg::Query(&dmCon->conKav, QStringLiteral("dsArticole"), this);
    dsArticole->setSql(packaging::articleListSql());
    dsArticole->setFields(packaging::articleListFields());
    dsArticole->setUpdateTable(packaging::articleTable(), packaging::articleKeyFields());
    setQuery(dsArticole);
    Grid->setColumns({{QStringLiteral("articol"), {}, 395},
                         {QStringLiteral("um"), {}, 45},
                         {QStringLiteral("um_coresp"), {}, 72},
                         {QStringLiteral("um_coresp2"), {}, 76},
                         {QStringLiteral("greutate_neta"), {}, 91},
                         {QStringLiteral("greutate_bruta"), {}, 99},
                         {QStringLiteral("da_nu_stocabil"), {}, 99}});

    ButtonOk = new QPushButton(QStringLiteral("OK"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setGeometry(824, 615, 91, 25);
    ButtonOk->setAutoDefault(false);
    anchor(ButtonOk, true, true);
    ui::on(ButtonOk, &QPushButton::clicked, this, [this] { ButtonOkClick(); });
    // The article given back is the focused row's, the one the operator
    // sees: none while a group line, or nothing, has the focus.
    ButtonOk->setEnabled(Grid->focusedRow() >= 0);
    ui::on(Grid, &grid::DataGrid::focusedRowChanged, this, [this](int row) { ButtonOk->setEnabled(row >= 0); });

    setTabOrder(Grid, ButtonCauta);
    setTabOrder(ButtonCauta, ButtonOk);
    setTabOrder(ButtonOk, ButtonExportExcel);
}

void TfArticoleNomAmb::showBrowse()
{
    // Hiding the button here means a later modal use has to make it visible again before showing.
    ButtonOk->hide();
    showScreen();
}

void TfArticoleNomAmb::ButtonOkClick()
{
    // Only a modal showing has a result to give, and only a focused row is one.
    if (isModal() && Grid->focusedRow() >= 0)
        done(QDialog::Accepted);
}

QString TfArticoleNomAmb::dsArticolearticol() const
{
    const int row = Grid->focusedRow();
    // An empty string is returned when the query is not open or no row is focused, rather than
    // reading a row at -1.
    if (!dsArticole->isActive() || row < 0)
        return QString();
    return dsArticole->value(row, dsArticole->fieldIndex(QStringLiteral("articol"))).toString();
}
