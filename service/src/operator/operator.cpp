/*
 * Registers the operator's part of the service: one schema migration, three groups of routes, the
 * plan search group and demo data. The migration extends tenants and adds a subscription row and
 * an entitlements row per tenant, both of which go when the tenant row is deleted. The seed sets
 * up each demo tenant as a subscription plus a copy of its edition's defaults, so later changes to
 * the defaults leave those tenants as they are.
 */
#include "operator/operator.h"

#include "auth/permissions.h"
#include "operator/plans.h"
#include "operator/tenants.h"
#include "util/encoding.h"

namespace qc::operator_ {

using store::exec;

namespace {

// `deleted_at`: the status CHECK cannot take another value without rebuilding the table.
const char* kSchema = R"SQL(
ALTER TABLE tenants ADD COLUMN deleted_at INTEGER;
ALTER TABLE tenants ADD COLUMN deleted_by TEXT NOT NULL DEFAULT '';
ALTER TABLE tenants ADD COLUMN binding_code TEXT NOT NULL DEFAULT '';
CREATE TABLE tenant_code_serial (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  n INTEGER NOT NULL
);
CREATE TABLE tenant_subscriptions (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  authorization_type TEXT NOT NULL CHECK (authorization_type IN ('saas', 'standalone')),
  edition TEXT NOT NULL DEFAULT '',
  plan_id TEXT NOT NULL DEFAULT '',
  expires_at INTEGER,
  software_expires_at INTEGER,
  maintenance_expires_at INTEGER,
  licensed_version TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL
);
CREATE TABLE tenant_entitlements (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  employee_limit INTEGER NOT NULL,
  account_limit INTEGER NOT NULL,
  storage_limit_mib INTEGER NOT NULL,
  screenshots INTEGER NOT NULL,
  listings INTEGER NOT NULL,
  public_product INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
-- The operator's documents: edition defaults, plans, the deployment offer, the data boundary.
CREATE TABLE saas_settings (
  name TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at INTEGER NOT NULL
);
)SQL";

// Timestamps are in seconds, so 10 * kDay is 864000.
constexpr std::int64_t kDay = 86400;

// t_xinghe and t_yunfan are only updated here, so their tenant rows must exist before this runs.
void seed(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  // The planId has to be one that plansOf yields, because the result is used without a check. The
  // edition comes from the plan, which keeps subscription and entitlements in agreement.
  auto subscribe = [&](const char* tenant, const char* planId, std::optional<std::int64_t> expires) {
    auto plan = planById(db, planId);
    Subscription s;
    s.edition = plan->edition;
    s.planId = plan->id;
    s.expiresAt = expires;
    saveSubscription(db, tenant, s, now);
    saveEntitlements(db, tenant, editionDefaults(db, plan->edition), now);
  };
  subscribe("t_xinghe", "flagship_annual", now + 10 * kDay);
  subscribe("t_yunfan", "professional_monthly", now + 30 * kDay);

  // Two more companies without people of their own: one whose plan ran out and whose permissions
  // were never configured, one deployed on its own servers with a permanent licence.
  exec(db,
       "INSERT INTO tenants (id, code, name, status, contact, phone, created_at, updated_at) VALUES ('t_qingfeng', "
       "'T000001', '清风游戏工作室', 'active', '林清', '13700137000', ?, ?), ('t_haoyue', 'T000002', '皓月网络科技', "
       "'active', '周皓', '13600136000', ?, ?)",
       now - 2, now - 2, now - 1, now - 1);
  // Keeps the counter in step with the two codes written by hand above, T000001 and T000002.
  exec(db, "INSERT INTO tenant_code_serial (id, n) VALUES (1, 2)");
  // An expiry three days in the past makes this the tenant whose plan ran out.
  subscribe("t_qingfeng", "standard_monthly", now - 3 * kDay);
  for (const char* k : {"users.manage", "roles.manage"})
    exec(db, "INSERT INTO tenant_permissions (tenant_id, permission) VALUES ('t_qingfeng', ?)", std::string(k));
  for (auto& k : auth::tenantPermissionKeys())
    exec(db, "INSERT INTO tenant_permissions (tenant_id, permission) VALUES ('t_haoyue', ?)", k);
  // The permanent licence: no plan is named and the only date set is the end of maintenance, 200
  // days out.
  Subscription standalone;
  standalone.authorizationType = "standalone";
  standalone.edition = "flagship";
  standalone.licensedVersion = "3.2";
  standalone.maintenanceExpiresAt = now + 200 * kDay;
  saveSubscription(db, "t_haoyue", standalone, now);
  saveEntitlements(db, "t_haoyue", editionDefaults(db, "flagship"), now);
  for (const char* t : {"t_xinghe", "t_yunfan", "t_qingfeng", "t_haoyue"})
    exec(db, "UPDATE tenants SET binding_code = ? WHERE id = ?", "CS" + util::randomHex(8), std::string(t));
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "operator";
  // The schema cannot run twice on one database, since its ADD COLUMN and CREATE TABLE statements
  // fail when the column or table is already there. Later changes need a migration of their own.
  m.migrations = [](store::Migrations& mig) { mig.add("operator", 1, kSchema); };
  m.routes = [](app::Api& api) {
    planRoutes(api);
    tenantRoutes(api);
    subscriptionRoutes(api);
  };
  m.searchGroups = addPlanSearch;
  m.seed = seed;
  return m;
}

}  // namespace qc::operator_
