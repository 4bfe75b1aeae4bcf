/*
 * Wraps one libpq connection whose settings are plain values, opened lazily and reopened when the
 * server has dropped it. Statements take a counted use through acquire and release, which
 * ConnectionUse pairs. In disconnected mode the last release closes an idle connection. run sends
 * one parameterised statement. checkResult turns any status the caller did not expect into
 * AppError, and drain clears a COPY state before the error is rethrown. Rows owns the result,
 * which stays readable after the connection closes.
 */
#include "Connection.h"
#include "platform/Error.h"
#include <libpq-fe.h>

namespace pg {

namespace {
QString g_applicationName = QStringLiteral("wpelvaro");

// Trimmed so the message carries no trailing line break.
QString connError(PGconn *c)
{
    return QString::fromUtf8(PQerrorMessage(c)).trimmed();
}
} // namespace

Connection::~Connection()
{
    if (m_conn)
        PQfinish(m_conn);
}

void Connection::setApplicationName(const QString &name) { g_applicationName = name; }

void Connection::setServer(const QString &v)
{
    // Setting the same value keeps an open connection. A different one closes it, so the next
    // acquire connects with the new value.
    if (v == m_server) return;
    close();
    m_server = v;
}

void Connection::setPort(int v)
{
    if (v == m_port) return;
    close();
    m_port = v;
}

void Connection::setDatabase(const QString &v)
{
    if (v == m_database) return;
    close();
    m_database = v;
}

void Connection::connect()
{
    // Already open: the current settings are not applied again until close.
    if (m_conn)
        return;
    // Every value is passed as its own keyword with expand_dbname = 0, so a
    // database name such as "x sslmode=disable" stays a name and can never
    // add or override connection options.
    const QByteArray host = m_server.toUtf8();
    const QByteArray port = QByteArray::number(m_port == 0 ? 5432 : m_port);
    const QByteArray db = m_database.toUtf8();
    const QByteArray user = m_user.toUtf8();
    const QByteArray pass = m_password.toUtf8();
    const QByteArray ssl = m_sslMode.toUtf8();
    const QByteArray timeout = QByteArray::number(m_connectTimeout);
    const QByteArray app = g_applicationName.toUtf8();
    std::vector<const char *> keys, vals;
    auto add = [&](const char *k, const QByteArray &v) { keys.push_back(k); vals.push_back(v.constData()); };
    add("host", host);
    add("port", port);
    add("dbname", db);
    add("user", user);
    // An empty password is left out rather than sent as an empty value.
    if (!pass.isEmpty())
        add("password", pass);
    add("sslmode", ssl);
    add("connect_timeout", timeout);
    add("client_encoding", QByteArrayLiteral("UTF8"));
    add("application_name", app);
    // ISO dates whatever the server's configuration, without an extra round trip.
    add("options", QByteArrayLiteral("-c datestyle=ISO,YMD"));
    // Both arrays end in nullptr, as PQconnectdbParams requires.
    keys.push_back(nullptr);
    vals.push_back(nullptr);
    PGconn *c = PQconnectdbParams(keys.data(), vals.data(), 0);
    if (!c)
        throw AppError(QStringLiteral("out of memory"));
    // A failed connection object must still be freed. Its message is copied before PQfinish
    // releases it.
    if (PQstatus(c) != CONNECTION_OK) {
        QString msg = connError(c);
        PQfinish(c);
        throw AppError(msg);
    }
    m_conn = c;
    // Counts every successful open, including the reopenings done by acquire.
    ++m_connectCount;
}

void Connection::close()
{
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

// If connect throws, m_uses is not raised, which matches ConnectionUse, whose destructor does not
// run when its constructor throws.
pg_conn *Connection::acquire()
{
    if (!m_conn)
        connect();
    else if (PQstatus(m_conn) != CONNECTION_OK) {
        // A connection the server dropped: start afresh rather than fail forever.
        close();
        connect();
    }
    ++m_uses;
    return m_conn;
}

void Connection::release()
{
    // A release without an acquire leaves the count at zero instead of going negative.
    if (m_uses > 0)
        --m_uses;
    // Example: after BEGIN the status is PQTRANS_INTRANS, so the connection stays open until a
    // later release finds it idle again and the transaction is not lost.
    if (m_uses == 0 && m_disconnected && m_conn && PQtransactionStatus(m_conn) == PQTRANS_IDLE)
        close();
}

void Connection::checkResult(pg_result *res, pg_conn *conn, std::initializer_list<int> expected)
{
    // A null result counts as a fatal error, and its message then comes from the connection.
    const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    for (int ok : expected)
        if (st == ok)
            return;
    if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
        const char *primary = res ? PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
        // The server's primary message is used first, then the connection's, and last the result's
        // full message.
        QString msg = primary ? QString::fromUtf8(primary) : connError(conn);
        if (msg.isEmpty() && res)
            msg = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        throw AppError(msg, state ? QByteArray(state) : QByteArray());
    }
    // Reached for statuses such as an empty query or a COPY where rows were expected.
    throw AppError(QStringLiteral("Unexpected result from the server: %1").arg(QString::fromUtf8(PQresStatus(st))));
}

void Connection::drain(pg_conn *conn)
{
    // Runs until libpq has no more results for the statement.
    while (PGresult *r = PQgetResult(conn)) {
        const ExecStatusType st = PQresultStatus(r);
        PQclear(r);
        if (st == PGRES_COPY_IN || st == PGRES_COPY_BOTH) {
            // A non-null error message makes the server fail the copy, which frees the connection.
            PQputCopyEnd(conn, "not expected by the client");
        } else if (st == PGRES_COPY_OUT) {
            char *buf = nullptr;
            // Reads and frees copy rows until the copy ends or fails.
            while (PQgetCopyData(conn, &buf, 0) > 0)
                PQfreemem(buf);
        }
        if (PQstatus(conn) != CONNECTION_OK)
            break; // nothing more will come; the next use reconnects
    }
}

// Copies of Rows share one result, which the last of them frees with PQclear.
Rows::Rows(pg_result *res) : m_res(res, &PQclear) {}

int Rows::count() const { return m_res ? PQntuples(m_res.get()) : 0; }

bool Rows::isNull(int row, int column) const { return !m_res || PQgetisnull(m_res.get(), row, column); }

QByteArray Rows::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(m_res.get(), row, column), PQgetlength(m_res.get(), row, column));
}

long long Rows::affected() const
{
    const char *tuples = m_res ? PQcmdTuples(m_res.get()) : nullptr;
    // Commands without a count give an empty string, read as 0.
    return (tuples && *tuples) ? atoll(tuples) : 0;
}

Rows Connection::run(pg_conn *conn, const QString &sql, const Params &params)
{
    const QByteArray text = sql.toUtf8();
    std::vector<const char *> values;
    values.reserve(params.size());
    for (const auto &p : params)
        values.push_back(p ? p->constData() : nullptr);
    Rows rows(PQexecParams(conn, text.constData(), int(values.size()), nullptr, values.data(), nullptr, nullptr, 0));
    PGresult *res = rows.get();
    try {
        checkResult(res, conn, {PGRES_COMMAND_OK, PGRES_TUPLES_OK});
    } catch (...) {
        const ExecStatusType st = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
        if (st == PGRES_COPY_IN || st == PGRES_COPY_OUT || st == PGRES_COPY_BOTH)
            drain(conn); // libpq repeats the copy state until it is ended
        throw;
    }
    return rows;
}

long long Connection::execute(const QString &sql, const Params &params)
{
    // The use is released on return or throw. The affected count is read from the result, which
    // does not depend on the connection.
    ConnectionUse use(*this);
    return run(use.get(), sql, params).affected();
}

} // namespace pg
