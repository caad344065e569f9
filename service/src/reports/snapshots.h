#pragma once
// The daily stock snapshot: once a local day (the job `stock-snapshot`, 23:55) the stock of every
// tenant is kept per game and recovering employee, so the report can tell the stock at the end of
// a past period and the stock tab can draw its daily line.
#include <map>
#include <string>

#include "app/app.h"
#include "reports/facts.h"

namespace qc::reports {

struct DayStock {
  std::int64_t stockCount = 0, stockCost = 0, stockCostKnown = 0, listedValue = 0, inTransitCount = 0,
               inTransitCost = 0;
};

std::string snapshotsMigration();
// Takes (or retakes) the snapshot of `day` from the stock as it stands.
void takeStockSnapshot(store::Db& db, const std::string& day);
// The kept snapshots of the scope for the days from … to, by day.
std::map<std::string, DayStock> stockSnapshots(store::Db& db, const Scope& scope, const std::string& from,
                                               const std::string& to);
// The stock at the end of `day`: today's (or a later day's) as it stands, else the latest
// snapshot taken on or before it; none before the first snapshot.
std::optional<DayStock> stockAtEndOf(store::Db& db, const Scope& scope, const std::string& day, std::int64_t now);
// Demo history: the snapshots of the past days, rebuilt from the intake and sale times.
void seedStockSnapshots(store::Db& db, const std::string& tenantId, int days, std::int64_t now);

}  // namespace qc::reports
