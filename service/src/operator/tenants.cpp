/*
 * Creates, lists, changes, deletes and purges tenants for the operator, and renders a tenant as
 * JSON. Removal takes two steps: deletion marks the row and ends the sessions, and a purge, which
 * accepts only a marked tenant, removes its rows and then its screenshot files. Both steps first
 * have the operator type the tenant's name and their own password. liveName is the check that
 * changes to an existing tenant pass through, and requireLiveTenant offers it to other code. Each
 * change records its audit entry inside the same write.
 */
#include "operator/tenants.h"

#include <set>

#include "app/app.h"
#include "auth/access.h"
#include "auth/password.h"
#include "auth/permissions.h"
#include "http/fields.h"
#include "identity/identity.h"
#include "identity/rules.h"
#include "operator/plans.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::operator_ {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

const fields::Field kName{"name", "租户名称"};
const fields::Field kLogin{"loginUsername", "登录账号"};
const fields::Field kPassword{"loginPassword", "登录密码"};
const fields::Field kPlan{"planId", "套餐周期"};
const fields::Field kVersion{"licensedVersion", "已获授权的软件版本"};
const fields::Field kSoftware{"softwareExpiresAt", "软件授权到期时间"};
const fields::Field kMaintenance{"maintenanceExpiresAt", "更新维护到期时间"};
const fields::Field kEnabled{"enabled", "启用租户"};
const fields::Field kService{"customerService", "开通客服系统"};

// An unset date goes out as an empty string, which optionalInstant reads back as unset, so a form
// can return what it was given.
json instantOrNull(const std::optional<std::int64_t>& t) { return t ? json(util::isoTime(*t)) : json(""); }

// The keys the operator grants; the two basic abilities every tenant has are not among them.
bool basicKey(const std::string& k) { return k == "users.manage" || k == "roles.manage"; }

// Called on every creation and on every update that sends the service flag; the update's SQL
// decides whether the new code is used.
std::string newBindingCode() { return "CS" + util::randomHex(8); }

// Takes the next number from a single serial row and skips codes some tenant already has, a
// deleted one included. 7 becomes T000007, and 1234567 becomes T1234567. It writes, so it must run
// inside a write.
std::string nextCode(store::Db& db) {
  for (;;) {
    auto st = query(db,
                    "INSERT INTO tenant_code_serial (id, n) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET n = "
                    "tenant_code_serial.n + 1 RETURNING n");
    st.executeStep();
    std::string n = std::to_string(st.getColumn(0).getInt64());
    // The size test comes first because the subtraction is unsigned: a seven-digit number would
    // otherwise ask for an enormous run of zeros.
    const std::string code = "T" + std::string(n.size() < 6 ? 6 - n.size() : 0, '0') + n;
    auto taken = query(db, "SELECT 1 FROM tenants WHERE code = ?", code);
    if (!taken.executeStep()) return code;
  }
}

// A blank string means no date; anything else, a missing key included, is left to fields::instant.
std::optional<std::int64_t> optionalInstant(const json& b, const fields::Field& f) {
  if (b.contains(f.key) && b[f.key].is_string() && util::trim(b[f.key].get<std::string>()).empty()) return std::nullopt;
  return fields::instant(b, f);
}

// Starts from a default Subscription, so the edition, plan and SaaS expiry keep their default
// values. The version is required, the two dates are not.
Subscription readStandalone(const json& b) {
  Subscription s;
  s.authorizationType = "standalone";
  s.licensedVersion = fields::text(b, kVersion, {.maxChars = 40}).value_or("");
  if (s.licensedVersion.empty()) throw fields::invalid(kVersion, "请填写软件版本");
  s.softwareExpiresAt = optionalInstant(b, kSoftware);
  s.maintenanceExpiresAt = optionalInstant(b, kMaintenance);
  return s;
}

// The deletion stores this as plain text, so the list of deleted tenants needs no user lookup.
std::string operatorName(const auth::Principal& p) { return p.displayName.empty() ? p.username : p.displayName; }

// The typed name and the operator's own password, both checked here whatever the screen did.
void confirmDangerous(Call& c, store::Db& db, const std::string& name) {
  const json& b = http::body::object(c.body());
  // Only the typed name is trimmed; the comparison itself is exact, letter case included.
  const std::string typed = util::trim(b.value("confirmName", ""));
  if (typed != name) throw fields::invalid(fields::Field{"confirmName", "租户名称"}, "名称不一致");
  // Not trimmed, just as createTenant keeps the spaces of a password it stores.
  const std::string password = b.value("password", "");
  if (password.empty()) throw fields::invalid("请输入当前登录密码");
  // The hash is read afresh for the signed-in operator. A user row that is gone gets the same
  // answer as a wrong password.
  auto st = query(db, "SELECT password_hash FROM users WHERE id = ?", c.principal().userId);
  if (!st.executeStep() || !auth::verifyPassword(st.getColumn(0).getString(), password))
    throw http::ApiError(422, "WRONG_PASSWORD", "当前登录密码不正确");
}

// Returns the name only if the tenant is in the wanted state, and throws not found otherwise. The
// purge passes true, so a live tenant has to be deleted first.
std::string liveName(store::Db& db, const std::string& id, bool deleted) {
  auto st = query(db, std::string("SELECT name FROM tenants WHERE id = ? AND deleted_at IS ") + (deleted ? "NOT NULL" : "NULL"),
                  id);
  if (!st.executeStep()) throw http::notFound(deleted ? "已删除的租户不存在" : "租户不存在或已被删除");
  return st.getColumn(0).getString();
}

// Every session of the tenant's people ends: those who work only here, everywhere; the others, here.
void endSessions(store::Db& db, const std::string& tenantId) {
  // People are found through their memberships, so this has to run while those rows still exist.
  std::vector<std::string> users;
  auto st = query(db, "SELECT user_id FROM memberships WHERE tenant_id = ?", tenantId);
  while (st.executeStep()) users.push_back(st.getColumn(0).getString());
  for (auto& u : users) auth::endUserSessions(db, u);
  // Also catches sessions in this tenant whose user holds no membership of it.
  exec(db, "DELETE FROM sessions WHERE tenant_id = ?", tenantId);
}

// Finds the tables from the schema instead of a fixed list, so a new table is purged as soon as it
// has a tenant_id column. One that ties its rows to a tenant in another way is not found here and
// needs its own step in purgeRows.
std::vector<std::string> tenantTables(store::Db& db) {
  const bool pg = db.engine() == store::Engine::PostgreSQL;
  auto st = query(db, pg ? "SELECT c.table_name FROM information_schema.columns c JOIN information_schema.tables t ON "
                           "t.table_schema = c.table_schema AND t.table_name = c.table_name WHERE c.table_schema = "
                           "current_schema() AND c.column_name = 'tenant_id' AND t.table_type = 'BASE TABLE'"
                         : "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' AND "
                           "p.name = 'tenant_id' AND m.sql NOT LIKE 'CREATE VIRTUAL%'");
  std::vector<std::string> out;
  while (st.executeStep()) {
    std::string name = st.getColumn(0).getString();
    // The operation log outlives the tenant.
    if (name != "operation_log") out.push_back(name);
  }
  return out;
}

// Removes every row of the tenant (the operation log stays). Tables refer to each other, so what a
// reference still holds is tried again after the others are gone. Answers the screenshot files.
std::vector<std::string> purgeRows(store::Db& db, const std::string& tenantId) {
  // The order matters: the file names, the search rows, the sessions and the split of users are
  // all worked out from rows that the rounds below delete.
  std::vector<std::string> files;
  if (db.tableExists("account_screenshots")) {
    auto st = query(db, "SELECT file FROM account_screenshots WHERE tenant_id = ?", tenantId);
    while (st.executeStep()) files.push_back(st.getColumn(0).getString());
  }
  // These rows are reached through the rid of the accounts, so they have to go before the accounts
  // do.
  if (db.tableExists("game_accounts_search"))
    exec(db, "DELETE FROM game_accounts_search WHERE rowid IN (SELECT rid FROM game_accounts WHERE tenant_id = ?)",
         tenantId);
  endSessions(db, tenantId);
  // Accounts that worked only for this tenant go with it; the others stay, their home moved on.
  std::vector<std::string> own, shared;
  {
    // Counts each person's memberships elsewhere, and takes in those whose home is here without a
    // membership. Someone working in A and B counts 1 when A is purged and is shared; with 0 the
    // user is deleted at the end.
    auto st = query(db,
                    "SELECT u.id, (SELECT COUNT(*) FROM memberships o WHERE o.user_id = u.id AND o.tenant_id <> ?) FROM "
                    "users u WHERE u.home_tenant_id = ? OR u.id IN (SELECT user_id FROM memberships WHERE tenant_id = ?)",
                    tenantId, tenantId, tenantId);
    while (st.executeStep()) (st.getColumn(1).getInt64() == 0 ? own : shared).push_back(st.getColumn(0).getString());
  }
  // A shared user has at least one other membership, so MIN always finds a tenant. The last
  // condition leaves alone a home that is already elsewhere.
  for (auto& u : shared)
    exec(db,
         "UPDATE users SET home_tenant_id = (SELECT MIN(tenant_id) FROM memberships WHERE user_id = ? AND tenant_id <> ?) "
         "WHERE id = ? AND home_tenant_id = ?",
         u, tenantId, u, tenantId);
  // PostgreSQL runs the stock-stamp triggers at commit; here they run with each statement, so the
  // rounds below see what they write.
  if (db.engine() == store::Engine::PostgreSQL) db.exec("SET CONSTRAINTS ALL IMMEDIATE");
  // Rounds until one removes nothing and is refused nothing: a row another still refers to goes in a
  // later round, and triggers may write a table already emptied (a stock stamp bumped by the accounts).
  const auto tables = tenantTables(db);
  // Suppose a parent table is listed before its child. Round one is refused the parent and empties
  // the child, round two empties the parent, and round three changes nothing and ends the loop.
  // Eight rounds is the ceiling.
  for (int round = 0; round < 8; ++round) {
    bool removed = false, refused = false;
    for (auto& t : tables) {
      try {
        // Each delete has its own savepoint because on PostgreSQL a failed statement blocks the
        // whole transaction until it is rolled back; this way a refusal undoes only itself. The
        // table name comes from the schema, never from the request.
        removed |= store::savepoint(db, [&](store::Db& d) {
                     return exec(d, "DELETE FROM \"" + t + "\" WHERE tenant_id = ?", tenantId);
                   }) > 0;
      } catch (const store::Error&) {
        refused = true;
      }
    }
    if (!removed && !refused) break;
  }
  // Users and the tenant row come last, after the rows that point at them. The rounds do not reach
  // either: one is tied by home_tenant_id, the other by its own id.
  for (auto& u : own) exec(db, "DELETE FROM users WHERE id = ?", u);
  exec(db, "DELETE FROM tenants WHERE id = ?", tenantId);
  return files;
}

Response listTenants(Call& c) {
  json items = json::array();
  c.app().db().read([&](store::Db& db) {
    // The ids are collected first because tenantJson runs several queries of its own for each
    // tenant.
    std::vector<std::string> ids;
    auto st = query(db, "SELECT id FROM tenants WHERE deleted_at IS NULL ORDER BY created_at, id");
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
    for (auto& id : ids) items.push_back(tenantJson(db, id));
  });
  return Response::ok({{"items", items}});
}

// Everything that can be judged from the body alone is checked before the write opens; only the
// plan needs the database. The tenant, its first login, its subscription and its entitlements are
// then stored in one write.
Response createTenant(Call& c) {
  const json& b = http::body::object(c.body());
  const std::string name = fields::text(b, kName, {.maxChars = 80}).value_or("");
  if (name.empty()) throw fields::invalid(kName, "请输入租户名称");
  const std::string login = fields::text(b, kLogin, {.maxChars = 64}).value_or("");
  if (login.empty()) throw fields::invalid(kLogin, "请输入登录账号");
  // A value here means the name was refused, so the test reads the opposite way from what the call
  // suggests.
  if (identity::checkRegistrationUsername(login))
    throw fields::invalid("账号需为 4–32 位，字母开头，可含字母、数字和 . _ -");
  // Spaces at either end belong to the password; trimming them would store a hash of something
  // other than what was typed.
  const std::string password = fields::text(b, kPassword, {.maxChars = 200, .trim = false}).value_or("");
  if (password.empty()) throw fields::invalid(kPassword, "请输入登录密码");
  if (auto bad = identity::checkPassword(password)) throw fields::invalid(*bad);
  const std::string type = b.value("authorizationType", "saas");
  if (type != "saas" && type != "standalone") throw fields::invalid("授权类型只能是 SaaS 或独立部署");
  // Asked for with both types: the edition's defaults are not filled in here.
  if (!b.contains("entitlements")) throw fields::invalid("请设置租户权益");
  const Entitlements ent = readEntitlements(b["entitlements"]);
  const bool enabled = fields::flag(b, kEnabled).value_or(true);
  const bool service = fields::flag(b, kService).value_or(false);
  // The SaaS record stays at its defaults until the plan has been looked up inside the write.
  Subscription sub = type == "standalone" ? readStandalone(b) : Subscription{};
  const std::string planId = fields::text(b, kPlan, {.maxChars = 64}).value_or("");
  // Hashed before the write opens, so the write is not held up while it is computed.
  const std::string hash = auth::hashPassword(password);
  const auto now = c.app().clock().now();

  return c.app().db().write([&](store::Db& db) {
    if (type == "saas") {
      auto plan = planById(db, planId);
      if (!plan) throw fields::invalid(kPlan, planId.empty() ? "请选择套餐" : "不存在");
      sub.edition = plan->edition;
      sub.planId = plan->id;
      // A free plan leaves the expiry unset, which stands for no end. A plan of 12 months bought
      // on 5 March 2024 runs to 5 March 2025.
      if (plan->edition != "free") sub.expiresAt = addMonths(now, plan->months);
    }
    // The code is drawn in the same write that stores the tenant. The first login also takes the
    // tenant's name as its display name.
    identity::NewTenant t{.name = name, .code = nextCode(db), .contact = "", .phone = "", .username = login,
                          .displayName = name, .passwordHash = hash, .enabled = enabled};
    const std::string id = identity::createTenant(db, t, now);
    // The binding code is stored even when the service is off; tenantJson shows it only while the
    // service is on.
    exec(db, "UPDATE tenants SET customer_service = ?, binding_code = ? WHERE id = ?", service, newBindingCode(), id);
    saveSubscription(db, id, sub, now);
    saveEntitlements(db, id, ent, now);
    // The login name is recorded, but neither the password nor its hash.
    c.audit("tenant.create", id,
            {{"name", name}, {"code", t.code}, {"loginUsername", login}, {"authorizationType", type}, {"planId", sub.planId},
             {"enabled", enabled}, {"customerService", service}});
    return Response::created(tenantJson(db, id));
  });
}

// Changes only the fields that were sent, each with its own statement, and gathers them in changed
// for the audit entry.
Response updateTenant(Call& c) {
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Called only for its check; the name it returns is not needed.
    liveName(db, id, false);
    json changed = json::object();
    // A name that was not sent stays as it is, while one sent blank is refused.
    if (fields::sent(b, kName)) {
      const std::string name = fields::text(b, kName, {.maxChars = 80}).value_or("");
      if (name.empty()) throw fields::invalid(kName, "请输入租户名称");
      exec(db, "UPDATE tenants SET name = ?, updated_at = ? WHERE id = ?", name, now, id);
      changed["name"] = name;
    }
    // The condition asks whether the flag was sent, not whether it is true; the value is *on.
    // Enabling turns disabled into active and leaves any other status alone, and disabling
    // overwrites whatever was there.
    if (auto on = fields::flag(b, kEnabled)) {
      // Disabled, its members are refused at their next call; maintenance is the platform's own state.
      exec(db,
           "UPDATE tenants SET status = CASE WHEN ? <> 0 THEN (CASE WHEN status = 'disabled' THEN 'active' ELSE status END) "
           "ELSE 'disabled' END, updated_at = ? WHERE id = ?",
           *on, now, id);
      changed["enabled"] = *on;
    }
    // A binding code is given once: switching the service off and on again keeps it, and the new
    // one is used only where the stored code is empty.
    if (auto on = fields::flag(b, kService)) {
      exec(db,
           "UPDATE tenants SET customer_service = ?, binding_code = CASE WHEN binding_code = '' THEN ? ELSE binding_code "
           "END, updated_at = ? WHERE id = ?",
           *on, newBindingCode(), now, id);
      changed["customerService"] = *on;
    }
    c.audit("tenant.update", id, changed);
    return Response::ok(tenantJson(db, id));
  });
}

// Marks the tenant and keeps its rows for a later purge. The sessions end in the same write, after
// the name and password have been confirmed.
Response deleteTenant(Call& c) {
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  c.app().db().write([&](store::Db& db) {
    const std::string name = liveName(db, id, false);
    confirmDangerous(c, db, name);
    exec(db, "UPDATE tenants SET status = 'disabled', deleted_at = ?, deleted_by = ?, updated_at = ? WHERE id = ?", now,
         operatorName(c.principal()), now, id);
    endSessions(db, id);
    c.audit("tenant.delete", id, {{"name", name}});
  });
  return Response::noContent();
}

Response purgeTenant(Call& c) {
  const std::string id = c.param("id");
  // Filled inside the write and used after it, once the rows are gone.
  std::vector<std::string> files;
  c.app().db().write([&](store::Db& db) {
    const std::string name = liveName(db, id, true);
    confirmDangerous(c, db, name);
    files = purgeRows(db, id);
    c.audit("tenant.purge", id, {{"name", name}});
  });
  // The rows went first: a file left behind by a failure here is unreachable, never a row without its file.
  for (auto& f : files) c.app().files().remove("screenshots/" + id + "/" + f);
  return Response::noContent();
}

}  // namespace

// Builds the full picture of one live tenant from several queries, and throws not found for a
// deleted one. Called inside a write, it shows the changes just made there.
json tenantJson(store::Db& db, const std::string& tenantId) {
  auto st = query(db,
                  "SELECT id, name, code, status, customer_service, binding_code FROM tenants WHERE id = ? AND deleted_at "
                  "IS NULL",
                  tenantId);
  if (!st.executeStep()) throw http::notFound("租户不存在或已被删除");
  const bool service = st.getColumn(4).getInt() != 0;
  json t = {{"id", st.getColumn(0).getString()},
            {"name", st.getColumn(1).getString()},
            {"code", st.getColumn(2).getString()},
            {"enabled", st.getColumn(3).getString() != "disabled"},
            {"customerService", service},
            {"isSuperAdmin", false}};
  // Left out altogether while the service is off, even though a code is stored.
  if (service) t["bindingCode"] = st.getColumn(5).getString();
  // Several members may be administrators. One whose home is this tenant comes first, then the
  // longest-standing membership, then the lowest user id; without an administrator the field is
  // empty.
  auto login = query(db,
                     "SELECT u.username FROM memberships m JOIN users u ON u.id = m.user_id WHERE m.tenant_id = ? AND "
                     "m.is_admin <> 0 ORDER BY CASE WHEN u.home_tenant_id = m.tenant_id THEN 0 ELSE 1 END, m.created_at, "
                     "u.id LIMIT 1",
                     tenantId);
  t["loginUsername"] = login.executeStep() ? login.getColumn(0).getString() : "";
  // Absent when the tenant holds the whole catalog (never narrowed); [] when it holds nothing yet.
  std::set<std::string> held;
  auto p = query(db, "SELECT permission FROM tenant_permissions WHERE tenant_id = ?", tenantId);
  while (p.executeStep()) held.insert(p.getColumn(0).getString());
  bool all = true;
  json keys = json::array();
  // Walks the catalogue rather than the stored rows, so a stored key that the catalogue lacks is
  // not reported.
  for (auto& k : auth::tenantPermissionKeys()) {
    // Skipped before the test, so the basic keys neither appear in the list nor affect whether the
    // tenant counts as narrowed.
    if (basicKey(k)) continue;
    if (held.count(k)) keys.push_back(k);
    else all = false;
  }
  if (!all) t["permissions"] = keys;
  const auto sub = subscriptionOf(db, tenantId).value_or(Subscription{});
  t["subscription"] = {{"authorizationType", sub.authorizationType},
                       {"edition", sub.edition},
                       {"planId", sub.planId},
                       {"planName", [&]() -> std::string {
                          // Falls back to the edition's label when no plan is set or its id is no
                          // longer found.
                          auto plan = sub.planId.empty() ? std::nullopt : planById(db, sub.planId);
                          return plan ? plan->name : editionLabel(sub.edition);
                        }()},
                       {"expiresAt", instantOrNull(sub.expiresAt)},
                       {"softwareExpiresAt", instantOrNull(sub.softwareExpiresAt)},
                       {"maintenanceExpiresAt", instantOrNull(sub.maintenanceExpiresAt)},
                       {"licensedVersion", sub.licensedVersion}};
  t["entitlements"] = entitlementsJson(entitlementsOf(db, tenantId).value_or(Entitlements{}));
  return t;
}

// For callers that need the check and not the name; it throws not found when the tenant is deleted
// or unknown.
void requireLiveTenant(store::Db& db, const std::string& tenantId) { liveName(db, tenantId, false); }

// Deleting and purging share a permission of their own, apart from the one for creating and
// changing tenants.
void tenantRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/tenants", {.permission = "platform.tenants.view", .workspace = P}, listTenants);
  api.post("/saas/tenants", {.permission = "platform.tenants.manage", .workspace = P, .sealed = true}, createTenant);
  api.patch("/saas/tenants/{id}", {.permission = "platform.tenants.manage", .workspace = P, .sealed = true}, updateTenant);
  api.post("/saas/tenants/{id}/delete", {.permission = "platform.tenants.delete", .workspace = P, .sealed = true},
           deleteTenant);
  api.post("/saas/tenants/{id}/purge", {.permission = "platform.tenants.delete", .workspace = P, .sealed = true},
           purgeTenant);
  api.get("/saas/tenants/deleted", {.permission = "platform.tenants.view", .workspace = P}, [](Call& c) {
    json items = json::array();
    c.app().db().read([&](store::Db& db) {
      // Reads the table directly because tenantJson refuses deleted tenants. The most recent
      // deletion comes first.
      auto st = query(db,
                      "SELECT id, name, code, deleted_at, deleted_by FROM tenants WHERE deleted_at IS NOT NULL ORDER BY "
                      "deleted_at DESC, id");
      while (st.executeStep())
        items.push_back({{"id", st.getColumn(0).getString()},
                         {"name", st.getColumn(1).getString()},
                         {"code", st.getColumn(2).getString()},
                         {"deletedAt", util::isoTime(st.getColumn(3).getInt64())},
                         {"deletedBy", st.getColumn(4).getString()}});
    });
    return Response::ok({{"items", items}});
  });
}

}  // namespace qc::operator_
