// The import of packaging data in bulk, against psql's \copy of the same rows
// into a temporary table:
//
//   bench_packaging [articles...]        (default 5000 50000)
//
// For each size it loads that many articles (a third of their figures filled)
// into the database WPELVARO_BENCH_DB on WPELVARO_BENCH_HOST/_PORT (user kav,
// WPELVARO_BENCH_PASSWORD; the company schema and data/sql/changelog.sql
// already run there), writes a CSV of all 35 figures per article with one
// figure changed on every second article, and times:
//   template  loading the articles and writing the template workbook
//   read xlsx the preview of that workbook (every row unchanged)
//   preview   the preview of the CSV (the database read, the file read, every row decided)
//   apply     the apply of that preview (one transaction, change log included)
//   copy      psql: create a temporary table and \copy the CSV into it
// and the peak resident memory of this process after each size's preview.
// Sizes run smallest first, so each peak is that of the largest size so far.
#include "packaging/Packaging.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include "platform/pg/Transaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <sys/resource.h>

namespace {

QString env(const char *name, const char *fallback)
{
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString::fromLatin1(fallback) : v;
}

long peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024;
}

void load(pg::Connection &c, int n)
{
    pg::Transaction tx(c);
    tx.exec(QStringLiteral("delete from articol_ambalaje"));
    tx.exec(QStringLiteral("delete from articol_ambalaje_istoric"));
    tx.exec(QStringLiteral("delete from articol"));
    tx.exec(QStringLiteral("insert into articol (articol, um) select 'Articol ' || lpad(i::text, 6, '0'), 'buc' "
                           "from generate_series(1, :n::int) i"),
            {{QStringLiteral("n"), n}});
    QStringList cols;
    // A material's parts are half its total: the data is what the preview accepts.
    for (int f = 0; f < packaging::kFigures; ++f) {
        const int total = f < 21 ? f % 7 : 21 + f % 7;
        cols << QStringLiteral("case when (i + %1) % 3 = 0 then round(((i * 7 + %1) % 1000) / %2, 4) end")
                    .arg(total)
                    .arg(f == total ? QStringLiteral("10000.0") : QStringLiteral("20000.0"));
    }
    tx.exec(QStringLiteral("insert into articol_ambalaje (articol, %1) select 'Articol ' || lpad(i::text, 6, '0'), %2 "
                           "from generate_series(1, :n::int) i")
                .arg(QStringList(packaging::figureColumns()).join(QStringLiteral(", ")), cols.join(QStringLiteral(", "))),
            {{QStringLiteral("n"), n}});
    tx.commit();
}

// Every figure of every article as the database holds it, the first figure
// of every second article one ten-thousandth higher. Totals first, so the
// reusable and hazardous parts stay within them.
void writeCsv(const QString &path, const std::vector<packaging::ArticleFigures> &rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw AppError(QStringLiteral("cannot write ") + path);
    QByteArray line = "articol";
    for (int i = 0; i < packaging::kFigures; ++i)
        line += ';' + packaging::figureCaption(i).toLatin1();
    f.write(line + '\n');
    for (std::size_t r = 0; r < rows.size(); ++r) {
        line = rows[r].article.toUtf8();
        for (int i = 0; i < packaging::kFigures; ++i) {
            packaging::Figure v = rows[r].figures[std::size_t(i)];
            if (i == 0 && r % 2 == 0)
                v = v.value_or(0) + pg::pow10i(packaging::kScale - 4);
            line += ';' + packaging::figureText(v).toLatin1();
        }
        f.write(line + '\n');
    }
}

double psqlCopy(const QString &csv)
{
    QStringList cols;
    for (const QString &c : packaging::figureColumns())
        cols << c + QStringLiteral(" numeric");
    const QString script = QStringLiteral("create temp table t (articol text, %1);\n\\copy t from '%2' with (format csv, header, delimiter ';')\n")
                               .arg(cols.join(QStringLiteral(", ")), csv);
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("PGPASSWORD"), env("WPELVARO_BENCH_PASSWORD", ""));
    p.setProcessEnvironment(e);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral("psql"), {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                     QStringLiteral("-h"), env("WPELVARO_BENCH_HOST", "127.0.0.1"), QStringLiteral("-p"),
                                     env("WPELVARO_BENCH_PORT", "5432"), QStringLiteral("-U"), QStringLiteral("kav"),
                                     QStringLiteral("-d"), env("WPELVARO_BENCH_DB", "bench_company")});
    p.write(script.toUtf8());
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        throw AppError(QString::fromUtf8(p.readAllStandardError()));
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QString::fromLocal8Bit(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = {5000, 50000};
    pg::Connection c;
    c.setServer(env("WPELVARO_BENCH_HOST", "127.0.0.1"));
    c.setPort(env("WPELVARO_BENCH_PORT", "5432").toInt());
    c.setDatabase(env("WPELVARO_BENCH_DB", "bench_company"));
    c.setUser(QStringLiteral("kav"));
    c.setPassword(env("WPELVARO_BENCH_PASSWORD", ""));
    c.setSslMode(QStringLiteral("prefer"));
    QTemporaryDir dir;
    try {
        std::printf("%9s %10s %10s %10s %10s %10s %9s %10s\n", "articles", "template", "read xlsx", "preview", "apply",
                    "copy", "preview/", "peak MB");
        for (int n : sizes) {
            load(c, n);
            QElapsedTimer t;
            t.start();
            const auto rows = packaging::loadArticles(c);
            const QString xlsxPath = dir.filePath(QStringLiteral("sablon.xlsx"));
            packaging::writeTemplate(xlsxPath, rows);
            const double templateMs = double(t.nsecsElapsed()) / 1e6;
            t.restart();
            const packaging::Preview unchanged = packaging::preview(xlsxPath, packaging::readCurrent(c));
            const double xlsxMs = double(t.nsecsElapsed()) / 1e6;
            if (unchanged.count(packaging::PreviewRow::Unchanged) != n)
                throw AppError(QStringLiteral("the template did not come back unchanged"));

            const QString csv = dir.filePath(QStringLiteral("import.csv"));
            writeCsv(csv, rows);
            const double copyMs = psqlCopy(csv);
            t.restart();
            const packaging::Preview p = packaging::preview(csv, packaging::readCurrent(c));
            const double previewMs = double(t.nsecsElapsed()) / 1e6;
            const long peak = peakMb();
            if (p.count(packaging::PreviewRow::Changed) != (n + 1) / 2)
                throw AppError(QStringLiteral("unexpected preview: %1 changed").arg(p.count(packaging::PreviewRow::Changed)));
            t.restart();
            const packaging::ApplyResult r = packaging::apply(c, p, QStringLiteral("bench"));
            const double applyMs = double(t.nsecsElapsed()) / 1e6;
            if (r.updated != (n + 1) / 2)
                throw AppError(QStringLiteral("unexpected apply: %1 updated").arg(r.updated));
            std::printf("%9d %8.0f ms %8.0f ms %8.0f ms %8.0f ms %8.0f ms %8.2fx %10ld\n", n, templateMs, xlsxMs, previewMs, applyMs,
                        copyMs, previewMs / copyMs, peak);
            std::fflush(stdout);
        }
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
