#pragma once
// The team's activity feed: what people (and the platforms) did to the stock, written by the
// actions themselves in the same write, read newest first with an opaque cursor.
#include <cstdint>
#include <optional>
#include <string>

#include "app/app.h"

namespace qc::workbench {

// Kinds: stock, listing, approved, rejected, sold, saleDelist, afterSale, afterSaleDone.
struct ActivityFacts {
  std::string actorId;  // empty: no person (the platform, or the system when `system`)
  bool system = false;
  std::string storeId;  // the store it happened in; or, without one, its name in `store`
  std::string store;
  std::optional<std::int64_t> count;
  std::string detail;
};
void recordActivity(store::Db& db, std::int64_t accountRid, const std::string& kind, std::int64_t at,
                    const ActivityFacts& facts = {});

void addActivityMigrations(store::Migrations& mig);
void addActivityRoutes(app::Api& api);

}  // namespace qc::workbench
