#pragma once
// The figures a report's variables take for one period: the one place a report asks the fact
// model (and, in the platform scope, the tenants tables).
#include <cstdint>
#include <map>
#include <string>

#include "report_subscriptions/periods.h"
#include "store/db.h"

namespace qc::report_subscriptions {

// scope: a tenant id, or '' for the platform. Every variable of the scope gets a value, costs too;
// what a reader may not see is blanked by the caller.
std::map<std::string, std::string> figures(store::Db& db, const std::string& scope, const Period& period,
                                           std::int64_t now);

}  // namespace qc::report_subscriptions
