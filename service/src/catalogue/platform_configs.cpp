/*
 * Keeps, per game and platform, the last captured publishing page and a log of how it differed
 * from the one before. A sync goes through the enabled games, reads each platform's page, stores
 * it and hands it to the capture step, which compares it with the previous snapshot, applies the
 * automatic kinds, logs the rest as pending and then copies the page's server ids into the
 * platform values. The routes show this state and let an operator apply or ignore pending changes.
 * Capture has to compare before it overwrites the snapshot, and state is shared through the
 * database tables alone.
 */
#include <map>
#include <set>

#include "app/audit.h"
#include "catalogue/common.h"
#include "catalogue/pinyin.h"
#include "catalogue/platform.h"
#include "catalogue/platform_compare.h"
#include "catalogue/schema.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

namespace {

// Parses without exceptions: broken text, an empty column or a value such as [1] all come back as
// an empty object, so callers can look up keys without checking first.
json parsedObject(const std::string& s) {
  json j = json::parse(s, nullptr, false);
  return j.is_object() ? j : json::object();
}

// Folds the catalogue's controls into five page controls: image, single, multi, text and input. A
// control not listed here, a number field for instance, falls through to input.
std::string platformControl(const std::string& catalogueControl) {
  if (catalogueControl == "image") return "image";
  if (catalogueControl == "select" || catalogueControl == "radio" || catalogueControl == "switch") return "single";
  if (catalogueControl == "multi_select" || catalogueControl == "checkbox_group" || catalogueControl == "checkbox")
    return "multi";
  if (catalogueControl == "textarea") return "text";
  return "input";
}

// A catalogue server's names from the top level down.
std::map<std::string, std::string> catalogueServerPaths(store::Db& db, const std::string& gameId) {
  // All rows are loaded before a path is built, because a child may be returned before its parent.
  std::map<std::string, std::pair<std::string, std::string>> rows;  // id → (parent, name)
  auto st = query(db, "SELECT id, parent_id, name FROM game_servers WHERE game_id = ?", gameId);
  while (st.executeStep()) rows[st.getColumn(0).getString()] = {st.getColumn(1).getString(), st.getColumn(2).getString()};
  std::map<std::string, std::string> byPath;  // "region/server" → id
  for (auto& [id, r] : rows) {
    auto parent = rows.find(r.first);
    // Looks up one level of parent: server S under region R becomes "R/S", and an entry whose
    // parent id matches no row is keyed by its own name. Rows run in id order, so if two entries
    // share a path the later id takes it.
    byPath[parent == rows.end() ? r.second : parent->second.second + "/" + r.second] = id;
  }
  // The map is sorted by path, so a region "R" comes ahead of its servers "R/S"; the id numbering
  // in publishedPage follows this order.
  return byPath;
}

}  // namespace

// What the platform's page shows before it was ever changed: the catalogue's own fields and servers.
json publishedPage(store::Db& db, const std::string& gameId, const std::string& platform) {
  {
    // A stored page wins over the catalogue. Once a row exists, later edits to attributes or
    // servers no longer alter what is returned here; stored text that is not an object yields an
    // empty page.
    auto st = query(db, "SELECT page FROM config_pages WHERE game_id = ? AND platform = ?", gameId, platform);
    if (st.executeStep()) return parsedObject(st.getColumn(0).getString());
  }
  json fields = json::array();
  // Disabled attributes are left off the page, and the code breaks ties in sort_order so that the
  // same catalogue gives the same field order each time.
  auto defs = query(db,
                    "SELECT id, code, label, control_type, required_on_listing FROM attribute_definitions WHERE game_id = ? "
                    "AND enabled <> 0 ORDER BY sort_order, code",
                    gameId);
  while (defs.executeStep()) {
    json options = json::array();
    auto opts = query(db, "SELECT label FROM attribute_options WHERE attribute_id = ? AND enabled <> 0 ORDER BY sort_order, code",
                      defs.getColumn(0).getString());
    while (opts.executeStep()) options.push_back({{"text", opts.getColumn(0).getString()}});
    // The attribute code becomes the field's key, which is what the comparison matches on, so a
    // changed label shows up as a change to the same field.
    fields.push_back({{"key", defs.getColumn(1).getString()},
                      {"label", defs.getColumn(2).getString()},
                      {"required", defs.getColumn(4).getInt() != 0},
                      {"control", platformControl(defs.getColumn(3).getString())},
                      {"options", options},
                      {"modes", platform == "pangxie" ? json{"单个发布", "批量导入"} : json{"发布商品"}}});
  }
  json servers = json::array();
  // Two separate counters: n numbers each published entry, regions included, while leaves counts
  // just the servers.
  int n = 0, leaves = 0;
  for (auto& [path, id] : catalogueServerPaths(db, gameId)) {
    // Only what the platform offers: enabled entries it is not marked as lacking; regions as the
    // upper level of the path.
    auto st = query(db,
                    "SELECT s.platforms, s.selectable, CASE WHEN EXISTS (SELECT 1 FROM game_servers c WHERE c.parent_id = s.id "
                    "AND c.game_id = s.game_id) THEN 1 ELSE 0 END FROM game_servers s WHERE s.id = ? AND s.enabled <> 0",
                    id);
    // A platform absent from the column counts as offered, because the default is true; an
    // explicit false drops the entry. writeServerValues uses the opposite default so that it can
    // record an explicit true.
    if (!st.executeStep() || parsedObject(st.getColumn(0).getString()).value(platform, true) == false) continue;
    // An entry is a region as soon as it has a child row, even if that child is disabled.
    const bool region = st.getColumn(2).getInt() != 0;
    // Regions stay on the page whether or not they are selectable, since they are the upper level
    // of a path; a server without children must be selectable.
    if (!region && st.getColumn(1).getInt() == 0) continue;
    json p = json::array();
    std::size_t from = 0;
    // Cuts the key back into levels: "R/S" gives ["R", "S"]. Joining them with "/" restores the
    // key that writeServerValues looks up.
    for (std::size_t at; (at = path.find('/', from)) != std::string::npos; from = at + 1) p.push_back(path.substr(from, at - from));
    p.push_back(path.substr(from));
    // The id is a position, not a stored value: the first entry is 5001 on pangxie and 8001
    // elsewhere. An entry sorted in earlier would shift the later ids if the page were derived
    // again, which storing the page prevents.
    servers.push_back({{"id", std::to_string((platform == "pangxie" ? 5000 : 8000) + ++n)},
                       {"label", region ? "大区" : "区服"},
                       {"path", p}});
    if (!region) ++leaves;
  }
  // Combos counts servers without regions: one region with three servers gives four entries in the
  // list but 3 here.
  const std::int64_t combos = leaves;
  return {{"fields", fields},
          {"servers", servers},
          {"shots", platform == "pangxie" ? json{{{"text", "自助截图"}}, {{"text", "官方截图"}}} : json{{{"text", "上传截图"}}}},
          {"combos", combos},
          {"truncated", false},
          {"errors", json::array()}};
}

// Replaces the whole page; nothing is merged with the row already there. From then on
// publishedPage returns this text for the pair.
void setPublishedPage(store::Db& db, const std::string& gameId, const std::string& platform, const json& page) {
  exec(db, "INSERT INTO config_pages (game_id, platform, page) VALUES (?, ?, ?) ON CONFLICT(game_id, platform) DO UPDATE "
           "SET page = excluded.page",
       gameId, platform, page.dump());
}

namespace {

// The servers of a snapshot as the platform's values of the catalogue servers of the same path.
void writeServerValues(store::Db& db, const std::string& gameId, const std::string& platform, const json& snapshot) {
  // Paths come from the catalogue as it is now, so a server added since the last capture can be
  // matched on a later call.
  const auto paths = catalogueServerPaths(db, gameId);
  std::vector<std::string> methods;
  {
    // A publishing page speaks for the publishing sets, not for the spreadsheet import's.
    auto st = query(db, "SELECT method FROM platform_value_sets WHERE game_id = ? AND platform = ? AND method <> 'import'",
                    gameId, platform);
    while (st.executeStep()) methods.push_back(st.getColumn(0).getString());
  }
  // With no publishing set yet, one with the empty method is created to hang the values on;
  // readiness reports that method as "publish". The sort value lists pangxie before the other
  // platform.
  if (methods.empty()) {
    exec(db, "INSERT INTO platform_value_sets (game_id, platform, platform_name, method, sort) VALUES (?, ?, ?, '', ?) "
             "ON CONFLICT (game_id, platform, method) DO NOTHING",
         gameId, platform, platformLabel(platform), platform == "pangxie" ? 0 : 1);
    methods.push_back("");
  }
  // A snapshot without a server list ends here, after the value set has been made sure of; values
  // already stored stay as they are.
  if (!snapshot.contains("servers") || !snapshot["servers"].is_array()) return;
  for (auto& s : snapshot["servers"]) {
    auto it = paths.find(serverPathKey(s));
    // A server whose path the catalogue doesn't have is passed over, as is one without a string
    // id: there is no entry to attach the value to.
    if (it == paths.end() || !s.contains("id") || !s["id"].is_string()) continue;
    const std::string serverId = it->second, value = s["id"];
    for (auto& m : methods) {
      // Delete and insert together replace the value, so repeating the same capture leaves one
      // serverId row per server and method instead of piling up duplicates. Servers no longer on
      // the page are not touched.
      exec(db, "DELETE FROM platform_values WHERE game_id = ? AND platform = ? AND method = ? AND kind = 'server' AND entry = ? "
               "AND key = 'serverId'",
           gameId, platform, m, serverId);
      exec(db,
           "INSERT INTO platform_values (game_id, platform, method, kind, entry, key, label, value, sort) VALUES (?, ?, ?, "
           "'server', ?, 'serverId', '区服 ID', ?, 1000)",
           gameId, platform, m, serverId, value);
    }
    auto st = query(db, "SELECT platforms FROM game_servers WHERE id = ?", serverId);
    if (st.executeStep()) {
      json p = parsedObject(st.getColumn(0).getString());
      // Being on the page proves the platform offers the server, so an absent or false flag
      // becomes true. The other platforms' flags in the object are kept, and an unchanged row is
      // not written again.
      if (p.value(platform, false) != true) {
        p[platform] = true;
        exec(db, "UPDATE game_servers SET platforms = ? WHERE id = ?", p.dump(), serverId);
      }
    }
  }
}

// Numbers run separately for each game and platform, starting at 1: MAX over no rows is null,
// which COALESCE turns into 0. Callers have to read and insert within one write, or two could pick
// the same number.
std::int64_t nextSeq(store::Db& db, const std::string& gameId, const std::string& platform) {
  auto st = query(db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM config_changes WHERE game_id = ? AND platform = ?", gameId,
                  platform);
  // An aggregate without GROUP BY returns exactly one row, so the result of the step needs no
  // check.
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

// Compares the page with the stored snapshot, logs every difference, then stores the page as the
// new baseline. Returns the number of differences, automatic and pending together; a first capture
// returns 0.
int captureSnapshot(store::Db& db, const std::string& gameId, const std::string& platform, const json& snapshot,
                    std::int64_t now) {
  std::string platformGameId;
  {
    auto st = query(db, "SELECT platform_game_id, panzhi_game_id FROM platform_games WHERE game_id = ?", gameId);
    // Remembers which platform game the page belonged to. The link can be changed later, and
    // snapshotDetail prefers the id stored with the snapshot.
    if (st.executeStep()) platformGameId = st.getColumn(platform == "pangxie" ? 0 : 1).getString();
  }
  // Stays empty for a first capture. A row holding just an error has no captured_at and is no
  // baseline either; comparing against its default {} would report the whole page as added.
  std::optional<json> previous;
  {
    auto st = query(db,
                    "SELECT snapshot FROM config_snapshots WHERE game_id = ? AND platform = ? AND captured_at IS NOT NULL" +
                        db.dialect().forUpdate(),
                    gameId, platform);
    if (st.executeStep()) previous = parsedObject(st.getColumn(0).getString());
  }
  int changes = 0;
  if (previous) {
    // Read once and then counted up in memory, so the changes of one capture get consecutive
    // numbers in the order the comparison returned them.
    std::int64_t seq = nextSeq(db, gameId, platform);
    for (auto& d : compareSnapshots(*previous, snapshot)) {
      const bool automatic = appliedAutomatically(d.kind);
      // Applying comes before the insert because its outcome text is stored in the row's result
      // column; a pending change starts with an empty result.
      const std::string result = automatic ? applyConfigChange(db, gameId, d.kind, d.fieldKey, d.data) : "";
      exec(db,
           "INSERT INTO config_changes (id, game_id, platform, seq, kind, status, field_key, field_label, before_text, "
           "after_text, result, data, detected_at, resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           "cc_" + util::randomHex(8), gameId, platform, seq++, d.kind, automatic ? "auto" : "pending", d.fieldKey,
           d.fieldLabel, d.before, d.after, result, d.data.dump(), now, now);
      // The insert fills resolved_at for both cases, so a pending row is cleared again here. seq
      // has already moved on: if the row was written as 7, seq is now 8 and seq - 1 finds it.
      if (!automatic)
        exec(db, "UPDATE config_changes SET resolved_at = NULL WHERE game_id = ? AND platform = ? AND seq = ?", gameId,
             platform, seq - 1);
      ++changes;
    }
  }
  // Overwrites the baseline only after the comparison has used it, and clears the error an earlier
  // failed attempt may have left.
  exec(db,
       "INSERT INTO config_snapshots (game_id, platform, platform_game_id, captured_at, snapshot, error) VALUES (?, ?, ?, ?, "
       "?, '') ON CONFLICT(game_id, platform) DO UPDATE SET platform_game_id = excluded.platform_game_id, captured_at = "
       "excluded.captured_at, snapshot = excluded.snapshot, error = ''",
       gameId, platform, platformGameId, now, snapshot.dump());
  // Runs after the automatic changes, so the paths are matched against the catalogue as those left
  // it.
  writeServerValues(db, gameId, platform, snapshot);
  return changes;
}

namespace {

// One game to sync, with its id in the catalogue and on each platform. An empty panzhiGameId means
// that platform is skipped for the game.
struct EnabledGame {
  std::string gameId, gameName, panzhiGameId, pangxieGameId;
};

// Takes games that are enabled or adapted. The inner join drops a platform game whose game_id
// matches no catalogue game.
std::vector<EnabledGame> enabledGames(store::Db& db) {
  std::vector<EnabledGame> out;
  auto st = query(db,
                  "SELECT p.game_id, g.name, p.panzhi_game_id, p.platform_game_id FROM platform_games p JOIN games g ON g.id = "
                  "p.game_id WHERE p.status <> 'disabled' ORDER BY p.sort, p.id");
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getString()});
  return out;
}

// Sets the error alone, so an earlier snapshot and its capture time survive a failed attempt. For
// a new pair captured_at stays null, which keeps the row from serving as a baseline.
void snapshotError(store::Db& db, const std::string& gameId, const std::string& platform, const std::string& error) {
  exec(db,
       "INSERT INTO config_snapshots (game_id, platform, error) VALUES (?, ?, ?) ON CONFLICT(game_id, platform) DO UPDATE "
       "SET error = excluded.error",
       gameId, platform, error);
}

}  // namespace

// Captures every enabled game on each of its platforms and then closes the 'configs' sync. A
// platform without a verified account fails for that pair alone; the loop carries on with the
// next.
void runConfigSync(app::App&, store::Db& db, std::int64_t now) {
  int pairs = 0, failed = 0;
  for (auto& g : enabledGames(db)) {
    std::vector<std::string> platforms{"pangxie"};
    if (!g.panzhiGameId.empty()) platforms.push_back("panzhi");
    for (auto& p : platforms) {
      if (!verifiedSyncAccount(db, p)) {
        snapshotError(db, g.gameId, p, platformLabel(p) + "同步账号未验证，未能抓取发布页");
        ++failed;
        continue;
      }
      // The page as read now is what the platform keeps publishing until it changes.
      const json page = publishedPage(db, g.gameId, p);
      const std::string platformGame = p == "panzhi" ? g.panzhiGameId : g.pangxieGameId;
      // Logs the read in the traffic records with the number of fields as its answer, not the
      // whole page.
      recordPlatformRead(db, p, "template", "/seller/publish/template?game=" + platformGame, g.gameName + " 发布页",
                         {{"fields", page.contains("fields") ? page["fields"].size() : 0}});
      setPublishedPage(db, g.gameId, p, page);
      captureSnapshot(db, g.gameId, p, page, now);
      ++pairs;
    }
  }
  // The games column receives game and platform pairs: one game captured on both adds 2. The
  // sync's own error is cleared even when pairs failed, since their messages sit in
  // config_snapshots.
  exec(db,
       "UPDATE platform_syncs SET state = 'idle', due_at = NULL, checked_at = ?, games = ?, failed = ?, error = '' WHERE kind "
       "= 'configs'",
       now, pairs, failed);
}

namespace {

// The counts and times for one cell of the list. A pair that was never attempted keeps the
// defaults, so clients find the same keys in each entry.
json platformEntry(store::Db& db, const std::string& gameId, const std::string& platform) {
  json e = {{"capturedAt", nullptr}, {"fields", 0}, {"servers", 0}, {"shots", 0}, {"error", ""}, {"pending", 0}};
  auto st = query(db, "SELECT captured_at, snapshot, error FROM config_snapshots WHERE game_id = ? AND platform = ?", gameId,
                  platform);
  if (st.executeStep()) {
    if (!st.getColumn(0).isNull()) e["capturedAt"] = util::isoTime(st.getColumn(0).getInt64());
    const json s = parsedObject(st.getColumn(1).getString());
    // Sends sizes instead of the arrays; a key that is absent or not an array counts as 0.
    for (const char* k : {"fields", "servers", "shots"}) e[k] = s.contains(k) && s[k].is_array() ? s[k].size() : 0;
    e["error"] = st.getColumn(2).getString();
  }
  auto p = query(db, "SELECT COUNT(*) FROM config_changes WHERE game_id = ? AND platform = ? AND status = 'pending'", gameId,
                 platform);
  p.executeStep();
  e["pending"] = p.getColumn(0).getInt64();
  return e;
}

// Lists the enabled games with their state on each platform. The panzhi key is left out for a game
// without a panzhi id, unlike a platform that is present but has not been captured.
json overview(store::Db& db) {
  json items = json::array();
  for (auto& g : enabledGames(db)) {
    json platforms = {{"pangxie", platformEntry(db, g.gameId, "pangxie")}};
    if (!g.panzhiGameId.empty()) platforms["panzhi"] = platformEntry(db, g.gameId, "panzhi");
    items.push_back({{"gameId", g.gameId}, {"gameName", g.gameName}, {"platforms", platforms}});
  }
  const json s = syncMeta(db, "configs");
  return {{"items", items},
          {"total", items.size()},
          {"syncing", s["state"] == "running"},
          {"queued", s["state"] == "queued"},
          {"sync", {{"checkedAt", s["checkedAt"]}, {"games", s["games"]}, {"failed", s["failed"]}, {"error", s["error"]}}}};
}

// Narrows the path parameter to two fixed literals, so the queries and the platform comparisons
// further down meet no other value; anything else is a 404.
const char* platformOf(Call& c) {
  const std::string p = c.param("platform");
  if (p == "pangxie") return "pangxie";
  if (p == "panzhi") return "panzhi";
  throw http::notFound("平台不存在");
}

// Reads columns by position, so the SELECT in snapshotDetail must keep this order. The data column
// is not sent; it serves the import.
json changeJson(store::Statement& st) {
  auto time = [&](int i) { return st.getColumn(i).isNull() ? json(nullptr) : json(util::isoTime(st.getColumn(i).getInt64())); };
  return {{"id", st.getColumn(0).getString()},        {"kind", st.getColumn(1).getString()},
          {"status", st.getColumn(2).getString()},    {"fieldKey", st.getColumn(3).getString()},
          {"fieldLabel", st.getColumn(4).getString()}, {"before", st.getColumn(5).getString()},
          {"after", st.getColumn(6).getString()},     {"result", st.getColumn(7).getString()},
          {"detectedAt", time(8)},                    {"resolvedAt", time(9)}};
}

// The detail of a game's snapshot on a platform; 404 unless the game is enabled there.
json snapshotDetail(store::Db& db, const std::string& gameId, const std::string& platform) {
  auto g = query(db,
                 "SELECT g.name, p.platform_game_id, p.panzhi_game_id FROM platform_games p JOIN games g ON g.id = p.game_id "
                 "WHERE p.game_id = ? AND p.status <> 'disabled'",
                 gameId);
  if (!g.executeStep()) throw http::notFound("该游戏未启用平台同步");
  // The game may be enabled and still have no panzhi id, in which case there is no page to show.
  if (platform == "panzhi" && g.getColumn(2).getString().empty()) throw http::notFound("该游戏未确认盼之游戏");
  json state = {{"capturedAt", nullptr},
                {"platformGameId", g.getColumn(platform == "pangxie" ? 1 : 2).getString()},
                {"error", ""},
                {"snapshot", nullptr},
                {"changes", json::array()}};
  auto s = query(db, "SELECT captured_at, snapshot, error, platform_game_id FROM config_snapshots WHERE game_id = ? AND platform = ?",
                 gameId, platform);
  if (s.executeStep()) {
    // An attempt that failed before the first capture leaves the snapshot null while its error is
    // still reported below.
    if (!s.getColumn(0).isNull()) {
      state["capturedAt"] = util::isoTime(s.getColumn(0).getInt64());
      state["snapshot"] = parsedObject(s.getColumn(1).getString());
      // The id saved at capture time replaces the currently linked one, because it names the page
      // this snapshot came from.
      if (!s.getColumn(3).getString().empty()) state["platformGameId"] = s.getColumn(3).getString();
    }
    state["error"] = s.getColumn(2).getString();
  }
  auto ch = query(db,
                  "SELECT id, kind, status, field_key, field_label, before_text, after_text, result, detected_at, resolved_at "
                  "FROM config_changes WHERE game_id = ? AND platform = ? ORDER BY seq",
                  gameId, platform);
  while (ch.executeStep()) state["changes"].push_back(changeJson(ch));
  return {{"gameId", gameId}, {"platform", platform}, {"gameName", g.getColumn(0).getString()}, {"state", state}};
}

// Settles the chosen pending changes, by applying them to the catalogue or by marking them
// ignored, and answers with the refreshed detail.
Response resolve(Call& c, bool import) {
  const std::string gameId = c.param("gameId");
  const std::string platform = platformOf(c);
  auto ids = http::fields::idList(c.body(), {"ids", "变化"}, {.maxItems = 500});
  if (!ids || ids->empty()) throw http::fields::invalid("请选择要处理的变化");
  const auto now = c.app().clock().now();
  int done = 0;
  json out = c.app().db().write([&](store::Db& db) {
    snapshotDetail(db, gameId, platform);  // the game must be enabled there
    for (auto& id : *ids) {
      auto st = query(db,
                      "SELECT kind, status, field_key, data FROM config_changes WHERE id = ? AND game_id = ? AND platform = ?" +
                          db.dialect().forUpdate(),
                      id, gameId, platform);
      if (!st.executeStep()) throw http::fields::invalid("所选变化不存在，请刷新后重试");
      // Also covers an id listed twice: the second time its status is no longer pending. Such rows
      // are not counted, so three ids with one already settled give done = 2.
      if (st.getColumn(1).getString() != "pending") continue;  // settled meanwhile
      const std::string kind = st.getColumn(0).getString(), key = st.getColumn(2).getString();
      const json data = parsedObject(st.getColumn(3).getString());
      // Ignoring writes the status and an empty result and leaves the catalogue alone.
      const std::string result = import ? applyConfigChange(db, gameId, kind, key, data) : "";
      exec(db, "UPDATE config_changes SET status = ?, result = ?, resolved_at = ? WHERE id = ?", import ? "applied" : "ignored",
           result, now, id);
      ++done;
    }
    if (import) {
      // An import can change which catalogue paths exist, so the stored page's server ids are
      // matched again; otherwise a server that matches only now would wait for the next capture to
      // get its value.
      auto s = query(db, "SELECT snapshot FROM config_snapshots WHERE game_id = ? AND platform = ? AND captured_at IS NOT NULL",
                     gameId, platform);
      if (s.executeStep()) writeServerValues(db, gameId, platform, parsedObject(s.getColumn(0).getString()));
    }
    return snapshotDetail(db, gameId, platform);
  });
  // Reached only if the write returned: a rejected id throws before this and leaves no audit
  // entry.
  app::audit(c, import ? "game-config.apply" : "game-config.ignore", gameId,
             {{"platform", platform}, {"changes", done}});
  return Response::ok(out);
}

// Asks for a sync and returns at once. The list is read after the request, so it shows the new
// state, and queued is overwritten with the request's own answer.
Response syncConfigs(Call& c) {
  const auto now = c.app().clock().now();
  json out = c.app().db().write([&](store::Db& db) {
    const bool queued = requestSync(db, "configs", now);
    json o = overview(db);
    o["queued"] = queued;
    return o;
  });
  app::audit(c, "game-configs.sync", "", {{"queued", out["queued"]}});
  return Response::ok(out);
}

}  // namespace

// Reading needs the view permission; starting a sync and settling changes need manage. Apply and
// ignore share one handler and differ in its flag.
void platformConfigRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/game-configs", {.permission = "platform.catalog.view", .workspace = P},
          [](Call& c) { return Response::ok(c.app().db().read([](store::Db& db) { return overview(db); })); });
  api.post("/saas/game-configs/actions/sync", {.permission = "platform.catalog.manage", .workspace = P}, syncConfigs);
  api.get("/saas/game-configs/{gameId}/{platform}", {.permission = "platform.catalog.view", .workspace = P}, [](Call& c) {
    const std::string platform = platformOf(c);
    return Response::ok(c.app().db().read([&](store::Db& db) { return snapshotDetail(db, c.param("gameId"), platform); }));
  });
  api.post("/saas/game-configs/{gameId}/{platform}/actions/apply", {.permission = "platform.catalog.manage", .workspace = P},
           [](Call& c) { return resolve(c, true); });
  api.post("/saas/game-configs/{gameId}/{platform}/actions/ignore", {.permission = "platform.catalog.manage", .workspace = P},
           [](Call& c) { return resolve(c, false); });
}

}  // namespace qc::catalogue
