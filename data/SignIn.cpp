/*
 * Signs a user in to a company. It looks up the company's record by name in the registry, points
 * the company connection at that record's server, port and database, then checks the user and
 * password, the application and the user's grant to it, throwing an AppError at the first query
 * that returns no rows. prepareRegistryLookup must have set up the registry query before signIn
 * opens it. Only after every check passes are the session values in dm written.
 */
#include "SignIn.h"
#include "u_dmCon.h"
#include "platform/Error.h"
#include "platform/pg/Query.h"
#include <QCryptographicHash>

namespace signin {

// Gives the registry query its lookup by company name and the fields signIn reads from the record.
void prepareRegistryLookup(pg::Query &registry)
{
    using pg::FieldType;
    registry.setSql(QStringLiteral("select *\nfrom m_firma\nwhere nume_firma = :pNumeFirma\n;"));
    registry.setFields({{QStringLiteral("nume_firma"), FieldType::String, 200, true},
                        {QStringLiteral("ip"), FieldType::Text, 0, false},
                        {QStringLiteral("port"), FieldType::Integer, 0, false},
                        {QStringLiteral("db_name"), FieldType::Text, 0, false},
                        {QStringLiteral("activ"), FieldType::Boolean, 0, false},
                        {QStringLiteral("m_site"), FieldType::Boolean, 0, true},
                        {QStringLiteral("pw_hash_type"), FieldType::String, 23, false}});
    registry.setCopyAllowed(false); // one company's record: one round trip
}

// Gives the password as the emitent query compares it: for "HashSHA2", the lowercase hex SHA-256
// of its UTF-8 bytes. Any other hash type, an empty one included, passes the password through as
// typed.
QString passwordForm(const QString &password, const QString &hashType)
{
    if (hashType == QLatin1String("HashSHA2"))
        return QString::fromLatin1(QCryptographicHash::hash(password.toUtf8(), QCryptographicHash::Sha256).toHex());
    return password;
}

void signIn(TdmCon &dm, pg::Query &registry, const Attempt &a)
{
    // This is set before the lookup, so a failed attempt still leaves the new company name in dm.
    dm.glNumeFirma = a.company;
    dm.conKavMob.setSslMode(QStringLiteral("require"));
    registry.close();
    registry.setParam(QStringLiteral("pNumeFirma"), a.company);
    registry.open();

    // Whatever happens from here on, the attempt's queries are closed again;
    // the grant and the company record stay open.
    struct Closing {
        TdmCon &dm;
        pg::Query &registry;
        ~Closing()
        {
            dm.dsAplicatieMob->close();
            dm.dsEmitent->close();
            registry.close();
        }
    } closing{dm, registry};

    // The closing guard already exists at this point, so this throw and every later one also close
    // the registry query.
    if (registry.recordCount() == 0)
        throw AppError(QStringLiteral("Companie inexistenta"));

    const QString ip = registry.fieldByName(QStringLiteral("ip")).asString();
    const QVariant portValue = registry.fieldByName(QStringLiteral("port")).value();
    const QString dbName = registry.fieldByName(QStringLiteral("db_name")).asString();
    const QString hashType = registry.fieldByName(QStringLiteral("pw_hash_type")).asString();

    dm.conKav.setServer(ip);
    // A null port in the record becomes 0.
    dm.conKav.setPort(portValue.isNull() ? 0 : portValue.toInt());
    dm.conKav.setDatabase(dbName);
    dm.conKav.setSslMode(QStringLiteral("prefer"));

    // One connection serves the attempt's statements on the company database;
    // in disconnected mode it closes again when the attempt ends.
    pg::ConnectionUse company(dm.conKav);

    pg::Query *emitent = dm.dsEmitent;
    emitent->close();
    emitent->setParam(QStringLiteral("pEmitent"), a.user);
    emitent->setParam(QStringLiteral("pP"), passwordForm(a.password, hashType));
    emitent->open();
    if (emitent->recordCount() == 0)
        throw AppError(QStringLiteral("User, Password eronate"));

    pg::Query *aplicatie = dm.dsAplicatieMob;
    aplicatie->close();
    aplicatie->setParam(QStringLiteral("pAplicatieMob"), a.application);
    aplicatie->open();
    if (aplicatie->recordCount() == 0)
        throw AppError(QStringLiteral("Aplicatia ") + a.application + QStringLiteral(" nu este disponibila"));

    pg::Query *grant = dm.dsAplicatieMobEmitent;
    grant->close();
    grant->setParam(QStringLiteral("pEmitent"), a.user);
    grant->setParam(QStringLiteral("pAplicatieMob"), a.application);
    grant->open();
    if (grant->recordCount() == 0)
        throw AppError(QStringLiteral("Aplicatia ") + a.application + QStringLiteral(" nu este disponibila pentru user-ul ") + a.user);

    // These are reached only when all three checks pass, so a failed attempt keeps the previous
    // user's values.
    dm.glUser = a.user;
    dm.glUserPass = a.password;
    dm.glDataBase = dbName;
    dm.glUserRol = grant->fieldByName(QStringLiteral("rol")).asString();
    dm.glEuPL = emitent->fieldByName(QStringLiteral("eu_punct_lucru")).asString();

    // An already open query is refreshed so that it reads from the newly chosen company database.
    if (dm.dsEu->isActive())
        dm.dsEu->refresh();
    else
        dm.dsEu->open();
    dm.glJasIP = dm.dsEu->fieldByName(QStringLiteral("jas_ip")).asString();
    dm.glJasProtocol = dm.glJasIP.contains(QLatin1String("8080")) ? QStringLiteral("http") : QStringLiteral("https");
}

} // namespace signin
