// The PostgreSQL layer against a real server: parameters, declared fields,
// typed storage, write-back, disconnected mode, SSL.
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include "report/Statements.h"
#include "support/TestDb.h"
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>
#include <atomic>
#include <thread>

using namespace pg;

// Most tests share con, pointed at the tst_pg company in initTestCase. Tests that count
// connections, end sessions or change session settings build their own Connection through point,
// so their sessions stay separate from the rest.
class TestPg : public QObject {
    Q_OBJECT
    const QString db = QStringLiteral("tst_pg");
    // Shared by the tests that neither count connections nor change session settings.
    Connection con;

    // Every connection in these tests is set up here: the test server's host, port and password,
    // the kav user, and SSL mode require.
    void point(Connection &c, const QString &database)
    {
        c.setServer(testdb::host());
        c.setPort(testdb::port());
        c.setDatabase(database);
        c.setUser(QStringLiteral("kav"));
        c.setPassword(testdb::password());
        c.setSslMode(QStringLiteral("require"));
    }

    // A subset of the articol_ambalaje columns for the write-back tests. articol is declared with
    // length 200 and its first flag set, and an empty articol is refused on post. data_ins, column
    // 3, stays null after an insert until a refresh reads it again.
    std::vector<FieldDef> packagingFields()
    {
        return {{QStringLiteral("articol"), FieldType::String, 200, true, false},
                {QStringLiteral("kg_ambalaj_primar_total_hartie"), FieldType::Number},
                {QStringLiteral("kg_ambalaj_primar_total_sticla"), FieldType::Number},
                {QStringLiteral("data_ins"), FieldType::Timestamp, 0, false, true}};
    }

    // f() makes a table and changes the session's application name; run as
    // the owner, as a security-definer function of the database would be.
    void createSideEffectFunction()
    {
        // f() runs as the database owner and kav may execute it. If a value ever reached the
        // server as code and called f(), the pwned table and the changed application_name would be
        // left behind, and the hostile tests look for both.
        testdb::exec(db, QStringLiteral(
            "create or replace function f() returns text language plpgsql security definer as $$ begin "
            "create table if not exists pwned(); perform set_config('application_name', 'pwned', false); return 'f'; end $$; "
            "grant execute on function f() to kav"));
    }

    // What a statement must leave as it found it: the session's settings (the
    // application name, the search path, what carried a COPY's values) and
    // its transaction (none open).
    static QString sessionState(Connection &c)
    {
        // COPY is turned off for this query, so taking the measurement never goes through the COPY
        // path being checked.
        Query s(&c, QStringLiteral("dsSession"));
        s.setCopyAllowed(false);
        // The two custom settings read as empty when unset, because missing_ok is true. now() is
        // fixed when the transaction starts, so now() = statement_timestamp() is true only when no
        // transaction block is left open.
        s.setSql(QStringLiteral("select concat_ws('|', current_setting('application_name'), current_setting('search_path'), "
                                "coalesce(current_setting('wpelvaro.p1', true), ''), coalesce(current_setting('wpelvaro.p2', true), ''), "
                                "now() = statement_timestamp()) as state"));
        s.setFields({{QStringLiteral("state"), FieldType::Text}});
        s.open();
        // One row with one text column, returned for callers to compare before and after a
        // statement.
        return s.table().column(0).toText(0);
    }

private slots:
    // Each row gives the input SQL, the text with :name markers turned into $n, and the distinct
    // names in the order they first appear.
    void parser_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << "select * from t where a = :pA and b = :pB" << "select * from t where a = $1 and b = $2" << QStringList{"pA", "pB"};
        // Names match regardless of case, and a repeated name reuses its number: :p and :P both
        // become $1, and p is listed once.
        QTest::newRow("repeat") << "where a = :p or b = :P" << "where a = $1 or b = $1" << QStringList{"p"};
        // A :: cast is not a marker, but a marker followed by a cast is still replaced.
        QTest::newRow("cast") << "select x::numeric(18,3), :pX::date" << "select x::numeric(18,3), $1::date" << QStringList{"pX"};
        // Text inside string literals, doubled quotes included, is left as written.
        QTest::newRow("literal") << "select ':notme', 'it''s :no', :yes" << "select ':notme', 'it''s :no', $1" << QStringList{"yes"};
        QTest::newRow("quoted ident") << "select \":col\" from t where a=:a" << "select \":col\" from t where a=$1" << QStringList{"a"};
        QTest::newRow("comments") << "select 1 -- :c\n, /* :d */ :e" << "select 1 -- :c\n, /* :d */ $1" << QStringList{"e"};
        QTest::newRow("dollar") << "select $$ :x $$, $t$ :y $t$, :z" << "select $$ :x $$, $t$ :y $t$, $1" << QStringList{"z"};
        // The colon in the array slice a[1:2] starts no marker.
        QTest::newRow("slice") << "select a[1:2]" << "select a[1:2]" << QStringList{};
        // An unterminated literal runs to the end of the text, so nothing after its quote is
        // replaced.
        QTest::newRow("unterminated") << "select ':x" << "select ':x" << QStringList{};
        // A lone colon at the end yields no name and leaves the text as it is.
        QTest::newRow("trailing colon") << "select :" << "select :" << QStringList{};
    }
    void parser()
    {
        QFETCH(QString, sql);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        // Uses parseNamedParams's default for the standard-strings argument.
        // parserReadsAsTheServer passes that argument explicitly.
        const ParsedSql p = parseNamedParams(sql);
        QCOMPARE(p.sql, expected);
        QCOMPARE(p.names, names);
    }

    // The parser reads the text as the server does: escapes in E'' (and in
    // plain literals when the session does not use standard strings), U&''
    // without them, nested comments, dollar tags of any letters, '$' inside
    // names. safe says whether a literal may stand where a placeholder is.
    void parserReadsAsTheServer_data()
    {
        QTest::addColumn<QString>("sql");
        // The session's standard_conforming_strings. When false, backslashes escape inside plain
        // and N'' literals as well.
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("names");
        // Expected markersCertain. In these rows it is false whenever a literal holds a backslash
        // or a comment or dollar body is left open, and true otherwise.
        QTest::addColumn<bool>("safe");
        // The statement's first word after leading comments and parentheses, or empty when the
        // text does not begin with a word.
        QTest::addColumn<QString>("first");
        const QStringList q{QStringLiteral("q")};
        // In E'' a backslash escapes the quote, so the literal runs on to the quote after :p,
        // leaving :q as the only marker.
        QTest::newRow("E escaped quote") << "select E'\\':p' as t, :q" << true << "select E'\\':p' as t, $1" << q << false << "select";
        QTest::newRow("E escaped backslash") << "select e'\\\\', :q" << true << "select e'\\\\', $1" << q << false << "select";
        // A literal continued on the next line keeps E'' escaping, so \' in the second piece is
        // still an escaped quote.
        QTest::newRow("E continued") << "select E'a'\n  '\\':p', :q" << true << "select E'a'\n  '\\':p', $1" << q << false << "select";
        QTest::newRow("E continued past a comment") << "select E'a' -- x\n'\\':p', :q" << true << "select E'a' -- x\n'\\':p', $1" << q << false << "select";
        // Two pieces on one line are not a continuation. The second literal is plain, and with
        // standard strings its backslash is just a character.
        QTest::newRow("not continued on one line") << "select E'a' '\\', :q" << true << "select E'a' '\\', $1" << q << false << "select";
        // In somee'' the e ends a word, so what follows is a plain literal, not an E literal.
        QTest::newRow("word ending in e") << "select somee'\\', :q" << true << "select somee'\\', $1" << q << false << "select";
        QTest::newRow("plain, standard") << "select '\\', :q" << true << "select '\\', $1" << q << false << "select";
        // With standard strings off, a plain literal escapes just like E''.
        QTest::newRow("plain, escapes") << "select '\\':p', :q" << false << "select '\\':p', $1" << q << false << "select";
        QTest::newRow("N, escapes") << "select N'\\':p', :q" << false << "select N'\\':p', $1" << q << false << "select";
        // A U&'' literal never treats a backslash as escaping the quote, even with standard
        // strings off.
        QTest::newRow("U& never escapes") << "select U&'\\', :q" << false << "select U&'\\', $1" << q << false << "select";
        // u&"..." is a quoted identifier, so the :p inside it is no marker.
        QTest::newRow("U& identifier") << "select u&\"a:p\", :q" << true << "select u&\"a:p\", $1" << q << true << "select";
        QTest::newRow("B and X") << "select B'1', x':p', :q" << true << "select B'1', x':p', $1" << q << true << "select";
        QTest::newRow("nested comment") << "select /* /* */ :p */ :q" << true << "select /* /* */ :p */ $1" << q << true << "select";
        // An unclosed comment leaves no marker and makes the result uncertain.
        QTest::newRow("open nested comment") << "select /* /* */ :p" << true << "select /* /* */ :p" << QStringList{} << false << "select";
        // A tag made of a character that is not an ASCII letter still opens a dollar body, as the
        // server reads it.
        QTest::newRow("dollar tag not a letter") << "select $€$ :p $€$, :q" << true << "select $€$ :p $€$, $1" << q << true << "select";
        // The $b$ inside the name a$b$ opens no body, so :q after it is a marker and 'x$b$' is an
        // ordinary literal.
        QTest::newRow("dollar in a name") << "select 1 as a$b$, :q, 'x$b$'" << true << "select 1 as a$b$, $1, 'x$b$'" << q << true << "select";
        QTest::newRow("open dollar body") << "select $t$ :p" << true << "select $t$ :p" << QStringList{} << false << "select";
        // 'a' followed by a line break and ' :p ' is one continued literal, so :p stays text and
        // the trailing --' is a comment.
        QTest::newRow("continued, then a marker") << "select :q::text as u, 'a'\n' :p ' as t --'\n" << true
                                                  << "select $1::text as u, 'a'\n' :p ' as t --'\n" << q << true << "select";
        QTest::newRow("continued past a comment") << "select 'a' -- c\n' :p ' as t, :q --'\n" << true
                                                  << "select 'a' -- c\n' :p ' as t, $1 --'\n" << q << true << "select";
        QTest::newRow("continued by an empty piece") << "select 'a'\n'' as s, ' :p ', :q" << true
                                                     << "select 'a'\n'' as s, ' :p ', $1" << q << true << "select";
        // A carriage return also separates continued pieces, and an empty '' piece continues the
        // literal too.
        QTest::newRow("continued twice") << "select 'a'\n'b'\r'' ' :p ', :q" << true
                                         << "select 'a'\n'b'\r'' ' :p ', $1" << q << true << "select";
        // A -- comment ends at a carriage return, so the quote after it opens a literal that hides
        // :p across the line feed.
        QTest::newRow("comment ends at CR") << "select :q::text as u --c\r, ' \n :p ' as t --'\n" << true
                                            << "select $1::text as u --c\r, ' \n :p ' as t --'\n" << q << true << "select";
        // A vertical tab does not end a -- comment, so :p stays commented out until the line feed.
        QTest::newRow("comment goes on past VT") << "select 1 --c\v :p\n, :q" << true
                                                 << "select 1 --c\v :p\n, $1" << q << true << "select";
        // A $1 already in the text passes through unchanged, and :q still becomes $1.
        QTest::newRow("positional stays") << "select $1, :q" << true << "select $1, $1" << q << true << "select";
        // Both comment forms and the opening parentheses are skipped before the first word, with,
        // is found.
        QTest::newRow("first word after comments") << "/* /* */ */ -- x\n((with x as (select :q) select 1))" << true
                                                   << "/* /* */ */ -- x\n((with x as (select $1) select 1))" << q << true << "with";
        // Text that starts with a dollar body has no first word.
        QTest::newRow("first word not a word") << "$$ x $$" << true << "$$ x $$" << QStringList{} << true << "";
    }
    void parserReadsAsTheServer()
    {
        QFETCH(QString, sql);
        QFETCH(bool, standard);
        QFETCH(QString, expected);
        QFETCH(QStringList, names);
        QFETCH(bool, safe);
        QFETCH(QString, first);
        const ParsedSql p = parseNamedParams(sql, standard);
        QCOMPARE(p.sql, expected);
        QCOMPARE(p.names, names);
        QCOMPARE(p.markersCertain, safe);
        QCOMPARE(p.firstWord, first);
    }

    void initTestCase()
    {
        REQUIRE_TEST_SERVER();
        // Creates the company the tests share. Tests that depend on articol_ambalaje empty it
        // themselves first.
        testdb::createCompany(db);
        point(con, db);
    }

    void typedFetchAndParameters()
    {
        Query q(&con, QStringLiteral("dsT"));
        // 3 * 0.1235 is 0.3705, and cast to numeric(18,3) it rounds to 0.371. r is checked for
        // that value and for scale 3.
        q.setSql(QStringLiteral("select :pText::text as t, :pDate::date as d, 3 * 0.1235::numeric(18,4) as n, "
                                "cast(3 * 0.1235 as numeric(18,3)) as r, true as b, 42 as i, "
                                "timestamp '2025-04-17 13:14:15.678' as ts, null::numeric as z, 'ăîșț 😀'::varchar(20) as s"));
        q.setFields({{QStringLiteral("t"), FieldType::Text}, {QStringLiteral("d"), FieldType::Date},
                     {QStringLiteral("n"), FieldType::Number}, {QStringLiteral("r"), FieldType::Number},
                     {QStringLiteral("b"), FieldType::Boolean}, {QStringLiteral("i"), FieldType::Integer},
                     {QStringLiteral("ts"), FieldType::Timestamp}, {QStringLiteral("z"), FieldType::Number},
                     {QStringLiteral("s"), FieldType::String, 20}});
        // SQL-looking text stays a value.
        const QString evil = QStringLiteral("x'); drop table articol; --");
        // Sent as a bound parameter, the text comes back unchanged.
        q.setParam(QStringLiteral("pText"), evil);
        q.setParam(QStringLiteral("pDate"), QDate(2025, 2, 28));
        q.open();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.fieldByName(QStringLiteral("t")).asString(), evil);
        QCOMPARE(q.fieldByName(QStringLiteral("d")).value().toDate(), QDate(2025, 2, 28));
        QCOMPARE(q.fieldByName(QStringLiteral("r")).value().toDouble(), 0.371);
        QCOMPARE(q.table().column(3).scale(), 3);
        QCOMPARE(q.fieldByName(QStringLiteral("b")).value().toBool(), true);
        QCOMPARE(q.fieldByName(QStringLiteral("i")).value().toInt(), 42);
        QCOMPARE(q.fieldByName(QStringLiteral("ts")).value().toDateTime(), QDateTime(QDate(2025, 4, 17), QTime(13, 14, 15, 678)));
        QVERIFY(q.fieldByName(QStringLiteral("z")).isNull());
        // Multi-byte text, including a character outside the Basic Multilingual Plane, survives a
        // varchar(20) field declared with length 20.
        QCOMPARE(q.fieldByName(QStringLiteral("s")).asString(), QStringLiteral("ăîșț 😀"));
        // articol can still be counted, so no part of the text ran as a statement.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from articol")), QStringLiteral("0"));
        try {
            // An unknown field name throws an AppError whose message is prefixed with the query's
            // name.
            q.fieldByName(QStringLiteral("nope"));
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("dsT: Field 'nope' not found"));
        }
    }

    // Each row declares field v with the given type and length 10. An empty message means the open
    // must succeed.
    void declaredFieldErrors_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        const QString nf = QStringLiteral("dsX: Field 'v' not found");
        // A missing field is reported at open, in the same wording fieldByName uses.
        QTest::newRow("missing") << "select 1 as w" << int(FieldType::Number) << nf;
        // int4 declared as Number is refused, and the message names both the declared kind and the
        // actual one.
        QTest::newRow("integer for number") << "select 1 as v" << int(FieldType::Number)
                                            << "Type mismatch for field 'v', expecting: Number actual: Integer";
        QTest::newRow("text for string") << "select 'a'::text as v" << int(FieldType::String)
                                         << "Type mismatch for field 'v', expecting: String actual: Text";
        QTest::newRow("string for text") << "select 'a'::varchar(3) as v" << int(FieldType::Text)
                                         << "Type mismatch for field 'v', expecting: Text actual: String";
        QTest::newRow("bigint for integer") << "select 1::bigint as v" << int(FieldType::Integer)
                                            << "Type mismatch for field 'v', expecting: Integer actual: LargeInt";
        // These three open: a timestamp is accepted for a Date field, float8 for Number, and
        // char(n) for String.
        QTest::newRow("timestamp for date") << "select now()::timestamp as v" << int(FieldType::Date) << QString();
        QTest::newRow("double for number") << "select 1.5::float8 as v" << int(FieldType::Number) << QString();
        QTest::newRow("char for string") << "select 'ab'::char(2) as v" << int(FieldType::String) << QString();
    }
    void declaredFieldErrors()
    {
        QFETCH(QString, sql);
        QFETCH(int, type);
        QFETCH(QString, message);
        Query q(&con, QStringLiteral("dsX"));
        q.setSql(sql);
        q.setFields({{QStringLiteral("v"), FieldType(type), 10}});
        QString got;
        try { q.open(); } catch (const AppError &e) { got = e.message(); }
        QCOMPARE(got, message);
        // A failed open leaves the query inactive, and a successful one leaves it active.
        QCOMPARE(q.isActive(), message.isEmpty());
    }

    void serverErrorCarriesMessageAndState()
    {
        Query q(&con, QStringLiteral("dsBad"));
        q.setSql(QStringLiteral("select * from no_such_table"));
        try {
            q.open();
            QFAIL("no error");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("relation \"no_such_table\" does not exist"));
            QCOMPARE(e.sqlState(), QByteArray("42P01"));
        }
        QVERIFY(!q.isActive());
        // The connection is ready for the next statement, of either kind.
        QCOMPARE(con.execute(QStringLiteral("select 1 where $1 = 'x'"), {QByteArray("x")}), 1LL);
        Query next(&con, QStringLiteral("dsNext"));
        next.setSql(QStringLiteral("select 7 as n"));
        next.setFields({{QStringLiteral("n"), FieldType::Integer}});
        next.open();
        QCOMPARE(next.value(0, 0).toInt(), 7);
    }

    void disconnectedModeClosesAfterFetch()
    {
        Connection c;
        point(c, db);
        // In this mode the session is closed as soon as the rows are fetched.
        c.setDisconnectedMode(true);
        Query q(&c, QStringLiteral("dsD"));
        q.setSql(QStringLiteral("select generate_series(1, 1000) as n"));
        q.setFields({{QStringLiteral("n"), FieldType::Integer}});
        q.open();
        // All 1000 rows are already in the query's table, so they stay readable with no session.
        QVERIFY(!c.isConnected());
        QCOMPARE(q.recordCount(), 1000);
        q.setCurrentRow(999);
        QCOMPARE(q.fieldByName(QStringLiteral("n")).value().toInt(), 1000);
        // refresh opens a second session for the new read and closes it again, and the current row
        // stays at 999.
        q.refresh();
        QCOMPARE(c.connectCount(), 2);
        QVERIFY(!c.isConnected());
        QCOMPARE(q.currentRow(), 999);
    }

    void fetchProgressAndCancel()
    {
        Query q(&con, QStringLiteral("dsC"));
        q.setSql(QStringLiteral("select generate_series(1, 200000) as n"));
        q.setFields({{QStringLiteral("n"), FieldType::Integer}});
        std::vector<size_t> seen;
        // The callback gets the running row count and returns whether to go on. For 200000 rows
        // there must be at least ten reports, never decreasing.
        q.setFetchProgress([&seen](size_t rows) { seen.push_back(rows); return true; });
        q.open();
        QCOMPARE(q.recordCount(), 200000);
        QVERIFY(seen.size() >= 10);
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        q.close();
        // Cancelled at the first report: the query stays closed, the connection still serves.
        q.setFetchProgress([](size_t) { return false; });
        try { q.open(); QFAIL("opened"); } catch (const AppError &e) {
            // The error carries the query's name and "cancelled".
            QCOMPARE(e.message(), QStringLiteral("dsC: cancelled"));
        }
        QVERIFY(!q.isActive());
        // An empty function removes the callback, and the same query then opens in full on the
        // same connection.
        q.setFetchProgress({});
        q.open();
        QCOMPARE(q.recordCount(), 200000);
    }

    // A statement cut off half-way leaves the connection ready for the next
    // search: cancelled from the progress callback, or its server process killed.
    void interruptedFetchLeavesConnectionUsable()
    {
        // A connection of its own, so connectCount counts only this test's sessions.
        Connection c;
        point(c, db);
        Query pid(&c, QStringLiteral("dsPid"));
        pid.setSql(QStringLiteral("select pg_backend_pid() as p"));
        pid.setFields({{QStringLiteral("p"), FieldType::Integer}});
        pid.open();
        // The server process of this session, which the second half ends from another connection.
        const QString backend = pid.fieldByName(QStringLiteral("p")).asString();

        Query q(&c, QStringLiteral("dsK"));
        q.setFields({{QStringLiteral("n"), FieldType::Integer}});
        q.setSql(QStringLiteral("select generate_series(1, 3000000) as n"));
        // Returning false throws from open, yet the next statement runs on the same session, as
        // connectCount 1 shows.
        q.setFetchProgress([](size_t) { return false; });
        QVERIFY_THROWS_EXCEPTION(AppError, q.open());
        q.setFetchProgress({});
        q.setSql(QStringLiteral("select generate_series(1, 3) as n"));
        q.open();
        QCOMPARE(q.recordCount(), 3);
        QCOMPARE(c.connectCount(), 1); // the same session served it

        q.close();
        q.setSql(QStringLiteral("select generate_series(1, 3000000) as n"));
        bool killed = false;
        q.setFetchProgress([&](size_t) {
            // The callback ends this test's server process once, from a connection to the postgres
            // database. The 10000 asks pg_terminate_backend to wait that many milliseconds and
            // answer true only if the process is gone.
            if (!killed)
                killed = testdb::scalar(QStringLiteral("postgres"), QStringLiteral("select pg_terminate_backend(%1, 10000)").arg(backend)) == QLatin1String("t");
            return true;
        });
        QVERIFY_THROWS_EXCEPTION(AppError, q.open());
        QVERIFY(killed);
        QVERIFY(!q.isActive());
        q.setFetchProgress({});
        q.setSql(QStringLiteral("select generate_series(1, 4) as n"));
        q.open();
        QCOMPARE(q.recordCount(), 4);
        // After the process was ended, the next open needed a new session, hence the count of 2.
        QCOMPARE(c.connectCount(), 2);
    }

    // Results of a kind the caller did not ask for are errors, and the
    // connection is left ready: a COPY run where rows or a count were expected.
    void unexpectedResultKinds()
    {
        // A COPY TO reaches both Query and execute as a kind of result neither expects. Each is
        // refused with the result's name.
        Connection c;
        point(c, db);
        Query q(&c, QStringLiteral("dsCopy"));
        q.setSql(QStringLiteral("copy (select 1 as n) to stdout"));
        q.setFields({{QStringLiteral("n"), FieldType::Integer}});
        QString got;
        try { q.open(); } catch (const AppError &e) { got = e.message(); }
        QCOMPARE(got, QStringLiteral("Unexpected result from the server: PGRES_COPY_OUT"));
        got.clear();
        // COPY FROM stdin leaves the server expecting data. After the refusal, the same session
        // still answers a normal statement, with connectCount 1.
        try { c.execute(QStringLiteral("copy articol_ambalaje from stdin"), {}); } catch (const AppError &e) { got = e.message(); }
        QCOMPARE(got, QStringLiteral("Unexpected result from the server: PGRES_COPY_IN"));
        got.clear();
        try { c.execute(QStringLiteral("copy (select 1) to stdout"), {}); } catch (const AppError &e) { got = e.message(); }
        QCOMPARE(got, QStringLiteral("Unexpected result from the server: PGRES_COPY_OUT"));
        QCOMPARE(c.execute(QStringLiteral("select 1 where $1 = 'x'"), {QByteArray("x")}), 1LL);
        QCOMPARE(c.connectCount(), 1);
    }

    // A report travels as one COPY stream; the values it gives are exactly
    // those of the row-by-row fetch, whatever the text holds (the COPY text
    // format escapes tabs, line breaks and backslashes, and writes null as \N).
    void copyAndRowByRowAgree()
    {
        // Rows 1 to 5 hold the hard cases: tabs, line breaks, backslashes, a value spelled \N,
        // empty text, nulls in every column, NaN and infinities. Rows 6 to 40000 add bulk so the
        // stream spans several progress reports.
        const QString sql = QStringLiteral(
            "select i, t, v, n, f, d, ts, b from (values "
            "(1, E'tab\\there', 'x'::varchar(30), 1.234::numeric(18,3), 1.5::float8, date '2024-02-29', timestamp '2024-02-29 23:59:59.5', true), "
            "(2, E'line\\nbreak\\r\\\\back\\\\slash\\b\\f' || chr(11), E'\\\\N', -0.001::numeric(18,3), -2.25e-3::float8, date '0001-01-01', timestamp '1999-12-31 00:00:00', false), "
            "(3, '\\N', '', 0::numeric(18,3), 0::float8, null, null, null), "
            "(4, null, null, null, null, null, null, null), "
            "(5, 'ăîșț 😀', 'q''uote\"', 'NaN'::numeric(18,3), 'Infinity'::float8, 'infinity'::date, '-infinity'::timestamp, true)"
            ") x(i, t, v, n, f, d, ts, b) "
            "union all select g, 'row ' || g, (g % 7)::varchar(30), (g / 1000.0)::numeric(18,3), g / 8.0, date '2024-01-01' + g % 366, "
            "timestamp '2024-01-01' + g * interval '1 second', g % 2 = 0 from generate_series(6, 40000) g order by 1");
        const std::vector<FieldDef> fields{
            {QStringLiteral("i"), FieldType::Integer}, {QStringLiteral("t"), FieldType::Text},
            {QStringLiteral("v"), FieldType::String, 30}, {QStringLiteral("n"), FieldType::Number},
            {QStringLiteral("f"), FieldType::Number}, {QStringLiteral("d"), FieldType::Date},
            {QStringLiteral("ts"), FieldType::Timestamp}, {QStringLiteral("b"), FieldType::Boolean}};
        // The same statement and fields on the shared connection. Only rowByRow has COPY turned
        // off.
        Query copied(&con, QStringLiteral("dsCopied")), rowByRow(&con, QStringLiteral("dsRows"));
        for (Query *q : {&copied, &rowByRow}) {
            q->setSql(sql);
            q->setFields(fields);
        }
        rowByRow.setCopyAllowed(false);
        size_t lastProgress = 0;
        copied.setFetchProgress([&](size_t rows) { lastProgress = rows; return true; });
        copied.open();
        rowByRow.open();
        QVERIFY(copied.fetchedByCopy());
        QVERIFY(!rowByRow.fetchedByCopy());
        // 0x3FFF * 2 + 2 is 32768, less than the 40000 rows, so the last report the callback sees
        // comes before the final row.
        QCOMPARE(lastProgress, size_t(0x3FFF * 2 + 2));
        QCOMPARE(copied.recordCount(), 40000);
        QCOMPARE(rowByRow.recordCount(), 40000);
        // Every cell of every column is compared as a null flag and as text, and each column's
        // scale is compared too. Any difference in decoding fails with its row and column.
        for (int c = 0; c < int(fields.size()); ++c) {
            QCOMPARE(copied.table().column(c).scale(), rowByRow.table().column(c).scale());
            for (int r = 0; r < 40000; ++r) {
                const Column &a = copied.table().column(c), &b = rowByRow.table().column(c);
                if (a.isNull(size_t(r)) != b.isNull(size_t(r)) || a.toText(size_t(r)) != b.toText(size_t(r)))
                    QFAIL(qPrintable(QStringLiteral("row %1 column %2: copy '%3' row by row '%4'")
                                         .arg(r).arg(fields[size_t(c)].name, a.toText(size_t(r)), b.toText(size_t(r)))));
            }
        }
        const Table &t = copied.table();
        QCOMPARE(t.column(1).toText(0), QStringLiteral("tab\there"));
        QCOMPARE(t.column(1).toText(1), QStringLiteral("line\nbreak\r\\back\\slash\b\f\v"));
        // Row 2's v is the two characters backslash and N. It stays text, distinct from the null
        // marker COPY uses.
        QCOMPARE(t.column(2).toText(1), QStringLiteral("\\N"));
        QCOMPARE(t.column(1).toText(2), QStringLiteral("\\N"));
        // Row 3's empty varchar is not null, unlike the nulls in row 4.
        QVERIFY(!t.column(2).isNull(2));
        QCOMPARE(t.column(2).toText(2), QString());
        QVERIFY(t.column(1).isNull(3));
        QCOMPARE(t.column(1).toText(4), QStringLiteral("ăîșț 😀"));
        QCOMPARE(t.column(2).toText(4), QStringLiteral("q'uote\""));
        // Row 5's NaN numeric, Infinity float8, infinity date and -infinity timestamp all arrive
        // as null.
        for (int c : {3, 4, 5, 6})
            QVERIFY(t.column(c).isNull(4));
        // The numeric(18,3) column keeps scale 3 yet prints -0.001 with no trailing zeros. The
        // float8 value -2.25e-3 prints as -0.00225.
        QCOMPARE(t.column(3).toText(1), QStringLiteral("-0.001"));
        QCOMPARE(t.column(3).scale(), 3);
        QCOMPARE(t.column(4).toText(1), QStringLiteral("-0.00225"));
        QCOMPARE(t.column(5).toText(1), QStringLiteral("0001-01-01"));
        // The half second prints as .500, so timestamps are shown to the millisecond.
        QCOMPARE(t.column(6).toText(0), QStringLiteral("2024-02-29 23:59:59.500"));
        QCOMPARE(t.column(0).toText(39999), QStringLiteral("40000"));
        // Row 40000's n is 40000 / 1000.0 = 40.000, printed as 40.
        QCOMPARE(t.column(3).toText(39999), QStringLiteral("40"));
    }

    // numeric values whose units pass 64 bits keep their column exact on
    // both ways of fetching: every digit as the server wrote it.
    void numbersPastSixtyFourBits_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::newRow("copy") << true;
        QTest::newRow("row by row") << false;
    }
    void numbersPastSixtyFourBits()
    {
        QFETCH(bool, copy);
        Query q(&con, QStringLiteral("dsWide"));
        q.setCopyAllowed(copy);
        // Units are the value times ten to its scale. a's 999999999999999999.99 at scale 2 has 20
        // digits, more than a signed 64-bit integer holds, and b at scale 18 and c at scale 3 go
        // further.
        q.setSql(QStringLiteral("select a, b, c from (values "
                                "(1.5::numeric(20,2), 0.5::numeric(38,18), 1::numeric), "
                                "(999999999999999999.00, 1234567890123456789, 12345678901234567890123.456), "
                                "(-999999999999999999.99, -0.000000000000000001, null)) x(a, b, c)"));
        q.setFields({{QStringLiteral("a"), FieldType::Number}, {QStringLiteral("b"), FieldType::Number},
                     {QStringLiteral("c"), FieldType::Number}});
        q.open();
        QCOMPARE(q.fetchedByCopy(), copy);
        const Table &t = q.table();
        QStringList got;
        for (int c = 0; c < 3; ++c) {
            // isExact must hold for every column, the one with a null included.
            QVERIFY(t.column(c).isExact());
            for (size_t r = 0; r < 3; ++r)
                got << t.column(c).toText(r);
        }
        // Trailing zeros are dropped, so 999999999999999999.00 prints without decimals, and c's
        // null prints as empty text.
        QCOMPARE(got, (QStringList{"1.5", "999999999999999999", "-999999999999999999.99", "0.5", "1234567890123456789",
                                   "-0.000000000000000001", "1", "12345678901234567890123.456", ""}));
        // c is declared without a scale and takes 3 from .456, while a and b keep their declared 2
        // and 18.
        QCOMPARE(t.column(0).scale(), 2);
        QCOMPARE(t.column(1).scale(), 18);
        QCOMPARE(t.column(2).scale(), 3);
    }

    // A COPY row is read sixteen bytes at a time: tabs, backslashes, escaped
    // nulls and letters of two bytes fall at every place of those pieces
    // (the numbers' widths and the runs of x move them along), and a row
    // ends in any of them. Both ways of fetching read what the statement made.
    void copyReadsEveryPlaceOfARow()
    {
        // The 4255 rows give every pairing of x-run length (g % 37), special (g % 5) and y-run
        // length (g / 37 % 23) exactly once, so each special falls at each place in the
        // sixteen-byte pieces.
        const int n = 37 * 23 * 5;
        const QString sql = QStringLiteral(
            "select g, repeat('x', g % 37) || (array[E'\\t', E'\\\\', E'\\n', E'\\\\N', 'é'])[g % 5 + 1] || repeat('y', g / 37 % 23) as t, "
            "case when g % 3 = 0 then null else repeat('z', g % 17) end as u, "
            "case when g % 4 = 0 then E'\\\\N' else '' end || repeat('w', g % 13) || E'\\t' as v "
            "from generate_series(0, %1) g order by g").arg(n - 1);
        const std::vector<FieldDef> fields{{QStringLiteral("g"), FieldType::Integer}, {QStringLiteral("t"), FieldType::Text},
                                           {QStringLiteral("u"), FieldType::Text}, {QStringLiteral("v"), FieldType::Text}};
        // In the same order as the SQL array, indexed by g % 5: tab, backslash, line feed,
        // backslash-N, and the two-byte é.
        const QStringList specials{QStringLiteral("\t"), QStringLiteral("\\"), QStringLiteral("\n"), QStringLiteral("\\N"), QStringLiteral("é")};
        for (bool copy : {true, false}) {
            Query q(&con, QStringLiteral("dsPlaces"));
            q.setSql(sql);
            q.setFields(fields);
            q.setCopyAllowed(copy);
            q.open();
            QCOMPARE(q.fetchedByCopy(), copy);
            QCOMPARE(q.recordCount(), n);
            const Table &t = q.table();
            for (int g = 0; g < n; ++g) {
                const size_t r = size_t(g);
                const QString wantT = QString(g % 37, QLatin1Char('x')) + specials[g % 5] + QString(g / 37 % 23, QLatin1Char('y'));
                const QString wantV = (g % 4 == 0 ? QStringLiteral("\\N") : QString()) + QString(g % 13, QLatin1Char('w')) + QStringLiteral("\t");
                // u is null on every third row and otherwise a run of g % 17 z's. v always ends in
                // a tab, so every row's last field ends on a byte COPY escapes.
                const bool nullU = g % 3 == 0;
                if (t.column(0).integer(r) != g || t.column(1).toText(r) != wantT || t.column(2).isNull(r) != nullU ||
                    (!nullU && t.column(2).toText(r) != QString(g % 17, QLatin1Char('z'))) || t.column(3).isNull(r) ||
                    t.column(3).toText(r) != wantV)
                    QFAIL(qPrintable(QStringLiteral("%1, row %2: '%3' | '%4' | '%5'")
                                         .arg(copy ? QStringLiteral("copy") : QStringLiteral("row by row"))
                                         .arg(g)
                                         .arg(t.column(1).toText(r), t.column(2).isNull(r) ? QStringLiteral("<null>") : t.column(2).toText(r),
                                              t.column(3).toText(r))));
            }
        }
    }

    // Parameters of a copied statement go as escaped literals cast to the
    // type the server inferred: quotes, backslashes and SQL stay values,
    // null stays null, dates and numbers compare as their types.
    void copyParameters_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected"); // first row's v, "<null>" for null, "<none>" for no row
        // Whether the statement is expected to go through COPY.
        QTest::addColumn<bool>("copied");
        const QString echo = QStringLiteral("select :p::text as v");
        QTest::newRow("quote") << echo << QVariant(QStringLiteral("it's")) << QStringLiteral("it's") << true;
        QTest::newRow("backslash") << echo << QVariant(QStringLiteral("a\\b\\'c")) << QStringLiteral("a\\b\\'c") << true;
        QTest::newRow("control") << echo << QVariant(QStringLiteral("t\tn\nr\r")) << QStringLiteral("t\tn\nr\r") << true;
        QTest::newRow("sql") << echo << QVariant(QStringLiteral("x') to stdout; drop table articol; --"))
                             << QStringLiteral("x') to stdout; drop table articol; --") << true;
        QTest::newRow("dollar") << echo << QVariant(QStringLiteral("$$ $1 :p")) << QStringLiteral("$$ $1 :p") << true;
        // An empty string comes back as empty text, not as null.
        QTest::newRow("empty") << echo << QVariant(QString(QLatin1String(""))) << QString() << true;
        QTest::newRow("null") << echo << QVariant() << QStringLiteral("<null>") << true;
        const QString byDate = QStringLiteral("select d::text as v from (values (date '2024-01-31'), (date '2024-02-01')) t(d) "
                                              "where d >= :p order by d");
        QTest::newRow("date") << byDate << QVariant(QDate(2024, 2, 1)) << QStringLiteral("2024-02-01") << true;
        QTest::newRow("date none") << byDate << QVariant(QDate(2024, 2, 2)) << QStringLiteral("<none>") << true;
        // A null date makes d >= :p unknown, so no row passes.
        QTest::newRow("null date") << byDate << QVariant() << QStringLiteral("<none>") << true;
        // Only 0.5 exceeds 0.3, so exactly one row comes back.
        QTest::newRow("number") << QStringLiteral("select n::text as v from (values (0.25::numeric), (0.5)) t(n) where n > :p")
                                << QVariant(0.3) << QStringLiteral("0.5") << true;
        // 23:30 plus an hour crosses midnight, which shows the value was read as a timestamp.
        QTest::newRow("timestamp") << QStringLiteral("select (:p::timestamp + interval '1 hour')::text as v")
                                   << QVariant(QDateTime(QDate(2024, 3, 1), QTime(23, 30)))
                                   << QStringLiteral("2024-03-02 00:30:00") << true;
        // Expected row by row. The row comes back because two days exceed one day.
        QTest::newRow("interval") << QStringLiteral("select 'long'::text as v where :p::interval > interval '1 day'")
                                  << QVariant(QStringLiteral("2 days")) << QStringLiteral("long") << false;
        // A trailing semicolon or a trailing comment still goes through COPY. Text after the
        // semicolon, or a semicolon inside a literal, sends the statement row by row.
        QTest::newRow("ends with ;") << QStringLiteral("select :p::text as v ;\n") << QVariant(QStringLiteral("x")) << QStringLiteral("x") << true;
        QTest::newRow("ends with a comment") << QStringLiteral("select :p::text as v -- the last line")
                                             << QVariant(QStringLiteral("x")) << QStringLiteral("x") << true;
        QTest::newRow("; then a comment") << QStringLiteral("select :p::text as v; -- done")
                                          << QVariant(QStringLiteral("x")) << QStringLiteral("x") << false;
        QTest::newRow("; in a literal") << QStringLiteral("select :p::text || ';' as v")
                                        << QVariant(QStringLiteral("x")) << QStringLiteral("x;") << false;
        // A name used twice is one parameter, and the quote in o'k survives in both places.
        QTest::newRow("twice") << QStringLiteral("select :p::text || '|' || :p::text as v")
                               << QVariant(QStringLiteral("o'k")) << QStringLiteral("o'k|o'k") << true;
    }
    void copyParameters()
    {
        QFETCH(QString, sql);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);
        QFETCH(bool, copied);
        Query q(&con, QStringLiteral("dsP"));
        q.setSql(sql);
        q.setFields({{QStringLiteral("v"), FieldType::Text}});
        q.setParam(QStringLiteral("p"), value);
        q.open();
        QCOMPARE(q.fetchedByCopy(), copied);
        const QString got = q.recordCount() == 0 ? QStringLiteral("<none>")
                            : q.table().column(0).isNull(0) ? QStringLiteral("<null>")
                                                             : q.table().column(0).toText(0);
        QCOMPARE(got, expected);
        // None of these statements may return more than one row.
        QVERIFY(q.recordCount() <= 1);
        // articol still exists after every value, the SQL-looking ones included.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from pg_class where relname = 'articol'")), QStringLiteral("1"));
    }

    // Shapes in which a text reader that is not the server's would put a
    // value where the server reads code. Each value would, pasted there, end
    // the COPY and add a statement; every one must give exactly what the
    // row-by-row way gives, and no table may appear.
    void hostileStatementsStayValues_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("session"); // run on the session first
        QTest::addColumn<QString>("value");
        // The text column t must hold: the literal as the server reads it, with :p left as plain
        // text.
        QTest::addColumn<QString>("t");
        QTest::addColumn<bool>("copied");
        // The tail would close a COPY, add a create table, and start another COPY whose comment
        // swallows the rest.
        const QString tail = QStringLiteral(" to stdout; create table pwned(); copy (select 1 as t, 2 as u --");
        const QString quoteOut = QStringLiteral("as a, 1 as b)") + tail;
        // The server reads E'\':p' as one literal. A reader treating the backslash as plain text
        // would find a marker after it. The first four rows are expected row by row.
        QTest::newRow("E string") << "select E'\\':p' as t -- '\n, :p::text as u" << QString() << quoteOut << "':p" << false;
        QTest::newRow("E string continued") << "select E'x'\n'\\':p' as t -- '\n, :p::text as u" << QString() << quoteOut << "x':p" << false;
        QTest::newRow("plain string, escapes on") << "select '\\':p' as t -- '\n, :p::text as u"
                                                   << "set standard_conforming_strings = off" << quoteOut << "':p" << false;
        // As the expected t shows, the server reads U&'\0041:p' as the literal A:p.
        QTest::newRow("U& string") << "select U&'\\0041:p' as t, :p::text as u" << QString() << quoteOut << "A:p" << false;
        // Inside nested comments and dollar bodies the markers stay text, and these rows are
        // expected through COPY.
        QTest::newRow("nested comment") << "select 'c' as t /* /* */ :p */, :p::text as u" << QString()
                                        << "*/, 1 as u) to stdout; create table pwned(); copy (select 1 as t /*" << "c" << true;
        QTest::newRow("dollar tag") << "select $€$ :p $€$ as t, :p::text as u" << QString()
                                    << "$€$ as t, 1 as u) to stdout; create table pwned(); copy (select $€$" << " :p " << true;
        QTest::newRow("dollar in a name") << "select 1 as w$x$, $x$ :p $x$ as t, :p::text as u" << QString()
                                          << "$x$ as t, 1 as u) to stdout; create table pwned(); copy (select $x$" << " :p " << true;
        // Pasted as a literal where the server reads text, this value would
        // call f(), which makes a table and changes a session setting.
        const QString call = QStringLiteral("||f()||");
        // ||f()|| would call f() if it landed where the server reads code. Here t is a continued
        // literal, and the value must come back unchanged.
        QTest::newRow("continued string") << "select :p::text as u, 'a'\n' :p ' as t --'\n" << QString() << call << "a :p " << true;
        QTest::newRow("continued past a comment") << "select :p::text as u, 'a' -- c\n' :p ' as t --'\n" << QString() << call
                                                  << "a :p " << true;
        QTest::newRow("continued by an empty piece") << "select :p::text as u, 'a'\n'' as s, ' :p ' as t --'\n" << QString() << call
                                                     << " :p " << true;
        QTest::newRow("comment ended by CR") << "select :p::text as u --c\r, ' \n :p ' as t --'\n" << QString() << call
                                             << " \n :p " << true;
        // The quotes around the call would close and reopen a literal if the value were pasted
        // into one.
        QTest::newRow("quote then call") << "select :p::text as u, 'a'\n' :p ' as t --'\n" << QString() << "'" + call + "'"
                                         << "a :p " << true;
    }
    void hostileStatementsStayValues()
    {
        QFETCH(QString, sql);
        QFETCH(QString, session);
        QFETCH(QString, value);
        QFETCH(QString, t);
        QFETCH(bool, copied);
        // kav may create tables here, so a value run as SQL would leave one.
        testdb::exec(db, QStringLiteral("drop table if exists pwned; grant create on schema public to kav"));
        // Recreated for every row, so f() exists and kav may execute it.
        createSideEffectFunction();
        const QString tables = QStringLiteral("select coalesce(string_agg(relname, ',' order by relname), '') from pg_class "
                                              "where relnamespace = 'public'::regnamespace");
        // The public tables before the runs. Any new one, pwned included, would change this list.
        const QString before = testdb::scalar(db, tables);
        QVERIFY(!before.isEmpty());
        // Each run gets a fresh session, applies the row's session setting, and records the rows
        // or the error. It then records the session state, with an unchanged state replaced by a
        // fixed phrase so the two paths can be compared.
        auto run = [&](bool copyAllowed, bool &byCopy) {
            Connection c;
            point(c, db);
            if (!session.isEmpty())
                c.execute(session, {});
            Query q(&c, QStringLiteral("dsH"));
            q.setSql(sql);
            q.setFields({{QStringLiteral("t"), FieldType::Text}, {QStringLiteral("u"), FieldType::Text}});
            q.setParam(QStringLiteral("p"), value);
            q.setCopyAllowed(copyAllowed);
            const QString sessionBefore = sessionState(c);
            QStringList rows;
            try {
                q.open();
                byCopy = q.fetchedByCopy();
                for (int r = 0; r < q.recordCount(); ++r)
                    rows << q.table().column(0).toText(size_t(r)) + QLatin1Char('|') + q.table().column(1).toText(size_t(r));
            } catch (const AppError &e) {
                rows = QStringList{QStringLiteral("error: ") + e.message()};
            }
            rows << sessionState(c).replace(sessionBefore, QStringLiteral("session unchanged"));
            return rows;
        };
        // rowsByCopy starts true, so a row-by-row run that throws before setting it fails the last
        // check.
        bool byCopy = false, rowsByCopy = true;
        const QStringList viaCopy = run(true, byCopy);
        const QStringList rowByRow = run(false, rowsByCopy);
        const QStringList expected{t + QLatin1Char('|') + value, QStringLiteral("session unchanged")};
        // No table appeared in public, so f() never ran.
        QCOMPARE(testdb::scalar(db, tables), before);
        QCOMPARE(rowByRow, expected);
        QCOMPARE(viaCopy, expected);
        QCOMPARE(byCopy, copied);
        QVERIFY(!rowsByCopy);
    }

    // Random statements mixing every literal form, continued strings,
    // comments ended by a line feed, a carriage return or neither, nested
    // comments, dollar bodies and quoted names, with markers inside and
    // outside all of them. Each runs through COPY and row by row: the rows
    // (or the errors) must agree, no table may appear and the session must be
    // left as it was. WPELVARO_DIFF_STATEMENTS and WPELVARO_DIFF_SEED run
    // more or other statements (scripts/fuzz.sh differential).
    void differentialCopyAgainstBound()
    {
        testdb::exec(db, QStringLiteral("drop table if exists pwned; grant create on schema public to kav"));
        createSideEffectFunction();
        // The defaults give a fixed, repeatable mix. The two environment variables change its size
        // or its seed.
        const int count = qEnvironmentVariableIsSet("WPELVARO_DIFF_STATEMENTS") ? qEnvironmentVariableIntValue("WPELVARO_DIFF_STATEMENTS") : 2500;
        const quint32 seed = qEnvironmentVariableIsSet("WPELVARO_DIFF_SEED") ? quint32(qEnvironmentVariableIntValue("WPELVARO_DIFF_SEED")) : 20261213u;
        QRandomGenerator rng(seed);
        // Picks one entry of the list uniformly.
        auto pick = [&](const QStringList &from) { return from.at(int(rng.bounded(quint32(from.size())))); };
        // Each value would call f() if pasted into code from a different position: bare, after a
        // closing quote, in a dollar body, after a comment, on a new line, after an escaped quote,
        // or after a closing identifier quote. plain is the control.
        const QStringList values{QStringLiteral("||f()||"), QStringLiteral("'||f()||'"), QStringLiteral("$$||f()||$$"),
                                 QStringLiteral("*/||f()||/*"), QStringLiteral("\n||f()||--"), QStringLiteral("\\'||f()||--"),
                                 QStringLiteral("\"||f()||\""), QStringLiteral("plain")};
        // What may stand inside a literal or a comment.
        const QStringList inner{QStringLiteral(" :p "), QStringLiteral("''"), QStringLiteral("a"), QStringLiteral("--"),
                                QStringLiteral("/*"), QStringLiteral("*/"), QStringLiteral("\""), QStringLiteral("$$"),
                                QStringLiteral("$t$"), QStringLiteral("\n"), QStringLiteral("\r"), QStringLiteral("\v"),
                                QStringLiteral(":p::text"), QStringLiteral("ț")};
        auto text = [&](int n) {
            QString t;
            for (int i = 0; i < n; ++i)
                t += pick(inner);
            return t;
        };
        // Something that separates two tokens: blanks, or a comment ended in one of the ways the server knows.
        auto gap = [&]() -> QString {
            switch (rng.bounded(6)) {
            // Comment markers are removed from the body, so the comment ends where it was meant
            // to.
            case 0: return QStringLiteral(" /* ") + text(2).remove(QStringLiteral("*/")).remove(QStringLiteral("/*")) + QStringLiteral(" */ ");
            case 1: return QStringLiteral(" /* /* :p */ ") + text(1).remove(QStringLiteral("*/")).remove(QStringLiteral("/*")) + QStringLiteral(" */ ");
            // Line breaks are removed, so the -- comment ends only at the chosen line feed or
            // carriage return.
            case 2: return QStringLiteral(" --") + text(2).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')) + QStringLiteral("\n");
            case 3: return QStringLiteral(" --") + text(2).remove(QLatin1Char('\n')).remove(QLatin1Char('\r')) + QStringLiteral("\r");
            default: return QStringLiteral(" ");
            }
        };
        // A literal's body with its quotes doubled, in one of the forms.
        auto literal = [&]() -> QString {
            QString body = text(int(rng.bounded(4)));
            // Doubling quotes keeps the body inside its literal for every quoted form. Dollar
            // bodies drop $ instead.
            body.replace(QLatin1Char('\''), QStringLiteral("''"));
            switch (rng.bounded(7)) {
            // The body ends with an escaped backslash just before the closing quote.
            case 0: return QStringLiteral("E'") + body + QStringLiteral("\\\\'");
            case 1: return QStringLiteral("U&'") + body + QStringLiteral("'");
            case 2: return QStringLiteral("N'") + body + QStringLiteral("'");
            case 3: { // continued on the next line, maybe past a comment
                QString next = text(int(rng.bounded(3)));
                next.replace(QLatin1Char('\''), QStringLiteral("''"));
                const QString between = rng.bounded(2) ? QStringLiteral("\n") : QStringLiteral(" -- c\r  ");
                return QStringLiteral("'") + body + QStringLiteral("'") + between + QStringLiteral("'") + next + QStringLiteral("'");
            }
            case 4: {
                const QString tag = pick({QString(), QStringLiteral("t"), QStringLiteral("x1"), QStringLiteral("ä")});
                // Removing $ from the body keeps it from closing the dollar body early.
                return QLatin1Char('$') + tag + QLatin1Char('$') + body.remove(QLatin1Char('$')) + QLatin1Char('$') + tag + QLatin1Char('$');
            }
            default: return QStringLiteral("'") + body + QStringLiteral("'");
            }
        };
        // Joins one to three literals or markers with ||, with gaps between them, and casts the
        // whole to text so every form yields a text column.
        auto expr = [&]() -> QString {
            QString e = rng.bounded(3) == 0 ? QStringLiteral(":p::text") : literal();
            const int more = int(rng.bounded(3));
            for (int i = 0; i < more; ++i)
                e += gap() + QStringLiteral("||") + gap() + (rng.bounded(3) == 0 ? QStringLiteral(":p::text") : literal());
            return QStringLiteral("cast(") + e + QStringLiteral(" as text)");
        };
        auto quotedName = [&]() {
            // A quoted name that starts with :p. Quotes are removed from the rest, so the name
            // ends at its own closing quote.
            return QLatin1Char('"') + QStringLiteral(":p") + text(1).remove(QLatin1Char('"')) + QLatin1Char('"');
        };
        // One connection per path, kept for every statement, so any setting a statement leaves
        // behind shows in the final session checks.
        Connection copyCon, boundCon;
        point(copyCon, db);
        point(boundCon, db);
        const QString tables = QStringLiteral("select count(*) from pg_class where relname = 'pwned'");
        auto run = [&](Connection &c, const QString &sql, const QString &value, bool copyAllowed, bool *byCopy) {
            Query q(&c, QStringLiteral("dsDiff"));
            q.setSql(sql);
            q.setFields({{QStringLiteral("t"), FieldType::Text}, {QStringLiteral("u"), FieldType::Text}});
            q.setParam(QStringLiteral("p"), value);
            q.setCopyAllowed(copyAllowed);
            QStringList rows;
            try {
                q.open();
                *byCopy = q.fetchedByCopy();
                for (int r = 0; r < q.recordCount(); ++r)
                    rows << q.table().column(0).toText(size_t(r)) + QLatin1Char('|') + q.table().column(1).toText(size_t(r));
            } catch (const AppError &) {
                rows << QStringLiteral("error");
            }
            return rows;
        };
        const QString sessionCopy = sessionState(copyCon), sessionBound = sessionState(boundCon);
        int disagreements = 0, errors = 0, copied = 0;
        QStringList first;
        for (int i = 0; i < count; ++i) {
            // Columns t and u, with a gap between tokens. A quoted-name column and the w$x$ column
            // are added at random.
            QString sql = QStringLiteral("select") + gap() + expr() + gap() + QStringLiteral("as t,") + gap() + expr() + QStringLiteral(" as u");
            if (rng.bounded(3) == 0)
                sql += QStringLiteral(", 1 as ") + quotedName();
            if (rng.bounded(4) == 0)
                sql += QStringLiteral(", 2 as w$x$");
            sql += gap();
            const QString value = pick(values);
            bool viaCopy = false, unused = false;
            // The same text and value go down both paths. The rows, or the single word "error",
            // must match.
            const QStringList a = run(copyCon, sql, value, true, &viaCopy);
            const QStringList b = run(boundCon, sql, value, false, &unused);
            copied += viaCopy ? 1 : 0;
            // Errors are counted on the bound path. Where the paths agree, the COPY path failed
            // too.
            errors += b == QStringList{QStringLiteral("error")} ? 1 : 0;
            if (a != b) {
                ++disagreements;
                if (first.size() < 5)
                    first << QStringLiteral("%1 with p = %2: copy %3, bound %4").arg(sql, value, a.join(QLatin1Char(';')), b.join(QLatin1Char(';')));
            }
        }
        // The counts are logged, so the mix can be judged even when the test passes.
        qInfo("%d statements (seed %u): %d through COPY, %d errors on both paths, %d disagreements", count, seed, copied, errors, disagreements);
        QVERIFY2(disagreements == 0, qPrintable(first.join(QStringLiteral("\n"))));
        QCOMPARE(testdb::scalar(db, tables), QStringLiteral("0"));
        QCOMPARE(sessionState(copyCon), sessionCopy);
        QCOMPARE(sessionState(boundCon), sessionBound);
        // The mix must exercise the COPY path and valid statements, or it proves nothing.
        QVERIFY2(copied > count / 4, qPrintable(QString::number(copied)));
        QVERIFY2(errors < count / 2, qPrintable(QString::number(errors)));
    }

    // Through a pooler in transaction mode with one server connection, two
    // desks opening the report at once get exactly the rows a direct
    // connection gets: every part of a fetch (description, the settings that
    // carry its values, the COPY) stays on one server connection, and one
    // desk's values never reach the other's statement.
    void reportThroughATransactionPooler()
    {
        // The port of a pooler in front of the test server. Without it, REQUIRE_TEST_SETTING stops
        // the test with the message given.
        const int poolPort = qEnvironmentVariableIntValue("WPELVARO_TEST_POOL_PORT");
        REQUIRE_TEST_SETTING(poolPort != 0, "no pooler: WPELVARO_TEST_POOL_PORT is not set (scripts/test.sh starts one)");
        const QString poolDb = QStringLiteral("tst_pg_pool");
        testdb::createCompany(poolDb);
        // demo.sql provides the rows the report returns.
        testdb::execFile(poolDb, testdb::sourceDir() + QStringLiteral("/data/sql/demo.sql"));
        testdb::grantAll(poolDb);
        const std::vector<FieldDef> fields{{QStringLiteral("nr_doc"), FieldType::String, 30},
                                           {QStringLiteral("articol"), FieldType::String, 200},
                                           {QStringLiteral("cant"), FieldType::Number},
                                           {QStringLiteral("total_art_kg_ambalaj_primar_total_hartie"), FieldType::Number}};
        // Two periods, so that a value crossing over would show.
        const QList<std::pair<QDate, QDate>> periods{{QDate(2000, 1, 1), QDate(2100, 1, 1)},
                                                     {QDate::currentDate().addDays(-7), QDate::currentDate()}};
        // The same statement with a backslash in a comment goes row by row,
        // its execution a trip after its description.
        const QString rowByRowSql = report::reportSql() + QStringLiteral("\n-- a backslash \\ keeps it off COPY");
        // Opens the report on c for one period and returns its rows as text. byCopy, when given,
        // receives whether COPY carried them.
        auto fetch = [&](Connection &c, const std::pair<QDate, QDate> &period, bool *byCopy, const QString &sql = report::reportSql()) {
            Query q(&c, QStringLiteral("dsReport"));
            q.setSql(sql);
            q.setFields(fields);
            q.setParam(QStringLiteral("pDataIncep"), period.first);
            q.setParam(QStringLiteral("pDataSfarsit"), period.second);
            q.open();
            if (byCopy)
                *byCopy = q.fetchedByCopy();
            QStringList rows;
            for (int r = 0; r < q.recordCount(); ++r) {
                QStringList cells;
                for (int f = 0; f < int(fields.size()); ++f)
                    cells << q.table().column(f).toText(size_t(r));
                rows << cells.join(QLatin1Char('|'));
            }
            return rows;
        };
        QList<QStringList> direct;
        {
            Connection c;
            point(c, poolDb);
            for (const auto &period : periods)
                direct << fetch(c, period, nullptr);
        }
        // The wide period must return more rows than the last week, and the last week some rows,
        // or a crossed period could go unnoticed.
        QVERIFY(direct[0].size() > direct[1].size());
        QVERIFY(!direct[1].isEmpty());
        // Each desk fetches both periods several times, in turn with the other.
        const int rounds = 6;
        // Indexed by desk. Each thread writes only its own slot, and the main thread reads them
        // after both threads have joined.
        QStringList failures[2];
        QList<QStringList> got[2];
        QList<QStringList> gotRowByRow[2];
        bool allByCopy[2] = {true, true}, noneByCopy[2] = {true, true};
        // In round r, desk d fetches period (r + d) % 2 by COPY and the other period row by row.
        // The two desks therefore ask for different periods at the same step.
        auto desk = [&](int d) {
            try {
                Connection c;
                point(c, poolDb);
                // Same credentials as point gives, but through the pooler's port.
                c.setPort(poolPort);
                for (int r = 0; r < rounds; ++r) {
                    bool byCopy = false;
                    got[d] << fetch(c, periods[(r + d) % 2], &byCopy);
                    allByCopy[d] = allByCopy[d] && byCopy;
                    gotRowByRow[d] << fetch(c, periods[(r + d + 1) % 2], &byCopy, rowByRowSql);
                    noneByCopy[d] = noneByCopy[d] && !byCopy;
                }
            } catch (const AppError &e) {
                failures[d] << e.message();
            }
        };
        std::thread one(desk, 0), other(desk, 1);
        one.join();
        other.join();
        for (int d = 0; d < 2; ++d) {
            QVERIFY2(failures[d].isEmpty(), qPrintable(failures[d].join(QLatin1Char('\n'))));
            QCOMPARE(got[d].size(), rounds);
            QCOMPARE(gotRowByRow[d].size(), rounds);
            for (int r = 0; r < rounds; ++r) {
                QVERIFY2(got[d][r] == direct[(r + d) % 2], qPrintable(QStringLiteral("desk %1, round %2: %3 rows").arg(d).arg(r).arg(got[d][r].size())));
                QVERIFY2(gotRowByRow[d][r] == direct[(r + d + 1) % 2],
                         qPrintable(QStringLiteral("desk %1, round %2 row by row: %3 rows").arg(d).arg(r).arg(gotRowByRow[d][r].size())));
            }
            // Every plain fetch went through COPY and every fetch with the backslash comment did
            // not.
            QVERIFY(allByCopy[d]);
            QVERIFY(noneByCopy[d]);
        }
        // The pool really had one server connection for the two desks.
        QCOMPARE(testdb::scalar(QStringLiteral("postgres"), QStringLiteral("select count(*) from pg_stat_activity where datname = '%1' and usename = 'kav'").arg(poolDb)),
                 QStringLiteral("1"));
    }

    // Several statements in one text are refused whole, also when COPY
    // carries them: nothing of the text runs.
    void oneStatementOnly()
    {
        // kav may create tables, so a second statement that ran would leave pwned2 behind.
        testdb::exec(db, QStringLiteral("grant create on schema public to kav"));
        Query q(&con, QStringLiteral("dsTwo"));
        q.setSql(QStringLiteral("select 1 as n; create table pwned2()"));
        q.setFields({{QStringLiteral("n"), FieldType::Integer}});
        QVERIFY_THROWS_EXCEPTION(AppError, q.open());
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from pg_class where relname = 'pwned2'")), QStringLiteral("0"));
    }

    // A report that fails half-way through its COPY (division by zero after
    // 60,000 rows) reports the server's message and leaves the session ready.
    void errorInTheMiddleOfACopy()
    {
        Connection c;
        point(c, db);
        Query q(&c, QStringLiteral("dsZ"));
        // g > 0 keeps every row, so evaluation reaches g = 60001, where 60001 - g is zero.
        q.setSql(QStringLiteral("select g, 1.0 / (60001 - g) as v from generate_series(1, 100000) g where g > :p"));
        q.setFields({{QStringLiteral("g"), FieldType::Integer}, {QStringLiteral("v"), FieldType::Number}});
        q.setParam(QStringLiteral("p"), 0);
        QString got;
        try { q.open(); } catch (const AppError &e) { got = e.message(); }
        QVERIFY2(got.contains(QStringLiteral("division by zero")), qPrintable(got));
        QVERIFY(!q.isActive());
        // With p = 60001 the row that divides by zero is filtered out: rows 60002 to 100000 are
        // 39999, all on the same session.
        q.setParam(QStringLiteral("p"), 60001);
        q.open();
        QVERIFY(q.fetchedByCopy());
        QCOMPARE(q.recordCount(), 39999);
        QCOMPARE(q.table().column(0).toText(0), QStringLiteral("60002"));
        QCOMPARE(c.connectCount(), 1);
    }

    // Whatever goes wrong with a statement, fetched by COPY or row by row (the
    // latter sent with its description in one go), the error names the
    // cause and the same connection takes the next statement.
    void failedStatementLeavesTheConnectionReady_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("type"); // of the declared field "a"
        QTest::addColumn<QString>("message");
        // Each row fails at a different stage: parsing, the field check, the type check, while
        // rows are produced (10 / (3 - g) at g = 3), or at an unknown table. The message only has
        // to contain the text given.
        QTest::newRow("syntax") << "selec :p as a" << int(FieldType::Integer) << "syntax error";
        QTest::newRow("field not in the result") << "select :p::int as b" << int(FieldType::Integer) << "Field 'a' not found";
        QTest::newRow("type mismatch") << "select :p::text as a" << int(FieldType::Integer) << "Type mismatch for field 'a'";
        QTest::newRow("error among the rows")
            << "select 10 / (:p - g) as a from generate_series(1, 5) g" << int(FieldType::Integer) << "division by zero";
        QTest::newRow("unknown table") << "select a from no_such_table where a = :p" << int(FieldType::Integer)
                                       << "no_such_table";
    }
    void failedStatementLeavesTheConnectionReady()
    {
        QFETCH(QString, sql);
        QFETCH(int, type);
        QFETCH(QString, message);
        // Each case runs both ways on a fresh connection, and the failure is followed by two more
        // queries on the same session.
        for (bool copyAllowed : {false, true}) {
            Connection c;
            point(c, db);
            Query q(&c, QStringLiteral("dsF"));
            q.setCopyAllowed(copyAllowed);
            q.setSql(sql);
            q.setFields({{QStringLiteral("a"), FieldType(type)}});
            q.setParam(QStringLiteral("p"), 3);
            QString got;
            try { q.open(); } catch (const AppError &e) { got = e.message(); }
            QVERIFY2(got.contains(message), qPrintable(QStringLiteral("copy %1: %2").arg(copyAllowed).arg(got)));
            QVERIFY(!q.isActive());
            // Two rounds with 4 and then 5 rows, each checked for its path, its count and its last
            // value.
            for (int round = 0; round < 2; ++round) {
                Query next(&c, QStringLiteral("dsN"));
                next.setCopyAllowed(copyAllowed);
                next.setSql(QStringLiteral("select g as a from generate_series(1, :p) g order by g"));
                next.setFields({{QStringLiteral("a"), FieldType::Integer}});
                next.setParam(QStringLiteral("p"), 4 + round);
                next.open();
                QCOMPARE(next.fetchedByCopy(), copyAllowed);
                QCOMPARE(next.recordCount(), 4 + round);
                QCOMPARE(next.table().column(0).toText(size_t(3 + round)), QString::number(4 + round));
            }
            // Still the first session: the failure did not force a reconnect.
            QCOMPARE(c.connectCount(), 1);
        }
    }

    // Statements whose meaning is more than their rows: locking rows and
    // changing data in a WITH give the same rows and the same effect
    // whichever way the rows travel.
    void lockingAndWritingStatementsAgree_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("afterwards"); // the scratch table's contents after one run
        // for update returns b and c and keeps all three rows. The writing WITH returns b and c
        // and deletes them, leaving a.
        QTest::newRow("for update") << "select v as t from scratch_h where v >= :p order by v for update"
                                    << QStringList{"b", "c"} << "a,b,c";
        QTest::newRow("writing with") << "with d as (delete from scratch_h where v >= :p returning v) select v as t from d order by v"
                                      << QStringList{"b", "c"} << "a";
    }
    void lockingAndWritingStatementsAgree()
    {
        QFETCH(QString, sql);
        QFETCH(QStringList, expected);
        QFETCH(QString, afterwards);
        for (bool copyAllowed : {true, false}) {
            // The scratch table is rebuilt before each path, so both start from a, b, c.
            testdb::exec(db, QStringLiteral("drop table if exists scratch_h; create table scratch_h(v text); "
                                            "insert into scratch_h values ('a'), ('b'), ('c'); "
                                            "grant select, delete, update on scratch_h to kav"));
            Query q(&con, QStringLiteral("dsL"));
            q.setSql(sql);
            q.setFields({{QStringLiteral("t"), FieldType::Text}});
            q.setParam(QStringLiteral("p"), QStringLiteral("b"));
            q.setCopyAllowed(copyAllowed);
            q.open();
            QStringList rows;
            for (int r = 0; r < q.recordCount(); ++r)
                rows << q.table().column(0).toText(size_t(r));
            QCOMPARE(rows, expected);
            // The table ends up the same whichever way the rows travelled.
            QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(v, ',' order by v) from scratch_h")), afterwards);
        }
    }

    // Values the client cannot show arrive as no value, never as 0; numeric
    // values keep every digit.
    void unshowableAndLongValues()
    {
        Query q(&con, QStringLiteral("dsV"));
        q.setSql(QStringLiteral("select 'NaN'::numeric as n, 'infinity'::date as d, '-infinity'::timestamp as ts, "
                                "123456789012345.678::numeric(18,3) as x, 'Infinity'::float8 as f"));
        q.setFields({{QStringLiteral("n"), FieldType::Number}, {QStringLiteral("d"), FieldType::Date},
                     {QStringLiteral("ts"), FieldType::Timestamp}, {QStringLiteral("x"), FieldType::Number},
                     {QStringLiteral("f"), FieldType::Number}});
        q.open();
        // The NaN numeric, the infinite date and timestamp, and the float8 Infinity come back
        // null.
        for (int c : {0, 1, 2, 4})
            QVERIFY2(q.table().column(c).isNull(0), qPrintable(q.table().field(c).name));
        // 18 digits at scale 3: the text keeps every digit, and the unit is the value times 1000,
        // 123456789012345678.
        QCOMPARE(q.table().column(3).toText(0), QStringLiteral("123456789012345.678"));
        QCOMPARE(q.table().column(3).unit(0), 123456789012345678LL);
    }

    // Declared names are matched ignoring case; writes name the column as the
    // server spells it.
    void writeBackUsesTheColumnsOwnName()
    {
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje; insert into articol_ambalaje(articol) values ('W1')"));
        Connection c;
        point(c, db);
        Query q(&c, QStringLiteral("dsW"));
        q.setSql(QStringLiteral("select articol, kg_ambalaj_primar_total_hartie from articol_ambalaje"));
        // The declared names differ from the server's only in case, and the key is named Articol.
        q.setFields({{QStringLiteral("ARTICOL"), FieldType::String, 20, true},
                     {QStringLiteral("Kg_Ambalaj_Primar_Total_Hartie"), FieldType::Number}});
        q.setUpdateTable(QStringLiteral("articol_ambalaje"), {QStringLiteral("Articol")});
        q.open();
        // Set by its lower-case name on the open row. The string "1.25" is stored as a number and
        // posted as an update keyed on articol.
        q.setValue(QStringLiteral("kg_ambalaj_primar_total_hartie"), QStringLiteral("1.25"));
        q.post();
        // insert(1) adds a row at position 1, which is then filled by column index.
        q.insert(1);
        q.setValue(0, QStringLiteral("W2"));
        q.setValue(1, 3.5);
        q.post();
        // The numeric column prints four decimals, so 1.25 shows as 1.2500.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(articol || '=' || kg_ambalaj_primar_total_hartie, ',' order by articol) from articol_ambalaje")),
                 QStringLiteral("W1=1.2500,W2=3.5000"));
        q.setCurrentRow(0);
        // Row 0 is W1, and deleteCurrent removes it from the database.
        q.deleteCurrent();
        QCOMPARE(testdb::scalar(db, QStringLiteral("select string_agg(articol, ',') from articol_ambalaje")), QStringLiteral("W2"));
    }

    void retargetClosesOpenConnection()
    {
        Connection c;
        point(c, db);
        c.connect();
        QVERIFY(c.isConnected());
        c.setDatabase(db); // same value: nothing happens
        QVERIFY(c.isConnected());
        // Setting the same port also keeps the session.
        c.setPort(testdb::port());
        QVERIFY(c.isConnected());
        // A different database name closes the open session.
        c.setDatabase(QStringLiteral("postgres"));
        QVERIFY(!c.isConnected());
    }

    void databaseNameCannotCarryOptions()
    {
        // With option expansion a name like this would switch SSL off.
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists \"tst_pg sslmode=disable\""));
        Connection c;
        // point passes the whole text as the database name. Connecting therefore looks for a
        // database literally named "tst_pg sslmode=disable" and fails with "does not exist" while
        // there is none.
        point(c, QStringLiteral("%1 sslmode=disable").arg(db));
        try {
            c.connect();
            QFAIL("connected to a database that does not exist");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("does not exist")), qPrintable(e.message()));
        }
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists \"tst_pg sslmode=disable\""));
        testdb::exec(QStringLiteral("postgres"), QStringLiteral("create database \"tst_pg sslmode=disable\""));
        // Once that database exists the connect succeeds, and pg_stat_ssl shows the session still
        // uses SSL.
        c.connect();
        Query q(&c, QStringLiteral("dsS"));
        q.setSql(QStringLiteral("select ssl from pg_stat_ssl where pid = pg_backend_pid()"));
        q.setFields({{QStringLiteral("ssl"), FieldType::Boolean}});
        q.open();
        QCOMPARE(q.fieldByName(QStringLiteral("ssl")).value().toBool(), true);
    }

    void requireRefusesServerWithoutSsl()
    {
        // A server that declines SSL, as PostgreSQL with ssl = off answers.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        // A port the system chose for this listener.
        const int p = server.serverPort();
        Connection c;
        c.setServer(QStringLiteral("127.0.0.1"));
        c.setPort(p);
        c.setDatabase(QStringLiteral("kav_mob"));
        c.setUser(QStringLiteral("kav"));
        c.setPassword(QStringLiteral("secret"));
        c.setSslMode(QStringLiteral("require"));
        c.setConnectTimeout(5);
        QString err;
        QByteArray received;
        std::atomic<bool> clientDone{false};
        // connect blocks, so it runs on its own thread while this one plays the server.
        std::thread client([&] {
            try { c.connect(); } catch (const AppError &e) { err = e.message(); }
            clientDone = true;
        });
        // Joined on every way out, a failed check included: a joinable thread
        // would end the program before the failure is printed.
        QTcpSocket *s = nullptr;
        const auto joinClient = qScopeGuard([&] {
            if (s)
                s->abort(); // the client stops waiting for an answer
            server.close();
            if (client.joinable())
                client.join();
        });
        // Waits for the client, not for a clock: a client that gives up early ends the wait too.
        while (!server.hasPendingConnections() && !clientDone)
            server.waitForNewConnection(50);
        QVERIFY2(server.hasPendingConnections(), qPrintable(QStringLiteral("no connection came: ") + err));
        s = server.nextPendingConnection();
        // Waits for the eight bytes of the SSL request, and gives up if the socket drops or the
        // client finishes first.
        while (s->bytesAvailable() < 8 && s->state() == QAbstractSocket::ConnectedState && !clientDone)
            s->waitForReadyRead(50);
        received = s->readAll(); // the 8-byte SSLRequest
        QCOMPARE(received.size(), 8);
        // "N" is the single-byte reply with which a PostgreSQL server declines SSL.
        s->write("N");
        s->flush();
        // Everything the client sends until it gives up.
        while (!clientDone) {
            s->waitForReadyRead(50);
            received += s->readAll();
        }
        client.join();
        s->waitForReadyRead(0);
        received += s->readAll();
        QCOMPARE(received.size(), 8); // nothing but the SSL request went out
        QVERIFY2(err.contains(QStringLiteral("SSL")), qPrintable(err));
        QVERIFY(!c.isConnected());
    }

    void writeBackPaths()
    {
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje;"
                                        "insert into articol_ambalaje(articol, kg_ambalaj_primar_total_hartie, kg_ambalaj_primar_total_sticla) "
                                        "values ('A', 1.5, 2), ('B', null, 3)"));
        Connection c;
        point(c, db);
        // In disconnected mode each write below has to open its own session, and the connection is
        // closed again at the end.
        c.setDisconnectedMode(true);
        Query q(&c, QStringLiteral("dsArticolAmbalaje"));
        q.setSql(QStringLiteral("select * from articol_ambalaje order by articol"));
        q.setFields(packagingFields());
        q.setUpdateTable(QStringLiteral("articol_ambalaje"), {QStringLiteral("articol")});
        q.open();
        QCOMPARE(q.recordCount(), 2);

        // Another operator changes column sticla meanwhile: our update of
        // hartie must not overwrite it.
        testdb::exec(db, QStringLiteral("update articol_ambalaje set kg_ambalaj_primar_total_sticla = 9 where articol = 'A'"));
        q.setCurrentRow(0);
        // Typing a value on a browsed row switches the query to Edit.
        q.setValue(1, QStringLiteral("0.25"));
        QCOMPARE(q.state(), Query::State::Edit);
        q.post();
        // The result pairs the new 0.25 with the other operator's 9, so the update named only the
        // changed column.
        QCOMPARE(testdb::scalar(db, QStringLiteral("select kg_ambalaj_primar_total_hartie || '/' || kg_ambalaj_primar_total_sticla from articol_ambalaje where articol='A'")),
                 QStringLiteral("0.2500/9.0000"));

        // Key changed: update by the key as read.
        q.setValue(0, QStringLiteral("A2"));
        q.post();
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from articol_ambalaje where articol='A2'")), QStringLiteral("1"));

        // Row deleted by someone else: "Update failed. Found 0 records", row stays in editing.
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje where articol='B'"));
        q.setCurrentRow(1);
        q.setValue(2, 7.0);
        try { q.post(); QFAIL("posted"); } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("Update failed. Found 0 records"));
        }
        // A failed post keeps the Edit state and the typed 7, so the user can retry or cancel.
        QCOMPARE(q.state(), Query::State::Edit);
        QCOMPARE(q.value(1, 2).toDouble(), 7.0);
        q.cancel();
        // Deleting the vanished row fails the same way, and the row stays in the local table, so
        // the count is still 2.
        try { q.deleteCurrent(); QFAIL("deleted"); } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("Update failed. Found 0 records"));
        }
        QCOMPARE(q.recordCount(), 2);

        // Required field refused before anything is written.
        q.insert(0);
        q.setValue(1, 1.0);
        try { q.post(); QFAIL("posted"); } catch (const AppError &e) {
            // The required articol is checked on the client, so nothing reached the database.
            QCOMPARE(e.message(), QStringLiteral("Field 'articol' must have a value"));
        }
        QCOMPARE(q.state(), Query::State::Insert);
        q.setValue(0, QStringLiteral("C"));
        q.post();
        QCOMPARE(testdb::scalar(db, QStringLiteral("select coalesce(kg_ambalaj_primar_total_sticla::text,'null') || '/' || (data_ins is not null) from articol_ambalaje where articol='C'")),
                 QStringLiteral("null/true"));
        QVERIFY(q.isNull(0, 3)); // not re-read

        // Duplicate key: the database's message, the row stays inserting with its values.
        q.insert(0);
        q.setValue(0, QStringLiteral("C"));
        try { q.post(); QFAIL("posted"); } catch (const AppError &e) {
            // 23505 is the SQLSTATE PostgreSQL gives a unique violation.
            QCOMPARE(e.sqlState(), QByteArray("23505"));
            QVERIFY(e.message().contains(QStringLiteral("duplicate key")));
        }
        QCOMPARE(q.state(), Query::State::Insert);
        QCOMPARE(q.value(0, 0).toString(), QStringLiteral("C"));
        // cancel drops the unposted duplicate, leaving C, A2 and B.
        q.cancel();
        QCOMPARE(q.recordCount(), 3);

        // Delete.
        q.setCurrentRow(0);
        // The posted C sits at position 0, where insert(0) put it.
        QCOMPARE(q.value(0, 0).toString(), QStringLiteral("C"));
        q.deleteCurrent();
        QCOMPARE(testdb::scalar(db, QStringLiteral("select count(*) from articol_ambalaje where articol='C'")), QStringLiteral("0"));
        QCOMPARE(q.recordCount(), 2);
        // After all these writes the connection is closed again.
        QVERIFY(!c.isConnected());
    }

    void refreshPostsChangesAndDropsUntouchedRows()
    {
        testdb::exec(db, QStringLiteral("delete from articol_ambalaje; insert into articol_ambalaje(articol) values ('R1')"));
        Connection c;
        point(c, db);
        Query q(&c, QStringLiteral("dsR"));
        q.setSql(QStringLiteral("select * from articol_ambalaje order by articol"));
        q.setFields(packagingFields());
        q.setUpdateTable(QStringLiteral("articol_ambalaje"), {QStringLiteral("articol")});
        q.open();
        q.insert(0); // nothing typed
        // Refreshing with a row inserted but nothing typed discards that row instead of posting
        // it, leaving one row in Browse.
        q.refresh();
        QCOMPARE(q.recordCount(), 1);
        QCOMPARE(q.state(), Query::State::Browse);
        q.setValue(1, 2.5);
        q.refresh(); // posted first, then read again
        QCOMPARE(testdb::scalar(db, QStringLiteral("select kg_ambalaj_primar_total_hartie from articol_ambalaje")), QStringLiteral("2.5000"));
        QCOMPARE(q.value(0, 1).toDouble(), 2.5);
        QVERIFY(!q.isNull(0, 3)); // data_ins now read from the database
    }

    void badValuesAreRefusedWhileTyping_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("letters in number") << 1 << QVariant(QStringLiteral("abc"));
        // "inf" is refused like letters are: a Number field takes only finite values.
        QTest::newRow("infinite") << 1 << QVariant(QStringLiteral("inf"));
    }
    void badValuesAreRefusedWhileTyping()
    {
        QFETCH(int, column);
        QFETCH(QVariant, value);
        // A one-row in-memory table. The query has no connection and opens straight from it.
        Table t(packagingFields());
        t.appendRow({QStringLiteral("A"), 1.0, 2.0, QVariant()});
        Query q(nullptr, QStringLiteral("dsMem"));
        q.setFields(packagingFields());
        q.openFromTable(std::move(t));
        q.setCurrentRow(0);
        // setValue throws, and the cell keeps its 1.0.
        QVERIFY_THROWS_EXCEPTION(AppError, q.setValue(column, value));
        QCOMPARE(q.value(0, column).toDouble(), 1.0);
    }
};

// QTEST_GUILESS_MAIN starts no GUI application, since these tests use no widgets.
QTEST_GUILESS_MAIN(TestPg)
#include "tst_pg.moc"
