#include "platform/grid/widgets/GridEditing.h"
#include "platform/grid/widgets/GridDelegate.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/widgets/GridView.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QTimer>

namespace grid {

GridEditing::GridEditing(GridView *view, GridModel *model, GridDelegate *delegate, QObject *parent)
    : QObject(parent), m_view(view), m_model(model), m_delegate(delegate)
{
    ui::on(view, &QAbstractItemView::clicked, this, [this](const QModelIndex &i) { openOnClick(i); });
    ui::on(view, &GridView::insertRequested, this, [this] { insertRow(); });
    ui::on(view, &GridView::deleteRequested, this, [this] { deleteFocusedRow(); });
    ui::on(view, &GridView::cancelRequested, this, [this] { cancel(); });
    ui::on(delegate, &GridDelegate::finishRequested, this, [this](bool forward) { finish(forward); });
    ui::on(delegate, &GridDelegate::escapeRequested, this, [this] { escape(); });
    ui::on(delegate, &GridDelegate::toggleRequested, this, [this](const QModelIndex &i) { toggle(i); });
}

bool GridEditing::anyEditable() const
{
    const pg::Query *q = m_model->query();
    if (!q)
        return false;
    for (int f = 0; f < q->table().columnCount(); ++f)
        if (!q->table().field(f).readOnly)
            return true;
    return false;
}

void GridEditing::commitEditor()
{
    QWidget *e = m_delegate->openEditor();
    if (!e)
        return;
    const QModelIndex idx = m_delegate->openIndex();
    QString err;
    const auto v = m_delegate->editorValue(e, idx, &err);
    if (!v)
        throw AppError(err);
    const QVariant old = idx.data(Qt::EditRole);
    if (!(old.isNull() == v->isNull() && (old.isNull() || old == *v)))
        m_model->setData(idx, *v, Qt::EditRole);
    m_view->closeEditorWith(e, QAbstractItemDelegate::NoHint);
}

void GridEditing::dropEditor()
{
    if (QWidget *e = m_delegate->openEditor())
        m_view->closeEditorWith(e, QAbstractItemDelegate::RevertModelCache);
}

void GridEditing::post()
{
    commitEditor();
    if (pg::Query *q = m_model->query(); q && q->isEditing())
        q->post();
}

void GridEditing::settle()
{
    try {
        commitEditor();
    } catch (...) {
        // The value to correct is in the editor: the keyboard goes back to
        // it (a button that asked to settle holds it, and Esc there would
        // close the window, not the editor).
        if (QWidget *e = m_delegate->openEditor())
            e->setFocus();
        throw;
    }
    pg::Query *q = m_model->query();
    if (!q || !q->isEditing())
        return;
    if (q->isModified())
        q->post();
    else
        q->cancel(); // nothing typed: a new row goes, an edited one stays as read
}

void GridEditing::cancel()
{
    dropEditor();
    if (pg::Query *q = m_model->query(); q && q->isEditing())
        q->cancel();
}

void GridEditing::insertRow()
{
    pg::Query *q = m_model->query();
    if (!q || !q->isActive() || !anyEditable())
        return;
    post();
    const int row = m_view->focusedRow();
    q->insert(row >= 0 ? row : 0);
    const auto fields = m_view->visibleFields();
    if (!fields.empty())
        m_view->focusRow(q->currentRow(), fields.front());
}

void GridEditing::deleteFocusedRow()
{
    pg::Query *q = m_model->query();
    const int row = m_view->focusedRow();
    if (!q || row < 0 || !anyEditable())
        return;
    if (!ui::confirm(QStringLiteral("Delete record?")))
        return;
    dropEditor();
    if (q->currentRow() != row)
        q->setCurrentRow(row);
    q->deleteCurrent();
}

void GridEditing::editFocusedRow()
{
    pg::Query *q = m_model->query();
    if (!q || m_view->focusedRow() < 0)
        return;
    q->edit();
    const QModelIndex idx = m_view->currentIndex();
    if (m_model->flags(idx) & Qt::ItemIsEditable)
        m_view->edit(idx);
}

void GridEditing::toggle(const QModelIndex &index)
{
    const int st = index.data(Qt::CheckStateRole).toInt();
    m_model->setData(index, st == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void GridEditing::finish(bool forward)
{
    commitEditor();
    const QModelIndex before = m_view->currentIndex();
    m_view->moveCell(forward);
    const QModelIndex now = m_view->currentIndex();
    if (now != before && (m_model->flags(now) & Qt::ItemIsEditable) && !now.data(Qt::CheckStateRole).isValid())
        m_view->edit(now);
    else
        m_view->setFocus();
}

void GridEditing::escape()
{
    cancel();
    m_view->setFocus();
}

// A refresh started on the query itself, not through the grid: the typed
// value goes into the row, as when the cell is left. Refused, it is never
// thrown away: the editor keeps it and the keyboard, and the refresh is
// refused with the field's message (the caller shows it, as for a row that
// cannot be posted). Nothing is thrown through the signal.
void GridEditing::beforeRefresh(QString *refusal)
{
    QWidget *e = m_delegate->openEditor();
    if (!e)
        return;
    try {
        commitEditor();
        return;
    } catch (const AppError &x) {
        *refusal = x.message();
    } catch (const std::exception &x) {
        *refusal = QString::fromUtf8(x.what());
    }
    if (refusal->isEmpty())
        *refusal = QStringLiteral("The typed value cannot be put into the row.");
    e->setFocus();
}

bool GridEditing::allowLeave(const QModelIndex &to)
{
    pg::Query *q = m_model->query();
    if (!q)
        return true;
    bool ok = !m_delegate->openEditor() || to == m_delegate->openIndex() || commitEditorShown();
    if (ok && q->isEditing() && m_model->logicalRow(to) != q->editRow()) {
        ok = false;
        ui::guard([&] {
            q->post();
            ok = true;
        });
    }
    if (!ok) {
        // Keep the row and its values; the click that asked to leave may have
        // selected another row already.
        QTimer::singleShot(0, m_view, [v = m_view] {
            const QModelIndex cur = v->currentIndex();
            if (cur.isValid())
                v->selectionModel()->select(cur, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
    }
    return ok;
}

bool GridEditing::commitBeforeRebuild()
{
    QWidget *e = m_delegate->openEditor();
    if (!e || commitEditorShown())
        return true;
    // A button that asked for the rebuild, or the filter row, may hold the
    // keyboard: the value to correct is in the editor.
    e->setFocus();
    return false;
}

bool GridEditing::commitEditorShown()
{
    bool ok = false;
    ui::guard([&] {
        commitEditor();
        ok = true;
    });
    return ok;
}

void GridEditing::openOnClick(const QModelIndex &idx)
{
    if (idx == m_view->currentIndex() && (m_model->flags(idx) & Qt::ItemIsEditable) &&
        !idx.data(Qt::CheckStateRole).isValid() && m_delegate->openEditor() == nullptr)
        m_view->edit(idx);
}

int GridEditing::pendingRow() const
{
    if (m_delegate->openEditor())
        return m_model->logicalRow(m_delegate->openIndex());
    const pg::Query *q = m_model->query();
    return q ? q->editRow() : -1;
}

QVariant GridEditing::shownValue(int row, int field) const
{
    if (QWidget *e = m_delegate->openEditor()) {
        const QModelIndex idx = m_delegate->openIndex();
        if (m_model->logicalRow(idx) == row && GridModel::fieldOf(idx.column()) == field) {
            QString err;
            const auto v = m_delegate->editorValue(e, idx, &err);
            return v ? *v : QVariant(GridDelegate::editorText(e));
        }
    }
    const pg::Query *q = m_model->query();
    return q ? q->value(row, field) : QVariant();
}

} // namespace grid
