#pragma once
#include <QString>
#include <QStringList>

// The throw-away PostgreSQL server that scripts/test.sh starts. Tests make
// their own databases on it through the superuser and reach them as "kav".
namespace pg { class Connection; }

namespace testdb {

bool available();            // the WPELVARO_TEST_* settings are present
// scripts/test.sh (and any CI run) starts the server as part of the run: there
// a missing setting is a failure, so a server that did not start can never
// leave the suite green by skipping.
bool required();
QString host();
int port();
QString password();          // of the database user "kav"
QString sourceDir();

// Runs SQL as superuser in a database (throws AppError on failure).
void exec(const QString &database, const QString &sql);
void execFile(const QString &database, const QString &path);
// Single value of a query as text ("" for null).
QString scalar(const QString &database, const QString &sql);

// Fresh company database with the schema (dropped first when it exists);
// "kav" may read and write it.
void createCompany(const QString &database);
// Fresh registry database "kav_mob" holding m_firma.
void createRegistry(const QString &database = QStringLiteral("kav_mob"));
void grantAll(const QString &database);

// Cuts the client's side of a connection's link the way a network does: the
// server's process goes on with what it was doing and learns of it only
// when it next talks to the client. `socket` is PQsocket's.
void cutClientLink(int socket);
// Waits, bounded and never asserted on time, until the server process pid
// waits on the given event (pg_stat_activity.wait_event, e.g. "PgSleep").
bool waitForEvent(const QString &database, int pid, const QString &waitEvent);

// Points a connection at a database of the test server as "kav", SSL required.
void connectAsKav(pg::Connection &c, const QString &database);
// Points the data module's registry connection at the test server.
void useTestRegistry();

} // namespace testdb

// Skips (ctest reports the program as skipped, never as passed) or, where the
// server is required, fails.
#define REQUIRE_TEST_SETTING(present, why) \
    do { if (!(present)) { if (testdb::required()) QFAIL(why); QSKIP(why); } } while (0)
#define REQUIRE_TEST_SERVER() \
    REQUIRE_TEST_SETTING(testdb::available(), "WPELVARO_TEST_PORT not set: run through scripts/test.sh")
