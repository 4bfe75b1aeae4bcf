#include "u_fArticolAmbalaje.h"
#include "u_fArticoleNomAmb.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "packaging/ArticlePackaging.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/Query.h"
#include <QPushButton>

TfArticolAmbalaje *fArticolAmbalaje = nullptr;

namespace {
// Screen widths of the packaging columns, in declared order.
const int kWidths[35] = {182, 200, 217, 173, 178, 196, 179,
                         216, 238, 254, 211, 210, 231, 213,
                         254, 281, 290, 255, 249, 264, 249,
                         200, 227, 239, 200, 200, 219, 200,
                         232, 253, 268, 233, 232, 246, 240};
} // namespace

TfArticolAmbalaje::TfArticolAmbalaje(QWidget *parent)
    : TGridScreen(QStringLiteral("fArticolAmbalaje"), QStringLiteral("Articol ambalaje"), QStringLiteral("ArticolAmbalaje_"),
                  {QSize(1348, 638), {160, 8}, {257, 8}, {338, 13}, {464, 13}, QRect(8, 39, 1332, 591), false}, parent)
{
    dsArticolAmbalaje = new pg::Query(&dmCon->conKav, QStringLiteral("dsArticolAmbalaje"), this);
    dsArticolAmbalaje->setSql(packaging::selectSql());
    dsArticolAmbalaje->setFields(packaging::fields());
    dsArticolAmbalaje->setUpdateTable(packaging::table(), packaging::keyFields());
    setQuery(dsArticolAmbalaje);

    std::vector<grid::GridColumn> columns{{QStringLiteral("articol"), {}, 287},
                                          {QStringLiteral("data_ins"), {}, 116, QStringLiteral("dd.MM.yyyy HH:mm:ss")}};
    const QStringList kg = packaging::columns();
    for (int i = 0; i < kg.size(); ++i)
        columns.push_back({kg[i], packaging::caption(kg[i]), kWidths[i]});
    Grid->setColumns(columns);
    Grid->setColumnButton(QStringLiteral("articol"), [this] { ArticolPickClick(); });

    setTabOrder(Grid, ButtonCauta);
    setTabOrder(ButtonCauta, ButtonExportExcel);
}

void TfArticolAmbalaje::ArticolPickClick()
{
    fArticoleNomAmb->ButtonOk->setVisible(true);
    if (fArticoleNomAmb->showModal() != 1)
        return;
    pg::Query *q = dsArticolAmbalaje;
    if (!q->isActive())
        throw AppError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (!q->isEditing()) {
        if (q->recordCount() == 0)
            q->insert(0);
        else
            q->edit();
    }
    q->setValue(QStringLiteral("articol"), fArticoleNomAmb->dsArticolearticol());
}

void TfArticolAmbalaje::showArticle(const QString &article)
{
    showScreen();
    if (!dsArticolAmbalaje->isActive())
        ButtonCautaClick();
    const pg::Table &t = dsArticolAmbalaje->table();
    const int column = t.indexOf(QStringLiteral("articol"));
    const QByteArray name = article.toUtf8();
    for (size_t r = 0; column >= 0 && r < t.rowCount(); ++r) {
        if (t.column(column).isNull(r) || t.column(column).text(r) != std::string_view(name.constData(), size_t(name.size())))
            continue;
        if (Grid->visibleIndexOf(int(r)) < 0)
            Grid->clearFilter();
        Grid->setFocusedRow(int(r));
        Grid->setFocus();
        return;
    }
    throw AppError(QStringLiteral("Articolul \"%1\" nu are rand in articol ambalaje; cautati din nou").arg(article));
}
