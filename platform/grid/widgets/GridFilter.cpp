/*
 * Keeps the engine's filter conditions in step with the filter row and its drop-downs, the filter
 * box and the builder dialog. Each user change goes through apply, which stores the list with put
 * and then emits changed(). restore uses put alone, so no changed() follows it. put hands the list
 * to the engine, then shows what the engine holds in the header (unless it was typed in the row)
 * and in the box together with its description.
 */
#include "platform/grid/widgets/GridFilter.h"
#include "platform/grid/widgets/FilterBox.h"
#include "platform/grid/widgets/FilterBuilder.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <algorithm>

namespace grid {

GridFilter::GridFilter(GridModel *model, FilterHeader *header, FilterBox *box, QWidget *dialogParent)
    : QObject(dialogParent), m_model(model), m_header(header), m_box(box), m_dialogParent(dialogParent)
{
    // Supplies a field's drop-down with at most max distinct rows from the engine, each formatted
    // as its cell would be with the field's display format.
    header->setValueSource([model](int field, int max) {
        QStringList out;
        for (int r : model->engine().distinctRows(field, max))
            out << formatCell(model->query()->table().column(field), size_t(r), model->displayFormat(field));
        return out;
    });
    ui::on(header, &FilterHeader::conditionChanged, this, [this](int f, const QString &text) { setRowText(f, text); });
    ui::on(header, &FilterHeader::conditionPicked, this, [this](int f, const FilterCondition &c) { setColumnCondition(f, c); });
    ui::on(header, &FilterHeader::conditionCleared, this, [this](int f) { setColumnCondition(f, std::nullopt); });
    ui::on(box, &FilterBox::clearRequested, this, [this] { setConditions({}); });
}

void GridFilter::setConditions(std::vector<FilterCondition> conditions) { apply(std::move(conditions), false); }

void GridFilter::setRowText(int field, const QString &text)
{
    // Only String and Text fields get the typed text treated as text, which withRowCondition is
    // told through textual.
    const pg::FieldType t = m_model->query()->table().field(field).type;
    const bool textual = t == pg::FieldType::String || t == pg::FieldType::Text;
    apply(FilterHeader::withRowCondition(m_model->engine().conditions(), field, text, textual), true);
}

void GridFilter::setColumnCondition(int field, std::optional<FilterCondition> c)
{
    auto conds = m_model->engine().conditions();
    // Drops every condition on the field, so afterwards it has only c, or none at all when c is
    // empty.
    conds.erase(std::remove_if(conds.begin(), conds.end(), [&](const FilterCondition &x) { return x.column == field; }),
                conds.end());
    if (c)
        conds.push_back(*c);
    apply(std::move(conds), false);
}

void GridFilter::apply(std::vector<FilterCondition> conditions, bool fromRow)
{
    put(std::move(conditions), fromRow);
    Q_EMIT changed();
}

void GridFilter::restore(std::vector<FilterCondition> conditions) { put(std::move(conditions), false); }

void GridFilter::put(std::vector<FilterCondition> conditions, bool fromRow)
{
    m_model->engine().setConditions(std::move(conditions));
    // Reads the list back from the engine rather than using the one passed in, so the header and
    // the box show what the engine actually kept.
    const auto &now = m_model->engine().conditions();
    if (!fromRow) // typed in the filter row: the cells already say it
        m_header->showConditions(now);
    m_box->showConditions(now, description());
}

QString GridFilter::description() const { return FilterBox::describe(m_model->engine().conditions(), *m_model); }

FilterBuilderDialog *GridFilter::openBuilder(const std::vector<int> &fields)
{
    std::vector<std::pair<int, QString>> columns;
    for (int f : fields)
        columns.push_back({f, m_model->caption(f)});
    // Deletes itself when closed and blocks only its parent window. Accepting it replaces every
    // condition with the dialog's. An empty filter still opens with one row to fill in.
    auto *dlg = new FilterBuilderDialog(columns, m_dialogParent);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::WindowModal);
    dlg->setConditions(m_model->engine().conditions());
    if (dlg->rowCount() == 0)
        dlg->addRow();
    ui::on(dlg, &QDialog::accepted, this, [this, dlg] { setConditions(dlg->conditions()); });
    dlg->show();
    return dlg;
}

} // namespace grid
