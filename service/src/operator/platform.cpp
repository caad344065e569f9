/*
 * Keeps the platform's own profile and the defaults for tenants to come: a list of business roles
 * and the administrator's permissions. The profile is saved by merging the submitted fields into
 * the current row, while the two defaults are replaced as a whole. Permission keys are checked
 * against the catalogue built from all tenant permission keys. The defaults require a super
 * administrator on top of the route's permission, for reading as well as saving. Apart from the
 * routes, startOnFreeEdition gives a tenant its first subscription and entitlements.
 */
#include "operator/platform.h"

#include <algorithm>
#include <regex>
#include <set>

#include "auth/permissions.h"
#include "http/fields.h"
#include "identity/identity.h"
#include "operator/plans.h"
#include "operator/tenants.h"
#include "organisation/roles.h"
#include "platforms_sim/qr.h"
#include "screenshots/screenshots.h"
#include "util/encoding.h"

namespace qc::operator_ {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

const char* kSchema = R"SQL(
-- The business roles every new tenant starts with; permissions as a JSON list of keys.
CREATE TABLE tenant_role_defaults (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  permissions TEXT NOT NULL DEFAULT '[]',
  sort INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
)SQL";

// Each pairs the JSON key with the caption for messages. saveProfile also uses the key to write
// into the loaded profile, so the profile keys must match those of identity::platformProfile.
const fields::Field kName{"name", "平台名称"};
const fields::Field kPhone{"phone", "联系电话"};
const fields::Field kWechat{"wechat", "客服微信"};
const fields::Field kEmail{"email", "联系邮箱"};
const fields::Field kHours{"hours", "服务时间"};
const fields::Field kOpen{"registrationOpen", "开放注册"};
const fields::Field kRoleName{"name", "角色名称"};
const fields::Field kRoleDescription{"description", "角色说明"};
const fields::Field kRoleEnabled{"enabled", "启用角色"};

// Empty, or something before an at sign and something after it, without blanks.
bool validEmail(const std::string& s) {
  // The outer group is optional, which is what lets an empty address through. No dot is asked for
  // after the at sign: a@b passes, while "a b@c" and "@b" do not.
  static const std::regex re(R"(^(?:\S[^\s@]*@\S+)?$)");
  return std::regex_match(s, re);
}

// A partial update: fields the body leaves out keep their stored value. Loading, merging and
// saving share one write, so two saves cannot overwrite each other's fields from an old copy.
Response saveProfile(Call& c) {
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    json p = identity::platformProfile(db);
    auto take = [&](const fields::Field& f, std::size_t max) {
      if (auto v = fields::text(b, f, {.maxChars = max})) p[f.key] = *v;
    };
    take(kName, 30);
    take(kPhone, 30);
    take(kWechat, 50);
    take(kEmail, 100);
    take(kHours, 50);
    if (auto open = fields::flag(b, kOpen)) p["registrationOpen"] = *open;
    // The checks look at the merged profile, not the body, so an empty name or malformed address
    // is refused even when this request did not send it.
    if (p["name"].get<std::string>().empty()) throw fields::invalid(kName, "请输入平台名称");
    if (!validEmail(p["email"].get<std::string>())) throw fields::invalid(kEmail, "邮箱格式无效");
    const bool open = p["registrationOpen"].get<bool>();
    // There is one profile row, with id 1: the first save inserts it and later ones update it.
    exec(db,
         "INSERT INTO platform_profile (id, name, phone, wechat, email, hours, registration_open, updated_at) VALUES (1, "
         "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (id) DO UPDATE SET name = excluded.name, phone = excluded.phone, wechat = "
         "excluded.wechat, email = excluded.email, hours = excluded.hours, registration_open = "
         "excluded.registration_open, updated_at = excluded.updated_at",
         p["name"].get<std::string>(), p["phone"].get<std::string>(), p["wechat"].get<std::string>(),
         p["email"].get<std::string>(), p["hours"].get<std::string>(), open ? 1 : 0, now);
    c.audit("platform-profile.update", "platform", p);
    return Response::ok(identity::platformProfile(db));
  });
}

// The defaults shape every tenant to come: only the super administrator sets them.
void requireSuper(const Call& c) {
  // The route's permission alone is not enough. Each handler for the defaults has to call this
  // itself, because the route options do not express it.
  if (!c.principal().superAdmin) throw http::forbidden("仅超级管理员可以配置租户默认权限");
}

// The two abilities every tenant administrator gets at creation. They are filtered out both when
// the administrator defaults are saved and when they are listed, so the panel never shows them as
// a choice.
bool basicKey(const std::string& k) { return k == "users.manage" || k == "roles.manage"; }
// Ids that a default role may not take, even if a row with such an id is already stored.
bool reservedRoleId(const std::string& id) { return id == "admin" || id == "tenant_admin" || id == "super_admin"; }

// Flattens the nested catalogue of sections, pages and items into the set of item ids, which are
// the permission keys.
std::set<std::string> catalogueKeys(const json& catalog) {
  std::set<std::string> keys;
  for (auto& s : catalog)
    for (auto& p : s["pages"])
      for (auto& i : p["items"]) keys.insert(i["id"].get<std::string>());
  return keys;
}

// Passing every tenant key asks for the catalogue without the restrictions of a particular tenant.
json fullCatalogue() {
  const auto& all = auth::tenantPermissionKeys();
  return organisation::permissionCatalogue(std::set<std::string>(all.begin(), all.end()));
}

// Keys of a body's list, each one the catalogue offers; the workbench brings the account list with it.
std::vector<std::string> readKeys(const json& list, const std::set<std::string>& catalog, const char* label) {
  // The label opens the message, so one function serves both the role permissions and the
  // administrator defaults.
  if (!list.is_array()) throw fields::invalid(std::string(label) + "格式无效");
  std::set<std::string> keys;
  for (auto& k : list) {
    if (!k.is_string() || !catalog.count(k.get<std::string>()))
      throw fields::invalid(std::string(label) + "包含未知的权限项");
    keys.insert(k.get<std::string>());
  }
  // Added after the check of the submitted keys. A list with only dashboard.view becomes
  // account.view and dashboard.view; the set also removes duplicates and sorts the result.
  if (keys.count("dashboard.view")) keys.insert("account.view");
  return {keys.begin(), keys.end()};
}

// Follows the stored position, with the id settling ties, so the panel gets the roles in the order
// they were submitted.
json defaultRoles(store::Db& db) {
  json roles = json::array();
  auto st = query(db, "SELECT id, name, description, enabled, permissions FROM tenant_role_defaults ORDER BY sort, id");
  while (st.executeStep())
    roles.push_back({{"id", st.getColumn(0).getString()},
                     {"name", st.getColumn(1).getString()},
                     {"description", st.getColumn(2).getString()},
                     {"enabled", st.getColumn(3).getInt() != 0},
                     {"permissions", json::parse(st.getColumn(4).getString())}});
  return roles;
}

// The form an id must have when it is not stored yet: default- followed by a UUID in lower-case
// hex. This lets a client choose the id of a new role itself.
bool newRoleId(const std::string& id) {
  static const std::regex re("^default-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
  return std::regex_match(id, re);
}

// The body is the complete list: a stored role that is missing from it is removed, and an empty
// list removes them all.
Response saveDefaultRoles(Call& c) {
  requireSuper(c);
  const json& b = http::body::object(c.body());
  if (!b.contains("roles") || !b["roles"].is_array()) throw fields::invalid("请提交完整的默认角色列表");
  if (b["roles"].size() > 100) throw fields::invalid("默认角色最多 100 个");
  const auto catalog = catalogueKeys(fullCatalogue());
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    std::set<std::string> known;
    // Must be read before the delete below. Afterwards the set would be empty, and a stored id
    // that does not have the form newRoleId expects would be refused.
    for (auto& r : defaultRoles(db)) known.insert(r["id"].get<std::string>());
    std::set<std::string> seen;
    // The roles are checked one by one after this delete, so a refusal further down relies on the
    // write being rolled back when the callback throws.
    exec(db, "DELETE FROM tenant_role_defaults");
    int sort = 0;
    json names = json::array();
    for (auto& r : b["roles"]) {
      if (!r.is_object()) throw fields::invalid("默认角色格式无效");
      std::string id = r.value("id", "");
      if (reservedRoleId(id)) throw fields::invalid("「" + id + "」是系统保留的角色，不能作为默认角色保存");
      // An empty id marks a new role and gets a generated one. Any other id must be stored already
      // or have the generated form.
      if (id.empty()) id = "default-" + util::uuid4();
      else if (!known.count(id) && !newRoleId(id)) throw fields::invalid("默认角色标识无效");
      // Compared after generation, so several new roles with empty ids do not count as duplicates
      // of each other.
      if (!seen.insert(id).second) throw fields::invalid("默认角色重复");
      const std::string name = fields::text(r, kRoleName, {.maxChars = 40}).value_or("");
      if (name.empty()) throw fields::invalid(kRoleName, "请输入角色名称");
      const std::string description = fields::text(r, kRoleDescription, {.maxChars = 200, .multiLine = true}).value_or("");
      const bool enabled = fields::flag(r, kRoleEnabled).value_or(true);
      // A role without a permissions field is stored with an empty list, and one without the
      // enabled switch counts as enabled.
      const auto keys = readKeys(r.value("permissions", json::array()), catalog, "角色权限");
      // The position in the submitted list becomes the sort value, starting at 0.
      exec(db,
           "INSERT INTO tenant_role_defaults (id, name, description, enabled, permissions, sort, updated_at) VALUES (?, "
           "?, ?, ?, ?, ?, ?)",
           id, name, description, enabled ? 1 : 0, json(keys).dump(), sort++, now);
      names.push_back(name);
    }
    c.audit("tenant-defaults.roles", "tenant_role_defaults", {{"roles", names}});
    return Response::ok({{"roles", defaultRoles(db)}});
  });
}

// Leaves out the basic keys even if the table holds them, so the list agrees with what
// saveAdminDefaults would store.
json adminDefaults(store::Db& db) {
  json keys = json::array();
  auto st = query(db, "SELECT permission FROM tenant_admin_defaults ORDER BY permission");
  while (st.executeStep())
    if (!basicKey(st.getColumn(0).getString())) keys.push_back(st.getColumn(0).getString());
  return keys;
}

Response saveAdminDefaults(Call& c) {
  requireSuper(c);
  const json& b = http::body::object(c.body());
  // A missing field becomes null here, which readKeys refuses as not being a list. That way a body
  // without permissions cannot clear the defaults by accident, while an explicit empty list does
  // clear them.
  auto keys = readKeys(b.value("permissions", json()), catalogueKeys(fullCatalogue()), "管理员默认权限");
  // The basic abilities are granted at creation whatever is stored here.
  keys.erase(std::remove_if(keys.begin(), keys.end(), basicKey), keys.end());
  // Delete, inserts and audit entry share one write, so readers do not see a half-filled list.
  c.app().db().write([&](store::Db& db) {
    exec(db, "DELETE FROM tenant_admin_defaults");
    for (auto& k : keys) exec(db, "INSERT INTO tenant_admin_defaults (permission) VALUES (?)", k);
    c.audit("tenant-defaults.admin", "tenant_admin_defaults", {{"permissions", keys}});
  });
  return Response::noContent();
}

void routes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/platform-profile", {.permission = "platform.settings.view", .workspace = P},
          [](Call& c) { return Response::ok(c.app().db().read([](store::Db& db) { return identity::platformProfile(db); })); });
  api.put("/saas/platform-profile", {.permission = "platform.settings.manage", .workspace = P}, saveProfile);
  api.get("/saas/tenant-role-defaults", {.permission = "platform.settings.view", .workspace = P}, [](Call& c) {
    requireSuper(c);
    json roles = c.app().db().read([](store::Db& db) { return defaultRoles(db); });
    // The catalogue goes along with the roles because its items are the only keys saveDefaultRoles
    // accepts.
    return Response::ok({{"roles", roles}, {"catalog", fullCatalogue()}});
  });
  api.put("/saas/tenant-role-defaults", {.permission = "platform.settings.manage", .workspace = P}, saveDefaultRoles);
  api.get("/saas/tenant-admin-defaults", {.permission = "platform.settings.view", .workspace = P}, [](Call& c) {
    requireSuper(c);
    json keys = c.app().db().read([](store::Db& db) { return adminDefaults(db); });
    return Response::ok({{"permissions", keys}, {"catalog", fullCatalogue()}});
  });
  api.put("/saas/tenant-admin-defaults", {.permission = "platform.settings.manage", .workspace = P}, saveAdminDefaults);
  platformAccountRoutes(api);
}

// A default role for the panel to show, and an account of 星河数码 with store records, a finished and an
// active task and two platform profile pictures, for the reset to be tried on.
void seed(app::SeedContext& ctx) {
  auto& db = ctx.db();
  // Holds account.view next to dashboard.view, as readKeys would have stored it.
  const json keys = {"account.view", "account.sell", "account.sales-view", "dashboard.view"};
  exec(db,
       "INSERT INTO tenant_role_defaults (id, name, description, enabled, permissions, sort, updated_at) VALUES "
       "('default-5b0f6c2e-8d1a-4f3b-9c7e-2a6d4e8f1b30', '销售专员', '上架与出售账号', 1, ?, 0, ?)",
       keys.dump(), ctx.now());
  // Picks the account with the lowest number that has both an item in an active task (排队, 执行中 or
  // 等待平台) and an item in a task with any other status.
  auto st = query(db,
                  std::string("SELECT a.id FROM game_accounts a WHERE a.tenant_id = 't_xinghe' AND EXISTS (SELECT 1 FROM "
                              "platform_task_items i JOIN platform_tasks k ON k.id = i.task_id WHERE i.account_id = a.id "
                              "AND k.status IN ('排队', '执行中', '等待平台')) AND EXISTS (SELECT 1 FROM platform_task_items i "
                              "JOIN platform_tasks k ON k.id = i.task_id WHERE i.account_id = a.id AND k.status NOT IN "
                              "('排队', '执行中', '等待平台')) ORDER BY a.number LIMIT 1"));
  // Without such an account the pictures are skipped and the default role remains. The tasks must
  // therefore be seeded before this for the demo to be complete.
  if (!st.executeStep()) return;
  const std::string account = st.getColumn(0).getString();
  for (const char* text : {"平台资料 1", "平台资料 2"})
    screenshots::addImage(ctx.app(), db, "t_xinghe", account, "platform_profile",
                          {platforms_sim::qrPng(text), "image/png"}, "system");
}

}  // namespace

// The tenant's row must already exist, since both records refer to it. No expiry is set, in line
// with the free plan being described as valid indefinitely. The entitlements are copied from the
// current edition defaults, so changing those later does not alter this tenant.
void startOnFreeEdition(store::Db& db, const std::string& tenantId, std::int64_t now) {
  auto plan = planById(db, "free");
  if (!plan) return;
  Subscription s;
  s.edition = plan->edition;
  s.planId = plan->id;
  saveSubscription(db, tenantId, s, now);
  saveEntitlements(db, tenantId, editionDefaults(db, plan->edition), now);
}

// A module separate from the operator one, with its own migration name, so the two schemas are
// numbered independently.
app::Module platformModule() {
  app::Module m;
  m.name = "platform";
  m.migrations = [](store::Migrations& mig) { mig.add("platform", 1, kSchema); };
  m.routes = routes;
  m.searchGroups = addPlatformAccountSearch;
  m.seed = seed;
  return m;
}

}  // namespace qc::operator_
