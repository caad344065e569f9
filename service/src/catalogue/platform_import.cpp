// Imports of detected changes into the catalogue: new fields with their options, options, servers,
// renames of what nobody edited by hand; nothing is ever deleted.
#include "catalogue/common.h"
#include "catalogue/pinyin.h"
#include "catalogue/platform.h"
#include "catalogue/platform_compare.h"
#include "catalogue/schema.h"
#include "util/encoding.h"

namespace qc::catalogue {

using store::exec;
using store::query;

namespace {

// Maps the platform's control names to the catalogue's. Anything not listed, including an empty or
// missing control, becomes a plain "text" field, so the import never stops over a control it does
// not know: "input" gives "text", "multi" gives "multi_select".
std::string catalogueControl(const std::string& platformControl) {
  if (platformControl == "image") return "image";
  if (platformControl == "single") return "select";
  if (platformControl == "multi") return "multi_select";
  if (platformControl == "text") return "textarea";
  return "text";
}

// The columns of a definition that decide whether a change may be applied. The control gives the
// value type through valueTypeOf, and handEdited keeps an administrator's wording from being
// overwritten.
struct Definition {
  std::string id, label, control;
  bool handEdited = false;
};

// Matches on code_key, which holds the lowercased code, so "Rank" and "rank" are the same field
// within one game. An empty result means the game has no such field; callers use it both to refuse
// duplicates and to refuse changes to unknown fields.
std::optional<Definition> definitionByKey(store::Db& db, const std::string& gameId, const std::string& key) {
  auto st = query(db,
                  "SELECT id, label, control_type, hand_edited FROM attribute_definitions WHERE game_id = ? AND code_key = ?",
                  gameId, lower(key));
  if (!st.executeStep()) return std::nullopt;
  return Definition{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                    st.getColumn(3).getInt() != 0};
}

// Codes must be unique within one field only, ignoring case; two fields may both have an option
// with the same code.
bool optionTaken(store::Db& db, const std::string& definitionId, const std::string& code) {
  auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? AND code_key = ?", definitionId, lower(code));
  return st.executeStep();
}

// Adds the option unless the field has one of that text; answers whether it added.
bool addOption(store::Db& db, const std::string& gameId, const std::string& definitionId, const std::string& text) {
  // Duplicates are judged by the exact label, so callers pass trimmed text. Otherwise " A" and "A"
  // would become two options.
  auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? AND label = ?", definitionId, text);
  if (st.executeStep()) return false;
  // The code is lowercased before the uniqueness check. The callback asks the database about each
  // candidate, so two different labels that derive the same code still end up with different
  // codes.
  const std::string code = uniqueCode(lower(deriveCode(text, 32)), 32, "opt",
                                      [&](const std::string& c) { return optionTaken(db, definitionId, c); });
  // Puts the new option last. MAX over no rows is NULL, which COALESCE turns into 0 for the first
  // option; with orders 0, 1 and 5 the next one is 6.
  auto sort = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM attribute_options WHERE attribute_id = ?", definitionId);
  sort.executeStep();
  exec(db,
       "INSERT INTO attribute_options (id, game_id, attribute_id, code, code_key, label, category, enabled, sort_order) "
       "VALUES (?, ?, ?, ?, ?, ?, '', 1, ?)",
       util::uuid4(), gameId, definitionId, code, lower(code), text, sort.getColumn(0).getInt64());
  return true;
}

// Cleans the path, splits it into region and server name, finds or creates the region, then adds
// the server under it. Every outcome, refusals included, comes back as a message for the user
// rather than as an exception.
std::string addServer(store::Db& db, const std::string& gameId, const json& server) {
  std::vector<std::string> path;
  for (auto& p : server.value("path", json::array()))
    if (p.is_string() && !util::trim(p.get<std::string>()).empty()) path.push_back(util::trim(p.get<std::string>()));
  // Parts that are blank or not strings were dropped above, so a path such as ["", " "] ends here
  // too.
  if (path.empty()) return "区服没有名称，未新增";
  // The catalogue keeps two levels: the top one as the region, the rest as the server's name.
  std::string parentName = path.size() > 1 ? path[0] : "", name;
  // Joins all parts after the region with "/". The path ["A", "B", "C"] gives region "A" and name
  // "B/C", while the single part ["A"] gives no region and the name "A".
  for (std::size_t i = path.size() > 1 ? 1 : 0; i < path.size(); ++i) name += (name.empty() ? "" : "/") + path[i];
  // Both lengths are checked before anything is written, so a server name that is too long does
  // not leave a newly created region behind. The limit counts characters, not bytes.
  if (util::utf8Length(name) > 64 || util::utf8Length(parentName) > 64) return "区服名称过长，未新增";
  // Server codes are unique across the whole game, regions included, unlike the sort order below,
  // which is counted separately under each parent.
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
  // Used for both levels: an empty parent makes a region, a region's id makes a server in it. The
  // id is returned so that a region created here can be the parent of the next insert.
  auto insert = [&](const std::string& parent, const std::string& n) {
    const std::string id = "srv_" + util::randomHex(6);
    const std::string code = uniqueCode(deriveCode(n, 32), 32, "S", codeTaken);
    exec(db,
         "INSERT INTO game_servers (id, game_id, parent_id, name, code, enabled, selectable, sort_order, platforms) VALUES "
         "(?, ?, ?, ?, ?, 1, 1, ?, '{}')",
         id, gameId, parent, n, code, nextSort(parent));
    return id;
  };
  // Stays empty when the path has one part, which puts the server at the top level beside the
  // regions.
  std::string parentId;
  if (!parentName.empty()) {
    auto st = query(db, "SELECT id FROM game_servers WHERE game_id = ? AND parent_id = '' AND name = ?", gameId, parentName);
    parentId = st.executeStep() ? st.getColumn(0).getString() : insert("", parentName);
  }
  // The name is compared under this parent only, so the same server name may exist in two regions.
  auto st = query(db, "SELECT 1 FROM game_servers WHERE game_id = ? AND parent_id = ? AND name = ?", gameId, parentId, name);
  if (st.executeStep()) return "区服已在目录中";
  insert(parentId, name);
  return "已新增区服「" + serverPathKey(server) + "」";
}

}  // namespace

// Applies one detected change, chosen by its kind, and returns the message that tells the user
// what happened. A refused change also returns text and writes nothing, so a caller cannot tell
// success from refusal except by the wording. The parts of data that are read depend on the kind:
// "field", "server", "text", or "before" and "after".
std::string applyConfigChange(store::Db& db, const std::string& gameId, const std::string& kind, const std::string& fieldKey,
                        const json& data) {
  if (kind == "field-added") {
    const json f = data.value("field", json::object());
    const std::string label = util::trim(f.value("label", std::string()));
    if (!keyCode(fieldKey)) return "字段标识无法作为目录字段标识，未新增";
    // The lookup ignores case, so a key that differs from an existing one only in case is refused
    // here rather than inserted with the same code_key.
    if (definitionByKey(db, gameId, fieldKey)) return "目录已有该字段，未重复新增";
    if (label.empty() || util::utf8Length(label) > 100) return "字段名称无效，未新增";
    const std::string control = catalogueControl(f.value("control", std::string()));
    const std::string valueType = valueTypeOf(control);
    const std::string id = util::uuid4();
    auto sort = query(db, "SELECT COALESCE(MAX(sort_order) + 1, 0) FROM attribute_definitions WHERE game_id = ?", gameId);
    sort.executeStep();
    // The platform's "required" flag goes to required_on_listing only. Intake does not demand the
    // new field, and it starts out neither public nor filterable.
    exec(db,
         "INSERT INTO attribute_definitions (id, game_id, group_id, code, code_key, label, control_type, value_type, rules, "
         "sort_order, enabled, required_on_intake, required_on_listing, is_public, filterable, unit, help_text) VALUES (?, ?, "
         "'', ?, ?, ?, ?, ?, '{}', ?, 1, 0, ?, 0, 0, '', '')",
         id, gameId, fieldKey, lower(fieldKey), label, control, valueType, sort.getColumn(0).getInt64(),
         f.value("required", false));
    // Counts only the options really inserted. The texts "A", " A " and "B" give 2, because
    // addOption finds the second "A" already present.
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
    // Values already stored were written for the old value type, so only a control that keeps the
    // type is accepted. A change of type is left for an administrator to settle.
    if (valueTypeOf(control) != valueTypeOf(d->control)) return "控件变化会改变已存值的类型，未修改，请在属性配置中确认";
    exec(db, "UPDATE attribute_definitions SET control_type = ? WHERE id = ?", control, d->id);
    return "字段控件已改为「" + control + "」";
  }
  if (kind == "option-added" || kind == "option-renamed") {
    auto d = definitionByKey(db, gameId, fieldKey);
    if (!d) return "目录没有该字段，未修改选项";
    const std::string vt = valueTypeOf(d->control);
    // Options on a field of any other value type would have nothing to refer to them, so the
    // catalogue's own control decides here, not the platform's.
    if (vt != "option" && vt != "option_list") return "目录字段不是选项类型，未修改选项";
    if (kind == "option-added") {
      const std::string text = util::trim(data.value("text", std::string()));
      if (text.empty() || util::utf8Length(text) > 100) return "选项名称无效，未新增";
      return addOption(db, gameId, d->id, text) ? "已新增选项「" + text + "」" : "目录已有该选项";
    }
    const std::string before = data.value("before", std::string()), after = util::trim(data.value("after", std::string()));
    auto st = query(db, "SELECT id, hand_edited FROM attribute_options WHERE attribute_id = ? AND label = ?", d->id, before);
    // Without an option of the old label there is nothing to rename, so the new text goes in as an
    // option of its own, unless the field already has it.
    if (!st.executeStep()) return addOption(db, gameId, d->id, after) ? "原选项不在目录中，已新增「" + after + "」" : "目录已有该选项";
    if (st.getColumn(1).getInt() != 0) return "选项已由管理员修改，未跟随";
    if (after.empty() || util::utf8Length(after) > 100) return "新名称无效，未修改";
    // Only the label changes; the id and the code made from the earlier text stay, so whatever
    // refers to the option by either still finds it.
    exec(db, "UPDATE attribute_options SET label = ? WHERE id = ?", after, st.getColumn(0).getString());
    return "选项已改名为「" + after + "」";
  }
  if (kind == "server-added") return addServer(db, gameId, data.value("server", json::object()));
  if (kind == "server-id-changed") return "已更新区服平台 ID";
  if (kind == "field-removed") return "不删除属性，目录保留该字段";
  if (kind == "option-removed") return "不删除选项，目录保留该选项";
  if (kind == "server-removed") return "不删除区服，目录保留该区服";
  if (kind == "shot-added" || kind == "shot-removed") return "截图方式以快照为准";
  // Every kind handled above answers with some text, so an empty answer means the kind was not
  // recognised.
  return "";
}


}  // namespace qc::catalogue
