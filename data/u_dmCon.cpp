/*
 * Builds the data module that the sign-in works through. It has two connections: conKav, which is
 * retargeted to the company's database, and conKavMob, which points at the registry. It also has
 * four queries on conKav, each given its SQL and field list, and a grid style. The connections are
 * configured before the queries take their addresses, and each query is parented to the module.
 */
#include "u_dmCon.h"
#include "u_dmCon_fields.h"
#include "platform/grid/widgets/GridStyle.h"
#include "platform/pg/Query.h"

// Starts out null, and the constructor below does not assign it.
TdmCon *dmCon = nullptr;

using pg::FieldType;

TdmCon::TdmCon(QObject *parent)
    : QObject(parent), m_gridStyle(std::make_unique<grid::GridStyle>())
{
    setObjectName(QStringLiteral("dmCon"));
    // One build-time value serves as the password for both connections.
    const QString password = QStringLiteral(WPELVARO_DB_PASSWORD);

    // The company connection's first target never matters: every sign-in
    // attempt points it at the company the registry names.
    conKav.setServer(QStringLiteral("192.168.1.10"));
    conKav.setPort(0);
    conKav.setDatabase(QStringLiteral("kav1"));
    conKav.setUser(QStringLiteral("kav"));
    conKav.setPassword(password);
    conKav.setSslMode(QStringLiteral("require"));
    conKav.setDisconnectedMode(true);
    conKav.setConnectTimeout(15);

    // The registry's host and port come from build-time macros. Unlike the company connection,
    // this one does not set disconnected mode.
    conKavMob.setServer(QStringLiteral(WPELVARO_REGISTRY_HOST));
    conKavMob.setPort(WPELVARO_REGISTRY_PORT);
    conKavMob.setDatabase(QStringLiteral("kav_mob"));
    conKavMob.setUser(QStringLiteral("kav"));
    conKavMob.setPassword(password);
    conKavMob.setSslMode(QStringLiteral("require"));
    conKavMob.setConnectTimeout(15);

    // Each query is a QObject child of this module, so Qt's object tree deletes it along with the
    // module.
    dsEmitent = new pg::Query(&conKav, QStringLiteral("dsEmitent"), this);
    // A row comes back only when :pP equals the stored value, so the caller binds
    // signin::passwordForm's result there rather than the raw password.
    dsEmitent->setSql(QStringLiteral("select *\nfrom emitent\nwhere emitent = :pEmitent\n  and operator_parola = :pP\n;"));
    dsEmitent->setFields(emitentFields());

    dsAplicatieMob = new pg::Query(&conKav, QStringLiteral("dsAplicatieMob"), this);
    // Matches the application name regardless of case and skips rows whose activ flag is false.
    dsAplicatieMob->setSql(QStringLiteral("select *\nfrom aplicatie_mob\nwhere lower(aplicatie_mob) = lower(:pAplicatieMob)\n  and activ\n;"));
    dsAplicatieMob->setFields({{QStringLiteral("aplicatie_mob"), FieldType::String, 100, true},
                               {QStringLiteral("activ"), FieldType::Boolean, 0, true},
                               {QStringLiteral("obs"), FieldType::Text, 0, false}});

    dsAplicatieMobEmitent = new pg::Query(&conKav, QStringLiteral("dsAplicatieMobEmitent"), this);
    // The company's grant for the application, matched by company and by application name, again
    // regardless of case.
    dsAplicatieMobEmitent->setSql(QStringLiteral("select *\nfrom aplicatie_mob_emitent\nwhere emitent = :pEmitent\n  and lower(aplicatie_mob) = lower(:pAplicatieMob)\n;"));
    dsAplicatieMobEmitent->setFields({{QStringLiteral("aplicatie_mob"), FieldType::String, 100, true},
                                      {QStringLiteral("emitent"), FieldType::String, 100, true},
                                      {QStringLiteral("rol"), FieldType::Text, 0, false}});

    dsEu = new pg::Query(&conKav, QStringLiteral("dsEu"), this);
    // Takes no parameters and reads the whole eu table.
    dsEu->setSql(QStringLiteral("select *\nfrom eu\n;"));
    dsEu->setFields(euFields());
    // The sign-in's lookups each return a row or none: one round trip each.
    for (pg::Query *q : {dsEmitent, dsAplicatieMob, dsAplicatieMobEmitent, dsEu})
        q->setCopyAllowed(false);
}

// Defaulted here, where GridStyle is a complete type, so that the unique_ptr can delete it.
TdmCon::~TdmCon() = default;

// The reference stays valid only as long as this module lives.
const grid::GridStyle &TdmCon::GridTableViewStyleSheetDevExpress() const { return *m_gridStyle; }
