/*
 * Serves sign-in and sign-out, the required first change of credentials, company registration and
 * the switch between platform and tenant workspaces. Handlers check the body first and do password
 * hashing outside database calls, so a slow hash does not hold a transaction open. Signing in,
 * changing credentials and switching workspace end alike: they start or rotate a session, build
 * identityJson inside the same write so that it sees the new rows, and set the cookie once the
 * write has returned. createTenant, identityJson and platformProfile take a store::Db and run
 * inside the caller's transaction. The module function ties handlers to paths and access options.
 */
#include <algorithm>

#include "auth/password.h"
#include "auth/throttle.h"
#include "identity/identity.h"
#include "identity/search_groups.h"
#include "identity/rules.h"
#include "operator/tenants.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::identity {

using app::Call;
using app::RouteOptions;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace body = http::body;

namespace {

json workspaceJson(const auth::WorkspaceOption& o) {
  return {{"workspace", o.workspace}, {"tenantId", o.tenantId}, {"tenantName", o.tenantName},
          {"roleName", o.roleName},   {"label", o.label},       {"mode", o.mode}};
}

// Counts the workspaces that are not in maintenance. With two workspaces, one of them in
// maintenance, the result is 1, and identityJson then offers no choice.
std::size_t enterableCount(const std::vector<auth::WorkspaceOption>& all) {
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [](auto& o) { return o.mode != "maintenance"; }));
}

}  // namespace

// Starts from defaults and overlays the single row with id 1, so the caller gets every key even
// when the row is missing. An empty stored name keeps the default name, while the other texts are
// copied even when empty.
json platformProfile(store::Db& db) {
  auto st = query(db, "SELECT name, phone, wechat, email, hours, registration_open FROM platform_profile WHERE id = 1");
  json p = {{"name", "晴川号商工作台"}, {"phone", ""}, {"wechat", ""}, {"email", ""}, {"hours", ""}, {"registrationOpen", false}};
  if (st.executeStep()) {
    if (!st.getColumn(0).getString().empty()) p["name"] = st.getColumn(0).getString();
    p["phone"] = st.getColumn(1).getString();
    p["wechat"] = st.getColumn(2).getString();
    p["email"] = st.getColumn(3).getString();
    p["hours"] = st.getColumn(4).getString();
    // Only the exact value 1 opens registration, the same test registerCompany makes, so the page
    // and the handler agree.
    p["registrationOpen"] = st.getColumn(5).getInt() == 1;
  }
  return p;
}

namespace {

// Folds case for the throttle key alone: Admin and ADMIN share one failure count, while the lookup
// in users takes the name as typed. The lambda takes unsigned char because std::tolower is
// undefined for the negative values that UTF-8 bytes can have as plain char.
std::string lockKey(const std::string& name) {
  std::string k = name;
  std::transform(k.begin(), k.end(), k.begin(), [](unsigned char c) { return std::tolower(c); });
  return k;
}

http::ApiError lockedError(std::int64_t secondsLeft) {
  // Rounds up to whole minutes and shows at least 1: 60 seconds give 119 / 60 = 1, 61 seconds give
  // 120 / 60 = 2. Rounding down would invite the user back while the wait still runs.
  const std::int64_t minutes = std::max<std::int64_t>(1, (secondsLeft + 59) / 60);
  return http::ApiError(429, "LOGIN_LOCKED", "登录失败次数过多，请 " + std::to_string(minutes) + " 分钟后再试");
}

// Goes in the order throttle, lookup, password, account state, session. The throttle calls share
// one key, address and time, so a single attempt speaks of the same entry from beginSignIn to the
// recorded failure or success.
Response signIn(Call& c) {
  auto& app = c.app();
  const json& b = c.body();
  const std::string username = util::trim(body::str(b, "username"));
  const std::string password = body::str(b, "password");
  body::boolean(b, "rememberAccount", false);
  std::string client = body::optStr(b, "client").value_or("web");
  // Anything other than desktop is taken as web instead of being refused, so the session gets one
  // of these two values.
  if (client != "desktop") client = "web";
  if (username.empty()) throw http::invalidField("username", "请输入登录账号");
  if (password.empty()) throw http::invalidField("password", "请输入密码");
  // Over-long input gets the status and code of a wrong password before the throttle or a hash is
  // reached. The limits count bytes: 22 Chinese characters are 66 bytes in UTF-8 and already too
  // long for a name.
  if (username.size() > 64 || password.size() > 1024)
    throw http::ApiError(401, "INVALID_CREDENTIALS", "账号或密码错误");

  const std::int64_t now = app.clock().now();
  const std::string key = lockKey(username);
  const std::string& address = c.request().remoteAddr;
  const auto& cfg = app.config();
  // Too many failures for this name from this address (or from everywhere) wait first, before any hash is computed.
  const std::int64_t wait =
      app.db().write([&](store::Db& db) { return auth::beginSignIn(db, key, address, now, cfg.signInLimits); });
  if (wait > 0) throw lockedError(wait);

  // An empty userId after the read means that no such user exists; the check below relies on it.
  std::string userId, hash;
  bool enabled = false;
  app.db().read([&](store::Db& db) {
    auto st = query(db, "SELECT id, password_hash, enabled FROM users WHERE username = ?", username);
    if (st.executeStep()) {
      userId = st.getColumn(0).getString();
      hash = st.getColumn(1).getString();
      enabled = st.getColumn(2).getInt() == 1;
    }
  });
  // An unknown name still runs verifyDummy on the password and then takes the same failure path,
  // with the same count and message, so the answer does not tell a missing account from a wrong
  // password.
  const bool ok = userId.empty() ? (auth::verifyDummy(password), false) : auth::verifyPassword(hash, password);
  if (!ok) {
    // The failure is recorded in a write of its own that ends before the throws below. Throwing
    // inside that write would undo the count along with it. The attempt that reaches the limit is
    // told about the wait at once.
    const std::int64_t next =
        app.db().write([&](store::Db& db) { return auth::waitAfterFailure(db, key, address, now, cfg.signInLimits); });
    if (next > 0) throw lockedError(next);
    throw http::ApiError(401, "INVALID_CREDENTIALS", "账号或密码错误，请检查后重试");
  }
  app.db().write([&](store::Db& db) { auth::signInSucceeded(db, key, address, now, cfg.signInLimits); });
  // Checked after the password, so only someone who knows the password learns that the account is
  // disabled.
  if (!enabled) throw http::ApiError(403, "ACCOUNT_DISABLED", "账号已停用，请联系所属租户或超级管理员");

  json identity;
  auth::NewSession session;
  app.db().write([&](store::Db& db) {
    // Picks where the user lands. No result means there is nowhere to enter, and the throw leaves
    // a session that is already live untouched.
    auto ws = auth::defaultWorkspace(db, userId);
    if (!ws)
      throw http::ApiError(403, "NO_WORKSPACE", "当前账号没有可进入的工作空间，所属租户可能已停用或正在维护，请联系平台");
    // Sweeps dead sessions of all users, not just this one. With an idle limit of 1800 and now at
    // 10000, a session last seen at 8200 or earlier goes.
    exec(db, "DELETE FROM sessions WHERE expires_at <= ? OR last_seen_at <= ?", now, now - cfg.sessions.idleSeconds);
    // Signing in over a live session replaces it rather than leaving it behind.
    if (c.signedIn()) auth::endSession(db, c.principal().sessionHash);
    session = auth::startSession(db, userId, ws->workspace, ws->tenantId, client, c.request().header("User-Agent"),
                                 c.request().remoteAddr, now, cfg.sessions);
    // Loads the rights for the chosen workspace inside the write; if that fails, the throw takes
    // the new session and the ending of the old one back together.
    auto p = auth::loadPrincipal(db, userId, ws->workspace, ws->tenantId);
    if (!p) throw http::unauthorized();
    identity = identityJson(app, db, *p);
  });
  // Set after the write has returned, so the browser does not receive a token whose session was
  // rolled back.
  c.setSessionCookie(session.token, cfg.sessions.absoluteSeconds);
  return Response::ok(identity);
}

// Replaces the credentials an account was handed with ones its user chose, then moves this browser
// to a new session. Format checks come first, the comparison and hashing next, and the write last.
Response changeInitialCredentials(Call& c) {
  auto& app = c.app();
  const auto& p = c.principal();
  const std::string username = util::trim(body::str(c.body(), "username"));
  const std::string password = body::str(c.body(), "password");
  // A cheap early answer from the principal of this request. The condition in the UPDATE below is
  // the one that holds when two requests arrive together.
  if (!p.mustChangeCredentials)
    throw http::conflict("CREDENTIALS_ALREADY_SET", "登录凭据已设置，无需再次修改");
  if (auto e = checkNewUsername(username, p.username)) throw http::invalidField("username", *e);
  if (password.empty()) throw http::invalidField("password", "请输入新密码");
  if (auto e = checkPassword(password)) throw http::invalidField("password", *e);

  std::string oldHash;
  app.db().read([&](store::Db& db) {
    auto st = query(db, "SELECT password_hash FROM users WHERE id = ?", p.userId);
    if (st.executeStep()) oldHash = st.getColumn(0).getString();
  });
  // Hashes cannot be compared as text, since a salted hash of the same password differs, so the
  // new password is verified against the old hash.
  if (auth::verifyPassword(oldHash, password))
    throw http::invalidField("password", "新密码需与初始密码不同");
  const std::string newHash = auth::hashPassword(password);
  const std::int64_t now = app.clock().now();
  json identity;
  auth::NewSession session;
  app.db().write([&](store::Db& db) {
    // Leaves out the user's own row, so the search finds other accounts alone. It runs in the same
    // write as the UPDATE, so no other change can take the name in between.
    auto taken = query(db, "SELECT 1 FROM users WHERE username = ? AND id <> ?", username, p.userId);
    if (taken.executeStep()) throw http::conflict("USERNAME_TAKEN", "该登录账号已被使用，请换一个");
    // Matches the row only while must_change_credentials is still 1. If two requests pass the
    // early check, the first changes 1 row and the second changes 0 and gets the conflict, so it
    // cannot overwrite the password just set.
    const int changed = exec(db,
                             "UPDATE users SET username = ?, password_hash = ?, must_change_credentials = 0, "
                             "password_changed_at = ?, updated_at = ? WHERE id = ? AND must_change_credentials = 1",
                             username, newHash, now, now, p.userId);
    if (changed != 1) throw http::conflict("CREDENTIALS_ALREADY_SET", "登录凭据已设置，无需再次修改");
    // The initial credentials stop working everywhere; this browser continues on a fresh session.
    auth::endUserSessions(db, p.userId);
    // Must follow endUserSessions; started earlier, the new session would be ended together with
    // the old ones.
    session = auth::startSession(db, p.userId, p.workspace, p.tenantId, "web", c.request().header("User-Agent"),
                                 c.request().remoteAddr, now, app.config().sessions);
    // The principal of the request still carries the old name and the pending flag, so the reply
    // is built from a freshly loaded one.
    auto fresh = auth::loadPrincipal(db, p.userId, p.workspace, p.tenantId);
    if (!fresh) throw http::unauthorized();
    identity = identityJson(app, db, *fresh);
  });
  c.setSessionCookie(session.token, app.config().sessions.absoluteSeconds);
  return Response::ok(identity);
}

// Lets a company open its own tenant, with the contact person as its first administrator. It does
// not sign the new user in; the reply carries the tenant id and the names for a later login.
Response registerCompany(Call& c) {
  auto& app = c.app();
  const json& b = c.body();
  const std::string companyName = util::trim(body::str(b, "companyName"));
  const std::string contactName = util::trim(body::str(b, "contactName"));
  const std::string phone = util::trim(body::str(b, "phone"));
  const std::string username = util::trim(body::str(b, "username"));
  const std::string password = body::str(b, "password");
  if (companyName.empty()) throw http::invalidField("companyName", "请输入公司名称");
  if (util::utf8Length(companyName) > 50) throw http::invalidField("companyName", "公司名称最多 50 字");
  if (contactName.empty()) throw http::invalidField("contactName", "请输入联系人");
  if (util::utf8Length(contactName) > 20) throw http::invalidField("contactName", "联系人最多 20 字");
  if (auto e = checkPhone(phone)) throw http::invalidField("phone", *e);
  if (auto e = checkRegistrationUsername(username)) throw http::invalidField("username", *e);
  if (auto e = checkPassword(password)) throw http::invalidField("password", *e);

  bool open = false;
  app.db().read([&](store::Db& db) {
    auto st = query(db, "SELECT registration_open FROM platform_profile WHERE id = 1");
    // A missing profile row counts as closed.
    open = st.executeStep() && st.getColumn(0).getInt() == 1;
  });
  if (!open) throw http::ApiError(403, "REGISTRATION_CLOSED", "平台暂未开放注册，请联系平台开通账号");

  // The code is random because the form does not ask for one. The contact name also serves as the
  // administrator's display name, and enabled is left at the default of NewTenant.
  const NewTenant t{.name = companyName, .code = "c" + util::randomHex(5), .contact = contactName, .phone = phone,
                    .username = username, .displayName = contactName, .passwordHash = auth::hashPassword(password)};
  // Tenant and edition are stored in one write: if startOnFreeEdition throws, no tenant without an
  // edition stays behind. A taken username is found inside createTenant and undoes the write in
  // the same way.
  const std::string tenantId = app.db().write([&](store::Db& db) {
    const auto now = app.clock().now();
    const std::string id = createTenant(db, t, now);
    operator_::startOnFreeEdition(db, id, now);
    return id;
  });
  return Response::created({{"tenantId", tenantId}, {"username", username}, {"companyName", companyName}});
}

// Moves the signed-in user to another workspace. An empty tenantId means the platform, other
// values name a tenant.
Response enterWorkspace(Call& c) {
  auto& app = c.app();
  const auto& p = c.principal();
  const std::string tenantId = body::str(c.body(), "tenantId");
  const std::int64_t now = app.clock().now();
  json identity;
  std::optional<auth::NewSession> session;
  app.db().write([&](store::Db& db) {
    std::optional<auth::Principal> next;
    if (tenantId.empty()) {
      if (!p.platformAccount()) throw http::forbidden("当前账号没有平台后台，无法返回平台");
      next = auth::loadPrincipal(db, p.userId, "platform", "");
    } else {
      // Prepared here but first run in the condition below, after the principal has loaded. A
      // tenant that does not exist and one the user may not enter get the same answer.
      auto st = query(db, "SELECT status FROM tenants WHERE id = ?", tenantId);
      next = auth::loadPrincipal(db, p.userId, "tenant", tenantId);
      if (!next || !st.executeStep()) throw http::ApiError(403, "TENANT_FORBIDDEN", "无权进入该租户工作台");
      if (st.getColumn(0).getString() == "maintenance")
        throw http::ApiError(403, "TENANT_MAINTENANCE", "该租户正在维护，暂时无法进入");
    }
    // Catches the platform branch, where loadPrincipal may come back empty; the tenant branch has
    // already checked next.
    if (!next) throw http::forbidden();
    // Other rights, other token: a token seen before the switch is worth nothing after it.
    session = auth::rotateSession(db, p.sessionHash, tenantId.empty() ? "platform" : "tenant", tenantId, now);
    // No session came back from the rotation, so the request is treated as signed out.
    if (!session) throw http::unauthorized();
    identity = identityJson(app, db, *next);
  });
  // The cookie gets what is left of the session's life, so switching does not lengthen it: with
  // expiresAt 5000 and now 4400 it gets 600 seconds. The lower bound keeps the value positive when
  // the session is just running out.
  c.setSessionCookie(session->token, std::max<std::int64_t>(1, session->expiresAt - now));
  return Response::ok(identity);
}

}  // namespace

// Creates a tenant with its first administrator, permissions and roles. It opens no transaction of
// its own, so the caller must run it inside a write; otherwise a failure halfway would leave a
// partial tenant. The password arrives already hashed.
std::string createTenant(store::Db& db, const NewTenant& t, std::int64_t now) {
  const std::string tenantId = "t_" + util::randomHex(8);
  const std::string userId = "u_" + util::randomHex(8);
  auto taken = query(db, "SELECT 1 FROM users WHERE username = ?", t.username);
  if (taken.executeStep()) throw http::conflict("USERNAME_TAKEN", "该登录账号已被使用，请换一个");
  exec(db,
       "INSERT INTO tenants (id, code, name, status, contact, phone, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
       "?, ?)",
       tenantId, t.code, t.name, t.enabled ? "active" : "disabled", t.contact, t.phone, now, now);
  // Copies the defaults as they are now. The insert after it tolerates duplicates, because the
  // defaults may already hold the two permissions it adds.
  exec(db, "INSERT INTO tenant_permissions (tenant_id, permission) SELECT ?, permission FROM tenant_admin_defaults",
       tenantId);
  // Managing its own people is a basic ability of every tenant administrator.
  exec(db,
       "INSERT INTO tenant_permissions (tenant_id, permission) VALUES (?, 'users.manage'), (?, 'roles.manage') "
       "ON CONFLICT DO NOTHING",
       tenantId, tenantId);
  exec(db,
       "INSERT INTO users (id, username, display_name, password_hash, kind, home_tenant_id, phone, created_at, "
       "updated_at, password_changed_at) VALUES (?, ?, ?, ?, 'tenant_admin', ?, ?, ?, ?, ?)",
       userId, t.username, t.displayName, t.passwordHash, tenantId, t.phone, now, now, now);
  // The is_admin flag keeps this user out of the employee count that identityJson reports.
  exec(db, "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES (?, ?, 1, ?)", tenantId, userId, now);
  // The platform's default roles, copied: later edits of the defaults leave this tenant alone.
  struct Role { std::string name, description, permissions; bool enabled; };
  // The defaults are read to the end before the inserts begin, so reading and writing do not
  // interleave.
  std::vector<Role> roles;
  auto st = query(db, "SELECT name, description, enabled, permissions FROM tenant_role_defaults ORDER BY sort, id");
  // The order of the struct differs from that of the query: permissions is column 3 and enabled is
  // column 2. Change the two together.
  while (st.executeStep())
    roles.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(3).getString(),
                     st.getColumn(2).getInt() != 0});
  // Numbers the copies from 0 in reading order, so defaults with sort 10, 20 and 30 become 0, 1
  // and 2.
  int sort = 0;
  for (auto& r : roles) {
    const std::string roleId = "r_" + util::randomHex(8);
    exec(db,
         "INSERT INTO tenant_roles (id, tenant_id, name, description, enabled, sort, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
         roleId, tenantId, r.name, r.description, r.enabled ? 1 : 0, sort++, now);
    // The permissions column holds a JSON array of strings. Malformed text or an entry that is not
    // a string throws and so ends the creation; a repeated key is skipped by the conflict clause.
    for (auto& k : json::parse(r.permissions))
      exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES (?, ?, ?) ON CONFLICT DO NOTHING",
           tenantId, roleId, k.get<std::string>());
  }
  return tenantId;
}

// Builds the description of the signed-in user that /auth/me and the session-changing handlers
// return. It reads through the given db, so inside a write it already sees that write's changes.
json identityJson(app::App& app, store::Db& db, const auth::Principal& p) {
  auto all = auth::workspacesOf(db, p.userId);
  // More than one enterable workspace makes a choice. Both flags below carry this value.
  const bool choice = enterableCount(all) > 1;
  std::vector<std::string> perms;
  for (auto& k : p.grants.keys) perms.push_back(k);
  std::vector<std::string> tenantPerms(p.tenantPermissions.begin(), p.tenantPermissions.end());
  json j = {{"username", p.username},
            {"isAdmin", p.isAdmin},
            {"roles", p.roles},
            {"roleNames", p.roleNames},
            {"permissions", perms},
            {"tenantPermissions", tenantPerms},
            {"workspace", p.workspace},
            {"isSuperAdmin", p.superAdmin},
            {"mustChangeCredentials", p.mustChangeCredentials},
            {"hasWorkspaceChoice", choice},
            {"canSwitchWorkspace", choice},
            {"catalogLocked", p.grants.catalogLocked},
            {"actorId", p.userId},
            {"userId", p.userId},
            {"userRole", p.kind},
            {"displayName", p.displayName.empty() ? p.username : p.displayName},
            {"avatar", p.avatar},
            {"tenantId", p.tenantId},
            {"tenantName", p.tenantName},
            {"tenantCode", p.tenantCode}};
  // Company details and usage are added in a tenant workspace alone; a platform identity has
  // neither key at this point.
  if (p.workspace == "tenant") {
    auto st = query(db, "SELECT name, short_name, logo, contact, phone, address, intro FROM tenants WHERE id = ?", p.tenantId);
    if (st.executeStep())
      j["company"] = {{"name", st.getColumn(0).getString()},    {"shortName", st.getColumn(1).getString()},
                      {"logo", st.getColumn(2).getString()},    {"contact", st.getColumn(3).getString()},
                      {"phone", st.getColumn(4).getString()},   {"address", st.getColumn(5).getString()},
                      {"intro", st.getColumn(6).getString()}};
    // Employees are the ordinary members; the modules that store things count them (identityFields).
    auto e = query(db, "SELECT COUNT(*) FROM memberships WHERE tenant_id = ? AND is_admin = 0", p.tenantId);
    // COUNT(*) yields exactly one row, even for a tenant without members, so the result needs no
    // check.
    e.executeStep();
    j["tenantUsage"] = {{"employees", e.getColumn(0).getInt64()}, {"accounts", 0}, {"storageBytes", 0}};
  }
  // Comes last so that the other modules get an object with the basic keys and the zero usage
  // figures already in place.
  app.extendIdentity(db, p, j);
  return j;
}

// Describes the module to the application. The three routes marked sealed are the ones in this
// list whose body carries a password, and /common/jwe/public_keys hands out the public half of the
// key.
app::Module module() {
  app::Module m;
  m.name = "identity";
  m.searchGroups = addSearchGroups;
  m.routes = [](app::Api& api) {
    api.get("/auth/status", {.auth = false}, [](Call& c) {
      return Response::ok({{"status", "ok"}, {"signedIn", c.signedIn()}, {"serverTime", util::isoTime(c.app().clock().now())}});
    });
    api.get("/common/jwe/public_keys", {.auth = false}, [](Call& c) {
      return Response::ok({{"keys", json::array({c.app().sealingKey().publicJwk()})}});
    });
    api.get("/public/platform-profile", {.auth = false},
            [](Call& c) { return Response::ok(c.app().db().read([](store::Db& db) { return platformProfile(db); })); });
    api.get("/auth/me", {.anyMember = true, .allowPendingCredentials = true}, [](Call& c) {
      return Response::ok(c.app().db().read([&](store::Db& db) { return identityJson(c.app(), db, c.principal()); }));
    });
    // Lists workspaces in maintenance too; their mode tells the client so, while enterWorkspace
    // refuses them.
    api.get("/auth/workspaces", {.anyMember = true, .allowPendingCredentials = true}, [](Call& c) {
      json items = json::array();
      c.app().db().read([&](store::Db& db) {
        for (auto& o : auth::workspacesOf(db, c.principal().userId)) items.push_back(workspaceJson(o));
      });
      return Response::ok({{"items", items}, {"total", items.size()}});
    });
    // Unlike the other anyMember routes in this list, it does not set allowPendingCredentials.
    api.post("/auth/tenant", {.anyMember = true}, enterWorkspace);
    api.post("/auth/logout", {.auth = false, .allowPendingCredentials = true, .replayable = false}, [](Call& c) {
      // Without a live session there is nothing to end, but the cookie is cleared and the answer
      // is the same, so signing out twice does no harm.
      if (c.signedIn()) {
        const std::string h = c.principal().sessionHash;
        c.app().db().write([&](store::Db& db) { auth::endSession(db, h); });
      }
      c.clearSessionCookie();
      return Response::noContent();
    });
    api.post("/auth/login", {.auth = false, .sealed = true, .replayable = false}, signIn);
    api.post("/auth/change-initial-credentials",
             {.anyMember = true, .sealed = true, .allowPendingCredentials = true, .replayable = false},
             changeInitialCredentials);
    api.post("/public/register", {.auth = false, .sealed = true, .audit = "tenant.register"}, registerCompany);
    profileRoutes(api);
  };
  return m;
}

}  // namespace qc::identity
