// Store sign-ins over time: the periodic check, the simulated login machine's timed script, the
// test control that moves them by hand, and the to-do of expired stores.
#include "channels/channels.h"
#include "channels/stores.h"
#include "platforms_sim/sim.h"
#include "traffic/traffic.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::channels {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {
// How long the simulated sign-in takes: picked up, then signed in.
constexpr std::int64_t kConnectAfter = 2, kSignedInAfter = 6;
}  // namespace

void checkSessions(store::Db& db, std::int64_t now) {
  const std::int64_t interval = std::int64_t(sessionCheckMinutes(db)) * 60;
  auto last = query(db, "SELECT value FROM platform_settings WHERE name = 'session-check-last'");
  const std::int64_t lastAt = last.executeStep() ? std::stoll(last.getColumn(0).getString()) : 0;
  if (lastAt != 0 && now - lastAt < interval) return;
  exec(db,
       "INSERT INTO platform_settings (name, value) VALUES ('session-check-last', ?) ON CONFLICT (name) DO UPDATE SET "
       "value = excluded.value",
       std::to_string(now));
  // A session found invalid: the simulated platform ends sessions whose expiry the test control set.
  struct Checked {
    std::string tenant, id, platform;
    bool valid;
  };
  std::vector<Checked> checked;
  {
    auto st = query(db,
                    "SELECT tenant_id, id, channel_code, session_sealed FROM channel_accounts WHERE enabled <> 0 AND "
                    "connection_status = 'verified' ORDER BY tenant_id, id");
    while (st.executeStep())
      checked.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                         !st.getColumn(3).getString().empty()});
  }
  for (auto& c : checked) {
    // the platform's answer to the check, as the login machine sends it
    auto x = platforms_sim::storeExchange(db, c.tenant, c.id, c.platform, "session", "GET", "/seller/session/check");
    x.note = "登录巡检";
    x.status = c.valid ? 200 : 401;
    x.ok = c.valid;
    x.bizCode = c.valid ? "0" : "401";
    x.bizMessage = c.valid ? "success" : "登录已失效";
    x.errorMessage = c.valid ? "" : "店铺登录已失效";
    x.responseBody = json{{"code", c.valid ? 0 : 401}, {"msg", x.bizMessage}}.dump();
    traffic::record(db, std::move(x));
    if (!c.valid) {
      exec(db, "UPDATE channel_accounts SET connection_status = 'expired' WHERE tenant_id = ? AND id = ?", c.tenant, c.id);
      event(db, c.tenant, c.id, "巡检失效", now);
    } else {
      // the sessions still valid leave only their trail (the store's own events are its changes)
      traffic::trail(db, {.kind = "store-sessions", .tenantId = c.tenant, .storeId = c.id, .event = "巡检有效",
                          .agentName = "登录机"});
    }
  }
}

void runSignInScript(store::Db& db, std::int64_t now, const std::string& credentialKey) {
  struct Waiting {
    std::string tenant, id, status;
    std::int64_t since;
  };
  std::vector<Waiting> waiting;
  {
    auto st = query(db,
                    "SELECT s.tenant_id, s.id, s.connection_status, s.sign_in_started_at FROM channel_accounts s JOIN "
                    "trading_platforms p ON p.id = s.channel_code JOIN login_machines m ON m.scope = s.tenant_id WHERE "
                    "s.sign_in_started_at IS NOT NULL AND s.enabled <> 0 AND p.enabled <> 0 AND m.online <> 0 AND "
                    "s.connection_status IN ('unverified', 'connecting') ORDER BY s.sign_in_started_at, s.id");
    while (st.executeStep())
      waiting.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                         st.getColumn(3).getInt64()});
  }
  for (const auto& w : waiting) {
    if (now - w.since >= kSignedInAfter) markSignedIn(db, w.tenant, w.id, now, credentialKey);
    else if (w.status == "unverified" && now - w.since >= kConnectAfter)
      exec(db, "UPDATE channel_accounts SET connection_status = 'connecting' WHERE tenant_id = ? AND id = ?", w.tenant,
           w.id);
  }
}

void storeTestRoutes(app::Api& api) {
  // A session the simulated platform issues, as the Cookie header a browser would send.
  api.post("/platform-cookie", {.auth = false}, [](Call& c) {
    const json& b = http::body::object(c.body());
    const std::string channel = http::body::str(b, "channelCode");
    const std::string user = http::body::optStr(b, "externalUserId").value_or((channel == "pangxie" ? "PX" : "PZ") + util::randomHex(4));
    const std::string token = util::randomToken(18);
    c.app().db().write([&](store::Db& db) {
      exec(db, "INSERT INTO platform_sessions (token, channel_code, external_user_id, issued_at) VALUES (?, ?, ?, ?)",
           token, channel, user, c.app().clock().now());
    });
    return Response::ok({{"cookie", "sid=" + token + "; lang=zh-CN"}, {"externalUserId", user}});
  });
  // {tenantId, storeId, outcome: "signIn" | "fail" | "expire"}
  api.post("/stores/session", {.auth = false}, [](Call& c) {
    const json& b = http::body::object(c.body());
    const std::string tenant = http::body::str(b, "tenantId"), id = http::body::str(b, "storeId");
    const std::string outcome = http::body::str(b, "outcome");
    const auto now = c.app().clock().now();
    const std::string key = c.app().credentialKey();
    c.app().db().write([&](store::Db& db) {
      if (outcome == "signIn") markSignedIn(db, tenant, id, now, key);
      else if (outcome == "fail") {
        exec(db, "UPDATE channel_accounts SET connection_status = 'unverified' WHERE tenant_id = ? AND id = ?", tenant, id);
        event(db, tenant, id, "登录失效", now);
      } else if (outcome == "expire") {
        // The platform ends the session; the next check finds it.
        exec(db, "UPDATE channel_accounts SET session_sealed = '' WHERE tenant_id = ? AND id = ?", tenant, id);
      } else {
        throw http::fields::invalid("未知的操作");
      }
    });
    return Response::noContent();
  });
}

void storeJobs(app::Jobs& jobs) {
  jobs.every("store-session-check", 60, [](app::JobRun& r) {
    r.app.db().write([&](store::Db& db) { checkSessions(db, r.now); });
  });
  // With the test control the tests move sign-ins themselves; a normal run signs stores in by itself.
  if (jobs.app().config().testControl) return;
  jobs.every("store-sign-in-script", 2, [](app::JobRun& r) {
    const std::string key = r.app.credentialKey();
    const bool anyWaiting = r.app.db().read([](store::Db& db) {
      return query(db, "SELECT 1 FROM channel_accounts WHERE sign_in_started_at IS NOT NULL LIMIT 1").executeStep();
    });
    if (anyWaiting) r.app.db().write([&](store::Db& db) { runSignInScript(db, r.now, key); });
  });
}

void storeTodos(store::Db& db, const auth::Principal& p, json& todos) {
  if (p.workspace != "tenant" || !p.can("platforms.view")) return;
  auto st = query(db,
                  "SELECT COUNT(*) FROM channel_accounts s JOIN trading_platforms p ON p.id = s.channel_code WHERE "
                  "s.tenant_id = ? AND s.enabled = 1 AND p.enabled = 1 AND s.connection_status = 'expired'",
                  p.tenantId);
  st.executeStep();
  todos.push_back({{"key", "storeExpired"}, {"label", "店铺登录失效"}, {"path", "/stores"}, {"count", st.getColumn(0).getInt64()}});
}

}  // namespace qc::channels
