// Writing platform traffic and trail records through the log queue.
#include <sodium.h>

#include "inventory/credentials.h"
#include "syslogs/queue.h"
#include "traffic/traffic.h"
#include "util/encoding.h"

namespace qc::traffic {

using store::exec;
using store::query;

namespace {

// Per thread, so tasks running on different threads do not see each other's code. TaskScope sets
// both and later puts the old values back.
thread_local std::string currentTask, currentTaskType;

// UTF-8 safe cut to at most `limit` bytes.
std::string cut(const std::string& s, std::size_t limit) {
  if (s.size() <= limit) return s;
  // s[n] is the first byte dropped. While it is a continuation byte the cut would split a
  // character, so n steps back: "aé" (61 C3 A9) with limit 2 starts at A9, moves to C3 and returns
  // "a".
  std::size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

json headersJson(const Headers& h) {
  json out = json::object();
  for (auto& [name, value] : h) {
    // Repeated names share one array in their original order. The match is case-sensitive, so
    // Cookie and cookie stay apart.
    if (!out.contains(name)) out[name] = json::array();
    out[name].push_back(value);
  }
  return out;
}

}  // namespace

std::string toBase64(const std::string& bytes) {
  // The encoded length includes a NUL: 3 bytes need 4 characters plus 1, so 5 are allocated and
  // the last is removed below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string fromBase64(const std::string& text) {
  // Decoded data is shorter than its text, so the text's length is room enough; len then gives the
  // real size.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr, &len,
                        nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

// Twelve hex digits keep 48 bits of the digest, enough to notice a changed key without storing the
// key itself.
std::string keyId(const std::string& key) { return util::sha256Hex(key).substr(0, 12); }

// The outer task is saved first, so scopes can nest. An unknown task empties both values rather
// than leaving the outer code in force. If the query throws, neither has been changed yet.
TaskScope::TaskScope(store::Db& db, const std::string& tenantId, const std::string& taskId)
    : previous_(currentTask), previousType_(currentTaskType) {
  auto st = query(db, "SELECT code, type FROM platform_tasks WHERE tenant_id = ? AND id = ?", tenantId, taskId);
  const bool found = st.executeStep();
  currentTask = found ? st.getColumn(0).getString() : "";
  currentTaskType = found ? st.getColumn(1).getString() : "";
}
TaskScope::~TaskScope() {
  currentTask = previous_;
  currentTaskType = previousType_;
}
std::string TaskScope::currentCode() { return currentTask; }
std::string TaskScope::currentType() { return currentTaskType; }

void record(app::App& app, Exchange x, const std::string* sealingKey) {
  // Checked first, so no masking or sealing is done when request logs are off. trail() does not
  // consult this switch.
  if (!app.config().requestLogs) return;
  auto& queue = app.state<syslogs::LogQueue>();
  // Read here and not in the queued closure: the value belongs to the calling thread and may have
  // changed by the time the row is written.
  if (x.taskCode.empty()) x.taskCode = currentTask;
  // One Secrets collects from all four texts, so the detail route can resolve their markers with a
  // single value list.
  Secrets secrets;
  const Headers reqHeaders = sealHeaders(x.requestHeaders, secrets);
  const Headers resHeaders = sealHeaders(x.responseHeaders, secrets);
  const std::string reqBody = maskBody(x.requestBody, secrets);
  const std::string resBody = maskBody(x.responseBody, secrets);
  const std::size_t limit = x.risk ? kRiskBodyLimit : kBodyLimit;
  // The limit applies before encoding, so a full 1 MiB risk body becomes 1,398,104 Base64
  // characters.
  const std::string storedReq = x.risk ? toBase64(cut(reqBody, limit)) : cut(reqBody, limit);
  const std::string storedRes = cut(resBody, limit);

  std::string nonce, box, sealedKey;
  if (!secrets.values.empty()) {
    const std::string& key = sealingKey ? *sealingKey : app.credentialKey();
    auto sealed = inventory::sealSecret(key, json{{"v", secrets.values}}.dump());
    // raw bytes: kept as Base64 text (PostgreSQL's text holds only UTF-8)
    nonce = toBase64(sealed.nonce);
    box = toBase64(sealed.box);
    sealedKey = keyId(key);
  }
  std::string path = x.url;
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    const auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "/" : path.substr(slash);
  }
  if (auto q = path.find('?'); q != std::string::npos) path.resize(q);

  const std::int64_t at = app.clock().nowMillis();
  const std::string id = util::randomHex(12);
  // The flags compare the masked text, which is what cut() received, while the size columns below
  // take the lengths of the original bodies.
  const bool reqCut = reqBody.size() > limit, resCut = resBody.size() > limit;
  // The closure owns copies of all it needs, since it may run after this call returns. x still
  // carries the unmasked bodies, so bind storedReq and storedRes, not x's own.
  queue.push("traffic", [=, x = std::move(x), fields = json(secrets.fields).dump(), rh = headersJson(reqHeaders).dump(),
                         sh = headersJson(resHeaders).dump()](store::Db& db) {
    store::Statement st(db,
                        "INSERT INTO platform_traffic (id, risk, created_ms, tenant_id, store_id, platform, operation, "
                        "task_code, account_number, product_id, note, method, url, path, status, biz_code, biz_message, "
                        "duration_ms, relayed, agent_id, agent_name, result, error_message, request_headers, "
                        "response_headers, request_body, request_body_size, request_body_truncated, response_body, "
                        "response_body_size, response_body_truncated, sealed_fields, secrets_nonce, secrets_box, key_id) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                        "?, ?, ?)");
    store::bindAll(st, 1, id, x.risk ? 1 : 0, at, x.tenantId, x.storeId, x.platform, x.operation, x.taskCode,
                   x.accountNumber, x.productId, x.note, x.method, x.url, path, nullptr, x.bizCode, x.bizMessage,
                   x.durationMs, x.relayed ? 1 : 0, x.agentId, x.agentName, x.ok ? "success" : "failure", x.errorMessage,
                   rh, sh, storedReq, static_cast<std::int64_t>(x.requestBody.size()), reqCut ? 1 : 0, storedRes,
                   static_cast<std::int64_t>(x.responseBody.size()), resCut ? 1 : 0, fields, nonce, box, sealedKey);
    // Status is the 15th column and was bound as NULL above. Adding a column before it means
    // changing this number too.
    if (x.status) st.bind(15, static_cast<std::int64_t>(*x.status));
    st.exec();
  });
}

void record(store::Db& db, Exchange x) {
  auto* queue = syslogs::LogQueue::of(db);
  if (queue && queue->owner()) record(*queue->owner(), std::move(x));
}

void trail(store::Db& db, TrailEntry e) {
  auto* queue = syslogs::LogQueue::of(db);
  if (!queue) return;
  // The time is taken when the event happens, not when the queue writes it, so a backlog does not
  // distort the order.
  const std::int64_t at = queue->nowMillis();
  const std::string id = util::randomHex(12);
  queue->push("trail", [at, id, e = std::move(e)](store::Db& d) {
    exec(d,
         "INSERT INTO trail_records (id, kind, created_ms, tenant_id, store_id, platform, event, result, message, "
         "task_code, account_number, product_id, product_code, task_type, attempt, agent_name, title, status, price, "
         "game, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
         id, e.kind, at, e.tenantId, e.storeId, e.platform, e.event, e.result, e.message, e.taskCode, e.accountNumber,
         e.productId, e.productCode, e.taskType, e.attempt, e.agentName, e.title, e.status, e.price, e.game,
         e.detail.is_null() ? std::string() : e.detail.dump());
  });
}

}  // namespace qc::traffic
