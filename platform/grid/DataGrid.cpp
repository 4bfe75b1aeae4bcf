/*
 * Builds a grid widget around a GridEngine and a pg::Query, from a group-by box, a view with a
 * filter header, a delegate, an editing part, a cursor, a footer strip, a filter box and a
 * navigator. Private creates the parts, wires their signals and listens to the bound query's
 * signals. Every filter, sort or grouping request goes through arrange, which commits an open
 * editor before the engine changes and the lines are rebuilt. A query reset re-creates the filter
 * cells and column layout only when the field count moved, and rows coming or going are applied
 * flat when the view can, otherwise by a full rebuild. The public methods mostly forward to one
 * part, and setQuery must cut the old connections before onReset reads the new table.
 */
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/grid/widgets/FilterBox.h"
#include "platform/grid/widgets/FilterBuilder.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/FooterStrip.h"
#include "platform/grid/widgets/GridAccessible.h"
#include "platform/grid/widgets/GridDelegate.h"
#include "platform/grid/widgets/GridCursor.h"
#include "platform/grid/widgets/GridEditing.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/grid/widgets/GridNavigator.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/grid/widgets/GridView.h"
#include "platform/grid/widgets/GroupByBox.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include <QClipboard>
#include <QGuiApplication>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <set>

namespace grid {

// The parts and what binds them to the query. The parts know nothing of it:
// they speak through their signals and setters, wired here. The engine is
// held here alone: what the operator asks of the filter row, the header, the
// group-by box, the filter box and the builder arrives as their signals, is
// turned into the engine's conditions, sort and groups here, and the lines
// and the footer are built again from here.
struct DataGrid::Private {
    // The owning widget, and the parent of every part built in build().
    DataGrid *q;
    // Holds the conditions, sort, groups, pinned and sought rows and the visible row list; no part
    // reaches it but through this struct.
    GridEngine engine;
    // Null until setQuery binds one, and most uses test it before reading the table.
    pg::Query *query = nullptr;
    GridModel *model = nullptr;
    GridView *view = nullptr;
    FilterHeader *header = nullptr;
    GridDelegate *delegate = nullptr;
    GridEditing *editing = nullptr;
    GridCursor *cursor = nullptr;
    GroupByBox *groupBox = nullptr;
    FooterStrip *footer = nullptr;
    FilterBox *filterBox = nullptr;
    GridNavigator *navigator = nullptr;
    // The layout given by setColumns, applied again by onReset when the field count changes.
    std::vector<GridColumn> columns;
    // Fields whose footer shows a sum; a set, so a field is never doubled and the sums come in
    // ascending field order.
    std::set<int> footerFields;
    // Connections to the bound query only, kept so that setQuery and the destructor can cut
    // exactly these.
    std::vector<QMetaObject::Connection> queryConnections;
    // Lets buildLines tell a change of focus that no cursor move reported, and only once.
    int announcedRow = -1; // the focused row focusedRowChanged last told

    explicit Private(DataGrid *grid) : q(grid) {}

    // Parts are created in dependency order: the model needs the engine, the view the model, the
    // header, delegate, editing and cursor the view.
    void build()
    {
        auto *lay = new QVBoxLayout(q);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        groupBox = new GroupByBox(q);
        lay->addWidget(groupBox);
        engine.setDateFormat(ui::shortDateFormat());
        model = new GridModel(engine, q);
        view = new GridView(model, q);
        header = new FilterHeader(view);
        view->useHeader(header);
        delegate = new GridDelegate(model, view);
        view->setItemDelegate(delegate);
        editing = new GridEditing(view, model, delegate, q);
        cursor = new GridCursor(view, model, q);
        // Leaving a cell is allowed outright while the view restores its position or the cursor
        // follows the query; otherwise the editing part decides, committing the value or refusing.
        view->setLeaveCheck([this](const QModelIndex &to) { return view->restoring() || cursor->following() || editing->allowLeave(to); });
        // Before the view rebuilds its lines the open editor's value is committed, and a false
        // return stops the rebuild.
        view->setBeforeLinesChange([this] { return editing->commitBeforeRebuild(); });
        lay->addWidget(view, 1);
        // The footer is laid out along the header's sections, so sums sit under their columns;
        // hidden until a footer sum is asked for.
        footer = new FooterStrip(header, q);
        footer->hide();
        lay->addWidget(footer);
        filterBox = new FilterBox(q);
        lay->addWidget(filterBox);
        navigator = new GridNavigator(q);
        lay->addWidget(navigator);
        // What screen readers read of the painted parts (the rows, the footer's sums).
        accessibility::install();
        accessibility::follow(view);
        // The header's value list: up to `max` distinct rows of the field, each formatted as its
        // cells are shown.
        header->setValueSource([this](int field, int max) {
            QStringList out;
            for (int r : engine.distinctRows(field, max))
                out << formatCell(query->table().column(field), size_t(r), model->displayFormat(field), engine.dateFormat());
            return out;
        });
        // Wiring precedes styling and the first group and navigator display, so the grid starts in
        // a consistent state even with no query bound.
        wire();
        q->setGridStyle(GridStyle());
        showGroups();
        updateNavigator();
    }

    void wire()
    {
        // A cursor move updates the navigator's position and tells listeners of the new focused
        // row.
        ui::on(cursor, &GridCursor::moved, q, [this](int row) {
            updateNavigator();
            announceFocus(row);
        });
        ui::on(view, &GridView::moveCellRequested, q, [this](bool forward) { view->moveCell(forward); });
        ui::on(view, &GridView::copyRequested, q, [this] { q->copySelection(); });
        // What the operator did to the filter, the sort and the grouping.
        ui::on(header, &FilterHeader::conditionChanged, q, [this](int f, const QString &text) { setRowText(f, text); });
        ui::on(header, &FilterHeader::conditionPicked, q, [this](int f, const FilterCondition &c) {
            filterBy(withColumnCondition(engine.conditions(), f, c), false);
        });
        ui::on(header, &FilterHeader::conditionCleared, q, [this](int f) {
            filterBy(withColumnCondition(engine.conditions(), f, std::nullopt), false);
        });
        ui::on(filterBox, &FilterBox::clearRequested, q, [this] { filterBy({}, false); });
        ui::on(header, &FilterHeader::sortRequested, q, [this](int f, Qt::SortOrder o) { sortBy(f, o); });
        ui::on(header, &FilterHeader::clearSortRequested, q, [this] { sortBy(-1, Qt::AscendingOrder); });
        // The column is appended to the current groups; groupBy drops it again when it is already
        // grouped.
        ui::on(header, &FilterHeader::groupRequested, q, [this](int f) {
            auto g = engine.groupColumns();
            g.push_back(f);
            groupBy(g);
        });
        ui::on(header, &FilterHeader::clearGroupingRequested, q, [this] { groupBy({}); });
        ui::on(groupBox, &GroupByBox::groupingChanged, q, [this](const std::vector<int> &f) { groupBy(f); });
        // The filter cells and the footer sums are placed by column offsets, so both must follow
        // horizontal scrolling.
        ui::on(view->horizontalScrollBar(), &QScrollBar::valueChanged, q, [this] {
            header->relayout();
            footer->update();
        });
        ui::on(filterBox, &FilterBox::builderRequested, q, [this] { q->openFilterBuilder(); });

        // Every navigator action gives the keyboard back to the rows.
        auto nav = [this](void (GridNavigator::*signal)(), std::function<void()> action) {
            ui::on(navigator, signal, q, [this, action] {
                action();
                view->setFocus();
            });
        };
        using N = GridNavigator;
        nav(&N::firstRequested, [this] { q->moveToFirst(); });
        // A page is the number of rows the view shows at once.
        nav(&N::prevPageRequested, [this] { q->moveBy(-view->pageRows()); });
        nav(&N::prevRequested, [this] { q->moveBy(-1); });
        nav(&N::nextRequested, [this] { q->moveBy(1); });
        nav(&N::nextPageRequested, [this] { q->moveBy(view->pageRows()); });
        nav(&N::lastRequested, [this] { q->moveToLast(); });
        nav(&N::insertRequested, [this] { editing->insertRow(); });
        nav(&N::deleteRequested, [this] { editing->deleteFocusedRow(); });
        nav(&N::editRequested, [this] { editing->editFocusedRow(); });
        nav(&N::postRequested, [this] { editing->post(); });
        nav(&N::cancelRequested, [this] { editing->cancel(); });
        nav(&N::refreshRequested, [this] { q->refresh(); });
        nav(&N::saveBookmarkRequested, [this] { q->saveBookmark(); });
        nav(&N::gotoBookmarkRequested, [this] { q->gotoBookmark(); });
        nav(&N::filterRequested, [this] { q->openFilterBuilder(); });
    }

    // Old connections are cut first so a previously bound query can no longer reach this grid;
    // with no query the grid listens to nothing.
    void connectQuery()
    {
        for (auto &c : queryConnections)
            QObject::disconnect(c);
        queryConnections.clear();
        if (!query)
            return;
        auto &cs = queryConnections;
        cs.push_back(ui::on(query, &pg::Query::reset, q, [this] { onReset(); }));
        cs.push_back(ui::on(query, &pg::Query::rowInserted, q, [this](int r) {
            cursor->rowInserted(r);
            // A newly inserted row stays visible while it is edited even when the filter would
            // hide it.
            engine.setPinnedRow(r); // shown whatever the filter says while it is edited
            // insertRowFlat returns true when the row could be slotted in without regrouping;
            // otherwise the whole set of lines is rebuilt.
            view->insertRowFlat(r) ? afterRowsChanged() : buildLines();
        }));
        cs.push_back(ui::on(query, &pg::Query::rowRemoved, q, [this](int r) {
            cursor->rowRemoved(r);
            view->removeRowFlat(r) ? afterRowsChanged() : buildLines();
        }));
        // A changed row keeps its line; only its cached cells, the sums and the painting are
        // refreshed.
        cs.push_back(ui::on(query, &pg::Query::rowChanged, q, [this](int r) {
            model->rowRefreshed(r);
            updateFooter();
            view->viewport()->update();
        }));
        cs.push_back(ui::on(query, &pg::Query::stateChanged, q, [this] {
            view->viewport()->update();
            updateNavigator();
        }));
        cs.push_back(ui::on(query, &pg::Query::currentChanged, q, [this](int r) {
            cursor->queryMoved(r);
            updateNavigator();
        }));
        // The editing part may fill `refusal` to stop a refresh while an edit is pending.
        cs.push_back(ui::on(query, &pg::Query::aboutToRefresh, q, [this](QString *refusal) { editing->beforeRefresh(refusal); }));
    }

    // The model turns the columns into formats, order, visibility and widths; the engine takes the
    // same formats, and the header applies the rest.
    void applyColumns()
    {
        const GridModel::ColumnLayout l = model->applyColumns(columns);
        engine.setDisplayFormats(l.formats);
        header->setColumnLayout(l.order, l.shown, l.widths);
    }

    void onReset()
    {
        // The editor goes first: its index may not exist in the reset table.
        editing->dropEditor();
        engine.setTable(query ? &query->table() : nullptr);
        model->setQuery(query);
        const int n = query ? query->table().columnCount() : 0;
        // The header has one section more than the fields; when that count or the model's metadata
        // size no longer matches the table, the filter cells, column layout and shown conditions
        // are rebuilt, otherwise the operator's layout is kept.
        if (header->count() != n + 1 || model->meta().size() != size_t(n)) {
            model->beginRebuild();
            model->endRebuild();
            std::vector<pg::FieldType> types;
            for (int f = 0; f < n; ++f)
                types.push_back(query->table().field(f).type);
            header->setFilterCells(types);
            applyColumns();
            header->showConditions(engine.conditions());
        }
        // Lines are rebuilt on every reset, whether the columns changed or not.
        buildLines();
    }

    // The operator's filter, sort and grouping. Each changes the lines: an
    // editor open in a cell would lose its index, and its text, as they
    // change, so its value goes into the row first, as when the cell is left.
    // When the field cannot take it (the error shown, the editor kept open
    // with its text) nothing changes, and the filter row, the filter box, the
    // sort indicator and the group chips are shown again as the engine has
    // them, so that none of them claims what the rows do not have. The
    // operator corrects the value and asks again. False when refused.
    bool arrange(const std::function<void()> &change)
    {
        // Commit refused: every indicator is redrawn from the engine so none shows a request that
        // was not applied.
        if (!editing->commitBeforeRebuild()) {
            header->showConditions(engine.conditions());
            showConditions();
            header->setSortState(engine.sortColumn(), engine.sortOrder());
            showGroups();
            return false;
        }
        change();
        buildLines();
        return true;
    }

    // typed: the text is the filter row's own, which already shows it.
    void filterBy(std::vector<FilterCondition> conditions, bool typed)
    {
        // With `typed` the header's filter row is left alone, so what the operator is typing is
        // not rewritten under the cursor.
        const bool done = arrange([&] {
            engine.setConditions(std::move(conditions));
            if (!typed)
                header->showConditions(engine.conditions());
            showConditions();
        });
        // filterChanged is emitted only when the conditions were actually applied.
        if (done)
            Q_EMIT q->filterChanged();
    }

    void setRowText(int field, const QString &text)
    {
        const pg::FieldType t = query->table().field(field).type;
        // Only String and Text fields are passed as textual to withRowCondition; every other type
        // is built as non-textual.
        const bool textual = t == pg::FieldType::String || t == pg::FieldType::Text;
        filterBy(withRowCondition(engine.conditions(), field, text, textual), true);
    }

    void showConditions() { filterBox->showConditions(engine.conditions(), description()); }
    QString description() const { return FilterBox::describe(engine.conditions(), *model); }

    // A field of -1 clears the sort, as clearSort and the header's clear request use it.
    void sortBy(int field, Qt::SortOrder order)
    {
        arrange([&] {
            engine.setSort(field, order);
            header->setSortState(field, order);
        });
    }

    // Fields out of range or grouped already are left out.
    void groupBy(const std::vector<int> &fields)
    {
        // With no query there are no valid fields, so every request reduces to an empty grouping.
        const int n = query ? query->table().columnCount() : 0;
        std::vector<int> g;
        for (int f : fields)
            if (f >= 0 && f < n && std::find(g.begin(), g.end(), f) == g.end())
                g.push_back(f);
        // Example: groups {1} and groupByColumn(1) asks for {1,1}; g becomes {1}, shorter than
        // asked and equal to the current groups, so nothing is committed or rebuilt.
        if (g.size() < fields.size() && g == engine.groupColumns())
            return; // a column grouped already, or none at all, was asked for: nothing changes
        arrange([&] {
            engine.setGroupColumns(g);
            showGroups();
        });
    }

    // The group chips are captioned as the model captions the fields, in grouping order.
    void showGroups()
    {
        std::vector<std::pair<int, QString>> gs;
        for (int f : engine.groupColumns())
            gs.push_back({f, model->caption(f)});
        groupBox->setGroups(gs);
    }

    // Only fields visible in the view are offered; the dialog deletes itself on close, is
    // window-modal without blocking, and an empty filter gets one blank row to start from.
    FilterBuilderDialog *openBuilder()
    {
        std::vector<std::pair<int, QString>> fields;
        for (int f : view->visibleFields())
            fields.push_back({f, model->caption(f)});
        auto *dlg = new FilterBuilderDialog(fields, q);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowModality(Qt::WindowModal);
        dlg->setConditions(engine.conditions());
        if (dlg->rowCount() == 0)
            dlg->addRow();
        // Accepting applies the dialog's conditions as an untyped filter, so the header's filter
        // row is refreshed from them.
        ui::on(dlg, &QDialog::accepted, q, [this, dlg] { filterBy(dlg->conditions(), false); });
        dlg->show();
        return dlg;
    }

    // The lines built from what the engine holds now; the query's rows
    // changing (a reset, a row come or gone while grouped) calls it directly:
    // the table is not what it was, so there is nothing to keep.
    void buildLines()
    {
        // The current query row is given as the sought row so the rebuilt lines can keep it
        // focused.
        const int current = query ? query->currentRow() : -1;
        // While the query edits a row, that row stays pinned into the lines whatever the filter
        // says; otherwise no row is pinned.
        engine.setPinnedRow(query && query->isEditing() ? query->editRow() : -1);
        engine.setSoughtRow(current);
        view->rebuildRows(current);
        // Lines rebuilt with none focused leave the current index invalid
        // without a move the cursor would tell of.
        if (view->focusedRow() != announcedRow)
            announceFocus(view->focusedRow());
        afterRowsChanged();
    }

    // Records the row so later rebuilds can tell whether focus really changed.
    void announceFocus(int row)
    {
        announcedRow = row;
        Q_EMIT q->focusedRowChanged(row);
    }

    void afterRowsChanged()
    {
        updateFooter();
        updateNavigator();
        view->viewport()->update();
    }

    void updateFooter()
    {
        // Fields are taken in ascending order, and sumTexts answers one text per field in the same
        // order.
        const std::vector<int> fields(footerFields.begin(), footerFields.end());
        const std::vector<QString> texts = engine.sumTexts(fields);
        std::map<int, QString> sums;
        for (size_t i = 0; i < fields.size(); ++i)
            sums.emplace(GridModel::columnOf(fields[i]), texts[i]);
        footer->setSums(std::move(sums));
        footer->setVisible(!footerFields.empty());
    }

    // Every navigator button state is derived afresh from the query, the view, the cursor and the
    // engine.
    void updateNavigator()
    {
        GridNavigator::State s;
        const int row = view->focusedRow();
        s.bound = query != nullptr;
        s.active = query && query->isActive();
        s.editable = editing->anyEditable();
        s.editing = query && query->isEditing();
        s.rowFocused = row >= 0;
        s.hasBookmark = cursor->bookmark() >= 0;
        // The position is the focused row's index among the visible lines, -1 with no row focused.
        s.position = row >= 0 ? engine.visibleIndexOf(row) : -1;
        s.count = int(engine.visible().size());
        s.infoPosition = view->infoPosition();
        navigator->setState(s);
    }
};

// ---- DataGrid ----------------------------------------------------------

DataGrid::DataGrid(QWidget *parent) : QWidget(parent), d(std::make_unique<Private>(this)) { d->build(); }

DataGrid::~DataGrid()
{
    // The query's signals are cut first so nothing reaches the parts while they are deleted.
    for (auto &c : d->queryConnections)
        QObject::disconnect(c);
    // The parts call back into d while they go (an open editor losing focus):
    // let them go while d is still there.
    const auto parts = findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(parts);
}

// The model gets the query before the metadata is cleared; an empty metadata makes onReset
// re-create the filter cells and layout for any query with fields.
void DataGrid::setQuery(pg::Query *query)
{
    d->query = query;
    d->model->setQuery(query);
    d->model->meta().clear();
    d->connectQuery();
    d->onReset();
    if (query) {
        // After the reset the cursor is told the query's current row, since onReset alone does not
        // move it.
        d->cursor->queryMoved(query->currentRow());
        d->updateNavigator();
    }
}

pg::Query *DataGrid::query() const { return d->query; }

void DataGrid::setColumns(const std::vector<GridColumn> &columns)
{
    // Every named field is resolved through the model before the columns are stored and applied.
    for (const GridColumn &c : columns)
        d->model->requireField(c.fieldName);
    d->columns = columns;
    d->applyColumns();
    // An empty change through arrange commits an open editor and rebuilds the lines in the new
    // layout.
    d->arrange([] {});
}

// Each painted part takes the same style, so they stay visually consistent.
void DataGrid::setGridStyle(const GridStyle &style)
{
    d->view->setGridStyle(style);
    d->header->setGridStyle(style);
    d->delegate->setGridStyle(style);
    d->groupBox->setGridStyle(style);
    d->filterBox->setGridStyle(style);
    d->footer->setGridStyle(style);
}

// The footer is recomputed at once and hidden again when the last sum is switched off.
void DataGrid::setFooterSum(int column, bool on)
{
    if (on)
        d->footerFields.insert(column);
    else
        d->footerFields.erase(column);
    d->updateFooter();
}

void DataGrid::setFooterSum(const QString &fieldName, bool on) { setFooterSum(d->model->requireField(fieldName), on); }
bool DataGrid::hasFooter() const { return !d->footerFields.empty(); }
void DataGrid::setColumnButton(int column, std::function<void()> handler) { d->delegate->setColumnButton(column, std::move(handler)); }

void DataGrid::setColumnButton(const QString &fieldName, std::function<void()> handler)
{
    setColumnButton(d->model->requireField(fieldName), std::move(handler));
}

QAbstractItemView *DataGrid::view() const { return d->view; }
FilterHeader *DataGrid::header() const { return d->header; }
QString DataGrid::caption(int column) const { return d->model->caption(column); }

QString DataGrid::displayFormat(int column) const { return d->model->displayFormat(column); }

QString DataGrid::displayText(int row, int column) const { return d->model->cellText(row, column); }
std::vector<int> DataGrid::visibleColumns() const { return d->view->visibleFields(); }
// The width is the header section of the field's view column, not of the field number.
int DataGrid::columnWidth(int column) const { return d->header->sectionSize(GridModel::columnOf(column)); }
int DataGrid::visibleRowCount() const { return int(d->engine.visible().size()); }

// A visible index outside the list gives -1 rather than a row.
int DataGrid::logicalRowAt(int visibleIndex) const
{
    const auto &v = d->engine.visible();
    return visibleIndex >= 0 && size_t(visibleIndex) < v.size() ? v[size_t(visibleIndex)] : -1;
}

int DataGrid::visibleIndexOf(int row) const { return d->engine.visibleIndexOf(row); }
const GridEngine &DataGrid::engine() const { return d->engine; }
QString DataGrid::groupCaption(int group) const { return d->model->groupCaption(group); }
int DataGrid::focusedRow() const { return d->view->focusedRow(); }
int DataGrid::focusedColumn() const { return d->view->focusedField(); }
void DataGrid::setFocusedRow(int row, int column) { d->view->focusRow(row, column); }

// The header shows the text first; the condition is then built as typed, so that text is not
// rewritten.
void DataGrid::setFilterText(int column, const QString &text)
{
    d->header->setCellText(column, text);
    d->setRowText(column, text);
}

QString DataGrid::filterText(int column) const { return d->header->cellText(column); }
void DataGrid::setFilterConditions(std::vector<FilterCondition> conditions) { d->filterBy(std::move(conditions), false); }
const std::vector<FilterCondition> &DataGrid::filterConditions() const { return d->engine.conditions(); }
QString DataGrid::filterDescription() const { return d->description(); }
void DataGrid::clearFilter() { setFilterConditions({}); }

void DataGrid::setRowMarks(std::vector<uint8_t> marks) { d->model->setRowMarks(std::move(marks)); d->view->viewport()->update(); }
bool DataGrid::rowMarked(int row) const { return d->model->rowMarked(row); }
FilterBuilderDialog *DataGrid::openFilterBuilder() { return d->openBuilder(); }
QMenu *DataGrid::valuesMenu(int column, QWidget *parent) { return d->header->valuesMenu(column, parent ? parent : this); }

void DataGrid::sortByColumn(int column, Qt::SortOrder order) { d->sortBy(column, order); }
void DataGrid::clearSort() { sortByColumn(-1, Qt::AscendingOrder); }
int DataGrid::sortColumn() const { return d->engine.sortColumn(); }
Qt::SortOrder DataGrid::sortOrder() const { return d->engine.sortOrder(); }

void DataGrid::groupByColumn(int column)
{
    auto g = groupColumns();
    g.push_back(column);
    d->groupBy(g);
}

void DataGrid::ungroupColumn(int column)
{
    auto g = groupColumns();
    g.erase(std::remove(g.begin(), g.end(), column), g.end());
    d->groupBy(g);
}

void DataGrid::clearGrouping() { d->groupBy({}); }
std::vector<int> DataGrid::groupColumns() const { return d->engine.groupColumns(); }

// Only a field with its sum on answers; any other gives an empty string even if the strip holds
// something at that column.
QString DataGrid::footerText(int column) const
{
    // The strip holds the text of every footer field since the rows last changed.
    const auto &sums = d->footer->sums();
    const auto it = d->footerFields.count(column) ? sums.find(GridModel::columnOf(column)) : sums.end();
    return it == sums.end() ? QString() : it->second;
}

// Summed again from the engine, not read from the footer's text.
std::optional<double> DataGrid::footerValue(int column) const
{
    if (!d->footerFields.count(column))
        return std::nullopt;
    return d->engine.sum(column);
}

QString DataGrid::infoText() const { return GridNavigator::positionText(d->view->infoPosition(), visibleRowCount()); }

void DataGrid::postPendingEdit() { d->editing->post(); }
void DataGrid::settlePendingEdit() { d->editing->settle(); }
void DataGrid::cancelEdit() { d->editing->cancel(); }
int DataGrid::pendingRow() const { return d->editing->pendingRow(); }
QVariant DataGrid::shownValue(int row, int column) const { return d->editing->shownValue(row, column); }
void DataGrid::insertRow() { d->editing->insertRow(); }
void DataGrid::deleteFocusedRow() { d->editing->deleteFocusedRow(); }
// The clipboard gets the view's text of the selection.
void DataGrid::copySelection() { QGuiApplication::clipboard()->setText(d->view->selectionText()); }

// A pending edit is settled before the query refreshes.
void DataGrid::refresh()
{
    if (!d->query)
        return;
    settlePendingEdit();
    d->query->refresh();
}

// The navigator is refreshed because its bookmark button depends on a bookmark existing.
void DataGrid::saveBookmark()
{
    d->cursor->saveBookmark();
    d->updateNavigator();
}

void DataGrid::gotoBookmark() { d->cursor->gotoBookmark(); }

void DataGrid::moveBy(int rows) { d->view->moveBy(rows); }
// A step back by the whole visible count reaches past or onto the first line from any position;
// moveToLast does the same forward.
void DataGrid::moveToFirst() { moveBy(-visibleRowCount()); }
void DataGrid::moveToLast() { moveBy(visibleRowCount()); }
void DataGrid::moveCell(bool forward) { d->view->moveCell(forward); }

} // namespace grid
