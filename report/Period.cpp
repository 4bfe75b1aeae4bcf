/*
 * Binds and reads the report's date range under the two parameter names that both query kinds
 * share. bind and periodOf use the same names, so they stay in step.
 */
#include "Period.h"
#include "platform/pg/Query.h"

namespace report {

namespace {
const QString kFrom = QStringLiteral("pDataIncep");
const QString kTo = QStringLiteral("pDataSfarsit");
} // namespace

// A today of the 31st gives the 1st to the 31st: 31 days, since both ends count.
Period defaultPeriod(QDate today) { return {today.addDays(-30), today}; }

void bind(pg::Query &q, const Period &p)
{
    q.setParam(kFrom, p.from);
    q.setParam(kTo, p.to);
}

void bind(pg::Statement &s, const Period &p)
{
    s.setParam(kFrom, p.from);
    s.setParam(kTo, p.to);
}

Period periodOf(const pg::Query &q) { return {q.param(kFrom).toDate(), q.param(kTo).toDate()}; }

} // namespace report
