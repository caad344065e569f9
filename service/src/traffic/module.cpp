/*
 * Plugs platform traffic logging into the application: it creates the two log tables, hands over
 * the operator routes, and adds test controls that produce log data on demand. module() bundles
 * these as callbacks for the app. A posted test exchange goes through record(), which masks, seals
 * and queues it, and the queue is then flushed so the row can be read once the reply arrives. The
 * other control raises the queue's drop counter, which the trail lists report.
 */
#include "http/fields.h"
#include "syslogs/queue.h"
#include "traffic/traffic.h"
#include "util/encoding.h"

namespace qc::traffic {

namespace {

void migrations(store::Migrations& mig) {
  // Apart from the key, status is the one column without NOT NULL, so writers store an empty
  // string for absent text. Each index pairs an equality column with created_ms, matching the
  // lists, which fix risk or kind and sort by time.
  mig.add("traffic", 1, R"SQL(
CREATE TABLE platform_traffic (
  id TEXT PRIMARY KEY,
  risk INTEGER NOT NULL,                -- blocked by the platform's risk control
  created_ms BIGINT NOT NULL,
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  operation TEXT NOT NULL,
  task_code TEXT NOT NULL,
  account_number TEXT NOT NULL,
  product_id TEXT NOT NULL,
  note TEXT NOT NULL,
  method TEXT NOT NULL,
  url TEXT NOT NULL,
  path TEXT NOT NULL,                   -- the url's path, without its query
  status INTEGER,                       -- NULL: no answer arrived
  biz_code TEXT NOT NULL,
  biz_message TEXT NOT NULL,
  duration_ms BIGINT NOT NULL,
  relayed INTEGER NOT NULL,
  agent_id TEXT NOT NULL,
  agent_name TEXT NOT NULL,
  result TEXT NOT NULL,
  error_message TEXT NOT NULL,
  request_headers TEXT NOT NULL,        -- JSON name → [values]; credentials as markers
  response_headers TEXT NOT NULL,
  request_body TEXT NOT NULL,           -- masked, cut at the limit (risk: Base64)
  request_body_size BIGINT NOT NULL,    -- the full size as sent
  request_body_truncated INTEGER NOT NULL,
  response_body TEXT NOT NULL,
  response_body_size BIGINT NOT NULL,
  response_body_truncated INTEGER NOT NULL,
  sealed_fields TEXT NOT NULL,          -- JSON list of the names whose values are sealed
  secrets_nonce TEXT NOT NULL,
  secrets_box TEXT NOT NULL,            -- the sealed values, with the credential key
  key_id TEXT NOT NULL                  -- which key sealed them
);
CREATE INDEX platform_traffic_at ON platform_traffic (risk, created_ms);
CREATE INDEX platform_traffic_task ON platform_traffic (task_code, created_ms);
CREATE TABLE trail_records (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,                   -- task-steps, inventory-sync, store-sessions
  created_ms BIGINT NOT NULL,
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  event TEXT NOT NULL,
  result TEXT NOT NULL,
  message TEXT NOT NULL,
  task_code TEXT NOT NULL,
  account_number TEXT NOT NULL,
  product_id TEXT NOT NULL,
  product_code TEXT NOT NULL,
  task_type TEXT NOT NULL,
  attempt INTEGER NOT NULL,
  agent_name TEXT NOT NULL,
  title TEXT NOT NULL,
  status TEXT NOT NULL,
  price TEXT NOT NULL,
  game TEXT NOT NULL,
  detail TEXT NOT NULL                  -- JSON, '' when none
);
CREATE INDEX trail_records_kind ON trail_records (kind, created_ms);
CREATE INDEX trail_records_task ON trail_records (task_code, created_ms);
)SQL");
}

std::string str(const json& b, const char* key, const std::string& fallback = "") {
  // A value of the wrong type, JSON null included, counts as missing and yields the fallback
  // instead of an error.
  return b.contains(key) && b[key].is_string() ? b[key].get<std::string>() : fallback;
}

// Takes one value or an array per name. An array becomes one pair per element, and non-strings
// keep their JSON text: {"A": ["x", 1]} gives A/x and A/1.
Headers headers(const json& b, const char* key) {
  Headers out;
  if (b.contains(key) && b[key].is_object())
    for (auto& [name, v] : b[key].items()) {
      if (v.is_array())
        for (auto& one : v) out.emplace_back(name, one.is_string() ? one.get<std::string>() : one.dump());
      else
        out.emplace_back(name, v.is_string() ? v.get<std::string>() : v.dump());
    }
  return out;
}

void testRoutes(app::Api& api) {
  // 4 << 20 is 4 MiB, above the 1 MiB kRiskBodyLimit, so bodies long enough to be cut can be
  // posted.
  const app::RouteOptions open{.auth = false, .maxBody = 4 << 20};
  // A communication (or risk) record as a platform exchange; `retiredKey` seals its credentials with
  // a key the service no longer holds. Saved before the answer.
  api.post("/traffic", open, [](app::Call& c) {
    const json& b = http::body::object(c.body());
    Exchange x;
    // value() falls back when the key is absent, but a non-boolean here throws, unlike the lenient
    // str().
    x.risk = b.value("risk", false);
    x.tenantId = str(b, "tenantId");
    x.storeId = str(b, "storeId");
    x.platform = str(b, "platform", "pangxie");
    x.operation = str(b, "operation", "other");
    x.taskCode = str(b, "taskCode");
    x.accountNumber = str(b, "accountNumber");
    x.productId = str(b, "productId");
    x.note = str(b, "note");
    x.method = str(b, "method", "POST");
    x.url = str(b, "url", "https://api.example.test/seller/goods");
    // Without an integer, x.status stays empty and the row gets NULL, the sign that no answer
    // arrived.
    if (b.contains("status") && b["status"].is_number_integer()) x.status = b["status"].get<int>();
    x.bizCode = str(b, "bizCode");
    x.bizMessage = str(b, "bizMessage");
    x.durationMs = b.value("durationMs", 0);
    x.relayed = b.value("relayed", false);
    x.agentId = str(b, "agentId");
    x.agentName = str(b, "agentName");
    x.ok = str(b, "result", "success") == "success";
    x.errorMessage = str(b, "errorMessage");
    x.requestHeaders = headers(b, "requestHeaders");
    x.responseHeaders = headers(b, "responseHeaders");
    x.requestBody = str(b, "requestBody");
    x.responseBody = str(b, "responseBody");
    // This random key is gone after the call. record() seals before it returns and queues the
    // sealed result, so a pointer to a local is enough. The stored key id then differs from the
    // service key's, and the detail route reports a changed key.
    const std::string retired = util::randomBytes(32);
    record(c.app(), std::move(x), b.value("retiredKey", false) ? &retired : nullptr);
    c.app().state<syslogs::LogQueue>().flush();
    return http::Response::noContent();
  });
  // { kind = "trail", count = 1 }: records the queue lost (the dropped notices).
  api.post("/logs/dropped", open, [](app::Call& c) {
    const json& b = http::body::object(c.body());
    c.app().state<syslogs::LogQueue>().addDropped(str(b, "kind", "trail"), b.value("count", 1));
    return http::Response::noContent();
  });
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "traffic";
  m.migrations = migrations;
  m.routes = addRoutes;
  m.testRoutes = testRoutes;
  return m;
}

}  // namespace qc::traffic
