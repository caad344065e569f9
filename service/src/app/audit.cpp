/*
 * Turns a noted action and the answer it led to into one row of operation_log, and defines that
 * table. writeAuditEntry takes the caller from the call, the error code from the answer's body and
 * the time from the service clock, and filters and shortens the detail recursively. The row goes
 * through the db handle passed in, so it shares whatever transaction that handle is in.
 */
#include "app/audit.h"

#include <algorithm>

#include "app/app.h"
#include "util/encoding.h"

namespace qc::app {

namespace {

constexpr std::size_t kMaxText = 200;

// Matches anywhere in the lowercased name, so "apiKey" is caught and a plain word such as
// "keyword" is dropped as well.
bool secretName(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"password", "passwd", "secret", "token", "key", "credential", "cookie", "jwe"})
    if (name.find(word) != std::string::npos) return true;
  return false;
}

std::string cut(const std::string& s) {
  if (s.size() <= kMaxText) return s;
  // s[n] is the first byte left out; while it is a continuation byte the cut would split a
  // character, so n moves back. With a three-byte character at bytes 199 to 201, n goes from 200
  // to 199 and the whole character is left out.
  std::size_t n = kMaxText;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;  // keep whole UTF-8 characters
  return s.substr(0, n) + "…";
}

json safe(const json& v, int depth) {
  if (v.is_string()) return cut(v.get<std::string>());
  // The detail itself is depth 0, so in {a:{b:{c:{}}}} the objects under a and b are kept and the
  // one under c becomes "…".
  if (depth >= 3 && (v.is_object() || v.is_array())) return "…";
  if (v.is_object()) {
    json out = json::object();
    for (auto& [k, item] : v.items()) {
      if (secretName(k)) continue;
      // Counts kept fields only; dropped names don't use up the limit.
      if (out.size() >= 32) break;
      out[k] = safe(item, depth + 1);
    }
    return out;
  }
  if (v.is_array()) {
    json out = json::array();
    for (auto& item : v) {
      if (out.size() >= 50) break;
      out.push_back(safe(item, depth + 1));
    }
    return out;
  }
  return v;
}

}  // namespace

json fieldNames(const json& body) {
  json out = json::array();
  if (body.is_object())
    for (auto& [k, v] : body.items()) out.push_back(k);
  return out;
}

json auditSafeDetail(const json& detail) { return detail.is_object() ? safe(detail, 0) : json::object(); }

void writeAuditEntry(store::Db& db, App& app, const Call& call, const Call::AuditNote& note, const http::Response& answer) {
  const auto& req = call.request();
  std::string user, username, workspace, tenant;
  if (call.signedIn()) {
    const auto& p = call.principal();
    user = p.userId;
    username = p.username;
    workspace = p.workspace;
    tenant = p.workspace == "tenant" ? p.tenantId : "";
  }
  std::string code;
  if (answer.status >= 400) {
    // Parsed without exceptions, so an error answer whose body is not JSON still gets its row,
    // with an empty code.
    auto body = json::parse(answer.body, nullptr, false);
    if (body.is_object()) code = body.value("code", "");
  }
  store::exec(db,
              "INSERT INTO operation_log (id, at_ms, user_id, username, workspace, tenant_id, action, target, detail, "
              "status, error_code, request_id, client_ip, method, path) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?)",
              util::randomHex(16), app.clock().nowMillis(), user, username, workspace, tenant, note.action,
              cut(note.target), auditSafeDetail(note.detail).dump(), answer.status, code, req.requestId, req.remoteAddr,
              req.method, cut(req.path));
}

void addAuditMigrations(store::Migrations& mig) {
  mig.add("audit", 1, R"SQL(
CREATE TABLE operation_log (
  id TEXT PRIMARY KEY,
  at_ms BIGINT NOT NULL,
  user_id TEXT NOT NULL,            -- '' for a caller who was not signed in
  username TEXT NOT NULL,
  workspace TEXT NOT NULL,          -- 'tenant', 'platform' or ''
  tenant_id TEXT NOT NULL,          -- the tenant of a tenant workspace, else ''
  action TEXT NOT NULL,             -- "account.create", "account.credentials.reveal", …
  target TEXT NOT NULL,             -- the id of what was changed or read
  detail TEXT NOT NULL,             -- a small JSON object, never a secret
  status INTEGER NOT NULL,          -- the answer's HTTP status
  error_code TEXT NOT NULL,         -- the error envelope's code, '' on success
  request_id TEXT NOT NULL,
  client_ip TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL
);
CREATE INDEX operation_log_tenant ON operation_log (tenant_id, at_ms);
CREATE INDEX operation_log_at ON operation_log (at_ms);
)SQL");
}

}  // namespace qc::app
