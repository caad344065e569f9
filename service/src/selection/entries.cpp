// GET and PUT /selection/entries: the access entries, always saved as the whole list. An entry
// left out is deleted (its sales stay, under "已删除的入口"); a re-keyed entry's old access code
// keeps opening the storefront at stock prices.
#include <algorithm>
#include <set>

#include "http/fields.h"
#include "selection/common.h"
#include "selection/routes.h"
#include "util/encoding.h"

namespace qc::selection {

namespace fields = http::fields;
using fields::Field;
using store::exec;
using store::query;

namespace {

// Builds the one shape that the GET, a successful PUT and the 409 refusal all carry, so a client
// can replace its list from any of them. The games are the enabled ones, offered for choosing,
// while gameIds is the storefront's own selection.
json entriesJson(store::Db& db, const std::string& tenantId) {
  const Settings s = loadSettings(db, tenantId);
  json games = json::array();
  for (auto& g : allGames(db)) games.push_back({{"id", g.id}, {"name", g.name}});
  json entries = json::array();
  for (auto& e : loadEntries(db, tenantId))
    entries.push_back({{"id", e.id},
                       {"name", e.name},
                       {"accessCode", e.accessCode},
                       {"rate", e.rate},
                       {"gameIds", e.gameIds},
                       {"defaultGameId", e.defaultGameId}});
  return {{"code", s.code}, {"gameIds", s.gameIds}, {"games", games}, {"entries", entries}};
}

// An entry as the client sent it. Its accessCode stays empty after parsing, because codes are made
// by the server and a code in the request is not read.
struct Sent {
  Entry entry;
  bool regenerate = false;
};

// Checks one element of the list and throws on the first bad field. It only reads from the
// database, so a refusal here leaves nothing half saved.
Sent entryOf(store::Db& db, const json& raw) {
  const json& b = http::body::object(raw);
  Sent out;
  Entry& e = out.entry;
  e.id = fields::text(b, Field("id", "入口")).value_or("");
  e.name = fields::text(b, Field("name", "名称")).value_or("");
  if (e.name.empty()) throw fields::invalid("请填写名称");
  std::size_t chars = 0;
  // Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx): "星河" is 6 bytes
  // but counts as 2.
  for (unsigned char ch : e.name)
    if ((ch & 0xC0) != 0x80) ++chars;
  if (chars > 20) throw fields::invalid("名称最多20字");
  const Field rate("rate", "折扣率");
  // The rate has to be stated, so that an omission is refused rather than saved as 100, the stock
  // price. With buyerYuan, a rate of 95 turns 12345 cents into 117 yuan.
  if (!fields::sent(b, rate)) throw fields::invalid("请填写折扣率");
  e.rate = fields::whole(b, rate, {.min = 1, .max = 500, .message = "折扣率须为 1 到 500 之间的整数"}).value_or(100);
  e.gameIds = fields::idList(b, Field("gameIds", "展示的游戏")).value_or(std::vector<std::string>{});
  for (auto& g : e.gameIds)
    if (!query(db, "SELECT 1 FROM games WHERE id = ?", g).executeStep()) throw fields::invalid("所选游戏不存在");
  e.defaultGameId = fields::text(b, Field("defaultGameId", "默认游戏")).value_or("");
  if (!e.defaultGameId.empty()) {
    if (!query(db, "SELECT 1 FROM games WHERE id = ?", e.defaultGameId).executeStep()) throw fields::invalid("所选游戏不存在");
    // An empty gameIds sets no limit, so any existing game may then be the default; otherwise the
    // default must be one of the listed games.
    if (!e.gameIds.empty() && std::find(e.gameIds.begin(), e.gameIds.end(), e.defaultGameId) == e.gameIds.end())
      throw fields::invalid("默认游戏须在展示的游戏里");
  }
  out.regenerate = fields::flag(b, Field("regenerateCode", "换一个访问码")).value_or(false);
  return out;
}

// Replaces the tenant's whole list in one write: parse all entries, compare their ids with the
// stored ones, then delete, insert and update. All checks come before the first change, so the
// early 409 return leaves the tables untouched.
http::Response putEntries(app::Call& c) {
  const json& b = http::body::object(c.body());
  if (!b.contains("entries") || !b["entries"].is_array()) throw fields::invalid("请提交访问入口列表");
  const std::string tenant = c.tenantId();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    if (b["entries"].size() > kMaxEntries) throw fields::invalid("最多 10 个访问入口");
    std::vector<Sent> sent;
    for (auto& raw : b["entries"]) sent.push_back(entryOf(db, raw));
    // Taken before any change, since both the check for vanished entries and the deletions compare
    // against it.
    const auto current = loadEntries(db, tenant);
    std::set<std::string> seen;
    for (auto& s : sent) {
      // An entry without an id is a new one, so it takes no part in the duplicate and existence
      // checks.
      if (s.entry.id.empty()) continue;
      if (!seen.insert(s.entry.id).second) throw fields::invalid("访问入口重复");
      if (std::none_of(current.begin(), current.end(), [&](auto& e) { return e.id == s.entry.id; })) {
        // nothing written: the refusal carries the list as it stands
        auto r = http::errorResponse(409, "SELECTION_ENTRY_GONE", "访问入口已被删除或不存在，已刷新为最新列表",
                                     c.requestId());
        // The standard error body is parsed again to add the current list beside its usual fields.
        json body = json::parse(r.body);
        body["current"] = entriesJson(db, tenant);
        r.body = body.dump();
        return r;
      }
    }
    json changes = json::array();
    // With A, B and C stored and A and C sent, B goes. An empty list therefore deletes every entry
    // of the tenant.
    for (auto& old : current)
      if (!seen.contains(old.id)) {
        exec(db, "DELETE FROM selection_entries WHERE tenant_id = ? AND id = ?", tenant, old.id);
        // The table of old codes has no foreign key to entries, so its rows must be removed here.
        exec(db, "DELETE FROM selection_old_codes WHERE tenant_id = ? AND entry_id = ?", tenant, old.id);
        changes.push_back({{"deleted", old.id}, {"name", old.name}});
      }
    std::int64_t order = 0;
    // Positions are numbered from 1 in the order sent, which is how a reordering gets saved.
    for (auto& s : sent) {
      Entry& e = s.entry;
      ++order;
      // A new entry receives its id and first access code here; its regenerate flag has no effect.
      if (e.id.empty()) {
        e.id = "se_" + util::randomHex(8);
        e.accessCode = newCode();
        exec(db,
             "INSERT INTO selection_entries (id, tenant_id, name, access_code, rate, game_ids, default_game_id, "
             "sort_order, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
             e.id, tenant, e.name, e.accessCode, e.rate, json(e.gameIds).dump(), e.defaultGameId, order, now, now);
        changes.push_back({{"created", e.id}, {"name", e.name}});
        continue;
      }
      if (s.regenerate) {
        // The present code must be read and stored as an old one before the update below
        // overwrites it. The row is there, because the id was matched against the current list
        // above.
        auto st = query(db, "SELECT access_code FROM selection_entries WHERE tenant_id = ? AND id = ?", tenant, e.id);
        st.executeStep();
        exec(db, "INSERT INTO selection_old_codes (access_code, tenant_id, entry_id, retired_at) VALUES (?, ?, ?, ?)",
             st.getColumn(0).getString(), tenant, e.id, now);
        exec(db, "UPDATE selection_entries SET access_code = ? WHERE tenant_id = ? AND id = ?", newCode(), tenant, e.id);
      }
      // Leaves access_code alone, so links already handed out go on working through edits of name,
      // rate or games.
      exec(db,
           "UPDATE selection_entries SET name = ?, rate = ?, game_ids = ?, default_game_id = ?, sort_order = ?, "
           "updated_at = ? WHERE tenant_id = ? AND id = ?",
           e.name, e.rate, json(e.gameIds).dump(), e.defaultGameId, order, now, tenant, e.id);
      changes.push_back({{"updated", e.id}, {"name", e.name}, {"codeReissued", s.regenerate}});
    }
    // Every kept entry is logged as updated, even if its values are the same; codeReissued tells a
    // re-key apart.
    c.audit("selection.entries.update", tenant, {{"changes", changes}});
    return http::Response::ok(entriesJson(db, tenant));
  });
}

}  // namespace

// Reading needs selection.view and saving needs selection.manage, both within the tenant
// workspace.
void addEntryRoutes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  api.get("/selection/entries", {.permission = "selection.view", .workspace = tenant}, [](app::Call& c) {
    return c.app().db().read([&](store::Db& db) { return http::Response::ok(entriesJson(db, c.tenantId())); });
  });
  api.put("/selection/entries", {.permission = "selection.manage", .workspace = tenant}, putEntries);
}

}  // namespace qc::selection
