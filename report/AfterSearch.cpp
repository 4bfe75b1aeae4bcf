/*
 * Works out what the report knows once its lines have arrived. checkLines runs the line check and
 * then adds what the articles' lookup tells. readDeclared compares the period's newest declaration
 * with today's lines. recordUnavailable turns an error reading the declarations into a short and a
 * full text. The first two each build a ReportLines view of the same report table and only read
 * it.
 */
#include "AfterSearch.h"
#include "Statements.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include <numeric>

namespace report {

declaration::Check checkLines(const pg::Table &report, pg::Query &articles, std::exception_ptr &failure)
{
    // Cleared first, so a caller that reuses one exception_ptr never keeps an error from an
    // earlier search after a run that succeeds.
    failure = nullptr;
    const declaration::ReportLines lines(report);
    declaration::Check check(lines);
    articles.setParam(QStringLiteral("pArticole"), articlesParam(lines.articleNames()));
    try {
        // A query already open is refreshed with the new article list rather than opened a second
        // time.
        if (articles.isActive())
            articles.refresh();
        else
            articles.open();
    } catch (const AppError &e) {
        // The first line names what went wrong; the error box gives the rest.
        check.setProblem(e.message().section(u'\n', 0, 0).trimmed());
        // The check still goes back to the caller, holding what the lines alone tell plus the
        // problem text.
        failure = std::current_exception();
        return check;
    }
    check.addArticles(lines, declaration::Articles(articles.table()));
    return check;
}

DeclaredState readDeclared(pg::Connection &connection, const pg::Table &report, const Period &period)
{
    DeclaredState s;
    declaration::Store store(connection);
    s.declared = store.latest(period.from, period.to);
    // Without a declaration, comparison stays default-constructed and sameLines stays true.
    if (!s.declared)
        return s;
    // Every row index, 0 to rowCount()-1, so the figures cover all lines: 3 rows give {0, 1, 2}.
    std::vector<int> all(report.rowCount());
    std::iota(all.begin(), all.end(), 0);
    const declaration::ReportLines lines(report);
    s.comparison = declaration::compare(store.articles(s.declared->id),
                                        declaration::articleTable(declaration::figuresByArticle(lines, all)));
    // Figures that differ come from lines that differ; whether the lines are
    // those declared is asked only when the figures agree (hashing a year of
    // lines takes a moment).
    s.sameLines = s.comparison.same() && declaration::linesHash(report) == s.declared->hash;
    return s;
}

Unavailable recordUnavailable(const AppError &error, const QString &server, int port, const QString &database)
{
    // Any error other than missing tables is shown as it came, under a general brief.
    if (!declaration::isMissingTables(error))
        return {QStringLiteral("Declaratiile perioadei nu s-au putut citi"), error.message()};
    // Only the options given are added: an empty server and port 0 give "psql -d <database> -f
    // data/sql/declaration.sql".
    QString command = QStringLiteral("psql");
    if (!server.isEmpty())
        command += QStringLiteral(" -h ") + server;
    if (port > 0)
        command += QStringLiteral(" -p ") + QString::number(port);
    command += QStringLiteral(" -d ") + database + QStringLiteral(" -f data/sql/declaration.sql");
    return {QStringLiteral("Evidenta declaratiilor nu este disponibila"),
            declaration::missingTablesMessage() +
                QStringLiteral(".\n\nComanda pentru proprietarul bazei de date:\n") + command +
                QStringLiteral("\n\nPana atunci raportul functioneaza ca inainte, dar perioada nu se poate declara.")};
}

} // namespace report
