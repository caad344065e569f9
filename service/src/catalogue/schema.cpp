/*
 * Serves and edits the attribute form of a game: groups, field definitions, and the options of
 * choice fields. schemaRoutes binds the handlers, and schemaMigration supplies the tables they
 * work on. A save loads the stored record or a set of defaults, lays the request body over it,
 * validates the combined record, checks it against other rows, then writes and reads the row back
 * for the response. The lookups behind the saves and deletes match both id and game_id, so an id
 * from another game counts as absent. Deletes of groups and definitions first ask whether accounts
 * use the fields.
 */
#include "catalogue/schema.h"

#include <cmath>

#include "app/app.h"
#include "catalogue/common.h"
#include "catalogue/usage.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::catalogue {

using app::Call;
using http::Response;
using store::exec;
using store::query;

// group_id has no foreign key, and '' stands for ungrouped. The database therefore won't reject an
// unknown group or clean up after a deleted one: saveDefinition checks the group, and deleteGroup
// removes its definitions itself. Uniqueness rests on code_key, per game for definitions and per
// attribute for options, so two fields of one game may both own an option with the same code.
const char* schemaMigration() {
  return R"SQL(
CREATE TABLE attribute_groups (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1
);
CREATE INDEX attribute_groups_game ON attribute_groups (game_id, sort_order);
CREATE TABLE attribute_definitions (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  group_id TEXT NOT NULL DEFAULT '',
  code TEXT NOT NULL,
  code_key TEXT NOT NULL,            -- lower case: codes are unique regardless of case
  label TEXT NOT NULL,
  control_type TEXT NOT NULL,
  value_type TEXT NOT NULL,
  rules TEXT NOT NULL DEFAULT '{}',
  sort_order INTEGER NOT NULL DEFAULT 0,
  enabled INTEGER NOT NULL DEFAULT 1,
  required_on_intake INTEGER NOT NULL DEFAULT 0,
  required_on_listing INTEGER NOT NULL DEFAULT 0,
  is_public INTEGER NOT NULL DEFAULT 0,
  filterable INTEGER NOT NULL DEFAULT 0,
  unit TEXT NOT NULL DEFAULT '',
  help_text TEXT NOT NULL DEFAULT '',
  UNIQUE (game_id, code_key)
);
CREATE INDEX attribute_definitions_group ON attribute_definitions (group_id);
CREATE TABLE attribute_options (
  id TEXT PRIMARY KEY,
  game_id TEXT NOT NULL REFERENCES games(id) ON DELETE CASCADE,
  attribute_id TEXT NOT NULL REFERENCES attribute_definitions(id) ON DELETE CASCADE,
  code TEXT NOT NULL,
  code_key TEXT NOT NULL,
  label TEXT NOT NULL,
  category TEXT NOT NULL DEFAULT '',
  enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0,
  UNIQUE (attribute_id, code_key)
);
)SQL";
}

// Several controls share a value type, and saveDefinition compares value types rather than
// controls. Changing select to radio is thus allowed on a field in use, since both give "option",
// while select to multi_select is a retype from "option" to "option_list".
std::string valueTypeOf(const std::string& t) {
  if (t == "text" || t == "textarea") return "string";
  if (t == "number") return "number";
  if (t == "datetime") return "datetime";
  if (t == "image") return "image";
  if (t == "select" || t == "radio") return "option";
  if (t == "multi_select" || t == "checkbox_group") return "option_list";
  if (t == "switch" || t == "checkbox") return "boolean";
  return "";
}

namespace {

bool optionType(const std::string& valueType) { return valueType == "option" || valueType == "option_list"; }

// With exceptions turned off, a parse failure yields a discarded value, which is not an object.
// Broken text, arrays and scalars all come back as {}, so one bad rules column can't fail the
// whole form.
json parsed(const std::string& s) {
  json j = json::parse(s, nullptr, false);
  return j.is_object() ? j : json::object();
}

json groupJson(store::Statement& st) {
  return {{"id", st.getColumn(0).getString()},
          {"name", st.getColumn(1).getString()},
          {"sortOrder", st.getColumn(2).getInt64()},
          {"enabled", st.getColumn(3).getInt() == 1}};
}
// groupJson reads columns by position, so this list and its indexes must change together. The same
// holds for kDefCols with defJson and kOptCols with optJson.
const char* kGroupCols = "id, name, sort_order, enabled";

// New columns are easiest to append at the end: inserting one in the middle shifts each later
// index in defJson, and a shifted flag or text column would still read without an error.
const char* kDefCols =
    "id, group_id, code, label, control_type, value_type, rules, sort_order, enabled, required_on_intake, "
    "required_on_listing, is_public, filterable, unit, help_text";
json defJson(store::Statement& st) {
  return {{"id", st.getColumn(0).getString()},        {"groupId", st.getColumn(1).getString()},
          {"code", st.getColumn(2).getString()},      {"label", st.getColumn(3).getString()},
          {"controlType", st.getColumn(4).getString()}, {"valueType", st.getColumn(5).getString()},
          {"rules", parsed(st.getColumn(6).getString())}, {"sortOrder", st.getColumn(7).getInt64()},
          {"enabled", st.getColumn(8).getInt() == 1}, {"requiredOnIntake", st.getColumn(9).getInt() == 1},
          {"requiredOnListing", st.getColumn(10).getInt() == 1}, {"isPublic", st.getColumn(11).getInt() == 1},
          {"filterable", st.getColumn(12).getInt() == 1}, {"unit", st.getColumn(13).getString()},
          {"helpText", st.getColumn(14).getString()}};
}

const char* kOptCols = "id, attribute_id, code, label, category, enabled, sort_order";
json optJson(store::Statement& st) {
  return {{"id", st.getColumn(0).getString()},     {"attributeId", st.getColumn(1).getString()},
          {"code", st.getColumn(2).getString()},   {"label", st.getColumn(3).getString()},
          {"category", st.getColumn(4).getString()}, {"enabled", st.getColumn(5).getInt() == 1},
          {"sortOrder", st.getColumn(6).getInt64()}};
}

// Returns a null json when no row matches, which callers test with is_null(). The SQL must place
// the id placeholder before the game_id one, because the values are bound in that order.
template <class Row>
json one(store::Db& db, const std::string& sql, const std::string& id, const std::string& gameId, Row row) {
  auto st = query(db, sql, id, gameId);
  return st.executeStep() ? row(st) : json();
}
json findGroup(store::Db& db, const std::string& id, const std::string& g) {
  return one(db, std::string("SELECT ") + kGroupCols + " FROM attribute_groups WHERE id = ? AND game_id = ?", id, g,
             groupJson);
}
json findDef(store::Db& db, const std::string& id, const std::string& g) {
  return one(db, std::string("SELECT ") + kDefCols + " FROM attribute_definitions WHERE id = ? AND game_id = ?", id, g,
             defJson);
}
json findOpt(store::Db& db, const std::string& id, const std::string& g) {
  return one(db, std::string("SELECT ") + kOptCols + " FROM attribute_options WHERE id = ? AND game_id = ?", id, g,
             optJson);
}

// Separates an unknown game from a game with an empty schema, which would otherwise both produce
// empty lists. It doesn't look at the enabled column, so the schema of a disabled game can still
// be read and edited.
void needGame(store::Db& db, const std::string& gameId) {
  auto st = query(db, "SELECT 1 FROM games WHERE id = ?", gameId);
  if (!st.executeStep()) throw http::notFound("游戏不存在或已被删除");
}

// The sent fields over the stored record (a PATCH may send only what changed).
json merged(json base, const json& b) {
  // The merge is shallow: sending {"rules": {"max": 5}} replaces the stored rules entirely, so an
  // earlier "min" is gone. A sent null also overwrites the stored value. Unknown keys land in the
  // result but do no harm to the row, because the handlers write only the fields they name. The id
  // is left out so that the body can't replace the record's own.
  for (auto& [k, v] : b.items())
    if (k != "id") base[k] = v;
  return base;
}

// Returns three flat lists, which the client joins through groupId and attributeId. Disabled rows
// are included with their enabled flag. Rows with an equal sort_order fall back to rowid, so their
// order stays the same between requests.
Response schema(Call& c) {
  const std::string gameId = c.param("gameId");
  return c.app().db().read([&](store::Db& db) {
    needGame(db, gameId);
    json groups = json::array(), defs = json::array(), opts = json::array();
    auto g = query(db, std::string("SELECT ") + kGroupCols +
                           " FROM attribute_groups WHERE game_id = ? ORDER BY sort_order, rowid", gameId);
    while (g.executeStep()) groups.push_back(groupJson(g));
    auto d = query(db, std::string("SELECT ") + kDefCols +
                           " FROM attribute_definitions WHERE game_id = ? ORDER BY sort_order, rowid", gameId);
    while (d.executeStep()) defs.push_back(defJson(d));
    auto o = query(db, std::string("SELECT ") + kOptCols +
                           " FROM attribute_options WHERE game_id = ? ORDER BY sort_order, rowid", gameId);
    while (o.executeStep()) opts.push_back(optJson(o));
    return Response::ok({{"groups", groups}, {"definitions", defs}, {"options", opts}});
  });
}

// ---- groups ----

Response saveGroup(Call& c, bool creating) {
  const std::string gameId = c.param("gameId");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    needGame(db, gameId);
    const std::string id = creating ? util::uuid4() : c.param("id");
    // These defaults matter only for creation. The empty name makes a body without a name fail in
    // requiredName below, whereas a PATCH without one passes with the stored name.
    json base = creating ? json{{"name", ""}, {"sortOrder", 0}, {"enabled", true}} : findGroup(db, id, gameId);
    if (base.is_null()) throw http::notFound("分组不存在或已被删除");
    json r = merged(base, b);
    // Validation reads the merged record r, not the body, so stored values go through the same
    // checks as sent ones.
    const std::string name =
        requiredName(text(r, "name").value_or(""), "name", 100, "请填写分组名称", "分组名称最多 100 个字");
    const auto sort = sortOrder(r).value_or(0);
    const bool enabled = flag(r, "enabled").value_or(true);
    if (creating)
      exec(db, "INSERT INTO attribute_groups (id, game_id, name, sort_order, enabled) VALUES (?, ?, ?, ?, ?)", id, gameId,
           name, sort, enabled);
    else
      exec(db, "UPDATE attribute_groups SET name = ?, sort_order = ?, enabled = ? WHERE id = ? AND game_id = ?", name,
           sort, enabled, id, gameId);
    json out = findGroup(db, id, gameId);
    return creating ? Response::created(out) : Response::ok(out);
  });
}

Response deleteGroup(Call& c) {
  const std::string gameId = c.param("gameId"), id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    if (findGroup(db, id, gameId).is_null()) throw http::notFound("分组不存在或已被删除");
    // Deleting the group would take the stored values of its fields with it.
    if (groupUsed(db, id))
      throw http::conflict("GROUP_IN_USE", "分组内有字段已被账号使用，不能删除分组，请改为停用");
    // Options go first: the subquery finds them through the definitions that the next statement
    // removes.
    exec(db,
         "DELETE FROM attribute_options WHERE attribute_id IN (SELECT id FROM attribute_definitions WHERE group_id = ? "
         "AND game_id = ?)",
         id, gameId);
    exec(db, "DELETE FROM attribute_definitions WHERE group_id = ? AND game_id = ?", id, gameId);
    exec(db, "DELETE FROM attribute_groups WHERE id = ? AND game_id = ?", id, gameId);
    return Response::noContent();
  });
}

// ---- definitions ----

json readRules(const json& r, const std::string& valueType) {
  if (!r.is_object()) throw http::fields::invalid("校验规则必须是对象");
  json out = json::object();
  // The early return is needed because r is const, and operator[] on a const json must not be
  // given a missing key. A length has to be a JSON integer, so 3 is accepted and 3.0 is not.
  auto count = [&](const char* k) {
    if (!has(r, k)) return;
    if (!r[k].is_number_integer() || r[k].get<std::int64_t>() < 0)
      throw http::fields::invalid(std::string("校验规则「") + k + "」必须是非负整数");
    out[k] = r[k];
  };
  auto number = [&](const char* k) {
    if (!has(r, k)) return;
    if (!r[k].is_number() || !std::isfinite(r[k].get<double>()))
      throw http::fields::invalid(std::string("校验规则「") + k + "」必须是数字");
    out[k] = r[k];
  };
  // This pass rejects unknown names and rules that don't fit the value type before any value is
  // examined. For example, {"maxLength": 24} on a number field fails here even though 24 is a
  // valid length.
  for (auto& [k, v] : r.items()) {
    if (v.is_null()) continue;
    const bool stringRule = k == "minLength" || k == "maxLength";
    const bool numberRule = k == "min" || k == "max" || k == "integer";
    if (!stringRule && !numberRule) throw http::fields::invalid("校验规则「" + k + "」无法识别");
    if ((stringRule && valueType != "string") || (numberRule && valueType != "number"))
      throw http::fields::invalid("校验规则「" + k + "」不适用于该组件类型");
  }
  count("minLength");
  count("maxLength");
  number("min");
  number("max");
  // The rule is either true or absent. Sending false is an error, so a client turns it off by
  // leaving it out or sending null.
  if (has(r, "integer")) {
    if (r["integer"] != true) throw http::fields::invalid("校验规则「integer」只能为 true 或不设置");
    out["integer"] = true;
  }
  // Compares the copies in out, whose types have been checked by now, so the get calls can't meet
  // a string. Equal bounds are allowed: min 5 with max 5 passes, min 6 with max 5 fails.
  const bool inverted = (out.contains("min") && out.contains("max") && out["min"].get<double>() > out["max"].get<double>()) ||
                        (out.contains("minLength") && out.contains("maxLength") &&
                         out["minLength"].get<std::int64_t>() > out["maxLength"].get<std::int64_t>());
  if (inverted) throw http::fields::invalid("最小值不能大于最大值");
  return out;
}

// The order of checks matters: the label is validated first because later messages begin with it,
// and the value type must be known before the rules can be judged.
Response saveDefinition(Call& c, bool creating) {
  const std::string gameId = c.param("gameId");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    needGame(db, gameId);
    const std::string id = creating ? util::uuid4() : c.param("id");
    json base = creating ? json{{"groupId", ""}, {"rules", json::object()}, {"sortOrder", 0}, {"enabled", true}}
                         : findDef(db, id, gameId);
    if (base.is_null()) throw http::notFound("字段不存在或已被删除");
    json r = merged(base, b);

    const std::string label =
        requiredName(text(r, "label").value_or(""), "label", 100, "请填写字段名称", "字段名称最多 100 个字");
    const std::string control = text(r, "controlType").value_or("");
    const std::string valueType = valueTypeOf(control);
    if (valueType.empty()) throw http::fields::invalid("组件类型无效");
    // Looks at the body rather than the merged record. If a PATCH changes controlType from "text"
    // to "number", the merged record still holds the stored "string", and comparing that would
    // refuse the change.
    if (auto sent = text(b, "valueType"); sent && *sent != valueType)
      throw http::fields::invalid("值类型与组件类型不一致");
    const std::string code = text(r, "code").value_or("");
    if (!keyCode(code)) throw http::fields::invalid(label + "：字段标识须为 1–64 位字母、数字、下划线或连字符");
    const std::string groupId = text(r, "groupId").value_or("");
    // An empty groupId skips the lookup and leaves the field ungrouped. The lookup includes the
    // game, so a group of another game is refused too.
    if (!groupId.empty() && findGroup(db, groupId, gameId).is_null())
      throw http::fields::invalid(label + "：归属分组不存在");
    const auto sort = sortOrder(r).value_or(0);
    // Stored rules are checked again against the new value type. Turning a text field with
    // {"maxLength": 24} into a number therefore fails unless the same request also replaces the
    // rules.
    const json rules = readRules(has(r, "rules") ? r["rules"] : json::object(), valueType);

    if (!creating) {
      // The comparison is exact, so even changing "Rank" to "rank" is refused, although both have
      // the same code_key. The UPDATE below can therefore leave code and code_key alone.
      if (code != base["code"])
        throw http::fields::invalid(label + "：字段标识保存后不能修改");
      const std::string oldType = base["valueType"];
      if (valueType != oldType) {
        // Stored values are of the old type: retyping would make them unreadable.
        if (definitionUsed(db, id))
          throw http::conflict("DEFINITION_IN_USE", label + "：已有账号使用该字段，不能修改值类型，请改为停用后新增字段");
        // Reached only when no account uses the field. Moving between "option" and "option_list"
        // keeps the existing options valid; moving to another type would leave them attached to a
        // field that can't have any.
        auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? LIMIT 1", id);
        if (st.executeStep() && !optionType(valueType))
          throw http::fields::invalid(label + "：含有选项，不能改为非选项类型；请新增字段");
      }
    }
    {
      // Excluding the record's own id lets a PATCH keep its code; on creation the new id matches
      // no row. Comparing lower-case keys makes "Rank" collide with "rank", and finding it here
      // gives a named conflict instead of a failed UNIQUE constraint.
      auto st = query(db, "SELECT 1 FROM attribute_definitions WHERE game_id = ? AND code_key = ? AND id <> ?", gameId,
                      lower(code), id);
      if (st.executeStep()) throw http::conflict("CODE_TAKEN", label + "：字段标识重复");
    }
    // Trims before measuring, so surrounding spaces don't count towards the limit. The limit goes
    // by utf8Length rather than by bytes: "万" takes three bytes in UTF-8.
    auto str = [&](const char* f, std::size_t max, const char* name) {
      std::string v = util::trim(text(r, f).value_or(""));
      if (util::utf8Length(v) > max)
        throw http::fields::invalid(label + "：" + name + "最多 " + std::to_string(max) + " 个字");
      return v;
    };
    const std::string unit = str("unit", 16, "单位"), help = str("helpText", 200, "填写提示");
    // Image fields are stored as neither public nor filterable, and datetime fields as not
    // filterable, whatever the request says. The flag is dropped without an error, so the response
    // may differ from what was sent.
    const bool isPublic = valueType != "image" && flag(r, "isPublic").value_or(false);
    const bool filterable = valueType != "image" && valueType != "datetime" && flag(r, "filterable").value_or(false);
    const bool enabled = flag(r, "enabled").value_or(true);
    const bool intake = flag(r, "requiredOnIntake").value_or(false), listing = flag(r, "requiredOnListing").value_or(false);

    if (creating)
      exec(db,
           "INSERT INTO attribute_definitions (id, game_id, group_id, code, code_key, label, control_type, value_type, "
           "rules, sort_order, enabled, required_on_intake, required_on_listing, is_public, filterable, unit, help_text, "
           "hand_edited) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
           id, gameId, groupId, code, lower(code), label, control, valueType, rules.dump(), sort, enabled, intake,
           listing, isPublic, filterable, unit, help);
    else
      exec(db,
           "UPDATE attribute_definitions SET group_id = ?, label = ?, control_type = ?, value_type = ?, rules = ?, "
           "sort_order = ?, enabled = ?, required_on_intake = ?, required_on_listing = ?, is_public = ?, filterable = ?, "
           "unit = ?, help_text = ?, hand_edited = 1 WHERE id = ? AND game_id = ?",
           groupId, label, control, valueType, rules.dump(), sort, enabled, intake, listing, isPublic, filterable, unit,
           help, id, gameId);
    // Reading the row back returns what was stored, including trimmed texts and flags that were
    // forced off.
    json out = findDef(db, id, gameId);
    return creating ? Response::created(out) : Response::ok(out);
  });
}

Response deleteDefinition(Call& c) {
  const std::string gameId = c.param("gameId"), id = c.param("id");
  return c.app().db().write([&](store::Db& db) {
    json d = findDef(db, id, gameId);
    if (d.is_null()) throw http::notFound("字段不存在或已被删除");
    if (definitionUsed(db, id))
      throw http::conflict("DEFINITION_IN_USE", "已有账号使用字段「" + d["label"].get<std::string>() + "」，不能删除，请改为停用");
    // The options are removed by attribute_id alone; findDef has already confirmed that this
    // definition belongs to the game.
    exec(db, "DELETE FROM attribute_options WHERE attribute_id = ?", id);
    exec(db, "DELETE FROM attribute_definitions WHERE id = ? AND game_id = ?", id, gameId);
    return Response::noContent();
  });
}

// ---- options ----

Response saveOption(Call& c, bool creating) {
  const std::string gameId = c.param("gameId");
  const json& b = http::body::object(c.body());
  return c.app().db().write([&](store::Db& db) {
    needGame(db, gameId);
    const std::string id = creating ? util::uuid4() : c.param("id");
    json base = creating ? json{{"category", ""}, {"enabled", true}, {"sortOrder", 0}} : findOpt(db, id, gameId);
    if (base.is_null()) throw http::notFound("选项不存在或已被删除");
    json r = merged(base, b);
    const std::string attributeId = text(r, "attributeId").value_or("");
    // An absent attributeId becomes "" and ends in the same error as an unknown one. On a PATCH
    // the stored attributeId comes in through the merge.
    json def = findDef(db, attributeId, gameId);
    if (def.is_null()) throw http::fields::invalid("选项所属字段不存在");
    const std::string field = def["label"];
    if (!optionType(def["valueType"])) throw http::fields::invalid(field + "：不是选项类字段，不能添加选项");
    // Neither the parent field nor the code of an existing option can change, which is why the
    // UPDATE writes neither.
    if (!creating && attributeId != base["attributeId"])
      throw http::fields::invalid(field + "：选项不能移到其他字段");
    const auto sort = sortOrder(r, "sortOrder", field + "：选项排序须为 0–1000000000 的整数").value_or(0);
    const std::string label =
        requiredName(text(r, "label").value_or(""), "label", 100, field + "：请填写选项名称", field + "：选项名称最多 100 个字");
    const std::string code = text(r, "code").value_or("");
    if (!keyCode(code)) throw http::fields::invalid(field + "：选项标识格式无效");
    if (!creating && code != base["code"]) throw http::fields::invalid(field + "：选项标识保存后不能修改");
    {
      // Uniqueness is checked within one attribute only, matching UNIQUE (attribute_id, code_key).
      auto st = query(db, "SELECT 1 FROM attribute_options WHERE attribute_id = ? AND code_key = ? AND id <> ?",
                      attributeId, lower(code), id);
      if (st.executeStep()) throw http::conflict("CODE_TAKEN", field + "：选项标识重复");
    }
    const std::string category = util::trim(text(r, "category").value_or(""));
    if (util::utf8Length(category) > 50) throw http::fields::invalid(field + "：选项类别最多 50 个字");
    const bool enabled = flag(r, "enabled").value_or(true);
    if (creating)
      exec(db,
           "INSERT INTO attribute_options (id, game_id, attribute_id, code, code_key, label, category, enabled, "
           "sort_order, hand_edited) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, 1)",
           id, gameId, attributeId, code, lower(code), label, category, enabled, sort);
    else
      exec(db,
           "UPDATE attribute_options SET label = ?, category = ?, enabled = ?, sort_order = ?, hand_edited = 1 WHERE id = ? "
           "AND game_id = ?",
           label, category, enabled, sort, id, gameId);
    json out = findOpt(db, id, gameId);
    return creating ? Response::created(out) : Response::ok(out);
  });
}

}  // namespace

// The form can be read with either of two permissions and sets no workspace, while the writes are
// bound to the platform workspace and carry an audit name. Options get no delete route here;
// setting enabled to false through PATCH is the way to retire one.
void schemaRoutes(app::Api& api) {
  api.get("/games/{gameId}/attribute-form", {.anyOf = {"attributes.view", "account.create"}}, schema);
  const auto P = app::Workspace::Platform;
  api.post("/games/{gameId}/attribute-groups", {.permission = "attribute-groups.manage", .workspace = P, .audit = "attribute-group.create"},
           [](Call& c) { return saveGroup(c, true); });
  api.patch("/games/{gameId}/attribute-groups/{id}", {.permission = "attribute-groups.manage", .workspace = P, .audit = "attribute-group.update"},
            [](Call& c) { return saveGroup(c, false); });
  api.del("/games/{gameId}/attribute-groups/{id}", {.permission = "attribute-groups.manage", .workspace = P, .audit = "attribute-group.delete"},
          deleteGroup);
  api.post("/games/{gameId}/attribute-definitions", {.permission = "attributes.manage", .workspace = P, .audit = "attribute.create"},
           [](Call& c) { return saveDefinition(c, true); });
  api.patch("/games/{gameId}/attribute-definitions/{id}", {.permission = "attributes.manage", .workspace = P, .audit = "attribute.update"},
            [](Call& c) { return saveDefinition(c, false); });
  api.del("/games/{gameId}/attribute-definitions/{id}", {.permission = "attributes.manage", .workspace = P, .audit = "attribute.delete"},
          deleteDefinition);
  api.post("/games/{gameId}/attribute-options", {.permission = "attribute-options.manage", .workspace = P, .audit = "attribute-option.create"},
           [](Call& c) { return saveOption(c, true); });
  api.patch("/games/{gameId}/attribute-options/{id}", {.permission = "attribute-options.manage", .workspace = P, .audit = "attribute-option.update"},
            [](Call& c) { return saveOption(c, false); });
}

}  // namespace qc::catalogue
