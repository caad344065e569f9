#include "organisation/organisation.h"

#include "organisation/search_groups.h"

namespace qc::organisation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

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

Response listDepartments(Call& c) {
  const std::string tenant = c.tenantId();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db,
                    "SELECT id, name, parent_id, enabled, sort_order FROM departments WHERE tenant_id = ? "
                    "ORDER BY COALESCE(sort_order, 0), id",
                    tenant);
    while (st.executeStep()) {
      json d = {{"id", st.getColumn(0).getString()},
                {"name", st.getColumn(1).getString()},
                {"parentId", st.getColumn(2).getString()},
                {"enabled", st.getColumn(3).getInt() != 0}};
      if (!st.getColumn(4).isNull()) d["sortOrder"] = st.getColumn(4).getInt64();
      items.push_back(std::move(d));
    }
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

Response listEmployees(Call& c) {
  const std::string tenant = c.tenantId();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // A department of another tenant never shows, whatever a row points at.
    auto st = query(db,
                    "SELECT u.id, u.username, u.display_name, u.avatar, COALESCE(d.id, ''), "
                    "CASE WHEN COALESCE(e.enabled, 1) <> 0 AND u.enabled <> 0 THEN 1 ELSE 0 END, COALESCE(m.role_id, '') "
                    "FROM memberships m JOIN users u ON u.id = m.user_id "
                    "LEFT JOIN employees e ON e.tenant_id = m.tenant_id AND e.user_id = m.user_id "
                    "LEFT JOIN departments d ON d.id = e.department_id AND d.tenant_id = m.tenant_id "
                    "WHERE m.tenant_id = ? AND m.is_admin = 0 ORDER BY m.created_at, u.id",
                    tenant);
    while (st.executeStep()) {
      const std::string username = st.getColumn(1).getString();
      std::string name = st.getColumn(2).getString();
      if (name.empty()) name = username;
      json roles = json::array();
      if (const std::string role = st.getColumn(6).getString(); !role.empty()) roles.push_back(role);
      items.push_back({{"id", st.getColumn(0).getString()},
                       {"name", name},
                       {"displayName", name},
                       {"username", username},
                       {"avatar", st.getColumn(3).getString()},
                       {"departmentId", st.getColumn(4).getString()},
                       {"enabled", st.getColumn(5).getInt() != 0},
                       {"roles", std::move(roles)}});
    }
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  struct Dept { const char* id; const char* tenant; const char* name; const char* parent; bool enabled; int sort; };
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

app::Module module() {
  app::Module m;
  m.name = "organisation";
  m.migrations = addMigrations;
  m.routes = [](app::Api& api) {
    const auto T = app::Workspace::Tenant;
    api.get("/departments", {.permission = "departments.view", .workspace = T}, listDepartments);
    // The catalogue lists employees for whoever sees the stock; the organisation page for its own holders.
    api.get("/employees", {.anyOf = {"account.view", "departments.view"}, .workspace = T}, listEmployees);
  };
  m.seed = seedDemo;
  m.searchGroups = addSearchGroups;
  return m;
}

}  // namespace qc::organisation
