// The grid's parts on their own, without a grid around them: the navigator's
// buttons, signals and "N of M", and the footer strip under a bare header.
#include "platform/grid/widgets/FilterHeader.h"
#include "platform/grid/widgets/FooterStrip.h"
#include "platform/grid/widgets/GridDelegate.h"
#include "platform/grid/widgets/GridNavigator.h"
#include "platform/grid/widgets/GroupByBox.h"
#include "platform/grid/widgets/GridStyle.h"
#include <QMimeData>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>
#include "platform/ui/Ui.h"
#include <QtTest>

using grid::FooterStrip;
using grid::GridNavigator;
using grid::GroupByBox;
// Registering the state struct as a metatype lets QTest::addColumn and QFETCH carry whole
// navigator states through the data tables below.
Q_DECLARE_METATYPE(grid::GridNavigator::State)

namespace {

// Indexed by action number, so kSignals[a] must be the signal of the button for Action(a); the
// click test pairs each spy with its button by this index alone.
const char *const kSignals[GridNavigator::ActionCount] = {
    SIGNAL(firstRequested()),        SIGNAL(prevPageRequested()), SIGNAL(prevRequested()),   SIGNAL(nextRequested()),
    SIGNAL(nextPageRequested()),     SIGNAL(lastRequested()),     SIGNAL(insertRequested()), SIGNAL(deleteRequested()),
    SIGNAL(editRequested()),         SIGNAL(postRequested()),     SIGNAL(cancelRequested()), SIGNAL(refreshRequested()),
    SIGNAL(saveBookmarkRequested()), SIGNAL(gotoBookmarkRequested()), SIGNAL(filterRequested())};

// One character per button, in the bar's order: '1' enabled.
QString enabledButtons(const GridNavigator &n)
{
    // Built from Action(0) up to ActionCount, so position a of the string is button a; the data
    // rows compare against strings of exactly that length.
    QString out;
    for (int a = 0; a < GridNavigator::ActionCount; ++a)
        out += n.button(GridNavigator::Action(a))->isEnabled() ? u'1' : u'0';
    return out;
}

// Pixels darker than the footer's cream background, where only text and borders are drawn.
int inkIn(const QImage &img, const QRect &r)
{
    // A pixel counts as ink when its red channel is below 150, so the background and anything else
    // light must keep red at or above that value, or every cell would read as inked.
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            n += qRed(img.pixel(x, y)) < 150;
    return n;
}

} // namespace

class TestGridParts : public QObject {
    Q_OBJECT

private slots:
    // A cell's text is drawn without eliding it first only when it surely
    // fits: never when the shaped text is wider than the cell, whatever the
    // letters, the width or the font size.
    void textFitNeverClaimsTooMuch()
    {
        // Digits with separators, capitals, wide and narrow letters, kerning pairs, Romanian
        // diacritics and ligature sequences each stress a different way the shaped width can
        // differ from the letters' own widths.
        const QStringList texts = {QStringLiteral("12.345.678,901"), QStringLiteral("SC ABCDEFGH SRL"),
                                   QStringLiteral("WWWWWWWWWW"), QStringLiteral("AVAVAV Ty. To. Yo. LT"),
                                   QStringLiteral("\u0219tefan \u021Aar\u0103 \u0103\u00EE\u00E2 \u015E\u0162"),
                                   QStringLiteral("office ffl fi"), QStringLiteral("mmmmmm iiiiii lllll")};
        // Three sizes, so that a rule tuned to one size cannot pass by chance.
        for (const int points : {8, 11, 20}) {
            QFont font = grid::GridStyle().contentFont;
            font.setPointSize(points);
            const grid::TextFit fit(font);
            const QFontMetricsF fm(font);
            for (const QString &t : texts) {
                const qreal shaped = fm.horizontalAdvance(t);
                int fitsFrom = -1;
                // Every whole pixel width from 0 to 600 is asked, and the first width answered yes
                // is kept in fitsFrom.
                for (int w = 0; w <= 600; ++w) {
                    if (!fit.surely(t, w))
                        continue;
                    // A yes at any width below the shaped advance fails, even if the widths just
                    // above it are right.
                    QVERIFY2(shaped <= w, qPrintable(QStringLiteral("%1 at %2 pt: %3 px wide, said to fit %4")
                                                         .arg(t).arg(points).arg(shaped).arg(w)));
                    if (fitsFrom < 0)
                        fitsFrom = w;
                }
                // The quick answer is given close to the real width, so most
                // cells take it: close to the letters' own advances, which a
                // font's kerning pairs ("AV", "To") may shorten when shaped.
                qreal letters = 0;
                for (const QChar c : t)
                    letters += fm.horizontalAdvance(c);
                // The larger of the two measures is the bound, since kerning can make the shaped
                // width the smaller one.
                const qreal real = std::max(shaped, letters);
                // The first yes must come within 4 px plus one pixel per four characters of that
                // bound; for "12.345.678,901", 14 characters, that is real + 4 + 3. A text never
                // answered yes up to 600 also fails here.
                QVERIFY2(fitsFrom >= 0 && fitsFrom <= real + 4 + t.size() / 4,
                         qPrintable(QStringLiteral("%1 at %2 pt: %3 px wide shaped, %4 letter by letter, fits from %5")
                                        .arg(t).arg(points).arg(shaped).arg(letters).arg(fitsFrom)));
            }
            // Beyond the Latin letters, and control characters, the text is shaped.
            QVERIFY(!fit.surely(QStringLiteral("\u4E2D\u6587"), 600));
            QVERIFY(!fit.surely(QStringLiteral("a\tb"), 600));
            QVERIFY(!fit.surely(QStringLiteral("\U0001F600"), 600));
        }
    }

    // One short-date rule for the date edits and every date written: the
    // locale's numeric pattern with a four-digit year, never month names.
    void shortDateRule_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("text");
        // Every row formats the first of November 2026, so day 01 and month 11 are told apart in
        // the expected text.
        QTest::newRow("C, whose pattern names the month") << QLocale::c() << "01.11.2026";
        QTest::newRow("ro_RO") << QLocale(QLocale::Romanian, QLocale::Romania) << "01.11.2026";
        // The expected text keeps the locale's month/day order and unpadded day but shows all four
        // digits of the year.
        QTest::newRow("en_US, two-digit year widened") << QLocale(QLocale::English, QLocale::UnitedStates) << "11/1/2026";
    }
    void shortDateRule()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, text);
        // The default locale is restored before either check, because a failing QCOMPARE returns
        // at once and would otherwise leave the locale set for the tests that follow.
        const QLocale saved;
        QLocale::setDefault(locale);
        ui::resetSeam(); // the program's own seam, not a test's
        const QString got = ui::seam().shortDateText(QDate(2026, 11, 1));
        const QString format = ui::shortDateFormat();
        QLocale::setDefault(saved);
        QCOMPARE(got, text);
        // Checking for "MMM" also rules out "MMMM", so neither short nor full month names pass.
        QVERIFY2(!format.contains(QLatin1String("MMM")), qPrintable(format));
    }
    void navigatorEnablesByState_data()
    {
        QTest::addColumn<GridNavigator::State>("state");
        QTest::addColumn<QString>("enabled");
        using S = GridNavigator::State;
        //                                       bound active editable editing row   bookmark pos count info
        QTest::newRow("no query") << S{false, false, false, false, false, false, -1, 0, -1} << "000000000000000";
        // Bound but not active: only the filter button, the last digit, stays usable.
        QTest::newRow("query not open") << S{true, false, true, false, false, false, -1, 0, -1} << "000000000000001";
        // At row 0 of 3 the three backward buttons are off and the three forward ones on; post and
        // cancel are off while not editing, and going to a bookmark is off with none saved.
        QTest::newRow("first of three") << S{true, true, true, false, true, false, 0, 3, 0} << "000111111001101";
        QTest::newRow("middle, bookmark") << S{true, true, true, false, true, true, 1, 3, 1} << "111111111001111";
        // At the last row the forward buttons are off; while editing, edit is off and post and
        // cancel are on.
        QTest::newRow("last, editing") << S{true, true, true, true, true, false, 2, 3, 2} << "111000110111101";
        // With editable false, insert, delete, edit, post and cancel are all off, while the middle
        // row keeps both directions on.
        QTest::newRow("read-only rows") << S{true, true, false, false, true, false, 1, 3, 1} << "111111000001101";
        // With no current row and position -1, only insert, refresh and filter stay on; moving,
        // deleting and saving a bookmark need a row.
        QTest::newRow("on a group row") << S{true, true, true, false, false, false, -1, 3, 0} << "000000100001001";
    }
    void navigatorEnablesByState()
    {
        QFETCH(GridNavigator::State, state);
        QFETCH(QString, enabled);
        GridNavigator nav(nullptr);
        nav.setState(state);
        QCOMPARE(enabledButtons(nav), enabled);
    }

    void navigatorSignalsOneActionPerButton()
    {
        GridNavigator nav(nullptr);
        nav.show();
        // The window must be exposed before mouse clicks reach its buttons.
        QVERIFY(QTest::qWaitForWindowExposed(&nav));
        // Object names in the same action order as kSignals.
        const char *names[] = {"navFirst", "navPrevPage", "navPrev", "navNext", "navNextPage", "navLast", "navInsert",
                               "navDelete", "navEdit", "navPost", "navCancel", "navRefresh", "navSaveBookmark",
                               "navGotoBookmark", "navFilter"};
        for (int pressed = 0; pressed < GridNavigator::ActionCount; ++pressed) {
            // Post and Cancel only while a row is being edited, Edit only while none is.
            const bool editing = pressed == GridNavigator::Post || pressed == GridNavigator::Cancel;
            // Row 1 of 3 with a bookmark saved enables every moving and bookmark button; editing
            // is set only when the pressed button needs it, so the button under test is never
            // disabled.
            nav.setState({true, true, true, editing, true, true, 1, 3, 1});
            // New spies for each press, so the counts hold only this one click.
            std::vector<std::unique_ptr<QSignalSpy>> spies;
            for (const char *s : kSignals)
                spies.push_back(std::make_unique<QSignalSpy>(&nav, s));
            QToolButton *b = nav.findChild<QToolButton *>(QLatin1String(names[pressed]));
            // The object name and button() must lead to the same widget, or the test would press
            // one and assert about another.
            QVERIFY2(b == nav.button(GridNavigator::Action(pressed)), names[pressed]);
            QTest::mouseClick(b, Qt::LeftButton);
            // Exactly one signal fires, the pressed button's own, and none of the other fourteen.
            for (int a = 0; a < GridNavigator::ActionCount; ++a)
                QVERIFY2(spies[size_t(a)]->count() == (a == pressed ? 1 : 0), names[pressed]);
        }
    }

    void navigatorTellsThePosition_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        // The position is zero-based and shown plus one, so position 2 of 120 reads "3 of 120"; -1
        // with a count of 0 reads "0 of 0".
        QTest::newRow("third of 120") << 2 << 120 << "3 of 120";
        QTest::newRow("empty") << -1 << 0 << "0 of 0";
        QTest::newRow("last") << 5 << 6 << "6 of 6";
    }
    void navigatorTellsThePosition()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(QString, text);
        GridNavigator nav(nullptr);
        // Only bound, active, the info position and the count are set; the rest keeps the struct's
        // defaults.
        GridNavigator::State s;
        s.bound = s.active = true;
        s.infoPosition = position;
        s.count = count;
        nav.setState(s);
        // The same text must come from infoText(), from the shown label and from the static
        // positionText().
        QCOMPARE(nav.infoText(), text);
        QCOMPARE(nav.findChild<QLabel *>(QStringLiteral("navInfo"))->text(), text);
        QCOMPARE(GridNavigator::positionText(position, count), text);
    }

    void groupByBoxAsksForTheGrouping()
    {
        GroupByBox box(nullptr);
        std::vector<std::vector<int>> asked;
        // As the grid does: the grouping asked for is shown at once, while the
        // chip that asked is still in its click.
        QObject::connect(&box, &GroupByBox::groupingChanged, &box, [&](const std::vector<int> &fields) {
            asked.push_back(fields);
            std::vector<std::pair<int, QString>> groups;
            for (int f : fields)
                groups.push_back({f, QStringLiteral("f%1").arg(f)});
            box.setGroups(groups);
        });
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        auto *hint = box.findChild<QLabel *>(QStringLiteral("groupByHint"));
        QVERIFY(hint->isVisible());
        // Each drop sends a drag enter and then a drop, with the field number as text under the
        // column mime type.
        auto drop = [&box](const QByteArray &field) {
            QMimeData mime;
            mime.setData(QString::fromLatin1(grid::kColumnMime), field);
            QDragEnterEvent enter(QPoint(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &enter);
            QDropEvent e(QPointF(5, 5), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(&box, &e);
        };
        drop("3");
        drop("5");
        drop("3"); // grouped already: nothing asked
        QCOMPARE(asked, (std::vector<std::vector<int>>{{3}, {3, 5}}));
        QVERIFY(!hint->isVisible());
        // A chip reads as its caption from setGroups, two spaces and a cross.
        QCOMPARE(box.findChild<QToolButton *>(QStringLiteral("groupChip_3"))->text(), QStringLiteral("f3  \u2715"));
        QTest::mouseClick(box.findChild<QToolButton *>(QStringLiteral("groupChip_3")), Qt::LeftButton);
        QCOMPARE(asked.back(), std::vector<int>{5});
        // Right after its click the removed chip can no longer be found by name, though its
        // deletion is still pending.
        QVERIFY(!box.findChild<QToolButton *>(QStringLiteral("groupChip_3")));
        QTest::mouseClick(box.findChild<QToolButton *>(QStringLiteral("groupChip_5")), Qt::LeftButton);
        QCOMPARE(asked.back(), std::vector<int>{});
        QVERIFY(hint->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the chips go once their clicks are done
        // Once deferred deletions run, no tool button remains in the box.
        QVERIFY(box.findChildren<QToolButton *>().isEmpty());
    }

    // The header's height follows its font and its captions, not the
    // widths of its sections (kept between those changes).
    void headerHeightFollowsFontAndCaptions()
    {
        QStandardItemModel model(1, 4);
        for (int c = 0; c < 4; ++c)
            model.setHeaderData(c, Qt::Horizontal, QStringLiteral("Col %1").arg(c));
        QWidget window;
        grid::FilterHeader header(&window);
        header.setModel(&model);
        grid::GridStyle style;
        header.setGridStyle(style);
        header.resize(400, 60);
        window.show();
        // The size hint is this base height plus the filter row.
        const int base = header.baseHeight();
        QVERIFY(base > 0);
        QCOMPARE(header.sizeHint().height(), base + header.filterRowHeight());
        header.resizeSection(1, 300);
        QCOMPARE(header.baseHeight(), base);

        // Tripling the header font's point size must raise the base height by more than 5 px.
        style.headerFont.setPointSize(style.headerFont.pointSize() * 3);
        header.setGridStyle(style);
        const int large = header.baseHeight();
        QVERIFY2(large > base + 5, qPrintable(QStringLiteral("%1 after %2").arg(large).arg(base)));

        model.setHeaderData(2, Qt::Horizontal, QStringLiteral("Two\nlines"));
        QVERIFY(header.baseHeight() > large + 5);
        // Restoring the single-line caption brings the height back to exactly the large value, so
        // it is recomputed from the captions each time rather than only ever growing.
        model.setHeaderData(2, Qt::Horizontal, QStringLiteral("Col 2"));
        QCOMPARE(header.baseHeight(), large);

        header.setGridStyle(grid::GridStyle());
        QCOMPARE(header.baseHeight(), base);
    }

    void footerFollowsTheHeader()
    {
        QWidget window;
        auto *lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        QStandardItemModel model(1, 4);
        auto *header = new QHeaderView(Qt::Horizontal, &window);
        header->setModel(&model);
        header->setSectionsMovable(true);
        // With 80 px sections, column c starts at 80 × c: column 1 at 80, column 3 at 240.
        header->setDefaultSectionSize(80);
        lay->addWidget(header);
        auto *footer = new FooterStrip(header, &window);
        lay->addWidget(footer);
        lay->addStretch(1);
        window.resize(400, 120);
        // Only columns 1 and 3 get sums; columns 0 and 2 stay empty.
        footer->setSums({{1, QStringLiteral("12.00")}, {3, QStringLiteral("7.50")}});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QCOMPARE(footer->cellRect(1), QRect(80, 0, 80, footer->height()));
        QCOMPARE(footer->cellRect(3), QRect(240, 0, 80, footer->height()));
        QImage img = footer->grab().toImage();
        // The 3 px inset keeps borders out of the count, leaving only the text.
        QVERIFY(inkIn(img, footer->cellRect(1).adjusted(3, 3, -3, -3)) > 5); // the sum's text
        // The whole empty cell, edges included, must have no ink at all.
        QCOMPARE(inkIn(img, footer->cellRect(2)), 0);                         // no sum there

        header->resizeSection(0, 30); // sections to the right move left with it
        QCOMPARE(footer->cellRect(1), QRect(30, 0, 80, footer->height()));
        // After the move the visual order is 3, 0, 1, 2: column 3 at 0, column 0 (30 px) at 80,
        // and column 1 at 80 + 30 = 110.
        header->moveSection(3, 0); // the last column dragged to the front
        QCOMPARE(footer->cellRect(3).x(), 0);
        QCOMPARE(footer->cellRect(1).x(), 110);
        header->setSectionHidden(1, true);
        QVERIFY(footer->cellRect(1).isEmpty());
        // Pending events are handled before grabbing again, so the grab shows the moved and hidden
        // sections.
        QApplication::processEvents();
        img = footer->grab().toImage();
        // This rectangle is column 3's 80 px cell at x 0, inset by 3 px on every side.
        QVERIFY(inkIn(img, QRect(3, 3, 74, footer->height() - 6)) > 5); // 7.50 now at the left

        footer->setSums({});
        img = footer->grab().toImage();
        // With no sums, no pixel anywhere in the footer is dark enough to count as ink.
        QCOMPARE(inkIn(img, img.rect()), 0);
    }
};

// QTEST_MAIN creates the application the widgets need; the moc include is required because the
// Q_OBJECT class is declared in this file.
QTEST_MAIN(TestGridParts)
#include "tst_gridparts.moc"
