#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "store/db.h"

namespace qc::pricing {

// One-off batches a tenant may start per day.
inline constexpr std::int64_t kDailyBatches = 3;

void addRoutes(app::Api& api);

// Enabled rules whose time has come today and that have not run today.
struct DueRule {
  std::string tenantId, ruleId;
};
std::vector<DueRule> dueRules(store::Db& db, std::int64_t now);
// Claims the rule's day and runs it: how many accounts it reduced, or none when the day was taken.
std::optional<int> runRule(store::Db& db, const DueRule& d, std::int64_t now);

}  // namespace qc::pricing
