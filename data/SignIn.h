#pragma once
#include <QString>

class TdmCon;
namespace pg { class Query; }

// One sign-in attempt, without the form: the registry lookup, the company
// connection, the operator and application checks, the login context.
namespace signin {

// Readies the registry lookup of a company by its name (m_firma, :pNumeFirma).
void prepareRegistryLookup(pg::Query &registry);

// The value compared with emitent.operator_parola: the password's SHA-256 in
// lower-case hex when the registry says "HashSHA2", else the password itself.
QString passwordForm(const QString &password, const QString &hashType);

struct Attempt {
    QString company;
    QString user;
    QString password;
    QString application; // the name this program is registered under
};

// Signs the operator in through the data module's connections and queries,
// with `registry` as the lookup. A refusal throws AppError with the message
// the operator reads; the login context is filled only when every check
// passed. Whatever the outcome, the attempt's queries are closed again; the
// grant and the company record stay open after a success.
void signIn(TdmCon &dm, pg::Query &registry, const Attempt &attempt);

} // namespace signin
