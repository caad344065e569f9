/*
 * Stores the shared games with their account types, field settings and images, and serves them
 * over HTTP. Reads go through gameRow, which joins the stored row with its account types and image
 * URLs. Creating and changing share saveGame: it starts from the stored values, lays the sent
 * fields over them, checks the result and writes it in one write transaction. Replaced image files
 * are deleted after that transaction, and the answer is the game read back by loadGame. Codes link
 * accounts to games and account types, so a code in use cannot be changed.
 */
#include "catalogue/games.h"

#include <set>

#include "app/app.h"
#include "catalogue/common.h"
#include "catalogue/images.h"
#include "catalogue/pinyin.h"
#include "catalogue/platform.h"
#include "catalogue/usage.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

// The built-in fields whose settings a game may adjust. readFieldSettings refuses a key that is
// not listed here, so a new field must be added before clients can send it.
const std::vector<FixedField>& fixedFields() {
  static const std::vector<FixedField> f = {
      {"uid", false, false, false},           {"password", true, false, false},
      {"realNameStatus", true, false, false}, {"boundPhone", false, false, false},
      {"sellerPhone", false, false, false},   {"costPrice", false, false, false},
      {"sellingPrice", false, false, false},  {"negotiable", false, true, false},
      {"recoveryEmployeeId", false, false, false}, {"recoveryChannelId", false, false, false},
      {"recoveryPaidAt", false, false, false}, {"rebindAt", false, true, true},
      {"distributionTagId", false, false, false}, {"tagIds", false, false, false},
      {"productTitle", false, false, false},  {"productDescription", false, false, false},
      {"notes", false, false, false}};
  return f;
}

// Account types have no id of their own: the game and the code form the key. field_settings and
// platforms hold JSON text, which parsed turns back into objects.
const char* gamesMigration() {
  return R"SQL(
CREATE TABLE games (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  code TEXT NOT NULL UNIQUE,
  vendor TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  icon_file TEXT NOT NULL DEFAULT '',
  cover_file TEXT NOT NULL DEFAULT '',
  field_settings TEXT NOT NULL DEFAULT '{}',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE TABLE game_account_types (
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  name TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  platforms TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY (game_id, code)
);
)SQL";
}

namespace {

// Parses without throwing. Text that is not valid JSON reads as an empty object, so one bad row
// does not make the whole list of games fail.
json parsed(const std::string& text) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? json::object() : j;
}

// Types come in their saved order, with rowid settling equal positions.
json accountTypesOf(store::Db& db, const std::string& gameId) {
  json out = json::array();
  auto st = query(db,
                  "SELECT code, name, enabled, sort_order, platforms FROM game_account_types WHERE game_id = ? "
                  "ORDER BY sort_order, rowid",
                  gameId);
  while (st.executeStep())
    out.push_back({{"code", st.getColumn(0).getString()},
                   {"name", st.getColumn(1).getString()},
                   {"enabled", st.getColumn(2).getInt() == 1},
                   {"sortOrder", st.getColumn(3).getInt64()},
                   {"platforms", parsed(st.getColumn(4).getString())}});
  return out;
}

// gameRow reads these columns by position, for example 5 for icon_file and 8 for
// platform_icon_url, so a change of order here must be made there too.
const char* kGameColumns = "id, name, code, vendor, enabled, icon_file, cover_file, field_settings, platform_icon_url";

// Runs further queries for each game while the caller's statement is still being stepped, so it
// needs the same database handle.
json gameRow(store::Db& db, store::Statement& st) {
  const std::string id = st.getColumn(0).getString();
  return {{"id", id},
          {"name", st.getColumn(1).getString()},
          {"code", st.getColumn(2).getString()},
          {"vendor", st.getColumn(3).getString()},
          {"enabled", st.getColumn(4).getInt() == 1},
          // A game enabled from a platform shows the platform's icon until one is uploaded.
          {"iconUrl", st.getColumn(5).getString().empty() ? st.getColumn(8).getString() : imageUrl(st.getColumn(5).getString())},
          {"coverUrl", imageUrl(st.getColumn(6).getString())},
          {"fieldSettings", parsed(st.getColumn(7).getString())},
          {"accountTypes", accountTypesOf(db, id)},
          {"awaitingAdaptation", gameAwaitingAdaptation(db, id)}};
}

const ImageRule& iconRule() {
  static const ImageRule r{{"png", "jpg"}, 2097152, 4096, "游戏图标", "游戏图标只支持 PNG 或 JPEG 图片"};
  return r;
}
const ImageRule& coverRule() {
  static const ImageRule r{{"png", "jpg", "webp"}, 5242880, 4096, "默认封面", "默认封面只支持 PNG、JPEG 或 WebP 图片"};
  return r;
}

// Builds the settings afresh, so extra members of an entry are dropped. The result replaces the
// stored settings whole, and a field left out loses its earlier entry.
json readFieldSettings(const json& v) {
  if (!v.is_object()) throw http::fields::invalid("字段配置必须是字段到设置的对照");
  json out = json::object();
  for (auto& [key, s] : v.items()) {
    const FixedField* def = nullptr;
    for (auto& f : fixedFields())
      if (key == f.key) def = &f;
    if (!def) throw http::fields::invalid("字段配置含有未知字段「" + key + "」");
    if (!s.is_object() || !s.contains("required") || !s.contains("visible") || !s["required"].is_boolean() ||
        !s["visible"].is_boolean())
      throw http::fields::invalid("字段「" + key + "」的设置须包含布尔值 required 和 visible");
    // A field that can never be required is stored as not required; a required one is always shown.
    const bool required = !def->noRequired && s["required"].get<bool>();
    // Sending required true and visible false stores both as true for an ordinary field. For a
    // field marked noRequired, the same input stores both as false.
    out[key] = {{"required", required}, {"visible", required || s["visible"].get<bool>()}};
  }
  return out;
}

// One checked entry of the sent list. Its place in the list, not a member here, decides the sort
// order when it is written.
struct AccountType {
  std::string code, name;
  bool enabled;
  json platforms;
};

// The complete list of a game's account types, checked, with codes generated where left empty.
std::vector<AccountType> readAccountTypes(store::Db& db, const std::string& gameId, const json& v) {
  if (!v.is_array()) throw http::fields::invalid("账号类型必须是列表");
  if (v.size() > 200) throw http::fields::invalid("账号类型过多");
  std::vector<AccountType> out;
  // Names and codes seen so far in this list; a failed insert means a duplicate.
  std::set<std::string> names, codes;
  for (auto& t : v) {
    if (!t.is_object()) throw http::fields::invalid("账号类型必须是对象");
    const std::string name = util::trim(text(t, "name").value_or(""));
    if (name.empty()) throw http::fields::invalid("请填写名称");
    if (util::utf8Length(name) > 32) throw http::fields::invalid("账号类型名称最多 32 个字");
    if (!names.insert(name).second) throw http::fields::invalid("账号类型名称不能重复");
    const std::string code = util::trim(text(t, "code").value_or(""));
    if (!code.empty()) {
      if (!upperCode(code, 16)) throw http::fields::invalid("编码为 1～16 位大写字母或数字，留空自动生成");
      if (!codes.insert(code).second) throw http::fields::invalid("账号类型编码不能重复");
    }
    out.push_back({code, name, flag(t, "enabled").value_or(true), platformsMap(t, json::object())});
  }
  // Codes are generated in a second pass, when all the sent ones are known. In a single pass, an
  // early entry could be given a code that a later entry brings with it.
  for (auto& t : out)
    if (t.code.empty()) {
      // If the derived code is "VIP" and that is taken, the entry gets "VIP2", then "VIP3". A
      // longer base is cut so that code and number stay within 16 characters. "TYPE" stands in
      // when nothing can be derived from the name.
      t.code = uniqueCode(deriveCode(t.name, 16), 16, "TYPE", [&](const std::string& c) { return codes.count(c) > 0; });
      codes.insert(t.code);
    }
  // Accounts keep their type by code: a used code must stay in the list.
  auto st = query(db, "SELECT code, name FROM game_account_types WHERE game_id = ?", gameId);
  while (st.executeStep()) {
    const std::string code = st.getColumn(0).getString(), name = st.getColumn(1).getString();
    // A stored code may go missing from the new list only if no account uses it.
    if (codes.count(code) || !accountTypeUsed(db, gameId, code)) continue;
    bool renamed = false;
    // The same name under another code means the code was changed, not the type removed, so the
    // refusal says so. This also happens when a used type is sent without its code and the
    // generated one differs.
    for (auto& t : out) renamed = renamed || t.name == name;
    if (renamed)
      throw http::conflict("ACCOUNT_TYPE_IN_USE", "账号类型「" + name + "」已有账号使用，不能修改编码");
    throw http::conflict("ACCOUNT_TYPE_IN_USE", "账号类型「" + name + "」已有账号使用，不能删除，请改为停用");
  }
  return out;
}

// Replaces all rows of the game. The first type gets sort order 0, the next 1, so the order of the
// list is the order shown. The game's row must exist already, because game_id refers to it.
void writeAccountTypes(store::Db& db, const std::string& gameId, const std::vector<AccountType>& types) {
  exec(db, "DELETE FROM game_account_types WHERE game_id = ?", gameId);
  int i = 0;
  for (auto& t : types)
    exec(db,
         "INSERT INTO game_account_types (game_id, code, name, enabled, sort_order, platforms) VALUES (?, ?, ?, ?, ?, ?)",
         gameId, t.code, t.name, t.enabled, i++, t.platforms.dump());
}

// The game's own row is left out, so keeping its code is not a clash.
bool codeTaken(store::Db& db, const std::string& code, const std::string& exceptId) {
  auto st = query(db, "SELECT 1 FROM games WHERE code = ? AND id <> ?", code, exceptId);
  return st.executeStep();
}

void removeFile(app::FileStore& files, const std::string& file) {
  if (file.empty()) return;
  files.remove(imageName(file));
}

// Creates (current null) or changes a game from the body; answers the stored game.
Response saveGame(Call& c, const std::string& id, bool creating) {
  const json& b = http::body::object(c.body());
  app::FileStore& files = c.app().files();
  const auto now = c.app().clock().now();
  // File names to delete are gathered during the transaction and removed after it. If the write
  // fails, the stored row still points to files that exist.
  std::vector<std::string> obsolete;
  auto answer = c.app().db().write([&](store::Db& db) {
    json current = creating ? json() : loadGame(db, id);
    if (!creating && current.is_null()) throw http::notFound("游戏不存在或已被删除");

    // Only the account types may be changed without games.manage (the servers screen).
    for (auto& [k, v] : b.items())
      if (k != "accountTypes" && k != "id" && !c.can("games.manage")) throw http::forbidden();

    std::string name = creating ? "" : current["name"].get<std::string>();
    // Creating always needs a name; a change without one, or with null, keeps the stored name.
    if (creating || has(b, "name"))
      name = requiredName(text(b, "name").value_or(""), "name", 64, "请填写游戏名称", "游戏名称最多 64 个字");
    std::string code = creating ? "" : current["code"].get<std::string>();
    if (auto sent = text(b, "code")) {
      std::string t = util::trim(*sent);
      // A blank code counts as not sent: a change keeps the stored code, and a new game gets a
      // generated one below.
      if (!t.empty()) {
        if (!upperCode(t, 32)) throw http::fields::invalid("编码只能是大写字母或数字（最多 32 位）");
        if (t != code && codeTaken(db, t, id))
          throw http::conflict("CODE_TAKEN", "编码「" + t + "」已被其他游戏使用");
        code = t;
      }
    }
    if (code.empty())
      code = uniqueCode(deriveCode(name, 32), 32, "GAME", [&](const std::string& k) { return codeTaken(db, k, id); });
    // Comes after all the steps that can set the code, so it judges the final value. Sending the
    // unchanged code passes even for a game in use.
    if (!creating && code != current["code"] && gameUsed(db, id))
      throw http::conflict("GAME_IN_USE", "已有账号使用该游戏，编码不能修改");

    std::string vendor = creating ? "" : current["vendor"].get<std::string>();
    // Unlike the name, the vendor may be sent blank, which clears it.
    if (auto v = text(b, "vendor")) {
      vendor = util::trim(*v);
      if (util::utf8Length(vendor) > 32) throw http::fields::invalid("所属厂商最多 32 个字");
    }
    const bool enabled = flag(b, "enabled").value_or(creating ? true : current["enabled"].get<bool>());
    json fieldSettings = creating ? json::object() : current["fieldSettings"];
    if (has(b, "fieldSettings")) fieldSettings = readFieldSettings(b["fieldSettings"]);
    // Stays empty when no list was sent, and the stored types are then left alone. An empty list
    // is different: it removes them all, unless one is in use.
    std::optional<std::vector<AccountType>> types;
    if (has(b, "accountTypes")) types = readAccountTypes(db, id, b["accountTypes"]);

    std::string icon, cover;
    if (!creating) {
      // The loaded game holds URLs, not file names, so the names are read from the table to
      // compare and delete by.
      auto st = query(db, "SELECT icon_file, cover_file FROM games WHERE id = ?", id);
      st.executeStep();
      icon = st.getColumn(0).getString();
      cover = st.getColumn(1).getString();
    }
    const std::string oldIcon = icon, oldCover = cover;
    // A game without an uploaded icon shows the platform's icon URL. When a client sends that same
    // value back, nothing was uploaded, and icon_file stays empty so that the platform's icon goes
    // on showing.
    if (auto v = text(b, "iconUrl"); v && !(oldIcon.empty() && !creating && *v == current.value("iconUrl", "")))
      icon = acceptImage(files, oldIcon, *v, iconRule(), "iconUrl");
    if (auto v = text(b, "coverUrl")) cover = acceptImage(files, oldCover, *v, coverRule(), "coverUrl");
    // The old name can be empty when the first image is set; removeFile skips it.
    if (icon != oldIcon) obsolete.push_back(oldIcon);
    if (cover != oldCover) obsolete.push_back(oldCover);

    if (creating)
      exec(db,
           "INSERT INTO games (id, name, code, vendor, enabled, icon_file, cover_file, field_settings, created_at, "
           "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
           id, name, code, vendor, enabled, icon, cover, fieldSettings.dump(), now, now);
    else
      exec(db,
           "UPDATE games SET name = ?, code = ?, vendor = ?, enabled = ?, icon_file = ?, cover_file = ?, "
           "field_settings = ?, updated_at = ? WHERE id = ?",
           name, code, vendor, enabled, icon, cover, fieldSettings.dump(), now, id);
    // Has to follow the INSERT above, since for a new game the types would otherwise refer to a
    // row that is not there yet.
    if (types) writeAccountTypes(db, id, *types);
    return loadGame(db, id);
  });
  for (auto& f : obsolete) removeFile(files, f);
  return creating ? Response::created(answer) : Response::ok(answer);
}

Response serveImage(Call& c) {
  const std::string file = c.param("file");
  // The name comes from the path and is checked before it is used to look up a file. A malformed
  // name and an absent file get the same answer.
  if (!validImageFile(file)) throw http::notFound("图片不存在");
  auto stored = c.app().files().get(imageName(file));
  if (!stored) throw http::notFound("图片不存在");
  std::string bytes = std::move(*stored);
  Response r;
  // Reads the bytes to choose the headers, so it must run before they are moved into the body on
  // the next line.
  const auto served = servedImage(bytes, file);
  r.body = std::move(bytes);
  r.contentType = served.contentType;
  r.addHeader("Content-Disposition", served.disposition);
  // Stored files never change: a new image gets a new name.
  r.addHeader("Cache-Control", "private, max-age=86400, immutable");
  return r;
}

}  // namespace

// Answers a null value for an unknown id instead of throwing; callers turn that into a not-found
// answer.
json loadGame(store::Db& db, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kGameColumns + " FROM games WHERE id = ?", id);
  if (!st.executeStep()) return json();
  return gameRow(db, st);
}

void gameRoutes(app::Api& api) {
  api.get("/games", {.anyOf = {"games.view", "account.create"}}, [](Call& c) {
    return c.app().db().read([&](store::Db& db) {
      json items = json::array();
      auto st = query(db, std::string("SELECT ") + kGameColumns + " FROM games ORDER BY created_at, rowid");
      while (st.executeStep()) items.push_back(gameRow(db, st));
      // Counted before the list is moved into the answer, since a moved-from list no longer has
      // its size.
      const auto n = static_cast<std::int64_t>(items.size());
      return Response::ok({{"items", std::move(items)}, {"total", n}});
    });
  });
  api.get("/games/{id}", {.anyOf = {"games.view", "account.create"}}, [](Call& c) {
    auto g = c.app().db().read([&](store::Db& db) { return loadGame(db, c.param("id")); });
    if (g.is_null()) throw http::notFound("游戏不存在或已被删除");
    return Response::ok(g);
  });
  // Icons and covers arrive as data: URLs inside the record.
  constexpr std::size_t kGameBody = 12u << 20;
  // The id is made here and passed in, so saveGame can use it for the code check and the account
  // types before the row exists.
  api.post("/games", {.permission = "games.manage", .workspace = app::Workspace::Platform, .maxBody = kGameBody, .audit = "game.create"},
           [](Call& c) { return saveGame(c, "g_" + util::randomHex(6), true); });
  // Either permission opens the route, but saveGame lets a caller without games.manage send only
  // accountTypes and id. It goes by the keys present, so even an unchanged name is refused for
  // such a caller.
  api.patch("/games/{id}",
            {.anyOf = {"games.manage", "game-servers.manage"}, .workspace = app::Workspace::Platform, .maxBody = kGameBody, .audit = "game.update"},
            [](Call& c) { return saveGame(c, c.param("id"), false); });
  api.get("/catalogue/images/{file}", {.anyMember = true}, serveImage);
}

}  // namespace qc::catalogue
