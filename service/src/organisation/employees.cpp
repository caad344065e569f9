/*
 * Creates and edits the employees of one company, each held as a login account in users, a
 * membership, an employees row with department and state, and a set of roles. Both handlers check
 * the body's form and hash the password first, then do the database checks, the writes and the
 * audit entry inside one write call, so a refusal there leaves nothing half done. Both answer with
 * employeeJson, which reads the stored rows back. An account may work for several companies, so an
 * edit separates what belongs to the account from what belongs to this company.
 */
#include "organisation/employees.h"

#include "app/app.h"
#include "auth/access.h"
#include "auth/password.h"
#include "http/fields.h"
#include "identity/rules.h"
#include "operator/entitlements.h"
#include "util/encoding.h"

namespace qc::organisation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// Each field pairs the JSON key with the label used when its value is refused.
const http::fields::Field kUsername{"username", "登录账号"};
const http::fields::Field kDisplayName{"displayName", "姓名"};
const http::fields::Field kPassword{"password", "登录密码"};
const http::fields::Field kDepartment{"departmentId", "所属部门"};
const http::fields::Field kRoles{"roles", "角色"};
const http::fields::Field kEnabled{"enabled", "启用"};

// Spaces are kept because they are part of the password. The limit in the message is in bytes, not
// characters: a Chinese character usually takes 3 in UTF-8, so 24 of them make 72. A missing
// password is checked as an empty one.
std::string newPassword(const json& b) {
  const std::string password = http::fields::text(b, kPassword, {.maxChars = 200, .trim = false}).value_or("");
  if (auto bad = identity::checkPassword(password)) throw http::fields::invalid(kPassword, "需为 8–72 字节");
  return password;
}

// The lookup includes the tenant, so another company's department id gets the same answer as one
// that does not exist.
void checkDepartment(store::Db& db, const std::string& tenant, const std::string& id) {
  if (id.empty()) throw http::fields::invalid("请选择所属部门");
  auto st = query(db, "SELECT 1 FROM departments WHERE tenant_id = ? AND id = ?", tenant, id);
  if (!st.executeStep()) throw http::fields::invalid(kDepartment, "不存在或已被删除");
}

// The roles sent, each one of the company's own; the member is granted their union.
std::vector<std::string> rolesOf(store::Db& db, const std::string& tenant, const json& b) {
  // Leaving the field out gives an empty list, so an employee can be created without a role.
  auto roles = http::fields::idList(b, kRoles, {.maxItems = 20}).value_or(std::vector<std::string>{});
  for (auto& id : roles) {
    auto st = query(db, "SELECT 1 FROM tenant_roles WHERE tenant_id = ? AND id = ?", tenant, id);
    if (!st.executeStep()) throw http::fields::invalid(kRoles, "不存在或已被删除");
  }
  return roles;
}

// Replaces the whole set: going from roles A and B to B and C deletes both rows and inserts two
// new ones. An empty list leaves the member without roles. The ids are not checked here, so they
// must come from rolesOf.
void setRoles(store::Db& db, const std::string& tenant, const std::string& user, const std::vector<std::string>& roles) {
  exec(db, "DELETE FROM membership_roles WHERE tenant_id = ? AND user_id = ?", tenant, user);
  for (auto& id : roles)
    exec(db, "INSERT INTO membership_roles (tenant_id, user_id, role_id) VALUES (?, ?, ?)", tenant, user, id);
}

// Administrators are filtered out, so their ids give the same 404 as unknown ones and cannot be
// edited through updateEmployee. A member without an employees row reads as enabled by the company
// and without a department. The enabled value needs both flags: 1 in employees with 0 in users
// gives false.
json employeeJson(store::Db& db, const std::string& tenant, const std::string& userId) {
  auto st = query(db,
                  "SELECT u.id, u.username, u.display_name, u.avatar, COALESCE(e.department_id, ''), "
                  "CASE WHEN COALESCE(e.enabled, 1) <> 0 AND u.enabled <> 0 THEN 1 ELSE 0 END "
                  "FROM memberships m JOIN users u ON u.id = m.user_id "
                  "LEFT JOIN employees e ON e.tenant_id = m.tenant_id AND e.user_id = m.user_id "
                  "WHERE m.tenant_id = ? AND m.user_id = ? AND m.is_admin = 0",
                  tenant, userId);
  if (!st.executeStep()) throw http::notFound("员工不存在或已被删除");
  std::string name = st.getColumn(2).getString();
  // An account with no display name is shown under its login name.
  if (name.empty()) name = st.getColumn(1).getString();
  json roles = json::array();
  auto r = query(db,
                 "SELECT mr.role_id FROM membership_roles mr JOIN tenant_roles t ON t.id = mr.role_id WHERE mr.tenant_id = ? "
                 "AND mr.user_id = ? ORDER BY t.sort, t.id",
                 tenant, userId);
  while (r.executeStep()) roles.push_back(r.getColumn(0).getString());
  return {{"id", st.getColumn(0).getString()}, {"name", name}, {"displayName", name},
          {"username", st.getColumn(1).getString()}, {"avatar", st.getColumn(3).getString()},
          {"departmentId", st.getColumn(4).getString()}, {"enabled", st.getColumn(5).getInt() != 0},
          {"roles", std::move(roles)}};
}

Response createEmployee(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const std::string username = http::fields::text(b, kUsername, {.maxChars = 32, .required = true}).value_or("");
  if (auto bad = identity::checkRegistrationUsername(username)) throw http::fields::invalid(kUsername, *bad);
  const std::string displayName = http::fields::text(b, kDisplayName, {.maxChars = 40, .required = true}).value_or("");
  const std::string password = newPassword(b);
  const std::string department = http::fields::text(b, kDepartment, {.maxChars = 64}).value_or("");
  const bool enabled = http::fields::flag(b, kEnabled).value_or(true);
  // Hashing is done before the write call so that it does not lengthen the transaction.
  const std::string hash = auth::hashPassword(password);
  const auto now = c.app().clock().now();
  const std::string id = "u_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    // The checks come before the first insert and in the same transaction, so what they found
    // still holds when the rows are written.
    checkDepartment(db, tenant, department);
    const auto roles = rolesOf(db, tenant, b);
    // Login names are looked up across all companies, so one used elsewhere is also a conflict.
    auto taken = query(db, "SELECT 1 FROM users WHERE username = ?", username);
    if (taken.executeStep()) throw http::conflict("USERNAME_TAKEN", "登录账号「" + username + "」已被使用，请换一个");
    // A disabled employee skips this check and meets it later, when updateEmployee enables them.
    if (enabled) operator_::checkEmployeeRoom(db, tenant);
    // The account itself is enabled whatever was asked; the requested state goes into the
    // employees row. With enabled false, users holds 1, employees holds 0, and the answer says
    // false. The membership must be inserted before the employees row, which refers to it.
    exec(db,
         "INSERT INTO users (id, username, display_name, password_hash, kind, home_tenant_id, enabled, created_at, "
         "updated_at, password_changed_at) VALUES (?, ?, ?, ?, 'employee', ?, 1, ?, ?, ?)",
         id, username, displayName, hash, tenant, now, now, now);
    exec(db, "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES (?, ?, 0, ?)", tenant, id, now);
    setRoles(db, tenant, id, roles);
    exec(db,
         "INSERT INTO employees (tenant_id, user_id, department_id, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?)",
         tenant, id, department, enabled, now, now);
    c.audit("employee.create", id, {{"username", username}, {"departmentId", department}, {"roles", roles}});
    return Response::created(employeeJson(db, tenant, id));
  });
}

// The company's side of an employee; the account's name and password only when the company owns it.
Response updateEmployee(Call& c) {
  const std::string tenant = c.tenantId();
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  // Stays unset when no new password was sent; the steps below use that to tell whether the
  // password changes.
  std::optional<std::string> hash;
  // An empty password keeps the current one.
  if (http::fields::text(b, kPassword, {.maxChars = 200, .trim = false}).value_or("") != "")
    hash = auth::hashPassword(newPassword(b));
  return c.app().db().write([&](store::Db& db) {
    // Gives the 404 for a non-member or an administrator before anything is changed, and holds the
    // state that the later steps compare with.
    json cur = employeeJson(db, tenant, id);
    // An account that also works for another company is not this company's to rename or re-key.
    auto owner = query(db,
                       "SELECT COALESCE(home_tenant_id, ''), kind, (SELECT COUNT(*) FROM memberships WHERE user_id = ? AND "
                       "tenant_id <> ?) FROM users WHERE id = ?",
                       id, tenant, id);
    // The result needs no check, because employeeJson has already found this user's row.
    owner.executeStep();
    // The company owns the account only if it is the home tenant, the kind is employee and no
    // other company has a membership. An employee of A who also joined B counts 1 elsewhere, so
    // even A may no longer rename them or change the password.
    const bool own = owner.getColumn(0).getString() == tenant && owner.getColumn(1).getString() == "employee" &&
                     owner.getColumn(2).getInt64() == 0;
    // Sending the login or display name counts even when the value is unchanged, so an edit of a
    // shared account has to leave both out.
    const bool touchesAccount = hash || http::fields::sent(b, kDisplayName) || http::fields::sent(b, kUsername);
    if (touchesAccount && !own) throw http::forbidden("该账号不属于本公司，只能调整部门、角色和启用状态");
    // The owner may send the current login name back, as a form would, but not a different one.
    if (http::fields::sent(b, kUsername) && http::fields::text(b, kUsername).value_or("") != cur["username"])
      throw http::fields::invalid("登录账号创建后不能修改");
    if (http::fields::sent(b, kDisplayName)) {
      const std::string name = http::fields::text(b, kDisplayName, {.maxChars = 40, .required = true}).value_or("");
      exec(db, "UPDATE users SET display_name = ?, updated_at = ? WHERE id = ?", name, now, id);
    }
    // The new hash and the end of the user's sessions belong to one transaction, so neither takes
    // effect without the other.
    if (hash) {
      exec(db, "UPDATE users SET password_hash = ?, password_changed_at = ?, updated_at = ? WHERE id = ?", *hash, now, now, id);
      auth::endUserSessions(db, id, "");
    }
    // A department that is not sent stays as it was; one that is sent has to pass checkDepartment,
    // so an empty value is refused.
    std::string department = cur["departmentId"];
    if (http::fields::sent(b, kDepartment)) {
      department = http::fields::text(b, kDepartment, {.maxChars = 64}).value_or("");
      checkDepartment(db, tenant, department);
    }
    bool enabled = cur["enabled"];
    if (auto e = http::fields::flag(b, kEnabled)) enabled = *e;
    // Room is checked only on the change from disabled to enabled. Other edits of an enabled
    // employee go through even when the company is full.
    if (enabled && !cur["enabled"].get<bool>()) operator_::checkEmployeeRoom(db, tenant);
    // A member may have no employees row yet, so the first edit inserts one. On a later edit
    // created_at keeps its old value.
    exec(db,
         "INSERT INTO employees (tenant_id, user_id, department_id, enabled, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
         "ON CONFLICT (tenant_id, user_id) DO UPDATE SET department_id = excluded.department_id, enabled = excluded.enabled, "
         "updated_at = excluded.updated_at",
         tenant, id, department, enabled, now, now);
    // Leaving roles out keeps the current ones, while an empty list removes them all.
    if (b.contains(kRoles.key)) {
      setRoles(db, tenant, id, rolesOf(db, tenant, b));
    }
    // Disabled here, the employee's sessions in this company end at once.
    if (!enabled && cur["enabled"].get<bool>())
      exec(db, "DELETE FROM sessions WHERE user_id = ? AND tenant_id = ?", id, tenant);
    // Read again after the writes, so the audit entry and the answer show the stored state,
    // including the role order.
    json next = employeeJson(db, tenant, id);
    c.audit("employee.update", id,
            {{"departmentId", next["departmentId"]}, {"enabled", next["enabled"]}, {"roles", next["roles"]},
             {"passwordChanged", hash.has_value()}});
    return Response::ok(next);
  });
}

}  // namespace

// Both routes need users.manage; the list of employees is served by listEmployees under view
// permissions.
void employeeRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  // Sealed: a password travels in these bodies, so a plain one is refused whatever it holds.
  api.post("/employees", {.permission = "users.manage", .workspace = T, .sealed = true}, createEmployee);
  api.patch("/employees/{id}", {.permission = "users.manage", .workspace = T, .sealed = true}, updateEmployee);
}

}  // namespace qc::organisation
