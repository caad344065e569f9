#include "inventory/usage.h"

namespace qc::inventory {

void addUsage(const app::App&, store::Db& db, const auth::Principal& p, http::json& identity) {
  if (p.workspace != "tenant" || !identity.contains("tenantUsage")) return;
  auto st = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ?", p.tenantId);
  st.executeStep();
  identity["tenantUsage"]["accounts"] = st.getColumn(0).getInt64();
}

}  // namespace qc::inventory
