/*
 * Serves a company's department tree and its employee list, and assembles the organisation module
 * from these and the company, employee, role and search group parts. Departments form a tree
 * through parent_id, which the database does not enforce, so the handlers keep it sound:
 * checkParent refuses unknown parents and loops, and deletion is refused while anything still
 * hangs below. Each change does its checks, its write and its audit entry in one write call.
 * Queries are bound to the caller's tenant, so an id from another company counts as not found.
 */
#include "organisation/organisation.h"

#include <map>
#include <set>

#include "http/fields.h"
#include "util/encoding.h"

#include "organisation/company.h"
#include "organisation/employees.h"
#include "organisation/roles.h"
#include "organisation/search_groups.h"

namespace qc::organisation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// Step 1 of the "organisation" migrations; addCompanyMigrations adds step 2. parent_id has no
// foreign key, so its validity rests on checkParent and deleteDepartment. sort_order may be null,
// meaning that no order was given.
void addMigrations(store::Migrations& m) {
  m.add("organisation", 1, R"SQL(
-- parent_id is '' for a top department; a missing or cyclic parent is tolerated (shown as a top one).
CREATE TABLE departments (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  parent_id TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX departments_tenant ON departments(tenant_id, sort_order, id);
-- The company's side of a membership; a member without a row is an enabled employee without a department.
CREATE TABLE employees (
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  department_id TEXT REFERENCES departments(id) ON DELETE SET NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, user_id),
  FOREIGN KEY (tenant_id, user_id) REFERENCES memberships(tenant_id, user_id) ON DELETE CASCADE
);
CREATE INDEX employees_department ON employees(department_id);
)SQL");
}

// Declared ahead because listDepartments uses it before its definition.
json departmentJson(store::Statement& st);

Response listDepartments(Call& c) {
  const std::string tenant = c.tenantId();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // A department without a sort order sorts as 0, level with those set to 0, and the id settles
    // ties so that the order is stable. The list is flat; the tree has to be built from parentId.
    auto st = query(db,
                    "SELECT id, name, parent_id, enabled, sort_order FROM departments WHERE tenant_id = ? "
                    "ORDER BY COALESCE(sort_order, 0), id",
                    tenant);
    while (st.executeStep()) items.push_back(departmentJson(st));
    // The size is taken before items is moved into the answer, as it could not be relied on
    // afterwards.
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

// Expects the columns id, name, parent_id, enabled, sort_order in this order, so both queries that
// feed it must keep to it. A null sort_order leaves the key out, and updateDepartment relies on
// that to write null back.
json departmentJson(store::Statement& st) {
  json d = {{"id", st.getColumn(0).getString()},
            {"name", st.getColumn(1).getString()},
            {"parentId", st.getColumn(2).getString()},
            {"enabled", st.getColumn(3).getInt() != 0}};
  if (!st.getColumn(4).isNull()) d["sortOrder"] = st.getColumn(4).getInt64();
  return d;
}

const http::fields::Field kDeptName{"name", "名称"};
const http::fields::Field kParent{"parentId", "上级部门"};
const http::fields::Field kEnabled{"enabled", "启用"};
const http::fields::Field kSort{"sortOrder", "排序"};

// A parent must be a department of the same company and never the department itself or one below it.
void checkParent(store::Db& db, const std::string& tenant, const std::string& id, const std::string& parent) {
  // An empty parent means a top department, which can break no rule.
  if (parent.empty()) return;
  // The company's whole tree is loaded with one query, so the walk below needs none for each
  // level.
  std::map<std::string, std::string> parents;
  auto st = query(db, "SELECT id, parent_id FROM departments WHERE tenant_id = ?", tenant);
  while (st.executeStep()) parents[st.getColumn(0).getString()] = st.getColumn(1).getString();
  if (!parents.count(parent)) throw http::fields::invalid(kParent, "不存在或已被删除");
  // Stored data may already contain a loop. Remembering the visited ids ends the walk there
  // instead of running forever.
  std::set<std::string> seen;
  // Climbs from the new parent to the top. If B is under A and A is to move under B, the walk
  // visits B, then A, which is the department being moved, so it is refused. An id equal to the
  // parent is caught in the first round. A new department passes an empty id, because nothing can
  // be below it yet.
  for (std::string at = parent; !at.empty() && parents.count(at) && seen.insert(at).second; at = parents[at])
    if (!id.empty() && at == id) throw http::fields::invalid("不能把部门移到它自己或它的下级部门之下");
}

Response createDepartment(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string name = http::fields::text(b, kDeptName, {.maxChars = 50, .required = true}).value_or("");
  const std::string parent = http::fields::text(b, kParent, {.maxChars = 64}).value_or("");
  const bool enabled = http::fields::flag(b, kEnabled).value_or(true);
  // Stays empty when no order was sent, which is different from a sent 0.
  const auto sort = http::fields::whole(b, kSort, {.min = 0, .max = 1000000});
  const auto now = c.app().clock().now();
  const std::string id = "d_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    // Checked in the same transaction as the insert, so the parent cannot be deleted in between.
    checkParent(db, tenant, "", parent);
    store::Statement ins(db,
                         "INSERT INTO departments (id, tenant_id, name, parent_id, enabled, sort_order, created_at, updated_at) "
                         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // sort_order is the sixth placeholder. It is bound as null first and bound again below if a
    // number was sent; a sent 0 is stored as 0, since the test asks whether there is a value.
    store::bindAll(ins, 1, id, tenant, name, parent, enabled, nullptr, now, now);
    if (sort) ins.bind(6, *sort);
    ins.exec();
    c.audit("department.create", id, {{"name", name}, {"parentId", parent}});
    // Built from the values just written, in the same shape as departmentJson, including the
    // absent sortOrder.
    json d = {{"id", id}, {"name", name}, {"parentId", parent}, {"enabled", enabled}};
    if (sort) d["sortOrder"] = *sort;
    return Response::created(d);
  });
}

// Loads the stored department, lays the sent fields over it and writes every editable column back.
// Reading and writing share one transaction, so a change made in between by another request cannot
// be overwritten with old values.
Response updateDepartment(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    auto st = query(db, "SELECT id, name, parent_id, enabled, sort_order FROM departments WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::notFound("部门不存在或已被删除");
    json d = departmentJson(st);
    if (http::fields::sent(b, kDeptName)) d["name"] = http::fields::text(b, kDeptName, {.maxChars = 50, .required = true}).value_or("");
    // Sending an empty parentId moves the department to the top, while leaving it out keeps the
    // parent. The department's own id is passed on so that checkParent can detect a loop.
    if (b.contains(kParent.key)) {
      const std::string parent = http::fields::text(b, kParent, {.maxChars = 64}).value_or("");
      checkParent(db, tenant, id, parent);
      d["parentId"] = parent;
    }
    if (auto e = http::fields::flag(b, kEnabled)) d["enabled"] = *e;
    if (auto s = http::fields::whole(b, kSort, {.min = 0, .max = 1000000})) d["sortOrder"] = *s;
    store::Statement up(db,
                        "UPDATE departments SET name = ?, parent_id = ?, enabled = ?, sort_order = ?, updated_at = ? "
                        "WHERE tenant_id = ? AND id = ?");
    // Here sort_order is the fourth placeholder, not the sixth as in createDepartment. Because d
    // started from the stored row, an order that was not sent is bound again below; without that
    // step the null would erase it.
    store::bindAll(up, 1, d["name"].get<std::string>(), d["parentId"].get<std::string>(), d["enabled"].get<bool>(), nullptr,
                   c.app().clock().now(), tenant, id);
    if (d.contains("sortOrder")) up.bind(4, d["sortOrder"].get<std::int64_t>());
    up.exec();
    c.audit("department.update", id, {{"name", d["name"]}, {"parentId", d["parentId"]}, {"enabled", d["enabled"]}});
    return Response::ok(d);
  });
}

// Only an empty department goes: its people and sub-departments would otherwise lose their place silently.
Response deleteDepartment(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    auto st = query(db, "SELECT name FROM departments WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::notFound("部门不存在或已被删除");
    // The name is read before the delete, for the conflict messages and for the audit entry once
    // the row is gone.
    const std::string name = st.getColumn(0).getString();
    // Both counts come back in a single row that exists even when they are 0. Disabled
    // sub-departments and disabled employees count too. The employee count matters because the
    // foreign key would otherwise just set department_id to null.
    auto used = query(db,
                      "SELECT (SELECT COUNT(*) FROM departments WHERE tenant_id = ? AND parent_id = ?), "
                      "(SELECT COUNT(*) FROM employees WHERE tenant_id = ? AND department_id = ?)",
                      tenant, id, tenant, id);
    used.executeStep();
    // Sub-departments are reported first, so a department with both needs two rounds of clearing
    // before it can go.
    if (used.getColumn(0).getInt64() > 0)
      throw http::conflict("DEPARTMENT_IN_USE", "部门「" + name + "」下还有子部门，请先移走或删除子部门");
    if (used.getColumn(1).getInt64() > 0)
      throw http::conflict("DEPARTMENT_IN_USE", "部门「" + name + "」下还有人员，请先把人员调到其他部门");
    exec(db, "DELETE FROM departments WHERE tenant_id = ? AND id = ?", tenant, id);
    c.audit("department.delete", id, {{"name", name}});
    return Response::noContent();
  });
}

// Lists the members who are not administrators, oldest membership first, with the same fields and
// the same enabled rule as a single employee in employees.cpp. Change both places together, or the
// list and the answer to an edit will differ.
Response listEmployees(Call& c) {
  const std::string tenant = c.tenantId();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // A department of another tenant never shows, whatever a row points at.
    auto st = query(db,
                    "SELECT u.id, u.username, u.display_name, u.avatar, COALESCE(d.id, ''), "
                    "CASE WHEN COALESCE(e.enabled, 1) <> 0 AND u.enabled <> 0 THEN 1 ELSE 0 END "
                    "FROM memberships m JOIN users u ON u.id = m.user_id "
                    "LEFT JOIN employees e ON e.tenant_id = m.tenant_id AND e.user_id = m.user_id "
                    "LEFT JOIN departments d ON d.id = e.department_id AND d.tenant_id = m.tenant_id "
                    "WHERE m.tenant_id = ? AND m.is_admin = 0 ORDER BY m.created_at, u.id",
                    tenant);
    // Roles are fetched once for the whole company and grouped by user, which avoids a query for
    // each employee. The first push_back turns a new, null entry into an array. Users without
    // roles have no entry, so the count test below gives them an empty array instead of null.
    std::map<std::string, json> roles;
    {
      auto r = query(db,
                     "SELECT mr.user_id, mr.role_id FROM membership_roles mr JOIN tenant_roles t ON t.id = mr.role_id "
                     "WHERE mr.tenant_id = ? ORDER BY t.sort, t.id",
                     tenant);
      while (r.executeStep()) roles[r.getColumn(0).getString()].push_back(r.getColumn(1).getString());
    }
    while (st.executeStep()) {
      const std::string username = st.getColumn(1).getString();
      std::string name = st.getColumn(2).getString();
      if (name.empty()) name = username;
      items.push_back({{"id", st.getColumn(0).getString()},
                       {"name", name},
                       {"displayName", name},
                       {"username", username},
                       {"avatar", st.getColumn(3).getString()},
                       {"departmentId", st.getColumn(4).getString()},
                       {"enabled", st.getColumn(5).getInt() != 0},
                       {"roles", roles.count(st.getColumn(0).getString()) ? roles[st.getColumn(0).getString()] : json::array()}});
    }
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

// Departments go in before employees, whose rows refer to them. The tenants and the memberships of
// these users must already exist, because the tables refer to them as well.
void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  struct Dept { const char* id; const char* tenant; const char* name; const char* parent; bool enabled; int sort; };
  // The list covers the cases a page has to show: top departments, two nested under the operations
  // department, and one that is disabled.
  const Dept depts[] = {
      {"d_xinghe_ops", "t_xinghe", "运营部", "", true, 1},
      {"d_xinghe_recovery", "t_xinghe", "回收组", "d_xinghe_ops", true, 1},
      {"d_xinghe_sales", "t_xinghe", "销售组", "d_xinghe_ops", true, 2},
      {"d_xinghe_service", "t_xinghe", "客服部", "", false, 2},
      {"d_yunfan_office", "t_yunfan", "总经办", "", true, 1},
      {"d_yunfan_stock", "t_yunfan", "仓储部", "", true, 2},
  };
  for (auto& d : depts)
    exec(db,
         "INSERT INTO departments (id, tenant_id, name, parent_id, enabled, sort_order, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
         d.id, d.tenant, d.name, d.parent, d.enabled, d.sort, now, now);
  struct Emp { const char* tenant; const char* user; const char* dept; };
  const Emp emps[] = {
      {"t_xinghe", "u_clerk", "d_xinghe_recovery"},
      {"t_xinghe", "u_newbie", "d_xinghe_sales"},
      {"t_xinghe", "u_multi", "d_xinghe_sales"},
      {"t_xinghe", "u_seller", "d_xinghe_sales"},
  };
  for (auto& e : emps)
    exec(db,
         "INSERT INTO employees (tenant_id, user_id, department_id, enabled, created_at, updated_at) "
         "VALUES (?, ?, ?, 1, ?, ?)",
         e.tenant, e.user, e.dept, now, now);
}

}  // namespace

// The hooks only register things; the handlers run later, when a request arrives.
app::Module module() {
  app::Module m;
  m.name = "organisation";
  // The steps are added in the order of their numbers, 1 and then 2.
  m.migrations = [](store::Migrations& mig) {
    addMigrations(mig);
    addCompanyMigrations(mig);
  };
  // Viewing and managing departments are separate permissions. Creating and editing employees is
  // registered by employeeRoutes, while their list stays here.
  m.routes = [](app::Api& api) {
    const auto T = app::Workspace::Tenant;
    api.get("/departments", {.permission = "departments.view", .workspace = T}, listDepartments);
    // The catalogue lists employees for whoever sees the stock; the organisation page for its own holders.
    api.get("/employees", {.anyOf = {"account.view", "departments.view"}, .workspace = T}, listEmployees);
    api.post("/departments", {.permission = "departments.manage", .workspace = T}, createDepartment);
    api.patch("/departments/{id}", {.permission = "departments.manage", .workspace = T}, updateDepartment);
    api.del("/departments/{id}", {.permission = "departments.manage", .workspace = T}, deleteDepartment);
    employeeRoutes(api);
    roleRoutes(api);
    companyRoutes(api);
  };
  m.seed = seedDemo;
  m.searchGroups = addSearchGroups;
  return m;
}

}  // namespace qc::organisation
