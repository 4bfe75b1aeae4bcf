// Interactive speed of the data grid on a million report lines held in
// memory: a filter keystroke (pattern, footer re-summed, view updated), a
// header-click sort on a text and on a number column, a footer recompute and
// a model reset. Prints one line per path with its time, rows/s and target,
// and next to it the view's own floor in the same state: the same view taking
// a reset of a model that works nothing out, laying out and painting the
// screen. The platform's tree and table views alone, on a model that computes
// nothing, say what a view with state per row would cost.
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/GridModel.h"
#include "platform/pg/Query.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QHeaderView>
#include <QTableView>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <type_traits>

using pg::FieldDef;
using pg::FieldType;

namespace {

const char *const kKg[9] = {"primar_total_hartie", "primar_total_plastic_pet", "primar_total_plastic_altele",
                            "primar_total_sticla", "primar_total_metal", "primar_total_aluminiu",
                            "primar_total_lemn", "secundar_total_sticla", "secundar_reutilizabil_lemn"};

std::string word(std::mt19937 &rng, int len)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < len; ++i)
        s += letters[rng() % 26];
    return s;
}

std::string decimal3(std::mt19937 &rng, int maxUnits)
{
    const int v = int(rng() % unsigned(maxUnits * 1000));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d.%03d", v / 1000, v % 1000);
    return buf;
}

// Shaped like the packaging report: a date, document and partner strings,
// ~5,000 articles, ~2,000 partners, 19 numbers of scale 3, two flags.
pg::Table makeReport(size_t rows)
{
    std::vector<FieldDef> f = {{"data_doc", FieldType::Date},        {"tip_doc", FieldType::String, 10},
                               {"nr_doc", FieldType::String, 20},    {"partener", FieldType::String, 100},
                               {"articol", FieldType::String, 200},  {"cant", FieldType::Number},
                               {"da_nu_stocabil", FieldType::Boolean}, {"este_definit", FieldType::Boolean}};
    for (const char *k : kKg)
        f.push_back({QStringLiteral("kg_ambalaj_") + QLatin1String(k), FieldType::Number});
    for (const char *k : kKg)
        f.push_back({QStringLiteral("total_art_kg_ambalaj_") + QLatin1String(k), FieldType::Number});
    pg::Table t(f);
    std::mt19937 rng(20250417);
    std::vector<std::string> articles, partners;
    for (int i = 0; i < 5000; ++i)
        articles.push_back(word(rng, 2) + " " + word(rng, 6) + " " + std::to_string(i));
    for (int i = 0; i < 2000; ++i)
        partners.push_back("SC " + word(rng, 8) + " SRL");
    for (int c = 0; c < t.columnCount(); ++c)
        t.column(c).reserve(rows);
    auto put = [&](int c, const std::string &s) { t.column(c).appendText(s.data(), int(s.size())); };
    for (size_t r = 0; r < rows; ++r) {
        char date[16];
        std::snprintf(date, sizeof date, "2024-%02d-%02d", int(1 + rng() % 12), int(1 + rng() % 28));
        put(0, date);
        put(1, rng() % 2 ? "FactFI" : "FactFE");
        put(2, std::to_string(100000 + r / 5));
        put(3, partners[rng() % partners.size()]);
        put(4, articles[rng() % articles.size()]);
        put(5, decimal3(rng, 500));
        put(6, "t");
        put(7, rng() % 10 ? "t" : "f");
        for (int k = 0; k < 9; ++k) {
            if (rng() % 8 == 0)
                t.column(8 + k).appendText(nullptr, 0);
            else
                put(8 + k, decimal3(rng, 2));
        }
        for (int k = 0; k < 9; ++k) {
            if (rng() % 8 == 0)
                t.column(17 + k).appendText(nullptr, 0);
            else
                put(17 + k, decimal3(rng, 900));
        }
    }
    t.finishAppend(rows);
    return t;
}

template <class F>
double timed(F f)
{
    QElapsedTimer t;
    t.start();
    f();
    QApplication::processEvents(); // the view's layout and paint belong to the figure
    return double(t.nsecsElapsed()) / 1e6;
}

// The floor for anything that brings rows back into view: the platform's
// tree view alone, on a model that computes nothing, laying out the same
// number of rows after a narrow filter (8,500) and painting them.
class BareModel : public QAbstractItemModel {
public:
    int rows = 0;
    QModelIndex index(int r, int c, const QModelIndex &p) const override
    {
        return p.isValid() ? QModelIndex() : createIndex(r, c, quintptr(0));
    }
    QModelIndex parent(const QModelIndex &) const override { return {}; }
    int rowCount(const QModelIndex &p) const override { return p.isValid() ? 0 : rows; }
    int columnCount(const QModelIndex &) const override { return 27; }
    QVariant data(const QModelIndex &i, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(i.row()) : QVariant();
    }
    Qt::ItemFlags flags(const QModelIndex &) const override
    {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    }
    void setRows(int n)
    {
        beginResetModel();
        rows = n;
        endResetModel();
    }
};

template <class View>
double bareViewRowsBack(int rows)
{
    BareModel m;
    View v;
    if constexpr (std::is_same_v<View, QTreeView>) {
        v.setUniformRowHeights(true);
        v.setRootIsDecorated(false);
    } else {
        v.verticalHeader()->hide();
        v.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    }
    v.setModel(&m);
    v.resize(1268, 579);
    v.show();
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        m.setRows(8500);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        m.setRows(rows);
        v.setCurrentIndex(m.index(0, 1, {}));
        QApplication::processEvents();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The view's share of a path: the grid's lines laid out again without any
// work of the engine (the lines stay as they are, the model says they moved
// as a rebuild does), the view laying out and painting what the screen shows.
// Best of three; the focus is put back afterwards.
double viewFloor(grid::DataGrid &g)
{
    auto *m = static_cast<grid::GridModel *>(g.view()->model());
    const int row = g.focusedRow();
    double best = 1e300;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer t;
        t.start();
        Q_EMIT m->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        Q_EMIT m->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        g.view()->viewport()->update();
        QApplication::processEvents();
        best = std::min(best, double(t.nsecsElapsed()) / 1e6);
    }
    if (row >= 0)
        g.setFocusedRow(row);
    QApplication::processEvents();
    return best;
}

// Every path is measured on nine fresh grids and nine fresh engines (their
// caches empty again, so a "first" keystroke or sort is first each time);
// the best of the nine counts, as the best of three does for the other
// benchmarks: single runs of a path of a few milliseconds vary by 10 to 50%
// on this machine, and the best of five still moved by a millisecond or
// 0.2 x between runs of the same build.
struct Figure {
    double ms = 1e300, viewMs = 1e300;
};

struct Figures {
    std::vector<std::string> order;
    std::map<std::string, Figure> best;
    void put(const std::string &path, double ms, double viewMs = -1)
    {
        if (!best.count(path))
            order.push_back(path);
        Figure &f = best[path];
        f.ms = std::min(f.ms, ms);
        f.viewMs = viewMs < 0 ? -1 : std::min(f.viewMs, viewMs);
    }
    const Figure &at(const std::string &path) const { return best.at(path); }
};

void report(const std::string &path, const Figure &f, size_t rows, double targetMs)
{
    const char *verdict = targetMs <= 0 ? "" : f.ms <= targetMs ? "PASS" : "SHORT";
    std::printf("%-44s %9.1f ms  view %6s %12.0f rows/s  target %8s  %s\n", path.c_str(), f.ms,
                f.viewMs >= 0 ? QByteArray::number(f.viewMs, 'f', 2).constData() : "-", double(rows) / (f.ms / 1000.0),
                targetMs > 0 ? QByteArray::number(targetMs, 'f', 0).append(" ms").constData() : "-", verdict);
}

// A sort or grouping seen through the grid against the engine alone in the
// same run: at most 1.3 times it and at most 60 ms.
void reportAgainstEngine(const std::string &path, const Figure &f, size_t rows, double engineMs)
{
    const double ratio = f.ms / engineMs;
    const char *verdict = ratio <= 1.3 && f.ms <= 60 ? "PASS" : "SHORT";
    std::printf("%-44s %9.1f ms  view %6.2f %12.0f rows/s  target %4.2f x engine (<= 1.30, <= 60 ms)  %s\n",
                path.c_str(), f.ms, f.viewMs, double(rows) / (f.ms / 1000.0), ratio, verdict);
}

const int articol = 4, cant = 5, partener = 3, nrDoc = 2;
int shownAfterWildcards = 0;

// The engine's share of the footer, no view: sums over a narrow filter and,
// cold, over all rows. Leaves the engine showing every row.
void engineSums(grid::GridEngine &e, Figures &fig)
{
    e.setConditions({{articol, grid::FilterOp::Like, QStringLiteral("ab"), true}});
    e.rebuild();
    QElapsedTimer t;
    t.start();
    QString sink;
    for (int k = 0; k < 9; ++k)
        sink += e.sumText(17 + k);
    fig.put("footer: 9 sums over the filtered rows", double(t.nsecsElapsed()) / 1e6);
    e.setConditions({});
    e.rebuild();
    t.restart();
    for (int k = 0; k < 9; ++k)
        sink += e.sumText(17 + k);
    fig.put("footer: 9 sums over all rows (cold; then kept)", double(t.nsecsElapsed()) / 1e6);
}

// The same paths through a new grid on the opened result. A sort or a
// grouping runs on the engine alone and through the grid one right after the
// other, the one or the other first by turns (gridFirst), so the two figures
// of a pair meet the machine in the same state: run apart, the engine's
// sorts, back to back, came out 2 to 3 ms faster than the same sorts
// between the grid's paints, which is no work of the grid's.
void throughGrid(pg::Query &q, Figures &fig, Figures &alone, bool gridFirst)
{
    grid::GridEngine e;
    e.setTable(&q.table());
    engineSums(e, alone);
    grid::DataGrid g;
    g.resize(1268, 579);
    g.show();
    QApplication::processEvents();
    auto put = [&](const char *path, double ms) { fig.put(path, ms, viewFloor(g)); };
    put("open: grid on a new result", timed([&] { g.setQuery(&q); }));
    for (const char *k : kKg)
        g.setFooterSum(QStringLiteral("total_art_kg_ambalaj_") + QLatin1String(k), true);
    QApplication::processEvents();

    auto *cell = qobject_cast<QLineEdit *>(g.header()->filterCell(articol));
    put("keystroke 'a' (first on the column)", timed([&] { cell->setText(QStringLiteral("a")); }));
    put("keystroke 'ab' (prefix, footer, view)", timed([&] { cell->setText(QStringLiteral("ab")); }));
    put("keystroke '%ab' (contains, footer, view)", timed([&] { cell->setText(QStringLiteral("%ab")); }));
    put("keystroke '%a_c' (wildcards, footer, view)", timed([&] { cell->setText(QStringLiteral("%a_c")); }));
    shownAfterWildcards = g.visibleRowCount();
    put("keystroke: filter cleared (all rows back)", timed([&] { cell->setText(QString()); }));
    // A column with a value per invoice (200,000 document numbers): its
    // first keystroke folds every distinct value once.
    auto *nrDocCell = qobject_cast<QLineEdit *>(g.header()->filterCell(nrDoc));
    put("keystroke '1234' (first, 200,000 values)", timed([&] { nrDocCell->setText(QStringLiteral("1234")); }));
    timed([&] { nrDocCell->setText(QString()); });

    // The grid's engine ranks the text column on its first sort, as the
    // engine alone did on its own caches.
    auto pair = [&](const char *path, const char *enginePath, auto engineChange, auto gridChange) {
        auto engineStep = [&] {
            QElapsedTimer t;
            t.start();
            engineChange();
            e.rebuild();
            alone.put(enginePath, double(t.nsecsElapsed()) / 1e6);
        };
        if (!gridFirst)
            engineStep();
        put(path, timed(gridChange));
        if (gridFirst)
            engineStep();
    };
    pair("sort text column (first: ranks values)", "engine alone: sort text column (ranks values)",
         [&] { e.setSort(articol, Qt::AscendingOrder); }, [&] { g.sortByColumn(articol, Qt::AscendingOrder); });
    pair("sort text column, reversed", "engine alone: sort text column, reversed",
         [&] { e.setSort(articol, Qt::DescendingOrder); }, [&] { g.sortByColumn(articol, Qt::DescendingOrder); });
    pair("sort number column", "engine alone: sort number column", [&] { e.setSort(cant, Qt::AscendingOrder); },
         [&] { g.sortByColumn(cant, Qt::AscendingOrder); });
    pair("sort number column, reversed", "engine alone: sort number column, reversed",
         [&] { e.setSort(cant, Qt::DescendingOrder); }, [&] { g.sortByColumn(cant, Qt::DescendingOrder); });
    put("keystroke 'ab' while sorted", timed([&] { cell->setText(QStringLiteral("ab")); }));
    put("model reset (sort cleared)", timed([&] { g.clearSort(); }));
    timed([&] { cell->setText(QString()); });
    e.setSort(-1, Qt::AscendingOrder);
    e.rebuild();
    pair("group by partner", "engine alone: group by partner", [&] { e.setGroupColumns({partener}); },
         [&] { g.groupByColumn(partener); });
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const size_t rows = argc > 1 ? size_t(std::stoul(argv[1])) : 1000000;
    const int reps = argc > 2 ? std::max(1, std::stoi(argv[2])) : 9;

    QElapsedTimer gen;
    gen.start();
    pg::Table table = makeReport(rows);
    std::printf("generated %zu rows x %d columns in %.0f ms\n", rows, table.columnCount(), double(gen.elapsed()));
    pg::Query q(nullptr, QStringLiteral("dsAmbalajeIntroduseInTara"));
    q.openFromTable(std::move(table));

    Figures grid, engine;
    for (int r = 0; r < reps; ++r)
        throughGrid(q, grid, engine, r % 2 == 1);
    const auto show = [&](const char *path, double target) { report(path, grid.at(path), rows, target); };
    show("open: grid on a new result", 20);
    show("keystroke 'a' (first on the column)", 16);
    show("keystroke 'ab' (prefix, footer, view)", 8);
    show("keystroke '%ab' (contains, footer, view)", 8);
    show("keystroke '%a_c' (wildcards, footer, view)", 8);
    std::printf("  rows shown after '%%a_c': %d\n", shownAfterWildcards);
    show("keystroke: filter cleared (all rows back)", 16);
    report("  platform tree view alone, rows back", {bareViewRowsBack<QTreeView>(int(rows)), -1}, rows, 0);
    report("  platform table view alone, rows back", {bareViewRowsBack<QTableView>(int(rows)), -1}, rows, 0);
    show("keystroke '1234' (first, 200,000 values)", 16);
    for (const std::string &p : engine.order)
        report(p, engine.at(p), rows, 0);
    const auto against = [&](const char *path, const char *enginePath) {
        reportAgainstEngine(path, grid.at(path), rows, engine.at(enginePath).ms);
    };
    against("sort text column (first: ranks values)", "engine alone: sort text column (ranks values)");
    against("sort text column, reversed", "engine alone: sort text column, reversed");
    against("sort number column", "engine alone: sort number column");
    against("sort number column, reversed", "engine alone: sort number column, reversed");
    show("keystroke 'ab' while sorted", 8);
    show("model reset (sort cleared)", 0);
    against("group by partner", "engine alone: group by partner");
    return 0;
}
