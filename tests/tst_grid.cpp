// The data grid driven as an operator would: typing in the filter row,
// clicking headers, the navigator, keys, editors, footer sums, grouping and
// what the workbook export reads from it. Rows live in memory (no server).
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/widgets/FilterBuilder.h"
#include "platform/grid/widgets/GridAccessible.h"
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/GridView.h"
#include "platform/grid/widgets/GroupByBox.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/pg/Query.h"
#include "platform/ui/Ui.h"
#include "platform/xlsx/ExportSource.h"
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using grid::DataGrid;
using pg::FieldDef;
using pg::FieldType;

namespace {

// Field positions in the order fields() lists them. Tests pass them as column numbers to the table
// and the grid. The view's model shows field f at column f + 1, as cellPoint and headerPoint add
// one; its column 0 carries group captions and the "*" of an inserted row.
enum Col { Articol, Cant, Data, Activ, Nota, Partener };

// The six fields of every table built here, matching Col by position. Each entry gives a name, a
// type, a size (20 for the two string fields, 0 for the rest) and two flags. Only nota sets the
// last flag. failedPostKeepsTheRow copies this list and sets required on partener.
std::vector<FieldDef> fields()
{
    return {{QStringLiteral("articol"), FieldType::String, 20, false, false},
            {QStringLiteral("cant"), FieldType::Number, 0, false, false},
            {QStringLiteral("data"), FieldType::Date, 0, false, false},
            {QStringLiteral("activ"), FieldType::Boolean, 0, false, false},
            {QStringLiteral("nota"), FieldType::Text, 0, false, true},
            {QStringLiteral("partener"), FieldType::String, 20, false, false}};
}

// Wraps a QDate in a QVariant so a table row fits in one brace list. d(2025, 4, 17) is the day the
// export checks read as serial 45764.
QVariant d(int y, int m, int day) { return QDate(y, m, day); }

// Six rows with duplicates for stable sorting, nulls and mixed case.
pg::Table sampleTable()
{
    // Worked contents: partener holds three P1, two P2 and one P3, and cant 2.0 appears twice
    // (abd, Ăbc). 2025-04-17 appears three times, and only ABC has a nota. The quantities present
    // sum to 10 + 2 + 1.5 + 2 + 0.25 = 15.75, the footer total expected for all rows.
    pg::Table t(fields());
    t.appendRow({QStringLiteral("ABC"), 10.0, d(2025, 4, 17), true, QStringLiteral("n1"), QStringLiteral("P1")});
    t.appendRow({QStringLiteral("abd"), 2.0, d(2025, 4, 18), false, QVariant(), QStringLiteral("P2")});
    t.appendRow({QStringLiteral("cab"), 1.5, d(2025, 4, 17), true, QVariant(), QStringLiteral("P1")});
    // axc has neither a quantity nor a date. It is the row the null cases of the sort, filter,
    // footer, export and reader tests rest on.
    t.appendRow({QStringLiteral("axc"), QVariant(), QVariant(), false, QVariant(), QStringLiteral("P2")});
    // Ăbc starts with a capital A with breve. Typing "ă" finds it, but plain "a" does not, and it
    // sorts between ABC and abd.
    t.appendRow({QString::fromUtf8("Ăbc"), 2.0, d(2025, 4, 19), true, QVariant(), QStringLiteral("P1")});
    t.appendRow({QStringLiteral("zed"), 0.25, d(2025, 4, 17), false, QVariant(), QStringLiteral("P3")});
    // Sets scale 3 on cant. The checks still expect cells without trailing zeros ("10", "0,25")
    // and footers with two decimals ("15.75", "100.00").
    t.column(Cant).setScale(3);
    return t;
}

// Collects what the grid would show the operator in place of dialogs: each error box text and each
// confirmation question. Every confirmation is answered with answer.
struct Recorder {
    QStringList errors;
    QStringList questions;
    // Returned by every confirmation. deleteAsksFirst sets it false to refuse a delete, then true
    // to allow one.
    bool answer = true;
    // Replaces the ui seam with lambdas that capture this. The Recorder must therefore stay at one
    // address while the seam is installed. The member in TestGrid does, and cleanup resets the
    // seam after each test.
    void install()
    {
        ui::Seam s;
        // The box's title is dropped. Only the text is compared, e.g. "'3x' is not a valid
        // floating point value."
        s.errorBox = [this](const QString &, const QString &text) { errors << text; };
        s.confirm = [this](const QString &text) {
            questions << text;
            return answer;
        };
        ui::setSeam(s);
    }
};

} // namespace

// Qt Test fixture. init builds a fresh query and grid over sampleTable before each test slot, and
// cleanup tears them down, so no filter, sort, grouping or edit carries over. Tests drive the grid
// with synthetic mouse and key events placed by the shown widget's geometry.
class TestGrid : public QObject {
    Q_OBJECT
    std::unique_ptr<pg::Query> q;
    // Holds a raw pointer to *q through setQuery. It is therefore reset before q in cleanup and
    // rebuilt after q in open.
    std::unique_ptr<DataGrid> g;
    // Reassigned in init to empty its lists, then installed again.
    Recorder rec;

    // Gives the article of each row the grid counts as visible, in view order, with no group
    // lines. logicalRowAt maps each visible position to its table row. After filtering "ab" it
    // gives ABC, abd.
    QStringList shownArticles() const
    {
        QStringList out;
        for (int i = 0; i < g->visibleRowCount(); ++i)
            out << q->table().value(size_t(g->logicalRowAt(i)), Articol).toString();
        return out;
    }
    // The lines the view shows, top to bottom: "level:caption +" for a closed
    // group line, "level:caption -" for an open one, the article for a row.
    QStringList shownLines() const
    {
        // Walks every model line rather than visibleRowCount. Group lines therefore appear, and
        // rows inside closed groups do not.
        QStringList out;
        const auto *m = g->view()->model();
        for (int line = 0; line < m->rowCount(); ++line) {
            const QModelIndex i = m->index(line, 0);
            // A valid GroupRole marks a group line. Its display text is the caption, such as
            // "activ : False (3)", and GroupOpenRole picks '-' or '+'.
            if (i.data(grid::GridModel::GroupRole).isValid())
                out << QStringLiteral("%1:%2 %3")
                           .arg(i.data(grid::GridModel::GroupLevelRole).toInt())
                           .arg(i.data().toString(), i.data(grid::GridModel::GroupOpenRole).toBool() ? "-" : "+");
            else
                out << q->table().value(size_t(i.data(grid::GridModel::LogicalRowRole).toInt()), Articol).toString();
        }
        return out;
    }
    // What a screen reader is told of the cells: "focus <cell>", "value <cell>".
    QStringList heard;
    QStringList selectionHeard; // "+<cell>" selected, "-<cell>" no longer
    // Clears both lists and installs a listener that keeps only events about table cells. Events
    // for the grid itself, the header or editors are dropped.
    void listen()
    {
        heard.clear();
        selectionHeard.clear();
        grid::accessibility::setListener([this](QAccessibleEvent *e) {
            const QAccessibleInterface *cell = e->accessibleInterface();
            if (!cell || cell->role() != QAccessible::Cell)
                return;
            // A selection change is kept with its sign. It is neither Focus nor ValueChanged, so
            // it adds nothing to heard.
            if (e->type() == QAccessible::SelectionAdd || e->type() == QAccessible::SelectionRemove)
                selectionHeard << (e->type() == QAccessible::SelectionAdd ? u'+' : u'-') + cell->text(QAccessible::Name);
            if (e->type() == QAccessible::Focus)
                heard << QStringLiteral("focus ") + cell->text(QAccessible::Name);
            else if (e->type() == QAccessible::ValueChanged)
                heard << QStringLiteral("value ") + static_cast<QAccessibleValueChangeEvent *>(e)->value().toString();
        });
    }
    // Null when Qt has no accessible interface for the view. readLine uses the result without
    // checking it.
    QAccessibleTableInterface *readerTable() const
    {
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g->view());
        return iface ? iface->tableInterface() : nullptr;
    }
    // A line as a screen reader reads it: its cells' names, '|' between them.
    QString readLine(int line) const
    {
        QStringList cells;
        QAccessibleTableInterface *t = readerTable();
        // Reads column by column in the reader's order. After setColumns the reader holds only the
        // listed columns, in the listed order.
        for (int c = 0; c < t->columnCount(); ++c)
            cells << t->cellAt(line, c)->text(QAccessible::Name);
        return cells.join(u'|');
    }
    // The group's identifier, read from a group line's column 0, in the form setGroupOpen takes.
    // On a data line GroupRole is invalid and toInt() gives 0.
    int groupOnLine(int line) const { return g->view()->model()->index(line, 0).data(grid::GridModel::GroupRole).toInt(); }
    // Null for fields whose filter cell is not a line edit, such as activ's check box.
    QLineEdit *filterEdit(int field) const { return qobject_cast<QLineEdit *>(g->header()->filterCell(field)); }
    QToolButton *nav(const char *name) const { return g->findChild<QToolButton *>(QLatin1String(name)); }
    // A point in header viewport coordinates over a field's section, for clicks that sort.
    QPoint headerPoint(int field) const
    {
        auto *h = g->header();
        // Section 0 is the model's column 0, so field f is section f + 1.
        const int section = field + 1;
        // A third of the way into the section keeps the point off its borders. y is half of
        // baseHeight, not of the whole header height.
        return QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 3, h->baseHeight() / 2);
    }
    QPoint cellPoint(int row, int field) const
    {
        // row is a table row. visibleIndexOf turns it into its model line, so the point follows
        // sorting, filtering and grouping. The result is in viewport coordinates, for events sent
        // to the viewport.
        const QModelIndex idx = g->view()->model()->index(g->visibleIndexOf(row), field + 1);
        return g->view()->visualRect(idx).center();
    }
    void open(pg::Table t)
    {
        // The name "dsTest" prefixes AppError messages, as unknownFieldNamesRaise expects.
        q = std::make_unique<pg::Query>(nullptr, QStringLiteral("dsTest"));
        q->openFromTable(std::move(t));
        // A new grid each time, so columns, footers and groupings set by an earlier step start
        // from the defaults.
        g = std::make_unique<DataGrid>();
        g->resize(900, 500);
        g->setQuery(q.get());
        g->show();
        // Every click here is placed from widget geometry, which is only settled once the window
        // has been shown and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(g.get()));
    }

private slots:
    void init()
    {
        // Pins en_US so numbers and dates read and print as the tests expect: "4/17/2025", "0.25",
        // "1,234,667.50". numberFilterUsesTheLocale changes the default and relies on this line to
        // restore it for the next test.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        rec = Recorder();
        rec.install();
        open(sampleTable());
    }
    void cleanup()
    {
        // Cleared first, since its lambda writes into this test object's lists.
        grid::accessibility::setListener({});
        // The grid goes before the query it points to.
        g.reset();
        q.reset();
        ui::resetSeam();
    }

    // Text typed into a string field's filter cell. Plain text matches as a case-insensitive
    // prefix, '%' stands for any run of characters and '_' for exactly one. Expected articles stay
    // in table order.
    void filterRowTextPatterns_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("prefix") << "ab" << QStringList{"ABC", "abd"};
        QTest::newRow("upper case") << "AB" << QStringList{"ABC", "abd"};
        // "%ab" needs "ab" anywhere: cab qualifies, while axc and Ăbc do not.
        QTest::newRow("contains") << "%ab" << QStringList{"ABC", "abd", "cab"};
        // "a_c" means a, any one character, c, then anything. ABC and axc match; abd has d third.
        QTest::newRow("one char") << "a_c" << QStringList{"ABC", "axc"};
        // A '%' typed at the end is kept, so this is "contains c": every article except abd and
        // zed.
        QTest::newRow("percent kept") << "%c%" << QStringList{"ABC", "cab", "axc", QString::fromUtf8("Ăbc")};
        QTest::newRow("no match") << "q" << QStringList{};
    }
    void filterRowTextPatterns()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QLineEdit *cell = filterEdit(Articol);
        QVERIFY(cell);
        cell->setFocus();
        QTest::keyClicks(cell, typed);
        QCOMPARE(shownArticles(), shown);
        // With a match, the focus is on the first shown row. "ab" gives "1 of 2"; no match gives
        // "0 of 0".
        QCOMPARE(g->infoText(), QStringLiteral("%1 of %2").arg(shown.isEmpty() ? 0 : 1).arg(shown.size()));
        // Clearing the cell removes its condition.
        cell->clear();
        // Emptying the cell drops the condition rather than keeping an empty pattern, so
        // filterConditions ends up empty.
        QCOMPARE(g->visibleRowCount(), 6);
        QVERIFY(g->filterConditions().empty());
    }

    void filterRowFoldsDiacritics()
    {
        QLineEdit *cell = filterEdit(Articol);
        cell->setFocus();
        // 'ă' has no Qt key code, so it is sent as Key_unknown carrying the text.
        QTest::sendKeyEvent(QTest::Click, cell, Qt::Key_unknown, QString::fromUtf8("ă"), Qt::NoModifier);
        // The accented letter matches its capital but not the bare letter. "ă" finds only Ăbc, and
        // plain "a" (placeholderWhileEmpty) does not find Ăbc.
        QCOMPARE(shownArticles(), QStringList{QString::fromUtf8("Ăbc")});
    }

    void placeholderWhileEmpty()
    {
        // With no conditions, the header shows a placeholder label over the filter row.
        QLabel *ph = g->header()->placeholder();
        QCOMPARE(ph->text(), QStringLiteral("Click here to define a filter"));
        QVERIFY(ph->isVisible());
        // A click on the label hides it and gives the keyboard to articol's filter cell, so the
        // next key filters at once.
        QTest::mouseClick(ph, Qt::LeftButton, {}, QPoint(5, ph->height() / 2));
        QVERIFY(!ph->isVisible());
        QVERIFY(filterEdit(Articol)->hasFocus());
        QTest::keyClicks(filterEdit(Articol), "a");
        // "a" leaves ABC, abd and axc; Ăbc is not among them.
        QCOMPARE(g->visibleRowCount(), 3);
    }

    // Numbers and dates compare for equality, not by prefix. String fields keep prefix matching
    // whichever column they are.
    void otherKindsCompareForEquality_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        // "2" equals 2.0 for both abd and Ăbc.
        QTest::newRow("number") << int(Cant) << "2" << QStringList{"abd", QString::fromUtf8("Ăbc")};
        QTest::newRow("fraction") << int(Cant) << "0.25" << QStringList{"zed"};
        // Text that does not read as a number matches no row; it does not leave all six shown.
        QTest::newRow("not a number") << int(Cant) << "x" << QStringList{};
        // Dates are read in the locale's short form (en_US here) or as ISO. 4/17/2025 matches the
        // three rows of that day.
        QTest::newRow("date short") << int(Data) << "4/17/2025" << QStringList{"ABC", "cab", "zed"};
        QTest::newRow("date iso") << int(Data) << "2025-04-18" << QStringList{"abd"};
        // partener is a second string column: "p2" matches P2 as a case-insensitive prefix.
        QTest::newRow("second text column") << int(Partener) << "p2" << QStringList{"abd", "axc"};
    }
    void otherKindsCompareForEquality()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        filterEdit(field)->setFocus();
        QTest::keyClicks(filterEdit(field), typed);
        QCOMPARE(shownArticles(), shown);
    }

    void numberFilterUsesTheLocale()
    {
        // Changed after the grid was opened, yet both the filter and the cell text follow it. The
        // locale is therefore read when used, not when the grid is built.
        QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
        // "1,5", with the Romanian comma, is 1.5, which only cab has.
        g->setFilterText(Cant, QStringLiteral("1,5"));
        QCOMPARE(shownArticles(), QStringList{"cab"});
        QCOMPARE(g->displayText(0, Cant), QStringLiteral("10"));
        // Cells show no trailing zeros despite scale 3: 10 as "10" and 0.25 as "0,25".
        QCOMPARE(g->displayText(5, Cant), QStringLiteral("0,25"));
    }

    // The boolean filter cell is a check box that cycles through three states. The first click
    // shows the true rows, the second the false rows, and the third drops the condition.
    void booleanFilterCycles()
    {
        auto *box = qobject_cast<QCheckBox *>(g->header()->filterCell(Activ));
        QVERIFY(box);
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(shownArticles(), (QStringList{"ABC", "cab", QString::fromUtf8("Ăbc")}));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(shownArticles(), (QStringList{"abd", "axc", "zed"}));
        QTest::mouseClick(box, Qt::LeftButton);
        QCOMPARE(g->visibleRowCount(), 6);
    }

    void filtersCombineAndShowInTheFilterBox()
    {
        auto *box = g->findChild<QFrame *>(QStringLiteral("filterBox"));
        // The filter box strip is hidden while no condition applies.
        QVERIFY(!box->isVisible());
        g->setFilterText(Partener, QStringLiteral("p1"));
        g->setFilterText(Cant, QStringLiteral("10"));
        // Conditions on different columns combine with AND: partener P1 and cant 10 leave only
        // ABC.
        QCOMPARE(shownArticles(), QStringList{"ABC"});
        QVERIFY(box->isVisible());
        // Conditions are listed in the order they were set. Typed text becomes a LIKE pattern with
        // its case as typed, and a number becomes an equality.
        QCOMPARE(g->findChild<QLabel *>(QStringLiteral("filterBoxText"))->text(),
                 QStringLiteral("partener LIKE 'p1%' AND cant = 10"));
        // Clear drops every condition, hides the strip and empties the filter cells as well.
        QTest::mouseClick(g->findChild<QToolButton *>(QStringLiteral("filterBoxClear")), Qt::LeftButton);
        QCOMPARE(g->visibleRowCount(), 6);
        QVERIFY(!box->isVisible());
        QCOMPARE(filterEdit(Partener)->text(), QString());
    }

    void filterBuilderAppliesConditions()
    {
        g->setFilterText(Articol, QStringLiteral("a"));
        grid::FilterBuilderDialog *dlg = g->openFilterBuilder();
        QVERIFY(dlg && dlg->isVisible());
        QCOMPARE(dlg->rowCount(), 1);
        // The builder opens with the filter row's condition and shows its pattern in full: "a"
        // becomes "a%".
        QCOMPARE(dlg->valueEdit(0)->text(), QStringLiteral("a%"));
        QTest::mouseClick(dlg->findChild<QPushButton *>(QStringLiteral("addCondition")), Qt::LeftButton);
        QCOMPARE(dlg->rowCount(), 2);
        // Column and operator are chosen by their text in the combo boxes.
        dlg->columnBox(1)->setCurrentIndex(dlg->columnBox(1)->findText(QStringLiteral("cant")));
        dlg->operatorBox(1)->setCurrentIndex(dlg->operatorBox(1)->findText(QStringLiteral(">")));
        dlg->valueEdit(1)->setText(QStringLiteral("1.5"));
        dlg->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(shownArticles(), (QStringList{"ABC", "abd"})); // a% and cant > 1.5 (axc has no quantity)
        // The builder's result is what filterDescription reports. The filter row shows the articol
        // pattern as the builder holds it.
        QCOMPARE(g->filterDescription(), QStringLiteral("articol LIKE 'a%' AND cant > 1.5"));
        QCOMPARE(filterEdit(Articol)->text(), QStringLiteral("a%"));
    }

    void valuesDropDownFilters()
    {
        QMenu *m = g->valuesMenu(Partener);
        QStringList texts;
        for (QAction *a : m->actions())
            if (!a->isSeparator())
                texts << a->text();
        // Three fixed entries come first, then each distinct partener value, sorted.
        QCOMPARE(texts, (QStringList{"(All)", "(Blanks)", "(Non blanks)", "P1", "P2", "P3"}));
        // Separators were skipped in texts but stay in actions(). Index 5 is P2 because one
        // separator comes before it.
        m->actions().at(5)->trigger(); // P2
        QCOMPARE(shownArticles(), (QStringList{"abd", "axc"}));
        // Picking a value puts it in the filter cell, as if typed.
        QCOMPARE(filterEdit(Partener)->text(), QStringLiteral("P2"));
        // The test deletes the menu itself after use.
        delete m;
    }

    void headerClickSorts()
    {
        // Partener has ties: a stable sort keeps their original order.
        QTest::mouseClick(g->header()->viewport(), Qt::LeftButton, {}, headerPoint(Partener));
        QCOMPARE(g->sortColumn(), int(Partener));
        // Ascending by partener: P1's ABC, cab, Ăbc in table order, then abd, axc, then zed.
        QCOMPARE(shownArticles(), (QStringList{"ABC", "cab", QString::fromUtf8("Ăbc"), "abd", "axc", "zed"}));
        // A second click on the same header turns the order descending.
        QTest::mouseClick(g->header()->viewport(), Qt::LeftButton, {}, headerPoint(Partener));
        QCOMPARE(g->sortOrder(), Qt::DescendingOrder);
        // Descending reverses the groups of equal keys but not the rows inside them: abd still
        // comes before axc.
        QCOMPARE(shownArticles(), (QStringList{"zed", "abd", "axc", "ABC", "cab", QString::fromUtf8("Ăbc")}));
        // Numbers numerically, the empty one first.
        QTest::mouseClick(g->header()->viewport(), Qt::LeftButton, {}, headerPoint(Cant));
        // A click on another header sorts by it, ascending. axc's null comes first, then 0.25,
        // 1.5, the two 2s in table order (abd, Ăbc), then 10.
        QCOMPARE(shownArticles(), (QStringList{"axc", "zed", "cab", "abd", QString::fromUtf8("Ăbc"), "ABC"}));
        // Text ignoring case, diacritics next to their letter.
        g->sortByColumn(Articol, Qt::AscendingOrder);
        // Ăbc lands between ABC and abd: the letters decide first, and the accent only between
        // otherwise equal words.
        QCOMPARE(shownArticles(), (QStringList{"ABC", QString::fromUtf8("Ăbc"), "abd", "axc", "cab", "zed"}));
        // The sort holds while filtering.
        g->setFilterText(Articol, QStringLiteral("a"));
        // Filtering "a" keeps the articol order: ABC, abd, axc.
        QCOMPARE(shownArticles(), (QStringList{"ABC", "abd", "axc"}));
    }

    void groupingNestsAndExportsExpanded()
    {
        // Two grouping levels, activ first, then partener inside it.
        g->groupByColumn(Activ);
        g->groupByColumn(Partener);
        // The groups of the focused row (ABC) open; the others start closed.
        QCOMPARE(shownLines(), (QStringList{"0:activ : False (3) +", "0:activ : True (3) -", "1:partener : P1 (3) -", "ABC",
                                            "cab", QString::fromUtf8("Ăbc")}));
        // Each grouping gets a chip button named after its field number; 3 is activ.
        QVERIFY(g->findChild<QToolButton *>(QStringLiteral("groupChip_3")));

        // The other branches nest the same way.
        auto *v = static_cast<grid::GridView *>(g->view());
        // groupOnLine(0) is the closed False line. Opening it shows its partener groups, both
        // closed.
        v->setGroupOpen(groupOnLine(0), true);
        QCOMPARE(shownLines(), (QStringList{"0:activ : False (3) -", "1:partener : P2 (2) +", "1:partener : P3 (1) +",
                                            "0:activ : True (3) -", "1:partener : P1 (3) -", "ABC", "cab",
                                            QString::fromUtf8("Ăbc")}));
        v->setGroupOpen(groupOnLine(2), true);
        v->setGroupOpen(groupOnLine(0), false);
        const QStringList before = shownLines();
        QCOMPARE(before, (QStringList{"0:activ : False (3) +", "0:activ : True (3) -", "1:partener : P1 (3) -", "ABC", "cab",
                                      QString::fromUtf8("Ăbc")}));

        // The export holds every row of every group, every cell of it, although the view is collapsed.
        auto src = g->exportSource();
        // The export's columns carry the visible columns' captions.
        QStringList captions;
        for (int c = 0; c < src->columnCount(); ++c)
            captions << src->column(c).caption;
        QCOMPARE(captions, (QStringList{"articol", "cant", "data", "activ", "nota", "partener"}));
        // Turns an export cell into text for comparing. Numbers go through QString::number, so 2.0
        // reads "2". Dates and date-times read as their serial after a kind word.
        auto text = [](const xlsx::Cell &cell) {
            switch (cell.kind) {
            case xlsx::CellKind::Empty: return QString();
            case xlsx::CellKind::Number: return QString::number(cell.number);
            case xlsx::CellKind::Text: return QString::fromUtf8(cell.text.data(), qsizetype(cell.text.size()));
            case xlsx::CellKind::Boolean: return QString::fromLatin1(cell.boolean ? "true" : "false");
            case xlsx::CellKind::Date: return QStringLiteral("date ") + QString::number(cell.number);
            case xlsx::CellKind::DateTime: return QStringLiteral("time ") + QString::number(cell.number);
            }
            // Reached only for a kind outside the cases listed in the switch.
            return QStringLiteral("?");
        };
        // A group row gives "level:caption", with no open or closed mark. A data row gives its
        // cells joined by '|', with null cells empty.
        auto rowText = [&](int64_t r) {
            QString cap;
            int level = -1;
            if (src->isGroupRow(r, &cap, &level))
                return QStringLiteral("%1:%2").arg(level).arg(cap);
            QStringList cells;
            for (int c = 0; c < src->columnCount(); ++c)
                cells << text(src->cell(r, c));
            return cells.join(QLatin1Char('|'));
        };
        QStringList rows;
        for (int64_t r = 0; r < src->rowCount(); ++r)
            rows << rowText(r);
        // Dates as spreadsheet serials: 45764 is 2025-04-17.
        QCOMPARE(rows, (QStringList{"0:activ : False (3)", "1:partener : P2 (2)", "abd|2|date 45765|false||P2", "axc|||false||P2",
                                    "1:partener : P3 (1)", "zed|0.25|date 45764|false||P3",
                                    "0:activ : True (3)", "1:partener : P1 (3)", "ABC|10|date 45764|true|n1|P1",
                                    "cab|1.5|date 45764|true||P1", QString::fromUtf8("Ăbc|2|date 45766|true||P1")}));
        // Read in any order (backwards, then every third row and back), the same rows.
        QStringList backwards;
        // Built backwards by prepending. A source that depended on reading rows forward would show
        // up as a mismatch.
        for (int64_t r = src->rowCount() - 1; r >= 0; --r)
            backwards.prepend(rowText(r));
        QCOMPARE(backwards, rows);
        // A fixed jumbled order over all eleven export rows.
        for (int64_t r : {0, 3, 6, 9, 10, 7, 4, 1, 5, 2, 8})
            QCOMPARE(rowText(r), rows[qsizetype(r)]);
        QCOMPARE(shownLines(), before); // exporting did not open the view's groups
        // A closed group keeps what was open inside it: P3 shows again.
        v->setGroupOpen(groupOnLine(0), true);
        // P3 had been opened before False was closed, so it comes back open, with zed under it.
        QCOMPARE(shownLines().mid(0, 5), (QStringList{"0:activ : False (3) -", "1:partener : P2 (2) +",
                                                      "1:partener : P3 (1) -", "zed", "0:activ : True (3) -"}));
        // The chip removes its grouping.
        QTest::mouseClick(g->findChild<QToolButton *>(QStringLiteral("groupChip_3")), Qt::LeftButton);
        // Removing activ leaves partener as the only grouping, now at level 0.
        QCOMPARE(g->groupColumns(), std::vector<int>{Partener});
        // Only the group lines are compared. P1 holds the focused row ABC and is open; P2 and P3
        // are closed.
        QCOMPARE(shownLines().filter(QStringLiteral("0:partener")),
                 (QStringList{"0:partener : P1 (3) -", "0:partener : P2 (2) +", "0:partener : P3 (1) +"}));
    }

    void headerDroppedOnGroupBoxGroups()
    {
        auto *box = g->findChild<QFrame *>(QStringLiteral("groupByBox"));
        // The group box shows this hint while nothing is grouped.
        QCOMPARE(box->findChild<QLabel *>(QStringLiteral("groupByHint"))->text(),
                 QStringLiteral("Drag a column header here to group by that column"));
        QMimeData mime;
        // A column drag carries the field number as ASCII text under grid::kColumnMime.
        mime.setData(QString::fromLatin1(grid::kColumnMime), QByteArray::number(int(Data)));
        QDragEnterEvent enter(QPoint(10, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enter);
        // The box accepts a drag that carries that format.
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        QCOMPARE(g->groupColumns(), std::vector<int>{Data});
        // The null date forms its own group with an empty value and comes first, hence the two
        // spaces in "data :  (1)".
        QCOMPARE(g->view()->model()->index(0, 0).data().toString(), QStringLiteral("data :  (1)")); // the empty date first
    }

    void groupLinesOpenAndClose_data()
    {
        // The four ways a group line is toggled, each used to open and then to close.
        QTest::addColumn<int>("way");
        QTest::newRow("click on the mark") << 0;
        QTest::newRow("double click on the caption") << 1;
        QTest::newRow("keys right and left") << 2;
        QTest::newRow("keys plus and minus") << 3;
    }

    void groupLinesOpenAndClose()
    {
        QFETCH(int, way);
        g->groupByColumn(Activ);
        auto *v = static_cast<grid::GridView *>(g->view());
        // Grouped by activ, the focused row ABC's group (True) starts open and False starts
        // closed.
        const QStringList closed{"0:activ : False (3) +", "0:activ : True (3) -", "ABC", "cab", QString::fromUtf8("Ăbc")};
        const QStringList open{"0:activ : False (3) -", "abd", "axc", "zed", "0:activ : True (3) -", "ABC", "cab",
                               QString::fromUtf8("Ăbc")};
        QCOMPARE(shownLines(), closed);
        const QModelIndex line = v->model()->index(0, Articol + 1);
        const QRect rect = v->visualRect(line);
        QVERIFY(rect.width() >= g->header()->length()); // drawn across the row
        auto toggle = [&](bool opening) {
            switch (way) {
            // 8 pixels in from the line's left edge is over the open/close mark.
            case 0: QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 8, rect.center().y())); break;
            // 60 pixels in is on the caption, past the mark.
            case 1: QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 60, rect.center().y())); break;
            case 2:
            case 3:
                // The keys act on the current line, so the view takes the keyboard and the group
                // line is made current first. Right and Plus open, Left and Minus close.
                v->setFocus();
                v->setCurrentIndex(line);
                QTest::keyClick(v, way == 2 ? (opening ? Qt::Key_Right : Qt::Key_Left) : (opening ? Qt::Key_Plus : Qt::Key_Minus));
                break;
            }
        };
        toggle(true);
        QCOMPARE(shownLines(), open);
        toggle(false);
        QCOMPARE(shownLines(), closed);
        // The lines under a group follow its own line in the view.
        toggle(true);
        QCOMPARE(v->indexAt(v->visualRect(v->model()->index(1, Articol + 1)).center()).row(), 1);
        QCOMPARE(v->model()->index(1, Articol + 1).data().toString(), QStringLiteral("abd"));
    }

    void openGroupsStayOpenAcrossFilterSortAndRefresh()
    {
        g->groupByColumn(Partener);
        auto *v = static_cast<grid::GridView *>(g->view());
        v->setGroupOpen(groupOnLine(4), true); // P2
        QCOMPARE(shownLines(), (QStringList{"0:partener : P1 (3) -", "ABC", "cab", QString::fromUtf8("Ăbc"),
                                            "0:partener : P2 (2) -", "abd", "axc", "0:partener : P3 (1) +"}));
        // Closed with the focus on it: the focused row inside does not open it again.
        v->setFocus();
        v->setCurrentIndex(v->model()->index(0, 1));
        QTest::keyClick(v, Qt::Key_Left);
        g->setFilterText(Articol, QStringLiteral("a"));
        // "a" leaves ABC under P1 and abd, axc under P2. P1 stays closed even though it holds a
        // row, and P3 has no rows left, so its line goes.
        QCOMPARE(shownLines(), (QStringList{"0:partener : P1 (1) +", "0:partener : P2 (2) -", "abd", "axc"}));
        g->sortByColumn(Articol, Qt::DescendingOrder);
        // Sorting reorders rows inside P2 without touching which groups are open.
        QCOMPARE(shownLines(), (QStringList{"0:partener : P1 (1) +", "0:partener : P2 (2) -", "axc", "abd"}));
        q->openFromTable(sampleTable()); // rows replaced, as after a refresh
        // After the rows are replaced, the filter, the sort and each group's open or closed state
        // are kept.
        QCOMPARE(shownLines(), (QStringList{"0:partener : P1 (1) +", "0:partener : P2 (2) -", "axc", "abd"}));
        g->clearFilter();
        // Clearing the filter brings P3 back, closed as before, and the counts return to 3, 2 and
        // 1.
        QCOMPARE(shownLines(), (QStringList{"0:partener : P1 (3) +", "0:partener : P2 (2) -", "axc", "abd",
                                            "0:partener : P3 (1) +"}));
        QCOMPARE(g->infoText(), QStringLiteral("1 of 6")); // a group line counts as its first row
        // The query moving into a closed group opens it to show its row.
        q->setCurrentRow(5);
        // Row 5 is zed, the only row in P3.
        QCOMPARE(g->focusedRow(), 5);
        // mid(4) skips P1's line, P2's line and P2's two rows.
        QCOMPARE(shownLines().mid(4), (QStringList{"0:partener : P3 (1) -", "zed"}));
    }

    void stateSurvivesRefresh()
    {
        g->setFilterText(Articol, QStringLiteral("a"));
        g->sortByColumn(Cant, Qt::DescendingOrder);
        g->groupByColumn(Activ);
        g->header()->resizeSection(Partener + 1, 140);
        // Moves partener's section to visual position 1, the first place after column 0.
        g->header()->moveSection(g->header()->visualIndex(Partener + 1), 1);
        q->openFromTable(sampleTable()); // rows replaced, as after a refresh
        QCOMPARE(g->filterText(Articol), QStringLiteral("a"));
        // The "a" filter still leaves ABC, abd and axc.
        QCOMPARE(g->visibleRowCount(), 3);
        QCOMPARE(shownArticles(), (QStringList{"abd", "axc", "ABC"})); // False group first, then cant descending
        QCOMPARE(g->groupColumns(), std::vector<int>{Activ});
        QCOMPARE(g->columnWidth(Partener), 140);
        // visibleColumns is in screen order, so the moved section comes first.
        QCOMPARE(g->visibleColumns().front(), int(Partener));
    }

    void columnsFromTheScreen()
    {
        // Each entry gives a field name, a caption, a width, a display format and a flag. Only the
        // listed fields stay visible, in this order. An empty caption falls back to the field
        // name.
        g->setColumns({{QStringLiteral("data"), QStringLiteral("Ziua"), 77, QStringLiteral("dd.MM.yyyy"), true},
                       {QStringLiteral("articol"), {}, 120, {}, true}});
        QCOMPARE(g->visibleColumns(), (std::vector<int>{Data, Articol}));
        QCOMPARE(g->caption(Data), QStringLiteral("Ziua"));
        QCOMPARE(g->caption(Articol), QStringLiteral("articol"));
        QCOMPARE(g->columnWidth(Data), 77);
        // The display format from the screen is used for the cell text.
        QCOMPARE(g->displayText(0, Data), QStringLiteral("17.04.2025"));
        QVERIFY(g->header()->isSectionHidden(Cant + 1));
        g->setFilterText(Data, QStringLiteral("18.04.2025")); // read the way it is shown
        QCOMPARE(shownArticles(), QStringList{"abd"});
        auto src = g->exportSource();
        QCOMPARE(src->columnCount(), 2);
        QCOMPARE(src->column(0).caption, QStringLiteral("Ziua"));
        QCOMPARE(src->column(0).widthPx, 77);
        QCOMPARE(src->column(0).kind, xlsx::CellKind::Date);
        // Qt's "dd.MM.yyyy" is written for the workbook as "dd.mm.yyyy".
        QCOMPARE(src->column(0).numberFormat, QStringLiteral("dd.mm.yyyy"));
        // Only abd passes the filter, so the export holds one data row.
        QCOMPARE(src->rowCount(), 1);
        // The export holds 2025-04-18, one day after the 45764 of 2025-04-17.
        QCOMPARE(src->cell(0, 0).number, 45765.0); // 2025-04-18 as a spreadsheet serial
    }

    void navigatorMovesAndTells()
    {
        // The navigator's buttons, listed left to right.
        const char *names[] = {"navFirst", "navPrevPage", "navPrev", "navNext", "navNextPage", "navLast", "navInsert",
                               "navDelete", "navEdit", "navPost", "navCancel", "navRefresh", "navSaveBookmark",
                               "navGotoBookmark", "navFilter"};
        auto *bar = g->findChild<QWidget *>(QStringLiteral("navigator"));
        int lastX = -1;
        for (const char *n : names) {
            QToolButton *b = nav(n);
            QVERIFY2(b, n);
            QVERIFY2(b->x() > lastX, n); // in this order
            lastX = b->x();
        }
        QVERIFY(bar);
        QCOMPARE(g->infoText(), QStringLiteral("1 of 6"));
        QCOMPARE(g->findChild<QLabel *>(QStringLiteral("navInfo"))->text(), QStringLiteral("1 of 6"));
        // Prev is disabled on the first record, and Post while nothing is being edited.
        QVERIFY(!nav("navPrev")->isEnabled());
        QVERIFY(!nav("navPost")->isEnabled());
        QTest::mouseClick(nav("navNext"), Qt::LeftButton);
        QCOMPARE(g->infoText(), QStringLiteral("2 of 6"));
        // The navigator moves the query too: row 1 is abd.
        QCOMPARE(q->currentRow(), 1);
        // Bookmarks row 1 before the jump to the end.
        QTest::mouseClick(nav("navSaveBookmark"), Qt::LeftButton);
        QTest::mouseClick(nav("navLast"), Qt::LeftButton);
        QCOMPARE(g->infoText(), QStringLiteral("6 of 6"));
        // Next is disabled on the last record.
        QVERIFY(!nav("navNext")->isEnabled());
        QTest::mouseClick(nav("navGotoBookmark"), Qt::LeftButton);
        // The bookmark brings the query back to abd.
        QCOMPARE(q->currentRow(), 1);
        QTest::mouseClick(nav("navFirst"), Qt::LeftButton);
        QCOMPARE(g->infoText(), QStringLiteral("1 of 6"));
        // The query moving moves the grid.
        q->setCurrentRow(4);
        QCOMPARE(g->focusedRow(), 4);
        QCOMPARE(g->infoText(), QStringLiteral("5 of 6"));
    }

    void enterMovesAlongTheRow()
    {
        // Three columns, in an order unlike their field numbers.
        g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("partener")}, {QStringLiteral("cant")}});
        g->setFocusedRow(0, Articol);
        g->view()->setFocus();
        QTest::keyClick(g->view(), Qt::Key_Return);
        // Enter goes to the next column on screen, partener, not to the next field number.
        QCOMPARE(g->focusedColumn(), int(Partener));
        QTest::keyClick(g->view(), Qt::Key_Return);
        QCOMPARE(g->focusedColumn(), int(Cant));
        QTest::keyClick(g->view(), Qt::Key_Return); // last cell: next row, first cell
        QCOMPARE(g->focusedRow(), 1);
        QCOMPARE(g->focusedColumn(), int(Articol));
        // Shift+Enter goes back, wrapping from row 1's first cell to row 0's last.
        QTest::keyClick(g->view(), Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(g->focusedRow(), 0);
        QCOMPARE(g->focusedColumn(), int(Cant));
    }

    void footerSums_data()
    {
        // The articol filter typed for each case and the cant footer text expected.
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // All six rows: 10 + 2 + 1.5 + 2 + 0.25 = 15.75. axc's null adds nothing.
        QTest::newRow("all rows") << "" << "15.75";
        // ABC's 10 plus abd's 2.
        QTest::newRow("filtered") << "ab" << "12.00";
        // Only axc, whose quantity is null: the sum reads 0.00, not blank.
        QTest::newRow("only a null") << "ax" << "0.00";
        // No rows at all: the footer is blank.
        QTest::newRow("no rows") << "q" << "";
    }
    void footerSums()
    {
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        // Sums are switched on here by field name; footerSumIsExactAndGrouped uses the field
        // number.
        g->setFooterSum(QStringLiteral("cant"), true);
        // An empty text leaves the articol filter off.
        g->setFilterText(Articol, filter);
        QCOMPARE(g->footerText(Cant), expected);
        QCOMPARE(g->footerText(Partener), QString()); // no footer there
        auto src = g->exportSource();
        QVERIFY(src->hasFooter());
        const auto cols = g->visibleColumns();
        // The export addresses footers by position among the visible columns, found here from
        // visibleColumns, not assumed to be the field number.
        const int c = int(std::find(cols.begin(), cols.end(), int(Cant)) - cols.begin());
        QCOMPARE(src->footerValue(c).has_value(), !expected.isEmpty());
        // The footer text is read back with the en_US locale that init sets.
        if (!expected.isEmpty()) // the workbook gets the number the footer shows
            QCOMPARE(src->footerValue(c).value(), QLocale(QLocale::English, QLocale::UnitedStates).toDouble(expected));
    }

    void footerSumIsExactAndGrouped()
    {
        pg::Table t(fields());
        // 100000 rows of 0.001, whose sum the footer must show as 100, plus one large value.
        for (int i = 0; i < 100000; ++i)
            t.appendRow({QStringLiteral("a"), 0.001, QVariant(), false, QVariant(), QVariant()});
        t.appendRow({QStringLiteral("b"), 1234567.5, QVariant(), false, QVariant(), QVariant()});
        t.column(Cant).setScale(3);
        // Replaces the grid and query that init set up.
        open(std::move(t));
        g->setFooterSum(Cant, true);
        g->setFilterText(Articol, QStringLiteral("a"));
        // The "a" rows alone give a sum of 100, shown as "100.00".
        QCOMPARE(g->footerValue(Cant).value(), 100.0);
        QCOMPARE(g->footerText(Cant), QStringLiteral("100.00"));
        g->setFilterText(Articol, QString());
        // With b: 100 + 1234567.5 = 1234667.5, shown with group separators and two decimals.
        QCOMPARE(g->footerText(Cant), QStringLiteral("1,234,667.50"));
    }

    void deleteAsksFirst()
    {
        // Row 2 is cab.
        g->setFocusedRow(2);
        g->view()->setFocus();
        rec.answer = false;
        // Delete asks first; refused, nothing changes.
        QTest::keyClick(g->view(), Qt::Key_Delete);
        QCOMPARE(rec.questions, QStringList{"Delete record?"});
        QCOMPARE(q->recordCount(), 6);
        rec.answer = true;
        // Ctrl+Delete asks as well, is answered yes, and deletes cab.
        QTest::keyClick(g->view(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(rec.questions.size(), 2);
        QCOMPARE(q->recordCount(), 5);
        QCOMPARE(shownArticles(), (QStringList{"ABC", "abd", "axc", QString::fromUtf8("Ăbc"), "zed"}));
        // The focus goes to the row that took cab's place, axc, third of five.
        QCOMPARE(g->infoText(), QStringLiteral("3 of 5"));
        QVERIFY(rec.errors.isEmpty());
    }

    void clickEditsAndLeavingThePostsTheRow()
    {
        // The cell is made current before the click that opens its editor.
        g->setFocusedRow(1, Cant);
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Cant));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        // The editor starts from the text the cell shows.
        QCOMPARE(editor->text(), QStringLiteral("2"));
        editor->selectAll();
        QTest::keyClicks(editor, "3x");
        QTest::keyClick(editor, Qt::Key_Return);
        // Enter with text that is not a number raises the error box instead of moving on.
        QCOMPARE(rec.errors, QStringList{"'3x' is not a valid floating point value."});
        QVERIFY(editor->isVisible()); // the edit stays
        QTest::keyClick(editor, Qt::Key_Backspace);
        // Backspace leaves "3", which Enter accepts.
        QTest::keyClick(editor, Qt::Key_Return); // on to the next cell
        QCOMPARE(q->state(), pg::Query::State::Edit);
        // q->value reads the row's pending values while in Edit. q->table() keeps the posted ones,
        // as the later checks show.
        QCOMPARE(q->value(1, Cant).toDouble(), 3.0);
        // Data is the field after cant.
        QCOMPARE(g->focusedColumn(), int(Data));
        // Esc goes to whatever widget holds the keyboard after the move.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(q->state(), pg::Query::State::Browse); // Esc dropped the change
        QCOMPARE(q->value(1, Cant).toDouble(), 2.0);
        // Again, then leave the row: it is posted.
        g->setFocusedRow(1, Cant);
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Cant));
        editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "7.5");
        // A click on a cell in another row posts the pending edit.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(3, Articol));
        QCOMPARE(q->state(), pg::Query::State::Browse);
        QCOMPARE(q->table().value(1, Cant).toDouble(), 7.5);
        QCOMPARE(g->focusedRow(), 3);
    }

    void booleanTogglesOnClick()
    {
        // One click on a check box cell toggles it and starts an edit: abd's false becomes true.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Activ));
        QCOMPARE(q->value(1, Activ).toBool(), true);
        QCOMPARE(q->state(), pg::Query::State::Edit);
        // Post on the navigator writes it to the table and ends the edit.
        QTest::mouseClick(nav("navPost"), Qt::LeftButton);
        QCOMPARE(q->table().value(1, Activ).toBool(), true);
        QCOMPARE(q->state(), pg::Query::State::Browse);
    }

    void insertThenEscDropsTheRow()
    {
        g->setFocusedRow(2);
        g->view()->setFocus();
        // Insert adds a blank row at the focused position. The new row takes index 2, and column 0
        // shows "*".
        QTest::keyClick(g->view(), Qt::Key_Insert);
        QCOMPARE(q->state(), pg::Query::State::Insert);
        QCOMPARE(q->recordCount(), 7);
        QCOMPARE(g->focusedRow(), 2);
        QCOMPARE(g->visibleIndexOf(2), 2); // at the focused position
        QCOMPARE(g->view()->model()->index(2, 0).data().toString(), QStringLiteral("*"));
        QTest::keyClick(g->view(), Qt::Key_Escape);
        // Esc drops the new row, and the rows are back in sampleTable order.
        QCOMPARE(q->recordCount(), 6);
        QCOMPARE(shownArticles(), (QStringList{"ABC", "abd", "cab", "axc", QString::fromUtf8("Ăbc"), "zed"}));
    }

    void failedPostKeepsTheRow()
    {
        auto f = fields();
        // Partener becomes required, so a row without it cannot be posted.
        f[Partener].required = true;
        pg::Table t(f);
        t.appendRow({QStringLiteral("ABC"), 1.0, QVariant(), true, QVariant(), QStringLiteral("P1")});
        t.appendRow({QStringLiteral("abd"), 2.0, QVariant(), false, QVariant(), QStringLiteral("P2")});
        open(std::move(t));
        g->setFocusedRow(1, Articol);
        g->view()->setFocus();
        // Insert at row 1 places the new row there and keeps the focus on it.
        QTest::keyClick(g->view(), Qt::Key_Insert);
        QCOMPARE(g->focusedRow(), 1);
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Articol));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QTest::keyClicks(editor, "nou");
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(0, Articol)); // leave the row
        // The post fails with the field's message. The row stays in Insert with what was typed,
        // the focus stays on it, and it still counts as a record.
        QCOMPARE(rec.errors, QStringList{"Field 'partener' must have a value."});
        QCOMPARE(q->state(), pg::Query::State::Insert);
        QCOMPARE(q->value(1, Articol).toString(), QStringLiteral("nou"));
        QCOMPARE(g->focusedRow(), 1);
        QCOMPARE(q->recordCount(), 3);
        // The navigator's post says the same; Esc then drops the row.
        QTest::mouseClick(nav("navPost"), Qt::LeftButton);
        // Post on the navigator meets the same check.
        QCOMPARE(rec.errors.size(), 2);
        QTest::keyClick(g->view(), Qt::Key_Escape);
        // Esc drops the unsaved row, leaving the two original rows.
        QCOMPARE(q->recordCount(), 2);
    }

    // A value typed into a cell goes into the row before the lines are
    // rebuilt, whatever rebuilds them; one the field cannot take stops the
    // rebuild, and what the grid shows stays as it was.
    void typedValueGoesInBeforeTheLinesChange_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");    // articles in view order afterwards
        QTest::addColumn<QString>("description");  // the filter box's text afterwards
        QTest::addColumn<int>("groups");           // grouped columns afterwards
        // all is table order. byPartener is the order grouping by partener gives, and byActiv the
        // order grouping by activ gives.
        const QStringList all{"ABC", "abd", "cab", "axc", QString::fromUtf8("Ăbc"), "zed"};
        const QStringList p2{"abd", "axc"};
        const QStringList byPartener{"ABC", "cab", QString::fromUtf8("Ăbc"), "abd", "axc", "zed"};
        const QStringList byActiv{"abd", "axc", "zed", "ABC", "cab", QString::fromUtf8("Ăbc")};
        // Partener descending: P3's zed, P2's abd and axc, then P1's three rows.
        const QStringList partenerDown{"zed", "abd", "axc", "ABC", "cab", QString::fromUtf8("Ăbc")};
        const QString p2Text = QStringLiteral("partener LIKE 'P2%'");
        // "55" is accepted. Clearing the box then leaves every row.
        QTest::newRow("filter box cleared") << "box clear" << "55" << all << QString() << 0;
        // "5x" is refused, so the clear does not happen: the P2 filter and its description stay.
        QTest::newRow("filter box cleared, refused") << "box clear" << "5x" << p2 << p2Text << 0;
        QTest::newRow("group chip removed") << "chip" << "55" << all << QString() << 0;
        // Refused: the partener grouping stays, with its rows in group order.
        QTest::newRow("group chip removed, refused") << "chip" << "5x" << byPartener << QString() << 1;
        QTest::newRow("screen filters") << "filter" << "55" << QStringList{"ABC", "abd"} << "articol LIKE 'ab%'" << 0;
        // A refused value also stops the screen's own call: no filter, grouping or sort takes
        // effect.
        QTest::newRow("screen filters, refused") << "filter" << "5x" << all << QString() << 0;
        QTest::newRow("screen groups") << "group" << "55" << byActiv << QString() << 1;
        QTest::newRow("screen groups, refused") << "group" << "5x" << all << QString() << 0;
        QTest::newRow("screen sorts") << "sort" << "55" << partenerDown << QString() << 0;
        QTest::newRow("screen sorts, refused") << "sort" << "5x" << all << QString() << 0;
        // The filter row's "a" leaves ABC, abd and axc.
        QTest::newRow("filter row typed") << "row" << "55" << QStringList{"ABC", "abd", "axc"} << "articol LIKE 'a%'" << 0;
        QTest::newRow("filter row typed, refused") << "row" << "5x" << all << QString() << 0;
    }
    void typedValueGoesInBeforeTheLinesChange()
    {
        QFETCH(QString, trigger);
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        QFETCH(QString, description);
        QFETCH(int, groups);
        // Set-up that the trigger will undo: a filter for the box's clear button, or a grouping
        // for its chip.
        if (trigger == QLatin1String("box clear"))
            g->setFilterText(Partener, QStringLiteral("P2"));
        if (trigger == QLatin1String("chip"))
            g->groupByColumn(Partener);
        // abd's quantity, 2, typed over; the editor keeps the keyboard.
        auto *v = static_cast<grid::GridView *>(g->view());
        g->setFocusedRow(1, Cant);
        v->setFocus();
        // Opens the editor directly rather than by a click.
        v->edit(v->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), QStringLiteral("2"));
        editor->selectAll();
        // Each trigger below runs while the editor still holds this text.
        QTest::keyClicks(editor, typed);

        if (trigger == QLatin1String("box clear"))
            QTest::mouseClick(g->findChild<QToolButton *>(QStringLiteral("filterBoxClear")), Qt::LeftButton);
        else if (trigger == QLatin1String("chip"))
            QTest::mouseClick(g->findChild<QToolButton *>(QStringLiteral("groupChip_5")), Qt::LeftButton);
        else if (trigger == QLatin1String("filter"))
            g->setFilterText(Articol, QStringLiteral("ab"));
        else if (trigger == QLatin1String("group"))
            g->groupByColumn(Activ);
        else if (trigger == QLatin1String("sort"))
            g->sortByColumn(Partener, Qt::DescendingOrder);
        else if (trigger == QLatin1String("row")) {
            // The click on the filter cell moves the keyboard out of the editor before the typing.
            QTest::mouseClick(filterEdit(Articol), Qt::LeftButton);
            QTest::keyClicks(filterEdit(Articol), "a");
        }

        QCOMPARE(shownArticles(), shown);
        QCOMPARE(g->filterDescription(), description);
        QCOMPARE(g->findChild<QLabel *>(QStringLiteral("filterBoxText"))->text(), description);
        QCOMPARE(g->findChild<QFrame *>(QStringLiteral("filterBox"))->isVisible(), !description.isEmpty());
        QCOMPARE(int(g->groupColumns().size()), groups);
        // Chip 5 (partener) exists only where the partener grouping was set and kept.
        QCOMPARE(g->findChild<QToolButton *>(QStringLiteral("groupChip_5")) != nullptr, groups > 0 && trigger == QLatin1String("chip"));
        // The header's sort indicator is on section sortColumn + 1, or -1 when nothing is sorted.
        QCOMPARE(g->header()->sortIndicatorSection(), g->sortColumn() >= 0 ? g->sortColumn() + 1 : -1);
        // Row 1 is reported as pending in every case.
        QCOMPARE(g->pendingRow(), 1);
        if (typed == QLatin1String("55")) {
            QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(u'\n')));
            // Accepted, the value waits in the edit buffer unposted, and the query stays in Edit.
            QCOMPARE(q->state(), pg::Query::State::Edit);
            QCOMPARE(q->value(1, Cant).toDouble(), 55.0);
            QCOMPARE(g->focusedRow(), 1);
        } else {
            QCOMPARE(rec.errors, QStringList{"'5x' is not a valid floating point value."});
            // Refused, the edit never starts: the query stays in Browse with abd's 2.
            QCOMPARE(q->state(), pg::Query::State::Browse);
            QCOMPARE(q->value(1, Cant).toDouble(), 2.0);
            // The editor stays open with its text and gets the keyboard back.
            QCOMPARE(g->shownValue(1, Cant), QVariant(QStringLiteral("5x")));
            QCOMPARE(QApplication::focusWidget(), editor);
            QCOMPARE(filterEdit(Articol)->text(), QString());
            QCOMPARE(filterEdit(Partener)->text(), trigger == QLatin1String("box clear") ? QStringLiteral("P2") : QString());
            QCOMPARE(g->sortColumn(), -1);
        }
    }

    // Closing the group that holds the row being edited, with the mouse on
    // its mark or a double click on its line: the typed value goes in first
    // (or, refused, the group stays open with the editor and its text).
    void closingItsGroupKeepsTheTypedValue_data()
    {
        QTest::addColumn<bool>("doubleClick");
        QTest::addColumn<QString>("typed");
        QTest::newRow("mark") << false << "55";
        QTest::newRow("mark, refused") << false << "5x";
        QTest::newRow("double click") << true << "55";
        QTest::newRow("double click, refused") << true << "5x";
    }
    void closingItsGroupKeepsTheTypedValue()
    {
        QFETCH(bool, doubleClick);
        QFETCH(QString, typed);
        g->groupByColumn(Partener);
        auto *v = static_cast<grid::GridView *>(g->view());
        // Focusing abd opens P2, the group of the focused row.
        g->setFocusedRow(1, Cant); // abd, partner P2
        const QStringList open = shownLines();
        // P2's line is found by its text, since its position depends on which groups are open.
        int line = open.indexOf(QStringLiteral("0:partener : P2 (2) -"));
        QVERIFY2(line >= 0, qPrintable(open.join(u',')));
        v->setFocus();
        v->edit(v->currentIndex());
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, typed);

        // A cell on P2's group line; its centre is where the double click lands.
        const QRect rect = v->visualRect(v->model()->index(line, 1));
        // The mark sits in the last 16 pixels of the indent (16 for the first level).
        const QPoint mark(v->visualRect(v->model()->index(line, 0)).left() + 8, rect.center().y());
        if (doubleClick)
            QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, rect.center());
        else
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, mark);

        if (typed == QLatin1String("55")) {
            QVERIFY2(rec.errors.isEmpty(), qPrintable(rec.errors.join(u'\n')));
            QCOMPARE(q->value(1, Cant).toDouble(), 55.0);
            // Accepted, the value goes in first, and then P2 closes.
            QVERIFY(shownLines().contains(QStringLiteral("0:partener : P2 (2) +")));
        } else {
            QCOMPARE(rec.errors, QStringList{"'5x' is not a valid floating point value."});
            QCOMPARE(q->value(1, Cant).toDouble(), 2.0);
            // Refused, nothing closes, and the lines stay as they were.
            QCOMPARE(shownLines(), open);
            QCOMPARE(g->shownValue(1, Cant), QVariant(QStringLiteral("5x")));
            QCOMPARE(QApplication::focusWidget(), editor);
        }
    }

    // A filter that hides the focused row moves the focus and the query to
    // the first row still shown, grouped or not; a group it opens for that.
    void hiddenFocusedRowGivesWayToTheFirstShown_data()
    {
        QTest::addColumn<QList<int>>("grouping");
        QTest::addColumn<int>("focused");
        QTest::addColumn<bool>("onGroupLine"); // the focus on the focused row's group line instead
        QTest::addColumn<QString>("filter");   // typed for articol
        QTest::addColumn<int>("first");        // the row focused afterwards
        QTest::addColumn<QString>("info");
        // "ab" hides cab, and ABC, row 0, is the first row still shown.
        QTest::newRow("flat") << QList<int>{} << 2 << false << "ab" << 0 << "1 of 2";
        // zed's group P3 loses all its rows; the first row shown is ABC, in P1.
        QTest::newRow("grouped, first row in another group") << QList<int>{Partener} << 5 << false << "ab" << 0 << "1 of 2";
        // "c" hides Ăbc, and cab, in the same group P1, is the only row left.
        QTest::newRow("grouped, first row in the same group") << QList<int>{Partener} << 4 << false << "c" << 2 << "1 of 1";
        // zed, under False/P3, is hidden, and cab, under True/P1, takes the focus.
        QTest::newRow("two levels") << QList<int>{Activ, Partener} << 5 << false << "c" << 2 << "1 of 1";
        // The focus starts on P3's group line, which "ab" removes.
        QTest::newRow("group line filtered away") << QList<int>{Partener} << 5 << true << "ab" << 0 << "1 of 2";
    }
    void hiddenFocusedRowGivesWayToTheFirstShown()
    {
        QFETCH(QList<int>, grouping);
        QFETCH(int, focused);
        QFETCH(bool, onGroupLine);
        QFETCH(QString, filter);
        QFETCH(int, first);
        QFETCH(QString, info);
        for (int f : grouping)
            g->groupByColumn(f);
        g->setFocusedRow(focused, Articol);
        auto *v = static_cast<grid::GridView *>(g->view());
        if (onGroupLine) {
            // The line just above a group's first row is its group line.
            v->setCurrentIndex(v->model()->index(v->currentIndex().row() - 1, 1));
            QVERIFY(v->currentIndex().data(grid::GridModel::GroupRole).isValid());
        }
        // Moving the view onto a group line leaves the query on its row.
        QCOMPARE(q->currentRow(), focused);
        g->setFilterText(Articol, filter);
        QCOMPARE(g->focusedRow(), first);
        QCOMPARE(q->currentRow(), first);
        QCOMPARE(g->infoText(), info);
        // The focused row has a line of its own on screen.
        QCOMPARE(v->currentIndex().data(grid::GridModel::LogicalRowRole).toInt(), first);
        // The focused row's groups are open, so its article is among the shown lines.
        QVERIFY(shownLines().contains(q->table().value(size_t(first), Articol).toString()));
    }

    void unknownFieldNamesRaise_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("columns") << 0;
        QTest::newRow("footer sum") << 1;
        QTest::newRow("column button") << 2;
    }
    void unknownFieldNamesRaise()
    {
        QFETCH(int, call);
        const std::vector<int> before = g->visibleColumns();
        QString message;
        // message stays empty if nothing throws, so the compare below then fails.
        try {
            if (call == 0)
                g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("nope")}});
            else if (call == 1)
                g->setFooterSum(QStringLiteral("nope"), true);
            else
                g->setColumnButton(QStringLiteral("nope"), [] {});
        } catch (const AppError &e) {
            message = e.message();
        }
        // The message names the query and the unknown field.
        QCOMPARE(message, QStringLiteral("dsTest: Field 'nope' not found"));
        QCOMPARE(g->visibleColumns(), before); // nothing half applied
        // A failed setFooterSum leaves the footer off.
        QVERIFY(!g->hasFooter());
    }

    void exportShowsTheRowBeingEdited_data()
    {
        // The cant cell as the export reads it while its editor holds typed text.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("a number") << "7.5" << int(xlsx::CellKind::Number) << 7.5 << "";
        // Text that is not a number goes out as text, as typed.
        QTest::newRow("not a number, as typed") << "3x" << int(xlsx::CellKind::Text) << 0.0 << "3x";
        // An emptied editor gives an empty cell.
        QTest::newRow("emptied") << "" << int(xlsx::CellKind::Empty) << 0.0 << "";
    }
    void exportShowsTheRowBeingEdited()
    {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(double, number);
        QFETCH(QString, text);
        g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("cant")}});
        // An article changed and left for the next cell, the quantity still in its editor.
        g->setFocusedRow(1, Articol);
        // setValue on the focused row puts abd's new article in the edit buffer. Moving on to cant
        // keeps the row in Edit.
        q->setValue(Articol, QStringLiteral("abd nou"));
        g->setFocusedRow(1, Cant);
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Cant));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        // Backspace over the selected text empties the editor.
        if (typed.isEmpty())
            QTest::keyClick(editor, Qt::Key_Backspace);
        else
            QTest::keyClicks(editor, typed);
        // Taken without pressing Enter: the open editor's text and the row's pending article both
        // appear.
        auto src = g->exportSource();
        const xlsx::Cell article = src->cell(1, 0);
        QCOMPARE(QString::fromUtf8(article.text.data(), qsizetype(article.text.size())), QStringLiteral("abd nou"));
        const xlsx::Cell cant = src->cell(1, 1);
        QCOMPARE(int(cant.kind), kind);
        QCOMPARE(cant.number, number);
        QCOMPARE(QString::fromUtf8(cant.text.data(), qsizetype(cant.text.size())), text);
        QCOMPARE(src->cell(2, 1).number, 1.5); // the other rows as they are
        // Nothing posted: the row is still being edited, its editor open.
        QCOMPARE(q->state(), pg::Query::State::Edit);
        // The table still holds "abd", so exporting posted nothing.
        QCOMPARE(q->table().value(1, Articol).toString(), QStringLiteral("abd"));
        QVERIFY(editor->isVisible());
        QVERIFY(rec.errors.isEmpty());
    }

    void copiesTheSelection()
    {
        g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("cant")}});
        g->setFocusedRow(0);
        g->view()->selectionModel()->select(g->view()->model()->index(2, 1),
                                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        g->view()->setFocus();
        // Ctrl+Insert copies, while plain Insert inserts a row (see insertThenEscDropsTheRow).
        QTest::keyClick(g->view(), Qt::Key_Insert, Qt::ControlModifier);
        // Only the visible columns are copied, each value as the cell shows it. A tab separates
        // cells and a newline separates rows.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ABC\t10\ncab\t1.5"));
        QCOMPARE(q->recordCount(), 6); // not an insert
    }

    // A screen reader reads the rows through the view's table: the counts,
    // the column names, each cell as the view shows it, in screen order.
    void screenReaderReadsTheTable()
    {
        // Five columns in a new order, three of them with captions.
        g->setColumns({{QStringLiteral("partener"), QStringLiteral("Partener")}, {QStringLiteral("articol"), QStringLiteral("Articol")},
                       {QStringLiteral("cant"), QStringLiteral("Cantitate")}, {QStringLiteral("activ")}, {QStringLiteral("data")}});
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g->view());
        QVERIFY(iface);
        QCOMPARE(iface->role(), QAccessible::Table);
        QAccessibleTableInterface *table = iface->tableInterface();
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->columnCount(), 5);
        QStringList names;
        for (int c = 0; c < table->columnCount(); ++c)
            names << table->columnDescription(c);
        // Column descriptions are the captions, or the field names where none was given.
        QCOMPARE(names, (QStringList{"Partener", "Articol", "Cantitate", "activ", "data"}));
        // Booleans read as True or False, and dates in the en_US short form.
        QCOMPARE(readLine(0), QStringLiteral("P1|ABC|10|True|4/17/2025"));
        // axc's null quantity and date read as empty.
        QCOMPARE(readLine(3), QStringLiteral("P2|axc||False|"));
        QCOMPARE(readLine(5), QStringLiteral("P3|zed|0.25|False|4/17/2025"));
        // A number's cell has a value a reader can read as a number; a
        // text's, a date's, an empty number's none.
        QCOMPARE(table->cellAt(2, 2)->valueInterface()->currentValue().toDouble(), 1.5);
        // The articol cell (text) has no value interface.
        QCOMPARE(table->cellAt(2, 1)->valueInterface(), nullptr);
        // Nor does the data cell (a date).
        QCOMPARE(table->cellAt(2, 4)->valueInterface(), nullptr);
        // axc's null quantity has a value interface, but its value is invalid.
        QVERIFY(!table->cellAt(3, 2)->valueInterface()->currentValue().isValid());
        // The grid is named: after its window, where the screen gave it no name.
        g->setWindowTitle(QStringLiteral("Articole"));
        QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Articole"));
        // A cell knows its place and its column's header.
        QAccessibleInterface *cell = table->cellAt(2, 2);
        QCOMPARE(cell->role(), QAccessible::Cell);
        QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("1.5"));
        QAccessibleTableCellInterface *place = cell->tableCellInterface();
        QVERIFY(place);
        QCOMPARE(place->rowIndex(), 2);
        QCOMPARE(place->columnIndex(), 2);
        QCOMPARE(place->columnHeaderCells().size(), 1);
        QCOMPARE(place->columnHeaderCells().front()->role(), QAccessible::ColumnHeader);
        QCOMPARE(place->columnHeaderCells().front()->text(QAccessible::Name), QStringLiteral("Cantitate"));
        // activ cells are checkable: abd's false is unchecked and ABC's true is checked.
        QVERIFY(table->cellAt(1, 3)->state().checkable);
        QVERIFY(!table->cellAt(1, 3)->state().checked);
        QVERIFY(table->cellAt(0, 3)->state().checked);
        // The children: the column headers, then the cells line by line.
        QCOMPARE(iface->childCount(), 5 + 6 * 5);
        QCOMPARE(iface->child(1)->text(QAccessible::Name), QStringLiteral("Articol"));
        QCOMPARE(iface->child(5 + 2 * 5 + 1)->text(QAccessible::Name), QStringLiteral("cab"));
        QCOMPARE(iface->indexOfChild(cell), 5 + 2 * 5 + 2);
        QCOMPARE(iface->child(iface->indexOfChild(cell)), cell);
        // A point on the screen finds the cell painted there.
        const QPoint at = g->view()->viewport()->mapToGlobal(cellPoint(4, Articol));
        // childAt takes screen coordinates, so the viewport point is mapped to global first.
        QCOMPARE(iface->childAt(at.x(), at.y())->text(QAccessible::Name), QString::fromUtf8("Ăbc"));
        // The table follows the order and the columns on screen.
        g->sortByColumn(Articol, Qt::DescendingOrder);
        // Descending by articol puts zed first.
        QCOMPARE(readLine(0), QStringLiteral("P3|zed|0.25|False|4/17/2025"));
        g->setColumns({{QStringLiteral("cant")}, {QStringLiteral("articol")}});
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(readLine(0), QStringLiteral("0.25|zed"));
        QCOMPARE(table->cellAt(0, 2), nullptr);
        QCOMPARE(table->cellAt(6, 0), nullptr);
    }

    // A group line has a cell in every column, the caption it shows in the
    // first: a reader finds each column's header through it.
    void screenReaderReadsGroupLines()
    {
        g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("cant")}, {QStringLiteral("activ")}});
        g->groupByColumn(Activ);
        QAccessibleTableInterface *table = readerTable();
        QVERIFY(table);
        // Grouped by activ: False closed, True open with its three rows, five lines in all.
        QCOMPARE(table->rowCount(), 5);
        QAccessibleInterface *group = table->cellAt(0, 0);
        QCOMPARE(group->text(QAccessible::Name), QStringLiteral("activ : False (3)"));
        QAccessibleInterface *last = table->cellAt(0, 2);
        QVERIFY(last != group);
        // The other cells of a group line are empty but still carry their column's header.
        QCOMPARE(last->text(QAccessible::Name), QString());
        QCOMPARE(last->tableCellInterface()->columnHeaderCells().value(0)->text(QAccessible::Name), QStringLiteral("activ"));
        // The caption cell spans a single column.
        QCOMPARE(group->tableCellInterface()->columnExtent(), 1);
        // False's line is expandable and collapsed; True's cells report expanded.
        QVERIFY(group->state().expandable);
        QVERIFY(group->state().collapsed);
        QCOMPARE(table->cellAt(1, 0)->text(QAccessible::Name), QStringLiteral("activ : True (3)"));
        QCOMPARE(table->cellAt(1, 1)->text(QAccessible::Name), QString());
        QVERIFY(table->cellAt(1, 1)->state().expanded);
        QCOMPARE(readLine(2), QStringLiteral("ABC|10|True"));
        // Opening the first group: its rows come under it.
        static_cast<grid::GridView *>(g->view())->setGroupOpen(groupOnLine(0), true);
        // Opening False adds its three rows: eight lines.
        QCOMPARE(table->rowCount(), 8);
        QVERIFY(table->cellAt(0, 0)->state().expanded);
        QCOMPARE(readLine(1), QStringLiteral("abd|2|False"));
        QCOMPARE(table->cellAt(4, 0)->text(QAccessible::Name), QStringLiteral("activ : True (3)"));
        // A group line read whole gives its caption, then two empty cells.
        QCOMPARE(readLine(4), QStringLiteral("activ : True (3)||"));
    }

    // The focused cell, and the event a reader hears when the operator moves.
    void screenReaderFollowsTheFocus()
    {
        g->setColumns({{QStringLiteral("articol")}, {QStringLiteral("cant")}});
        g->setFocusedRow(0, Articol);
        g->view()->setFocus();
        QVERIFY(g->view()->hasFocus());
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g->view());
        // Before any listening, the focused cell is ABC.
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QStringLiteral("ABC"));
        // Listening starts after the initial focus, so heard holds only what the key presses
        // raise.
        listen();
        QTest::keyClick(g->view(), Qt::Key_Down);
        QAccessibleInterface *focused = iface->focusChild();
        QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("abd"));
        QVERIFY(focused->state().focused);
        QVERIFY(focused->state().selected);
        QCOMPARE(focused->tableCellInterface()->rowIndex(), 1);
        // One key press, one focus event.
        QCOMPARE(heard, QStringList{"focus abd"});
        QTest::keyClick(g->view(), Qt::Key_Right);
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QStringLiteral("2"));
        QCOMPARE(heard, (QStringList{"focus abd", "focus 2"}));
        // The selection the reader is told of: the focused line.
        QCOMPARE(readerTable()->selectedRows(), QList<int>{1});
        selectionHeard.clear();
        QTest::keyClick(g->view(), Qt::Key_Down, Qt::ShiftModifier);
        QCOMPARE(readerTable()->selectedRows(), (QList<int>{1, 2}));
        // Two lines of two columns.
        QCOMPARE(readerTable()->selectedCellCount(), 4);
        // Each cell that came into the selection is told, as Qt's own views do.
        QCOMPARE(selectionHeard, (QStringList{"+cab", "+1.5"}));
        // The focus ends on cab's quantity.
        QCOMPARE(heard.last(), QStringLiteral("focus 1.5"));
        // On a group line the focus is the line's one cell.
        g->groupByColumn(Activ);
        g->view()->setFocus();
        // Making a group line current is heard as focus on its caption cell.
        g->view()->setCurrentIndex(g->view()->model()->index(0, 1));
        QCOMPARE(heard.last(), QStringLiteral("focus activ : False (3)"));
        QCOMPARE(iface->focusChild()->text(QAccessible::Name), QStringLiteral("activ : False (3)"));
    }

    // An edit committed in a cell is told as the cell's new value; opening the
    // editor, which shows the same text, is not.
    void screenReaderHearsAnEdit()
    {
        g->setFocusedRow(1, Cant);
        // Listening starts before the click, so any event raised by opening the editor would be
        // recorded.
        listen();
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(1, Cant));
        auto *editor = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, "7.5");
        QTest::keyClick(editor, Qt::Key_Return); // on to the next cell
        // The committed value is heard before the focus moves on to the next cell, data, shown in
        // en_US.
        QCOMPARE(heard, (QStringList{"value 7.5", "focus 4/18/2025"}));
        // Reader column 1 is cant because every field is shown, in field order.
        QCOMPARE(readerTable()->cellAt(1, Cant)->text(QAccessible::Name), QStringLiteral("7.5"));
        // A check box toggled by a click.
        QTest::mouseClick(g->view()->viewport(), Qt::LeftButton, {}, cellPoint(3, Activ));
        // The click first moves the focus to axc's check box cell (False), then toggles it.
        QCOMPARE(heard.mid(2), (QStringList{"focus False", "value True"}));
        QVERIFY(rec.errors.isEmpty());
    }

    // The filter row's boxes, the footer's cells and the strips' buttons are
    // named for a reader.
    void screenReaderNamesTheBoxesAndTheFooter()
    {
        g->setColumns({{QStringLiteral("articol"), QStringLiteral("Articol")}, {QStringLiteral("cant"), QStringLiteral("Cantitate")},
                       {QStringLiteral("activ")}});
        auto name = [](QWidget *w) { return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name); };
        // Each filter cell's name is "Filtru " followed by the column's caption, or the field name
        // where there is none.
        QCOMPARE(name(g->header()->filterCell(Articol)), QStringLiteral("Filtru Articol"));
        QCOMPARE(name(g->header()->filterCell(Cant)), QStringLiteral("Filtru Cantitate"));
        QCOMPARE(name(g->header()->filterCell(Activ)), QStringLiteral("Filtru activ"));
        // The filter row is in the reader's walk from the grid down.
        QAccessibleInterface *grid = QAccessible::queryAccessibleInterface(g.get());
        // The header, holding the filter row, is the grid's last accessible child.
        QAccessibleInterface *filterRow = grid->child(grid->childCount() - 1);
        QCOMPARE(filterRow->object(), g->header());
        QCOMPARE(grid->indexOfChild(filterRow), grid->childCount() - 1);
        QCOMPARE(filterRow->parent()->object(), g.get());
        QStringList boxes;
        for (int i = 0; i < filterRow->childCount(); ++i)
            if (filterRow->child(i)->text(QAccessible::Name).startsWith(QStringLiteral("Filtru ")))
                boxes << filterRow->child(i)->text(QAccessible::Name);
        // Six named boxes, though only three columns are shown: hidden fields keep their filter
        // cells.
        QCOMPARE(boxes.size(), 6);
        QVERIFY(boxes.contains(QStringLiteral("Filtru Cantitate")));
        // The navigator's buttons: named in words, reached by Tab.
        QCOMPARE(name(nav("navFirst")), QStringLiteral("First record"));
        QCOMPARE(name(nav("navNextPage")), QStringLiteral("Next page"));
        // Under TabFocus, a mouse click on the button leaves the keyboard where it was.
        QCOMPARE(nav("navFirst")->focusPolicy(), Qt::TabFocus);
        g->setFooterSum(Cant, true);
        QWidget *footer = g->findChild<QWidget *>(QStringLiteral("gridFooter"));
        QAccessibleInterface *f = QAccessible::queryAccessibleInterface(footer);
        // One footer sum gives one accessible child.
        QCOMPARE(f->childCount(), 1);
        QAccessibleInterface *total = f->child(0);
        // Named "Total " plus the caption; its value is the footer text.
        QCOMPARE(total->text(QAccessible::Name), QStringLiteral("Total Cantitate"));
        QCOMPARE(total->text(QAccessible::Value), QStringLiteral("15.75"));
        QCOMPARE(total->textInterface()->text(0, total->textInterface()->characterCount()), QStringLiteral("15.75"));
        QCOMPARE(f->indexOfChild(total), 0);
        const QPoint at = total->rect().center();
        // childAt at the child's own rect centre finds it.
        QCOMPARE(f->childAt(at.x(), at.y()), total);
        g->setFilterText(Articol, QStringLiteral("ab"));
        // The same interface reads the new total after a filter.
        QCOMPARE(total->text(QAccessible::Value), QStringLiteral("12.00"));
        QCOMPARE(name(g->findChild<QToolButton *>(QStringLiteral("filterBoxClear"))), QStringLiteral("Clear the filter"));
        g->groupByColumn(Cant);
        // A chip is named by its column's caption, while its object name uses the field number.
        QCOMPARE(name(g->findChild<QToolButton *>(QStringLiteral("groupChip_1"))), QStringLiteral("Cantitate"));
    }

    void emptyGridSaysSo()
    {
        // "q" matches no article.
        g->setFilterText(Articol, QStringLiteral("q"));
        QCOMPARE(static_cast<grid::GridView *>(g->view())->emptyText(), QStringLiteral("<No data to display>"));
        // The viewport is grabbed to check it by its pixels.
        const QImage img = g->view()->viewport()->grab().toImage();
        int dark = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                dark += qGray(img.pixel(x, y)) < 100;
        // More than 20 dark pixels.
        QVERIFY(dark > 20); // the text is drawn on the cream background
        // The bottom-right corner, away from the text, has the background colour.
        QCOMPARE(QColor(img.pixel(img.width() - 2, img.height() - 2)), QColor(0xFF, 0xFB, 0xF0));
        // With no rows shown, the navigator reports "0 of 0".
        QCOMPARE(g->infoText(), QStringLiteral("0 of 0"));
    }

    void styleColoursTheRows()
    {
        // Applies a default-constructed style.
        g->setGridStyle(grid::GridStyle());
        g->view()->clearSelection();
        g->setFocusedRow(5);
        g->view()->clearSelection();
        // Lets the view repaint before the grab.
        QApplication::processEvents();
        const QImage img = g->view()->viewport()->grab().toImage();
        auto colourAt = [&](int row) {
            const QRect r = g->view()->visualRect(g->view()->model()->index(row, Articol + 1));
            // Samples 6 pixels inside the right edge of the articol cell, level with the line's
            // centre.
            return QColor(img.pixel(r.left() + r.width() - 6, r.center().y()));
        };
        QCOMPARE(colourAt(0), QColor(0xD9, 0xEA, 0xF7));
        QCOMPARE(colourAt(1), QColor(0xEA, 0xF3, 0xFB));
        QCOMPARE(colourAt(2), QColor(0xD9, 0xEA, 0xF7));
        const QRect below = g->view()->visualRect(g->view()->model()->index(5, 1)).translated(0, 40);
        // 40 pixels below the last line, past the rows, is the background.
        QCOMPARE(QColor(img.pixel(below.center())), QColor(0xFF, 0xFB, 0xF0));
        // Right of the last column, beside the lines: the background too.
        g->resize(g->header()->length() + 300, 500);
        QApplication::processEvents();
        const QImage wide = g->view()->viewport()->grab().toImage();
        const int right = g->header()->length() + 100;
        QVERIFY(right < wide.width());
        QCOMPARE(QColor(wide.pixel(right, g->view()->visualRect(g->view()->model()->index(0, 1)).center().y())),
                 QColor(0xFF, 0xFB, 0xF0));
    }
};

// QTEST_MAIN creates the application object and runs each private slot, with init before it and
// cleanup after it. The moc include is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
