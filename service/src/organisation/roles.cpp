/*
 * Serves the endpoints through which a company edits its own roles and the permission keys they
 * grant. A fixed catalogue in code lays out the matrix, while the roles, their keys and the keys
 * the company holds are read from the database, filtered by the tenant of the call. The handlers
 * do their database work inside one read or write callback, and the writing ones add their audit
 * entry in it. Saving policies replaces the stored key set of a role, and reordering rewrites the
 * sort numbers that rolesOf and createRole rely on.
 */
#include "organisation/roles.h"

#include <algorithm>
#include <map>
#include <set>

#include "app/app.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::organisation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// These structs hold bare pointers to string literals, which live as long as the program, so
// nothing here owns text. Filling them from a temporary string would leave dangling pointers.
struct Item { const char* id; const char* label; };
// An empty groupId means the page stands alone in its section. Pages that share a groupId, such as
// accounts and sales, repeat the same groupTitle.
struct Page { const char* id; const char* title; const char* groupId; const char* groupTitle; std::vector<Item> items; };
struct Section { const char* title; std::vector<Page> pages; };

// What a company role can be given, laid out as the matrix shows it.
const std::vector<Section>& catalogue() {
  // Built once, on the first call, and handed out by reference afterwards. The item ids are
  // compared as exact strings with the permissions stored for the company, so renaming one here
  // detaches it from the rows already saved.
  static const std::vector<Section> sections = {
      {"工作台",
       {{"dashboard", "工作台", "", "", {{"dashboard.view", "查看工作台"}}},
        {"statistics", "统计报表", "", "", {{"statistics.view", "查看统计"}}}}},
      {"账号管理",
       {{"accounts", "账号列表", "accounts", "账号管理",
         {{"account.view", "查看账号"}, {"account.create", "新增账号"}, {"account.edit", "编辑账号"},
          {"account.batch", "批量操作"}, {"account.organize", "整理账号"}, {"account.import", "导入账号"},
          {"account.export", "导出账号"}, {"account.cost", "查看成本"}, {"account.credentials", "查看账号密码"},
          {"account.screenshots", "管理截图"}, {"account.mark-problem", "标记问题号"}, {"account.void", "作废账号"},
          {"account.restore", "恢复账号"}, {"account.void-restore", "恢复作废号"}}},
        {"listings", "上架管理", "accounts", "账号管理",
         {{"account.sell", "出售账号"}, {"account.listing-create", "创建上架"}, {"account.listing-review", "审核上架"},
          {"account.listing-withdraw", "下架"}}},
        {"recovery", "回收管理", "accounts", "账号管理",
         {{"account.recovery-view", "查看回收"}, {"account.recovery-complete", "完成回收"},
          {"account.recovery-return", "回收退回"}, {"account.recovery-settle", "回收结算"}}},
        {"sales", "销售记录", "accounts", "账号管理",
         {{"account.sales-view", "查看销售"}, {"account.sales-update", "修改销售"}, {"account.sales-settle", "销售结算"},
          {"account.sales-revoke", "撤销销售"}}},
        {"after-sale", "售后管理", "accounts", "账号管理",
         {{"account.after-sale-view", "查看售后"}, {"account.after-sale-create", "发起售后"},
          {"account.after-sale-handle", "处理售后"}, {"account.after-sale-cancel", "取消售后"}}}}},
      {"游戏与字典",
       {{"games", "游戏列表", "", "", {{"games.view", "查看游戏"}, {"attributes.view", "查看属性"}}},
        {"game-servers", "游戏区服", "", "", {{"game-servers.view", "查看区服"}}},
        {"dictionary", "业务字典", "", "", {{"dictionary-items.view", "查看字典"}, {"dictionary-items.manage", "管理字典"}}}}},
      {"店铺与销售",
       {{"platforms", "店铺管理", "", "",
         {{"platforms.view", "查看店铺"}, {"platforms.manage", "管理店铺"}, {"platforms.sync", "同步店铺"}}},
        {"auto-pricing", "自动调价", "", "", {{"auto-pricing.view", "查看调价"}, {"auto-pricing.manage", "管理调价"}}},
        {"selection", "选号商城", "", "", {{"selection.view", "查看选号"}, {"selection.manage", "管理选号"}}}}},
      {"企业管理",
       {{"company", "企业信息", "", "", {{"company.view", "查看企业信息"}, {"company.manage", "编辑企业信息"}}},
        {"organization", "组织架构", "", "",
         {{"departments.view", "查看组织"}, {"departments.manage", "管理部门"}, {"users.manage", "管理人员"}}},
        {"roles", "角色管理", "", "", {{"roles.manage", "管理角色"}}}}},
  };
  return sections;
}

std::set<std::string> catalogueKeys() {
  std::set<std::string> keys;
  for (auto& s : catalogue())
    for (auto& p : s.pages)
      for (auto& i : p.items) keys.insert(i.id);
  return keys;
}

// Items beyond what the company holds are shown but cannot be given.
json catalogueJson(const std::set<std::string>& tenantKeys) {
  // Starts as an explicit array so that an empty list is sent as [] and not as null; pages and
  // items do the same.
  json sections = json::array();
  for (auto& s : catalogue()) {
    json pages = json::array();
    for (auto& p : s.pages) {
      json items = json::array();
      for (auto& i : p.items) {
        json item = {{"id", i.id}, {"label", i.label}};
        // The flag is written only for keys the company lacks, so a reader must take a missing
        // "disabled" as false.
        if (!tenantKeys.count(i.id)) item["disabled"] = true;
        items.push_back(std::move(item));
      }
      json page = {{"id", p.id}, {"title", p.title}, {"items", std::move(items)}};
      // Looks at the first character: an empty literal starts with the terminating zero, so an
      // ungrouped page gets neither group field.
      if (*p.groupId) {
        page["groupId"] = p.groupId;
        page["groupTitle"] = p.groupTitle;
      }
      pages.push_back(std::move(page));
    }
    sections.push_back({{"title", s.title}, {"pages", std::move(pages)}});
  }
  return sections;
}

// Reads columns by position, so a query handed to it must select id, name, description and enabled
// in that order, as rolesOf and updateRole do.
json roleJson(store::Statement& st) {
  return {{"id", st.getColumn(0).getString()},
          {"name", st.getColumn(1).getString()},
          {"description", st.getColumn(2).getString()},
          {"enabled", st.getColumn(3).getInt() != 0}};
}

json rolesOf(store::Db& db, const std::string& tenant) {
  json roles = json::array();
  // created_at and id break ties between equal sort numbers, which keeps the order the same from
  // one call to the next.
  auto st = query(db, "SELECT id, name, description, enabled FROM tenant_roles WHERE tenant_id = ? ORDER BY sort, created_at, id",
                  tenant);
  while (st.executeStep()) roles.push_back(roleJson(st));
  return roles;
}

// Maps role id to its keys in two passes, first the roles and then their permission rows.
std::map<std::string, std::set<std::string>> policiesOf(store::Db& db, const std::string& tenant) {
  std::map<std::string, std::set<std::string>> out;
  // Indexing the map creates an empty set, so a role without permissions still has an entry.
  // Without this pass savePolicies would report such a role as not found.
  auto r = query(db, "SELECT id FROM tenant_roles WHERE tenant_id = ?", tenant);
  while (r.executeStep()) out[r.getColumn(0).getString()];
  // A role_id that appears only in the permission table gets an entry here as well.
  auto st = query(db, "SELECT role_id, permission FROM tenant_role_permissions WHERE tenant_id = ?", tenant);
  while (st.executeStep()) out[st.getColumn(0).getString()].insert(st.getColumn(1).getString());
  return out;
}

json policiesJson(const std::map<std::string, std::set<std::string>>& policies) {
  json out = json::object();
  // The set is already sorted, so the same policies give the same array order on each call.
  for (auto& [role, keys] : policies) out[role] = json(std::vector<std::string>(keys.begin(), keys.end()));
  return out;
}

// The company's ceiling: it decides which catalogue items are disabled and which keys savePolicies
// lets a role gain.
std::set<std::string> tenantKeysOf(store::Db& db, const std::string& tenant) {
  std::set<std::string> keys;
  auto st = query(db, "SELECT permission FROM tenant_permissions WHERE tenant_id = ?", tenant);
  while (st.executeStep()) keys.insert(st.getColumn(0).getString());
  return keys;
}

// Gathers the matrix, the keys per role and the ordered role list in one response, so the page can
// be drawn from a single request.
Response overview(Call& c) {
  const std::string tenant = c.tenantId();
  return c.app().db().read([&](store::Db& db) {
    return Response::ok({{"catalog", catalogueJson(tenantKeysOf(db, tenant))},
                         {"policies", policiesJson(policiesOf(db, tenant))},
                         {"roles", rolesOf(db, tenant)}});
  });
}

const http::fields::Field kName{"name", "角色名称"};
const http::fields::Field kDescription{"description", "角色说明"};

// Shared by createRole and updateRole, so the limit of 40 characters and the demand for a name are
// the same in both.
std::string roleName(const json& b) {
  return http::fields::text(b, kName, {.maxChars = 40, .required = true}).value_or("");
}

// The whole map of every role's keys. The built-in roles are not the company's to set; a key may be
// added only when the company holds it and the caller holds it too, while keys a role already had stay.
Response savePolicies(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  if (!b.contains("policies") || !b["policies"].is_object()) throw http::fields::invalid("权限配置格式不正确");
  const auto& caller = c.principal();
  return c.app().db().write([&](store::Db& db) {
    auto policies = policiesOf(db, tenant);
    const auto tenantKeys = tenantKeysOf(db, tenant);
    json changed = json::array();
    // Only roles named in the body are looked at; a role left out of it keeps its stored keys.
    for (auto& [roleId, keysJson] : b["policies"].items()) {
      // The built-in ids are skipped without an error, so a client may send back the whole map it
      // was given.
      if (roleId == "tenant_admin" || roleId == "super_admin") continue;
      auto current = policies.find(roleId);
      if (current == policies.end()) throw http::notFound("角色不存在或已被删除，请刷新后重试");
      // The bare list is wrapped in an object because idList looks its field up by name.
      auto keys = http::fields::idList(json{{"keys", keysJson}}, {"keys", "权限"}, {.maxItems = 500, .maxLength = 80});
      std::set<std::string> next(keys->begin(), keys->end());
      // Only added keys are checked. With stored keys {a, b} and a sent list {b, c}, b passes
      // because the role has it, c must be held by both company and caller, and a is dropped by
      // the rewrite below.
      for (auto& k : next) {
        if (current->second.count(k)) continue;
        if (!tenantKeys.count(k)) throw http::fields::invalid("权限「" + k + "」超出本租户的权限范围");
        if (!caller.can(k)) throw http::forbidden("不能授予自己没有的权限「" + k + "」");
      }
      // An unchanged role is neither rewritten nor named in the audit entry.
      if (next == current->second) continue;
      // The stored set is replaced as a whole: the old rows go first, then the new set is
      // inserted, so keys missing from it need no separate removal.
      exec(db, "DELETE FROM tenant_role_permissions WHERE tenant_id = ? AND role_id = ?", tenant, roleId);
      for (auto& k : next)
        exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES (?, ?, ?)", tenant, roleId, k);
      // Keeps the map in step with the table, since the response is built from the map and not
      // read again. The set is moved from, so it must not be used after this line.
      current->second = std::move(next);
      changed.push_back(roleId);
    }
    c.audit("role.permissions", "", {{"roles", changed}});
    return Response::ok({{"policies", policiesJson(policies)}});
  });
}

Response createRole(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string name = roleName(b);
  const std::string description =
      http::fields::text(b, kDescription, {.maxChars = 200, .multiLine = true}).value_or("");
  const auto now = c.app().clock().now();
  const std::string id = "r_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    // A new role goes to the end of the list. COALESCE turns the NULL of an empty table into 0, so
    // the first role gets sort 1; after sorts 1, 2 and 3 the next one gets 4.
    auto s = query(db, "SELECT COALESCE(MAX(sort), 0) FROM tenant_roles WHERE tenant_id = ?", tenant);
    s.executeStep();
    const auto sort = s.getColumn(0).getInt64() + 1;
    exec(db,
         "INSERT INTO tenant_roles (id, tenant_id, name, description, enabled, sort, created_at) VALUES (?, ?, ?, ?, 1, ?, ?)",
         id, tenant, name, description, sort, now);
    c.audit("role.create", id, {{"name", name}});
    return Response::created({{"id", id}, {"name", name}, {"description", description}, {"enabled", true}});
  });
}

// A partial update: the stored row is loaded as JSON, the fields that were sent are laid over it,
// and the whole row is written back. The same object is the response, so it shows the saved
// values.
Response updateRole(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    auto st = query(db, "SELECT id, name, description, enabled FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::notFound("角色不存在或已被删除");
    json role = roleJson(st);
    // Asking whether the field was sent comes first because roleName treats the name as required;
    // without it a request that only switches enabled would be asked for a name.
    if (http::fields::sent(b, kName)) role["name"] = roleName(b);
    if (http::fields::sent(b, kDescription))
      role["description"] = http::fields::text(b, kDescription, {.maxChars = 200, .multiLine = true}).value_or("");
    if (auto enabled = http::fields::flag(b, {"enabled", "启用"})) role["enabled"] = *enabled;
    exec(db, "UPDATE tenant_roles SET name = ?, description = ?, enabled = ? WHERE tenant_id = ? AND id = ?",
         role["name"].get<std::string>(), role["description"].get<std::string>(), role["enabled"].get<bool>(), tenant, id);
    c.audit("role.update", id, {{"name", role["name"]}, {"enabled", role["enabled"]}});
    return Response::ok(role);
  });
}

Response deleteRole(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    auto st = query(db, "SELECT name FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::notFound("角色不存在或已被删除");
    const std::string name = st.getColumn(0).getString();
    // Assignments block the deletion. The count stands in the same write callback as the deletes
    // and is quoted in the message, so the user knows how many people must lose the role first.
    auto held = query(db, "SELECT COUNT(*) FROM membership_roles WHERE tenant_id = ? AND role_id = ?", tenant, id);
    held.executeStep();
    if (const auto n = held.getColumn(0).getInt64(); n > 0)
      throw http::conflict("ROLE_IN_USE", "角色「" + name + "」仍分配给 " + std::to_string(n) + " 位用户，请先移除分配");
    // Removes the permission rows too, because policiesOf makes an entry for any role_id it finds
    // there and would go on listing the deleted role.
    exec(db, "DELETE FROM tenant_role_permissions WHERE tenant_id = ? AND role_id = ?", tenant, id);
    exec(db, "DELETE FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, id);
    c.audit("role.delete", id, {{"name", name}});
    return Response::noContent();
  });
}

// The complete order of the custom roles: a list that misses or adds one was made from an old view.
Response reorder(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  auto order = http::fields::idList(b, {"order", "角色顺序"});
  if (!order) throw http::fields::invalid("请提供角色顺序");
  return c.app().db().write([&](store::Db& db) {
    std::set<std::string> known;
    auto st = query(db, "SELECT id FROM tenant_roles WHERE tenant_id = ?", tenant);
    while (st.executeStep()) known.insert(st.getColumn(0).getString());
    // The set comparison finds missing and foreign ids, the size comparison finds repeats: [a, b,
    // a] makes the same set as {a, b} but has three entries against two.
    if (std::set<std::string>(order->begin(), order->end()) != known || order->size() != known.size())
      throw http::conflict("ROLE_ORDER_STALE", "角色列表已变化，请刷新后重试");
    // Positions are stored from 1 without gaps, so with three roles they become 1, 2 and 3, and
    // createRole continues with 4.
    for (std::size_t i = 0; i < order->size(); ++i)
      exec(db, "UPDATE tenant_roles SET sort = ? WHERE tenant_id = ? AND id = ?", static_cast<std::int64_t>(i + 1), tenant,
           (*order)[i]);
    c.audit("role.order", "", {{"order", *order}});
    return Response::ok({{"roles", rolesOf(db, tenant)}});
  });
}

}  // namespace

// Gives other code the same layout for a set of keys it supplies itself, without reading the
// database.
json permissionCatalogue(const std::set<std::string>& grantable) { return catalogueJson(grantable); }

void roleRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  // One set of options serves the whole group, so even reading the matrix needs roles.manage in a
  // tenant workspace.
  const app::RouteOptions manage{.permission = "roles.manage", .workspace = T};
  api.get("/role-permissions", manage, overview);
  api.put("/role-permissions", manage, savePolicies);
  api.post("/role-permissions/roles", manage, createRole);
  api.patch("/role-permissions/roles/{id}", manage, updateRole);
  api.del("/role-permissions/roles/{id}", manage, deleteRole);
  api.put("/role-permissions/order", manage, reorder);
}

}  // namespace qc::organisation
