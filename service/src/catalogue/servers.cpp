/*
 * Serves the regions and servers of games over HTTP, along with the values each trading platform
 * expects for them. Both levels live in game_servers: a row with an empty parent_id stands at the
 * top, and another row names its region there. Creating and patching share save, which settles
 * game, name, parent, code and order in that sequence because later steps read the earlier
 * results. Its checks run in the same write callback as the change they guard. Code changes and
 * deletions first ask serverUsed, which looks at the references recorded for accounts.
 */
#include "catalogue/servers.h"

#include <map>

#include "app/app.h"
#include "catalogue/common.h"
#include "catalogue/pinyin.h"
#include "catalogue/usage.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

// Codes are unique within a game, across all its regions. parent_id carries no foreign key, since
// '' marks a top-level row, and platform_values.entry has none because it holds either an
// account-type code or a server id. Rows that name a server therefore have to be deleted
// explicitly, as remove does.
const char* serversMigration() {
  return R"SQL(
CREATE TABLE game_servers (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  parent_id TEXT NOT NULL DEFAULT '',
  name TEXT NOT NULL,
  code TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  selectable INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  platforms TEXT NOT NULL DEFAULT '{}',
  UNIQUE (game_id, code)
);
CREATE INDEX game_servers_parent ON game_servers (game_id, parent_id);
-- What each trading platform expects for a game's account types and servers, per publishing method.
CREATE TABLE platform_value_sets (
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  platform TEXT NOT NULL,
  platform_name TEXT NOT NULL,
  method TEXT NOT NULL DEFAULT '' CHECK (method IN ('', 'import', 'single')),
  sort INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (game_id, platform, method)
);
CREATE TABLE platform_values (
  game_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  method TEXT NOT NULL DEFAULT '',
  kind TEXT NOT NULL CHECK (kind IN ('account_type', 'server')),
  entry TEXT NOT NULL,               -- an account-type code or a server id
  key TEXT NOT NULL,
  label TEXT NOT NULL DEFAULT '',
  value TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0,
  FOREIGN KEY (game_id, platform, method) REFERENCES platform_value_sets (game_id, platform, method) ON DELETE CASCADE
);
)SQL";
}

namespace {

// serverJson reads these columns by position, so a column added or moved here needs the same
// change there.
const char* kCols = "id, game_id, parent_id, name, code, enabled, selectable, sort_order, platforms";

// Needs a statement that selects kCols and already stands on a row.
json serverJson(store::Statement& st) {
  // Parsing without exceptions turns broken text into a discarded value, which fails is_object
  // below and is answered as {}. One bad row thus cannot break a whole list.
  json p = json::parse(st.getColumn(8).getString(), nullptr, false);
  return {{"id", st.getColumn(0).getString()},      {"gameId", st.getColumn(1).getString()},
          {"parentId", st.getColumn(2).getString()}, {"name", st.getColumn(3).getString()},
          {"code", st.getColumn(4).getString()},    {"enabled", st.getColumn(5).getInt() == 1},
          {"selectable", st.getColumn(6).getInt() == 1}, {"sortOrder", st.getColumn(7).getInt64()},
          {"platforms", p.is_object() ? p : json::object()}};
}

// Gives a null json when no row has the id; callers test is_null before reading fields.
json findServer(store::Db& db, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kCols + " FROM game_servers WHERE id = ?", id);
  return st.executeStep() ? serverJson(st) : json();
}

// Without a gameId the rows of all games come back, grouped by game. The id as last sort key keeps
// rows with equal sort_order in a stable order.
Response list(Call& c) {
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    const auto gameId = c.query("gameId");
    auto st = gameId ? query(db, std::string("SELECT ") + kCols +
                                     " FROM game_servers WHERE game_id = ? ORDER BY sort_order, id",
                             *gameId)
                     : query(db, std::string("SELECT ") + kCols + " FROM game_servers ORDER BY game_id, sort_order, id");
    while (st.executeStep()) items.push_back(serverJson(st));
    // Counted first, because items is moved into the answer on the next line.
    const auto n = static_cast<std::int64_t>(items.size());
    return Response::ok({{"items", std::move(items)}, {"total", n}});
  });
}

// exceptId leaves out the row being saved, so a server never clashes with itself. For a new server
// the id is not stored yet and excludes nothing.
bool codeTaken(store::Db& db, const std::string& gameId, const std::string& code, const std::string& exceptId) {
  auto st = query(db, "SELECT 1 FROM game_servers WHERE game_id = ? AND code = ? AND id <> ?", gameId, code, exceptId);
  return st.executeStep();
}

// A field missing from the body keeps the value in cur, which is the stored row on a patch and a
// set of defaults on creation. Every check throws before the INSERT or UPDATE, so a refused
// request changes nothing.
Response save(Call& c, bool creating) {
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    // The id is needed before the row exists: the parent and code checks below compare against it.
    const std::string id = creating ? "srv_" + util::randomHex(6) : c.param("id");
    // The defaults have no name and no sortOrder: the name is read with an empty fallback, and the
    // stored order is read only on a patch.
    json cur = creating ? json{{"gameId", ""}, {"parentId", ""}, {"code", ""}, {"enabled", true}, {"selectable", true},
                               {"platforms", json::object()}}
                        : findServer(db, id);
    if (cur.is_null()) throw http::notFound("区服不存在或已被删除");

    std::string gameId = cur["gameId"];
    if (auto g = text(b, "gameId")) {
      // Sending the unchanged game is accepted. A real move would carry the code and parent into a
      // game where neither was checked.
      if (!creating && *g != gameId) throw http::fields::invalid("区服不能移到其他游戏");
      gameId = *g;
    }
    if (gameId.empty()) throw http::fields::invalid("请选择所属游戏");
    {
      // Looked up here so that an unknown game is answered as an invalid field instead of
      // surfacing as a foreign-key failure.
      auto st = query(db, "SELECT 1 FROM games WHERE id = ?", gameId);
      if (!st.executeStep()) throw http::fields::invalid("所属游戏不存在");
    }
    // A name that is sent but yields no text counts as empty; only a missing one falls back to the
    // stored name.
    const std::string name = requiredName(has(b, "name") ? text(b, "name").value_or("") : cur.value("name", ""),
                                          "name", 64, "请填写名称", "名称最多 64 个字");

    std::string parentId = cur["parentId"];
    if (auto p = text(b, "parentId")) {
      const std::string sent = util::trim(*p);
      // Only a changed parent is checked. An empty one skips the checks and puts the row at the
      // top level.
      if (sent != parentId) {
        if (!sent.empty()) {
          if (sent == id) throw http::fields::invalid("所属大区不能是自己");
          // The parent must be in the same game and itself be top level. With the check below this
          // keeps the depth at two: if region R holds server S, R cannot move under Q, because S
          // would land on a third level.
          json parent = findServer(db, sent);
          if (parent.is_null() || parent["gameId"] != gameId || parent["parentId"] != "")
            throw http::fields::invalid("所属大区不存在");
          // Two levels only: a region that has servers stays a region.
          auto st = query(db, "SELECT 1 FROM game_servers WHERE parent_id = ? LIMIT 1", id);
          if (!creating && st.executeStep())
            throw http::fields::invalid("该大区下已有服务器，不能移到其他大区下");
        }
        parentId = sent;
      }
    }

    std::string code = cur["code"];
    // On a patch a missing code stands for the current one, on creation for none.
    const std::string sentCode = util::trim(text(b, "code").value_or(creating ? "" : code));
    if (!sentCode.empty() && !upperCode(sentCode, 32))
      throw http::fields::invalid("编码只能是大写字母或数字（最多 32 位）");
    // Asked before writing so the clash gets its own error code instead of breaking the UNIQUE
    // constraint.
    if (!sentCode.empty() && sentCode != code && codeTaken(db, gameId, sentCode, id))
      throw http::conflict("CODE_TAKEN", "编码「" + sentCode + "」已被本游戏的其他区服使用");
    // A blank code on a patch keeps the old one, so a code cannot be cleared.
    std::string next = sentCode.empty() && !creating ? code : sentCode;
    // Derives the code from the name settled above, with codeTaken telling uniqueCode which
    // candidates this game already has.
    if (next.empty())
      next = uniqueCode(deriveCode(name, 32), 32, "S", [&](const std::string& k) { return codeTaken(db, gameId, k, id); });
    // Only the code is frozen once accounts use the server; name, region, flags and order can
    // still change.
    if (!creating && next != code && serverUsed(db, id))
      throw http::conflict("SERVER_IN_USE", "已有账号使用该区服，编码不能修改");
    code = next;

    const bool enabled = flag(b, "enabled").value_or(cur["enabled"].get<bool>());
    const bool selectable = flag(b, "selectable").value_or(cur["selectable"].get<bool>());
    std::int64_t sort = 0;
    if (auto s = sortOrder(b)) sort = *s;
    else if (!creating) sort = cur["sortOrder"];
    else {
      // A new row goes behind its siblings under the same parent: orders 0, 1 and 4 give 5. With
      // no siblings MAX is NULL, NULL + 1 stays NULL, and COALESCE makes it 0.
      auto st = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM game_servers WHERE game_id = ? AND parent_id = ?",
                      gameId, parentId);
      // An aggregate without GROUP BY yields exactly one row, so the result needs no test.
      st.executeStep();
      sort = st.getColumn(0).getInt64();
    }
    const json platforms = platformsMap(b, cur["platforms"]);
    if (creating)
      exec(db,
           "INSERT INTO game_servers (id, game_id, parent_id, name, code, enabled, selectable, sort_order, platforms) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
           id, gameId, parentId, name, code, enabled, selectable, sort, platforms.dump());
    else
      exec(db,
           "UPDATE game_servers SET parent_id = ?, name = ?, code = ?, enabled = ?, selectable = ?, sort_order = ?, "
           "platforms = ? WHERE id = ?",
           parentId, name, code, enabled, selectable, sort, platforms.dump(), id);
    // Read back so the answer has the stored values in the same shape as the list.
    json out = findServer(db, id);
    return creating ? Response::created(out) : Response::ok(out);
  });
}

Response remove(Call& c) {
  const std::string id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    json s = findServer(db, id);
    if (s.is_null()) throw http::notFound("区服不存在或已被删除");
    if (serverUsed(db, id)) throw http::conflict("SERVER_IN_USE", "已有账号使用该区服，不能删除，请改为停用");
    // No foreign key leads from these rows to the server, so they would stay behind. The kind
    // filter spares an account type whose code happens to equal the id.
    exec(db, "DELETE FROM platform_values WHERE kind = 'server' AND entry = ?", id);
    exec(db, "DELETE FROM game_servers WHERE id = ?", id);
    return Response::noContent();
  });
}

// Builds one item per platform and method from the value sets, then hangs the single values onto
// them by entry.
Response platformValues(Call& c) {
  const auto gameId = c.query("gameId");
  if (!gameId || gameId->empty()) throw http::fields::invalid("请指定游戏");
  return c.app().db().read([&](store::Db& db) {
    {
      auto st = query(db, "SELECT 1 FROM games WHERE id = ?", *gameId);
      if (!st.executeStep()) throw http::notFound("游戏不存在或已被删除");
    }
    json items = json::array();
    // Maps platform and method to a position in items. Positions stay right while the array grows,
    // where references into it would not.
    std::map<std::pair<std::string, std::string>, std::size_t> index;
    auto sets = query(db,
                      "SELECT platform, platform_name, method FROM platform_value_sets WHERE game_id = ? "
                      "ORDER BY sort, platform, method",
                      *gameId);
    while (sets.executeStep()) {
      index[{sets.getColumn(0).getString(), sets.getColumn(2).getString()}] = items.size();
      items.push_back({{"platform", sets.getColumn(0).getString()},
                       {"platformName", sets.getColumn(1).getString()},
                       {"method", sets.getColumn(2).getString()},
                       {"accountTypes", json::object()},
                       {"servers", json::object()}});
    }
    if (items.empty()) {
      // A game the platforms know nothing about yet: each platform as a whole, nothing mapped.
      for (auto [p, n] : {std::pair{"pangxie", "螃蟹"}, std::pair{"panzhi", "盼之"}})
        items.push_back({{"platform", p}, {"platformName", n}, {"method", ""}, {"accountTypes", json::object()},
                         {"servers", json::object()}});
      return Response::ok({{"items", items}});
    }
    auto v = query(db,
                   "SELECT platform, method, kind, entry, key, label, value FROM platform_values WHERE game_id = ? "
                   "ORDER BY sort, rowid",
                   *gameId);
    while (v.executeStep()) {
      auto it = index.find({v.getColumn(0).getString(), v.getColumn(1).getString()});
      if (it == index.end()) continue;
      // The table's CHECK allows just two kinds, so whatever is not a server is an account type.
      auto& set = items[it->second][v.getColumn(2).getString() == "server" ? "servers" : "accountTypes"];
      // The first value of an entry finds null, which push_back turns into an array. Two server
      // rows for srv_1 with keys a and b become "srv_1": [a, b], in the order of the query.
      set[v.getColumn(3).getString()].push_back(
          {{"key", v.getColumn(4).getString()}, {"label", v.getColumn(5).getString()}, {"value", v.getColumn(6).getString()}});
    }
    return Response::ok({{"items", items}});
  });
}

}  // namespace

void serverRoutes(app::Api& api) {
  // Either permission is enough for reading, while the changes below need the manage permission in
  // the platform workspace and are audited.
  api.get("/game-servers", {.anyOf = {"game-servers.view", "account.create"}}, list);
  api.get("/game-servers/platform-values", {.anyOf = {"game-servers.view", "account.create"}}, platformValues);
  const auto P = app::Workspace::Platform;
  api.post("/game-servers", {.permission = "game-servers.manage", .workspace = P, .audit = "game-server.create"},
           [](Call& c) { return save(c, true); });
  api.patch("/game-servers/{id}", {.permission = "game-servers.manage", .workspace = P, .audit = "game-server.update"},
            [](Call& c) { return save(c, false); });
  api.del("/game-servers/{id}", {.permission = "game-servers.manage", .workspace = P, .audit = "game-server.delete"}, remove);
}

}  // namespace qc::catalogue
