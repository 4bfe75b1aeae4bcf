#pragma once
#include <QDate>

namespace pg {
class Query;
class Statement;
} // namespace pg

namespace report {

// The report's date range; both ends belong to it.
struct Period {
    QDate from, to;
    bool operator==(const Period &) const = default;
};

// The range the report offers when it opens: the last 30 days up to today.
Period defaultPeriod(QDate today);

// The report's statements read the range from :pDataIncep and :pDataSfarsit.
void bind(pg::Query &q, const Period &p);
void bind(pg::Statement &s, const Period &p);
// The range a query last ran with: the lines shown are of this period,
// whatever the date boxes say now.
Period periodOf(const pg::Query &q);

} // namespace report
