/*
 * Builds the database schema for tenants, users, rights and sign-in as numbered steps that are
 * handed to the migration registry. Step 1 of "auth" lays down the base tables and steps 2 to 4
 * change or extend them, so a later step counts on the tables an earlier one left. Rows hang
 * together through foreign keys: a tenant owns its roles, permissions and memberships, a user owns
 * sessions and memberships, and deleting the owner deletes what it owns. The sign-in throttle
 * keeps its state in the two tables of step 2. Closed sets of values, such as a tenant's status,
 * are held by CHECK constraints.
 */
#include "auth/schema.h"

namespace qc::auth {

// Each call gives a series name, a step number and the SQL; "platform-flags" counts from 1 on its
// own, apart from "auth". Step 2 drops login_failures and creates it anew because its key grows
// from the name to name and address, so counts stored before it are lost. Step 3 has to copy
// memberships.role_id before it sets the column to NULL, or the assigned roles would be gone: a
// membership with role r1 becomes one membership_roles row, and one without a role gets none.
// Deleting a role later removes that row and leaves the membership.
void addMigrations(store::Migrations& m) {
  // Tables are created after the ones they reference, so keep that order when adding one. Deleting
  // a tenant also deletes the users whose home_tenant_id names it, and with them their sessions
  // and their memberships in other tenants; deleting a platform role just empties platform_role_id
  // on its users. An idempotency key is unique per actor, not per route, so the same actor and key
  // on a second route meet the first row. platform_profile holds one row at most, since its id
  // must be 1. demo_credentials has no foreign key to users, so its rows outlast the users they
  // name.
  m.add("auth", 1, R"SQL(
CREATE TABLE tenants (
  id TEXT PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active', 'maintenance', 'disabled')),
  short_name TEXT NOT NULL DEFAULT '',
  logo TEXT NOT NULL DEFAULT '',
  contact TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  address TEXT NOT NULL DEFAULT '',
  intro TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
-- What a tenant as a whole may grant (its plan and entitlements decide).
CREATE TABLE tenant_permissions (
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  permission TEXT NOT NULL,
  PRIMARY KEY (tenant_id, permission)
);
CREATE TABLE platform_roles (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  system_role TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE TABLE platform_role_permissions (
  role_id TEXT NOT NULL REFERENCES platform_roles(id) ON DELETE CASCADE,
  permission TEXT NOT NULL,
  PRIMARY KEY (role_id, permission)
);
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  username TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('super_admin', 'platform_user', 'tenant_admin', 'employee')),
  platform_role_id TEXT REFERENCES platform_roles(id) ON DELETE SET NULL,
  home_tenant_id TEXT REFERENCES tenants(id) ON DELETE CASCADE,
  enabled INTEGER NOT NULL DEFAULT 1,
  must_change_credentials INTEGER NOT NULL DEFAULT 0,
  avatar TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  phone TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  password_changed_at INTEGER NOT NULL
);
CREATE TABLE tenant_roles (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  sort INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL
);
CREATE INDEX tenant_roles_tenant ON tenant_roles(tenant_id, sort);
CREATE TABLE tenant_role_permissions (
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  role_id TEXT NOT NULL REFERENCES tenant_roles(id) ON DELETE CASCADE,
  permission TEXT NOT NULL,
  PRIMARY KEY (role_id, permission)
);
-- A user works in a tenant through a membership: as its administrator or with one role.
CREATE TABLE memberships (
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  is_admin INTEGER NOT NULL DEFAULT 0,
  role_id TEXT REFERENCES tenant_roles(id) ON DELETE SET NULL,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, user_id)
);
CREATE INDEX memberships_user ON memberships(user_id);
CREATE TABLE sessions (
  id_hash TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  workspace TEXT NOT NULL CHECK (workspace IN ('platform', 'tenant')),
  tenant_id TEXT REFERENCES tenants(id) ON DELETE CASCADE,
  client TEXT NOT NULL DEFAULT 'web',
  user_agent TEXT NOT NULL DEFAULT '',
  ip TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  last_seen_at INTEGER NOT NULL,
  expires_at INTEGER NOT NULL
);
CREATE INDEX sessions_user ON sessions(user_id);
CREATE TABLE sealed_jti (
  jti TEXT PRIMARY KEY,
  expires_at INTEGER NOT NULL
);
CREATE TABLE idempotency_keys (
  actor TEXT NOT NULL,
  key TEXT NOT NULL,
  route TEXT NOT NULL,
  fingerprint TEXT NOT NULL,
  state TEXT NOT NULL CHECK (state IN ('pending', 'done')),
  status INTEGER,
  body TEXT,
  created_at INTEGER NOT NULL,
  PRIMARY KEY (actor, key)
);
CREATE TABLE login_failures (
  username TEXT PRIMARY KEY,
  failures INTEGER NOT NULL,
  first_at INTEGER NOT NULL,
  locked_until INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE platform_profile (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  wechat TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  hours TEXT NOT NULL DEFAULT '',
  registration_open INTEGER NOT NULL DEFAULT 0,
  updated_at INTEGER NOT NULL
);
-- The permissions a newly registered tenant starts with.
CREATE TABLE tenant_admin_defaults (
  permission TEXT PRIMARY KEY
);
-- Hashes of the demo passwords, kept across resets to demo data.
CREATE TABLE demo_credentials (
  user_id TEXT PRIMARY KEY,
  username TEXT NOT NULL,
  password_hash TEXT NOT NULL
);
)SQL");
  // Sign-in failures per name and address (address '' counts the name from every address), and
  // the addresses each name signed in from.
  m.add("auth", 2, R"SQL(
DROP TABLE login_failures;
CREATE TABLE login_failures (
  username TEXT NOT NULL,
  address TEXT NOT NULL,
  failures INTEGER NOT NULL,
  last_failure_at INTEGER NOT NULL,
  PRIMARY KEY (username, address)
);
CREATE TABLE login_known_addresses (
  username TEXT NOT NULL,
  address TEXT NOT NULL,
  signed_in_at INTEGER NOT NULL,
  PRIMARY KEY (username, address)
);
)SQL");
  // A membership may hold several roles; the old single role moves into the table and the column
  // stays empty (a column a foreign key names cannot be dropped on every engine).
  m.add("auth", 3, R"SQL(
CREATE TABLE membership_roles (
  tenant_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  role_id TEXT NOT NULL REFERENCES tenant_roles(id) ON DELETE CASCADE,
  PRIMARY KEY (tenant_id, user_id, role_id),
  FOREIGN KEY (tenant_id, user_id) REFERENCES memberships(tenant_id, user_id) ON DELETE CASCADE
);
CREATE INDEX membership_roles_role ON membership_roles(role_id);
INSERT INTO membership_roles (tenant_id, user_id, role_id)
  SELECT tenant_id, user_id, role_id FROM memberships WHERE role_id IS NOT NULL;
UPDATE memberships SET role_id = NULL;
)SQL");
  // Keys of the open interface: only a hash and the visible prefix are kept; scopes are a
  // comma-separated list of scope ids; expires_at 0 is never.
  m.add("auth", 4, R"SQL(
CREATE TABLE api_keys (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  prefix TEXT NOT NULL,
  token_hash TEXT NOT NULL UNIQUE,
  scopes TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  expires_at INTEGER NOT NULL DEFAULT 0,
  last_used_at INTEGER NOT NULL DEFAULT 0,
  created_by TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)SQL");
  // Platform-wide switches the permission check reads with every principal (the catalogue lock).
  m.add("platform-flags", 1, R"SQL(
CREATE TABLE platform_flags (
  name TEXT PRIMARY KEY,
  value INTEGER NOT NULL DEFAULT 0
);
)SQL");
}

}  // namespace qc::auth
