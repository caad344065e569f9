// The operator's platform traffic logs: communication and risk records with their details (credentials
// decrypted and the reading audited), the trail tables, and the filter options.
#include "inventory/credentials.h"
#include "syslogs/filters.h"
#include "syslogs/queue.h"
#include "traffic/traffic.h"
#include "util/encoding.h"

namespace qc::traffic {

namespace {

using app::Call;
using store::query;
using syslogs::Where;

// Shared by all routes registered here, so changing it changes access to lists, details and
// options together.
const app::RouteOptions kView{.permission = "platform.operation-logs.view", .workspace = app::Workspace::Platform};

// trafficRow() reads these 23 columns by position, 0 to 22, and the detail query appends its own
// from 23 on. Inserting one here shifts both. The platform falls back to the store's channel code
// when the record has none.
const char* kTrafficColumns =
    "p.id, p.created_ms, p.tenant_id, COALESCE(t.name, ''), p.store_id, COALESCE(s.store_name, ''), "
    "CASE WHEN p.platform <> '' THEN p.platform ELSE COALESCE(s.channel_code, '') END, p.operation, p.task_code, "
    "p.account_number, p.product_id, p.note, p.method, p.path, p.status, p.biz_code, p.biz_message, p.duration_ms, "
    "p.relayed, p.agent_id, p.agent_name, p.result, p.error_message";
// Left joins keep records whose tenant or store row no longer exists; COALESCE in the column list
// then turns the missing names into empty strings.
const char* kTrafficFrom =
    " FROM platform_traffic p LEFT JOIN tenants t ON t.id = p.tenant_id LEFT JOIN channel_accounts s ON s.id = p.store_id";

// Builds the part of a record that list and detail share. The statement must already stand on a
// row and select kTrafficColumns first.
json trafficRow(const store::Statement& st, bool risk) {
  json r = {{"id", st.getColumn(0).getString()},
            {"createdAt", syslogs::isoMillis(st.getColumn(1).getInt64())},
            {"tenantId", st.getColumn(2).getString()},
            {"tenantName", st.getColumn(3).getString()},
            {"storeId", st.getColumn(4).getString()},
            {"storeName", st.getColumn(5).getString()},
            {"platform", st.getColumn(6).getString()},
            {"note", st.getColumn(11).getString()},
            {"method", st.getColumn(12).getString()},
            {"path", st.getColumn(13).getString()},
            {"status", st.getColumn(14).isNull() ? json(nullptr) : json(st.getColumn(14).getInt64())},
            {"durationMs", st.getColumn(17).getInt64()},
            {"relayed", st.getColumn(18).getInt64() != 0},
            {"agentId", st.getColumn(19).getString()},
            {"agentName", st.getColumn(20).getString()}};
  // Risk records leave these fields out of the answer altogether, though the columns are selected
  // for both sorts.
  if (!risk) {
    r["operation"] = st.getColumn(7).getString();
    r["taskCode"] = st.getColumn(8).getString();
    r["accountNumber"] = st.getColumn(9).getString();
    r["productId"] = st.getColumn(10).getString();
    r["bizCode"] = st.getColumn(15).getString();
    r["bizMessage"] = st.getColumn(16).getString();
    r["result"] = st.getColumn(21).getString();
    r["errorMessage"] = st.getColumn(22).getString();
  }
  return r;
}

// alias includes its dot ("p." or "r."), as it is pasted directly before the column name. Both
// time bounds are inclusive, and a filter the request does not give adds no condition.
void common(const Call& c, Where& w, const std::string& alias) {
  if (auto v = syslogs::text(c, "platform")) w.add(alias + "platform = ?", {*v});
  if (auto v = syslogs::text(c, "tenantId")) w.add(alias + "tenant_id = ?", {*v});
  if (auto v = syslogs::instantMs(c, "from", "开始时间")) w.add(alias + "created_ms >= ?", {*v});
  if (auto v = syslogs::instantMs(c, "to", "结束时间")) w.add(alias + "created_ms <= ?", {*v});
}

// `from` must define the alias used in w. COUNT(*) without grouping returns exactly one row, even
// for an empty table, so the step's result needs no check.
std::int64_t count(store::Db& db, const std::string& from, const Where& w) {
  auto st = query(db, "SELECT COUNT(*)" + from + w.sql());
  w.bind(st);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

// Both numbers are written into the SQL text rather than bound, so the placeholders stay those of
// the WHERE clause. A page size of 20 at offset 40 gives " LIMIT 20 OFFSET 40".
std::string limit(const store::Page& p) {
  return " LIMIT " + std::to_string(p.pageSize) + " OFFSET " + std::to_string(p.offset());
}

// Records wait in the log queue before they reach the database; without this a reader could miss
// one made just before the request.
void flushQueue(Call& c) { c.app().state<syslogs::LogQueue>().flush(); }

// Serves both lists. The risk condition is always present, so communication and risk records do
// not mix, and the further filters below exist for communication records alone.
http::Response listTraffic(Call& c, bool risk) {
  const auto page = c.page(20, 100);
  flushQueue(c);
  Where w;
  w.add(risk ? "p.risk <> 0" : "p.risk = 0");
  common(c, w, "p.");
  // The doubled backslash is a single one in the SQL. It must match the escape character in the
  // patterns from Where::like, or a % typed by the user would act as a wildcard.
  if (auto v = syslogs::text(c, "keyword")) w.add("(p.note LIKE ? ESCAPE '\\' OR p.url LIKE ? ESCAPE '\\')", {Where::like(*v), Where::like(*v)});
  if (!risk) {
    // One code is looked up in two columns, so it is passed twice, once for each placeholder.
    if (auto v = syslogs::text(c, "code")) w.add("(p.account_number = ? OR p.product_id = ?)", {*v, *v});
    if (auto v = syslogs::text(c, "taskCode")) w.add("p.task_code = ?", {*v});
    if (auto v = syslogs::text(c, "operation")) w.add("p.operation = ?", {*v});
    if (auto v = syslogs::text(c, "result")) w.add("p.result = ?", {*v});
    if (auto v = syslogs::text(c, "storeId")) w.add("p.store_id = ?", {*v});
  }
  return c.app().db().read([&](store::Db& db) {
    // The filters touch just the p columns, so the count can skip the joins. It agrees with the
    // list as long as each join finds at most one row.
    const std::int64_t total = count(db, " FROM platform_traffic p", w);
    // The id breaks ties between records of the same millisecond; without it their order could
    // change between pages.
    auto st = query(db, std::string("SELECT ") + kTrafficColumns + kTrafficFrom + w.sql() +
                            " ORDER BY p.created_ms DESC, p.id DESC" + limit(page));
    w.bind(st);
    json items = json::array();
    while (st.executeStep()) items.push_back(trafficRow(st, risk));
    return app::listResponse(std::move(items), total, page);
  });
}

// Restores the name-to-values object written by headersJson(), replacing markers in each string.
// Text that does not parse to an object gives {} instead of failing the whole detail.
json headersOf(const std::string& stored, const std::vector<std::string>* values) {
  json raw = json::parse(stored, nullptr, false);
  if (!raw.is_object()) return json::object();
  for (auto& [name, list] : raw.items())
    for (auto& v : list)
      if (v.is_string()) v = unmark(v.get<std::string>(), values);
  return raw;
}

// Reads the stored row, tries to open its sealed values, then puts them back where the markers
// stand. When opening fails the record is still returned, with placeholders in the text and the
// reason in decryptError.
http::Response detailTraffic(Call& c, bool risk) {
  flushQueue(c);
  const std::string id = c.param("id");
  json out;
  std::string fields, nonce, box, key, reqHeaders, resHeaders, reqBody, resBody;
  c.app().db().read([&](store::Db& db) {
    auto st = query(db,
                    std::string("SELECT ") + kTrafficColumns +
                        ", p.url, p.request_headers, p.response_headers, p.request_body, p.request_body_size, "
                        "p.request_body_truncated, p.response_body, p.response_body_size, p.response_body_truncated, "
                        "p.sealed_fields, p.secrets_nonce, p.secrets_box, p.key_id" +
                        kTrafficFrom + " WHERE p.id = ? AND p.risk = ?",
                    id, risk ? 1 : 0);
    // The risk flag is part of the lookup, so a risk record's id asked for through the
    // communication route is answered as not found, and the other way round.
    if (!st.executeStep()) throw http::notFound(risk ? "风控日志不存在或已清理" : "通信日志不存在或已清理");
    out = trafficRow(st, risk);
    out["url"] = st.getColumn(23).getString();
    reqHeaders = st.getColumn(24).getString();
    resHeaders = st.getColumn(25).getString();
    reqBody = st.getColumn(26).getString();
    out["requestBodySize"] = st.getColumn(27).getInt64();
    out["requestBodyTruncated"] = st.getColumn(28).getInt64() != 0;
    resBody = st.getColumn(29).getString();
    out["responseBodySize"] = st.getColumn(30).getInt64();
    out["responseBodyTruncated"] = st.getColumn(31).getInt64() != 0;
    fields = st.getColumn(32).getString();
    nonce = st.getColumn(33).getString();
    box = st.getColumn(34).getString();
    key = st.getColumn(35).getString();
  });
  // Stays empty unless the box was opened and held the expected JSON; unmark() then writes its
  // placeholder instead of values.
  std::optional<std::vector<std::string>> values;
  json decrypted = json::array();
  std::string error;
  // An empty box means record() found nothing to seal, so there is no error to report.
  if (!box.empty()) {
    std::optional<std::string> plain;
    // Comparing key ids first separates a replaced key from damaged data: with another key no
    // opening is attempted, and the operator gets a message of its own.
    if (key != keyId(c.app().credentialKey())) error = "加密密钥已更换，无法解密";
    else if (!(plain = inventory::openSecret(c.app().credentialKey(), fromBase64(nonce), fromBase64(box)))) error = "凭据解密失败";
    if (plain) {
      json v = json::parse(*plain, nullptr, false);
      // record() wraps the values as {"v": [...]}; any other shape is reported as a failed
      // decryption.
      if (v.is_object() && v["v"].is_array()) {
        values = v["v"].get<std::vector<std::string>>();
        decrypted = json::parse(fields, nullptr, false);
        if (!decrypted.is_array()) decrypted = json::array();
      } else {
        error = "凭据解密失败";
      }
    }
  }
  const auto* vs = values ? &*values : nullptr;
  out["requestHeaders"] = headersOf(reqHeaders, vs);
  out["responseHeaders"] = headersOf(resHeaders, vs);
  // A risk record's request body is stored as Base64 of the masked body; its markers are replaced
  // inside and the answer is Base64 again.
  out["requestBody"] = risk ? toBase64(unmark(fromBase64(reqBody), vs)) : unmark(reqBody, vs);
  out["responseBody"] = unmark(resBody, vs);
  // Tells the client to decode requestBody, which for risk records is Base64 and not plain text.
  if (risk) out["requestBodyBase64"] = true;
  out["decryptedFields"] = decrypted;
  if (!error.empty()) out["decryptError"] = error;
  // Comes before the response is built, so if the audit call throws, the decrypted values are not
  // sent. The entry lists field names, not values.
  if (!decrypted.empty())
    c.audit(risk ? "platform-risk.credentials.read" : "platform-push.credentials.read", id, {{"fields", decrypted}});
  auto r = http::Response::ok(out);
  // The body may hold decrypted credentials, so browsers and proxies must not keep a copy.
  r.addHeader("Cache-Control", "no-store");
  return r;
}

// Each entry serves as route name and as the stored kind, so it must equal what writers put in
// TrailEntry::kind. listTrail() also compares these strings to choose the fields of a row.
const std::vector<std::string> kTrailKinds = {"task-steps", "inventory-sync", "store-sessions"};

// One query serves all the kinds and selects every column any of them needs; the kind then decides
// which ones go into the answer.
http::Response listTrail(Call& c, const std::string& kind) {
  const auto page = c.page(20, 100);
  auto& queue = c.app().state<syslogs::LogQueue>();
  queue.flush();
  Where w;
  w.add("r.kind = ?", {kind});
  common(c, w, "r.");
  if (auto v = syslogs::text(c, "taskCode")) w.add("r.task_code = ?", {*v});
  if (auto v = syslogs::text(c, "code"))
    w.add("(r.account_number = ? OR r.product_id = ? OR r.product_code = ?)", {*v, *v, *v});
  if (auto v = syslogs::text(c, "taskType")) w.add("r.task_type = ?", {*v});
  if (auto v = syslogs::text(c, "event")) w.add("r.event = ?", {*v});
  if (auto v = syslogs::text(c, "result")) w.add("r.result = ?", {*v});
  if (auto v = syslogs::text(c, "storeId")) w.add("r.store_id = ?", {*v});
  if (auto v = syslogs::text(c, "keyword")) {
    // Title is searched for inventory-sync alone, the kind whose rows also return it.
    if (kind == "inventory-sync")
      w.add("(r.message LIKE ? ESCAPE '\\' OR r.title LIKE ? ESCAPE '\\')", {Where::like(*v), Where::like(*v)});
    else
      w.add("r.message LIKE ? ESCAPE '\\'", {Where::like(*v)});
  }
  return c.app().db().read([&](store::Db& db) {
    const std::int64_t total = count(db, " FROM trail_records r", w);
    auto st = query(db,
                    "SELECT r.id, r.created_ms, r.tenant_id, COALESCE(t.name, ''), r.store_id, COALESCE(s.store_name, ''), "
                    "CASE WHEN r.platform <> '' THEN r.platform ELSE COALESCE(s.channel_code, '') END, r.event, r.result, "
                    "r.message, r.task_code, r.account_number, r.product_id, r.product_code, r.task_type, r.attempt, "
                    "r.agent_name, r.title, r.status, r.price, r.game, r.detail FROM trail_records r LEFT JOIN tenants t "
                    "ON t.id = r.tenant_id LEFT JOIN channel_accounts s ON s.id = r.store_id" +
                        w.sql() + " ORDER BY r.created_ms DESC, r.id DESC" + limit(page));
    // The select list and joins hold no placeholders, so the values of w line up with the WHERE
    // clause. A placeholder added before it would shift them.
    w.bind(st);
    json items = json::array();
    while (st.executeStep()) {
      json r = {{"id", st.getColumn(0).getString()},      {"createdAt", syslogs::isoMillis(st.getColumn(1).getInt64())},
                {"tenantId", st.getColumn(2).getString()}, {"tenantName", st.getColumn(3).getString()},
                {"storeId", st.getColumn(4).getString()},  {"storeName", st.getColumn(5).getString()},
                {"platform", st.getColumn(6).getString()}, {"event", st.getColumn(7).getString()},
                {"result", st.getColumn(8).getString()},   {"message", st.getColumn(9).getString()}};
      // Session events return the agent's name in place of the task, account and product fields.
      if (kind == "store-sessions") {
        r["agentName"] = st.getColumn(16).getString();
      } else {
        r["taskCode"] = st.getColumn(10).getString();
        r["accountNumber"] = st.getColumn(11).getString();
        r["productId"] = st.getColumn(12).getString();
      }
      if (kind == "task-steps") {
        r["taskType"] = st.getColumn(14).getString();
        r["attempt"] = st.getColumn(15).getInt64();
        const std::string d = st.getColumn(21).getString();
        // trail() stores a null detail as an empty string, which is turned back into null here.
        r["detail"] = d.empty() ? json(nullptr) : json::parse(d, nullptr, false);
      }
      if (kind == "inventory-sync") {
        r["productCode"] = st.getColumn(13).getString();
        r["title"] = st.getColumn(17).getString();
        r["status"] = st.getColumn(18).getString();
        r["price"] = st.getColumn(19).getString();
        r["game"] = st.getColumn(20).getString();
      }
      items.push_back(std::move(r));
    }
    auto answer = app::listResponse(std::move(items), total, page);
    // listResponse() has already serialised its body, so it is parsed again to add one more field,
    // and a fresh response is built from the result.
    json body = json::parse(answer.body);
    // Trail records are pushed under the single name "trail", so this number covers all kinds
    // together, not just the one listed.
    body["dropped"] = queue.dropped("trail");
    return http::Response::ok(body);
  });
}

// Reads tenants and stores, not log records, so the queue need not be flushed. Each store carries
// its tenantId so that a client can narrow stores to the chosen tenant.
http::Response options(Call& c) {
  return c.app().db().read([&](store::Db& db) {
    json tenants = json::array(), stores = json::array();
    auto t = query(db, "SELECT id, name FROM tenants ORDER BY name, id");
    while (t.executeStep()) tenants.push_back({{"id", t.getColumn(0).getString()}, {"name", t.getColumn(1).getString()}});
    auto s = query(db, "SELECT id, store_name, tenant_id FROM channel_accounts ORDER BY tenant_id, store_name, id");
    while (s.executeStep())
      stores.push_back(
          {{"id", s.getColumn(0).getString()}, {"name", s.getColumn(1).getString()}, {"tenantId", s.getColumn(2).getString()}});
    return http::Response::ok({{"tenants", tenants}, {"stores", stores}});
  });
}

}  // namespace

void addRoutes(app::Api& api) {
  // Registered ahead of the {id} route, whose pattern the word "options" would fit as well.
  api.get("/system-logs/platform-push/options", kView, options);
  api.get("/system-logs/platform-push", kView, [](Call& c) { return listTraffic(c, false); });
  api.get("/system-logs/platform-push/{id}", kView, [](Call& c) { return detailTraffic(c, false); });
  api.get("/system-logs/platform-risk", kView, [](Call& c) { return listTraffic(c, true); });
  api.get("/system-logs/platform-risk/{id}", kView, [](Call& c) { return detailTraffic(c, true); });
  // Trail kinds get a list route but no detail route; their rows already carry the full data.
  for (const auto& kind : kTrailKinds)
    api.get("/system-logs/" + kind, kView, [kind](Call& c) { return listTrail(c, kind); });
}

}  // namespace qc::traffic
