// Customer-service callbacks. A status change writes a delivery in its own transaction (so a
// change that rolls back sends nothing and a restart loses nothing); a job posts what is due,
// outside any transaction, and keeps the retries in the same table.
#include "channels/callbacks.h"

#include <httplib.h>

#include "channels/channels.h"
#include "inventory/accounts.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::channels {

using http::json;
using store::exec;
using store::query;

const char* callbacksMigration() {
  return R"SQL(
ALTER TABLE tenants ADD COLUMN customer_service INTEGER NOT NULL DEFAULT 0;
CREATE TABLE cs_callback_deliveries (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  body TEXT NOT NULL,
  attempts INTEGER NOT NULL DEFAULT 0,
  next_at INTEGER NOT NULL,
  state TEXT NOT NULL DEFAULT 'pending',  -- pending, delivered, failed, dropped
  last_error TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX cs_callback_deliveries_due ON cs_callback_deliveries (state, next_at);
)SQL";
}

namespace {

// Waits before the first, second and third retry; a delivery that fails them all is given up.
constexpr std::int64_t kRetryAfter[] = {60, 5 * 60, 30 * 60};
constexpr int kBatch = 20;
// How often what is due is looked for: the first delivery comes within this, a retry this late at most.
constexpr std::int64_t kEvery = 15;

void enqueue(store::Db& db, const inventory::StatusChange& ch) {
  {
    auto t = query(db, "SELECT 1 FROM tenants WHERE id = ? AND customer_service <> 0", ch.tenantId);
    if (!t.executeStep()) return;
    auto s = query(db, "SELECT value FROM platform_settings WHERE name = 'cs-callback'");
    if (!s.executeStep()) return;
    const json saved = json::parse(s.getColumn(0).getString(), nullptr, false);
    if (!saved.is_object() || saved.value("url", std::string()).empty()) return;
  }
  const std::string id = "cb_" + util::randomHex(10);
  const json body = {{"event", "account.status"},
                     {"deliveryId", id},
                     {"tenantId", ch.tenantId},
                     {"accountId", ch.accountId},
                     {"number", ch.number},
                     {"status", ch.status},
                     {"accountStatus", ch.condition},
                     {"previousStatus", ch.previousStatus},
                     {"previousAccountStatus", ch.previousCondition},
                     {"changedAt", util::isoTime(ch.at)}};
  exec(db,
       "INSERT INTO cs_callback_deliveries (id, tenant_id, body, attempts, next_at, state, created_at) VALUES (?, ?, ?, "
       "0, ?, 'pending', ?)",
       id, ch.tenantId, body.dump(), ch.at, ch.at);
}

// Posts one delivery; "" when the receiver took it (any 2xx), else what went wrong.
std::string post(const CallbackTarget& to, const std::string& body, std::int64_t now) {
  const auto scheme = to.url.find("://");
  const auto slash = to.url.find_first_of("/?#", scheme + 3);
  const std::string base = to.url.substr(0, slash);
  std::string path = slash == std::string::npos ? "/" : to.url.substr(slash);
  if (path[0] != '/') path = "/" + path;
  if (const auto hash = path.find('#'); hash != std::string::npos) path.resize(hash);
  httplib::Client client(base);
  if (!client.is_valid()) return "地址无效";
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  client.set_write_timeout(10);
  client.set_follow_location(false);
  const std::string ts = std::to_string(now);
  const httplib::Headers headers = {{"X-QC-Timestamp", ts}, {"X-QC-Signature", callbackSignature(to.secret, now, body)}};
  auto res = client.Post(path, headers, body, "application/json");
  if (!res) return "连接失败：" + httplib::to_string(res.error());
  if (res->status < 200 || res->status >= 300) return "对方回应 " + std::to_string(res->status);
  return "";
}

void deliverDue(app::App& app, std::int64_t now) {
  struct Due {
    std::string id, body;
    int attempts;
  };
  std::vector<Due> due;
  CallbackTarget target;
  const std::string key = app.credentialKey();
  app.db().read([&](store::Db& db) {
    auto st = query(db,
                    "SELECT id, body, attempts FROM cs_callback_deliveries WHERE state = 'pending' AND next_at <= ? "
                    "ORDER BY next_at, id LIMIT ?",
                    now, kBatch);
    while (st.executeStep())
      due.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getInt()});
    if (!due.empty()) target = callbackTarget(db, key);
  });
  for (const auto& d : due) {
    // Read at sending time: a changed address or a new secret applies to what is still waiting.
    const std::string error = target.url.empty() ? "" : post(target, d.body, now);
    app.db().write([&](store::Db& db) {
      if (target.url.empty()) {
        exec(db, "UPDATE cs_callback_deliveries SET state = 'dropped' WHERE id = ?", d.id);
      } else if (error.empty()) {
        exec(db, "UPDATE cs_callback_deliveries SET state = 'delivered', attempts = attempts + 1 WHERE id = ?", d.id);
      } else if (d.attempts >= static_cast<int>(std::size(kRetryAfter))) {
        exec(db,
             "UPDATE cs_callback_deliveries SET state = 'failed', attempts = attempts + 1, last_error = ? WHERE id = ?",
             error, d.id);
      } else {
        exec(db,
             "UPDATE cs_callback_deliveries SET attempts = attempts + 1, next_at = ?, last_error = ? WHERE id = ?",
             now + kRetryAfter[d.attempts], error, d.id);
      }
    });
  }
}

}  // namespace

std::string callbackSignature(const std::string& secret, std::int64_t timestamp, const std::string& body) {
  return util::hmacSha256Hex(secret, std::to_string(timestamp) + "." + body);
}

void observeAccountStatus() { inventory::observeStatusChanges(enqueue); }

void callbackJobs(app::Jobs& jobs) {
  jobs.every("cs-callback-delivery", kEvery, [](app::JobRun& r) { deliverDue(r.app, r.now); });
}

}  // namespace qc::channels
