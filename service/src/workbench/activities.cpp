/*
 * Stores activity entries about game accounts and serves them page by page, newest first.
 * recordActivity copies the account number, game name and store name into the row, so reading the
 * feed needs no joins and shows the names as they were; the names and avatars of actors are looked
 * up at reading time instead. The cursor carries the time and id of the last item shown, and the
 * next request continues strictly after that pair, in the order the index supports.
 */
#include "workbench/activities.h"

#include <set>

#include "http/fields.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::workbench {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

void addActivityMigrations(store::Migrations& mig) {
  mig.add("workbench", 1, R"SQL(
CREATE TABLE workbench_activities (
  id INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  kind TEXT NOT NULL,
  at INTEGER NOT NULL,
  actor_id TEXT NOT NULL DEFAULT '',
  system INTEGER NOT NULL DEFAULT 0,
  account_id TEXT NOT NULL,
  account_number TEXT NOT NULL,
  game_name TEXT NOT NULL DEFAULT '',
  store_name TEXT NOT NULL DEFAULT '',
  count INTEGER,
  detail TEXT NOT NULL DEFAULT ''
);
CREATE INDEX workbench_activities_feed ON workbench_activities (tenant_id, at, id);
)SQL");
}

// Works on the caller's database handle, so the entry belongs to whatever transaction is open on
// it. The tenant comes from the account row, not from the caller.
void recordActivity(store::Db& db, std::int64_t rid, const std::string& kind, std::int64_t at, const ActivityFacts& f) {
  auto a = query(db,
                 "SELECT a.tenant_id, a.id, a.number, COALESCE(g.name, '') FROM game_accounts a LEFT JOIN games g ON "
                 "g.id = a.game_id WHERE a.rid = ?",
                 rid);
  // An unknown account rid writes nothing and raises no error.
  if (!a.executeStep()) return;
  const std::string tenantId = a.getColumn(0).getString();
  std::string storeName = f.store;
  if (!f.storeId.empty()) {
    // Takes the first non-empty of store name, notes and external id. When no such store exists in
    // this tenant, the name given in f.store stays.
    auto s = query(db,
                   "SELECT COALESCE(NULLIF(store_name, ''), NULLIF(notes, ''), external_user_id) FROM channel_accounts "
                   "WHERE tenant_id = ? AND id = ?",
                   tenantId, f.storeId);
    if (s.executeStep()) storeName = s.getColumn(0).getString();
  }
  store::Statement st(db,
                      "INSERT INTO workbench_activities (tenant_id, kind, at, actor_id, system, account_id, "
                      "account_number, game_name, store_name, count, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  // The account columns are read straight from the first query, which therefore has to stay on its
  // row until here. The nullptr fills position 10, count.
  store::bindAll(st, 1, tenantId, kind, at, f.actorId, f.system ? 1 : 0, a.getColumn(1).getString(),
                 a.getColumn(2).getString(), a.getColumn(3).getString(), storeName, nullptr,
                 f.detail.substr(0, 500));
  // Replaces the NULL bound above; a count of 0 is stored as 0 and stays distinct from no count.
  if (f.count) st.bind(10, *f.count);
  st.exec();
}

namespace {

constexpr int kPageSize = 20;

// The cursor names the last item of a page ("at.id"), base64url-wrapped so callers keep it opaque.
std::string cursorOf(std::int64_t at, std::int64_t id) {
  // The id is needed because several activities can share one second.
  return util::base64url(std::to_string(at) + "." + std::to_string(id));
}

std::optional<std::pair<std::int64_t, std::int64_t>> parseCursor(const std::string& text) {
  const auto raw = util::fromBase64url(text);
  if (!raw) return std::nullopt;
  const auto dot = raw->find('.');
  if (dot == std::string::npos) return std::nullopt;
  try {
    std::size_t a = 0, b = 0;
    const std::string at = raw->substr(0, dot), id = raw->substr(dot + 1);
    const auto atValue = std::stoll(at, &a), idValue = std::stoll(id, &b);
    // stoll stops quietly at the first foreign character, so 12x would pass as 12; comparing the
    // lengths read refuses it. A second dot fails in the same way, and text without a number, or
    // one out of range, throws and is caught below.
    if (a != at.size() || b != id.size()) return std::nullopt;
    return std::pair{atValue, idValue};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Response activities(Call& c) {
  std::optional<std::pair<std::int64_t, std::int64_t>> after;
  // A missing or empty cursor means the first page.
  if (auto cur = c.query("cursor"); cur && !cur->empty()) {
    after = parseCursor(*cur);
    if (!after) throw http::fields::invalid(http::fields::Field("cursor", "游标"), "无效，请从第一页重新加载");
  }
  return c.app().db().read([&](store::Db& db) {
    std::string sql =
        "SELECT id, kind, at, actor_id, system, account_id, account_number, game_name, store_name, count, detail FROM "
        "workbench_activities WHERE tenant_id = ?";
    // After an item at time 100 with id 7 come (100, 6) and (99, 50), but not (100, 8). Entries
    // added at the top meanwhile do not shift the pages.
    if (after) sql += " AND (at < ? OR (at = ? AND id < ?))";
    sql += " ORDER BY at DESC, id DESC LIMIT ?";
    store::Statement st(db, sql);
    int i = 1;
    st.bind(i++, c.tenantId());
    // The comma operator keeps both the binding and the step of i under the if, so the limit lands
    // on position 5 with a cursor and 2 without.
    if (after) store::bindAll(st, i, after->first, after->first, after->second), i += 3;
    // One row more than a page tells whether another page follows, without a count query.
    st.bind(i, kPageSize + 1);
    json items = json::array();
    std::set<std::string> actorIds;
    std::pair<std::int64_t, std::int64_t> last{0, 0};
    bool more = false;
    while (st.executeStep()) {
      // The 21st row is never shown. Leaving before last is updated keeps the cursor on the 20th
      // item, so the next page begins with this very row.
      if (static_cast<int>(items.size()) == kPageSize) {
        more = true;
        break;
      }
      const std::string actor = st.getColumn(3).getString();
      if (!actor.empty()) actorIds.insert(actor);
      last = {st.getColumn(2).getInt64(), st.getColumn(0).getInt64()};
      json item = {{"id", std::to_string(last.second)},
                   {"kind", st.getColumn(1).getString()},
                   {"at", util::isoTime(last.first)},
                   {"actorId", actor.empty() ? json() : json(actor)},
                   {"system", st.getColumn(4).getInt64() != 0},
                   {"accountId", st.getColumn(5).getString()},
                   {"accountNumber", st.getColumn(6).getString()},
                   {"game", st.getColumn(7).getString()},
                   {"store", st.getColumn(8).getString().empty() ? json() : json(st.getColumn(8).getString())}};
      // count and detail are left out when they have no value, whereas actorId and store are sent
      // as null.
      if (!st.getColumn(9).isNull()) item["count"] = st.getColumn(9).getInt64();
      if (const std::string d = st.getColumn(10).getString(); !d.empty()) item["detail"] = d;
      items.push_back(std::move(item));
    }
    json actors = json::object();
    for (auto& id : actorIds) {
      // The set gives one lookup per distinct actor on the page; an id without a user row gets no
      // entry in actors.
      auto u = query(db, "SELECT COALESCE(NULLIF(display_name, ''), username), avatar FROM users WHERE id = ?", id);
      if (u.executeStep()) actors[id] = {{"name", u.getColumn(0).getString()}, {"avatar", u.getColumn(1).getString()}};
    }
    json out = {{"items", std::move(items)}, {"actors", std::move(actors)}};
    if (more) out["nextCursor"] = cursorOf(last.first, last.second);
    return Response::ok(out);
  });
}

}  // namespace

void addActivityRoutes(app::Api& api) {
  api.get("/workbench/activities", {.permission = "dashboard.view", .workspace = app::Workspace::Tenant}, activities);
}

}  // namespace qc::workbench
