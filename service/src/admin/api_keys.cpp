// The operator's API keys and the open interface they call.
#include <algorithm>

#include "admin/admin.h"
#include "auth/api_keys.h"
#include "http/fields.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::admin {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

struct Scope { const char* id; const char* label; const char* description; };

// The one list of scopes: scopeList() validates against it and list() offers it to the form. The
// ids must match the `apiScope` values in apiKeyRoutes(), and must contain no comma because they
// are stored joined by commas.
const std::vector<Scope>& scopes() {
  static const std::vector<Scope> all = {
      {"catalog.read", "读取游戏目录", "读取平台游戏目录（名称、编码、启用状态）"},
      {"tenants.read", "读取租户列表", "读取租户名称、编码与状态"},
  };
  return all;
}

const http::fields::Field kName{"name", "名称"};
const http::fields::Field kScopes{"scopes", "授权范围"};
const http::fields::Field kExpires{"expiresAt", "过期时间"};
const http::fields::Field kEnabled{"enabled", "启用状态"};

// Reverses the joining in scopeList(). "a,b" gives "a" with `at` moving to 2, then "b" when no
// further comma is found. Empty text gives an empty list rather than one empty item.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t at = 0;
  // `at` may equal the size after a trailing comma; substr accepts that position and yields an
  // empty last item.
  while (at <= list.size() && !list.empty()) {
    const auto comma = list.find(',', at);
    out.push_back(list.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  return out;
}

// Zero is the stored form of "never", for an expiry and for the last use alike, and goes out as
// empty text.
std::string when(std::int64_t t) { return t == 0 ? std::string() : util::isoTime(t); }

// Reads columns by position, so it must be given a statement that begins with kColumns, and the
// two must change together.
json keyJson(store::Statement& st) {
  return {{"id", st.getColumn(0).getString()},      {"name", st.getColumn(1).getString()},
          {"prefix", st.getColumn(2).getString()},  {"scopes", split(st.getColumn(3).getString())},
          {"enabled", st.getColumn(4).getInt() != 0}, {"expiresAt", when(st.getColumn(5).getInt64())},
          {"lastUsedAt", when(st.getColumn(6).getInt64())}};
}

constexpr const char* kColumns = "SELECT id, name, prefix, scopes, enabled, expires_at, last_used_at FROM api_keys";

// Doubles as the existence check for update() and remove(): a missing id ends the call with a 404.
json keyById(store::Db& db, const std::string& id) {
  auto st = query(db, std::string(kColumns) + " WHERE id = ?", id);
  if (!st.executeStep()) throw http::notFound("API 密钥不存在或已被删除");
  return keyJson(st);
}

std::string scopeList(const json& b) {
  // A missing field becomes an empty list, so the next line refuses absent and empty scopes with
  // the same message.
  auto ids = http::fields::idList(b, kScopes, {.maxItems = 20, .maxLength = 40}).value_or(std::vector<std::string>{});
  if (ids.empty()) throw http::fields::invalid("请至少选择一项授权范围");
  std::string out;
  for (auto& id : ids) {
    const bool known = std::any_of(scopes().begin(), scopes().end(), [&](const Scope& s) { return id == s.id; });
    if (!known) throw http::fields::invalid(kScopes, "「" + id + "」不存在");
    if (!out.empty()) out += ",";
    out += id;
  }
  return out;
}

// Empty text is never; a time already past is refused rather than making a key that never works.
std::int64_t expiry(const json& b, std::int64_t now) {
  const auto t = http::fields::instant(b, kExpires);
  if (!t) return 0;
  // The present moment counts as past too, because a key expiring exactly now would be of no use.
  if (*t <= now) throw http::fields::invalid(kExpires, "不能早于当前时间");
  return *t;
}

Response list(Call& c) {
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db, std::string(kColumns) + " ORDER BY created_at DESC, id");
    while (st.executeStep()) items.push_back(keyJson(st));
    json offered = json::array();
    for (auto& s : scopes()) offered.push_back({{"id", s.id}, {"label", s.label}, {"description", s.description}});
    return Response::ok({{"items", std::move(items)}, {"scopes", std::move(offered)}});
  });
}

Response create(Call& c) {
  const json& b = http::body::object(c.body());
  const std::string name = http::fields::text(b, kName, {.maxChars = 60, .required = true}).value_or("");
  // Scopes and expiry are validated before the write begins, so a bad request never reaches the
  // database.
  const std::string granted = scopeList(b);
  const auto now = c.app().clock().now();
  const std::int64_t expires = expiry(b, now);
  const auto key = auth::makeApiKey();
  const std::string id = "ak_" + util::randomToken(9);
  return c.app().db().write([&](store::Db& db) {
    exec(db,
         "INSERT INTO api_keys (id, name, prefix, token_hash, scopes, enabled, expires_at, created_by, created_at, updated_at) "
         "VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?)",
         id, name, key.prefix, key.hash, granted, expires, c.principal().userId, now, now);
    // The audit entry names the key by its prefix and leaves out the token.
    c.audit("api-key.create", id, {{"name", name}, {"prefix", key.prefix}, {"scopes", split(granted)}});
    json answer = keyById(db, id);
    // The row holds just the prefix and the hash, so the token cannot be read back later. This
    // answer is the one place where the caller receives it.
    answer["token"] = key.token;
    return Response::created(answer);
  });
}

// A partial change: a field missing from the body keeps its stored value. Validation runs inside
// the write, field by field.
Response update(Call& c) {
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Called for its 404 alone; without it, updating an unknown id would touch no rows and go
    // unnoticed until the final read.
    keyById(db, id);
    if (http::fields::sent(b, kName)) {
      const std::string name = http::fields::text(b, kName, {.maxChars = 60, .required = true}).value_or("");
      exec(db, "UPDATE api_keys SET name = ? WHERE id = ?", name, id);
    }
    // scopeList() refuses an empty list, so a key cannot be left without scopes. Disabling it is
    // the way to take away its access.
    if (b.contains(kScopes.key)) exec(db, "UPDATE api_keys SET scopes = ? WHERE id = ?", scopeList(b), id);
    // Sending empty text stores 0 and so lifts an expiry, which differs from leaving the field
    // out.
    if (b.contains(kExpires.key)) exec(db, "UPDATE api_keys SET expires_at = ? WHERE id = ?", expiry(b, now), id);
    if (auto e = http::fields::flag(b, kEnabled)) exec(db, "UPDATE api_keys SET enabled = ? WHERE id = ?", *e, id);
    exec(db, "UPDATE api_keys SET updated_at = ? WHERE id = ?", now, id);
    // Read back after the updates, so both the answer and the audit entry show what is really
    // stored.
    json next = keyById(db, id);
    c.audit("api-key.update", id, {{"name", next["name"]}, {"scopes", next["scopes"]}, {"enabled", next["enabled"]},
                                    {"expiresAt", next["expiresAt"]}});
    return Response::ok(next);
  });
}

Response remove(Call& c) {
  const std::string id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    // Read before the delete, because the audit entry needs the name and prefix that disappear
    // with the row.
    json cur = keyById(db, id);
    exec(db, "DELETE FROM api_keys WHERE id = ?", id);
    c.audit("api-key.delete", id, {{"name", cur["name"]}, {"prefix", cur["prefix"]}});
    return Response::noContent();
  });
}

// Disabled games are included and carry their flag, so it is up to the caller to filter them.
Response openGames(Call& c) {
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db, "SELECT id, name, code, enabled FROM games ORDER BY name, id");
    while (st.executeStep())
      items.push_back({{"id", st.getColumn(0).getString()}, {"name", st.getColumn(1).getString()},
                       {"code", st.getColumn(2).getString()}, {"enabled", st.getColumn(3).getInt() != 0}});
    // Counted before the list is moved into the answer; afterwards `items` could no longer be
    // relied on for its size.
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

Response openTenants(Call& c) {
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db, "SELECT id, name, code, status FROM tenants ORDER BY created_at, id");
    while (st.executeStep())
      items.push_back({{"id", st.getColumn(0).getString()}, {"name", st.getColumn(1).getString()},
                       {"code", st.getColumn(2).getString()}, {"status", st.getColumn(3).getString()}});
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

}  // namespace

// The console routes ask for a platform permission in the platform workspace, with viewing kept
// apart from managing. The two open routes name a key scope instead, so a key granted just
// catalog.read does not cover the tenant list.
void apiKeyRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/api-keys", {.permission = "platform.api-keys.view", .workspace = P}, list);
  // Not replayable: a replay would keep the answer, and with it the key in the clear, in the database.
  api.post("/saas/api-keys", {.permission = "platform.api-keys.manage", .workspace = P, .replayable = false}, create);
  api.patch("/saas/api-keys/{id}", {.permission = "platform.api-keys.manage", .workspace = P}, update);
  api.del("/saas/api-keys/{id}", {.permission = "platform.api-keys.manage", .workspace = P}, remove);
  api.get("/open/games", {.apiScope = "catalog.read"}, openGames);
  api.get("/open/tenants", {.apiScope = "tenants.read"}, openTenants);
}

}  // namespace qc::admin
