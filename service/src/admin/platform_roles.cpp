/*
 * Lets the operator list, create and change platform roles, and assembles the module's routes. A
 * fixed catalogue of permission keys is the vocabulary: the role form shows it and update()
 * refuses keys outside it. Delegation is bounded by what the caller holds, through mayGrant() for
 * one key and mayEdit() for a whole role. The same roleJson() that feeds the answers also decides
 * whether an update may go ahead, so what the form shows and what the server enforces come from
 * one calculation.
 */
#include <algorithm>
#include <set>

#include "admin/admin.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::admin {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

struct Item { const char* id; const char* label; };
struct Page { const char* id; const char* title; std::vector<Item> items; };

// The operator's pages and what each lets a platform member do.
const std::vector<Page>& catalogue() {
  // An id listed here becomes grantable through update(). A key that routes check but that is
  // missing here cannot be given to a role through this interface.
  static const std::vector<Page> pages = {
      {"tenants", "租户管理",
       {{"platform.tenants.view", "查看租户"}, {"platform.tenants.manage", "管理租户"}, {"platform.tenants.delete", "删除租户"},
        {"platform.tenant.enter", "进入租户"}}},
      {"plans", "套餐版本", {{"platform.plans.view", "查看套餐"}, {"platform.plans.manage", "管理套餐"}}},
      {"accounts", "平台账号", {{"platform.accounts.view", "查看账号"}, {"platform.accounts.manage", "管理账号"}}},
      {"tasks", "任务中心", {{"platform.tasks.view", "查看任务"}, {"platform.tasks.manage", "管理任务"}}},
      {"catalog", "游戏目录", {{"platform.catalog.view", "查看目录"}, {"platform.catalog.manage", "管理目录"}}},
      {"attributes", "属性模板", {{"platform.attributes.view", "查看属性"}, {"platform.attributes.manage", "管理属性"}}},
      {"channels", "交易平台", {{"platform.channels.view", "查看平台"}, {"platform.channels.manage", "管理平台"}}},
      {"users", "用户管理",
       {{"platform.users.view", "查看用户"}, {"platform.users.manage", "管理用户"},
        {"platform.users.reset-password", "重置密码"}}},
      {"roles", "角色管理", {{"platform.roles.view", "查看角色"}, {"platform.roles.manage", "管理角色"}}},
      {"api-keys", "API 密钥", {{"platform.api-keys.view", "查看密钥"}, {"platform.api-keys.manage", "管理密钥"}}},
      {"settings", "全局设置", {{"platform.settings.view", "查看设置"}, {"platform.settings.manage", "管理设置"}}},
      {"logs", "日志", {{"platform.operation-logs.view", "查看操作日志"}, {"platform.slow-requests.view", "查看慢请求"},
                       {"platform.slow-requests.manage", "管理慢请求"}, {"platform.slow-sql.view", "查看慢 SQL"},
                       {"platform.slow-sql.manage", "管理慢 SQL"}}},
      {"agent", "登录机", {{"platform.agent", "使用登录机"}}},
  };
  return pages;
}

// What the caller may hand out: the super administrator everything, a member only its own keys.
bool mayGrant(const auth::Principal& p, const std::string& key) { return p.superAdmin || p.grants.keys.count(key) > 0; }

// Keys the caller may not grant are marked disabled rather than left out, so a member still sees
// the full range. update() repeats the check when keys are sent.
json catalogueJson(const auth::Principal& p) {
  json pages = json::array();
  for (auto& page : catalogue()) {
    json items = json::array();
    for (auto& i : page.items)
      items.push_back({{"id", i.id}, {"label", i.label}, {"disabled", !mayGrant(p, i.id)}, {"superOnly", false}});
    pages.push_back({{"id", page.id}, {"title", page.title}, {"items", std::move(items)}});
  }
  return pages;
}

// The set puts the keys in sorted order, so roles list their permissions the same way each time.
std::set<std::string> keysOf(store::Db& db, const std::string& role) {
  std::set<std::string> keys;
  auto st = query(db, "SELECT permission FROM platform_role_permissions WHERE role_id = ?", role);
  while (st.executeStep()) keys.insert(st.getColumn(0).getString());
  return keys;
}

// A member edits a role only when every key it holds is one the member may grant.
bool mayEdit(const auth::Principal& p, const std::string& systemRole, const std::set<std::string>& keys) {
  // System roles are closed even to the super administrator, as this test comes before any key is
  // looked at.
  if (!systemRole.empty() || !p.can("platform.roles.manage")) return false;
  // A role without keys passes, so a member who may manage roles can edit one that was just
  // created.
  return std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return mayGrant(p, k); });
}

// Gives the role as this caller sees it: `canEdit` depends on the principal, so the result must
// not be reused for another one. A missing role ends the call with a 404.
json roleJson(store::Db& db, const auth::Principal& p, const std::string& id) {
  auto st = query(db, "SELECT id, name, enabled, system_role FROM platform_roles WHERE id = ?", id);
  if (!st.executeStep()) throw http::notFound("角色不存在或已被删除");
  const auto keys = keysOf(db, id);
  const std::string system = st.getColumn(3).getString();
  return {{"id", st.getColumn(0).getString()},
          {"name", st.getColumn(1).getString()},
          {"enabled", st.getColumn(2).getInt() != 0},
          {"permissions", std::vector<std::string>(keys.begin(), keys.end())},
          {"systemRole", system},
          {"canEdit", mayEdit(p, system, keys)}};
}

Response list(Call& c) {
  const auto& p = c.principal();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // The ids are collected first and each role is then loaded by roleJson(), which runs two
    // queries of its own per role.
    std::vector<std::string> ids;
    auto st = query(db, "SELECT id FROM platform_roles ORDER BY sort, created_at, id");
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    for (auto& id : ids) items.push_back(roleJson(db, p, id));
    return Response::ok({{"catalog", catalogueJson(p)}, {"canCreate", p.can("platform.roles.manage")}, {"items", std::move(items)}});
  });
}

const http::fields::Field kName{"name", "角色名称"};
const http::fields::Field kEnabled{"enabled", "启用角色"};

Response create(Call& c) {
  const auto& p = c.principal();
  const json& b = http::body::object(c.body());
  const std::string name = http::fields::text(b, kName, {.maxChars = 80, .required = true}).value_or("");
  // A role is enabled unless the body says otherwise.
  const bool enabled = http::fields::flag(b, kEnabled).value_or(true);
  const auto now = c.app().clock().now();
  const std::string id = "pr_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    // Puts the new role at the end of the list. With a highest sort of 4 it gets 5; in an empty
    // table COALESCE turns the missing maximum into 0 and the role gets 1. Reading and inserting
    // within one write keeps the two steps together.
    auto s = query(db, "SELECT COALESCE(MAX(sort), 0) FROM platform_roles");
    s.executeStep();
    exec(db, "INSERT INTO platform_roles (id, name, enabled, sort, created_at) VALUES (?, ?, ?, ?, ?)", id, name, enabled,
         s.getColumn(0).getInt64() + 1, now);
    c.audit("platform-role.create", id, {{"name", name}});
    // The role starts without any permissions, whatever the body holds; they are assigned through
    // update().
    return Response::created(roleJson(db, p, id));
  });
}

// A partial change in which authority is settled first: the role is loaded with the caller's
// rights before any field is written.
Response update(Call& c) {
  const auto& p = c.principal();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    json role = roleJson(db, p, id);
    // Looks at the keys the role holds now, while the loop below looks at the keys it is to
    // receive. Both are needed: the first stops a member from altering a stronger role, the second
    // from making one stronger than themselves.
    if (!role["canEdit"].get<bool>()) throw http::forbidden("不能修改系统角色或超出自身授权范围的角色");
    if (http::fields::sent(b, kName)) {
      role["name"] = http::fields::text(b, kName, {.maxChars = 80, .required = true}).value_or("");
      exec(db, "UPDATE platform_roles SET name = ? WHERE id = ?", role["name"].get<std::string>(), id);
    }
    if (auto e = http::fields::flag(b, kEnabled)) exec(db, "UPDATE platform_roles SET enabled = ? WHERE id = ?", *e, id);
    // The list replaces the old one as a whole. Leaving the field out keeps the permissions, while
    // an empty list removes them all.
    if (b.contains("permissions")) {
      auto keys = http::fields::idList(b, {"permissions", "平台权限"}, {.maxItems = 200, .maxLength = 80});
      // Rebuilt from the catalogue so that a mistyped key is refused as invalid input instead of
      // being stored without effect.
      std::set<std::string> known;
      for (auto& page : catalogue())
        for (auto& i : page.items) known.insert(i.id);
      for (auto& k : keys.value_or(std::vector<std::string>{})) {
        if (!known.count(k)) throw http::fields::invalid("权限「" + k + "」不存在");
        // An unknown key is reported as invalid and a known one beyond the caller's reach as
        // forbidden, hence the order of these two tests.
        if (!mayGrant(p, k)) throw http::forbidden("只能委派自己已有的权限，「" + k + "」超出您的授权范围");
      }
      // Reached after the whole list has been accepted. Nothing is removed here that the caller
      // could not grant again, since mayEdit() has already covered the keys the role held.
      exec(db, "DELETE FROM platform_role_permissions WHERE role_id = ?", id);
      for (auto& k : keys.value_or(std::vector<std::string>{}))
        exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES (?, ?)", id, k);
    }
    // Re-read so that `permissions` and `canEdit` reflect the stored keys after the change.
    json next = roleJson(db, p, id);
    c.audit("platform-role.update", id, {{"name", next["name"]}, {"enabled", next["enabled"]}, {"permissions", next["permissions"]}});
    return Response::ok(next);
  });
}

}  // namespace

// The single entry point of the module. The role routes are registered here, those for users and
// API keys by their own functions.
app::Module module() {
  app::Module m;
  m.name = "admin";
  m.routes = [](app::Api& api) {
    const auto P = app::Workspace::Platform;
    api.get("/saas/platform-roles", {.permission = "platform.roles.view", .workspace = P}, list);
    api.post("/saas/platform-roles", {.permission = "platform.roles.manage", .workspace = P}, create);
    api.patch("/saas/platform-roles/{id}", {.permission = "platform.roles.manage", .workspace = P}, update);
    userRoutes(api);
    apiKeyRoutes(api);
  };
  return m;
}

}  // namespace qc::admin
