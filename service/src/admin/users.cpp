// Accounts as their managers see them: every account for the operator, the company's own for a
// company; what the caller may do with each is computed here and checked again on every write.
#include <algorithm>
#include <set>

#include "admin/admin.h"
#include "app/audit.h"
#include "auth/access.h"
#include "auth/password.h"
#include "http/fields.h"
#include "identity/rules.h"
#include "util/encoding.h"

namespace qc::admin {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

const http::fields::Field kUsername{"username", "登录账号"};
const http::fields::Field kDisplayName{"displayName", "姓名"};
const http::fields::Field kPassword{"password", "登录密码"};
const http::fields::Field kRoles{"roles", "角色"};
const http::fields::Field kEnabled{"enabled", "启用用户"};
const http::fields::Field kRole{"role", "账号类型"};
const http::fields::Field kTenant{"tenantId", "所属租户"};

// Empty text in `platformRole` or `homeTenant` stands for a null in the database. `enabled` is the
// switch for the whole account; a company's own switch lives in the employees table and is not
// part of this.
struct Account {
  std::string id, username, displayName, kind, platformRole, homeTenant, homeTenantName;
  bool enabled = true;
};

// The left join keeps accounts that have no home company, such as platform accounts, and COALESCE
// turns their nulls into empty text.
std::optional<Account> loadAccount(store::Db& db, const std::string& id) {
  auto st = query(db,
                  "SELECT u.id, u.username, u.display_name, u.kind, COALESCE(u.platform_role_id, ''), "
                  "COALESCE(u.home_tenant_id, ''), COALESCE(t.name, ''), u.enabled FROM users u "
                  "LEFT JOIN tenants t ON t.id = u.home_tenant_id WHERE u.id = ?",
                  id);
  if (!st.executeStep()) return std::nullopt;
  return Account{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                 st.getColumn(3).getString(), st.getColumn(4).getString(), st.getColumn(5).getString(),
                 st.getColumn(6).getString(), st.getColumn(7).getInt() != 0};
}

std::set<std::string> platformRoleKeys(store::Db& db, const std::string& role) {
  std::set<std::string> keys;
  auto st = query(db, "SELECT permission FROM platform_role_permissions WHERE role_id = ?", role);
  while (st.executeStep()) keys.insert(st.getColumn(0).getString());
  return keys;
}

// A platform role may be handed out, and its holders managed, only by someone who holds all of it.
bool mayDelegate(store::Db& db, const auth::Principal& p, const std::string& role) {
  // An account without a platform role has no keys to compare, so any caller passes at this point;
  // the callers test the managing permission separately.
  if (p.superAdmin || role.empty()) return true;
  // One key the caller lacks is enough to refuse. A role without keys passes.
  for (auto& k : platformRoleKeys(db, role))
    if (!p.grants.keys.count(k)) return false;
  return true;
}

// The order matters to platformRow(), which takes the first entry as the account's role in the
// company.
std::vector<std::pair<std::string, std::string>> memberRoles(store::Db& db, const std::string& tenant, const std::string& user) {
  std::vector<std::pair<std::string, std::string>> out;
  auto st = query(db,
                  "SELECT r.id, r.name FROM membership_roles mr JOIN tenant_roles r ON r.id = mr.role_id "
                  "WHERE mr.tenant_id = ? AND mr.user_id = ? ORDER BY r.sort, r.id",
                  tenant, user);
  while (st.executeStep()) out.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
  return out;
}

// An account the company alone holds: its own employee, working for no other company.
bool companyOwns(store::Db& db, const Account& a, const std::string& tenant) {
  // Holding a membership is not enough: the account must be an employee whose home is this
  // company.
  if (a.kind != "employee" || a.homeTenant != tenant) return false;
  // Counts places in other companies. An employee of T1 who also works in T2 gives 1, so neither
  // company may edit the account, because a new name or password would reach into the other.
  auto st = query(db, "SELECT COUNT(*) FROM memberships WHERE user_id = ? AND tenant_id <> ?", a.id, tenant);
  st.executeStep();
  return st.getColumn(0).getInt64() == 0;
}

// The fields common to both views, with empty membership values so that rows have the same shape.
// platformRow() and companyRow() overwrite what they know better.
json baseJson(const Account& a) {
  return {{"id", a.id}, {"userKey", a.id}, {"username", a.username}, {"displayName", a.displayName},
          {"enabled", a.enabled}, {"tenantMembership", nullptr}, {"tenantRoleName", ""}};
}

// `roles` and `roleNames` run in parallel: entry i of one names entry i of the other.
void putRoles(json& j, const std::vector<std::pair<std::string, std::string>>& roles) {
  json ids = json::array(), names = json::array();
  for (auto& [id, name] : roles) {
    ids.push_back(id);
    names.push_back(name);
  }
  j["roles"] = std::move(ids);
  j["roleNames"] = std::move(names);
}

// ---- the operator's view ----

bool platformMayEdit(store::Db& db, const auth::Principal& p, const Account& a) {
  // Three conditions together: the permission, an account that is not a super administrator, and a
  // platform role the caller holds in full. For an account without a platform role the last one is
  // met at once.
  return p.can("platform.users.manage") && a.kind != "super_admin" && mayDelegate(db, p, a.platformRole);
}
// Differs from editing in the permission alone, so someone may reset passwords without being able
// to change accounts, or the reverse.
bool platformMayReset(store::Db& db, const auth::Principal& p, const Account& a) {
  return p.can("platform.users.reset-password") && a.kind != "super_admin" && mayDelegate(db, p, a.platformRole);
}

// One account as the operator sees it. What `roles` means follows the kind: the platform role for
// platform accounts, the home company's roles for employees, and nothing for the others.
json platformRow(store::Db& db, const auth::Principal& p, const Account& a) {
  json j = baseJson(a);
  j["role"] = a.kind;
  j["tenantId"] = a.homeTenant;
  j["tenantName"] = a.homeTenantName;
  if (a.kind == "platform_user") {
    std::vector<std::pair<std::string, std::string>> roles;
    if (!a.platformRole.empty()) {
      auto r = query(db, "SELECT name FROM platform_roles WHERE id = ?", a.platformRole);
      if (r.executeStep()) roles.emplace_back(a.platformRole, r.getColumn(0).getString());
    }
    putRoles(j, roles);
    // The form shows a single company, so the earliest membership is taken; the tenant id settles
    // ties and keeps the choice stable.
    auto m = query(db, "SELECT tenant_id, is_admin FROM memberships WHERE user_id = ? ORDER BY created_at, tenant_id LIMIT 1",
                   a.id);
    if (m.executeStep()) {
      const std::string tenant = m.getColumn(0).getString();
      // Company administrators have no row in the role tables to point to, so the fixed word
      // tenant_admin stands in; setMembership() understands the same word. Other members show
      // their first role, or empty text when they hold none.
      std::string roleId = "tenant_admin", roleName = "管理员";
      if (m.getColumn(1).getInt() == 0) {
        auto held = memberRoles(db, tenant, a.id);
        roleId = held.empty() ? "" : held.front().first;
        roleName = held.empty() ? "" : held.front().second;
      }
      j["tenantMembership"] = {{"tenantId", tenant}, {"roleId", roleId}};
      j["tenantRoleName"] = roleName;
    }
  } else if (a.kind == "employee") {
    putRoles(j, memberRoles(db, a.homeTenant, a.id));
  } else {
    putRoles(j, {});
  }
  j["canEdit"] = platformMayEdit(db, p, a);
  j["canResetPassword"] = platformMayReset(db, p, a);
  // The company place can be changed for platform accounts alone; employees and company
  // administrators are tied to a home company.
  j["canManageMembership"] = j["canEdit"].get<bool>() && a.kind == "platform_user";
  return j;
}

// ---- a company's view ----

json companyRow(store::Db& db, const auth::Principal& p, const Account& a, const std::string& tenant, bool admin,
                bool enabledHere, const std::string& tenantName) {
  json j = baseJson(a);
  // The role is judged by the place in this company, not by the account's kind. A platform account
  // that administers the company shows as tenant_admin, and a tenant_admin account without
  // administrator rights here shows as employee.
  j["role"] = admin ? "tenant_admin" : (a.kind == "employee" || a.kind == "tenant_admin") ? "employee" : "platform_user";
  j["tenantId"] = tenant;
  j["tenantName"] = tenantName;
  // Both switches must be on: one disabled by the operator stays disabled here, whatever the
  // company has set.
  j["enabled"] = a.enabled && enabledHere;
  putRoles(j, admin ? std::vector<std::pair<std::string, std::string>>{} : memberRoles(db, tenant, a.id));
  // Administrators are never editable by the company, even when their account is its own. For the
  // remaining members companyOwns() decides, and writable() applies the same ownership test when a
  // change arrives.
  const bool mine = p.can("users.manage") && !admin && companyOwns(db, a, tenant);
  j["canEdit"] = mine;
  j["canResetPassword"] = mine;
  j["canManageMembership"] = false;
  return j;
}

Response list(Call& c) {
  const auto& p = c.principal();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array(), options = json::array();
    // The route accepts either kind of permission, so each branch asks for the one that fits its
    // caller.
    if (p.platformKind()) {
      c.need("platform.users.view");
      std::vector<std::string> ids;
      // Super administrators come first, then the rest by age.
      auto st = query(db, "SELECT id FROM users ORDER BY CASE kind WHEN 'super_admin' THEN 0 ELSE 1 END, created_at, id");
      while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
      // The id was read in the same read block, so the account is expected to exist and is
      // dereferenced directly.
      for (auto& id : ids) items.push_back(platformRow(db, p, *loadAccount(db, id)));
      const bool manage = p.can("platform.users.manage");
      auto t = query(db, "SELECT id, name FROM tenants ORDER BY created_at, id");
      while (t.executeStep())
        options.push_back({{"id", t.getColumn(0).getString()}, {"name", t.getColumn(1).getString()},
                           {"canAssignMembership", manage}, {"canCreateAdmin", manage}, {"canCreateEmployee", manage}});
      return Response::ok({{"items", std::move(items)}, {"tenantOptions", std::move(options)}, {"canCreate", manage}});
    }
    c.need("users.manage");
    const std::string tenant = c.tenantId();
    struct Member { std::string id; bool admin, enabledHere; };
    std::vector<Member> members;
    // A member without an employees row counts as enabled, which is what COALESCE supplies.
    // Administrators are listed first.
    auto st = query(db,
                    "SELECT m.user_id, m.is_admin, COALESCE(e.enabled, 1) FROM memberships m "
                    "LEFT JOIN employees e ON e.tenant_id = m.tenant_id AND e.user_id = m.user_id "
                    "WHERE m.tenant_id = ? ORDER BY m.is_admin DESC, m.created_at, m.user_id",
                    tenant);
    while (st.executeStep())
      members.push_back({st.getColumn(0).getString(), st.getColumn(1).getInt() != 0, st.getColumn(2).getInt() != 0});
    for (auto& m : members)
      items.push_back(companyRow(db, p, *loadAccount(db, m.id), tenant, m.admin, m.enabledHere, p.tenantName));
    return Response::ok({{"items", std::move(items)}, {"tenantOptions", std::move(options)}, {"canCreate", p.can("users.manage")}});
  });
}

// Feeds the role picker. The operator gets platform roles, or a company's roles when `tenantId` is
// given; a company caller gets its own and has no say over the tenant.
Response roleOptions(Call& c) {
  const auto& p = c.principal();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    std::string tenant;
    if (p.platformKind()) {
      c.need("platform.users.view");
      tenant = c.query("tenantId").value_or("");
      if (tenant.empty()) {
        // System roles are left out because platformRoleOf() would refuse them anyway.
        auto st = query(db, "SELECT id, name, enabled FROM platform_roles WHERE system_role = '' ORDER BY sort, created_at, id");
        // The rows are gathered first, since mayDelegate() runs another query for each of them.
        std::vector<std::tuple<std::string, std::string, bool>> rows;
        while (st.executeStep())
          rows.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getInt() != 0);
        for (auto& [id, name, enabled] : rows)
          items.push_back({{"id", id}, {"name", name}, {"enabled", enabled}, {"canAssign", enabled && mayDelegate(db, p, id)}});
        return Response::ok({{"items", std::move(items)}});
      }
    } else {
      c.need("users.manage");
      tenant = c.tenantId();
    }
    // Shared by both kinds of caller: by now `tenant` is either the operator's choice or the
    // session's own company.
    auto st = query(db, "SELECT id, name, enabled FROM tenant_roles WHERE tenant_id = ? ORDER BY sort, id", tenant);
    while (st.executeStep()) {
      const bool enabled = st.getColumn(2).getInt() != 0;
      items.push_back({{"id", st.getColumn(0).getString()}, {"name", st.getColumn(1).getString()}, {"enabled", enabled},
                       {"canAssign", enabled}});
    }
    return Response::ok({{"items", std::move(items)}});
  });
}

// ---- writes ----

std::string newPassword(const json& b, bool required) {
  // Not trimmed, because spaces at either end are part of the password.
  const std::string password = http::fields::text(b, kPassword, {.maxChars = 200, .trim = false}).value_or("");
  // Empty means "leave it as it is" when the password is optional, as in update(). create() and
  // resetPassword() require one.
  if (password.empty() && !required) return {};
  if (password.empty()) throw http::fields::invalid("请输入登录密码");
  // A true result is a complaint. The limit is in bytes, so a Chinese character in UTF-8 counts as
  // three.
  if (identity::checkPassword(password)) throw http::fields::invalid(kPassword, "需为 8–72 字节");
  return password;
}

std::vector<std::string> companyRoles(store::Db& db, const std::string& tenant, const json& b) {
  auto roles = http::fields::idList(b, kRoles, {.maxItems = 20}).value_or(std::vector<std::string>{});
  for (auto& id : roles) {
    // The tenant is part of the lookup, so a role id belonging to another company is treated as
    // missing.
    auto st = query(db, "SELECT enabled FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::fields::invalid(kRoles, "不存在或已被删除");
  }
  return roles;
}

// Replaces the whole set, and an empty list leaves the member without roles. It checks nothing
// itself, so callers pass ids that were already matched to the tenant.
void setMemberRoles(store::Db& db, const std::string& tenant, const std::string& user, const std::vector<std::string>& roles) {
  exec(db, "DELETE FROM membership_roles WHERE tenant_id = ? AND user_id = ?", tenant, user);
  for (auto& id : roles)
    exec(db, "INSERT INTO membership_roles (tenant_id, user_id, role_id) VALUES (?, ?, ?)", tenant, user, id);
}

// At most one role is accepted, and empty text is returned when none is sent, which update() turns
// into a null. A system role looks the same as a missing one.
std::string platformRoleOf(store::Db& db, const auth::Principal& p, const json& b) {
  auto roles = http::fields::idList(b, kRoles, {.maxItems = 1}).value_or(std::vector<std::string>{});
  if (roles.empty()) return {};
  auto st = query(db, "SELECT 1 FROM platform_roles WHERE id = ? AND system_role = ''", roles.front());
  if (!st.executeStep()) throw http::fields::invalid(kRoles, "不存在或已被删除");
  // Without this a member could hand out a stronger role than their own to an account they manage.
  if (!mayDelegate(db, p, roles.front())) throw http::forbidden("只能分配自己已有权限范围内的平台角色");
  return roles.front();
}

// Used before rows that point to the tenant are written, so a bad id gives a readable message for
// the form.
void checkTenant(store::Db& db, const std::string& tenant) {
  if (tenant.empty()) throw http::fields::invalid("请选择所属租户");
  auto st = query(db, "SELECT 1 FROM tenants WHERE id = ?", tenant);
  if (!st.executeStep()) throw http::fields::invalid(kTenant, "不存在或已被删除");
}

// A platform account's place in one company: `tenant_admin` or one of the company's roles; null removes it.
void setMembership(store::Db& db, const std::string& user, const json& membership, std::int64_t now) {
  // Every company place of the account is dropped first, so it ends up with one at most. A null
  // stops right after this.
  exec(db, "DELETE FROM memberships WHERE user_id = ?", user);
  if (membership.is_null()) return;
  if (!membership.is_object()) throw http::fields::invalid("租户身份格式不正确");
  const std::string tenant = http::fields::text(membership, kTenant, {.maxChars = 64}).value_or("");
  const std::string role = http::fields::text(membership, {"roleId", "租户角色"}, {.maxChars = 64}).value_or("");
  checkTenant(db, tenant);
  if (role.empty()) throw http::fields::invalid("请选择一个租户角色");
  // tenant_admin is a reserved word, not a role id. It sets the administrator flag and no role row
  // is written.
  const bool admin = role == "tenant_admin";
  if (!admin) {
    // The role must belong to the chosen company, otherwise the account would be given rights
    // defined elsewhere.
    auto st = query(db, "SELECT 1 FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, role);
    if (!st.executeStep()) throw http::fields::invalid("租户角色不存在或已被删除");
  }
  exec(db, "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES (?, ?, ?, ?)", tenant, user, admin, now);
  if (!admin) setMemberRoles(db, tenant, user, {role});
}

Response create(Call& c) {
  const auto& p = c.principal();
  const json& b = http::body::object(c.body());
  const std::string username = http::fields::text(b, kUsername, {.maxChars = 32, .required = true}).value_or("");
  if (auto bad = identity::checkRegistrationUsername(username)) throw http::fields::invalid(kUsername, *bad);
  const std::string displayName = http::fields::text(b, kDisplayName, {.maxChars = 40, .required = true}).value_or("");
  // Hashing is slow by design, so it is done before the write begins and does not hold up the
  // database.
  const std::string hash = auth::hashPassword(newPassword(b, true));
  const bool enabled = http::fields::flag(b, kEnabled).value_or(true);
  // Without a `role` the account is an ordinary employee, the one kind a company may create.
  std::string kind = http::fields::text(b, kRole, {.maxChars = 20}).value_or("employee");
  std::string tenant = http::fields::text(b, kTenant, {.maxChars = 64}).value_or("");
  if (!p.platformKind()) {
    c.need("users.manage");
    // The form was opened in another company than the one this session now works in.
    if (tenant != c.tenantId()) throw http::conflict("TENANT_CHANGED", "当前租户已变化，请重新打开用户表单");
    // A company cannot create administrators or platform accounts, so it cannot use this route to
    // raise anyone above an employee.
    if (kind != "employee") throw http::forbidden("公司只能新增普通员工，管理员账号由超级管理员维护");
  } else {
    c.need("platform.users.manage");
    // super_admin is not among the choices, so not even the operator can create one here.
    if (kind != "employee" && kind != "tenant_admin" && kind != "platform_user")
      throw http::fields::invalid(kRole, "只能是 employee、tenant_admin 或 platform_user");
  }
  const auto now = c.app().clock().now();
  const std::string id = "u_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    auto taken = query(db, "SELECT 1 FROM users WHERE username = ?", username);
    // Checked in the same write as the insert, so that the caller gets a clear conflict naming the
    // account.
    if (taken.executeStep()) throw http::conflict("USERNAME_TAKEN", "登录账号「" + username + "」已被使用，请换一个");
    std::vector<std::string> roles;
    std::string platformRole;
    if (kind == "platform_user") {
      // A platform account has no home company; its place in one is given through
      // `tenantMembership` instead.
      if (!tenant.empty()) throw http::fields::invalid("平台账号不属于任何租户，请通过租户身份关联");
      platformRole = platformRoleOf(db, p, b);
    } else {
      checkTenant(db, tenant);
      // Roles sent for a tenant_admin are ignored: the flag on the membership gives that account
      // its standing.
      if (kind == "employee") roles = companyRoles(db, tenant, b);
    }
    store::Statement ins(db,
                         "INSERT INTO users (id, username, display_name, password_hash, kind, platform_role_id, home_tenant_id, "
                         "enabled, created_at, updated_at, password_changed_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Parameters 6 and 7, the platform role and the home tenant, are bound as null and then
    // replaced when there is a value. Binding the empty text instead would store a reference to a
    // role or tenant with no id.
    store::bindAll(ins, 1, id, username, displayName, hash, kind, nullptr, nullptr, enabled, now, now, now);
    if (!platformRole.empty()) ins.bind(6, platformRole);
    if (!tenant.empty()) ins.bind(7, tenant);
    ins.exec();
    if (kind == "platform_user") {
      // The place in a company is optional for a platform account, and leaving the field out
      // creates none.
      if (b.contains("tenantMembership")) setMembership(db, id, b["tenantMembership"], now);
    } else {
      // Employees and administrators get their membership at once; without it the company's list
      // would not show them.
      exec(db, "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES (?, ?, ?, ?)", tenant, id,
           kind == "tenant_admin", now);
      setMemberRoles(db, tenant, id, roles);
    }
    // The entry records the account and its roles but says nothing about the password.
    c.audit("user.create", id, {{"username", username}, {"role", kind}, {"tenantId", tenant}, {"roles", roles},
                                {"platformRole", platformRole}});
    auto a = *loadAccount(db, id);
    // The fixed false and true hold for a company caller: it can create nothing but employees, and
    // a new one has no employees row that could disable it.
    return Response::created(p.platformKind() ? platformRow(db, p, a) : companyRow(db, p, a, tenant, false, true, p.tenantName));
  });
}

// The account a write names, when the caller may change it (403 otherwise; another company's is 404).
Account writable(store::Db& db, Call& c, const std::string& id, bool reset) {
  // The gate for update() and resetPassword(), run inside their write so that it judges the
  // current rows. `reset` chooses which platform permission applies; for a company caller it makes
  // no difference.
  const auto& p = c.principal();
  auto a = loadAccount(db, id);
  if (p.platformKind()) {
    if (!a) throw http::notFound("用户不存在或已被删除");
    const bool ok = reset ? platformMayReset(db, p, *a) : platformMayEdit(db, p, *a);
    if (!ok) throw http::forbidden(a->kind == "super_admin" ? "超级管理员账号只能在个人设置中维护"
                                                             : "不能修改超出自身授权范围的账号");
    return *a;
  }
  c.need("users.manage");
  // Membership is tested before ownership: an account outside the company is reported as not
  // found, and one that is a member but not its own as forbidden.
  auto m = query(db, "SELECT 1 FROM memberships WHERE tenant_id = ? AND user_id = ?", c.tenantId(), id);
  if (!a || !m.executeStep()) throw http::notFound("用户不存在或已被删除");
  if (!companyOwns(db, *a, c.tenantId())) throw http::forbidden("该账号不属于本公司，只能由超级管理员维护");
  return *a;
}

Response update(Call& c) {
  const auto& p = c.principal();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  // Refuses callers without the permission before the costly hashing below; the account itself is
  // judged later by writable().
  if (!p.platformKind()) c.need("users.manage");
  else c.need("platform.users.manage");
  const std::string password = newPassword(b, false);
  // An empty optional means no password change, and it also decides further on whether sessions
  // are ended.
  const std::optional<std::string> hash = password.empty() ? std::nullopt : std::optional(auth::hashPassword(password));
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // The state before the change is kept in `a`, because the comparison below needs the old
    // `enabled` value.
    Account a = writable(db, c, id, false);
    if (http::fields::sent(b, kDisplayName)) {
      a.displayName = http::fields::text(b, kDisplayName, {.maxChars = 40, .required = true}).value_or("");
      exec(db, "UPDATE users SET display_name = ?, updated_at = ? WHERE id = ?", a.displayName, now, id);
    }
    if (hash) exec(db, "UPDATE users SET password_hash = ?, password_changed_at = ?, updated_at = ? WHERE id = ?", *hash, now, now, id);
    const auto enabled = http::fields::flag(b, kEnabled);
    bool disabled = false;
    if (p.platformKind()) {
      if (enabled) {
        // True when the account goes from enabled to disabled. Sending false for one that is
        // already disabled ends no sessions again.
        disabled = a.enabled && !*enabled;
        exec(db, "UPDATE users SET enabled = ?, updated_at = ? WHERE id = ?", *enabled, now, id);
      }
      // Roles go where the account's kind keeps them: a platform role on the user row, company
      // roles on the membership. For other kinds the field has no effect.
      if (b.contains(kRoles.key)) {
        if (a.kind == "platform_user") {
          const std::string role = platformRoleOf(db, p, b);
          // An empty list takes the platform role away; null is used because the column refers to
          // a role.
          if (role.empty()) exec(db, "UPDATE users SET platform_role_id = NULL WHERE id = ?", id);
          else exec(db, "UPDATE users SET platform_role_id = ? WHERE id = ?", role, id);
        } else if (a.kind == "employee") {
          setMemberRoles(db, a.homeTenant, id, companyRoles(db, a.homeTenant, b));
        }
      }
      // A missing field leaves the company place alone, while an explicit null removes it.
      if (a.kind == "platform_user" && b.contains("tenantMembership")) setMembership(db, id, b["tenantMembership"], now);
    } else {
      const std::string tenant = c.tenantId();
      if (enabled) {
        // Wrapping the lookup in COALESCE always yields one row, with 1 when the employee has no
        // row yet, so the first disabling counts as a change.
        auto cur = query(db, "SELECT COALESCE((SELECT enabled FROM employees WHERE tenant_id = ? AND user_id = ?), 1)", tenant, id);
        cur.executeStep();
        disabled = cur.getColumn(0).getInt() != 0 && !*enabled;
        // A company switches off the person's place with it, not the account: users.enabled stays
        // under the operator's control. The row may not exist yet, hence the insert that turns
        // into an update.
        exec(db,
             "INSERT INTO employees (tenant_id, user_id, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?) "
             "ON CONFLICT (tenant_id, user_id) DO UPDATE SET enabled = excluded.enabled, updated_at = excluded.updated_at",
             tenant, id, *enabled, now, now);
      }
      if (b.contains(kRoles.key)) setMemberRoles(db, tenant, id, companyRoles(db, tenant, b));
    }
    // A new password or a disabled account ends every sign-in of it at once.
    if (hash || disabled) auth::endUserSessions(db, id);
    // Loaded again so that the answer and the audit entry show the stored values, not the ones
    // requested.
    auto next = *loadAccount(db, id);
    json row;
    if (p.platformKind()) {
      row = platformRow(db, p, next);
    } else {
      // companyRow() needs the company's own switch, which loadAccount() does not read.
      auto e = query(db, "SELECT COALESCE((SELECT enabled FROM employees WHERE tenant_id = ? AND user_id = ?), 1)", c.tenantId(), id);
      e.executeStep();
      row = companyRow(db, p, next, c.tenantId(), false, e.getColumn(0).getInt() != 0, p.tenantName);
    }
    // `passwordChanged` keeps the fact of a new password without the password itself.
    c.audit("user.update", id, {{"fields", app::fieldNames(b)}, {"enabled", row["enabled"]}, {"roles", row["roles"]},
                                {"passwordChanged", hash.has_value()}});
    return Response::ok(row);
  });
}

// Sets a new password without knowing the old one, which is why it has its own platform permission
// and ends the sessions of the account.
Response resetPassword(Call& c) {
  const auto& p = c.principal();
  const std::string id = c.param("id");
  if (p.platformKind()) c.need("platform.users.reset-password");
  else c.need("users.manage");
  const json& b = http::body::object(c.body());
  const std::string hash = auth::hashPassword(newPassword(b, true));
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Called for its refusals; the account it returns is not needed.
    writable(db, c, id, true);
    exec(db, "UPDATE users SET password_hash = ?, password_changed_at = ?, updated_at = ? WHERE id = ?", hash, now, now, id);
    // Unconditional, because a password is always set here, unlike in update().
    auth::endUserSessions(db, id);
    c.audit("user.password-reset", id, json::object());
    return Response::noContent();
  });
}

}  // namespace

void userRoutes(app::Api& api) {
  // Either permission opens the route, as operators and companies share these paths. The handlers
  // then ask for the one that belongs to the caller's side, so this list is a first filter and not
  // the whole check.
  const std::vector<std::string> view = {"users.manage", "platform.users.view"};
  const std::vector<std::string> manage = {"users.manage", "platform.users.manage"};
  api.get("/saas/users", {.anyOf = view}, list);
  api.get("/saas/users/role-options", {.anyOf = view}, roleOptions);
  // Sealed: a password travels in these bodies, so a plain one is refused whatever it holds.
  api.post("/saas/users", {.anyOf = manage, .sealed = true}, create);
  api.patch("/saas/users/{id}", {.anyOf = manage, .sealed = true}, update);
  // Resetting has its own platform permission, while on the company side users.manage covers it
  // along with editing.
  api.post("/saas/users/{id}/password", {.anyOf = {"users.manage", "platform.users.reset-password"}, .sealed = true}, resetPassword);
}

}  // namespace qc::admin
