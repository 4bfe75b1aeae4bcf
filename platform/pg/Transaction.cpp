#include "Transaction.h"
#include "Fetch.h"
#include "ParamParser.h"
#include "Query.h"
#include "platform/Error.h"
#include <QDeadlineTimer>
#include <QThread>
#include <libpq-fe.h>
#include <optional>

namespace pg {

namespace {

// ":name" placeholders to "$n", as this session reads backslashes in
// literals, and the values in their order.
Rows runNamed(pg_conn *conn, const QString &sql, const Named &params)
{
    const ParsedSql parsed = parseNamedParams(sql, standardStrings(conn));
    Params values;
    values.reserve(size_t(parsed.names.size()));
    for (const QString &name : parsed.names) {
        auto it = params.begin();
        while (it != params.end() && it->first.compare(name, Qt::CaseInsensitive) != 0)
            ++it;
        if (it == params.end())
            throw AppError(QStringLiteral("No value for the parameter :%1").arg(name));
        values.push_back(paramText(it->second));
    }
    return Connection::run(conn, parsed.sql, values);
}

bool modernXactFunctions(pg_conn *conn) { return PQserverVersion(conn) >= 130000; }

// How long the server is given to end a lost session before the answer is "unknown".
constexpr int kEndSessionMs = 5000;

} // namespace

Rows select(Connection &connection, const QString &sql, const Named &params)
{
    ConnectionUse use(connection);
    return runNamed(use.get(), sql, params);
}

Transaction::Transaction(Connection &connection) : m_c(connection)
{
    m_conn = m_c.acquire();
    try {
        Connection::run(m_conn, QStringLiteral("begin"), {});
    } catch (...) {
        m_c.release();
        throw;
    }
}

Transaction::~Transaction()
{
    // Ends a transaction left open or failed; on a lost link there is nothing to end.
    if (m_state != State::Ended && m_conn && PQstatus(m_conn) == CONNECTION_OK)
        PQclear(PQexec(m_conn, "rollback"));
    m_c.release();
}

int Transaction::backendPid() const { return m_conn ? PQbackendPID(m_conn) : 0; }

void Transaction::fail(const AppError &e)
{
    m_state = State::Failed;
    // Whatever the server said last (57P01 when its process was ended), a
    // transaction whose link is gone before COMMIT is not committed.
    if (PQstatus(m_conn) != CONNECTION_OK)
        throw AppError(e.message(), "08006");
    throw e;
}

Rows Transaction::exec(const QString &sql, const Named &params)
{
    if (m_state != State::Open)
        throw AppError(QStringLiteral("The transaction is no longer open"));
    try {
        return runNamed(m_conn, sql, params);
    } catch (const AppError &e) {
        fail(e);
    }
}

void Transaction::commit()
{
    // What names the transaction on the server, asked before COMMIT leaves:
    // after a lost link it is the only way to ask about it.
    const Rows id = exec(modernXactFunctions(m_conn) ? QStringLiteral("select pg_current_xact_id()::text, pg_backend_pid()")
                                                     : QStringLiteral("select txid_current()::text, pg_backend_pid()"));
    const QString xid = id.text(0, 0);
    const int serverPid = id.text(0, 1).toInt();
    m_state = State::Ended; // from here the server ends it, one way or the other
    const Rows done(PQexec(m_conn, "commit"));
    if (PQresultStatus(done.get()) == PGRES_COMMAND_OK) {
        // COMMIT of a transaction the server had already failed answers ROLLBACK.
        if (qstrcmp(PQcmdStatus(done.get()), "COMMIT") != 0)
            throw AppError(QStringLiteral("The server rolled the transaction back"), "40000");
        return;
    }
    if (PQstatus(m_conn) == CONNECTION_OK) // a deferred constraint or the like: nothing was committed
        Connection::checkResult(done.get(), m_conn, {PGRES_COMMAND_OK});
    settle(xid, serverPid, QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
}

void Transaction::settle(const QString &xid, int serverPid, const QString &lost)
{
    const bool modern = modernXactFunctions(m_conn); // known without the link
    m_conn = nullptr; // the Connection replaces the lost one on its next use
    std::optional<QString> status;
    QString why;
    try {
        const auto ask = [&] {
            return select(m_c, modern ? QStringLiteral("select pg_xact_status(:xid::xid8)") : QStringLiteral("select txid_status(:xid::bigint)"),
                          {{QStringLiteral("xid"), xid}})
                .text(0, 0);
        };
        status = ask();
        // A commit still being processed (a slow disk, a synchronous standby)
        // is given time to finish by itself.
        const QDeadlineTimer wait(m_c.lostCommitWait());
        while (*status == QLatin1String("in progress") && !wait.hasExpired()) {
            QThread::msleep(50);
            status = ask();
        }
        if (*status == QLatin1String("in progress")) {
            // The old session still holds the transaction: the server ends it
            // (a role may end its own sessions) and answers once it is gone.
            // The transaction id guards against ending a session that has
            // moved on to other work behind a pooler.
            select(m_c,
                   QStringLiteral("select pg_terminate_backend(pid, :timeout::bigint) from pg_stat_activity "
                                  "where pid = :pid and backend_xid::text::bigint = :xid::bigint % 4294967296"),
                   {{QStringLiteral("pid"), serverPid}, {QStringLiteral("xid"), xid}, {QStringLiteral("timeout"), kEndSessionMs}});
            status = ask();
        }
    } catch (const AppError &e) {
        status.reset();
        why = e.message();
    }
    if (status == QLatin1String("committed"))
        return;
    if (status == QLatin1String("aborted"))
        throw AppError(lost, "08006");
    throw AppError(QStringLiteral("%1; whether the transaction committed cannot be known: %2")
                       .arg(lost, why.isEmpty() ? QStringLiteral("the server still runs it") : why),
                   "08007");
}

} // namespace pg
