#pragma once
#include <QByteArray>
#include <QString>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

struct pg_conn;
struct pg_result;

namespace pg {

// Values bound to $1..$n, in PostgreSQL's text form; nullopt is SQL NULL.
using Params = std::vector<std::optional<QByteArray>>;

// The rows of one statement's result, owned (PQclear on destruction), read as
// text. For the few rows of a lookup or a write's RETURNING; a query's rows
// for a grid go through Query and its typed Table.
class Rows {
public:
    Rows() = default;
    explicit Rows(pg_result *res);
    int count() const;
    bool isNull(int row, int column) const;
    // The value's text form (nothing for NULL).
    QByteArray bytes(int row, int column) const;
    QString text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }
    // The command's affected-row count (INSERT, UPDATE, DELETE, SELECT).
    long long affected() const;
    pg_result *get() const { return m_res.get(); }

private:
    std::shared_ptr<pg_result> m_res;
};

// A PostgreSQL client connection. Settings are plain values; connecting never
// prompts. In disconnected mode the connection opens when a statement needs it
// and closes as soon as no statement is using it (results are fetched whole).
class Connection {
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Changing server, port or database to another value closes an open connection.
    void setServer(const QString &v);
    void setPort(int v); // 0 means 5432
    void setDatabase(const QString &v);
    void setUser(const QString &v) { m_user = v; }
    void setPassword(const QString &v) { m_password = v; }
    void setSslMode(const QString &v) { m_sslMode = v; } // "require", "prefer", ...
    void setDisconnectedMode(bool on) { m_disconnected = on; }
    void setConnectTimeout(int seconds) { m_connectTimeout = seconds; }
    static void setApplicationName(const QString &name); // shared by every connection

    const QString &server() const { return m_server; }
    int port() const { return m_port; }
    const QString &database() const { return m_database; }
    const QString &user() const { return m_user; }
    const QString &sslMode() const { return m_sslMode; }
    bool disconnectedMode() const { return m_disconnected; }

    bool isConnected() const { return m_conn != nullptr; }
    void connect(); // throws AppError with libpq's message
    void close();

    // Statements hold a use while they talk to the server; in disconnected mode
    // the last release closes the connection.
    pg_conn *acquire();
    void release();

    // Runs one statement with bound parameters and returns the affected-row
    // count (PQcmdTuples). Throws AppError with the server's message.
    long long execute(const QString &sqlWithDollarParams, const Params &params);
    // The same on a connection in use, returning the rows.
    static Rows run(pg_conn *conn, const QString &sqlWithDollarParams, const Params &params);

    // When the link is lost while a transaction's COMMIT is on its way, how
    // long the server is given to finish that commit by itself before the
    // old session is ended (milliseconds).
    void setLostCommitWait(int ms) { m_lostCommitWait = ms; }
    int lostCommitWait() const { return m_lostCommitWait; }

    // Connections made since start (for the benchmarks and tests).
    int connectCount() const { return m_connectCount; }

    // Throws AppError unless the result's status is one of those the caller
    // expects (ExecStatusType values); a server error carries its message and
    // SQLSTATE, any other status (a COPY where rows were expected, an empty
    // statement) is named.
    static void checkResult(pg_result *res, pg_conn *conn, std::initializer_list<int> expected);
    // Reads and discards whatever the connection still has to deliver for the
    // statement in flight (ending a COPY the client did not ask for), so the
    // connection can take the next one.
    static void drain(pg_conn *conn);

private:
    pg_conn *m_conn = nullptr;
    QString m_server, m_database, m_user, m_password;
    QString m_sslMode = QStringLiteral("prefer");
    int m_port = 0;
    int m_connectTimeout = 15;
    bool m_disconnected = false;
    int m_uses = 0;
    int m_connectCount = 0;
    int m_lostCommitWait = 10000;
};

// RAII use of a connection.
class ConnectionUse {
public:
    explicit ConnectionUse(Connection &c) : m_c(c), m_conn(c.acquire()) {}
    ~ConnectionUse() { m_c.release(); }
    pg_conn *get() const { return m_conn; }
private:
    Connection &m_c;
    pg_conn *m_conn;
};

} // namespace pg
