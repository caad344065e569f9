// Account entry and editing: the form's field checks against the game, the tenant's lists and
// the duplicate rule, and the create, update and intake-check handlers that use them.
// Long because the checks are one vocabulary the handlers (and imports) share; the next split is
// the checks into a file of their own once a second writer (the spreadsheet import) uses them.
#include "inventory/entry.h"
#include "operator/entitlements.h"

#include <algorithm>
#include <cmath>
#include <regex>
#include <set>

#include "app/app.h"
#include "catalogue/games.h"
#include "inventory/accounts.h"
#include "inventory/credentials.h"
#include "inventory/handlers.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "inventory/states.h"
#include "util/clock.h"
#include "util/encoding.h"
#include "workbench/activities.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::exec;
using store::query;

namespace {

using http::fields::invalid;

struct Label {
  const char* key;
  const char* label;
};
// Labels of the fields in messages, in the form's order.
const std::vector<Label>& labels() {
  // Besides naming fields in messages, this list is what `readAccountValues` accepts as body keys:
  // a field missing here is refused as unsupported.
  static const std::vector<Label> l = {
      {"gameId", "游戏"}, {"accountType", "账号类型"}, {"serverId", "区服"}, {"loginAccount", "游戏账号"},
      {"uid", "UID"}, {"password", "游戏密码"}, {"realNameStatus", "实名状态"}, {"costPrice", "回收价"},
      {"sellingPrice", "报价"}, {"negotiable", "接受议价"}, {"recoveryEmployeeId", "回收客服"},
      {"recoveryChannelId", "收号渠道"}, {"recoveryPaidAt", "收号付款时间"}, {"distributionTagId", "分发标签"},
      {"tagIds", "账号标签"}, {"boundPhone", "绑定手机"}, {"rebindAt", "换绑时间"}, {"sellerPhone", "卖家手机"},
      {"notes", "账号备注"}, {"productTitle", "商品标题"}, {"productDescription", "商品描述"},
      {"gameAttributes", "游戏资料"}};
  return l;
}

// Falls back to the key itself, so a message can be built for a key without a label.
std::string labelOf(const std::string& key) {
  for (auto& l : labels())
    if (key == l.key) return l.label;
  return key;
}

// A choice left on "no choice".
constexpr const char* kNone = "__none";

// Multi-line texts keep tabs and line breaks.
bool multiLine(const std::string& key) { return key == "notes" || key == "productDescription"; }

http::fields::Field field(const std::string& key) { return {key, labelOf(key)}; }

// A text field: none when absent; null, "" and "__none" all mean unset.
std::optional<std::string> textField(const json& body, const std::string& key, std::size_t maxChars,
                                     bool trimmed = true) {
  // The two empty results differ: no value means the field was not sent and the stored one stays,
  // while an empty string means it was sent to be cleared.
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  if (it->is_null()) return std::string();
  // Numbers are refused too, so prices must be sent as text: "12.50" and not 12.50.
  if (!it->is_string()) throw invalid(labelOf(key) + "格式不正确");
  const std::string& s = it->get_ref<const std::string&>();
  if (s == kNone) return std::string();
  return http::fields::checkText(s, field(key), {.maxChars = maxChars, .multiLine = multiLine(key), .trim = trimmed});
}

// Money as decimal text: at most ten digits and two decimals, never negative.
std::optional<std::int64_t> moneyField(const std::string& text, const std::string& key) {
  return http::fields::checkMoney(text, field(key), {.wholeDigits = 10});
}

// The rebinding day as "YYYY-MM-DD" (the stored instant sent back unchanged is accepted too).
std::optional<std::int64_t> dayField(const std::string& text, const std::string& key) {
  // "YYYY-MM-DD" is exactly 10 characters, so the length tells a day from an instant. Empty text
  // also takes the day path.
  if (text.empty() || text.size() == 10) return http::fields::checkLocalDay(text, field(key));
  try {
    return http::fields::checkInstant(text, field(key));
  } catch (const http::ApiError&) {
    return http::fields::checkLocalDay(text, field(key));  // refused with the day's message
  }
}

// Only null, blank text, "__none" and an empty list count as empty. False and 0 are real values
// and are kept as attributes.
bool emptyValue(const json& v) {
  return v.is_null() || (v.is_string() && (util::trim(v.get<std::string>()).empty() || v == kNone)) ||
         (v.is_array() && v.empty());
}

// Reads the sent fields over the values (the stored ones when editing). A change of game clears
// the account type, server and attributes the body does not send again.
}  // namespace

// Lays the body over `f`, which starts blank for a new account and as the stored values for an
// edit, and notes in `sent` what the body named. It checks form only; whether the values fit the
// game and the tenant is for `checkAccountValues`, which must run after it. A throw can leave `f`
// half changed, so the caller must drop it then.
void readAccountValues(const json& body, Values& f, Sent& sent, bool creating) {
  if (!body.is_object()) throw invalid("请提交账号资料");
  for (auto& [k, _] : body.items()) {
    // `version` is accepted only for an edit, where `updateAccount` compares it with the stored
    // one.
    bool known = k == "password" || (!creating && k == "version");
    for (auto& l : labels()) known = known || k == l.key;
    if (!known) throw invalid("不支持的字段「" + k + "」");
    // Noted even when the value is null or empty: this is how `checkAccountValues` sees that an
    // edit tries to clear a required field.
    sent.keys.insert(k);
  }
  // Must come before the other fields are read. A body with a new game and a new server first
  // drops the old server here, then gets the new one below; in the other order the new server
  // would be lost. Sending the same game again clears nothing.
  if (auto v = textField(body, "gameId", 64); v && *v != f.gameId) {
    f.gameId = *v;
    f.accountType.clear();
    f.serverId.clear();
    f.attributes = json::object();
  }
  // Ties a body key to the member it fills and its length limit, so one loop reads all plain text
  // fields.
  struct Text {
    const char* key;
    std::string Values::*field;
    std::size_t max;
  };
  static const Text texts[] = {
      {"accountType", &Values::accountType, 64},        {"serverId", &Values::serverId, 64},
      {"loginAccount", &Values::loginAccount, 128},     {"uid", &Values::uid, 64},
      {"realNameStatus", &Values::realNameStatus, 16},  {"recoveryEmployeeId", &Values::recoveryEmployeeId, 64},
      {"recoveryChannelId", &Values::recoveryChannelId, 64}, {"distributionTagId", &Values::distributionTagId, 64},
      {"boundPhone", &Values::boundPhone, 32},          {"sellerPhone", &Values::sellerPhone, 32},
      {"notes", &Values::notes, 1000},                  {"productTitle", &Values::productTitle, 200},
      {"productDescription", &Values::productDescription, 10000}};
  // An absent field leaves the member alone; one sent as null or "__none" sets it to "".
  for (auto& t : texts)
    if (auto v = textField(body, t.key, t.max)) f.*t.field = *v;
  // Not trimmed, since spaces can be part of a password. It goes to `sent` and not into the
  // values, so it takes no part in the comparison with the stored account or in the copy to the
  // record.
  if (auto v = textField(body, "password", 128, false)) sent.password = *v;
  if (auto v = textField(body, "costPrice", 0)) f.cost = moneyField(*v, "costPrice");
  if (auto v = textField(body, "sellingPrice", 0)) f.price = moneyField(*v, "sellingPrice");
  if (auto v = textField(body, "recoveryPaidAt", 0)) f.recoveryPaidAt = http::fields::checkInstant(*v, field("recoveryPaidAt"));
  if (auto v = textField(body, "rebindAt", 0)) f.rebindAt = dayField(*v, "rebindAt");
  if (auto n = http::fields::flag(body, field("negotiable"))) f.negotiable = *n;
  if (body.contains("tagIds")) {
    // Once the key is sent, the list replaces the old one as a whole; a sent key that yields no
    // list clears the tags.
    f.tagIds = http::fields::idList(body, field("tagIds"), {.maxItems = 100, .maxLength = 64})
                   .value_or(std::vector<std::string>{});
  }
  // A null here is ignored and clears nothing; attributes are cleared one by one through their own
  // keys.
  if (body.contains("gameAttributes") && !body["gameAttributes"].is_null()) {
    const json& g = body["gameAttributes"];
    if (!g.is_object()) throw invalid("游戏资料格式不正确");
    if (g.size() > 500) throw invalid("游戏资料的项目过多");
    for (auto& [k, v] : g.items()) {
      sent.attributeKeys.insert(k);
      // Attributes are merged by key, not replaced. Stored {a:1, b:2} with sent {a:"", c:3}
      // becomes {b:2, c:3}, while `attributeKeys` holds a and c.
      if (emptyValue(v)) f.attributes.erase(k);
      else f.attributes[k] = v;
    }
  }
}

namespace {

// What decides the checks: the game with its settings, types and servers.
struct Game {
  // For an unknown id these stay false and the sets below stay empty; `checkAccountValues` refuses
  // such a game only when it is newly chosen.
  bool found = false, enabled = false;
  json fieldSettings = json::object();
  // An empty set also means that the game asks for no type; the servers below work the same way.
  std::set<std::string> enabledTypes;
  // Holds the lowest selectable level. A region with an enabled, selectable child is left out and
  // the child is in; once its last such child is disabled, the region itself can be chosen.
  std::set<std::string> selectableServers;
};

Game loadGame(store::Db& db, const std::string& id) {
  Game g;
  {
    auto st = query(db, "SELECT enabled, field_settings FROM games WHERE id = ?", id);
    if (!st.executeStep()) return g;
    g.found = true;
    g.enabled = st.getColumn(0).getInt() == 1;
    // Parsing without exceptions: broken or non-object settings leave the empty object, so the
    // default of each field applies.
    auto fs = json::parse(st.getColumn(1).getString(), nullptr, false);
    if (fs.is_object()) g.fieldSettings = fs;
  }
  auto types = query(db, "SELECT code FROM game_account_types WHERE game_id = ? AND enabled = 1", id);
  while (types.executeStep()) g.enabledTypes.insert(types.getColumn(0).getString());
  // A region with servers of its own is chosen through them.
  auto servers = query(db,
                       "SELECT s.id FROM game_servers s WHERE s.game_id = ? AND s.enabled = 1 AND s.selectable = 1 "
                       "AND NOT EXISTS (SELECT 1 FROM game_servers c WHERE c.game_id = s.game_id AND c.parent_id = s.id "
                       "AND c.enabled = 1 AND c.selectable = 1)",
                       id);
  while (servers.executeStep()) g.selectableServers.insert(servers.getColumn(0).getString());
  return g;
}

// The first rule that applies wins: a field marked `noRequired` is never required whatever the
// settings say, then a boolean `required` in the game's settings, then the catalogue's default. A
// key outside the catalogue is not required.
bool required(const Game& g, const std::string& key) {
  for (auto& f : catalogue::fixedFields()) {
    if (key != f.key) continue;
    if (f.noRequired) return false;
    auto s = g.fieldSettings.find(key);
    if (s != g.fieldSettings.end() && s->is_object() && s->contains("required") && (*s)["required"].is_boolean())
      return (*s)["required"].get<bool>();
    return f.defaultRequired;
  }
  return false;
}

bool exists(store::Db& db, const std::string& sql, const std::string& a, const std::string& b,
            const std::string& c = {}) {
  auto st = c.empty() ? query(db, sql, a, b) : query(db, sql, a, b, c);
  return st.executeStep();
}

// The type is part of the search, so the id of an account tag cannot pass as a recovery channel.
// Deleted items do not count.
bool dictionaryItem(store::Db& db, const std::string& tenant, const std::string& type, const std::string& id) {
  return exists(db, "SELECT 1 FROM dictionary_items WHERE tenant_id = ? AND type = ? AND id = ? AND deleted_at IS NULL",
                tenant, type, id);
}

// How the game describes one attribute: what a value must look like, whether it may be filled in
// now, and whether a new account must have it.
struct Definition {
  std::string label, valueType;
  json rules;
  bool enabled = true, intake = false;
};

std::string numberText(double d) {
  // Prints whole limits without a decimal part: 5.0 gives "5" and 0.5 gives "0.5". Below 1e15 a
  // whole double fits a long long exactly; larger ones are left to the JSON writer.
  if (std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  json j = d;
  return j.dump();
}

// One attribute value against its definition; options and screenshots by what the account may hold.
void checkAttribute(store::Db& db, const std::string& tenant, const std::string& accountId, const std::string& defId,
                    const Definition& d, json& value) {
  const std::string name = "「" + d.label + "」";
  const json& rules = d.rules;
  // A limit that is absent or not a number gives no value, and the checks below then skip it.
  auto rule = [&](const char* k) -> std::optional<double> {
    if (rules.contains(k) && rules[k].is_number()) return rules[k].get<double>();
    return std::nullopt;
  };
  // An option must belong to this very attribute; one of another attribute is refused even though
  // its id exists.
  auto option = [&](const json& v) {
    if (!v.is_string()) throw invalid(name + "的选项无效");
    auto st = query(db, "SELECT enabled FROM attribute_options WHERE id = ? AND attribute_id = ?", v.get<std::string>(),
                    defId);
    if (!st.executeStep()) throw invalid(name + "的选项不属于该属性");
    // An unchanged value does not come this far, so an account can keep an option disabled later.
    // Changing an option list checks all its entries again, the disabled one included.
    if (st.getColumn(0).getInt() != 1) throw invalid(name + "的选项已停用");
  };
  const std::string& t = d.valueType;
  if (t == "string") {
    if (!value.is_string()) throw invalid(name + "应为文字");
    // The encoding is checked first because the length below is counted in characters: three
    // Chinese characters count as 3, not as their 9 bytes.
    if (!util::validUtf8(value.get<std::string>()) || http::fields::hasControl(value.get<std::string>(), true))
      throw invalid(name + "不能包含控制字符");
    const std::size_t n = util::utf8Length(value.get<std::string>());
    if (auto mn = rule("minLength"); mn && double(n) < *mn) throw invalid(name + "最少 " + numberText(*mn) + " 个字");
    if (auto mx = rule("maxLength"); mx && double(n) > *mx) throw invalid(name + "最多 " + numberText(*mx) + " 个字");
    // Applies besides the attribute's own limit, also when that one is higher or missing.
    if (n > 10000) throw invalid(name + "最多 10000 个字");
  } else if (t == "number") {
    if (!value.is_number()) throw invalid(name + "应为数字");
    const double x = value.get<double>();
    if (!std::isfinite(x)) throw invalid(name + "应为数字");
    if (rules.value("integer", false) && std::floor(x) != x) throw invalid(name + "应为整数");
    if (auto mn = rule("min"); mn && x < *mn) throw invalid(name + "不能小于 " + numberText(*mn));
    if (auto mx = rule("max"); mx && x > *mx) throw invalid(name + "不能大于 " + numberText(*mx));
  } else if (t == "boolean") {
    if (!value.is_boolean()) throw invalid(name + "应为是或否");
  } else if (t == "option") {
    option(value);
  } else if (t == "option_list") {
    if (!value.is_array()) throw invalid(name + "的选项无效");
    json unique = json::array();
    // Repeated options are dropped and the first place is kept: [a, b, a] is stored as [a, b].
    // This is why the value is passed by a reference that can be changed.
    for (auto& e : value) {
      option(e);
      if (std::find(unique.begin(), unique.end(), e) == unique.end()) unique.push_back(e);
    }
    value = unique;
  } else if (t == "datetime") {
    // The type is tested first so that `get` is not called on something that is no string. The
    // error of `checkInstant` is caught to answer with the attribute's own message.
    bool valid = value.is_string();
    try {
      valid = valid && http::fields::checkInstant(value.get<std::string>(), {defId, d.label});
    } catch (const http::ApiError&) {
      valid = false;
    }
    if (!valid) throw invalid(name + "应为有效的日期时间");
  } else if (t == "image") {
    // The value is a list of screenshot ids, and each must belong to this account. A new account
    // has no id yet, so no image can be given for it.
    if (!value.is_array() || value.size() > 9) throw invalid(name + "最多 9 张图片");
    if (accountId.empty()) throw invalid(name + "的图片须在保存账号后上传");
    for (auto& e : value)
      if (!e.is_string() ||
          !exists(db, "SELECT 1 FROM account_screenshots WHERE tenant_id = ? AND account_id = ? AND id = ?", tenant,
                  accountId, e.get<std::string>()))
        throw invalid(name + "的图片不属于该账号");
  } else {
    // A type not handled above is refused, so no value is stored unchecked; a new type needs a
    // branch of its own here.
    throw invalid(name + "的类型无法识别");
  }
}

// The checks of the values against the game, the catalogue and the tenant. `before` is the
// stored account when editing: what it already holds unchanged is accepted as it is.
}  // namespace

// Throws at the first failed check, in the order of the code, so a user sees one message at a
// time. It changes `f` only where an option list loses its repeats. Call it after
// `readAccountValues`, inside the write that saves the values.
void checkAccountValues(store::Db& db, const Viewer& v, Values& f, const Values* before, const Sent& sent,
                        const std::string& accountId, bool hasPassword) {
  const bool creating = before == nullptr;
  // A new account counts as a change of game, which makes `changed` true for every field.
  const bool gameChanged = creating || f.gameId != before->gameId;
  // For a new account this refers to `f` itself, so comparing the two finds no difference; only
  // `gameChanged` gets the values checked then.
  const Values& b = creating ? f : *before;
  auto changed = [&](bool differs) { return gameChanged || differs; };

  if (f.gameId.empty()) throw invalid("请选择游戏");
  const Game g = loadGame(db, f.gameId);
  // An account whose game was disabled later can still be edited as long as it keeps that game.
  if (gameChanged && (!g.found || !g.enabled)) throw invalid("游戏不存在或已停用");

  if (changed(f.accountType != b.accountType)) {
    // After a change of game the type is empty unless it was sent again, so the user has to choose
    // one here if the new game has any.
    if (f.accountType.empty() && !g.enabledTypes.empty()) throw invalid("请选择账号类型");
    if (!f.accountType.empty() && !g.enabledTypes.count(f.accountType)) throw invalid("账号类型不属于该游戏或已停用");
  }
  if (changed(f.serverId != b.serverId)) {
    if (f.serverId.empty() && !g.selectableServers.empty()) throw invalid("请选择区服");
    if (!f.serverId.empty() && !g.selectableServers.count(f.serverId)) throw invalid("区服不属于该游戏或不可录号");
  }
  // An edit that does not send the login is not held up by it; one that sends it empty is refused.
  if ((creating || sent.keys.count("loginAccount")) && f.loginAccount.empty()) throw invalid("请填写游戏账号");
  if (changed(f.realNameStatus != b.realNameStatus) && !f.realNameStatus.empty() && f.realNameStatus != "可二次" &&
      f.realNameStatus != "不可二次" && f.realNameStatus != "包人脸")
    throw invalid("实名状态只能是可二次、不可二次或包人脸");

  // Required fixed fields of the game: all of them for a new account, the sent ones when editing.
  auto mustFill = [&](const char* key, bool empty) {
    if (!empty || !required(g, key)) return;
    if (creating || sent.keys.count(key)) throw invalid("请填写" + labelOf(key));
  };
  mustFill("uid", f.uid.empty());
  // Not done through `mustFill`, because the password is not among the values and a stored one
  // also satisfies the rule.
  if (sent.password.empty() && !hasPassword && (creating || sent.keys.count("password")) && required(g, "password"))
    throw invalid("请填写游戏密码");
  mustFill("realNameStatus", f.realNameStatus.empty());
  // Who may not see the recovery price cannot be made to fill it in.
  if (v.cost) mustFill("costPrice", !f.cost);
  // Tests for a missing price, not for a price of zero.
  mustFill("sellingPrice", !f.price);
  mustFill("recoveryEmployeeId", f.recoveryEmployeeId.empty());
  mustFill("recoveryChannelId", f.recoveryChannelId.empty());
  mustFill("recoveryPaidAt", !f.recoveryPaidAt);
  mustFill("distributionTagId", f.distributionTagId.empty());
  mustFill("tagIds", f.tagIds.empty());
  mustFill("boundPhone", f.boundPhone.empty());
  mustFill("sellerPhone", f.sellerPhone.empty());
  mustFill("notes", f.notes.empty());
  mustFill("productTitle", f.productTitle.empty());
  mustFill("productDescription", f.productDescription.empty());

  // Checked only when the employee changes, so an account may keep someone who is no longer a
  // member. A membership flagged as admin is not accepted.
  if (!f.recoveryEmployeeId.empty() && changed(f.recoveryEmployeeId != b.recoveryEmployeeId) &&
      !exists(db, "SELECT 1 FROM memberships WHERE tenant_id = ? AND user_id = ? AND is_admin = 0", v.tenantId,
              f.recoveryEmployeeId))
    throw invalid("回收客服不是本公司的员工");
  if (!f.recoveryChannelId.empty() && changed(f.recoveryChannelId != b.recoveryChannelId) &&
      !dictionaryItem(db, v.tenantId, "recovery_channel", f.recoveryChannelId))
    throw invalid("收号渠道不存在或已删除");
  if (!f.distributionTagId.empty() && changed(f.distributionTagId != b.distributionTagId) &&
      !dictionaryItem(db, v.tenantId, "distribution_tag", f.distributionTagId))
    throw invalid("分发标签不存在或已删除");
  for (auto& t : f.tagIds) {
    // Tags are compared one by one. An account holding a deleted tag can keep it and get another;
    // only the added tag must still exist. A change of game makes no difference, as tags belong to
    // the tenant.
    const bool held = before && std::find(before->tagIds.begin(), before->tagIds.end(), t) != before->tagIds.end();
    if (!held && !dictionaryItem(db, v.tenantId, "account_tag", t)) throw invalid("账号标签不存在或已删除");
  }

  // Attributes by the game's schema: what changed is checked, what the game requires on intake
  // must be there for a new account.
  std::map<std::string, Definition> defs;
  {
    // Disabled definitions are loaded too, so that the message can tell "disabled" from "not of
    // this game". An attribute without a group counts as being in an enabled one; an enabled
    // attribute in a disabled group counts as disabled.
    auto st = query(db,
                    "SELECT d.id, d.label, d.value_type, d.rules, CASE WHEN d.enabled <> 0 AND COALESCE(g.enabled, 1) <> 0 THEN 1 ELSE 0 END, "
                    "d.required_on_intake FROM attribute_definitions d LEFT JOIN attribute_groups g ON g.id = "
                    "d.group_id WHERE d.game_id = ?",
                    f.gameId);
    while (st.executeStep()) {
      Definition d;
      d.label = st.getColumn(1).getString();
      d.valueType = st.getColumn(2).getString();
      // Rules that cannot be read become an empty object, which sets no limits.
      d.rules = json::parse(st.getColumn(3).getString(), nullptr, false);
      if (!d.rules.is_object()) d.rules = json::object();
      d.enabled = st.getColumn(4).getInt() == 1;
      d.intake = st.getColumn(5).getInt() == 1;
      defs[st.getColumn(0).getString()] = std::move(d);
    }
  }
  // Only the sent keys are looked at; stored attributes the body leaves out are not checked again.
  for (auto& key : sent.attributeKeys) {
    if (!f.attributes.contains(key)) continue;  // cleared
    // A form that sends everything back can thus be saved although an attribute was disabled
    // meanwhile. `contains` has to come before the comparison, since reading a missing key of a
    // const object is not allowed.
    if (!gameChanged && b.attributes.contains(key) && b.attributes[key] == f.attributes[key]) continue;
    auto it = defs.find(key);
    if (it == defs.end()) throw invalid("游戏资料「" + key + "」不属于该游戏");
    if (!it->second.enabled) throw invalid("「" + it->second.label + "」已停用，不能填写");
    // The stored element itself is passed, so a list cleaned of repeats is what gets saved.
    checkAttribute(db, v.tenantId, accountId, key, it->second, f.attributes[key]);
  }
  if (creating)
    for (auto& [id, d] : defs)
      // Images belong to a saved account, so they cannot be asked for on intake.
      if (d.enabled && d.intake && d.valueType != "image" && !f.attributes.contains(id))
        throw invalid("请填写" + d.label);
}

// Throws when another account of the tenant with the same game and login is still held, naming the
// newest one. Accounts outside the held states do not block, so a login can be entered again
// later. A new account passes an empty `selfId`, which leaves out no row, as ids are UUIDs.
void refuseDuplicate(store::Db& db, const std::string& tenant, const Values& f, const std::string& selfId) {
  auto st = query(db,
                  "SELECT number, status FROM game_accounts WHERE tenant_id = ? AND game_id = ? AND "
                  "login_account = ? AND id <> ? AND " + states::heldForDuplicateCheckSql() +
                      " ORDER BY created_at DESC, rid DESC LIMIT 1",
                  tenant, f.gameId, f.loginAccount, selfId);
  if (st.executeStep())
    throw http::conflict("ACCOUNT_DUPLICATE", "该游戏账号已在库，编码 " + st.getColumn(0).getString() + "（" +
                                                  st.getColumn(1).getString() + "），不能重复录入");
}

namespace {

// The form's fields carry the same names in the values and in the record.
template <class From, class To>
void copyFormFields(const From& f, To& a) {
  // Used in both directions, from values to record and back. A new form field must be added here
  // and to `formColumns`: without this line an edit would start from a blank value, and without
  // the column the change would not be written.
  a.gameId = f.gameId;
  a.accountType = f.accountType;
  a.serverId = f.serverId;
  a.loginAccount = f.loginAccount;
  a.uid = f.uid;
  a.realNameStatus = f.realNameStatus;
  a.cost = f.cost;
  a.price = f.price;
  a.negotiable = f.negotiable;
  a.boundPhone = f.boundPhone;
  a.sellerPhone = f.sellerPhone;
  a.rebindAt = f.rebindAt;
  a.recoveryEmployeeId = f.recoveryEmployeeId;
  a.recoveryChannelId = f.recoveryChannelId;
  a.recoveryPaidAt = f.recoveryPaidAt;
  a.distributionTagId = f.distributionTagId;
  a.tagIds = f.tagIds;
  a.productTitle = f.productTitle;
  a.productDescription = f.productDescription;
  a.notes = f.notes;
  a.attributes = f.attributes;
}

AccountInput inputOf(const Values& f) {
  // Fills only the form's fields; id, tenant, number, states and times keep their defaults until
  // the caller sets them.
  AccountInput a;
  copyFormFields(f, a);
  return a;
}

Values valuesOf(const AccountInput& a) {
  Values f;
  copyFormFields(a, f);
  return f;
}

// The columns an edit of the form writes.
const std::vector<std::string_view>& formColumns() {
  // Status, number, creator and the like are left out on purpose: `updateAccount` builds a record
  // in which they are blank, and listing them here would have them overwritten.
  static const std::vector<std::string_view> c = {
      "game_id", "account_type", "server_id", "login_account", "uid", "real_name_status", "cost_cents",
      "price_cents", "negotiable", "bound_phone", "seller_phone", "rebind_at", "recovery_employee_id",
      "recovery_channel_id", "recovery_paid_at", "distribution_tag_id", "tag_ids", "product_title",
      "product_description", "notes", "attributes"};
  return c;
}

json accountAnswer(store::Db& db, const Viewer& v, std::int64_t rid, std::int64_t now) {
  // Reads the saved row back for this viewer, so the answer shows what was stored and not what was
  // sent.
  return loadAccounts(db, v, {rid}, now, true).at(0);
}


}  // namespace

Response createAccount(Call& c) {
  const Viewer v = viewerOf(c);
  const json& body = c.body();
  Values f;
  Sent sent;
  // Form errors and a forbidden recovery price are answered before the write begins.
  readAccountValues(body, f, sent, true);
  if (f.cost && !v.cost) throw http::forbidden("没有回收价权限，不能填写回收价");
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // No account id and no stored password yet: image attributes are refused, and a required
    // password must be in this body.
    checkAccountValues(db, v, f, nullptr, sent, "", false);
    // Taking the number first makes entries of one tenant one at a time (on PostgreSQL too), so
    // the duplicate check sees an entry that committed meanwhile.
    std::string number = nextNumber(db, v.tenantId);
    refuseDuplicate(db, v.tenantId, f, "");
    operator_::checkAccountRoom(db, v.tenantId);
    AccountInput a = inputOf(f);
    a.id = util::uuid4();
    a.tenantId = v.tenantId;
    a.number = std::move(number);
    a.createdBy = v.actorId;
    a.status = "待上架";
    a.accountStatus = "正常";
    a.recoveryStatus = "已完成";
    a.dataSource = "manual";
    a.createdAt = a.updatedAt = now;
    a.stockedAt = now;
    // Entered by hand: taken in when paid for, else when entered.
    a.acquiredAt = f.recoveryPaidAt ? *f.recoveryPaidAt : now;
    // Set only when one was given, so "no password" stays distinct from an empty one.
    if (!sent.password.empty()) a.password = sent.password;
    const std::int64_t rid = insertAccount(db, a, key);
    workbench::recordActivity(db, rid, "stock", now, {.actorId = v.actorId});
    // The audit entry carries the number and the game, but neither login nor password.
    c.audit("account.create", a.id, {{"number", a.number}, {"gameId", a.gameId}});
    return Response::created({{"id", a.id}, {"account", accountAnswer(db, v, rid, now)}});
  });
}

Response updateAccount(Call& c) {
  const Viewer v = viewerOf(c);
  // A copy, because the masked login may have to be taken out below.
  json body = c.body();
  // Without the key the form only ever saw the masked login: sent back, it keeps the stored one.
  if (body.is_object() && !v.credentials && body.value("loginAccount", json()) == json("***")) body.erase("loginAccount");
  if (!body.is_object()) throw invalid("请提交账号资料");
  // The key alone is refused, even with the unchanged price, so a form for users without this
  // permission must leave the field out.
  if (body.contains("costPrice") && !v.cost) throw http::forbidden("没有回收价权限，不能修改回收价");
  const std::string key = c.app().credentialKey();
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Loaded inside the write, so the owner, void and version checks and the new values all rest
    // on the same stored state.
    auto s = loadAccount(db, v.tenantId, c.param("id"));
    if (!s) throw http::notFound("账号不存在或已被删除");
    const AccountInput& stored = s->record;
    if (!v.admin && stored.createdBy != v.actorId) throw http::forbidden("只能修改自己录入的账号");
    if (stored.accountStatus == states::kVoid) throw http::conflict("ACCOUNT_VOID", "作废号不能修改");
    // Compared only when the body sends it; a version that is not an integer is answered as a
    // conflict too.
    if (body.contains("version") &&
        (!body["version"].is_number_integer() || body["version"].get<std::int64_t>() != s->version))
      throw http::conflict("VERSION_CONFLICT", "账号已被他人修改，请刷新后重试");
    // Two copies are needed: `f` takes the changes while `before` stays as stored, since the
    // checks let unchanged values pass.
    const Values before = valuesOf(stored);
    Values f = before;
    Sent sent;
    readAccountValues(body, f, sent, false);
    checkAccountValues(db, v, f, &before, sent, stored.id, s->hasPassword);
    // Runs only if the game or login changes on an account that is itself held. Correcting the
    // notes of an account never fails because of a duplicate.
    if (states::heldForDuplicateCheck(stored.status, stored.accountStatus) &&
        (f.gameId != before.gameId || f.loginAccount != before.loginAccount))
      refuseDuplicate(db, v.tenantId, f, stored.id);
    AccountInput a = inputOf(f);
    a.id = stored.id;
    a.tenantId = v.tenantId;
    ChangeContext logged(db, s->rid, "账号编辑", "", operatorOf(c));
    updateColumns(db, s->rid, a, formColumns(), now);
    // An empty password means "leave it": the stored credential is not touched, and the form
    // cannot clear it.
    if (!sent.password.empty()) storeCredential(db, s->rid, v.tenantId, key, sent.password);
    reindexAccount(db, a, s->rid);
    // Records which fields were sent, not their values. A masked login was removed above and is
    // not listed.
    c.audit("account.update", stored.id, {{"fields", app::fieldNames(body)}});
    return Response::ok({{"account", accountAnswer(db, v, s->rid, now)}});
  });
}

Response intakeCheck(Call& c) {
  const std::string tenant = c.tenantId();
  // Trimmed as `textField` trims the saved login, so the exact comparison in the query can match.
  const std::string game = util::trim(c.query("gameId").value_or(""));
  const std::string login = util::trim(c.query("loginAccount").value_or(""));
  json active = nullptr, history = json::array();
  // An incomplete query is answered as "nothing found" without a read, so the form can ask while
  // the user is still typing.
  if (game.empty() || login.empty()) return Response::ok({{"active", active}, {"history", history}});
  c.app().db().read([&](store::Db& db) {
    // Looks at the newest 50 entries only and just informs the user; what decides on saving is
    // `refuseDuplicate`.
    auto st = query(db,
                    "SELECT id, number, status, account_status FROM game_accounts " +
                        db.dialect().indexedBy("game_accounts_login") +
                        "WHERE tenant_id = ? AND game_id = ? AND login_account = ? ORDER BY created_at DESC, rid DESC "
                    "LIMIT 50",
                    tenant, game, login);
    while (st.executeStep()) {
      json row = {{"id", st.getColumn(0).getString()},
                  {"number", st.getColumn(1).getString()},
                  {"status", st.getColumn(2).getString()},
                  {"accountStatus", st.getColumn(3).getString()}};
      const bool held = states::heldForDuplicateCheck(row["status"].get<std::string>(),
                                                      row["accountStatus"].get<std::string>());
      // The newest held entry becomes `active`, and all others go to the history in their order.
      // With the rows sold, held, held from new to old, the second is active and the first and
      // third are history.
      if (held && active.is_null()) active = std::move(row);
      else history.push_back(std::move(row));
    }
  });
  return Response::ok({{"active", active}, {"history", history}});
}

}  // namespace qc::inventory
