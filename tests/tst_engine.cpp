// The typed store and the grid engine on their own: values as the server
// writes them go through store -> display -> sort key -> filter -> group ->
// footer sum -> export value, with literal expectations for every step.
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/grid/engine/GridEngine.h"
#include "platform/grid/engine/GridFormat.h"
#include "platform/pg/Decimal.h"
#include "platform/pg/Query.h"
#include "platform/pg/Table.h"
#include "platform/xlsx/ExportSource.h"
#include <QtTest>
#include <memory>

using grid::FilterCondition;
using grid::FilterOp;
using grid::DataGrid;
using grid::GridEngine;

namespace {

// One column of the given type filled from server text; nullptr is SQL NULL.
pg::Table column(pg::FieldType type, const std::vector<const char *> &values, int scale = -3)
{
    pg::Table t({pg::FieldDef{QStringLiteral("v"), type}});
    if (scale != -3)
        t.column(0).setScale(scale);
    for (const char *v : values)
        t.column(0).appendText(v, v ? int(strlen(v)) : 0);
    t.finishAppend(values.size());
    return t;
}

QStringList shown(const GridEngine &e)
{
    QStringList out;
    for (int r : e.visible())
        out << grid::formatCell(e.table()->column(0), size_t(r), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"), {});
    return out;
}

QString decimalText(const std::optional<pg::Decimal> &d)
{
    return d ? QString::fromStdString(pg::decimalText(d->units, d->scale, false)) : QStringLiteral("none");
}

} // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void init() { QLocale::setDefault(QLocale::c()); }

    // Columns grow in blocks; rows inserted and removed in the middle move
    // the values after them across block boundaries and keep every other one.
    void blocksMoveAcrossBoundaries_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pos");
        const int b = int(pg::Chunks<int64_t>::kBlock);
        QTest::newRow("first of three blocks") << 2 * b + 5 << 0;
        QTest::newRow("last of a block") << 2 * b + 5 << b - 1;
        QTest::newRow("first of a block") << 2 * b + 5 << b;
        QTest::newRow("the very end") << 2 * b << 2 * b - 1;
        QTest::newRow("exactly full blocks") << 2 * b << 7;
        QTest::newRow("one row") << 1 << 0;
        // The first block starts small and grows by copying itself.
        QTest::newRow("first block exactly at a growth") << 256 << 255;
        QTest::newRow("first block just grown") << 257 << 3;
        QTest::newRow("first block after its last growth") << 16385 << 16384;
    }
    // Nulls are one bit per row: rows inserted and removed anywhere, across
    // the 64-row words, keep every other row's null and leave nothing set
    // past the last row.
    void nullBitsMoveAcrossWords()
    {
        auto nullAt = [](size_t i) { return i % 3 == 0 || i % 7 == 0; };
        for (const size_t rows : {size_t(1), size_t(63), size_t(64), size_t(65), size_t(200), size_t(70000)}) {
            for (const size_t pos : {size_t(0), size_t(62), size_t(63), size_t(64), rows - 1, rows}) {
                if (pos > rows)
                    continue;
                for (const bool inserted : {false, true}) {
                    pg::NullBits n;
                    for (size_t i = 0; i < rows; ++i)
                        n.push_back(nullAt(i));
                    n.insert(pos, inserted);
                    QCOMPARE(n.size(), rows + 1);
                    for (size_t i = 0; i <= rows; ++i) {
                        const bool want = i < pos ? nullAt(i) : i == pos ? inserted : nullAt(i - 1);
                        if (bool(n[i]) != want)
                            QFAIL(qPrintable(QStringLiteral("%1 rows, insert at %2: [%3] = %4").arg(rows).arg(pos).arg(i).arg(n[i])));
                    }
                    n.erase(pos);
                    QCOMPARE(n.size(), rows);
                    for (size_t i = 0; i < rows; ++i)
                        if (bool(n[i]) != nullAt(i))
                            QFAIL(qPrintable(QStringLiteral("%1 rows, erase at %2: [%3] = %4").arg(rows).arg(pos).arg(i).arg(n[i])));
                    // The words end with the rows, and nothing past them is set.
                    QCOMPARE(n.words().size(), (rows + 63) / 64);
                    const uint64_t last = n.words()[n.words().size() - 1];
                    if (rows % 64)
                        QCOMPARE(last >> (rows % 64), uint64_t(0));
                }
            }
        }
        pg::NullBits n;
        n.push_back(true);
        n.set(0, false);
        n.push_back(true);
        QCOMPARE(int(n[0]), 0);
        QCOMPARE(int(n[1]), 1);
    }

    // A copy of a column holds its own values, and both grow on their own
    // from wherever their first block stood.
    void copiesGrowApart()
    {
        for (const int rows : {0, 1, 255, 256, 1023, 5000, 70000}) {
            pg::Chunks<int64_t> a;
            for (int i = 0; i < rows; ++i)
                a.push_back(i);
            pg::Chunks<int64_t> b = a;
            for (int i = rows; i < rows + 70000; ++i) {
                a.push_back(i);
                b.push_back(-i);
            }
            QCOMPARE(a.size(), size_t(rows + 70000));
            QCOMPARE(b.size(), size_t(rows + 70000));
            for (int i = 0; i < rows + 70000; ++i) {
                const int64_t wantB = i < rows ? i : -i;
                if (a[size_t(i)] != i || b[size_t(i)] != wantB)
                    QFAIL(qPrintable(QStringLiteral("%1 rows copied: [%2] = %3 / %4").arg(rows).arg(i).arg(a[size_t(i)]).arg(b[size_t(i)])));
            }
        }
    }
    void blocksMoveAcrossBoundaries()
    {
        QFETCH(int, rows);
        QFETCH(int, pos);
        pg::Chunks<int64_t> c;
        for (int i = 0; i < rows; ++i)
            c.push_back(i * 3);
        c.insert(size_t(pos), -1);
        QCOMPARE(c.size(), size_t(rows + 1));
        for (int i = 0; i <= rows; ++i) {
            const int64_t want = i < pos ? i * 3 : i == pos ? -1 : (i - 1) * 3;
            if (c[size_t(i)] != want)
                QFAIL(qPrintable(QStringLiteral("after insert, [%1] = %2, want %3").arg(i).arg(c[size_t(i)]).arg(want)));
        }
        c.erase(size_t(pos));
        QCOMPARE(c.size(), size_t(rows));
        for (int i = 0; i < rows; ++i)
            if (c[size_t(i)] != i * 3)
                QFAIL(qPrintable(QStringLiteral("after erase, [%1] = %2").arg(i).arg(c[size_t(i)])));
        size_t seen = 0;
        for (size_t b = 0; b < c.blockCount(); ++b)
            for (size_t i = 0; i < c.blockSize(b); ++i, ++seen)
                QCOMPARE(c.block(b)[i], int64_t(seen * 3));
        QCOMPARE(seen, size_t(rows));
    }

    // Text columns keep one copy of each distinct value: equal texts share a
    // code, null has code 0, an edit codes its new value and leaves the other
    // rows alone, and filters and sort keys read the same values.
    void textIsDictionaryCoded()
    {
        pg::Table t = column(pg::FieldType::String, {"FactFI", "FactFE", nullptr, "FactFI", "", "FactFE", "FactFI"});
        const pg::Column &c = t.column(0);
        QCOMPARE(c.distinctCount(), size_t(4)); // no value, "FactFI", "FactFE", ""
        const std::vector<uint32_t> want{1, 2, 0, 1, 3, 2, 1};
        for (size_t r = 0; r < want.size(); ++r)
            QCOMPARE(c.codes()[r], want[r]);
        QCOMPARE(c.distinctText(2), std::string_view("FactFE"));
        QVERIFY(c.isNull(2));
        QVERIFY(!c.isNull(4));
        QCOMPARE(c.text(4), std::string_view(""));
        t.setValue(0, 0, QStringLiteral("FactFE"));
        t.setValue(2, 0, QStringLiteral("Aviz"));
        t.insertRow(1);
        t.setValue(1, 0, QStringLiteral("FactFI"));
        QCOMPARE(c.distinctCount(), size_t(5));
        QStringList texts;
        for (size_t r = 0; r < c.size(); ++r)
            texts << (c.isNull(r) ? QStringLiteral("<null>") : c.toText(r));
        QCOMPARE(texts, (QStringList{"FactFE", "FactFI", "FactFE", "Aviz", "FactFI", "", "FactFE", "FactFI"}));
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{0, FilterOp::Like, QStringLiteral("factfi"), true}});
        e.rebuild();
        QCOMPARE(e.visible(), (std::vector<int>{1, 4, 7}));
        e.setConditions({});
        e.setSort(0, Qt::AscendingOrder);
        e.rebuild();
        QCOMPARE(shown(e), (QStringList{"", "Aviz", "FactFE", "FactFE", "FactFE", "FactFI", "FactFI", "FactFI"}));
        t.removeRow(3);
        e.invalidate();
        e.setConditions({{0, FilterOp::Equal, QStringLiteral("aviz")}});
        e.rebuild();
        QVERIFY(e.visible().empty());
    }

    // Where a row stands among the shown ones, sorted and filtered: the
    // focused row noted while the rows are built, the first few asked for
    // found by a search, the rest from a table; none of it outlives a change.
    void positionsOfShownRows_data()
    {
        QTest::addColumn<int>("sought");
        QTest::addColumn<bool>("backwards");
        QTest::newRow("nothing sought") << -1 << false;
        QTest::newRow("a shown row sought") << 4 << false;
        QTest::newRow("a hidden row sought") << 3 << true;
        QTest::newRow("the last shown row sought") << 5 << true;
    }
    void positionsOfShownRows()
    {
        QFETCH(int, sought);
        QFETCH(bool, backwards);
        pg::Table t = column(pg::FieldType::Integer, {"5", "3", "9", "1", "7", "3", "8", "2"});
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{0, FilterOp::Greater, QStringLiteral("2")}});
        e.setSort(0, Qt::DescendingOrder);
        e.setSoughtRow(sought);
        e.rebuild();
        QCOMPARE(e.visible(), (std::vector<int>{2, 6, 4, 0, 1, 5}));
        // The focused row is asked for first, as the grid does.
        auto positions = [&](int rows) {
            std::vector<int> at(size_t(rows), -2);
            if (sought >= 0)
                at[size_t(sought)] = e.visibleIndexOf(sought);
            for (int i = 0; i < rows; ++i) {
                const int row = backwards ? rows - 1 - i : i;
                if (row != sought)
                    at[size_t(row)] = e.visibleIndexOf(row);
            }
            return at;
        };
        const std::vector<int> want{3, 4, 0, -1, 2, 5, 1, -1};
        QCOMPARE(positions(8), want);
        QCOMPARE(positions(8), want); // again, now from the table
        t.removeRow(2);
        e.rowRemoved(2);
        QCOMPARE(positions(7), (std::vector<int>{2, 3, -1, 1, 4, 0, -1}));
        e.setSort(0, Qt::AscendingOrder);
        e.rebuild(); // 3 (r1), 3 (r4), 5 (r0), 7 (r3), 8 (r5)
        QCOMPARE(positions(7), (std::vector<int>{2, 0, -1, 3, 1, 4, -1}));
    }

    // Sorted rows under a filter: a filter that leaves few rows sorts those
    // rows alone, a wider one reads them from the whole order; both give the
    // same stable order, groups first, nulls first ascending and last
    // descending, ties in the rows' own order. 640 rows in ten blocks of 64;
    // a block k holds a = "b", "a", null, "c" by k % 4 and b = 7k mod 5; the
    // filter keeps the first row of each block (narrow) or the first two.
    void shownRowsInSortOrder_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("grouped");
        QTest::addColumn<int>("sortColumn");
        QTest::addColumn<bool>("descending");
        QTest::addColumn<std::vector<int>>("blocks");
        for (const bool wide : {false, true}) {
            const char *w = wide ? ", wide" : ", narrow";
            QTest::newRow(QByteArray("b descending").append(w).constData())
                << wide << false << 1 << true << std::vector<int>{2, 7, 4, 9, 1, 6, 3, 8, 0, 5};
            QTest::newRow(QByteArray("grouped by a, b descending").append(w).constData())
                << wide << true << 1 << true << std::vector<int>{2, 6, 9, 1, 5, 4, 8, 0, 7, 3};
            QTest::newRow(QByteArray("grouped by a, a descending").append(w).constData())
                << wide << true << 0 << true << std::vector<int>{3, 7, 0, 4, 8, 1, 5, 9, 2, 6};
            QTest::newRow(QByteArray("a ascending").append(w).constData())
                << wide << false << 0 << false << std::vector<int>{2, 6, 1, 5, 9, 0, 4, 8, 3, 7};
        }
    }
    void shownRowsInSortOrder()
    {
        QFETCH(bool, wide);
        QFETCH(bool, grouped);
        QFETCH(int, sortColumn);
        QFETCH(bool, descending);
        QFETCH(std::vector<int>, blocks);
        pg::Table t({pg::FieldDef{QStringLiteral("a"), pg::FieldType::String},
                     pg::FieldDef{QStringLiteral("b"), pg::FieldType::Integer},
                     pg::FieldDef{QStringLiteral("c"), pg::FieldType::Integer}});
        const char *a[4] = {"b", "a", nullptr, "c"};
        for (int r = 0; r < 640; ++r) {
            const int k = r / 64;
            const QByteArray b = QByteArray::number(k * 7 % 5), c = QByteArray::number(r % 64);
            t.column(0).appendText(a[k % 4], 1);
            t.column(1).appendText(b.constData(), int(b.size()));
            t.column(2).appendText(c.constData(), int(c.size()));
        }
        t.finishAppend(640);
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{2, wide ? FilterOp::LessOrEqual : FilterOp::Equal, wide ? QStringLiteral("1") : QStringLiteral("0")}});
        if (grouped)
            e.setGroupColumns({0});
        e.setSort(sortColumn, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
        e.rebuild();
        std::vector<int> want;
        for (int k : blocks) {
            want.push_back(64 * k);
            if (wide)
                want.push_back(64 * k + 1);
        }
        QCOMPARE(e.visible(), want);
        if (grouped)
            QCOMPARE(e.topGroups().size(), size_t(4));
    }

    // Text patterns match the case-folded value character by character:
    // diacritics and letters of two, three and four bytes, "_" as one whole
    // character, "%" as a wildcard even where the value holds a "%" itself.
    void textPatterns_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fromFilterRow");
        QTest::addColumn<std::vector<int>>("rows");
        const int like = int(FilterOp::Like), notLike = int(FilterOp::NotLike), equal = int(FilterOp::Equal);
        // rows: 0 "Ștefan SRL", 1 "ștampilă", 2 "Țuică", 3 "abc", 4 "ABD", 5 "a€c", 6 "x😀y", 7 "Straße", 8 "%ab", 9 null
        QTest::newRow("prefix, capital with comma below") << like << QString::fromUtf8("ș") << true << std::vector<int>{0, 1};
        QTest::newRow("prefix typed in capitals") << like << QString::fromUtf8("ȘTA") << true << std::vector<int>{1};
        QTest::newRow("ends with a breve") << like << QString::fromUtf8("%Ă") << false << std::vector<int>{1, 2};
        QTest::newRow("contains, filter row") << like << QStringLiteral("%AMP") << true << std::vector<int>{1};
        QTest::newRow("one char of three bytes") << like << QStringLiteral("a_c") << false << std::vector<int>{3, 5};
        QTest::newRow("one char of four bytes") << like << QStringLiteral("x_y") << false << std::vector<int>{6};
        QTest::newRow("two chars where one stands") << like << QStringLiteral("x__y") << false << std::vector<int>{};
        QTest::newRow("percent in the value") << like << QStringLiteral("%b") << true << std::vector<int>{3, 4, 8};
        QTest::newRow("percent value, exact") << like << QStringLiteral("%ab") << false << std::vector<int>{8};
        QTest::newRow("equal, other case") << equal << QString::fromUtf8("ȚUICĂ") << false << std::vector<int>{2};
        QTest::newRow("equal, sharp s") << equal << QString::fromUtf8("STRAßE") << false << std::vector<int>{7};
        QTest::newRow("equal is not a prefix") << equal << QStringLiteral("ab") << false << std::vector<int>{};
        QTest::newRow("not like keeps no value out") << notLike << QStringLiteral("a%") << false
                                                    << std::vector<int>{0, 1, 2, 6, 7, 8};
    }
    void textPatterns()
    {
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(bool, fromFilterRow);
        QFETCH(std::vector<int>, rows);
        pg::Table t = column(pg::FieldType::String, {"Ștefan SRL", "ștampilă", "Țuică", "abc", "ABD", "a€c", "x😀y",
                                                     "Straße", "%ab", nullptr});
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{0, FilterOp(op), value, fromFilterRow}});
        e.rebuild();
        QCOMPARE(e.visible(), rows);
    }

    // Romanian text comes in two spellings of ș and ț (cedilla and comma
    // below) and sometimes decomposed: typed text finds every spelling in
    // any case; "s" is not "ș"; a value picked from the header's list is
    // only that value.
    void romanianSpellings_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("fromFilterRow");
        QTest::addColumn<bool>("picked");
        QTest::addColumn<std::vector<int>>("rows");
        const int like = int(FilterOp::Like), notLike = int(FilterOp::NotLike), equal = int(FilterOp::Equal),
                  notEqual = int(FilterOp::NotEqual);
        // rows: 0 "Şcoală" (cedilla), 1 "Școală" (comma), 2 "a" U+0306 "b", 3 "ăb", 4 "scoala",
        //       5 "ţară" (cedilla), 6 "S" U+0327 "coala", 7 null
        QTest::newRow("comma finds cedilla") << like << u"școa"_qs << true << false << std::vector<int>{0, 1, 6};
        QTest::newRow("cedilla capital finds comma") << like << u"ŞCOALĂ"_qs << true << false << std::vector<int>{0, 1};
        QTest::newRow("s is not ș") << like << u"scoa"_qs << true << false << std::vector<int>{4};
        QTest::newRow("ș is not s") << like << u"%ș%"_qs << false << false << std::vector<int>{0, 1, 6};
        QTest::newRow("composed finds decomposed") << like << u"ăb"_qs << true << false << std::vector<int>{2, 3};
        QTest::newRow("decomposed typed") << like << u"a\u0306"_qs << true << false << std::vector<int>{2, 3};
        QTest::newRow("one char for a decomposed letter") << like << u"_b"_qs << false << false << std::vector<int>{2, 3};
        QTest::newRow("comma capital Ț finds cedilla ţ") << like << u"ȚA"_qs << true << false << std::vector<int>{5};
        QTest::newRow("builder equal") << equal << u"şcoală"_qs << false << false << std::vector<int>{0, 1};
        QTest::newRow("builder not equal") << notEqual << u"ȘCOALĂ"_qs << false << false << std::vector<int>{2, 3, 4, 5, 6};
        QTest::newRow("builder not like") << notLike << u"ș%"_qs << false << false << std::vector<int>{2, 3, 4, 5};
        QTest::newRow("picked cedilla is only cedilla") << equal << u"Şcoală"_qs << false << true << std::vector<int>{0};
        QTest::newRow("picked comma, other case") << equal << u"ȘCOALĂ"_qs << false << true << std::vector<int>{1};
        QTest::newRow("picked composed is only composed") << equal << u"ăb"_qs << false << true << std::vector<int>{3};
    }
    // Every value of a long column, ASCII runs between values whose folded
    // form is shorter ("a" and a combining breve becomes "ă", the Kelvin sign
    // "k") or longer, each found by typing it in other capitals: the folded
    // values stay lined up with their codes however they are mixed.
    void everyValueFoldedInPlace()
    {
        std::vector<std::string> values;
        std::vector<QString> typed;
        for (int i = 0; i < 300; ++i) {
            std::string v = "Doc-" + std::to_string(i * 7919 % 100003);
            QString t = QString::fromStdString(v).toLower();
            if (i % 17 == 5) {
                v += "a\xCC\x86X"; // decomposed: 4 bytes fold to 3
                t += QString::fromUtf8("\xC4\x83x");
            } else if (i % 23 == 11) {
                v = "\xE2\x84\xAA" + v; // Kelvin sign: 3 bytes fold to 1
                t = QStringLiteral("K") + t;
            } else if (i % 29 == 3) {
                v += "\xC5\x9Ei"; // s with cedilla reads as s with comma below
                t += QString::fromUtf8("\xC8\x99I");
            }
            values.push_back(v);
            typed.push_back(t);
        }
        std::vector<const char *> raw;
        for (const std::string &v : values)
            raw.push_back(v.c_str());
        pg::Table t = column(pg::FieldType::String, raw);
        GridEngine e;
        e.setTable(&t);
        for (int i = 0; i < 300; ++i) {
            e.setConditions({{0, FilterOp::Equal, typed[size_t(i)], true}});
            e.rebuild();
            QVERIFY2(e.visible() == std::vector<int>{i}, qPrintable(QStringLiteral("value %1 (%2) shows %3 rows")
                                                                       .arg(i).arg(typed[size_t(i)]).arg(e.visible().size())));
        }
    }

    void romanianSpellings()
    {
        QFETCH(int, op);
        QFETCH(QString, value);
        QFETCH(bool, fromFilterRow);
        QFETCH(bool, picked);
        QFETCH(std::vector<int>, rows);
        pg::Table t = column(pg::FieldType::String, {"\xC5\x9E" "coal\xC4\x83", "\xC8\x98" "coal\xC4\x83", "a\xCC\x86" "b",
                                                     "\xC4\x83" "b", "scoala", "\xC5\xA3" "ar\xC4\x83", "S\xCC\xA7" "coala", nullptr});
        GridEngine e;
        e.setTable(&t);
        FilterCondition c{0, FilterOp(op), value, fromFilterRow};
        c.picked = picked;
        e.setConditions({c});
        e.rebuild();
        QCOMPARE(e.visible(), rows);
        // The values themselves keep their spelling.
        QCOMPARE(t.column(0).toText(0), u"Şcoală"_qs);
        QCOMPARE(t.column(0).toText(2), u"a\u0306b"_qs);
    }

    // Footer sums over a narrow filter (a few rows of many) and a wide one
    // agree with the values, exact to the last digit, nulls left out.
    void sumsOverNarrowAndWideFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("numberSum");
        QTest::addColumn<QString>("integerSum");
        QTest::addColumn<QStringList>("footer"); // n, i, w, f, text
        // rows k = 0..99: number k + 0.001 (null when k % 10 == 9), integer k (null when k % 10 == 8),
        // w k * 10^9 + 0.5 (64-bit units; null when k % 10 == 7), float f k + 0.25, text
        QTest::newRow("narrow: one row") << QStringLiteral("97") << QStringLiteral("97.001") << QStringLiteral("97")
                                         << QStringList{"97.00", "97.00", "0.00", "97.25", ""};
        QTest::newRow("narrow: its number null") << QStringLiteral("89") << QStringLiteral("0.000") << QStringLiteral("89")
                                                 << QStringList{"0.00", "89.00", "89,000,000,000.50", "89.25", ""};
        QTest::newRow("narrow: its integer null") << QStringLiteral("88") << QStringLiteral("88.001") << QStringLiteral("0")
                                                  << QStringList{"88.00", "0.00", "88,000,000,000.50", "88.25", ""};
        QTest::newRow("wide: half the rows") << QStringLiteral(">=50") << QStringLiteral("3330.045") << QStringLiteral("3335")
                                             << QStringList{"3,330.05", "3,335.00", "3,340,000,000,022.50", "3,737.50", ""};
        QTest::newRow("narrow: ten rows") << QStringLiteral(">=90") << QStringLiteral("846.009") << QStringLiteral("847")
                                          << QStringList{"846.01", "847.00", "848,000,000,004.50", "947.50", ""};
    }
    void sumsOverNarrowAndWideFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QString, numberSum);
        QFETCH(QString, integerSum);
        QFETCH(QStringList, footer);
        pg::Table t({pg::FieldDef{QStringLiteral("k"), pg::FieldType::Integer}, pg::FieldDef{QStringLiteral("n"), pg::FieldType::Number},
                     pg::FieldDef{QStringLiteral("i"), pg::FieldType::Integer}, pg::FieldDef{QStringLiteral("w"), pg::FieldType::Number},
                     pg::FieldDef{QStringLiteral("f"), pg::FieldType::Number}, pg::FieldDef{QStringLiteral("t"), pg::FieldType::String}});
        t.column(1).setScale(3);
        t.column(3).setScale(1);
        t.column(4).setScale(-1);
        for (int k = 0; k < 100; ++k) {
            const QByteArray ks = QByteArray::number(k), n = ks + ".001", w = QByteArray::number(qint64(k) * 1000000000) + ".5",
                             f = ks + ".25";
            t.column(0).appendText(ks.constData(), int(ks.size()));
            t.column(1).appendText(k % 10 == 9 ? nullptr : n.constData(), int(n.size()));
            t.column(2).appendText(k % 10 == 8 ? nullptr : ks.constData(), int(ks.size()));
            t.column(3).appendText(k % 10 == 7 ? nullptr : w.constData(), int(w.size()));
            t.column(4).appendText(f.constData(), int(f.size()));
            t.column(5).appendText(ks.constData(), int(ks.size()));
        }
        t.finishAppend(100);
        QVERIFY(t.column(3).isExact() && t.column(3).wideUnits() && !t.column(1).wideUnits() && !t.column(4).isExact());
        GridEngine e;
        e.setTable(&t);
        const bool ge = filter.startsWith(QLatin1String(">="));
        e.setConditions({{0, ge ? FilterOp::GreaterOrEqual : FilterOp::Equal, ge ? filter.mid(2) : filter}});
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(1)), numberSum);
        QCOMPARE(decimalText(e.exactSum(2)), integerSum);
        // The footer's texts of all the columns at once, as each alone.
        const std::vector<QString> texts = e.sumTexts({1, 2, 3, 4, 5});
        QCOMPARE(QStringList(texts.begin(), texts.end()), footer);
        for (int c = 1; c <= 5; ++c)
            QCOMPARE(e.sumText(c), footer[c - 1]);
        // Values emptied by an edit leave the sums.
        for (int r : std::vector<int>(e.visible())) {
            t.setValue(size_t(r), 1, QVariant());
            t.setValue(size_t(r), 2, QVariant());
            t.setValue(size_t(r), 3, QVariant());
        }
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(1)), QStringLiteral("0.000"));
        QCOMPARE(decimalText(e.exactSum(2)), QStringLiteral("0"));
        const std::vector<QString> emptied = e.sumTexts({1, 2, 3});
        QCOMPARE(QStringList(emptied.begin(), emptied.end()), (QStringList{"0.00", "0.00", "0.00"}));
    }

    // A narrow filter over a large table still shows tens of thousands of
    // rows: their sums, taken in parts, are exact, nulls left out, also past
    // what 64 bits hold.
    void sumsOverManyScatteredRows()
    {
        pg::Table t({pg::FieldDef{QStringLiteral("t"), pg::FieldType::String}, pg::FieldDef{QStringLiteral("n"), pg::FieldType::Number},
                     pg::FieldDef{QStringLiteral("w"), pg::FieldType::Number}});
        t.column(1).setScale(3);
        t.column(2).setScale(1);
        const size_t rows = 600000;
        for (size_t r = 0; r < rows; ++r) {
            const QByteArray k = QByteArray::number(qulonglong(r)), n = k + ".001", w = QByteArray::number(qulonglong(r) * 1000000000) + ".5";
            t.column(0).appendText(r % 9 == 0 ? "y" : "n", 1);
            t.column(1).appendText(r % 10 == 9 ? nullptr : n.constData(), int(n.size()));
            t.column(2).appendText(r % 10 == 7 ? nullptr : w.constData(), int(w.size()));
        }
        t.finishAppend(rows);
        QVERIFY(!t.column(1).wideUnits() && t.column(2).wideUnits());
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{0, FilterOp::Equal, QStringLiteral("y")}});
        e.rebuild();
        QCOMPARE(e.visible().size(), size_t(66667));
        QCOMPARE(e.visible()[1], 9);
        QCOMPARE(e.visible().back(), 599994);
        const std::vector<QString> texts = e.sumTexts({1, 2});
        QCOMPARE(QStringList(texts.begin(), texts.end()), (QStringList{"17,999,940,066.00", "17,999,820,000,000,030,000.00"}));
    }

    // With every row shown the footer's totals are taken a column at a time,
    // on two threads over many rows, and kept: narrow and 64-bit units,
    // nulls (one left by an edit over a value), an integer and a float
    // column, a column asked for twice.
    // Units past 64 bits sort by their value and filter against typed
    // values of any size, the typed value past 38 digits included.
    void orderAndFilterPastSixtyFourBits_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("op"); // "<" or ">"
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<int>>("filtered");
        QTest::newRow("numeric(20,2), > 1") << 2 << ">" << "1" << std::vector<int>{0, 4};
        QTest::newRow("numeric(20,2), < -1") << 2 << "<" << "-1" << std::vector<int>{2};
        QTest::newRow("numeric(38,18), < 1e30") << 18 << "<" << "1e30" << std::vector<int>{0, 1, 2, 4};
        QTest::newRow("numeric(38,18), > -1e30") << 18 << ">" << "-1e30" << std::vector<int>{0, 1, 2, 4};
        QTest::newRow("numeric(38,18), > 1e30") << 18 << ">" << "1e30" << std::vector<int>{};
    }
    void orderAndFilterPastSixtyFourBits()
    {
        QFETCH(int, scale);
        QFETCH(QString, op);
        QFETCH(QString, typed);
        QFETCH(std::vector<int>, filtered);
        pg::Table t = column(pg::FieldType::Number,
                             {"100000000000000000.00", "1.00", "-100000000000000000.00", nullptr, "999999999999999999.00"}, scale);
        QVERIFY(t.column(0).hugeUnits());
        GridEngine e;
        e.setTable(&t);
        e.setSort(0, Qt::AscendingOrder);
        e.rebuild();
        QCOMPARE(e.visible(), (std::vector<int>{3, 2, 1, 0, 4}));
        e.setSort(-1, Qt::AscendingOrder);
        e.setConditions({{0, op == QLatin1String("<") ? FilterOp::Less : FilterOp::Greater, typed}});
        e.rebuild();
        QCOMPARE(e.visible(), filtered);
    }

    // Sums of numeric values whose units pass 64 bits stay exact, on every
    // way a sum is taken (every row, a narrow filter's rows one by one, a
    // wide filter's mask); past 128 bits the footer shows the rounded sum
    // rather than a wrong one.
    void sumsPastSixtyFourBits_data()
    {
        QTest::addColumn<QString>("filter"); // "= a", "<> c" or nothing
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("sum");
        QTest::newRow("every row") << "" << 1 << "2,999,999,999,999,999,997.97";
        QTest::newRow("narrow filter") << "= a" << 1 << "2,999,999,999,999,999,997.00";
        QTest::newRow("wide filter") << "<> c" << 1 << "2,999,999,999,999,999,997.47";
        QTest::newRow("numeric(38,18), narrow filter") << "= a" << 2 << "3,703,703,670,370,370,367.00";
        QTest::newRow("past 128 bits, every row") << "" << 3 << "10,000,000,000,000,000,000,000.00";
        QTest::newRow("past 128 bits, narrow filter") << "= a" << 3 << "300,000,000,000,000,000,000.00";
    }
    void sumsPastSixtyFourBits()
    {
        QFETCH(QString, filter);
        QFETCH(int, column);
        QFETCH(QString, sum);
        pg::Table t({pg::FieldDef{QStringLiteral("k"), pg::FieldType::String}, pg::FieldDef{QStringLiteral("n"), pg::FieldType::Number},
                     pg::FieldDef{QStringLiteral("w"), pg::FieldType::Number}, pg::FieldDef{QStringLiteral("h"), pg::FieldType::Number}});
        t.column(1).setScale(2);
        t.column(2).setScale(18);
        t.column(3).setScale(18);
        for (int r = 0; r < 100; ++r) {
            const char *k = r % 40 == 0 ? "a" : r % 2 == 0 ? "b" : "c";
            const QByteArray n = r % 40 == 0 ? "999999999999999999.00" : "0.01";
            const QByteArray w = r % 40 == 0 ? "1234567890123456789" : "0.000000000000000001";
            const QByteArray h = "99999999999999999999.999999999999999999";
            t.column(0).appendText(k, 1);
            t.column(1).appendText(n.constData(), int(n.size()));
            t.column(2).appendText(w.constData(), int(w.size()));
            t.column(3).appendText(h.constData(), int(h.size()));
        }
        t.finishAppend(100);
        QVERIFY(t.column(1).hugeUnits() && t.column(2).hugeUnits() && t.column(3).hugeUnits());
        GridEngine e;
        e.setTable(&t);
        if (!filter.isEmpty())
            e.setConditions({{0, filter.startsWith(u'=') ? FilterOp::Equal : FilterOp::NotEqual, filter.mid(filter.indexOf(u' ') + 1)}});
        e.rebuild();
        QCOMPARE(e.sumText(column), sum);
        const std::vector<QString> together = e.sumTexts({1, column});
        QCOMPARE(together[1], sum);
    }

    void sumsOverEveryRow()
    {
        pg::Table t({pg::FieldDef{QStringLiteral("t"), pg::FieldType::String}, pg::FieldDef{QStringLiteral("n"), pg::FieldType::Number},
                     pg::FieldDef{QStringLiteral("w"), pg::FieldType::Number}, pg::FieldDef{QStringLiteral("i"), pg::FieldType::Integer},
                     pg::FieldDef{QStringLiteral("f"), pg::FieldType::Number}});
        t.column(1).setScale(3);
        t.column(2).setScale(1);
        t.column(4).setScale(-1);
        const size_t rows = 200000;
        for (size_t r = 0; r < rows; ++r) {
            const QByteArray k = QByteArray::number(qulonglong(r)), n = k + ".001", w = QByteArray::number(qulonglong(r) * 1000000000) + ".5",
                             i = QByteArray::number(qulonglong(r % 1000));
            t.column(0).appendText("y", 1);
            t.column(1).appendText(r % 10 == 9 ? nullptr : n.constData(), int(n.size()));
            t.column(2).appendText(r % 10 == 7 ? nullptr : w.constData(), int(w.size()));
            t.column(3).appendText(i.constData(), int(i.size()));
            t.column(4).appendText("0.25", 4);
        }
        t.finishAppend(rows);
        t.setValue(100001, 1, QVariant()); // its units stay behind the null
        QVERIFY(!t.column(1).wideUnits() && t.column(2).wideUnits());
        GridEngine e;
        e.setTable(&t);
        e.rebuild();
        QCOMPARE(e.visible().size(), rows);
        const QStringList want{"17,999,720,179.00", "17,999,860,000,000,090,000.00", "17,999,720,179.00", "99,900,000.00", "50,000.00"};
        for (int twice = 0; twice < 2; ++twice) { // taken, then kept
            const std::vector<QString> texts = e.sumTexts({1, 2, 1, 3, 4});
            QCOMPARE(QStringList(texts.begin(), texts.end()), want);
        }
        QCOMPARE(e.sumText(1), want[0]);
    }

    // The rows a filter leaves, wherever they stand in a run of eight and
    // in the rows after the last whole run.
    void shownRowsAtEveryPlace_data()
    {
        QTest::addColumn<std::vector<int>>("rows");
        QTest::newRow("none") << std::vector<int>{};
        QTest::newRow("first of each eight") << std::vector<int>{0, 8, 16, 24, 32, 40};
        QTest::newRow("last of each eight") << std::vector<int>{7, 15, 23, 31, 39};
        QTest::newRow("after the last eight") << std::vector<int>{40, 41, 42};
        QTest::newRow("one whole eight") << std::vector<int>{16, 17, 18, 19, 20, 21, 22, 23};
        QTest::newRow("scattered") << std::vector<int>{1, 2, 3, 13, 22, 36, 42};
        QTest::newRow("the very last") << std::vector<int>{42};
    }
    void shownRowsAtEveryPlace()
    {
        QFETCH(std::vector<int>, rows);
        pg::Table t({pg::FieldDef{QStringLiteral("t"), pg::FieldType::String}});
        for (int r = 0; r < 43; ++r)
            t.column(0).appendText(std::find(rows.begin(), rows.end(), r) != rows.end() ? "y" : "n", 1);
        t.finishAppend(43);
        GridEngine e;
        e.setTable(&t);
        e.setConditions({{0, FilterOp::Equal, QStringLiteral("y")}});
        e.rebuild();
        QCOMPARE(e.visible(), rows);
        // The rows left out, the same way.
        e.setConditions({{0, FilterOp::Equal, QStringLiteral("n")}});
        e.rebuild();
        QCOMPARE(e.visible().size(), size_t(43) - rows.size());
        for (int r : e.visible())
            QVERIFY2(std::find(rows.begin(), rows.end(), r) == rows.end(), qPrintable(QString::number(r)));
    }

    // What the store keeps of each server text: the display text, or null.
    void store_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<int>("scale"); // -3: learnt from the values
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("display");

        const int num = int(pg::FieldType::Number), i32 = int(pg::FieldType::Integer), date = int(pg::FieldType::Date),
                  ts = int(pg::FieldType::Timestamp), flt = -1;
        QTest::newRow("numeric 18 digits") << num << QByteArray("123456789012345.678") << 3 << false << "123456789012345.678";
        QTest::newRow("numeric negative 18 digits") << num << QByteArray("-999999999999999.999") << 3 << false << "-999999999999999.999";
        QTest::newRow("numeric(20,2) past 64 bits") << num << QByteArray("999999999999999999.00") << 2 << false << "999999999999999999";
        QTest::newRow("numeric(38,18) past 64 bits") << num << QByteArray("1234567890123456789.000000000000000000") << 18 << false
                                                     << "1234567890123456789";
        QTest::newRow("numeric(38,18) every digit") << num << QByteArray("-12345678901234567890.123456789012345678") << 18 << false
                                                    << "-12345678901234567890.123456789012345678";
        QTest::newRow("numeric learnt 9 decimals") << num << QByteArray("0.000000001") << -3 << false << "0.000000001";
        QTest::newRow("numeric trailing zeros") << num << QByteArray("2.5000") << 4 << false << "2.5";
        QTest::newRow("numeric NaN") << num << QByteArray("NaN") << -3 << true << "";
        QTest::newRow("numeric Infinity") << num << QByteArray("Infinity") << -3 << true << "";
        QTest::newRow("numeric -Infinity") << num << QByteArray("-Infinity") << -3 << true << "";
        QTest::newRow("float NaN") << flt << QByteArray("NaN") << -1 << true << "";
        QTest::newRow("float Infinity") << flt << QByteArray("Infinity") << -1 << true << "";
        QTest::newRow("float value") << flt << QByteArray("0.1") << -1 << false << "0.1";
        QTest::newRow("integer max") << i32 << QByteArray("2147483647") << -3 << false << "2147483647";
        QTest::newRow("integer min") << i32 << QByteArray("-2147483648") << -3 << false << "-2147483648";
        QTest::newRow("integer out of range") << i32 << QByteArray("2147483648") << -3 << true << "";
        QTest::newRow("date") << date << QByteArray("2025-04-17") << -3 << false << "2025-04-17";
        QTest::newRow("date infinity") << date << QByteArray("infinity") << -3 << true << "";
        QTest::newRow("date -infinity") << date << QByteArray("-infinity") << -3 << true << "";
        QTest::newRow("date BC") << date << QByteArray("0044-03-15 BC") << -3 << true << "";
        QTest::newRow("timestamp ms") << ts << QByteArray("2025-04-17 10:20:30.001") << -3 << false << "2025-04-17 10:20:30.001";
        QTest::newRow("timestamptz zone") << ts << QByteArray("2025-04-17 10:20:30+03") << -3 << false << "2025-04-17 10:20:30.000";
        QTest::newRow("timestamp infinity") << ts << QByteArray("infinity") << -3 << true << "";
        QTest::newRow("timestamp BC") << ts << QByteArray("0044-03-15 10:00:00 BC") << -3 << true << "";
    }
    void store()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, server);
        QFETCH(int, scale);
        QFETCH(bool, isNull);
        QFETCH(QString, display);
        const pg::FieldType t = type < 0 ? pg::FieldType::Number : pg::FieldType(type);
        // A second, ordinary value of the same type.
        const char *other = t == pg::FieldType::Date ? "2025-01-01" : t == pg::FieldType::Timestamp ? "2025-01-01 00:00:00" : "1";
        pg::Table table = column(t, {server.constData(), other}, type < 0 ? -1 : scale);
        QCOMPARE(table.column(0).isNull(0), isNull);
        const QString format = t == pg::FieldType::Date ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
        QCOMPARE(grid::formatCell(table.column(0), 0, format, {}), display);
        // A value the client cannot hold is never counted as 0 (nor as
        // anything) by the footer, and sorts with the empty cells.
        GridEngine e;
        e.setTable(&table);
        e.setSort(0, Qt::DescendingOrder);
        e.rebuild();
        if (isNull && (t == pg::FieldType::Number || t == pg::FieldType::Integer))
            QCOMPARE(e.sumText(0), QStringLiteral("1.00"));
        if (isNull)
            QCOMPARE(e.visible(), (std::vector<int>{1, 0}));
    }

    // Numeric text from the server into units of a numeric(p,3) column: the
    // units, the scale and the width each value leaves, and a plain 1.5
    // after it still read right. Short values take a quick way, the others
    // the general one; both must agree to the last unit.
    void serverNumbersToUnits_data()
    {
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<QString>("units"); // of the first value, at the scale below
        QTest::addColumn<int>("scale");
        QTest::addColumn<bool>("wide");
        QTest::newRow("plain") << QByteArray("71.272") << false << "71272" << 3 << false;
        QTest::newRow("fewer decimals") << QByteArray("-0.5") << false << "-500" << 3 << false;
        QTest::newRow("point, no decimals") << QByteArray("1.") << false << "1000" << 3 << false;
        QTest::newRow("no integer digits") << QByteArray("-.5") << false << "-500" << 3 << false;
        QTest::newRow("no point") << QByteArray("42") << false << "42000" << 3 << false;
        QTest::newRow("negative zero") << QByteArray("-0") << false << "0" << 3 << false;
        QTest::newRow("leading zeros") << QByteArray("007.010") << false << "7010" << 3 << false;
        QTest::newRow("largest narrow") << QByteArray("2147483.647") << false << "2147483647" << 3 << false;
        QTest::newRow("past 32 bits") << QByteArray("2147483.648") << false << "2147483648" << 3 << true;
        QTest::newRow("smallest narrow") << QByteArray("-2147483.648") << false << "-2147483648" << 3 << false;
        QTest::newRow("below 32 bits") << QByteArray("-2147483.649") << false << "-2147483649" << 3 << true;
        QTest::newRow("18 digits") << QByteArray("999999999999999.999") << false << "999999999999999999" << 3 << true;
        QTest::newRow("past 64 bits once scaled") << QByteArray("-99999999999999999.9") << false << "-99999999999999999900" << 3 << true;
        QTest::newRow("18 digits, no point") << QByteArray("999999999999999999") << false << "999999999999999999000" << 3 << true;
        QTest::newRow("past 64 bits by one place") << QByteArray("9999999999999999.99") << false << "9999999999999999990" << 3 << true;
        QTest::newRow("38 digits") << QByteArray("99999999999999999999999999999999999.999") << false
                                   << "99999999999999999999999999999999999999" << 3 << true;
        QTest::newRow("past 128 bits once scaled") << QByteArray("999999999999999999999999999999999999.9") << false
                                                   << "999999999999999999999999999999999999900" << -1 << false;
        QTest::newRow("19 digits once scaled") << QByteArray("1234567890123456.78") << false << "1234567890123456780" << 3 << true;
        QTest::newRow("19 digits") << QByteArray("1234567890123456.789") << false << "1234567890123456789" << 3 << true;
        QTest::newRow("20 leading zeros") << QByteArray("00000000000000000000.5") << false << "500" << 3 << false;
        QTest::newRow("more decimals") << QByteArray("0.0001") << false << "1" << 4 << false;
        QTest::newRow("plus sign") << QByteArray("+5") << false << "5000" << 3 << false;
        QTest::newRow("two points") << QByteArray("1.2.3") << true << "" << 3 << false;
        QTest::newRow("sign alone") << QByteArray("-") << true << "" << 3 << false;
        QTest::newRow("empty") << QByteArray("") << true << "" << 3 << false;
        QTest::newRow("letter") << QByteArray("12a") << true << "" << 3 << false;
    }
    void serverNumbersToUnits()
    {
        QFETCH(QByteArray, server);
        QFETCH(bool, isNull);
        QFETCH(QString, units);
        QFETCH(int, scale);
        QFETCH(bool, wide);
        pg::Table t = column(pg::FieldType::Number, {"0.25", server.constData(), "1.5"}, 3);
        const pg::Column &c = t.column(0);
        QCOMPARE(c.isNull(1), isNull);
        QCOMPARE(c.scale(), scale);
        if (scale < 0) {
            // Too wide for 128-bit units: the nearest doubles.
            QCOMPARE(c.number(1), units.toDouble() / 1000);
            QCOMPARE(c.number(2), 1.5);
            return;
        }
        QCOMPARE(c.wideUnits(), wide);
        const auto text = [](pg::int128 u) { return QString::fromStdString(pg::decimalText(u, 0, false)); };
        const qint64 p = scale == 3 ? 1000 : 10000;
        QCOMPARE(text(c.unit(0)), QString::number(qint64(25) * p / 100));
        if (!isNull)
            QCOMPARE(text(c.unit(1)), units);
        QCOMPARE(text(c.unit(2)), QString::number(qint64(15) * p / 10));
    }

    // Texts that differ in one byte, at every place and for every length a
    // comparison reads in pieces, get codes of their own; equal texts share
    // one, whether met just before or long ago, across the table's growth.
    void dictionaryTellsEveryByte()
    {
        std::vector<std::string> texts;
        for (size_t len = 0; len <= 40; ++len) {
            const std::string base(len, 'a');
            texts.push_back(base);
            for (size_t at = 0; at < len; ++at) {
                std::string t = base;
                t[at] = 'b';
                texts.push_back(t);
                t[at] = char(0xC4); // a byte of a UTF-8 letter
                texts.push_back(t);
            }
        }
        for (int k = 0; k < 3000; ++k) // enough to grow the table several times
            texts.push_back("partener " + std::to_string(k * 7919));
        std::vector<const char *> rows;
        std::vector<size_t> which;
        for (size_t i = 0; i < texts.size(); ++i) {
            // Twice in a row, an earlier one, itself again; the next text
            // (one byte apart) then comes right after it.
            for (size_t j : {i, i, i / 2, i}) {
                rows.push_back(texts[j].c_str());
                which.push_back(j);
            }
        }
        pg::Table t({pg::FieldDef{QStringLiteral("v"), pg::FieldType::String}});
        for (size_t r = 0; r < rows.size(); ++r)
            t.column(0).appendText(rows[r], int(texts[which[r]].size()));
        t.finishAppend(rows.size());
        const pg::Column &c = t.column(0);
        QCOMPARE(c.distinctCount(), texts.size() + 1); // and code 0, no value
        std::vector<uint32_t> codeOf(texts.size(), 0);
        for (size_t r = 0; r < rows.size(); ++r) {
            const uint32_t code = c.codes()[r];
            if (c.text(r) != std::string_view(texts[which[r]]))
                QFAIL(qPrintable(QStringLiteral("row %1 reads '%2'").arg(r).arg(QString::fromStdString(std::string(c.text(r))))));
            if (codeOf[which[r]] == 0)
                codeOf[which[r]] = code;
            else if (codeOf[which[r]] != code)
                QFAIL(qPrintable(QStringLiteral("row %1: text %2 got a second code").arg(r).arg(which[r])));
        }
    }

    // Values one unit apart stay apart in sort, group, value list and filter.
    void oneUnitApart_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("low");
        QTest::addColumn<QByteArray>("high");
        QTest::addColumn<QString>("filterHigh"); // typed in the filter row for "= high"
        QTest::newRow("timestamp 1 ms") << int(pg::FieldType::Timestamp) << QByteArray("2025-04-17 10:00:00.001")
                                        << QByteArray("2025-04-17 10:00:00.002") << QString();
        QTest::newRow("timestamp negative epoch") << int(pg::FieldType::Timestamp) << QByteArray("1969-12-31 23:59:59.998")
                                                  << QByteArray("1969-12-31 23:59:59.999") << QString();
        QTest::newRow("numeric 18 digits") << int(pg::FieldType::Number) << QByteArray("123456789012345.677")
                                           << QByteArray("123456789012345.678") << "123456789012345.678";
        QTest::newRow("numeric(20,2) past 64 bits") << int(pg::FieldType::Number) << QByteArray("999999999999999998.99")
                                                    << QByteArray("999999999999999999.00") << "999999999999999999";
        QTest::newRow("numeric(38,18) past 64 bits") << int(pg::FieldType::Number) << QByteArray("1234567890123456788.999999999999999999")
                                                     << QByteArray("1234567890123456789.000000000000000000") << "1234567890123456789";
        QTest::newRow("numeric 1e-9") << int(pg::FieldType::Number) << QByteArray("1.000000001")
                                      << QByteArray("1.000000002") << "1.000000002";
        QTest::newRow("numeric negative") << int(pg::FieldType::Number) << QByteArray("-0.002")
                                          << QByteArray("-0.001") << "-0.001";
        QTest::newRow("integer") << int(pg::FieldType::Integer) << QByteArray("-2147483648")
                                 << QByteArray("-2147483647") << "-2147483647";
        QTest::newRow("date") << int(pg::FieldType::Date) << QByteArray("2025-04-16") << QByteArray("2025-04-17") << QString();
    }
    void oneUnitApart()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, low);
        QFETCH(QByteArray, high);
        QFETCH(QString, filterHigh);
        pg::Table t = column(pg::FieldType(type), {high.constData(), nullptr, low.constData(), high.constData()});
        GridEngine e;
        e.setTable(&t);
        e.setSort(0, Qt::AscendingOrder);
        e.rebuild();
        QCOMPARE(e.visible(), (std::vector<int>{1, 2, 0, 3})); // null first, then low, then both highs in arrival order
        e.setSort(0, Qt::DescendingOrder);
        e.rebuild();
        QCOMPARE(e.visible(), (std::vector<int>{0, 3, 2, 1}));
        e.setGroupColumns({0});
        e.setSort(0, Qt::AscendingOrder);
        e.rebuild();
        QCOMPARE(e.topGroups().size(), size_t(3));
        QCOMPARE(e.groups()[size_t(e.topGroups()[2])].last - e.groups()[size_t(e.topGroups()[2])].first, 2);
        QCOMPARE(e.distinctRows(0, 10), (std::vector<int>{2, 0}));
        if (!filterHigh.isEmpty()) {
            e.setGroupColumns({});
            e.setConditions({FilterCondition{0, FilterOp::Equal, filterHigh}});
            e.rebuild();
            QCOMPARE(e.visible(), (std::vector<int>{0, 3}));
            e.setConditions({FilterCondition{0, FilterOp::Less, filterHigh}});
            e.rebuild();
            QCOMPARE(e.visible(), (std::vector<int>{2}));
        }
    }

    // A value picked from the header's list filters to the rows that show
    // that text: to the millisecond when milliseconds are shown, else the
    // whole second or minute.
    void timestampFilterFollowsShownPrecision_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::newRow("milliseconds") << "yyyy-MM-dd HH:mm:ss.zzz" << "2025-04-17 10:00:00.002" << std::vector<int>{1};
        QTest::newRow("seconds") << "yyyy-MM-dd HH:mm:ss" << "2025-04-17 10:00:00" << std::vector<int>{0, 1};
        QTest::newRow("minutes") << "yyyy-MM-dd HH:mm" << "2025-04-17 10:00" << std::vector<int>{0, 1, 2};
    }
    void timestampFilterFollowsShownPrecision()
    {
        QFETCH(QString, format);
        QFETCH(QString, typed);
        QFETCH(std::vector<int>, rows);
        pg::Table t = column(pg::FieldType::Timestamp, {"2025-04-17 10:00:00.001", "2025-04-17 10:00:00.002",
                                                        "2025-04-17 10:00:59.999", "2025-04-17 10:01:00"});
        GridEngine e;
        e.setTable(&t);
        e.setDisplayFormats({format});
        const auto listed = e.distinctRows(0, 10);
        QCOMPARE(listed, (std::vector<int>{0, 1, 2, 3}));
        e.setConditions({FilterCondition{0, FilterOp::Equal, typed}});
        e.rebuild();
        QCOMPARE(e.visible(), rows);
    }

    // Footer sums are exact in 128 bits: past 2^63 units, with negatives.
    void exactSums_data()
    {
        QTest::addColumn<QList<QByteArray>>("values");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("exact");
        QTest::addColumn<QString>("footer");
        QTest::newRow("9 decimals past 2^63 units")
            << QList<QByteArray>{"9000000000.000000001", "9000000000.000000002", "-1.000000001"} << 9
            << "17999999999.000000002" << "17,999,999,999.00";
        QTest::newRow("negative past -2^63 units")
            << QList<QByteArray>{"-9000000000.5", "-9000000000.5", "0.000000001"} << 9
            << "-18000000000.999999999" << "-18,000,000,001.00";
        QTest::newRow("18 digits") << QList<QByteArray>{"999999999999999.999", "999999999999999.999"} << 3
                                   << "1999999999999999.998" << "2,000,000,000,000,000.00";
        QTest::newRow("half away from zero") << QList<QByteArray>{"-0.004", "-0.001"} << 3 << "-0.005" << "-0.01";
        QTest::newRow("half rounds up") << QList<QByteArray>{"259264.295"} << 3 << "259264.295" << "259,264.30";
        QTest::newRow("returns cancel out") << QList<QByteArray>{"1.5", "-1.5"} << 1 << "0.0" << "0.00";
    }
    void exactSums()
    {
        QFETCH(QList<QByteArray>, values);
        QFETCH(int, scale);
        QFETCH(QString, exact);
        QFETCH(QString, footer);
        std::vector<const char *> raw;
        for (const QByteArray &v : values)
            raw.push_back(v.constData());
        raw.push_back(nullptr);
        pg::Table t = column(pg::FieldType::Number, raw, scale);
        GridEngine e;
        e.setTable(&t);
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(0)), exact);
        QCOMPARE(e.sumText(0), footer);
        // The same through a filter (only the empty row hidden): the masked path.
        e.setConditions({FilterCondition{0, FilterOp::IsNotNull, {}}});
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(0)), exact);
    }

    // Units held in 32 bits while every value fits go to 64 bits when a
    // value needs them: one arriving, a wider scale, an edit. Nothing is lost
    // on the way, the rows before the change (past a block) included.
    void unitsWidenWhenAValueNeedsThem_data()
    {
        QTest::addColumn<QList<QByteArray>>("tail"); // after 70,000 rows of 1.5
        QTest::addColumn<int>("scale");              // -3: learnt from the values
        QTest::addColumn<QString>("edit");           // typed into the last row; empty: none
        QTest::addColumn<QStringList>("shownTail");
        QTest::addColumn<QString>("sum");
        QTest::addColumn<QString>("largest");
        QTest::newRow("arriving") << QList<QByteArray>{"2147483.647", "2147483.648", "-2147483.649"} << 3 << QString()
                                  << QStringList{"2147483.647", "2147483.648", "-2147483.649"} << "2252483.646"
                                  << "2147483.648";
        QTest::newRow("scale widening") << QList<QByteArray>{"2147483.647", "0.0001"} << -3 << QString()
                                        << QStringList{"2147483.647", "0.0001"} << "2252483.6471" << "2147483.647";
        QTest::newRow("edited") << QList<QByteArray>{"7"} << 3 << QStringLiteral("-3000000.5")
                                << QStringList{"-3000000.5"} << "-2895000.500" << "1.5";
    }
    void unitsWidenWhenAValueNeedsThem()
    {
        QFETCH(QList<QByteArray>, tail);
        QFETCH(int, scale);
        QFETCH(QString, edit);
        QFETCH(QStringList, shownTail);
        QFETCH(QString, sum);
        QFETCH(QString, largest);
        std::vector<const char *> raw(70000, "1.5");
        for (const QByteArray &v : tail)
            raw.push_back(v.constData());
        pg::Table t = column(pg::FieldType::Number, raw, scale);
        if (!edit.isEmpty())
            t.setValue(t.rowCount() - 1, 0, edit);
        const pg::Column &c = t.column(0);
        QStringList shown;
        for (size_t r = 70000; r < t.rowCount(); ++r)
            shown << grid::formatCell(c, r, {}, {});
        QCOMPARE(shown, shownTail);
        QCOMPARE(grid::formatCell(c, 0, {}, {}), QStringLiteral("1.5"));
        QCOMPARE(grid::formatCell(c, 69999, {}, {}), QStringLiteral("1.5"));
        GridEngine e;
        e.setTable(&t);
        e.setSort(0, Qt::DescendingOrder);
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(0)), sum);
        QCOMPARE(grid::formatCell(c, size_t(e.visible().front()), {}, {}), largest);
        // The value typed in the filter finds its row.
        e.setConditions({FilterCondition{0, FilterOp::Equal, shownTail.back()}});
        e.rebuild();
        QCOMPARE(e.visible(), std::vector<int>{int(t.rowCount()) - 1});
    }

    void exactSumOfManyThousandths()
    {
        pg::Table t = column(pg::FieldType::Number, {}, 3);
        for (int i = 0; i < 100000; ++i)
            t.column(0).appendText("0.001", 5);
        t.finishAppend(100000);
        GridEngine e;
        e.setTable(&t);
        e.rebuild();
        QCOMPARE(decimalText(e.exactSum(0)), QStringLiteral("100.000"));
        QCOMPARE(e.sumText(0), QStringLiteral("100.00"));
    }

    // "#,##0.00" always groups thousands with the locale's own separators.
    void footerFormat_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("footer");
        const QLocale c = QLocale::c(), us(QLocale::English, QLocale::UnitedStates), ro(QLocale::Romanian, QLocale::Romania);
        QTest::newRow("C") << c << QByteArray("259264.3") << "259,264.30";
        QTest::newRow("en_US") << us << QByteArray("259264.3") << "259,264.30";
        QTest::newRow("ro_RO") << ro << QByteArray("259264.3") << "259.264,30";
        QTest::newRow("ro_RO millions negative") << ro << QByteArray("-1234567.891") << "-1.234.567,89";
        QTest::newRow("C below a thousand") << c << QByteArray("999.994") << "999.99";
        QTest::newRow("C rounds to a thousand") << c << QByteArray("999.995") << "1,000.00";
        QTest::newRow("float column C") << c << QByteArray("1234567.5e0") << "1,234,567.50";
    }
    void footerFormat()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, value);
        QFETCH(QString, footer);
        QLocale::setDefault(locale);
        const bool isFloat = value.contains('e');
        pg::Table t = column(pg::FieldType::Number, {value.constData()}, isFloat ? -1 : -3);
        GridEngine e;
        e.setTable(&t);
        e.rebuild();
        QCOMPARE(e.sumText(0), footer);
    }

    // Typed numbers are kept to the digit, in the user's format or the plain one.
    void typedNumbers_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QVariant>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("exact"); // the column still holds exact units
        const QLocale ro(QLocale::Romanian, QLocale::Romania);
        QTest::newRow("ro comma") << ro << QVariant(QStringLiteral("1234,5")) << "1234.5" << true;
        QTest::newRow("ro grouped") << ro << QVariant(QStringLiteral("1.234.567,891")) << "1234567.891" << true;
        QTest::newRow("plain 18 digits") << QLocale::c() << QVariant(QStringLiteral("123456789012345.678")) << "123456789012345.678" << true;
        QTest::newRow("double") << QLocale::c() << QVariant(0.1) << "0.1" << true;
        QTest::newRow("exponent") << QLocale::c() << QVariant(QStringLiteral("1e3")) << "1000" << true;
        QTest::newRow("tiny double") << QLocale::c() << QVariant(1e-300) << "0" << true;
        QTest::newRow("more digits than 128 bits") << QLocale::c() << QVariant(1e300) << "1e+300" << false;
        // An exponent form keeps every digit typed, also past a double's 17.
        QTest::newRow("exponent, 19 digits")
            << QLocale::c() << QVariant(QStringLiteral("1.234567890123456789e2")) << "123.4567890123456789" << true;
        QTest::newRow("ro exponent") << ro << QVariant(QStringLiteral("-1,2345E2")) << "-123.45" << true;
        // Past 36 decimals the digits are cut; zeros the cut leaves at the
        // end were not typed and do not widen the column out of 64 bits.
        QTest::newRow("37 decimals") << QLocale::c() << QVariant(QStringLiteral("0.1000000000000000000000000000000000001")) << "0.1" << true;
        QTest::newRow("text past 38 digits") << QLocale::c() << QVariant(QStringLiteral("1e39")) << "1e+39" << false;
        // Past 18 decimals the units pass 64 bits: the column stays exact,
        // every digit kept.
        QTest::newRow("22 decimals")
            << QLocale::c() << QVariant(QStringLiteral("1.0004999999999999999999")) << "1.0004999999999999999999" << true;
        QTest::newRow("ro 22 decimals")
            << ro << QVariant(QStringLiteral("-1,0004999999999999999999")) << "-1.0004999999999999999999" << true;
    }
    void typedNumbers()
    {
        QFETCH(QLocale, locale);
        QFETCH(QVariant, typed);
        QFETCH(QString, stored);
        QFETCH(bool, exact);
        QLocale::setDefault(locale);
        pg::Table t = column(pg::FieldType::Number, {"0"}, 3);
        t.setValue(0, 0, typed);
        QCOMPARE(t.column(0).toText(0), stored);
        QCOMPARE(t.column(0).isExact(), exact);
    }

    // Values already held as units become doubles when a value the units
    // cannot hold arrives: each rounded once to the double nearest its digits,
    // also units past 2^53, which a double of the units would round first.
    void unitsTurnedToDoubles_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<int>("scale");
        QTest::addColumn<QString>("shown");
        QTest::newRow("18 decimals, up") << QByteArray("7.027646914587055483") << 18 << "7.027646914587056";
        QTest::newRow("18 decimals, down, negative") << QByteArray("-0.591064915700530116") << 18 << "-0.5910649157005301";
        QTest::newRow("3 decimals") << QByteArray("0.100") << 3 << "0.1";
    }
    void unitsTurnedToDoubles()
    {
        QFETCH(QByteArray, held);
        QFETCH(int, scale);
        QFETCH(QString, shown);
        pg::Table t = column(pg::FieldType::Number, {held.constData(), "0"}, scale);
        QVERIFY(t.column(0).isExact());
        t.setValue(1, 0, QStringLiteral("1e39"));
        QVERIFY(!t.column(0).isExact());
        QCOMPARE(t.column(0).toText(0), shown);
    }

    // Typed numbers in a number filter, beyond what the column's scale can
    // hold in 128 bits or with more decimals than the column: a value past
    // the column's range is above or below every row, and nothing overflows.
    // Digits past what a double or 128 bits hold still count: a number with a
    // non-zero digit below the column's last decimal lies strictly between
    // two of its values, so "=" never holds and the order stays right.
    void typedNumberFilters_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArrayList>("values");
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<std::vector<int>>("rows");
        QTest::addColumn<int>("type");
        const QByteArrayList small{"1.000", "2.000", "-5.000"};
        const QByteArrayList wide{"9000000000000000000", "-9000000000000000000", "1"};
        const QString huge = QStringLiteral("99999999999999999999999999999999999999");
        const QString tiny = QStringLiteral("1.000000000000000000000000000000000001");
        auto add = [](const char *name, const QByteArrayList &values, int scale, FilterOp op, const QString &typed,
                      const std::vector<int> &rows, const QLocale &locale = QLocale::c(),
                      pg::FieldType type = pg::FieldType::Number) {
            QTest::newRow(name) << locale << values << scale << int(op) << typed << rows << int(type);
        };
        add("> -huge", small, 3, FilterOp::Greater, u'-' + huge, {0, 1, 2});
        add("< -huge", small, 3, FilterOp::Less, u'-' + huge, {});
        add("< huge", small, 3, FilterOp::Less, huge, {0, 1, 2});
        add(">= huge", small, 3, FilterOp::GreaterOrEqual, huge, {});
        add("= huge", small, 3, FilterOp::Equal, huge, {});
        add("<> huge", small, 3, FilterOp::NotEqual, huge, {0, 1, 2});
        add("> 1 and a little", wide, 0, FilterOp::Greater, tiny, {0});
        add(">= 1 and a little", wide, 0, FilterOp::GreaterOrEqual, tiny, {0});
        add("< 1 and a little", wide, 0, FilterOp::Less, tiny, {1, 2});
        add("<= 1 and a little", wide, 0, FilterOp::LessOrEqual, tiny, {1, 2});
        add("= 1 and a little", wide, 0, FilterOp::Equal, tiny, {});
        add("<> 1 and a little", wide, 0, FilterOp::NotEqual, tiny, {0, 1, 2});
        add("= 1.000", wide, 0, FilterOp::Equal, "1.000", {2});
        add("< negative, between", wide, 0, FilterOp::Less, "-8999999999999999999.5", {1});
        add("> negative, between", wide, 0, FilterOp::Greater, "-8999999999999999999.5", {0, 2});

        // Every operator on a three-decimal column of 0, 0.1, 1 and -5.
        const QByteArrayList tenths{"0.000", "0.100", "1.000", "-5.000"};
        const QLocale ro(QLocale::Romanian, QLocale::Romania);
        struct Typed {
            const char *name;
            QString text;
            std::vector<int> less, lessOrEqual, equal, notEqual, greaterOrEqual, greater;
            QLocale locale = QLocale::c();
        };
        const std::vector<int> all{0, 1, 2, 3};
        const std::vector<Typed> typedCases{
            {"39 nines", QString(39, u'9'), all, all, {}, all, {}, {}},
            {"1e39", "1e39", all, all, {}, all, {}, {}},
            {"1e400, past a double", "1e400", all, all, {}, all, {}, {}},
            {"400 nines, past a double", QString(400, u'9'), all, all, {}, all, {}, {}},
            {"-39 nines", u'-' + QString(39, u'9'), {}, {}, {}, all, all, all},
            {"-1E39", "-1E39", {}, {}, {}, all, all, all},
            {"0.1 and 1 in the 37th decimal", "0.1000000000000000000000000000000000001", {0, 1, 3}, {0, 1, 3}, {}, all, {2}, {2}},
            {"-0.1 and 1 in the 37th decimal", "-0.1000000000000000000000000000000000001", {3}, {3}, {}, all, {0, 1, 2}, {0, 1, 2}},
            {"-5 and 1 in the 37th decimal", "-5.0000000000000000000000000000000000001", {}, {}, {}, all, all, all},
            {"just over -5", "-4." + QString(37, u'9'), {3}, {3}, {}, all, {0, 1, 2}, {0, 1, 2}},
            {"just under 0.1", "0.0999999999999999999999999999999999999", {0, 3}, {0, 3}, {}, all, {1, 2}, {1, 2}},
            {"1e-37", "1e-37", {0, 3}, {0, 3}, {}, all, {1, 2}, {1, 2}},
            {"-1e-37", "-1e-37", {3}, {3}, {}, all, {0, 1, 2}, {0, 1, 2}},
            {"1e-400, past a double", "1e-400", {0, 3}, {0, 3}, {}, all, {1, 2}, {1, 2}},
            {"0.1 with 40 zeros after", "0.1" + QString(40, u'0'), {0, 3}, {0, 1, 3}, {1}, {0, 2, 3}, {1, 2}, {2}},
            {"0.1 as 1000e-4", "1000e-4", {0, 3}, {0, 1, 3}, {1}, {0, 2, 3}, {1, 2}, {2}},
            {"-5 as -0.5e1", "-0.5e1", {}, {3}, {3}, {0, 1, 2}, all, {0, 1, 2}},
            {"ro -5 and 1 in the 37th decimal", "-5,0000000000000000000000000000000000001", {}, {}, {}, all, all, all, ro},
            {"ro 40 grouped digits and a half", "1.000.000.000.000.000.000.000.000.000.000.000.000.000,5", all, all, {}, all, {}, {}, ro},
            {"ro 1E39", "1E39", all, all, {}, all, {}, {}, ro},
            {"ro 1,5E-37", "1,5E-37", {0, 3}, {0, 3}, {}, all, {1, 2}, {1, 2}, ro},
        };
        auto addEveryOp = [&add](const Typed &t, const QByteArrayList &values, int scale, pg::FieldType type,
                                 const char *prefix) {
            const std::tuple<const char *, FilterOp, const std::vector<int> &> byOp[] = {
                {"< ", FilterOp::Less, t.less},
                {"<= ", FilterOp::LessOrEqual, t.lessOrEqual},
                {"= ", FilterOp::Equal, t.equal},
                {"<> ", FilterOp::NotEqual, t.notEqual},
                {">= ", FilterOp::GreaterOrEqual, t.greaterOrEqual},
                {"> ", FilterOp::Greater, t.greater}};
            for (const auto &[symbol, op, rows] : byOp) {
                const QByteArray name = prefix + (symbol + QByteArray(t.name));
                add(name.constData(), values, scale, op, t.text, rows, t.locale, type);
            }
        };
        for (const Typed &t : typedCases)
            addEveryOp(t, tenths, 3, pg::FieldType::Number, "");

        // One reading of a typed number on every kind of number column: the
        // typographic minus (U+2212) is a minus; NaN and the infinities are
        // no number, and no row passes, "<>" included.
        const QString minus(QChar(0x2212));
        const std::vector<Typed> everyKind{
            {"U+2212 5", minus + u'5', {}, {3}, {3}, {0, 1, 2}, all, {0, 1, 2}},
            {"ro U+2212 5,0", minus + QStringLiteral("5,0"), {}, {3}, {3}, {0, 1, 2}, all, {0, 1, 2}, ro},
            {"U+2212 0.5e1", minus + QStringLiteral("0.5e1"), {}, {3}, {3}, {0, 1, 2}, all, {0, 1, 2}},
            {"NaN", "NaN", {}, {}, {}, {}, {}, {}},
            {"nan", "nan", {}, {}, {}, {}, {}, {}},
            {"inf", "inf", {}, {}, {}, {}, {}, {}},
            {"-inf", "-inf", {}, {}, {}, {}, {}, {}},
            {"Infinity", "Infinity", {}, {}, {}, {}, {}, {}},
            {"U+2212 Infinity", minus + QStringLiteral("Infinity"), {}, {}, {}, {}, {}, {}},
        };
        const QByteArrayList floats{"0", "0.1", "1", "-5"};
        const QByteArrayList whole{"0", "1", "2", "-5"};
        for (const Typed &t : everyKind) {
            addEveryOp(t, tenths, 3, pg::FieldType::Number, "numeric, ");
            addEveryOp(t, floats, -1, pg::FieldType::Number, "float, ");
            addEveryOp(t, whole, 0, pg::FieldType::Integer, "integer, ");
        }

        // Every operator on an integer column of its two ends, 0 and 7: whole
        // numbers compare as units with no decimal, so a typed number keeps
        // every digit and its range is not a double's.
        const QByteArrayList ints{"2147483647", "-2147483648", "0", "7"};
        const std::vector<Typed> integerCases{
            {"max and 1 in the 19th decimal", "2147483647.0000000000000000001", all, all, {}, all, {}, {}},
            {"min and 1 in the 19th decimal", "-2147483648.0000000000000000001", {}, {}, {}, all, all, all},
            {"just under 7", "6.9999999999999999999", {1, 2}, {1, 2}, {}, all, {0, 3}, {0, 3}},
            {"7 as 7.000", "7.000", {1, 2}, {1, 2, 3}, {3}, {0, 1, 2}, {0, 3}, {0}},
            {"7 as 0.7e1", "0.7e1", {1, 2}, {1, 2, 3}, {3}, {0, 1, 2}, {0, 3}, {0}},
            {"-0.5", "-0.5", {1}, {1}, {}, all, {0, 2, 3}, {0, 2, 3}},
            {"max", "2147483647", {1, 2, 3}, all, {0}, {1, 2, 3}, {0}, {}},
            {"min", "-2147483648", {}, {1}, {1}, {0, 2, 3}, all, {0, 2, 3}},
            {"one past max", "2147483648", all, all, {}, all, {}, {}},
            {"one past min", "-2147483649", {}, {}, {}, all, all, all},
            {"1e400, past a double", "1e400", all, all, {}, all, {}, {}},
            {"400 nines, past a double", QString(400, u'9'), all, all, {}, all, {}, {}},
            {"-1e400, past a double", "-1e400", {}, {}, {}, all, all, all},
            {"1e-400, past a double", "1e-400", {1, 2}, {1, 2}, {}, all, {0, 3}, {0, 3}},
            {"ro max and 1 in the 19th decimal", "2.147.483.647,0000000000000000001", all, all, {}, all, {}, {}, ro},
        };
        for (const Typed &t : integerCases)
            addEveryOp(t, ints, 0, pg::FieldType::Integer, "integer ");

        // A double column compares doubles: digits past a double's precision
        // are rounded away, as the server does for float8.
        const QByteArrayList doubles{"0", "0.1", "1", "-5"};
        add("double = 0.1 and 1 in the 37th decimal", doubles, -1, FilterOp::Equal, "0.1000000000000000000000000000000000001", {1});
        add("double < 1e39", doubles, -1, FilterOp::Less, "1e39", all);
        add("double > 1e-37", doubles, -1, FilterOp::Greater, "1e-37", {1, 2});
        // Past a double's range or closer to zero than any: between two
        // doubles, compared as such (the largest double and the smallest
        // normal one stored beside them).
        const QByteArrayList ends{"0", "0.1", "1", "-5", "1.7976931348623157e308", "-2.2250738585072014e-308"};
        const std::vector<int> every{0, 1, 2, 3, 4, 5};
        add("double < 1e400", ends, -1, FilterOp::Less, "1e400", every);
        add("double <= 1e400", ends, -1, FilterOp::LessOrEqual, "1e400", every);
        add("double > 1e400", ends, -1, FilterOp::Greater, "1e400", {});
        add("double = 1e400", ends, -1, FilterOp::Equal, "1e400", {});
        add("double <> 1e400", ends, -1, FilterOp::NotEqual, "1e400", every);
        add("double >= -1e400", ends, -1, FilterOp::GreaterOrEqual, "-1e400", every);
        add("double < -1e400", ends, -1, FilterOp::Less, "-1e400", {});
        add("double < 1e-400", ends, -1, FilterOp::Less, "1e-400", {0, 3, 5});
        add("double > 1e-400", ends, -1, FilterOp::Greater, "1e-400", {1, 2, 4});
        add("double >= -1e-400", ends, -1, FilterOp::GreaterOrEqual, "-1e-400", {0, 1, 2, 4});
        add("double < -1e-400", ends, -1, FilterOp::Less, "-1e-400", {3, 5});
        add("double = 1e-400", ends, -1, FilterOp::Equal, "1e-400", {});
        add("double like 1e400", ends, -1, FilterOp::Like, "1e400", {});
    }
    void typedNumberFilters()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArrayList, values);
        QFETCH(int, scale);
        QFETCH(int, op);
        QFETCH(QString, typed);
        QFETCH(std::vector<int>, rows);
        QFETCH(int, type);
        std::vector<const char *> text;
        for (const QByteArray &v : values)
            text.push_back(v.constData());
        pg::Table t = column(pg::FieldType(type), text, scale);
        QLocale::setDefault(locale);
        GridEngine e;
        e.setTable(&t);
        e.setConditions({FilterCondition{0, FilterOp(op), typed}});
        e.rebuild();
        QCOMPARE(e.visible(), rows);
    }

    void typedNumberRefused()
    {
        pg::Table t = column(pg::FieldType::Number, {"0"}, 3);
        for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("nan"), QStringLiteral("inf")}) {
            bool threw = false;
            try {
                t.setValue(0, 0, bad);
            } catch (const AppError &e) {
                threw = true;
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid number for field 'v'").arg(bad));
            }
            QVERIFY2(threw, qPrintable(bad));
            QCOMPARE(t.column(0).toText(0), QStringLiteral("0"));
        }
    }

    // A misspelt field name is an error, never index -1.
    void unknownFieldNames()
    {
        pg::Query q(nullptr, QStringLiteral("dsT"));
        q.openFromTable(column(pg::FieldType::Number, {"1"}, 3));
        q.setCurrentRow(0);
        const QString expected = QStringLiteral("dsT: Field 'nope' not found");
        QString got;
        try {
            q.setValue(QStringLiteral("nope"), 2);
        } catch (const AppError &e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
        got.clear();
        try {
            q.fieldByName(QStringLiteral("nope"));
        } catch (const AppError &e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
        got.clear();
        try {
            q.setValue(-1, 2);
        } catch (const AppError &e) {
            got = e.message();
        }
        QCOMPARE(got, QStringLiteral("dsT: Field '#-1' not found"));
        QVERIFY(!q.isEditing());
        q.setValue(QStringLiteral("V"), 2); // names are matched ignoring case
        QCOMPARE(q.value(0, 0).toDouble(), 2.0);
    }

    // What the workbook receives for values the store could not hold, and
    // for exact values: empty cells and the nearest double, never 0.
    void exportValues()
    {
        pg::Query q(nullptr, QStringLiteral("dsT"));
        pg::Table t({pg::FieldDef{QStringLiteral("n"), pg::FieldType::Number}, pg::FieldDef{QStringLiteral("d"), pg::FieldType::Date}});
        t.column(0).setScale(3);
        const std::vector<std::pair<const char *, const char *>> rows{
            {"NaN", "infinity"}, {"123456789012345.678", "-infinity"}, {"-0.001", "2025-04-17"}};
        for (const auto &[n, d] : rows) {
            t.column(0).appendText(n, int(strlen(n)));
            t.column(1).appendText(d, int(strlen(d)));
        }
        t.finishAppend(rows.size());
        q.openFromTable(std::move(t));
        DataGrid g;
        g.setQuery(&q);
        g.setFooterSum(QStringLiteral("n"), true);
        auto src = g.exportSource();
        QCOMPARE(src->rowCount(), int64_t(3));
        QCOMPARE(int(src->cell(0, 0).kind), int(xlsx::CellKind::Empty));
        QCOMPARE(int(src->cell(0, 1).kind), int(xlsx::CellKind::Empty));
        QCOMPARE(int(src->cell(1, 0).kind), int(xlsx::CellKind::Number));
        // Exactly the nearest double: QCOMPARE would let a value near 1.2e14
        // be off by about 100.
        auto exactly = [](double got, double want) {
            return got == want ? QString() : QStringLiteral("%1 where %2 was expected").arg(got, 0, 'g', 17).arg(want, 0, 'g', 17);
        };
        QString off = exactly(src->cell(1, 0).number, 123456789012345.678);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        QCOMPARE(int(src->cell(1, 1).kind), int(xlsx::CellKind::Empty));
        off = exactly(src->cell(2, 0).number, -0.001);
        QVERIFY2(off.isEmpty(), qPrintable(off));
        off = exactly(src->cell(2, 1).number, 45764.0); // 2025-04-17 as a spreadsheet serial day
        QVERIFY2(off.isEmpty(), qPrintable(off));
        QVERIFY(src->footerValue(0).has_value());
        off = exactly(*src->footerValue(0), 123456789012345.677);
        QVERIFY2(off.isEmpty(), qPrintable(off));
    }
};

QTEST_MAIN(TestEngine)
#include "tst_engine.moc"
