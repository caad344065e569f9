/*
 * Holds the tables for platform games and walks each game from disabled to enabled to adapted.
 * Enabling links a platform game to a catalogue game or creates one; while the status is enabled
 * the game counts as awaiting adaptation, and adapting ends that once an account type exists. The
 * helpers on sync state, accounts and traffic records also serve the publishing page sync. A sync
 * request merely moves a row in platform_syncs to running or queued, and finishing it is a
 * separate step. Changes lock the platform game's row first, then return it freshly read.
 */
#include <map>
#include <set>

#include "app/audit.h"
#include "catalogue/common.h"
#include "catalogue/pinyin.h"
#include "catalogue/platform.h"
#include "platforms_sim/sim.h"
#include "traffic/traffic.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

// The schema as one SQL script. Empty text stands for "not set" in game_id and panzhi_game_id,
// while null in batch_import, captured_at, checked_at and resolved_at means "not known" or "not
// yet"; the queries in this namespace test for exactly these. The CHECK lists fix the status
// words, so a new status needs a schema change as well as new code.
const char* platformMigration() {
  return R"SQL(
CREATE TABLE platform_games (
  id TEXT PRIMARY KEY,
  platform_game_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  icon_url TEXT NOT NULL DEFAULT '',
  opened INTEGER NOT NULL DEFAULT 0,
  batch_import INTEGER,                -- null: the platform has not said
  template_url TEXT NOT NULL DEFAULT '',
  template_updated_at TEXT NOT NULL DEFAULT '',
  panzhi_game_id TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT 'disabled' CHECK (status IN ('disabled', 'enabled', 'adapted')),
  game_id TEXT NOT NULL DEFAULT '',    -- the linked catalogue game once enabled
  error TEXT NOT NULL DEFAULT '',
  sort INTEGER NOT NULL DEFAULT 0,
  synced_at INTEGER NOT NULL
);
CREATE INDEX platform_games_game ON platform_games (game_id);
CREATE TABLE panzhi_games (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE platform_syncs (
  kind TEXT PRIMARY KEY,               -- 'catalogue' or 'configs'
  state TEXT NOT NULL DEFAULT 'idle' CHECK (state IN ('idle', 'queued', 'running')),
  due_at INTEGER,                      -- a running sync's machine answers by then
  runs INTEGER NOT NULL DEFAULT 0,     -- syncs started
  checked_at INTEGER,
  count INTEGER NOT NULL DEFAULT 0,
  opened INTEGER NOT NULL DEFAULT 0,
  games INTEGER NOT NULL DEFAULT 0,
  failed INTEGER NOT NULL DEFAULT 0,
  error TEXT NOT NULL DEFAULT '',
  warning TEXT NOT NULL DEFAULT ''
);
CREATE TABLE config_snapshots (
  game_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  platform_game_id TEXT NOT NULL DEFAULT '',
  captured_at INTEGER,
  snapshot TEXT NOT NULL DEFAULT '{}',
  error TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (game_id, platform)
);
CREATE TABLE config_changes (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('pending', 'auto', 'applied', 'ignored')),
  field_key TEXT NOT NULL DEFAULT '',
  field_label TEXT NOT NULL DEFAULT '',
  before_text TEXT NOT NULL DEFAULT '',
  after_text TEXT NOT NULL DEFAULT '',
  result TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}',
  detected_at INTEGER NOT NULL,
  resolved_at INTEGER
);
CREATE INDEX config_changes_game ON config_changes (game_id, platform, seq);
-- What the simulated platforms publish for a game, once it differs from what the catalogue derives.
CREATE TABLE config_pages (
  game_id TEXT NOT NULL,
  platform TEXT NOT NULL,
  page TEXT NOT NULL,
  PRIMARY KEY (game_id, platform)
);
ALTER TABLE attribute_definitions ADD COLUMN hand_edited INTEGER NOT NULL DEFAULT 0;
ALTER TABLE attribute_options ADD COLUMN hand_edited INTEGER NOT NULL DEFAULT 0;
ALTER TABLE games ADD COLUMN platform_icon_url TEXT NOT NULL DEFAULT '';
)SQL";
}

const char* awaitingAdaptationMessage() { return "该游戏尚未完成平台适配，暂不开放入库与上架"; }

// Only the status enabled holds a game back. An adapted game is open, and so is a catalogue game
// that no platform game links to. One enabled row is enough, even if another row for the same game
// is adapted.
bool gameAwaitingAdaptation(store::Db& db, const std::string& gameId) {
  auto st = query(db, "SELECT 1 FROM platform_games WHERE game_id = ? AND status = 'enabled'", gameId);
  return st.executeStep();
}

// Anything other than pangxie gets the second label, so callers must pass one of the two platform
// codes.
std::string platformLabel(const std::string& platform) { return platform == "pangxie" ? "螃蟹" : "盼之"; }

// The account has to be both switched on and verified; one such row is enough for the platform.
bool verifiedSyncAccount(store::Db& db, const std::string& platform) {
  auto st = query(db,
                  "SELECT 1 FROM sync_accounts WHERE channel_code = ? AND enabled <> 0 AND connection_status = 'verified'",
                  platform);
  return st.executeStep();
}

// Writes a traffic record for a read made by the platform's own account. The caller supplies the
// answer, which is wrapped in the usual code, msg and data envelope.
void recordPlatformRead(store::Db& db, const std::string& platform, const std::string& operation, const std::string& path,
                        const std::string& note, const json& answer) {
  // no tenant and no store: the platform's own sync account, through the platform login machine
  auto x = platforms_sim::storeExchange(db, "", "", platform, operation, "GET", path);
  x.note = note;
  // The exchange is entered as a success in both places, HTTP status 200 and business code 0,
  // matching the envelope below.
  x.status = 200;
  x.bizCode = "0";
  x.bizMessage = "success";
  x.responseBody = json{{"code", 0}, {"msg", "success"}, {"data", answer}}.dump();
  traffic::record(db, std::move(x));
}

// The empty scope stands for the platform's own machine, the same row that markMachineQueued
// writes. Without a row it counts as offline.
bool platformMachineOnline(store::Db& db) {
  auto st = query(db, "SELECT 1 FROM login_machines WHERE scope = '' AND online <> 0");
  return st.executeStep();
}

// Returns the full set of keys even when the kind has no row yet, as an idle sync that was never
// checked, so callers can index the result without testing it.
json syncMeta(store::Db& db, const std::string& kind) {
  auto st = query(db,
                  "SELECT state, checked_at, count, opened, games, failed, error, warning FROM platform_syncs WHERE kind = ?",
                  kind);
  json out = {{"state", "idle"}, {"checkedAt", nullptr}, {"count", 0}, {"opened", 0}, {"games", 0}, {"failed", 0},
              {"error", ""}, {"warning", ""}};
  if (!st.executeStep()) return out;
  out["state"] = st.getColumn(0).getString();
  if (!st.getColumn(1).isNull()) out["checkedAt"] = util::isoTime(st.getColumn(1).getInt64());
  out["count"] = st.getColumn(2).getInt64();
  out["opened"] = st.getColumn(3).getInt64();
  out["games"] = st.getColumn(4).getInt64();
  out["failed"] = st.getColumn(5).getInt64();
  out["error"] = st.getColumn(6).getString();
  out["warning"] = st.getColumn(7).getString();
  return out;
}

namespace {
// How long the platform machine takes over a sync in a normal run.
constexpr std::int64_t kSyncSeconds = 4;
}  // namespace

// Creates the machine's row if there is none. On an existing row it changes the queued flag and
// nothing else.
void markMachineQueued(store::Db& db, bool queued) {
  exec(db,
       "INSERT INTO login_machines (scope, queued) VALUES ('', ?) ON CONFLICT(scope) DO UPDATE SET queued = "
       "excluded.queued",
       queued);
}

// Starts a sync or leaves it waiting. True means it waits for the machine; false means it is
// running, whether this call started it or an earlier one did.
bool requestSync(store::Db& db, const std::string& kind, std::int64_t now) {
  // The state is read with the row locked, so that two requests at the same moment cannot both see
  // idle and start a run each.
  auto st = query(db, "SELECT state FROM platform_syncs WHERE kind = ?" + db.dialect().forUpdate(), kind);
  const std::string state = st.executeStep() ? st.getColumn(0).getString() : "idle";
  // Asking again while queued changes nothing and does not start the run, even if the machine has
  // come online since.
  if (state == "queued") return true;
  if (state == "running") return false;
  if (!platformMachineOnline(db)) {
    exec(db, "UPDATE platform_syncs SET state = 'queued' WHERE kind = ?", kind);
    // Only a catalogue sync raises the machine's queued flag; a waiting configs sync is visible in
    // its own state alone.
    if (kind == "catalogue") markMachineQueued(db, true);
    return true;
  }
  // Sets the time by which the run is due: requested at 1000, it is due at 1004. The runs counter
  // goes up here and not when queueing, so it counts starts.
  exec(db, "UPDATE platform_syncs SET state = 'running', due_at = ?, runs = runs + 1 WHERE kind = ?", now + kSyncSeconds,
       kind);
  return false;
}

// Ends the run as failed and makes a new request possible, because the state returns to idle.
// Counts and warning keep the values of the last successful run; checked_at moves on, as the
// attempt did take place.
void failSync(store::Db& db, const std::string& kind, const std::string& error, std::int64_t now) {
  exec(db, "UPDATE platform_syncs SET state = 'idle', due_at = NULL, checked_at = ?, error = ? WHERE kind = ?", now, error,
       kind);
}

namespace {

// platformGameJson reads these by position, so a column added in the middle shifts the rest. g is
// the linked game at 11 and 12, s the game suggested by name at 14 and 15.
const char* kCols =
    "p.id, p.name, p.icon_url, p.platform_game_id, p.opened, p.batch_import, p.template_url, p.template_updated_at, "
    "p.panzhi_game_id, z.name, p.status, p.game_id, g.name, p.error, s.id, s.name";

// The linked game, or while disabled a catalogue game of the same name.
const char* kFrom =
    " FROM platform_games p LEFT JOIN panzhi_games z ON z.id = p.panzhi_game_id LEFT JOIN games g ON g.id = "
    "p.game_id AND p.game_id <> '' LEFT JOIN games s ON p.game_id = '' AND s.id = (SELECT MIN(x.id) FROM games x WHERE "
    "x.name = p.name)";

// Gathers what a linked game already has: enabled account types, servers and attributes, and the
// platforms it has publishing data for. It reports and decides nothing; adapt makes its own check.
json readiness(store::Db& db, const std::string& gameId) {
  // Each SQL passed in must have exactly one placeholder, for the game id, and return one count.
  auto count = [&](const std::string& sql) {
    auto st = query(db, sql, gameId);
    st.executeStep();
    return st.getColumn(0).getInt64();
  };
  json configs = json::array();
  // Value sets and snapshots can name the same configuration: an empty-method set and a captured
  // page of pangxie both give "pangxie:publish", which is listed once.
  std::set<std::string> seen;
  auto sets = query(db, "SELECT platform, method FROM platform_value_sets WHERE game_id = ? ORDER BY sort, platform, method",
                    gameId);
  while (sets.executeStep()) {
    const std::string method = sets.getColumn(1).getString();
    // The empty method is the general publishing set, shown as "publish" so that the label doesn't
    // end in a bare colon.
    const std::string c = sets.getColumn(0).getString() + ":" + (method.empty() ? "publish" : method);
    if (seen.insert(c).second) configs.push_back(c);
  }
  // Only captured pages count; a row that holds nothing but an error does not make the platform
  // ready.
  auto snaps = query(db, "SELECT platform FROM config_snapshots WHERE game_id = ? AND captured_at IS NOT NULL ORDER BY platform",
                     gameId);
  while (snaps.executeStep()) {
    const std::string c = snaps.getColumn(0).getString() + ":publish";
    if (seen.insert(c).second) configs.push_back(c);
  }
  return {{"accountTypes", count("SELECT COUNT(*) FROM game_account_types WHERE game_id = ? AND enabled <> 0")},
          {"servers", count("SELECT COUNT(*) FROM game_servers WHERE game_id = ? AND enabled <> 0")},
          {"attributes", count("SELECT COUNT(*) FROM attribute_definitions WHERE game_id = ? AND enabled <> 0")},
          {"configs", configs}};
}

// Turns one row of kCols into the client's object. For a linked game it runs further queries
// through readiness, so a page of the list costs several queries per linked row.
json platformGameJson(store::Db& db, store::Statement& st) {
  json j = {{"id", st.getColumn(0).getString()},
            {"name", st.getColumn(1).getString()},
            {"iconUrl", st.getColumn(2).getString()},
            {"platformGameId", st.getColumn(3).getString()},
            {"opened", st.getColumn(4).getInt() != 0},
            {"batchImport", st.getColumn(5).isNull() ? json(nullptr) : json(st.getColumn(5).getInt() != 0)},
            {"templateUrl", st.getColumn(6).getString()},
            {"templateUpdatedAt", st.getColumn(7).getString()},
            {"panzhiGameId", st.getColumn(8).getString()},
            {"panzhiGameName", st.getColumn(9).isNull() ? "" : st.getColumn(9).getString()},
            {"status", st.getColumn(10).getString()},
            {"gameId", ""},
            {"gameName", ""},
            {"error", st.getColumn(13).getString()}};
  const std::string linked = st.getColumn(11).getString();
  // Three cases. A linked game gives its id, name and readiness; an unlinked one with a namesake
  // in the catalogue gives that game as a suggestion without readiness; otherwise both stay empty.
  // The enable action reads gameId from here, so a suggestion turns into the link.
  if (!linked.empty()) {
    j["gameId"] = linked;
    j["gameName"] = st.getColumn(12).isNull() ? "" : st.getColumn(12).getString();
    j["readiness"] = readiness(db, linked);
  } else if (!st.getColumn(14).isNull()) {
    j["gameId"] = st.getColumn(14).getString();
    j["gameName"] = st.getColumn(15).getString();
  }
  return j;
}

// Gives a null json when the id doesn't exist; needPlatformGame checks existence first and so
// always returns an object.
json findPlatformGame(store::Db& db, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kCols + kFrom + " WHERE p.id = ?", id);
  return st.executeStep() ? platformGameJson(db, st) : json();
}

// The sync state and the totals for the head of the list. The totals cover the whole table,
// whatever filters the list itself uses.
json listMeta(store::Db& db) {
  const json s = syncMeta(db, "catalogue");
  // SUM over an empty table is null, hence the COALESCE to 0.
  auto c = query(db,
                 "SELECT COALESCE(SUM(CASE WHEN status = 'enabled' THEN 1 ELSE 0 END), 0), COALESCE(SUM(CASE WHEN status "
                 "= 'adapted' THEN 1 ELSE 0 END), 0) FROM platform_games");
  c.executeStep();
  // A queued sync is not running yet: it waits for the machine (the agent status says so).
  return {{"syncing", s["state"] == "running"},
          {"counts", {{"enabled", c.getColumn(0).getInt64()}, {"adapted", c.getColumn(1).getInt64()}}},
          {"sync",
           {{"pangxie",
             {{"checkedAt", s["checkedAt"]}, {"count", s["count"]}, {"opened", s["opened"]}, {"error", s["error"]},
              {"warning", s["warning"]}}}}}};
}

// Builds the filter once and uses it for both the total and the page, so the two agree.
Response listGames(Call& c) {
  const auto page = c.page(20, 100);
  // A condition that always holds lets each filter add its own " AND ..." without knowing whether
  // it is the first.
  std::string where = " WHERE 1 = 1";
  // Values are kept in the order their placeholders appear in where; a new filter has to add its
  // text and its value at the same point.
  std::vector<std::string> binds;
  if (auto k = c.query("keyword"); k && !util::trim(*k).empty()) {
    const std::string kw = util::trim(*k);
    std::string escaped;
    // Makes LIKE wildcards literal: the keyword 50% becomes 50\% and finds names that contain the
    // percent sign instead of everything starting with 50.
    for (char ch : kw) {
      if (ch == '%' || ch == '_' || ch == '\\') escaped += '\\';
      escaped += ch;
    }
    where += " AND (p.name LIKE ? ESCAPE '\\' OR p.platform_game_id = ?)";
    binds.push_back("%" + escaped + "%");
    // The platform's id must match in full, so this uses the keyword without escapes or wildcards.
    binds.push_back(kw);
  }
  if (auto s = c.query("status"); s && !s->empty()) {
    // An unknown status is refused; passed on, it would give an empty list that looks like a real
    // answer.
    if (*s != "disabled" && *s != "enabled" && *s != "adapted") throw http::invalidField("status", "状态无效");
    where += " AND p.status = ?";
    binds.push_back(*s);
  }
  if (c.query("opened").value_or("") == "1") where += " AND p.opened <> 0";
  // Keeps only games the platform has confirmed; those still null are left out along with the ones
  // that said no.
  if (c.query("batchImport").value_or("") == "1") where += " AND p.batch_import IS NOT NULL AND p.batch_import <> 0";
  return c.app().db().read([&](store::Db& db) {
    // Binds the filter values and returns the next free position. With a keyword and a status
    // there are three values, so it returns 4: the limit goes to 4 and the offset to 5.
    auto bindInto = [&](store::Statement& st) {
      int i = 1;
      for (auto& b : binds) st.bind(i++, b);
      return i;
    };
    // The filter refers to p alone, so the count can do without the joins.
    store::Statement count(db, "SELECT COUNT(*) FROM platform_games p" + where);
    bindInto(count);
    count.executeStep();
    const auto total = count.getColumn(0).getInt64();
    // The id settles equal sort values; without it, rows could move between pages from one request
    // to the next.
    store::Statement st(db, std::string("SELECT ") + kCols + kFrom + where + " ORDER BY p.sort, p.id LIMIT ? OFFSET ?");
    const int next = bindInto(st);
    st.bind(next, static_cast<std::int64_t>(page.pageSize));
    st.bind(next + 1, static_cast<std::int64_t>(page.offset()));
    json items = json::array();
    while (st.executeStep()) items.push_back(platformGameJson(db, st));
    json out = listMeta(db);
    out["items"] = std::move(items);
    out["total"] = total;
    out["page"] = page.page;
    out["pageSize"] = page.pageSize;
    return Response::ok(out);
  });
}

// Reads the optional id from the body. Absent, null or blank gives empty text, which means no
// panzhi game; anything else must be at most 20 digits. It stays text, so "007" keeps its zeros
// and long ids cannot overflow.
std::string panzhiIdOf(const json& b) {
  if (!b.is_object() || !b.contains("panzhiGameId") || b["panzhiGameId"].is_null()) return "";
  if (!b["panzhiGameId"].is_string()) throw http::invalidField("panzhiGameId", "盼之游戏 ID 只能是数字");
  const std::string id = util::trim(b["panzhiGameId"].get<std::string>());
  if (id.size() > 20) throw http::invalidField("panzhiGameId", "盼之游戏 ID 只能是数字");
  for (char ch : id)
    if (ch < '0' || ch > '9') throw http::invalidField("panzhiGameId", "盼之游戏 ID 只能是数字");
  return id;
}

// Locks the platform game and returns it as the client's object, or throws a 404. The lock query
// touches this one table; the joined read follows once the row is held, so the status the callers
// test is still current when they update it.
json needPlatformGame(store::Db& db, const std::string& id) {
  auto st = query(db, "SELECT status FROM platform_games WHERE id = ?" + db.dialect().forUpdate(), id);
  if (!st.executeStep()) throw http::notFound("平台游戏不存在，请重新同步游戏目录");
  return findPlatformGame(db, id);
}

// Links a disabled platform game to a catalogue game, creating that game if none is linked or
// shares the name.
Response enable(Call& c) {
  const std::string id = c.param("id");
  const std::string panzhi = panzhiIdOf(c.body());
  const auto now = c.app().clock().now();
  json out = c.app().db().write([&](store::Db& db) {
    json pg = needPlatformGame(db, id);
    // Refuses a second enable; otherwise a repeated click could relink the game or undo its
    // adapted status.
    if (pg["status"] != "disabled") throw http::conflict("ALREADY_ENABLED", "该游戏已启用");
    // Holds the linked game if there is one, else the namesake suggested by platformGameJson, else
    // empty text.
    std::string gameId = pg["gameId"];
    std::string status = "enabled";
    if (!gameId.empty()) {
      // A catalogue game that is open already stays open: linking adds the platform, it closes nothing.
      if (!gameAwaitingAdaptation(db, gameId)) status = "adapted";
    } else {
      const std::string name = util::utf8Length(pg["name"].get<std::string>()) > 64
                                   ? pg["name"].get<std::string>().substr(0, 64)
                                   : pg["name"].get<std::string>();
      gameId = "g_" + util::randomHex(6);
      // The callback reports whether a code is already taken by another game, so the new code is
      // picked against the current table.
      const std::string code = uniqueCode(deriveCode(name, 32), 32, "GAME", [&](const std::string& k) {
        auto st = query(db, "SELECT 1 FROM games WHERE code = ?", k);
        return st.executeStep();
      });
      // The catalogue game is created switched on, yet it does not open for stock: the platform
      // game's status stays enabled, and gameAwaitingAdaptation reports true until adapt has run.
      exec(db,
           "INSERT INTO games (id, name, code, vendor, enabled, icon_file, cover_file, field_settings, created_at, "
           "updated_at, platform_icon_url) VALUES (?, ?, ?, '', 1, '', '', '{}', ?, ?, ?)",
           gameId, name, code, now, now, pg["iconUrl"].get<std::string>());
    }
    // Stores the link, so from now on the game is found by id and renaming either side no longer
    // matters. A body without a panzhi id empties that column.
    exec(db, "UPDATE platform_games SET status = ?, game_id = ?, panzhi_game_id = ?, error = '' WHERE id = ?", status,
         gameId, panzhi, id);
    // Read again after the update, so the answer carries the new status and the readiness of the
    // game just linked.
    return findPlatformGame(db, id);
  });
  app::audit(c, "platform-game.enable", id,
             {{"name", out["name"]}, {"gameId", out["gameId"]}, {"status", out["status"]}, {"panzhiGameId", panzhi}});
  return Response::ok(out);
}

// Sets, changes or clears the panzhi id of an enabled game. With an empty id the configs sync
// skips that platform for it.
Response setPanzhi(Call& c) {
  const std::string id = c.param("id");
  const std::string panzhi = panzhiIdOf(c.body());
  json out = c.app().db().write([&](store::Db& db) {
    json pg = needPlatformGame(db, id);
    if (pg["status"] == "disabled") throw http::conflict("NOT_ENABLED", "请先启用该游戏");
    exec(db, "UPDATE platform_games SET panzhi_game_id = ? WHERE id = ?", panzhi, id);
    // A new 盼之 game is another page: the old one's snapshot no longer applies.
    if (panzhi != pg["panzhiGameId"]) {
      // Removing the snapshot also removes the baseline, so the next capture starts afresh instead
      // of logging every difference between two unrelated games. The log and the stored page go
      // too; without a stored page the next read is derived from the catalogue. Saving the same id
      // again keeps all three.
      exec(db, "DELETE FROM config_snapshots WHERE game_id = ? AND platform = 'panzhi'", pg["gameId"].get<std::string>());
      exec(db, "DELETE FROM config_changes WHERE game_id = ? AND platform = 'panzhi'", pg["gameId"].get<std::string>());
      exec(db, "DELETE FROM config_pages WHERE game_id = ? AND platform = 'panzhi'", pg["gameId"].get<std::string>());
    }
    return findPlatformGame(db, id);
  });
  app::audit(c, "platform-game.panzhi", id, {{"name", out["name"]}, {"panzhiGameId", panzhi}});
  return Response::ok(out);
}

// Moves an enabled game to adapted, which ends gameAwaitingAdaptation for it.
Response adapt(Call& c) {
  const std::string id = c.param("id");
  json out = c.app().db().write([&](store::Db& db) {
    json pg = needPlatformGame(db, id);
    if (pg["status"] == "disabled") throw http::conflict("NOT_ENABLED", "请先启用该游戏");
    // Repeating the action succeeds without a write and returns the game as it is; the audit entry
    // below is still made.
    if (pg["status"] == "adapted") return pg;
    // One enabled account type is the sole requirement tested; servers, attributes and snapshots
    // show up in readiness but do not hold the step back.
    auto st = query(db, "SELECT 1 FROM game_account_types WHERE game_id = ? AND enabled <> 0",
                    pg["gameId"].get<std::string>());
    if (!st.executeStep())
      throw http::conflict("NOT_READY", "「" + pg["gameName"].get<std::string>() + "」还没有启用的账号类型，请先在「区服」配置账号类型");
    exec(db, "UPDATE platform_games SET status = 'adapted' WHERE id = ?", id);
    return findPlatformGame(db, id);
  });
  app::audit(c, "platform-game.adapt", id, {{"name", out["name"]}, {"gameId", out["gameId"]}});
  return Response::ok(out);
}

// Suggests panzhi games for a platform game by comparing names; it changes nothing, and the choice
// is stored by enable or setPanzhi.
Response panzhiMatches(Call& c) {
  const std::string id = c.param("id");
  return c.app().db().read([&](store::Db& db) {
    auto st = query(db, "SELECT name FROM platform_games WHERE id = ?", id);
    if (!st.executeStep()) throw http::notFound("平台游戏不存在，请重新同步游戏目录");
    const std::string name = st.getColumn(0).getString();
    json exact = json::array(), near = json::array();
    // Becomes true with the first row, so an empty result can be told apart: ready with no items
    // means no name fits, not ready means the panzhi list itself is empty.
    bool ready = false;
    auto all = query(db, "SELECT id, name FROM panzhi_games ORDER BY sort, id");
    while (all.executeStep()) {
      ready = true;
      const std::string zid = all.getColumn(0).getString(), zname = all.getColumn(1).getString();
      // An equal name is an exact match. Otherwise it is enough that either name contains the
      // other, so "ABC" and "ABC Mobile" are offered as near in both directions.
      if (zname == name) exact.push_back({{"id", zid}, {"name", zname}, {"exact", true}});
      else if (zname.find(name) != std::string::npos || name.find(zname) != std::string::npos)
        near.push_back({{"id", zid}, {"name", zname}, {"exact", false}});
    }
    // Near matches follow the exact ones, each group keeping the sort order of the panzhi list.
    for (auto& n : near) exact.push_back(n);
    return Response::ok({{"items", exact}, {"ready", ready}});
  });
}

// The list's head is built after the request, so syncing is already true if the run started;
// queued is added to tell a waiting request from a started one.
Response syncCatalogue(Call& c) {
  const auto now = c.app().clock().now();
  json out = c.app().db().write([&](store::Db& db) {
    const bool queued = requestSync(db, "catalogue", now);
    json meta = listMeta(db);
    meta["queued"] = queued;
    return meta;
  });
  app::audit(c, "platform-games.sync", "", {{"queued", out["queued"]}});
  return Response::ok(out);
}

}  // namespace

// Looking at games and match suggestions takes the view permission, while the actions that change
// a game or start a sync take manage.
void platformGameRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/platform-games", {.permission = "platform.catalog.view", .workspace = P}, listGames);
  api.post("/saas/platform-games/actions/sync", {.permission = "platform.catalog.manage", .workspace = P}, syncCatalogue);
  api.get("/saas/platform-games/{id}/panzhi-matches", {.permission = "platform.catalog.view", .workspace = P},
          panzhiMatches);
  api.post("/saas/platform-games/{id}/actions/enable", {.permission = "platform.catalog.manage", .workspace = P}, enable);
  api.post("/saas/platform-games/{id}/actions/panzhi", {.permission = "platform.catalog.manage", .workspace = P},
           setPanzhi);
  api.post("/saas/platform-games/{id}/actions/adapt", {.permission = "platform.catalog.manage", .workspace = P}, adapt);
}

}  // namespace qc::catalogue
