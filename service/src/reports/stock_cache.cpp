/*
 * Serves a scope's stock figures from a map keyed by database file, tenant, stock stamp, minute
 * and filters, so a new stamp or minute misses the old entry.
 */
#include "reports/stock_cache.h"

namespace qc::reports {

StockFigures StockCache::get(store::Db& db, const Scope& scope, std::int64_t now) {
  auto compute = [&] {
    return StockFigures{stockSnapshot(db, scope, now), stockBy(db, scope, By::Game), stockBy(db, scope, By::Store)};
  };
  auto st = store::query(db, "SELECT gen FROM inventory_generations WHERE tenant_id = ?", scope.tenantId);
  // Without a stamp no change could be noticed, so nothing is kept.
  if (!st.executeStep()) return compute();
  const std::string key = db.getFilename() + '\n' + scope.tenantId + '\n' + std::to_string(st.getColumn(0).getInt64()) +
                          '\n' + std::to_string(now / 60) + '\n' + scope.gameId + '\n' + scope.vendor + '\n' +
                          scope.employeeId;
  {
    std::lock_guard g(mu_);
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  }
  // Computed outside the lock so other readers need not wait; callers missing together each
  // compute.
  auto figures = compute();
  std::lock_guard g(mu_);
  if (entries_.size() >= 256) entries_.clear();
  entries_[key] = figures;
  return figures;
}

}  // namespace qc::reports
