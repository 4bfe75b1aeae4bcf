// The heavy paths of the program measured side by side with their floors, in
// one run, each measured path in a process of its own (so its peak resident
// memory is its own), repeated and interleaved; the best time counts.
//
//   bench_fetch [open] [xlsx] [start] [signin] [--reps N]
//
// Needs the benchmark server and data of scripts/bench.sh: WPELVARO_BENCH_HOST,
// _PORT, _PASSWORD, _DB, and WPELVARO_BENCH_BIN (the folder of the floor
// programs and bench_start).
//
//   open    the report screen's "Cauta" over one year, until the grid has
//           painted its rows and footer, against psql COPY ... TO STDOUT csv
//           (time) and a bare libpq single-row typed store (time, memory)
//   xlsx    the screen's "Export Excel" of that grid, against bare
//           libxlsxwriter in constant-memory mode; memory added by the export
//           at a quarter and at the whole year
//   start   process start to the menu's first paint (bench_start)
//   signin  the login form's button against the local server: time,
//           connections made, statements run
#include "shell/Program.h"
#include "data/u_dmCon.h"
#include "login/u_frmLogin.h"
#include "platform/pg/Query.h"
#include "screens/u_fAmbalajeIntroduseInTara.h"
#include "shell/u_fMenuPelvaro.h"
#include "platform/Error.h"
#include "platform/grid/DataGrid.h"
#include "platform/pg/ParamParser.h"
#include "platform/ui/Ui.h"
#include "report/Statements.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QAbstractItemView>

#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The report's range: one year returns nearly every generated line; the
// first quarter about a quarter of them (for the export's memory check).
const char *const kYearFrom = "2024-01-01", *const kYearTo = "2024-12-31";
const char *const kQuarterFrom = "2024-01-01", *const kQuarterTo = "2024-03-31";

// Returns the variable's value, or the fallback when it is unset or set to an empty string, so an
// exported but empty WPELVARO_BENCH_PORT counts as missing.
std::string env(const char *name, const char *fallback = "")
{
    const char *v = std::getenv(name);
    return v && *v ? v : fallback;
}

// Nanoseconds on the monotonic clock, which wall-clock changes do not move; only the difference
// between two readings is used.
int64_t monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Reads one "Key:  value kB" line of the process's status file and returns its number in kB; atol
// skips the blanks after the key and stops at " kB". Returns -1 when the file cannot be opened or
// the key is absent; if several lines match, the last one wins.
long statusKb(const char *key)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    const size_t n = std::strlen(key);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, key, n) == 0)
            kb = std::atol(line + n);
    if (f)
        std::fclose(f);
    return kb;
}

// Starts a new peak-resident measurement from the current size.
void resetPeak()
{
    // If the file cannot be opened, the peak is left as it was, so a later VmHWM still covers
    // everything since the process started.
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// Milliseconds since a monotonicNs reading: a start 2,500,000 ns ago gives 2.5.
double msSince(int64_t startNs) { return (monotonicNs() - startNs) / 1e6; }

// ------------------------------------------------------------------ children

// The program's objects as shell/wPelvaro.cpp creates them, the outside
// world answered without dialogs, the company connection on the bench server.
struct Program {
    // Text of every error box raised while the program runs; each child treats any entry as a
    // failed measurement.
    QStringList errors;
    // What the save dialog answers. The seam reads it at each call, so it may be set after create
    // and before the export click.
    QString savePath;
    void create()
    {
        // Each dialog gets a fixed answer: errors are collected, information is dropped, every
        // confirmation is accepted and the desktop opener does nothing, so a timed click never
        // waits on a person.
        ui::Seam s;
        s.errorBox = [this](const QString &, const QString &t) { errors << t; };
        s.infoBox = [](const QString &) {};
        s.confirm = [](const QString &) { return true; };
        s.saveDialog = [this](const QString &, const QString &) { return savePath; };
        s.openOnDesktop = [](const QString &) {};
        ui::setSeam(s);
        ui::setApplicationName(QStringLiteral("wpelvaro"));
        pg::Connection::setApplicationName(QStringLiteral("wpelvaro"));

        // Runs after the seam and application names are set and before the settings below, which
        // go through the dmCon it makes.
        createProgramObjects();

        const QString host = QString::fromStdString(env("WPELVARO_BENCH_HOST", "127.0.0.1"));
        // The port falls back to 55434 when unset; std::stoi throws on text that does not start
        // with a number.
        const int port = std::stoi(env("WPELVARO_BENCH_PORT", "55434"));
        const QString password = QString::fromStdString(env("WPELVARO_BENCH_PASSWORD"));
        // conKavMob gets only host, port and password; conKav also gets the bench database and the
        // SSL mode.
        dmCon->conKavMob.setServer(host);
        dmCon->conKavMob.setPort(port);
        dmCon->conKavMob.setPassword(password);
        dmCon->conKav.setServer(host);
        dmCon->conKav.setPort(port);
        dmCon->conKav.setDatabase(QString::fromStdString(env("WPELVARO_BENCH_DB", "bench_company")));
        dmCon->conKav.setSslMode(QStringLiteral("prefer")); // as a sign-in leaves it
        dmCon->conKav.setPassword(password);
    }
    void fail(const char *what)
    {
        // Prints what failed and every collected error joined by " | ", then ends the child with
        // status 1, which makes the parent's spawn stop the whole benchmark.
        std::fprintf(stderr, "%s: %s\n", what, qPrintable(errors.join(QStringLiteral(" | "))));
        std::exit(1);
    }
};

// Paints what is pending, as the event loop would after the click returns.
void settle(QWidget *w)
{
    // processEvents runs the work already posted, such as layouts and deferred updates. repaint
    // then paints at once instead of scheduling a paint, so a time read after settle includes the
    // paint.
    QCoreApplication::processEvents();
    w->repaint();
}

// Opens the report for a range as the operator does; returns the time from
// the click to the grid painted with its rows and footer.
double openReport(Program &p, const char *from, const char *to)
{
    TfAmbalajeIntroduseInTara *s = fAmbalajeIntroduseInTara;
    // The dates go in before showScreen, so the screen opens on the wanted range.
    s->cxDateEditDataIncep->setDate(QDate::fromString(QLatin1String(from), Qt::ISODate));
    s->cxDateEditDataSfarsit->setDate(QDate::fromString(QLatin1String(to), Qt::ISODate));
    s->showScreen();
    // The screen's first paint is settled before t0, so only the click is timed.
    settle(s);
    const int64_t t0 = monotonicNs();
    s->ButtonCauta->click();
    settle(s);
    const double ms = msSince(t0);
    // Any error box during the open ends the child, so a returned time always comes from a run
    // without errors.
    if (!p.errors.isEmpty())
        p.fail("open");
    return ms;
}

// The "open" child prints one line of key=value pairs for benchOpen. base_kb is the peak after
// start-up and window creation, before the click, so hwm_kb − base_kb is what the rows and grid
// add.
int childOpen(const char *from, const char *to)
{
    Program p;
    p.create();
    const long baseKb = statusKb("VmHWM:");
    const double ms = openReport(p, from, to);
    // Every number of the table summed, to compare with the floor's rows.
    const pg::Table &t = fAmbalajeIntroduseInTara->dsAmbalajeIntroduseInTara->table();
    // Checksum: the sum of every non-null value in every Number column. The floor prints its own,
    // and benchOpen compares the two.
    double check = 0;
    for (int c = 0; c < t.columnCount(); ++c)
        if (t.field(c).type == pg::FieldType::Number)
            for (size_t r = 0; r < t.rowCount(); ++r)
                if (!t.column(c).isNull(r))
                    check += t.column(c).number(r);
    const grid::DataGrid *g = fAmbalajeIntroduseInTara->Grid;
    // footer is the grid's footer text under the paper-total column, which is found by its field
    // name.
    std::printf("rows=%zu shown=%d ms=%.1f hwm_kb=%ld base_kb=%ld check=%.3f footer=%s\n", t.rowCount(),
                g->visibleRowCount(), ms, statusKb("VmHWM:"), baseKb, check,
                qPrintable(g->footerText(t.indexOf(QStringLiteral("total_art_kg_ambalaj_primar_total_hartie")))));
    return 0;
}

// The query alone, without a grid: the fetch and the typed store; rowByRow
// keeps it off the COPY path, for comparison.
int childQuery(const char *from, const char *to, bool rowByRow = false)
{
    Program p;
    p.create();
    // The query takes the screen's SQL and field list, so it runs the same statement into the same
    // typed store, but with no grid to fill or paint.
    const pg::Query *screen = fAmbalajeIntroduseInTara->dsAmbalajeIntroduseInTara;
    pg::Query q(&dmCon->conKav, QStringLiteral("bench"));
    q.setSql(screen->sql());
    q.setFields(screen->fields());
    q.setParam(QStringLiteral("pDataIncep"), QDate::fromString(QLatin1String(from), Qt::ISODate));
    q.setParam(QStringLiteral("pDataSfarsit"), QDate::fromString(QLatin1String(to), Qt::ISODate));
    // When copying is allowed the query may fetch over COPY; fetchedByCopy tells which path it
    // took, printed as copy=0 or copy=1.
    q.setCopyAllowed(!rowByRow);
    // Read after create, so hwm_kb − base_kb is the memory of the fetch alone.
    const long baseKb = statusKb("VmHWM:");
    const int64_t t0 = monotonicNs();
    q.open();
    const double ms = msSince(t0);
    std::printf("rows=%d ms=%.1f hwm_kb=%ld base_kb=%ld copy=%d\n", q.recordCount(), ms, statusKb("VmHWM:"), baseKb,
                int(q.fetchedByCopy()));
    return 0;
}

// The "xlsx" child opens the report for the range, then clicks the export with the save dialog
// answering path.
int childXlsx(const char *from, const char *to, const char *path)
{
    Program p;
    p.create();
    // Set before the click, because saveDialog reads it when the export asks.
    p.savePath = QString::fromLocal8Bit(path);
    openReport(p, from, to);
    // Keeps the peak of start-up and open, which resetPeak below discards.
    const long openKb = statusKb("VmHWM:");
    resetPeak();
    // The resident size right after the reset; the export's added memory is the new peak minus
    // this.
    const long beforeKb = statusKb("VmRSS:");
    const int64_t t0 = monotonicNs();
    // Timed to the click's return, with no settle after it.
    fAmbalajeIntroduseInTara->ButtonExportExcel->click();
    const double ms = msSince(t0);
    if (!p.errors.isEmpty())
        p.fail("export");
    const long writeHwm = statusKb("VmHWM:");
    // hwm_kb is the larger of the two peaks, since the reset hides the open's: an open peak of 400
    // MB and a write peak of 350 MB report 400 MB. bytes is the size of the written file.
    std::printf("rows=%d ms=%.1f hwm_kb=%ld write_extra_kb=%ld bytes=%lld\n",
                fAmbalajeIntroduseInTara->dsAmbalajeIntroduseInTara->recordCount(), ms, std::max(openKb, writeHwm),
                writeHwm - beforeKb, (long long)QFile(p.savePath).size());
    return 0;
}

// A superuser connection to the bench server, for pg_stat_statements.
PGconn *superuser()
{
    // No password among the parameters: libpq takes it from PGPASSWORD, which main sets before any
    // child is spawned.
    const std::string host = env("WPELVARO_BENCH_HOST", "127.0.0.1"), port = env("WPELVARO_BENCH_PORT", "55434");
    const char *keys[] = {"host", "port", "dbname", "user", "sslmode", nullptr};
    const char *vals[] = {host.c_str(), port.c_str(), "postgres", "postgres", "disable", nullptr};
    PGconn *c = PQconnectdbParams(keys, vals, 0);
    // A failed connection ends the child with status 1, which stops the whole benchmark.
    if (PQstatus(c) != CONNECTION_OK) {
        std::fprintf(stderr, "superuser: %s", PQerrorMessage(c));
        std::exit(1);
    }
    return c;
}

// The "signin" child fills the login form, clicks its button, and then asks pg_stat_statements
// what the server ran.
int childSignin()
{
    QTemporaryDir config; // the remembered login goes here, not into the user's folder
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    Program p;
    p.create();
    frmLogin->EditCompany->setText(QStringLiteral("Bench Company"));
    frmLogin->EditUserName->setText(QStringLiteral("operator"));
    frmLogin->EditPassword->setText(QStringLiteral("bench"));
    // The reset comes after create and before the click, so only statements run from here on are
    // counted.
    PGconn *su = superuser();
    PQclear(PQexec(su, "select pg_stat_statements_reset()"));

    const int64_t t0 = monotonicNs();
    frmLogin->ButtonLogin->click();
    const double ms = msSince(t0);
    // The sign-in counts only if no error box appeared and the form closed as accepted.
    if (!p.errors.isEmpty() || frmLogin->result() != QDialog::Accepted)
        p.fail("sign-in");

    // What the server ran for the user "kav" since the reset, per database.
    PGresult *r = PQexec(su, "select d.datname, s.calls, regexp_replace(s.query, '\\s+', ' ', 'g') "
                             "from pg_stat_statements s join pg_database d on d.oid = s.dbid "
                             "join pg_roles u on u.oid = s.userid where u.rolname = 'kav' order by 1, 3");
    // Sums the calls column over all returned rows, so a statement run twice counts twice. Each
    // row is also listed on stderr, with its text cut to 70 characters.
    long statements = 0;
    for (int i = 0; i < PQntuples(r); ++i) {
        statements += std::atol(PQgetvalue(r, i, 1));
        std::fprintf(stderr, "  %s x%s: %.70s\n", PQgetvalue(r, i, 0), PQgetvalue(r, i, 1), PQgetvalue(r, i, 2));
    }
    PQclear(r);
    PQfinish(su);
    // connectCount is the program's own count of connections each connection object made.
    std::printf("ms=%.1f connects_kav=%d connects_mob=%d statements=%ld\n", ms, dmCon->conKav.connectCount(),
                dmCon->conKavMob.connectCount(), statements);
    return 0;
}

// argv is [self, --child, kind, arguments…], and each kind needs its exact argument count: "xlsx
// FROM TO PATH" needs argc 6.
int child(int argc, char **argv)
{
    // Built before any child creates widgets, and alive until the child returns.
    QApplication app(argc, argv);
    const std::string what = argc > 2 ? argv[2] : "";
    try {
        if (what == "open" && argc == 5)
            return childOpen(argv[3], argv[4]);
        if (what == "query" && argc == 5)
            return childQuery(argv[3], argv[4]);
        if (what == "query-rows" && argc == 5)
            return childQuery(argv[3], argv[4], true);
        if (what == "xlsx" && argc == 6)
            return childXlsx(argv[3], argv[4], argv[5]);
        if (what == "signin")
            return childSignin();
    } catch (const AppError &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // An unknown kind, or a known one with the wrong argument count, ends here with status 2.
    std::fprintf(stderr, "unknown child %s\n", what.c_str());
    return 2;
}

// ------------------------------------------------------------------ parent

struct Run {
    // From before fork to after wait4.
    double wallMs = 0;
    double cpuMs = 0; // user + system time of the process
    // ru_maxrss of the child, in kB on Linux.
    long maxRssKb = 0;
    std::map<std::string, std::string> out; // key=value pairs printed by the child
    // A printed value as a number, or -1 when the child printed no such key; so best over runs is
    // -1 if any run lacks the key.
    double num(const char *key) const
    {
        auto it = out.find(key);
        return it == out.end() ? -1 : std::atof(it->second.c_str());
    }
};

// Runs a program to its end; its standard output is parsed as key=value
// pairs, or thrown away. The wall time covers fork, exec and exit.
Run spawn(const std::vector<std::string> &args, bool discardOutput = false)
{
    // mkstemp replaces the X's with a unique suffix and opens the file. When output is discarded,
    // /dev/null is opened instead and outName is never unlinked.
    char outName[] = "/tmp/wpelvaro-bench-out.XXXXXX";
    const int outFd = discardOutput ? open("/dev/null", O_WRONLY) : mkstemp(outName);
    // execv needs a null-terminated array of char pointers; the strings stay owned by args.
    std::vector<char *> argv;
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    const int64_t t0 = monotonicNs();
    const pid_t pid = fork();
    // The child only points its standard output at the file and execs. If exec fails, it prints
    // the error and leaves with 127 through _exit, which skips the exit handlers copied from the
    // parent.
    if (pid == 0) {
        dup2(outFd, 1);
        execv(argv[0], argv.data());
        std::perror(argv[0]);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    // wait4 reaps the child and returns its resource usage, so memory and CPU are the child's
    // alone and not this process's.
    wait4(pid, &status, 0, &ru);
    Run run;
    run.wallMs = msSince(t0);
    run.maxRssKb = ru.ru_maxrss;
    // User plus system time, each a seconds and microseconds pair: 1 s 200000 µs of user time and
    // 0 s 50000 µs of system time give 1250 ms.
    run.cpuMs = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
    if (!discardOutput) {
        std::string text;
        char buf[4096];
        // The child's writes moved the file offset it shares with the parent, so reading starts
        // again at 0.
        lseek(outFd, 0, SEEK_SET);
        for (ssize_t n; (n = read(outFd, buf, sizeof buf)) > 0;)
            text.append(buf, size_t(n));
        unlink(outName);
        // Splits on spaces and newlines. Each word holding '=' becomes key and value, a later key
        // overwrites an earlier one, and words without '=' are dropped: "rows=12 ms=3.4\n" gives
        // rows → 12 and ms → 3.4.
        size_t pos = 0;
        while (pos < text.size()) {
            const size_t end = std::min(text.find_first_of(" \n", pos), text.size());
            const std::string word = text.substr(pos, end - pos);
            const size_t eq = word.find('=');
            if (eq != std::string::npos)
                run.out[word.substr(0, eq)] = word.substr(eq + 1);
            pos = end + 1;
        }
    }
    close(outFd);
    // A child killed by a signal or exiting non-zero stops the whole benchmark with status 1; the
    // raw wait status is printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", args[0].c_str(), status);
        std::exit(1);
    }
    return run;
}

// One row of the final table, with every cell already formatted as text.
struct Line {
    std::string path, ours, floor, ratio, target, verdict;
};
// Filled by the bench functions in the order the paths run; print shows them at the end.
std::vector<Line> table;
std::vector<std::string> notes;

// Formats one double; a result longer than 63 characters is cut.
std::string fmt(const char *f, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}
std::string ms(double v) { return fmt("%.0f ms", v); }
std::string mb(double kb) { return fmt("%.0f MB", kb / 1024.0); }
// Groups the integer part in threes: 1234567 gives seven digits, which gain commas before indices
// 1 and 4, so "1,234,567".
std::string rowsText(double rows)
{
    const std::string digits = fmt("%.0f", rows);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            s += ',';
        s += digits[i];
    }
    return s;
}

// Each column is as wide as its longest cell, header included. A dashed rule w+2 wide separates
// the header from the rows, and the notes follow, one per line.
void print()
{
    std::vector<size_t> w(6, 0);
    auto cells = [](const Line &l) { return std::vector<std::string>{l.path, l.ours, l.floor, l.ratio, l.target, l.verdict}; };
    const Line head{"path", "ours", "floor", "ratio", "target", "result"};
    for (const Line &l : table) {
        auto c = cells(l);
        for (size_t i = 0; i < 6; ++i)
            w[i] = std::max(w[i], c[i].size());
    }
    for (size_t i = 0; i < 6; ++i)
        w[i] = std::max(w[i], cells(head)[i].size());
    auto row = [&](const std::vector<std::string> &c) {
        std::printf("|");
        for (size_t i = 0; i < 6; ++i)
            std::printf(" %-*s |", int(w[i]), c[i].c_str());
        std::printf("\n");
    };
    row(cells(head));
    std::printf("|");
    for (size_t i = 0; i < 6; ++i)
        std::printf("%s|", std::string(w[i] + 2, '-').c_str());
    std::printf("\n");
    for (const Line &l : table)
        row(cells(l));
    for (const auto &n : notes)
        std::printf("%s\n", n.c_str());
}

// The smallest value over the runs, taken from the named printed key or, with a null key, from the
// wall time; 1e300 when there are no runs.
double best(const std::vector<Run> &runs, const char *key)
{
    double b = 1e300;
    for (const Run &r : runs)
        b = std::min(b, key ? r.num(key) : r.wallMs);
    return b;
}
// The largest ru_maxrss over the runs, in kB; 0 when there are none.
long peak(const std::vector<Run> &runs)
{
    long p = 0;
    for (const Run &r : runs)
        p = std::max(p, r.maxRssKb);
    return p;
}

// self is this program's path, used to rerun itself as a child. bin holds the floor programs. work
// holds the statement and xlsx files. statementFile keeps $1/$2, while copySql carries literal
// dates inside COPY.
struct Setup {
    std::string self, bin, work, statementFile, copySql;
    int reps = 3;
};

// The least CPU time over the runs; 1e300 when there are none.
double bestCpu(const std::vector<Run> &runs)
{
    double b = 1e300;
    for (const Run &r : runs)
        b = std::min(b, r.cpuMs);
    return b;
}

void benchOpen(const Setup &s)
{
    std::fprintf(stderr, "open: psql COPY, bare libpq, our query alone, our screen; %d times interleaved\n", s.reps);
    std::vector<Run> psql, floor, query, rows1, ours;
    const std::string psqlBin = "/usr/bin/psql";
    // The connection string carries no password; psql reads it from PGPASSWORD, which main sets.
    const std::string conninfo = "host=" + env("WPELVARO_BENCH_HOST", "127.0.0.1") + " port=" + env("WPELVARO_BENCH_PORT") +
                                 " dbname=" + env("WPELVARO_BENCH_DB") + " user=kav sslmode=prefer";
    // Each repetition runs all five sides once in the same order, so slow drift of the machine
    // touches every side alike.
    for (int i = 0; i < s.reps; ++i) {
        // -X skips the psql start-up file and -q silences messages. The CSV is thrown away, and
        // only the wall time of the whole psql process is used.
        psql.push_back(spawn({psqlBin, "-X", "-q", "-d", conninfo, "-c", s.copySql}, true));
        floor.push_back(spawn({s.bin + "/bench_floor_libpq", s.statementFile, kYearFrom, kYearTo}));
        query.push_back(spawn({s.self, "--child", "query", kYearFrom, kYearTo}));
        rows1.push_back(spawn({s.self, "--child", "query-rows", kYearFrom, kYearTo}));
        ours.push_back(spawn({s.self, "--child", "open", kYearFrom, kYearTo}));
        std::fprintf(stderr, "  psql %.0f ms | libpq %.0f ms %ld MB | query %.0f ms %ld MB | row by row %.0f ms %ld MB | screen %.0f ms %ld MB\n",
                     psql.back().wallMs, floor.back().num("ms"), floor.back().maxRssKb / 1024, query.back().num("ms"),
                     query.back().maxRssKb / 1024, rows1.back().num("ms"), rows1.back().maxRssKb / 1024, ours.back().num("ms"),
                     ours.back().maxRssKb / 1024);
    }
    // The row count and the checksums come from the first run of each side.
    const double rows = ours[0].num("rows");
    const double tPsql = best(psql, nullptr), tFloor = best(floor, "ms"), tQuery = best(query, "ms"), tOurs = best(ours, "ms");
    const long mFloor = peak(floor), mQuery = peak(query), mOurs = peak(ours);
    // Passes when our screen's best time is at most psql's best: 900 ms against 1000 ms gives
    // 0.90, a pass.
    table.push_back({"open report " + rowsText(rows) + " rows (statement, fetch, typed store, grid ready)", ms(tOurs),
                     ms(tPsql) + " psql COPY csv", fmt("%.2f", tOurs / tPsql), "<= 1.00",
                     tOurs <= tPsql ? "PASS" : "SHORT"});
    // Passes only when our whole process peaks at 80% of the floor's or less: a 400 MB floor
    // allows 320 MB.
    table.push_back({"  peak memory of that open (whole process)", mb(mOurs), mb(mFloor) + " bare libpq",
                     fmt("%.2f", double(mOurs) / mFloor), "<= 0.80", mOurs <= 0.80 * mFloor ? "PASS" : "SHORT"});
    table.push_back({"  bare libpq single-row typed store (time)", ms(tFloor), ms(tPsql) + " psql COPY csv",
                     fmt("%.2f", tFloor / tPsql), "-", "info"});
    table.push_back({"  our query alone, no grid (time)", ms(tQuery), ms(tFloor) + " bare libpq", fmt("%.2f", tQuery / tFloor), "-",
                     "info"});
    table.push_back({"  our query alone, no grid (peak memory)", mb(mQuery), mb(mFloor) + " bare libpq",
                     fmt("%.2f", double(mQuery) / mFloor), "-", "info"});
    const double tRows = best(rows1, "ms");
    table.push_back({"  our query alone, row by row instead of COPY (time)", ms(tRows), ms(tPsql) + " psql COPY csv",
                     fmt("%.2f", tRows / tPsql), "-", "info"});
    const double base = ours[0].num("base_kb");
    // The checksums agree when they differ by less than 1e-3 of the floor's checksum, or by less
    // than 1e-3 when that checksum is below 1 in size: a floor checksum of 5000 allows a
    // difference of 5.
    notes.push_back("open: ours " + mb(mOurs) + " peak = " + mb(base) + " before the click (Qt, the six windows) + " +
                    mb(mOurs - base) + " for the rows; query alone " + mb(mQuery - query[0].num("base_kb")) +
                    " for the rows; psql peak " + mb(peak(psql)) + "; rows " + rowsText(rows) +
                    (std::abs(ours[0].num("check") - floor[0].num("check")) < 1e-3 * std::max(1.0, std::abs(floor[0].num("check")))
                         ? ", same numbers as the floor (checksum " + ours[0].out["check"] + ")"
                         : ", CHECKSUMS DIFFER: ours " + ours[0].out["check"] + ", floor " + floor[0].out["check"]) +
                    "; footer under the paper total: " + ours[0].out["footer"]);
    notes.push_back("open: client CPU (user+system, whole process, best): psql " + ms(bestCpu(psql)) + ", bare libpq " +
                    ms(bestCpu(floor)) + ", our query alone " + ms(bestCpu(query)) + " (row by row " + ms(bestCpu(rows1)) + "), our screen " + ms(bestCpu(ours)) +
                    " (the last two include start-up and window creation)");
}

void benchXlsx(const Setup &s)
{
    std::fprintf(stderr, "xlsx: bare libxlsxwriter, ours, %d times interleaved, then a quarter of the rows\n", s.reps);
    const std::string floorFile = s.work + "/floor.xlsx", oursFile = s.work + "/ours.xlsx";
    std::vector<Run> floor, ours;
    for (int i = 0; i < s.reps; ++i) {
        // Each side overwrites its own file on every repetition; both files are removed at the
        // end.
        floor.push_back(spawn({s.bin + "/bench_floor_xlsx", s.statementFile, kYearFrom, kYearTo, floorFile}));
        ours.push_back(spawn({s.self, "--child", "xlsx", kYearFrom, kYearTo, oursFile}));
        std::fprintf(stderr, "  libxlsxwriter %.0f ms +%.0f MB | ours %.0f ms +%.0f MB\n", floor.back().num("ms"),
                     floor.back().num("write_extra_kb") / 1024, ours.back().num("ms"), ours.back().num("write_extra_kb") / 1024);
    }
    // The quarter gets one floor run and two of ours.
    const Run floorQ = spawn({s.bin + "/bench_floor_xlsx", s.statementFile, kQuarterFrom, kQuarterTo, floorFile});
    std::vector<Run> oursQ;
    for (int i = 0; i < 2; ++i)
        oursQ.push_back(spawn({s.self, "--child", "xlsx", kQuarterFrom, kQuarterTo, oursFile}));
    const double rows = ours[0].num("rows"), rowsQ = oursQ[0].num("rows");
    const double tFloor = best(floor, "ms"), tOurs = best(ours, "ms");
    // The memory the export adds, least of the runs on each side: a progress
    // dialog, the allocator's arenas and font caches come and go between runs.
    const double extra = best(ours, "write_extra_kb"), extraQ = best(oursQ, "write_extra_kb");
    // The floor's added memory is the largest over its runs, while ours is the least.
    double floorExtra = 0;
    for (const Run &r : floor)
        floorExtra = std::max(floorExtra, r.num("write_extra_kb"));
    // The ratio is floor over ours, so higher is better for ours: a 900 ms floor against a 1000 ms
    // export gives 0.90, which still passes.
    table.push_back({"XLSX export " + rowsText(rows) + " x 20 (speed)", ms(tOurs), ms(tFloor) + " libxlsxwriter",
                     fmt("%.2f", tFloor / tOurs), ">= 0.90", tFloor / tOurs >= 0.9 ? "PASS" : "SHORT"});
    // Flat: four times the rows may not add half as much memory again; 8 MB
    // of allowance covers the allocator's rounding.
    const bool flat = extra <= 1.5 * extraQ + 8192;
    // The ratio prints as 0 when the quarter added nothing measurable.
    table.push_back({"  memory added by the export, " + rowsText(rows) + " vs " + rowsText(rowsQ) + " rows", mb(extra),
                     mb(extraQ) + " (ours, fewer rows)", fmt("%.2f", extraQ > 0 ? extra / extraQ : 0), "flat",
                     flat ? "PASS" : "SHORT"});
    notes.push_back("xlsx: whole-process peak ours " + mb(peak(ours)) + " (the opened report included), floor " + mb(peak(floor)) +
                    "; memory the writing adds: ours " + fmt("%.1f", extra / 1024) + " MB at " + rowsText(rows) + " rows, " +
                    fmt("%.1f", extraQ / 1024) + " MB at " + rowsText(rowsQ) + "; floor " + fmt("%.1f", floorExtra / 1024) +
                    " MB and " + fmt("%.1f", floorQ.num("write_extra_kb") / 1024) + " MB; file " +
                    fmt("%.0f MB", ours[0].num("bytes") / 1048576.0) + "; " + rowsText(rowsQ) + " rows: ours " +
                    ms(best(oursQ, "ms")) + ", floor " + ms(floorQ.num("ms")));
    // Removed after each xlsx path, so a second "xlsx" argument writes them again from scratch.
    QFile::remove(QString::fromStdString(floorFile));
    QFile::remove(QString::fromStdString(oursFile));
}

void benchStart(const Setup &s)
{
    // Start-up runs two repetitions more than the other paths.
    std::fprintf(stderr, "start: the program's start and an empty Qt window, %d times interleaved\n", s.reps + 2);
    std::vector<Run> floor, ours;
    for (int i = 0; i < s.reps + 2; ++i) {
        // The spawn moment on the monotonic clock is passed as an argument just before each spawn;
        // exec_ms and main_ms are read from what bench_start prints.
        floor.push_back(spawn({s.bin + "/bench_start", "--floor", std::to_string(monotonicNs())}));
        ours.push_back(spawn({s.bin + "/bench_start", std::to_string(monotonicNs())}));
        std::fprintf(stderr, "  empty window %.0f ms | ours %.0f ms (main() %.0f ms)\n", floor.back().num("exec_ms"),
                     ours.back().num("exec_ms"), ours.back().num("main_ms"));
    }
    const double tOurs = best(ours, "exec_ms"), tFloor = best(floor, "exec_ms");
    // Passes on a fixed 100 ms for ours, whatever time the empty window takes.
    table.push_back({"start to main window shown (exec to first paint)", ms(tOurs), ms(tFloor) + " empty Qt window",
                     fmt("%.2f", tOurs / tFloor), "<= 100 ms", tOurs <= 100 ? "PASS" : "SHORT"});
    // best(ours, nullptr) is the wall time of the whole spawn, exit included.
    notes.push_back("start: from main() " + ms(best(ours, "main_ms")) + " (empty window " + ms(best(floor, "main_ms")) +
                    "); whole run with exit " + ms(best(ours, nullptr)) + "; offscreen platform plugin");
}

void benchSignin(const Setup &s)
{
    // A sign-in takes some 25 ms, where 3 ms of the machine's own noise move
    // the ratio by 0.1 (best of three: 1.06 to 1.15 x between runs of the
    // same build): three times the repetitions of the long paths.
    const int reps = 3 * s.reps;
    std::fprintf(stderr, "signin: ours and bare libpq (one connection per database), %d times interleaved\n", reps);
    std::vector<Run> runs, floor;
    for (int i = 0; i < reps; ++i) {
        floor.push_back(spawn({s.bin + "/bench_floor_libpq", "--signin"}));
        runs.push_back(spawn({s.self, "--child", "signin"}));
        std::fprintf(stderr, "  libpq %.0f ms | ours %.0f ms\n", floor.back().num("ms"), runs.back().num("ms"));
    }
    // The statement and connection counts are taken from the first run only.
    const Run &r = runs[0];
    const double tOurs = best(runs, "ms"), tFloor = best(floor, "ms");
    // Passes when ours is at most 1.15 times the floor: a 25 ms floor allows 28.75 ms.
    table.push_back({"sign-in against a local server", ms(tOurs), ms(tFloor) + " bare libpq", fmt("%.2f", tOurs / tFloor),
                     "<= 1.15", tOurs <= 1.15 * tFloor ? "PASS" : "SHORT"});
    // out.at throws std::out_of_range if the child printed no such key, which ends the program.
    notes.push_back("sign-in: ours " + r.out.at("statements") + " statements over " +
                    std::to_string(int(r.num("connects_mob") + r.num("connects_kav"))) + " connections (registry " +
                    r.out.at("connects_mob") + ", company " + r.out.at("connects_kav") + "; statements counted by " +
                    "pg_stat_statements, connections by the program); the bare libpq floor runs the same 5 statements over " +
                    floor[0].out.at("connects") + " connections. Every connection is TCP + SSL + SCRAM.");
}

} // namespace

int main(int argc, char **argv)
{
    // A child is this same program run with --child as its first argument; it never reaches the
    // parent's setup.
    if (argc > 1 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv);

    Setup s;
    std::vector<std::string> paths;
    // --reps N may appear anywhere, and a non-number or a value below 1 becomes 1. Every other
    // argument names a path, and the paths run in the given order, repeats included.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc)
            s.reps = std::max(1, std::atoi(argv[++i]));
        else
            paths.push_back(argv[i]);
    }
    if (paths.empty())
        paths = {"open", "xlsx", "start", "signin"};
    // Only PORT and BIN are checked; host, database and password have fallbacks or may be empty.
    if (env("WPELVARO_BENCH_PORT").empty() || env("WPELVARO_BENCH_BIN").empty()) {
        std::fprintf(stderr, "run through scripts/bench.sh (WPELVARO_BENCH_* not set)\n");
        return 2;
    }
    char self[4096];
    // readlink does not end the text with a zero, so exactly n bytes are taken; on failure n is -1
    // and self stays empty.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    s.self.assign(self, size_t(std::max<ssize_t>(n, 0)));
    s.bin = env("WPELVARO_BENCH_BIN");
    // Created if missing; the statement file and both xlsx files are kept here.
    s.work = QDir::tempPath().toStdString() + "/wpelvaro-bench";
    QDir().mkpath(QString::fromStdString(s.work));
    // The floors run the very statement the screen runs: $1/$2 for libpq, literals for COPY.
    const pg::ParsedSql parsed = pg::parseNamedParams(report::reportSql());
    // A trailing semicolon is removed, so the statement can be wrapped in COPY ( … ).
    QString statement = parsed.sql.trimmed();
    if (statement.endsWith(QLatin1Char(';')))
        statement.chop(1);
    s.statementFile = s.work + "/report.sql";
    QFile f(QString::fromStdString(s.statementFile));
    // A statement file that cannot be written ends the run with status 1 and no message.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(statement.toUtf8()) < 0)
        return 1;
    f.close();
    QString copy = statement;
    // Each $1 and $2 becomes a date literal of the year range, so the COPY always covers the year.
    copy.replace(QStringLiteral("$1"), QStringLiteral("date '%1'").arg(QLatin1String(kYearFrom)));
    copy.replace(QStringLiteral("$2"), QStringLiteral("date '%1'").arg(QLatin1String(kYearTo)));
    s.copySql = "COPY (" + copy.toStdString() + ") TO STDOUT (FORMAT csv)";
    // Overwrites any inherited value. Every child, floor and psql inherits it, and libpq uses it
    // when no password is given.
    setenv("PGPASSWORD", env("WPELVARO_BENCH_PASSWORD").c_str(), 1);

    // The time stamp is taken before the paths run and printed in the summary header.
    std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", std::localtime(&now));
    for (const auto &p : paths) {
        if (p == "open") benchOpen(s);
        else if (p == "xlsx") benchXlsx(s);
        else if (p == "start") benchStart(s);
        else if (p == "signin") benchSignin(s);
        else { std::fprintf(stderr, "unknown path %s\n", p.c_str()); return 2; }
    }
    // The summary header gives the repetitions of each kind and the one-minute load average, which
    // stays 0 if getloadavg fails.
    std::printf("\n%s, best of %d (start %d, sign-in %d), load average %.2f\n\n", date, s.reps, s.reps + 2, 3 * s.reps, [] {
        double l[1] = {0};
        getloadavg(l, 1);
        return l[0];
    }());
    // The table comes last, after every path, on standard output; the per-run lines went to
    // stderr.
    print();
    return 0;
}
