/*
 * Adds the size of the tenant's screenshot folder to any storageBytes already in the identity,
 * leaving identities without tenantUsage or outside the tenant workspace untouched.
 */
#include "screenshots/usage.h"

namespace qc::screenshots {

void addUsage(app::App& app, store::Db&, const auth::Principal& p, http::json& identity) {
  if (p.workspace != "tenant" || !identity.contains("tenantUsage")) return;
  const std::int64_t bytes = app.files().folderBytes("screenshots/" + p.tenantId);
  auto& usage = identity["tenantUsage"];
  usage["storageBytes"] = usage.value("storageBytes", std::int64_t{0}) + bytes;
}

}  // namespace qc::screenshots
