/*
 * Decides whether a set of grants covers a permission key. can branches first on the workspace: in
 * the platform one, catalogue and attribute keys are translated to the platform key that governs
 * them; in a tenant, keys are matched as they stand, apart from the catalogue rules. The helpers
 * go by spelling alone, so the name of a new key decides which rule it meets.
 */
#include "auth/permissions.h"

#include <algorithm>

namespace qc::auth {

namespace {
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size test comes first because s.size() - p.size() would wrap for a shorter s; startsWith
// needs none, since substr clamps the length.
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }
bool attributeFamily(std::string_view k) {
  return startsWith(k, "attributes.") || startsWith(k, "attribute-groups.") || startsWith(k, "attribute-options.");
}
bool catalogueWrite(std::string_view k) {
  return k == "games.manage" || k == "game-servers.manage" || k == "platform.catalog.manage" ||
         k == "platform.attributes.manage" || (attributeFamily(k) && !endsWith(k, ".view"));
}
// Wider than its name: every key of the attribute families passes, so "games.view" and
// "attributes.manage" do, while "games.manage" does not.
bool catalogueRead(std::string_view k) {
  auto dot = k.find('.');
  std::string_view first = k.substr(0, dot);
  const bool area = first == "games" || first == "game-servers" || first == "platforms" || first == "attributes" ||
                    first == "attribute-groups" || first == "attribute-options";
  return area && (endsWith(k, ".view") || attributeFamily(k));
}
}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<std::string>& tenantPermissionKeys() {
  static const std::vector<std::string> keys = {
      "dashboard.view", "statistics.view", "account.view", "account.create", "account.edit", "account.batch",
      "account.organize", "account.import", "account.export", "account.cost", "account.credentials",
      "account.screenshots", "account.sell", "account.listing-create", "account.listing-review",
      "account.listing-withdraw", "account.mark-problem", "account.void", "account.restore", "account.void-restore",
      "account.recovery-view", "account.recovery-complete", "account.recovery-return", "account.recovery-settle",
      "account.sales-view", "account.sales-update", "account.sales-settle", "account.sales-revoke",
      "account.after-sale-view", "account.after-sale-create", "account.after-sale-handle", "account.after-sale-cancel",
      "platforms.view", "platforms.manage", "platforms.sync", "games.view", "game-servers.view", "attributes.view",
      "selection.view", "selection.manage", "auto-pricing.view", "auto-pricing.manage", "dictionary-items.view",
      "dictionary-items.manage", "departments.view", "departments.manage", "company.view", "company.manage",
      "users.manage", "roles.manage"};
  return keys;
}

const std::vector<std::string>& platformPermissionKeys() {
  static const std::vector<std::string> keys = {
      "platform.agent", "platform.tenant.enter", "platform.tenants.view", "platform.tenants.manage",
      "platform.tenants.delete", "platform.plans.view", "platform.plans.manage", "platform.accounts.view",
      "platform.accounts.manage", "platform.tasks.view", "platform.tasks.manage", "platform.catalog.view",
      "platform.catalog.manage", "platform.attributes.view", "platform.attributes.manage", "platform.channels.view",
      "platform.channels.manage", "platform.users.view", "platform.users.manage", "platform.users.reset-password",
      "platform.roles.view", "platform.roles.manage", "platform.api-keys.view", "platform.api-keys.manage",
      "platform.settings.view", "platform.settings.manage", "platform.operation-logs.view", "platform.slow-sql.view",
      "platform.slow-sql.manage", "platform.slow-requests.view", "platform.slow-requests.manage"};
  return keys;
}

// The dot matters: "platforms.view" is not a platform key and gets its own line in can.
bool isPlatformKey(std::string_view key) { return startsWith(key, "platform."); }

bool can(const Grants& g, std::string_view key) {
  const auto has = [&](std::string_view k) { return g.keys.count(std::string(k)) > 0; };
  if (g.platformWorkspace) {
    // Stands ahead of the super administrator's test, so a locked catalogue stops that account's
    // writes too; reads such as "attributes.view" go on.
    if (g.catalogLocked && catalogueWrite(key)) return false;
    // Answers without looking at g.keys; tenant work such as "account.view" is still refused here.
    if (g.superAdmin)
      return key == "games.manage" || key == "game-servers.manage" || isPlatformKey(key) || key == "users.manage" ||
             key == "roles.manage" || catalogueRead(key);
    if (isPlatformKey(key)) return has(key);
    if (key == "games.manage" || key == "game-servers.manage") return has("platform.catalog.manage");
    // For example, "attribute-options.edit" needs platform.attributes.manage, while
    // "attributes.view" needs platform.attributes.view.
    if (attributeFamily(key))
      return endsWith(key, ".view") ? has("platform.attributes.view") : has("platform.attributes.manage");
    if (key == "games.view" || key == "game-servers.view")
      return has("platform.catalog.view") || has("platform.attributes.view");
    if (key == "platforms.view") return has("platform.catalog.view");
    return false;
  }
  // Refused even if the key is among the grants: in a tenant the shared catalogue can only be
  // read.
  if (key == "games.manage" || key == "game-servers.manage") return false;
  // Holding account.view brings these reads with it. The inner call goes no deeper, as
  // account.view is not in this list; without it, the key itself may still be granted.
  if (key == "games.view" || key == "game-servers.view" || key == "attributes.view")
    if (can(g, "account.view")) return true;
  return has(key);
}

}  // namespace qc::auth
