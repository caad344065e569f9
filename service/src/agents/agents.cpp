#include "agents/agents.h"

#include "util/clock.h"

namespace qc::agents {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace body = http::body;

namespace {

// Scope '' is the platform's own machine; otherwise a tenant id.
json statusOf(store::Db& db, const std::string& scope) {
  // These defaults are also the answer for a scope without a row, so callers can index all three
  // keys without testing for them.
  json out = {{"agent", nullptr}, {"required", false}, {"queued", false}};
  auto st = query(db,
                  "SELECT online, device_name, user_name, version, checked_in_at, last_seen_at, required, queued FROM "
                  "login_machines WHERE scope = ?",
                  scope);
  if (!st.executeStep()) return out;
  // Read before the check-in test below, so a row that has never checked in still reports required
  // and queued while agent stays null.
  out["required"] = st.getColumn(6).getInt() == 1;
  out["queued"] = st.getColumn(7).getInt() == 1;
  if (st.getColumn(4).isNull()) return out;  // never came online
  out["agent"] = {{"online", st.getColumn(0).getInt() == 1},
                  {"deviceName", st.getColumn(1).getString()},
                  {"userName", st.getColumn(2).getString()},
                  {"version", st.getColumn(3).getString()},
                  {"checkedInAt", util::isoTime(st.getColumn(4).getInt64())},
                  {"lastSeenAt", util::isoTime(st.getColumn(5).getInt64())}};
  return out;
}

// Any workspace other than "tenant" maps to '', the platform's row.
std::string scopeOf(const auth::Principal& p) { return p.workspace == "tenant" ? p.tenantId : std::string(); }

// The show route admits any member, so this is where its permissions are decided. The two branches
// mirror the permissions on the two status routes: one of three for platform principals,
// platforms.view for the rest.
bool mayCheck(const auth::Principal& p) {
  if (p.platformKind()) return p.can("platform.agent") || p.can("platform.catalog.view") || p.can("platform.channels.view");
  return p.can("platforms.view");
}

// The strings double as fallbacks: setMachine keeps them when the body leaves a name out, and the
// seed uses them unchanged.
struct MachineState {
  bool online = false, required = false, queued = false;
  std::string device = "演示登录机", user = "演示员工", version = "1.8.2";
};

// Upserts the state; columns not named here, such as show_requests, keep their values.
// checked_in_at moves only when a row goes from offline to online, and last_seen_at stands still
// while it stays offline. For example, online at 500 sets both to 500, online again at 560 moves
// only last_seen_at, offline at 600 records 600 as the last contact, and offline again at 700
// changes neither.
void putMachine(store::Db& db, const std::string& scope, const MachineState& m, std::int64_t now) {
  // m.online and now are each bound twice. The CASE in VALUES has no ELSE, so a new row that
  // starts offline gets a null checked_in_at and statusOf reports no agent for it.
  exec(db,
       "INSERT INTO login_machines (scope, online, device_name, user_name, version, checked_in_at, last_seen_at, "
       "required, queued) VALUES (?, ?, ?, ?, ?, CASE WHEN ? <> 0 THEN ? END, ?, ?, ?) ON CONFLICT(scope) DO UPDATE SET "
       "online = excluded.online, device_name = excluded.device_name, user_name = excluded.user_name, version = "
       "excluded.version, checked_in_at = CASE WHEN excluded.online <> 0 AND login_machines.online = 0 THEN "
       "excluded.last_seen_at ELSE COALESCE(login_machines.checked_in_at, excluded.checked_in_at) END, last_seen_at = "
       "CASE WHEN excluded.online <> 0 OR login_machines.online <> 0 THEN excluded.last_seen_at ELSE login_machines.last_seen_at "
       "END, required = excluded.required, queued = excluded.queued",
       scope, m.online, m.device, m.user, m.version, m.online, now, now, m.required, m.queued);
}

// Every tenant's machine and the platform's ('').
std::vector<std::string> allScopes(store::Db& db) {
  std::vector<std::string> scopes{""};
  auto st = query(db, "SELECT id FROM tenants ORDER BY id");
  while (st.executeStep()) scopes.push_back(st.getColumn(0).getString());
  return scopes;
}

// Test control: { online, required, queued, deviceName, userName, version } for the machine of one
// scope (`tenantId`, or `platform: true` for the platform's alone) or, without either, of all.
// `absent: true` removes the machine(s) instead: they never came online.
Response setMachine(Call& c) {
  // Omitted fields fall back to the defaults, not to the stored row: posting only online = true
  // also clears required and queued and resets the names.
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  MachineState m;
  m.online = body::boolean(b, "online", false);
  m.required = body::boolean(b, "required", false);
  // `queued` may come as a flag or as a number of waiting synchronisations.
  if (b.contains("queued") && b["queued"].is_number()) m.queued = b["queued"].get<double>() > 0;
  else m.queued = body::boolean(b, "queued", false);
  m.device = body::optStr(b, "deviceName").value_or(m.device);
  m.user = body::optStr(b, "userName").value_or(m.user);
  m.version = body::optStr(b, "version").value_or(m.version);
  const auto tenant = body::optStr(b, "tenantId");
  const bool platform = body::boolean(b, "platform", false);
  if (tenant && platform) throw http::invalidField("platform", "tenantId 与 platform 只能选一个");
  const bool absent = body::boolean(b, "absent", false);
  c.app().db().write([&](store::Db& db) {
    const std::vector<std::string> scopes = tenant ? std::vector<std::string>{*tenant}
                                            : platform ? std::vector<std::string>{""}
                                                       : allScopes(db);
    for (auto& s : scopes) {
      // Deleting drops the whole row, including the show counter and any log upload switch,
      // whereas putMachine leaves those alone.
      if (absent) exec(db, "DELETE FROM login_machines WHERE scope = ?", s);
      else putMachine(db, s, m, now);
    }
  });
  // Without a tenantId the reply describes the platform's machine, even when the machines of all
  // scopes were changed.
  return Response::ok(c.app().db().read([&](store::Db& db) { return statusOf(db, tenant.value_or("")); }));
}

// A normal start shows a working desk: every demo tenant's machine and the platform's are online,
// and platform work needs them.
void seedMachines(app::SeedContext& ctx) {
  MachineState m;
  m.online = true;
  m.required = true;
  for (auto& s : allScopes(ctx.db())) putMachine(ctx.db(), s, m, ctx.now());
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "agents";
  m.migrations = [](store::Migrations& mig) {
    mig.add("agents", 1, R"SQL(
CREATE TABLE login_machines (
  scope TEXT PRIMARY KEY,            -- a tenant id, or '' for the platform's machine
  online INTEGER NOT NULL DEFAULT 0,
  device_name TEXT NOT NULL DEFAULT '',
  user_name TEXT NOT NULL DEFAULT '',
  version TEXT NOT NULL DEFAULT '',
  checked_in_at INTEGER,             -- null until it first came online
  last_seen_at INTEGER,
  required INTEGER NOT NULL DEFAULT 0,
  queued INTEGER NOT NULL DEFAULT 0,
  show_requests INTEGER NOT NULL DEFAULT 0
);
)SQL");
  };
  m.routes = [](app::Api& api) {
    api.get("/agents/current", {.permission = "platforms.view", .workspace = app::Workspace::Tenant}, [](Call& c) {
      json s = c.app().db().read([&](store::Db& db) { return statusOf(db, c.tenantId()); });
      return Response::ok({{"agent", s["agent"]}, {"required", s["required"]}});
    });
    api.get("/saas/platform-agent",
            {.anyOf = {"platform.agent", "platform.catalog.view", "platform.channels.view"},
             .workspace = app::Workspace::Platform},
            [](Call& c) {
              json s = c.app().db().read([&](store::Db& db) { return statusOf(db, ""); });
              return Response::ok({{"agent", s["agent"]}, {"queued", s["queued"]}});
            });
    api.post("/agents/current/show", {.anyMember = true}, [](Call& c) {
      const auto& p = c.principal();
      if (!mayCheck(p)) throw http::forbidden();
      const std::string scope = scopeOf(p);
      // The online test and the increment share one write call, and the throw comes before the
      // UPDATE, so a refused request leaves the counter as it was.
      json s = c.app().db().write([&](store::Db& db) {
        json st = statusOf(db, scope);
        // The null test must come first: a machine that never came online has no online flag, and
        // converting the missing value to bool would throw a JSON type error instead of the
        // conflict.
        if (st["agent"].is_null() || !st["agent"]["online"].get<bool>())
          throw http::conflict("AGENT_OFFLINE", "登录机不在线，请先在本机打开登录机");
        exec(db, "UPDATE login_machines SET show_requests = show_requests + 1 WHERE scope = ?", scope);
        return st;
      });
      return Response::ok({{"ok", true}, {"deviceName", s["agent"]["deviceName"]}});
    });
  };
  // The login machine signs stores in; while it is away, platform work waits.
  m.todos = [](store::Db& db, const auth::Principal& p, json& todos) {
    if (p.workspace != "tenant") return;
    json s = statusOf(db, p.tenantId);
    const bool online = s["agent"].is_object() && s["agent"]["online"].get<bool>();
    // The entry is added in both states and only its count differs: 0 while online, 1 when offline
    // or never seen.
    todos.push_back({{"key", "agentOffline"}, {"label", "登录机状态"}, {"path", "/stores"}, {"count", online ? 0 : 1}});
  };
  m.seed = seedMachines;
  // An online machine reports in every minute; its last contact follows the service clock.
  m.jobs = [](app::Jobs& jobs) {
    // Offline rows are left out, so their last_seen_at keeps the time of the last contact.
    jobs.every("login-machine-heartbeat", 60, [](app::JobRun& r) {
      r.app.db().write([&](store::Db& db) { exec(db, "UPDATE login_machines SET last_seen_at = ? WHERE online <> 0", r.now); });
    });
  };
  m.testRoutes = [](app::Api& api) { api.post("/login-machine", {.auth = false}, setMachine); };
  return m;
}

}  // namespace qc::agents
