#pragma once
#include "Connection.h"
#include <QString>
#include "platform/Error.h"
#include <QVariant>
#include <map>

namespace pg {

// Named parameters, as Query and Statement take them: ":name" in the text,
// the value by its name (case does not matter). A name without a value is an
// error, never a NULL.
using Named = std::map<QString, QVariant>;

// Runs one statement outside any transaction of ours.
Rows select(Connection &connection, const QString &sql, const Named &params = {});

// One transaction on one session: begin at construction, statements with
// bound named parameters, commit. Leaving the scope without commit() rolls
// back. A failed statement ends the transaction on the server; the object
// then only rolls back.
//
// The link lost before COMMIT was sent: nothing can have been committed, the
// error carries SQLSTATE 08006. Lost once COMMIT was sent: the outcome is the
// server's, asked on a new session (SQLSTATE 08007 when it cannot be known);
// see commit().
class Transaction {
public:
    explicit Transaction(Connection &connection); // throws
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    Rows exec(const QString &sql, const Named &params = {});

    // Commits. Returns when the transaction is committed, also when the link
    // was lost during the commit and the server says it committed. Throws
    // AppError with 08006 when it certainly did not commit, and 08007 when
    // that cannot be known. The old session's transaction is never assumed
    // over while it may still commit: its commit is waited for (the
    // connection's lostCommitWait), then the old session is ended by the
    // server and the answer read after it is gone. A server error at commit
    // (a deferred constraint) is thrown as it is: nothing was committed.
    void commit();

    // The process serving this client as libpq knows it (the server's own
    // process when connected directly; a pooler's number behind a pooler).
    int backendPid() const;
    bool isOpen() const { return m_state == State::Open; }

private:
    enum class State { Open, Failed, Ended };
    void settle(const QString &xid, int serverPid, const QString &lost);
    [[noreturn]] void fail(const AppError &e);
    Connection &m_c;
    pg_conn *m_conn = nullptr;
    State m_state = State::Open;
};

} // namespace pg
