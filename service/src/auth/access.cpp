/*
 * Keeps sessions in the database and works out what their users may do. The sessions table holds a
 * hash of each random token, so a token is hashed before it is looked up. resolveSession applies
 * the time limits and then has loadPrincipal rebuild roles and permissions from the tables, which
 * lets a changed right take effect on the next call. rotateSession moves a session to another
 * workspace under a new token. workspacesOf lists the places a user may work in and follows the
 * same rules on platform accounts and disabled tenants as loadPrincipal.
 */
#include "auth/access.h"

#include "util/encoding.h"

namespace qc::auth {

using store::exec;
using store::query;

// The prefix sets these hashes apart from a plain SHA-256 of the same text. Changing it would
// orphan the stored sessions, as no token would lead to its row any more.
std::string hashSessionToken(const std::string& token) { return util::sha256Hex("qc-session:" + token); }

NewSession startSession(store::Db& db, const std::string& userId, const std::string& workspace,
                        const std::string& tenantId, const std::string& client, const std::string& userAgent,
                        const std::string& ip, std::int64_t now, const SessionPolicy& policy) {
  NewSession s;
  s.token = util::randomToken(32);  // 256 bits
  s.idHash = hashSessionToken(s.token);
  store::Statement st(db,
                       "INSERT INTO sessions (id_hash, user_id, workspace, tenant_id, client, user_agent, ip, created_at, "
                       "last_seen_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The null holds the place of tenant_id, so a platform session stores NULL there. The user agent
  // is cut to 300 bytes.
  store::bindAll(st, 1, s.idHash, userId, workspace, nullptr, client, userAgent.substr(0, 300), ip, now, now,
                 now + policy.absoluteSeconds);
  // Parameters count from 1, and the fourth is tenant_id; this replaces the null bound above.
  if (!tenantId.empty()) st.bind(4, tenantId);
  st.exec();
  s.expiresAt = now + policy.absoluteSeconds;
  return s;
}

// Gives none when the old session does not exist, in which case nothing is written.
std::optional<NewSession> rotateSession(store::Db& db, const std::string& oldHash, const std::string& workspace,
                                        const std::string& tenantId, std::int64_t now) {
  std::string userId, client, userAgent, ip;
  std::int64_t createdAt = 0;
  NewSession s;
  {
    // The statement lives only inside this block, so the read is finished before the same table is
    // written.
    auto old = query(db, "SELECT user_id, client, user_agent, ip, created_at, expires_at FROM sessions WHERE id_hash = ?",
                     oldHash);
    if (!old.executeStep()) return std::nullopt;
    userId = old.getColumn(0).getString();
    client = old.getColumn(1).getString();
    userAgent = old.getColumn(2).getString();
    ip = old.getColumn(3).getString();
    createdAt = old.getColumn(4).getInt64();
    s.expiresAt = old.getColumn(5).getInt64();
  }
  s.token = util::randomToken(32);
  s.idHash = hashSessionToken(s.token);
  store::Statement st(db,
                       "INSERT INTO sessions (id_hash, user_id, workspace, tenant_id, client, user_agent, ip, created_at, "
                       "last_seen_at, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // Creation and expiry are carried over, so changing workspace does not prolong a session: one
  // due to end at 4600 and rotated at 4000 still ends at 4600. Only the last-seen time starts
  // again.
  store::bindAll(st, 1, s.idHash, userId, workspace, nullptr, client, userAgent, ip, createdAt, now, s.expiresAt);
  if (!tenantId.empty()) st.bind(4, tenantId);
  st.exec();
  // From here the old token leads nowhere; the new row is already in place.
  endSession(db, oldHash);
  return s;
}

namespace {

// The statement must take one parameter and return the permission as its first column; duplicates
// collapse in the set.
std::set<std::string> permissionSet(store::Db& db, const std::string& sql, const std::string& id) {
  std::set<std::string> out;
  auto st = query(db, sql, id);
  while (st.executeStep()) out.insert(st.getColumn(0).getString());
  return out;
}

}  // namespace

bool platformAccountCan(store::Db& db, const std::string& userId, std::string_view key) {
  // The left join keeps a user without a role, whose enabled column is then null, and the inner
  // select gives 1 or null. The key is bound first because its placeholder comes first in the
  // text.
  auto st = query(db,
                  "SELECT u.kind, r.enabled, (SELECT 1 FROM platform_role_permissions p WHERE p.role_id = r.id AND "
                  "p.permission = ?) FROM users u LEFT JOIN platform_roles r ON r.id = u.platform_role_id WHERE u.id = ?",
                  std::string(key), userId);
  if (!st.executeStep()) return false;
  const std::string kind = st.getColumn(0).getString();
  // A super admin needs no role row, but the key still has to be a platform key.
  if (kind == "super_admin") return isPlatformKey(key);
  if (kind != "platform_user") return false;
  // Three things must hold: the account has a role, the role is enabled, and it carries the
  // permission.
  return !st.getColumn(1).isNull() && st.getColumn(1).getInt() == 1 && !st.getColumn(2).isNull();
}

// Gives none when the user may not work in that workspace; resolveSession answers that by deleting
// the session.
std::optional<Principal> loadPrincipal(store::Db& db, const std::string& userId, const std::string& workspace,
                                       const std::string& tenantId) {
  Principal p;
  {
    auto st = query(db,
                    "SELECT id, username, display_name, avatar, email, phone, kind, must_change_credentials, enabled, "
                    "platform_role_id FROM users WHERE id = ?",
                    userId);
    if (!st.executeStep()) return std::nullopt;
    // Column 8 is enabled, so a disabled account fails here for both kinds of workspace.
    if (st.getColumn(8).getInt() != 1) return std::nullopt;
    p.userId = st.getColumn(0).getString();
    p.username = st.getColumn(1).getString();
    p.displayName = st.getColumn(2).getString();
    p.avatar = st.getColumn(3).getString();
    p.email = st.getColumn(4).getString();
    p.phone = st.getColumn(5).getString();
    p.kind = st.getColumn(6).getString();
    p.mustChangeCredentials = st.getColumn(7).getInt() == 1;
    const std::string platformRole = st.getColumn(9).isNull() ? std::string() : st.getColumn(9).getString();
    p.superAdmin = p.kind == "super_admin";
    p.workspace = workspace;
    p.grants.superAdmin = p.superAdmin;

    if (workspace == "platform") {
      // The kind is read afresh, so an account that is no longer a platform one loses the
      // workspace at its next call.
      if (!p.platformAccount()) return std::nullopt;
      p.grants.platformWorkspace = true;
      {
        // Locked means that the flag's row exists with a non-zero value; without the row the
        // catalogue counts as open.
        auto lock = query(db, "SELECT 1 FROM platform_flags WHERE name = 'catalogLocked' AND value <> 0");
        p.grants.catalogLocked = lock.executeStep();
      }
      if (p.superAdmin) {
        p.roles = {"super_admin"};
        p.roleNames = {"超级管理员"};
        for (auto& k : platformPermissionKeys()) p.grants.keys.insert(k);
      } else if (!platformRole.empty()) {
        auto r = query(db, "SELECT name, enabled FROM platform_roles WHERE id = ?", platformRole);
        if (r.executeStep()) {
          // A disabled role is still shown by id and name, but the test below leaves its keys out.
          p.roles = {platformRole};
          p.roleNames = {r.getColumn(0).getString()};
          if (r.getColumn(1).getInt() == 1)
            p.grants.keys =
                permissionSet(db, "SELECT permission FROM platform_role_permissions WHERE role_id = ?", platformRole);
        }
      }
      // Platform principals leave here, before the tenant fields are filled.
      return p;
    }
  }

  // Tenant workspace: the tenant must be open and the user a member, or an operator allowed in.
  auto t = query(db, "SELECT name, code, status FROM tenants WHERE id = ?", tenantId);
  if (!t.executeStep()) return std::nullopt;
  // Only "disabled" shuts a tenant; one under maintenance still loads.
  if (t.getColumn(2).getString() == "disabled") return std::nullopt;
  p.tenantId = tenantId;
  p.tenantName = t.getColumn(0).getString();
  p.tenantCode = t.getColumn(1).getString();
  p.tenantPermissions = permissionSet(db, "SELECT permission FROM tenant_permissions WHERE tenant_id = ?", tenantId);

  auto m = query(db, "SELECT is_admin FROM memberships WHERE tenant_id = ? AND user_id = ?", tenantId, userId);
  // Membership is tested first, so a platform account that is also a member gets its member rights
  // here and not the operator's.
  if (m.executeStep()) {
    p.isAdmin = m.getColumn(0).getInt() == 1;
    if (p.isAdmin) {
      p.roles = {"tenant_admin"};
      p.roleNames = {"管理员"};
      // An administrator holds exactly what the tenant itself has been granted.
      p.grants.keys = p.tenantPermissions;
    } else {
      // The union of the member's enabled roles; a role never grants more than the tenant itself may.
      auto r = query(db,
                     "SELECT r.id, r.name, r.enabled FROM membership_roles mr JOIN tenant_roles r ON r.id = mr.role_id "
                     "WHERE mr.tenant_id = ? AND mr.user_id = ? ORDER BY r.sort, r.id",
                     tenantId, userId);
      std::vector<std::string> enabledRoles;
      while (r.executeStep()) {
        p.roles.push_back(r.getColumn(0).getString());
        p.roleNames.push_back(r.getColumn(1).getString());
        // Disabled roles stay in the lists shown for the member but are not collected, so they
        // contribute no keys.
        if (r.getColumn(2).getInt() == 1) enabledRoles.push_back(r.getColumn(0).getString());
      }
      // With tenant permissions {a, b} and a role granting {b, c}, only b is added.
      for (auto& roleId : enabledRoles)
        for (auto& k : permissionSet(db, "SELECT permission FROM tenant_role_permissions WHERE role_id = ?", roleId))
          if (p.tenantPermissions.count(k)) p.grants.keys.insert(k);
    }
  } else if (p.platformAccount() && platformAccountCan(db, userId, "platform.tenant.enter")) {
    // A platform account without a membership acts as an administrator of the tenant; the flag
    // keeps it distinguishable from a real member.
    p.operatorInTenant = true;
    p.isAdmin = true;
    p.roles = {"tenant_admin"};
    p.roleNames = {"管理员"};
    p.grants.keys = p.tenantPermissions;
  } else {
    return std::nullopt;
  }
  // For tenant users the kind follows the membership in this tenant, not the users row: an
  // employee who administers this one becomes tenant_admin. Platform accounts keep theirs.
  if (p.kind == "tenant_admin" || p.kind == "employee") p.kind = p.isAdmin ? "tenant_admin" : "employee";
  return p;
}

std::optional<Principal> resolveSession(store::Pool& pool, const std::string& token, std::int64_t now,
                                        const SessionPolicy& policy) {
  // Tokens are made from 32 random bytes, which even as hex take 64 characters, so longer cookie
  // values are dropped before any hashing or database work.
  if (token.empty() || token.size() > 100) return std::nullopt;
  const std::string h = hashSessionToken(token);
  auto lease = pool.lease();
  auto& db = lease.db();
  std::string userId, workspace, tenantId;
  std::int64_t created = 0, lastSeen = 0, expires = 0;
  {
    auto st = query(db,
                    "SELECT user_id, workspace, tenant_id, created_at, last_seen_at, expires_at FROM sessions WHERE "
                    "id_hash = ?",
                    h);
    if (!st.executeStep()) return std::nullopt;
    userId = st.getColumn(0).getString();
    workspace = st.getColumn(1).getString();
    tenantId = st.getColumn(2).isNull() ? std::string() : st.getColumn(2).getString();
    created = st.getColumn(3).getInt64();
    // May lag behind the latest call by just under a minute, because the refresh further down
    // skips shorter gaps; the idle limit can strike that much earlier.
    lastSeen = st.getColumn(4).getInt64();
    expires = st.getColumn(5).getInt64();
  }
  // Both limits include their end: a session expiring at 5000 is over at 5000, and with an idle
  // limit of 1800 one last seen at 1000 is over at 2800.
  if (now >= expires || now - lastSeen >= policy.idleSeconds) {
    exec(db, "DELETE FROM sessions WHERE id_hash = ?", h);
    return std::nullopt;
  }
  auto p = loadPrincipal(db, userId, workspace, tenantId);
  // The row goes for good, so a user who is disabled and enabled again has to sign in anew once a
  // call came in between.
  if (!p) {
    exec(db, "DELETE FROM sessions WHERE id_hash = ?", h);
    return std::nullopt;
  }
  // Touch at most once a minute to keep reads cheap.
  if (now - lastSeen >= 60) exec(db, "UPDATE sessions SET last_seen_at = ? WHERE id_hash = ?", now, h);
  // Set here because loadPrincipal knows the user and workspace but not the session.
  p->sessionHash = h;
  p->sessionCreatedAt = created;
  return p;
}

void endSession(store::Db& db, const std::string& idHash) { exec(db, "DELETE FROM sessions WHERE id_hash = ?", idHash); }

// Spares the session whose hash is keepHash; a value that matches none ends them all.
void endUserSessions(store::Db& db, const std::string& userId, const std::string& keepHash) {
  exec(db, "DELETE FROM sessions WHERE user_id = ? AND id_hash <> ?", userId, keepHash);
}

// The name a workspace choice shows for a member: its first role's.
#define FIRST_ROLE_NAME                                                                                      \
  "(SELECT r.name FROM membership_roles mr JOIN tenant_roles r ON r.id = mr.role_id WHERE mr.tenant_id = " \
  "m.tenant_id AND mr.user_id = m.user_id ORDER BY r.sort, r.id LIMIT 1)"

std::vector<WorkspaceOption> workspacesOf(store::Db& db, const std::string& userId) {
  std::vector<WorkspaceOption> out;
  std::string kind;
  {
    auto st = query(db, "SELECT kind FROM users WHERE id = ? AND enabled = 1", userId);
    // An unknown or disabled user gets an empty list, from which defaultWorkspace then picks
    // nothing.
    if (!st.executeStep()) return out;
    kind = st.getColumn(0).getString();
  }
  const bool platformAccount = kind == "super_admin" || kind == "platform_user";
  if (platformAccount) {
    WorkspaceOption o;
    o.workspace = "platform";
    auto r = query(db,
                   "SELECT COALESCE(r.name, '') FROM users u LEFT JOIN platform_roles r ON r.id = u.platform_role_id "
                   "WHERE u.id = ?",
                   userId);
    std::string roleName = kind == "super_admin" ? "超级管理员" : "平台成员";
    // A super admin keeps the fixed title even when a role is set. A platform user takes the
    // role's name, or the general title when there is no role or it has no name.
    if (kind != "super_admin" && r.executeStep() && !r.getColumn(0).getString().empty()) roleName = r.getColumn(0).getString();
    o.roleName = roleName;
    o.label = "平台后台";
    o.mode = "normal";
    out.push_back(o);
  }
  const bool mayEnterAny = platformAccount && platformAccountCan(db, userId, "platform.tenant.enter");
  // The first form starts from tenants and lists each one that is not disabled, with null
  // membership columns where the user is no member. The second lists memberships only. Both return
  // the same columns in the same order, so one loop reads either.
  const std::string sql =
      mayEnterAny
          ? "SELECT t.id, t.name, t.status, m.is_admin, " FIRST_ROLE_NAME ", m.user_id FROM tenants t LEFT JOIN "
            "memberships m ON m.tenant_id = t.id AND m.user_id = ?1 WHERE t.status <> 'disabled' ORDER BY t.created_at, t.id"
          : "SELECT t.id, t.name, t.status, m.is_admin, " FIRST_ROLE_NAME ", m.user_id FROM memberships m JOIN tenants t "
            "ON t.id = m.tenant_id WHERE m.user_id = ?1 AND t.status <> 'disabled' ORDER BY m.created_at, t.id";
  auto st = query(db, sql, userId);
  while (st.executeStep()) {
    WorkspaceOption o;
    o.workspace = "tenant";
    o.tenantId = st.getColumn(0).getString();
    o.tenantName = st.getColumn(1).getString();
    o.mode = st.getColumn(2).getString() == "maintenance" ? "maintenance" : "normal";
    // Column 5 is m.user_id, which is null just when the left join found no membership.
    const bool member = !st.getColumn(5).isNull();
    // A non-member is listed only through the right to enter tenants, and loadPrincipal makes such
    // an account an administrator. Other members show their first role, or a general title without
    // one.
    if (!member || st.getColumn(3).getInt() == 1) o.roleName = "管理员";
    else o.roleName = st.getColumn(4).isNull() ? std::string("普通用户") : st.getColumn(4).getString();
    o.label = o.tenantName;
    out.push_back(o);
  }
  return out;
}

// Takes the first entry not under maintenance. A platform account lands in the platform workspace,
// which heads the list; other users land in their earliest membership that is open.
std::optional<WorkspaceOption> defaultWorkspace(store::Db& db, const std::string& userId) {
  for (auto& o : workspacesOf(db, userId))
    if (o.mode != "maintenance") return o;
  return std::nullopt;
}

}  // namespace qc::auth
