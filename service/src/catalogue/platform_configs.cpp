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

json parsedObject(const std::string& s) {
  json j = json::parse(s, nullptr, false);
  return j.is_object() ? j : json::object();
}

std::string platformControl(const std::string& catalogueControl) {
  if (catalogueControl == "image") return "image";
  if (catalogueControl == "select" || catalogueControl == "radio" || catalogueControl == "switch") return "single";
  if (catalogueControl == "multi_select" || catalogueControl == "checkbox_group" || catalogueControl == "checkbox")
    return "multi";
  if (catalogueControl == "textarea") return "text";
  return "input";
}

std::string catalogueControl(const std::string& platformControl) {
  if (platformControl == "image") return "image";
  if (platformControl == "single") return "select";
  if (platformControl == "multi") return "multi_select";
  if (platformControl == "text") return "textarea";
  return "text";
}

// A catalogue server's names from the top level down.
std::map<std::string, std::string> catalogueServerPaths(store::Db& db, const std::string& gameId) {
  std::map<std::string, std::pair<std::string, std::string>> rows;  // id → (parent, name)
  auto st = query(db, "SELECT id, parent_id, name FROM game_servers WHERE game_id = ?", gameId);
  while (st.executeStep()) rows[st.getColumn(0).getString()] = {st.getColumn(1).getString(), st.getColumn(2).getString()};
  std::map<std::string, std::string> byPath;  // "region/server" → id
  for (auto& [id, r] : rows) {
    auto parent = rows.find(r.first);
    byPath[parent == rows.end() ? r.second : parent->second.second + "/" + r.second] = id;
  }
  return byPath;
}

}  // namespace

// What the platform's page shows before it was ever changed: the catalogue's own fields and servers.
json publishedPage(store::Db& db, const std::string& gameId, const std::string& platform) {
  {
    auto st = query(db, "SELECT page FROM config_pages WHERE game_id = ? AND platform = ?", gameId, platform);
    if (st.executeStep()) return parsedObject(st.getColumn(0).getString());
  }
  json fields = json::array();
  auto defs = query(db,
                    "SELECT id, code, label, control_type, required_on_listing FROM attribute_definitions WHERE game_id = ? "
                    "AND enabled <> 0 ORDER BY sort_order, code",
                    gameId);
  while (defs.executeStep()) {
    json options = json::array();
    auto opts = query(db, "SELECT label FROM attribute_options WHERE attribute_id = ? AND enabled <> 0 ORDER BY sort_order, code",
                      defs.getColumn(0).getString());
    while (opts.executeStep()) options.push_back({{"text", opts.getColumn(0).getString()}});
    fields.push_back({{"key", defs.getColumn(1).getString()},
                      {"label", defs.getColumn(2).getString()},
                      {"required", defs.getColumn(4).getInt() != 0},
                      {"control", platformControl(defs.getColumn(3).getString())},
                      {"options", options},
                      {"modes", platform == "pangxie" ? json{"单个发布", "批量导入"} : json{"发布商品"}}});
  }
  json servers = json::array();
  int n = 0, leaves = 0;
  for (auto& [path, id] : catalogueServerPaths(db, gameId)) {
    // Only what the platform offers: enabled entries it is not marked as lacking; regions as the
    // upper level of the path.
    auto st = query(db,
                    "SELECT s.platforms, s.selectable, CASE WHEN EXISTS (SELECT 1 FROM game_servers c WHERE c.parent_id = s.id "
                    "AND c.game_id = s.game_id) THEN 1 ELSE 0 END FROM game_servers s WHERE s.id = ? AND s.enabled <> 0",
                    id);
    if (!st.executeStep() || parsedObject(st.getColumn(0).getString()).value(platform, true) == false) continue;
    const bool region = st.getColumn(2).getInt() != 0;
    if (!region && st.getColumn(1).getInt() == 0) continue;
    json p = json::array();
    std::size_t from = 0;
    for (std::size_t at; (at = path.find('/', from)) != std::string::npos; from = at + 1) p.push_back(path.substr(from, at - from));
    p.push_back(path.substr(from));
    servers.push_back({{"id", std::to_string((platform == "pangxie" ? 5000 : 8000) + ++n)},
                       {"label", region ? "大区" : "区服"},
                       {"path", p}});
    if (!region) ++leaves;
  }
  const std::int64_t combos = leaves;
  return {{"fields", fields},
          {"servers", servers},
          {"shots", platform == "pangxie" ? json{{{"text", "自助截图"}}, {{"text", "官方截图"}}} : json{{{"text", "上传截图"}}}},
          {"combos", combos},
          {"truncated", false},
          {"errors", json::array()}};
}

void setPublishedPage(store::Db& db, const std::string& gameId, const std::string& platform, const json& page) {
  exec(db, "INSERT INTO config_pages (game_id, platform, page) VALUES (?, ?, ?) ON CONFLICT(game_id, platform) DO UPDATE "
           "SET page = excluded.page",
       gameId, platform, page.dump());
}

namespace {

// The servers of a snapshot as the platform's values of the catalogue servers of the same path.
void writeServerValues(store::Db& db, const std::string& gameId, const std::string& platform, const json& snapshot) {
  const auto paths = catalogueServerPaths(db, gameId);
  std::vector<std::string> methods;
  {
    auto st = query(db, "SELECT method FROM platform_value_sets WHERE game_id = ? AND platform = ?", gameId, platform);
    while (st.executeStep()) methods.push_back(st.getColumn(0).getString());
  }
  if (methods.empty()) {
    exec(db, "INSERT INTO platform_value_sets (game_id, platform, platform_name, method, sort) VALUES (?, ?, ?, '', ?)",
         gameId, platform, platformLabel(platform), platform == "pangxie" ? 0 : 1);
    methods.push_back("");
  }
  if (!snapshot.contains("servers") || !snapshot["servers"].is_array()) return;
  for (auto& s : snapshot["servers"]) {
    auto it = paths.find(serverPathKey(s));
    if (it == paths.end() || !s.contains("id") || !s["id"].is_string()) continue;
    const std::string serverId = it->second, value = s["id"];
    for (auto& m : methods) {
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
      if (p.value(platform, false) != true) {
        p[platform] = true;
        exec(db, "UPDATE game_servers SET platforms = ? WHERE id = ?", p.dump(), serverId);
      }
    }
  }
}

struct Definition {
  std::string id, label, control;
  bool handEdited = false;
};

std::optional<Definition> definitionByKey(store::Db& db, const std::string& gameId, const std::string& key) {
  auto st = query(db,
                  "SELECT id, label, control_type, hand_edited FROM attribute_definitions WHERE game_id = ? AND code_key = ?",
                  gameId, lower(key));
  if (!st.executeStep()) return std::nullopt;
  return Definition{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                    st.getColumn(3).getInt() != 0};
}

bool optionTaken(store::Db& db, const std::string& definitionId, const std::string& code) {
  auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? AND code_key = ?", definitionId, lower(code));
  return st.executeStep();
}

// Adds the option unless the field has one of that text; answers whether it added.
bool addOption(store::Db& db, const std::string& gameId, const std::string& definitionId, const std::string& text) {
  auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? AND label = ?", definitionId, text);
  if (st.executeStep()) return false;
  const std::string code = uniqueCode(lower(deriveCode(text, 32)), 32, "opt",
                                      [&](const std::string& c) { return optionTaken(db, definitionId, c); });
  auto sort = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM attribute_options WHERE attribute_id = ?", definitionId);
  sort.executeStep();
  exec(db,
       "INSERT INTO attribute_options (id, game_id, attribute_id, code, code_key, label, category, enabled, sort_order) "
       "VALUES (?, ?, ?, ?, ?, ?, '', 1, ?)",
       util::uuid4(), gameId, definitionId, code, lower(code), text, sort.getColumn(0).getInt64());
  return true;
}

std::string addServer(store::Db& db, const std::string& gameId, const json& server) {
  std::vector<std::string> path;
  for (auto& p : server.value("path", json::array()))
    if (p.is_string() && !util::trim(p.get<std::string>()).empty()) path.push_back(util::trim(p.get<std::string>()));
  if (path.empty()) return "区服没有名称，未新增";
  // The catalogue keeps two levels: the top one as the region, the rest as the server's name.
  std::string parentName = path.size() > 1 ? path[0] : "", name;
  for (std::size_t i = path.size() > 1 ? 1 : 0; i < path.size(); ++i) name += (name.empty() ? "" : "/") + path[i];
  if (util::utf8Length(name) > 64 || util::utf8Length(parentName) > 64) return "区服名称过长，未新增";
  auto codeTaken = [&](const std::string& c) {
    auto st = query(db, "SELECT 1 FROM game_servers WHERE game_id = ? AND code = ?", gameId, c);
    return st.executeStep();
  };
  auto nextSort = [&](const std::string& parent) {
    auto st = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM game_servers WHERE game_id = ? AND parent_id = ?",
                    gameId, parent);
    st.executeStep();
    return st.getColumn(0).getInt64();
  };
  auto insert = [&](const std::string& parent, const std::string& n) {
    const std::string id = "srv_" + util::randomHex(6);
    const std::string code = uniqueCode(deriveCode(n, 32), 32, "S", codeTaken);
    exec(db,
         "INSERT INTO game_servers (id, game_id, parent_id, name, code, enabled, selectable, sort_order, platforms) VALUES "
         "(?, ?, ?, ?, ?, 1, 1, ?, '{}')",
         id, gameId, parent, n, code, nextSort(parent));
    return id;
  };
  std::string parentId;
  if (!parentName.empty()) {
    auto st = query(db, "SELECT id FROM game_servers WHERE game_id = ? AND parent_id = '' AND name = ?", gameId, parentName);
    parentId = st.executeStep() ? st.getColumn(0).getString() : insert("", parentName);
  }
  auto st = query(db, "SELECT 1 FROM game_servers WHERE game_id = ? AND parent_id = ? AND name = ?", gameId, parentId, name);
  if (st.executeStep()) return "区服已在目录中";
  insert(parentId, name);
  return "已新增区服「" + serverPathKey(server) + "」";
}

// Carries one change into the catalogue; answers what it did.
std::string applyChange(store::Db& db, const std::string& gameId, const std::string& kind, const std::string& fieldKey,
                        const json& data) {
  if (kind == "field-added") {
    const json f = data.value("field", json::object());
    const std::string label = util::trim(f.value("label", std::string()));
    if (!keyCode(fieldKey)) return "字段标识无法作为目录字段标识，未新增";
    if (definitionByKey(db, gameId, fieldKey)) return "目录已有该字段，未重复新增";
    if (label.empty() || util::utf8Length(label) > 100) return "字段名称无效，未新增";
    const std::string control = catalogueControl(f.value("control", std::string()));
    const std::string valueType = valueTypeOf(control);
    const std::string id = util::uuid4();
    auto sort = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM attribute_definitions WHERE game_id = ?", gameId);
    sort.executeStep();
    exec(db,
         "INSERT INTO attribute_definitions (id, game_id, group_id, code, code_key, label, control_type, value_type, rules, "
         "sort_order, enabled, required_on_intake, required_on_listing, is_public, filterable, unit, help_text) VALUES (?, ?, "
         "'', ?, ?, ?, ?, ?, '{}', ?, 1, 0, ?, 0, 0, '', '')",
         id, gameId, fieldKey, lower(fieldKey), label, control, valueType, sort.getColumn(0).getInt64(),
         f.value("required", false));
    int added = 0;
    if (valueType == "option" || valueType == "option_list")
      for (auto& o : f.value("options", json::array()))
        if (o.is_object() && o.contains("text") && o["text"].is_string() && !util::trim(o["text"].get<std::string>()).empty())
          added += addOption(db, gameId, id, util::trim(o["text"].get<std::string>())) ? 1 : 0;
    return "已新增字段「" + label + "」" + (added ? "及 " + std::to_string(added) + " 个选项" : "");
  }
  if (kind == "field-renamed" || kind == "field-control-changed") {
    auto d = definitionByKey(db, gameId, fieldKey);
    if (!d) return "目录没有该字段，未修改";
    if (d->handEdited) return "字段已由管理员修改，未跟随";
    if (kind == "field-renamed") {
      const std::string after = util::trim(data.value("after", std::string()));
      if (after.empty() || util::utf8Length(after) > 100) return "新名称无效，未修改";
      exec(db, "UPDATE attribute_definitions SET label = ? WHERE id = ?", after, d->id);
      return "字段已改名为「" + after + "」";
    }
    const std::string control = catalogueControl(data.value("control", std::string()));
    if (valueTypeOf(control) != valueTypeOf(d->control)) return "控件变化会改变已存值的类型，未修改，请在属性配置中确认";
    exec(db, "UPDATE attribute_definitions SET control_type = ? WHERE id = ?", control, d->id);
    return "字段控件已改为「" + control + "」";
  }
  if (kind == "option-added" || kind == "option-renamed") {
    auto d = definitionByKey(db, gameId, fieldKey);
    if (!d) return "目录没有该字段，未修改选项";
    const std::string vt = valueTypeOf(d->control);
    if (vt != "option" && vt != "option_list") return "目录字段不是选项类型，未修改选项";
    if (kind == "option-added") {
      const std::string text = util::trim(data.value("text", std::string()));
      if (text.empty() || util::utf8Length(text) > 100) return "选项名称无效，未新增";
      return addOption(db, gameId, d->id, text) ? "已新增选项「" + text + "」" : "目录已有该选项";
    }
    const std::string before = data.value("before", std::string()), after = util::trim(data.value("after", std::string()));
    auto st = query(db, "SELECT id, hand_edited FROM attribute_options WHERE attribute_id = ? AND label = ?", d->id, before);
    if (!st.executeStep()) return addOption(db, gameId, d->id, after) ? "原选项不在目录中，已新增「" + after + "」" : "目录已有该选项";
    if (st.getColumn(1).getInt() != 0) return "选项已由管理员修改，未跟随";
    if (after.empty() || util::utf8Length(after) > 100) return "新名称无效，未修改";
    exec(db, "UPDATE attribute_options SET label = ? WHERE id = ?", after, st.getColumn(0).getString());
    return "选项已改名为「" + after + "」";
  }
  if (kind == "server-added") return addServer(db, gameId, data.value("server", json::object()));
  if (kind == "server-id-changed") return "已更新区服平台 ID";
  if (kind == "field-removed") return "不删除属性，目录保留该字段";
  if (kind == "option-removed") return "不删除选项，目录保留该选项";
  if (kind == "server-removed") return "不删除区服，目录保留该区服";
  if (kind == "shot-added" || kind == "shot-removed") return "截图方式以快照为准";
  return "";
}

std::int64_t nextSeq(store::Db& db, const std::string& gameId, const std::string& platform) {
  auto st = query(db, "SELECT COALESCE(MAX(seq), 0) + 1 FROM config_changes WHERE game_id = ? AND platform = ?", gameId,
                  platform);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

int captureSnapshot(store::Db& db, const std::string& gameId, const std::string& platform, const json& snapshot,
                    std::int64_t now) {
  std::string platformGameId;
  {
    auto st = query(db, "SELECT platform_game_id, panzhi_game_id FROM platform_games WHERE game_id = ?", gameId);
    if (st.executeStep()) platformGameId = st.getColumn(platform == "pangxie" ? 0 : 1).getString();
  }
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
    std::int64_t seq = nextSeq(db, gameId, platform);
    for (auto& d : compareSnapshots(*previous, snapshot)) {
      const bool automatic = appliedAutomatically(d.kind);
      const std::string result = automatic ? applyChange(db, gameId, d.kind, d.fieldKey, d.data) : "";
      exec(db,
           "INSERT INTO config_changes (id, game_id, platform, seq, kind, status, field_key, field_label, before_text, "
           "after_text, result, data, detected_at, resolved_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           "cc_" + util::randomHex(8), gameId, platform, seq++, d.kind, automatic ? "auto" : "pending", d.fieldKey,
           d.fieldLabel, d.before, d.after, result, d.data.dump(), now, now);
      if (!automatic)
        exec(db, "UPDATE config_changes SET resolved_at = NULL WHERE game_id = ? AND platform = ? AND seq = ?", gameId,
             platform, seq - 1);
      ++changes;
    }
  }
  exec(db,
       "INSERT INTO config_snapshots (game_id, platform, platform_game_id, captured_at, snapshot, error) VALUES (?, ?, ?, ?, "
       "?, '') ON CONFLICT(game_id, platform) DO UPDATE SET platform_game_id = excluded.platform_game_id, captured_at = "
       "excluded.captured_at, snapshot = excluded.snapshot, error = ''",
       gameId, platform, platformGameId, now, snapshot.dump());
  writeServerValues(db, gameId, platform, snapshot);
  return changes;
}

namespace {

struct EnabledGame {
  std::string gameId, gameName, panzhiGameId;
};

std::vector<EnabledGame> enabledGames(store::Db& db) {
  std::vector<EnabledGame> out;
  auto st = query(db,
                  "SELECT p.game_id, g.name, p.panzhi_game_id FROM platform_games p JOIN games g ON g.id = p.game_id WHERE "
                  "p.status <> 'disabled' ORDER BY p.sort, p.id");
  while (st.executeStep()) out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString()});
  return out;
}

void snapshotError(store::Db& db, const std::string& gameId, const std::string& platform, const std::string& error) {
  exec(db,
       "INSERT INTO config_snapshots (game_id, platform, error) VALUES (?, ?, ?) ON CONFLICT(game_id, platform) DO UPDATE "
       "SET error = excluded.error",
       gameId, platform, error);
}

}  // namespace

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
      setPublishedPage(db, g.gameId, p, page);
      captureSnapshot(db, g.gameId, p, page, now);
      ++pairs;
    }
  }
  exec(db,
       "UPDATE platform_syncs SET state = 'idle', due_at = NULL, checked_at = ?, games = ?, failed = ?, error = '' WHERE kind "
       "= 'configs'",
       now, pairs, failed);
}

namespace {

json platformEntry(store::Db& db, const std::string& gameId, const std::string& platform) {
  json e = {{"capturedAt", nullptr}, {"fields", 0}, {"servers", 0}, {"shots", 0}, {"error", ""}, {"pending", 0}};
  auto st = query(db, "SELECT captured_at, snapshot, error FROM config_snapshots WHERE game_id = ? AND platform = ?", gameId,
                  platform);
  if (st.executeStep()) {
    if (!st.getColumn(0).isNull()) e["capturedAt"] = util::isoTime(st.getColumn(0).getInt64());
    const json s = parsedObject(st.getColumn(1).getString());
    for (const char* k : {"fields", "servers", "shots"}) e[k] = s.contains(k) && s[k].is_array() ? s[k].size() : 0;
    e["error"] = st.getColumn(2).getString();
  }
  auto p = query(db, "SELECT COUNT(*) FROM config_changes WHERE game_id = ? AND platform = ? AND status = 'pending'", gameId,
                 platform);
  p.executeStep();
  e["pending"] = p.getColumn(0).getInt64();
  return e;
}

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

const char* platformOf(Call& c) {
  const std::string p = c.param("platform");
  if (p == "pangxie") return "pangxie";
  if (p == "panzhi") return "panzhi";
  throw http::notFound("平台不存在");
}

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
  if (platform == "panzhi" && g.getColumn(2).getString().empty()) throw http::notFound("该游戏未确认盼之游戏");
  json state = {{"capturedAt", nullptr},
                {"platformGameId", g.getColumn(platform == "pangxie" ? 1 : 2).getString()},
                {"error", ""},
                {"snapshot", nullptr},
                {"changes", json::array()}};
  auto s = query(db, "SELECT captured_at, snapshot, error, platform_game_id FROM config_snapshots WHERE game_id = ? AND platform = ?",
                 gameId, platform);
  if (s.executeStep()) {
    if (!s.getColumn(0).isNull()) {
      state["capturedAt"] = util::isoTime(s.getColumn(0).getInt64());
      state["snapshot"] = parsedObject(s.getColumn(1).getString());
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
      if (st.getColumn(1).getString() != "pending") continue;  // settled meanwhile
      const std::string kind = st.getColumn(0).getString(), key = st.getColumn(2).getString();
      const json data = parsedObject(st.getColumn(3).getString());
      const std::string result = import ? applyChange(db, gameId, kind, key, data) : "";
      exec(db, "UPDATE config_changes SET status = ?, result = ?, resolved_at = ? WHERE id = ?", import ? "applied" : "ignored",
           result, now, id);
      ++done;
    }
    if (import) {
      auto s = query(db, "SELECT snapshot FROM config_snapshots WHERE game_id = ? AND platform = ? AND captured_at IS NOT NULL",
                     gameId, platform);
      if (s.executeStep()) writeServerValues(db, gameId, platform, parsedObject(s.getColumn(0).getString()));
    }
    return snapshotDetail(db, gameId, platform);
  });
  app::audit(c, import ? "game-config.apply" : "game-config.ignore", gameId,
             {{"platform", platform}, {"changes", done}});
  return Response::ok(out);
}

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
