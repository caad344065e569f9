#pragma once
// Sessions and who a request acts as: the user, the workspace, the tenant and the grants.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "auth/permissions.h"
#include "store/db.h"

namespace qc::auth {

struct SessionPolicy {
  std::int64_t idleSeconds = 8 * 3600;
  std::int64_t absoluteSeconds = 7 * 24 * 3600;
};

struct NewSession {
  std::string token;  // goes to the cookie; only its hash is stored
  std::string idHash;
  std::int64_t expiresAt = 0;
};

struct Principal {
  std::string sessionHash;
  std::int64_t sessionCreatedAt = 0;
  std::string userId, username, displayName, avatar, email, phone;
  std::string kind;  // super_admin, platform_user, tenant_admin, employee
  bool mustChangeCredentials = false;
  std::string workspace;  // platform or tenant
  std::string tenantId, tenantName, tenantCode;
  bool superAdmin = false;
  bool isAdmin = false;         // administrator of the current tenant
  bool operatorInTenant = false;  // an operator working inside a tenant without membership
  std::vector<std::string> roles, roleNames;
  std::set<std::string> tenantPermissions;
  Grants grants;

  bool platformKind() const { return workspace == "platform"; }
  bool platformAccount() const { return kind == "super_admin" || kind == "platform_user"; }
  bool can(std::string_view key) const { return auth::can(grants, key); }
};

struct WorkspaceOption {
  std::string workspace;  // platform or tenant
  std::string tenantId, tenantName, roleName, label, mode;
};

std::string hashSessionToken(const std::string& token);

// Starts a session in the given workspace (tenantId empty for the platform).
NewSession startSession(store::Db& db, const std::string& userId, const std::string& workspace,
                        const std::string& tenantId, const std::string& client, const std::string& userAgent,
                        const std::string& ip, std::int64_t now, const SessionPolicy& policy);

// Replaces a session by a new token in another workspace: the old token ends at once, the new
// one keeps the old session's client, start and absolute end. None when the old one is gone.
std::optional<NewSession> rotateSession(store::Db& db, const std::string& oldHash, const std::string& workspace,
                                        const std::string& tenantId, std::int64_t now);

// Resolves a cookie token; expired, idle or disabled sessions are removed and give none.
std::optional<Principal> resolveSession(store::Pool& pool, const std::string& token, std::int64_t now,
                                        const SessionPolicy& policy);

// Builds the principal for a user in a workspace (used by resolveSession and after switching).
std::optional<Principal> loadPrincipal(store::Db& db, const std::string& userId, const std::string& workspace,
                                       const std::string& tenantId);

void endSession(store::Db& db, const std::string& idHash);
// Every session of a user, optionally keeping one.
void endUserSessions(store::Db& db, const std::string& userId, const std::string& keepHash = {});

// The workspaces a user may enter; the platform first.
std::vector<WorkspaceOption> workspacesOf(store::Db& db, const std::string& userId);
// The workspace a fresh sign-in starts in, or none when the user may enter nothing.
std::optional<WorkspaceOption> defaultWorkspace(store::Db& db, const std::string& userId);
// Whether the user (by id) holds a platform permission through the platform role.
bool platformAccountCan(store::Db& db, const std::string& userId, std::string_view key);

}  // namespace qc::auth
