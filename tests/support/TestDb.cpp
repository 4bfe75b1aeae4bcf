/*
 * Reaches the throw-away server through environment variables, running SQL as superuser "postgres"
 * over a fresh libpq connection per call. Databases are recreated from the source tree's schema
 * scripts and then granted to "kav", which tests use through pg::Connection. Helpers also point
 * the data module at the server, cut a client's socket and poll pg_stat_activity.
 */
#include "TestDb.h"
#include "platform/pg/Connection.h"
#include "data/u_dmCon.h"
#include "platform/Error.h"
#include "platform/pg/Connection.h"
#include <QFile>
#include <QThread>
#include <libpq-fe.h>
#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace testdb {

// Only the port variable decides; host falls back to 127.0.0.1.
bool available() { return !qEnvironmentVariableIsEmpty("WPELVARO_TEST_PORT"); }
bool required() { return !qEnvironmentVariableIsEmpty("WPELVARO_TEST_REQUIRED") || !qEnvironmentVariableIsEmpty("CI"); }
QString host() { return qEnvironmentVariable("WPELVARO_TEST_HOST", QStringLiteral("127.0.0.1")); }
// Unset or non-numeric gives 0.
int port() { return qEnvironmentVariableIntValue("WPELVARO_TEST_PORT"); }
QString password() { return qEnvironmentVariable("WPELVARO_TEST_PASSWORD"); }
QString sourceDir() { return qEnvironmentVariable("WPELVARO_SOURCE_DIR"); }

namespace {
// No password and SSL disabled, unlike connectAsKav; on failure the connection is freed before
// AppError carries libpq's message.
PGconn *superConnect(const QString &database)
{
    const QByteArray h = host().toUtf8(), p = QByteArray::number(port()), d = database.toUtf8();
    const char *keys[] = {"host", "port", "dbname", "user", "sslmode", nullptr};
    const char *vals[] = {h.constData(), p.constData(), d.constData(), "postgres", "disable", nullptr};
    PGconn *c = PQconnectdbParams(keys, vals, 0);
    if (PQstatus(c) != CONNECTION_OK) {
        QString m = QString::fromUtf8(PQerrorMessage(c));
        PQfinish(c);
        throw AppError(m);
    }
    // Server notices, such as from "drop database if exists" on a missing database, are dropped
    // instead of printed.
    PQsetNoticeProcessor(c, [](void *, const char *) {}, nullptr);
    return c;
}

// A connection per call, closed before returning, so no session setting or temporary table carries
// over between calls.
QString run(const QString &database, const QString &sql, bool wantValue)
{
    PGconn *c = superConnect(database);
    // PQexec accepts several statements in one string, which grantAll and execFile rely on; the
    // status checked is the last statement's.
    PGresult *r = PQexec(c, sql.toUtf8().constData());
    const ExecStatusType st = PQresultStatus(r);
    QString out;
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) {
        QString m = QString::fromUtf8(PQerrorMessage(c));
        PQclear(r);
        PQfinish(c);
        throw AppError(m);
    }
    // First column of the first row only; no rows or null gives "", e.g. a count returns "1".
    if (wantValue && st == PGRES_TUPLES_OK && PQntuples(r) > 0 && !PQgetisnull(r, 0, 0))
        out = QString::fromUtf8(PQgetvalue(r, 0, 0));
    PQclear(r);
    PQfinish(c);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("cannot read ") + path);
    return f.readAll();
}
} // namespace

void exec(const QString &database, const QString &sql) { run(database, sql, false); }
QString scalar(const QString &database, const QString &sql) { return run(database, sql, true); }
void execFile(const QString &database, const QString &path) { exec(database, QString::fromUtf8(readFile(path))); }

void grantAll(const QString &database)
{
    exec(database, QStringLiteral("grant select, insert, update, delete on all tables in schema public to kav;"
                                  "grant usage on all sequences in schema public to kav;"));
}

static void recreate(const QString &database)
{
    // "with (force)" ends sessions left open on the database; this runs from "postgres" since a
    // database cannot be dropped from inside itself.
    exec(QStringLiteral("postgres"), QStringLiteral("drop database if exists \"%1\" with (force)").arg(database));
    exec(QStringLiteral("postgres"), QStringLiteral("create database \"%1\"").arg(database));
}

void createCompany(const QString &database)
{
    recreate(database);
    execFile(database, sourceDir() + QStringLiteral("/data/sql/company.sql"));
    // Grants on "all tables" cover only tables existing now, so they follow the schema script.
    grantAll(database);
}

void createRegistry(const QString &database)
{
    recreate(database);
    execFile(database, sourceDir() + QStringLiteral("/data/sql/registry.sql"));
    grantAll(database);
}

void useTestRegistry()
{
    dmCon->conKavMob.setServer(host());
    dmCon->conKavMob.setPort(port());
    dmCon->conKavMob.setPassword(password());
    dmCon->conKav.setPassword(password());
}

// shutdown leaves the descriptor open, so libpq meets the failure only on its next read or write.
void cutClientLink(int socket)
{
#ifdef _WIN32
    ::shutdown(SOCKET(socket), SD_BOTH);
#else
    ::shutdown(socket, SHUT_RDWR);
#endif
}

bool waitForEvent(const QString &database, int pid, const QString &waitEvent)
{
    // At most 1200 polls 50 ms apart, about a minute plus query time; false, not a failure, when
    // it never matches.
    for (int i = 0; i < 1200; ++i) {
        if (scalar(database, QStringLiteral("select count(*) from pg_stat_activity where pid = %1 and wait_event = '%2'").arg(pid).arg(waitEvent)) ==
            QLatin1String("1"))
            return true;
        QThread::msleep(50);
    }
    return false;
}

void connectAsKav(pg::Connection &c, const QString &database)
{
    c.setServer(host());
    c.setPort(port());
    c.setDatabase(database);
    c.setUser(QStringLiteral("kav"));
    c.setPassword(password());
    c.setSslMode(QStringLiteral("require"));
}

} // namespace testdb
