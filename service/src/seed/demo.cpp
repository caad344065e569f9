/*
 * Fills a fresh database with a small demo world, one insert after another. Rows that others name
 * go in first: platform profile and permissions, then tenants, their roles, the users, and last
 * the memberships that tie users to tenants and roles. Ids are fixed strings, so later steps refer
 * to earlier rows by literal, and a renamed id must change wherever it is repeated. The module
 * hands this seeding step to the app and registers nothing else.
 */
#include "seed/demo.h"

#include "auth/permissions.h"

namespace qc::seed {

using store::exec;

namespace {

// One row of the user list below. A null platformRole or homeTenant ends up as NULL in its column,
// so null means "none" rather than an empty id.
struct DemoUser {
  const char* id;
  const char* username;
  const char* displayName;
  const char* kind;
  const char* platformRole;  // or nullptr
  const char* homeTenant;    // or nullptr
  bool mustChange;
};

void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  // Read once, so the seeded rows share a single timestamp; only memberships are shifted from it.
  const auto now = ctx.now();

  exec(db,
       "INSERT INTO platform_profile (id, name, phone, wechat, email, hours, registration_open, updated_at) VALUES (1, "
       "'晴川号商工作台', '400-820-6688', 'qingchuan-kefu', 'support@qingchuan.example', '工作日 9:00–18:00', 1, ?)",
       now);
  // The defaults and the two tenants' own grants further down are filled from the same key list,
  // so a permission added there reaches both without a change here.
  for (auto& k : auth::tenantPermissionKeys())
    exec(db, "INSERT INTO tenant_admin_defaults (permission) VALUES (?)", k);

  // A platform role with only part of the operator's abilities.
  exec(db, "INSERT INTO platform_roles (id, name, enabled, sort, created_at) VALUES ('pr_ops', '运营专员', 1, 1, ?)", now);
  for (const char* k : {"platform.tenants.view", "platform.plans.view", "platform.tasks.view", "platform.catalog.view",
                        "platform.agent", "platform.operation-logs.view"})
    exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_ops', ?)", std::string(k));

  struct Tenant { const char* id; const char* code; const char* name; const char* shortName; const char* contact;
                  const char* phone; const char* address; const char* intro; };
  const Tenant tenants[] = {
      {"t_xinghe", "xinghe", "星河数码科技有限公司", "星河数码", "王海", "13800138000", "杭州市滨江区网商路 599 号",
       "专注手游账号回收与寄售"},
      {"t_yunfan", "yunfan", "云帆游戏商行", "云帆", "陈帆", "13900139000", "成都市高新区天府大道 88 号",
       "端游与手游账号交易"},
  };
  // Both tenants start as active and hold the complete set of tenant permissions; what a single
  // employee may do is narrowed by the roles below.
  for (auto& t : tenants) {
    exec(db,
         "INSERT INTO tenants (id, code, name, status, short_name, contact, phone, address, intro, created_at, updated_at) "
         "VALUES (?, ?, ?, 'active', ?, ?, ?, ?, ?, ?, ?)",
         t.id, t.code, t.name, t.shortName, t.contact, t.phone, t.address, t.intro, now, now);
    for (auto& k : auth::tenantPermissionKeys())
      exec(db, "INSERT INTO tenant_permissions (tenant_id, permission) VALUES (?, ?)", t.id, k);
  }

  // Writes an enabled role, then one row per permission key. The tenant id is repeated in the
  // permission rows, so it has to be the tenant that owns the role.
  auto role = [&](const char* id, const char* tenant, const char* name, const char* description, int sort,
                  std::initializer_list<const char*> keys) {
    exec(db,
         "INSERT INTO tenant_roles (id, tenant_id, name, description, enabled, sort, created_at) VALUES (?, ?, ?, ?, 1, "
         "?, ?)",
         id, tenant, name, description, sort, now);
    for (const char* k : keys)
      exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES (?, ?, ?)", tenant, id,
           std::string(k));
  };
  role("r_xinghe_viewer", "t_xinghe", "查看员", "只能查看账号库存", 1, {"account.view"});
  role("r_xinghe_sales", "t_xinghe", "销售", "上架、改价与售出", 2,
       {"dashboard.view", "account.view", "account.create", "account.edit", "account.sell", "account.listing-create",
        "account.listing-review", "account.listing-withdraw", "account.sales-view", "platforms.view"});
  // Sells and handles after-sale cases; sees no costs and settles nothing.
  role("r_xinghe_seller", "t_xinghe", "销售专员", "上架、出售与售后，不含成本与结算", 3,
       {"dashboard.view", "statistics.view", "account.view", "account.sell", "account.listing-create",
        "account.listing-review", "account.listing-withdraw", "account.sales-view", "account.sales-update",
        "account.sales-revoke", "account.after-sale-view", "account.after-sale-create", "account.after-sale-handle",
        "account.after-sale-cancel", "platforms.view"});
  // No membership below uses this role: the only member of t_yunfan is its admin. It is there to
  // be assigned by hand.
  role("r_yunfan_stock", "t_yunfan", "仓管", "入库与整理", 1,
       {"dashboard.view", "account.view", "account.create", "account.edit", "account.organize", "account.import"});

  // The two platform accounts have no home tenant, and only u_ops carries a platform role.
  // u_newbie is the one account with mustChange set, which shows the forced change of credentials.
  const DemoUser users[] = {
      {"u_operator", "operator", "平台超管", "super_admin", nullptr, nullptr, false},
      {"u_ops", "ops", "运营小周", "platform_user", "pr_ops", nullptr, false},
      {"u_merchant", "merchant", "王海", "tenant_admin", nullptr, "t_xinghe", false},
      {"u_clerk", "clerk", "李晓查", "employee", nullptr, "t_xinghe", false},
      {"u_newbie", "newbie", "新同事", "employee", nullptr, "t_xinghe", true},
      {"u_multi", "multi", "陈多多", "employee", nullptr, "t_xinghe", false},
      {"u_seller", "seller", "赵售", "employee", nullptr, "t_xinghe", false},
  };
  for (auto& u : users) {
    // The hash comes from the seed context, worked out for this id and username, so no password is
    // written here.
    const std::string hash = ctx.demoPasswordHash(u.id, u.username);
    store::Statement st(db,
                         "INSERT INTO users (id, username, display_name, password_hash, kind, platform_role_id, "
                         "home_tenant_id, must_change_credentials, created_at, updated_at, password_changed_at) VALUES "
                         "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Binding starts at placeholder 1, which puts platform_role_id at 6 and home_tenant_id at 7.
    // Both are bound as NULL first and overwritten below when the user has a value. Adding a
    // column before them in the INSERT means changing those two numbers as well.
    store::bindAll(st, 1, u.id, u.username, u.displayName, hash, u.kind, nullptr, nullptr, u.mustChange, now, now, now);
    if (u.platformRole) st.bind(6, u.platformRole);
    if (u.homeTenant) st.bind(7, u.homeTenant);
    st.exec();
  }
  // Adds a user to a tenant with at most one role. The order is added to the timestamp so that
  // created_at differs from row to row: u_multi joins t_xinghe at now + 3 and t_yunfan at now + 4,
  // which keeps a sort by that column stable.
  auto member = [&](const char* tenant, const char* user, bool admin, const char* roleId, int order) {
    exec(db, "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES (?, ?, ?, ?)", tenant, user, admin,
         now + order);
    // The admins are passed a null role and get no membership_roles row; is_admin alone marks
    // them.
    if (roleId)
      exec(db, "INSERT INTO membership_roles (tenant_id, user_id, role_id) VALUES (?, ?, ?)", tenant, user, std::string(roleId));
  };
  member("t_xinghe", "u_merchant", true, nullptr, 0);
  member("t_xinghe", "u_clerk", false, "r_xinghe_viewer", 1);
  member("t_xinghe", "u_newbie", false, "r_xinghe_sales", 2);
  member("t_xinghe", "u_multi", false, "r_xinghe_sales", 3);
  // The same user is a salesperson in t_xinghe and the admin here, so one sign-in covers switching
  // between two companies with different rights.
  member("t_yunfan", "u_multi", true, nullptr, 4);
  member("t_xinghe", "u_seller", false, "r_xinghe_seller", 5);
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "seed";
  m.seed = seedDemo;
  return m;
}

}  // namespace qc::seed
