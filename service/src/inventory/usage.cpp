#include "inventory/usage.h"

#include <map>
#include <mutex>

namespace qc::inventory {

namespace {

// The account count per tenant, kept while the tenant's stock stamp is unchanged: the identity is
// asked for on every screen, and counting a large stock each time costs more than the rest of it.
class UsageCache {
 public:
  std::optional<std::int64_t> get(const std::string& key) {
    std::lock_guard g(mu_);
    auto it = counts_.find(key);
    if (it == counts_.end()) return std::nullopt;
    return it->second;
  }
  void put(const std::string& key, std::int64_t n) {
    std::lock_guard g(mu_);
    if (counts_.size() >= 1024) counts_.clear();
    counts_[key] = n;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::int64_t> counts_;
};

std::int64_t countAccounts(store::Db& db, const std::string& tenantId) {
  auto st = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ?", tenantId);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

void addUsage(app::App& app, store::Db& db, const auth::Principal& p, http::json& identity) {
  if (p.workspace != "tenant" || !identity.contains("tenantUsage")) return;
  std::optional<std::int64_t> gen;
  {
    auto st = store::query(db, "SELECT gen FROM inventory_generations WHERE tenant_id = ?", p.tenantId);
    if (st.executeStep()) gen = st.getColumn(0).getInt64();
  }
  std::int64_t n = 0;
  if (!gen) {
    n = countAccounts(db, p.tenantId);
  } else {
    // A cache is the service's own state; the hook only sees the service as const.
    auto& cache = app.state<UsageCache>();
    const std::string key = db.getFilename() + '\n' + p.tenantId + '\n' + std::to_string(*gen);
    if (auto hit = cache.get(key)) {
      n = *hit;
    } else {
      n = countAccounts(db, p.tenantId);
      cache.put(key, n);
    }
  }
  identity["tenantUsage"]["accounts"] = n;
}

}  // namespace qc::inventory
