/*
 * Decides what importing each sheet row would do, without writing anything itself. classifyEach
 * carries the work: it resolves the row's names through a Catalogue loaded as needed, turns the
 * cells into a form body, has the entry's own readers check it, then compares the result with the
 * accounts that share the login. Each decided row goes to a callback before the next one is read,
 * so an import that writes in the callback affects how later rows are classified. classify
 * collects the decisions, and previewText renders them as JSON. changesFor is the one comparison
 * of row and account, used both for the decision here and for the columns an update writes.
 */
#include "inventory/import/classify.h"

#include <cctype>
#include <cmath>
#include <ctime>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "inventory/money.h"
#include "inventory/states.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory::import {

using store::query;

namespace {

// Folds byte by byte; the cast to unsigned char is needed because tolower is undefined for the
// negative values that UTF-8 bytes can take as plain char.
std::string lower(std::string s) {
  for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Account types are looked up by code alone, so for them id and code hold the same text; games and
// servers have a separate id.
struct Named {
  std::string id, code, name;
};
struct AttributeDef {
  std::string id, label, valueType;
  std::map<std::string, std::string> options;  // label → id
};
struct GameInfo {
  std::string id, name;
  std::vector<Named> types, servers;
  std::map<std::string, AttributeDef> attributes;  // by label
};

// The catalogue the rows name, read once per import.
class Catalogue {
 public:
  explicit Catalogue(store::Db& db) : db_(db) {
    auto st = query(db, "SELECT id, code, name FROM games WHERE enabled <> 0");
    while (st.executeStep()) games_.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString()});
  }
  // Matches the exact name or the code in any letter case, and null means no enabled game fits. A
  // game's types, servers and attributes are queried only when a row first names it.
  const GameInfo* game(const std::string& text) {
    if (text.empty()) return nullptr;
    const Named* found = nullptr;
    for (auto& g : games_)
      if (g.name == text || lower(g.code) == lower(text)) found = &g;
    if (!found) return nullptr;
    auto it = loaded_.find(found->id);
    if (it == loaded_.end()) it = loaded_.emplace(found->id, load(*found)).first;
    return &it->second;
  }

 private:
  GameInfo load(const Named& g) {
    GameInfo info{g.id, g.name, {}, {}, {}};
    auto t = query(db_, "SELECT code, name FROM game_account_types WHERE game_id = ? AND enabled <> 0 ORDER BY sort_order", g.id);
    while (t.executeStep()) info.types.push_back({t.getColumn(0).getString(), t.getColumn(0).getString(), t.getColumn(1).getString()});
    // Only servers an account may hold: enabled, selectable, without selectable servers below.
    auto s = query(db_,
                   "SELECT s.id, s.code, s.name FROM game_servers s WHERE s.game_id = ? AND s.enabled <> 0 AND "
                   "s.selectable <> 0 AND NOT EXISTS (SELECT 1 FROM game_servers c WHERE c.game_id = s.game_id AND "
                   "c.parent_id = s.id AND c.enabled <> 0 AND c.selectable <> 0) ORDER BY s.sort_order",
                   g.id);
    while (s.executeStep()) info.servers.push_back({s.getColumn(0).getString(), s.getColumn(1).getString(), s.getColumn(2).getString()});
    auto d = query(db_, "SELECT id, label, value_type FROM attribute_definitions WHERE game_id = ? AND enabled <> 0", g.id);
    while (d.executeStep())
      info.attributes[d.getColumn(1).getString()] = {d.getColumn(0).getString(), d.getColumn(1).getString(),
                                                     d.getColumn(2).getString(), {}};
    auto o = query(db_,
                   "SELECT d.label, o.id, o.label FROM attribute_options o JOIN attribute_definitions d ON d.id = "
                   "o.attribute_id WHERE d.game_id = ? AND o.enabled <> 0",
                   g.id);
    while (o.executeStep()) {
      // The query does not filter on the definition being enabled, so options whose attribute was
      // not loaded above are dropped here.
      auto it = info.attributes.find(o.getColumn(0).getString());
      if (it != info.attributes.end()) it->second.options[o.getColumn(2).getString()] = o.getColumn(1).getString();
    }
    return info;
  }

  store::Db& db_;
  std::vector<Named> games_;
  // By game id. game() hands out pointers into this map, which stay valid while other games are
  // added because std::map does not move its nodes.
  std::map<std::string, GameInfo> loaded_;
};

// The first match in list order wins, and the pointer lasts as long as the list. The id is
// accepted too, so a sheet may carry ids instead of names.
const Named* pick(const std::vector<Named>& list, const std::string& text) {
  for (auto& n : list)
    if (n.name == text || lower(n.code) == lower(text) || n.id == text) return &n;
  return nullptr;
}

// A time as the sheets write it: "2024-05-01 10:00[:00]", "2024/05/01", or a spreadsheet serial
// day number; local time (UTC+8). Answers ISO 8601 with the offset, or the text unchanged.
std::string instantText(const std::string& t) {
  int y, mo, d, h = 0, mi = 0, s = 0;
  char sep1, sep2;
  std::int64_t epoch = 0;
  bool ok = false;
  // Five fields are the date with its two separators; the time is optional, and its parts keep
  // their zeros when absent. "2024-05-01 10:00" fills seven fields and leaves the seconds at 0.
  if (std::sscanf(t.c_str(), "%d%c%d%c%d %d:%d:%d", &y, &sep1, &mo, &sep2, &d, &h, &mi, &s) >= 5 &&
      (sep1 == '-' || sep1 == '/') && sep1 == sep2 && y > 1900 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, so the local offset comes off afterwards: 10:00 in UTC+8 is
    // 02:00 UTC.
    epoch = static_cast<std::int64_t>(timegm(&tm)) - kLocalOffset;
    ok = true;
  } else if (t.find_first_not_of("0123456789.") == std::string::npos && !t.empty()) {
    const double serial = std::strtod(t.c_str(), nullptr);
    // The bounds keep other digit strings from passing as day numbers: "20240501" is far above
    // them and is returned as it came.
    if (serial > 20000 && serial < 80000) {
      // 25569 is the serial of 1970-01-01. 45413.5 gives 19844.5 days, which is noon on
      // 2024-05-01, local time until the offset is taken off. Rounding absorbs the error of a
      // fractional day held as a double.
      epoch = static_cast<std::int64_t>(std::llround((serial - 25569.0) * 86400.0)) - kLocalOffset;
      ok = true;
    }
  }
  return ok ? util::isoTime(epoch) : t;
}

// Notes or texts that look like they carry a password, or carry the row's own one.
bool mayHoldPassword(const SourceRow& r) {
  static const std::regex words("密码|口令|password|passwd|pwd", std::regex::icase);
  for (const std::string* t : {&r.notes, &r.description, &r.title}) {
    if (t->empty()) continue;
    if (std::regex_search(*t, words)) return true;
    // Passwords under four bytes are not searched for, since such short text would turn up in
    // ordinary notes by chance.
    if (r.password.size() >= 4 && t->find(r.password) != std::string::npos) return true;
  }
  return false;
}

// The form body of the row, so the entry's own checks read it.
json bodyOf(const SourceRow& r, const GameInfo& g, const std::string& type, const std::string& server, bool cost,
            std::string& error) {
  // An empty cell leaves its key out of the body instead of sending an empty value, so a blank in
  // the sheet does not read as a wish to clear the field.
  json b = {{"gameId", g.id}, {"loginAccount", r.loginAccount}};
  if (!type.empty()) b["accountType"] = type;
  if (!server.empty()) b["serverId"] = server;
  if (!r.password.empty()) b["password"] = r.password;
  if (!r.uid.empty()) b["uid"] = r.uid;
  if (!r.realName.empty()) b["realNameStatus"] = r.realName;
  // The flag is the viewer's right to costs; without it the cell is passed over silently and the
  // row still goes on.
  if (!r.cost.empty() && cost) b["costPrice"] = r.cost;
  if (!r.price.empty()) b["sellingPrice"] = r.price;
  if (!r.acquired.empty()) b["recoveryPaidAt"] = instantText(r.acquired);
  if (!r.notes.empty()) b["notes"] = r.notes;
  if (!r.title.empty()) b["productTitle"] = r.title;
  if (!r.description.empty()) b["productDescription"] = r.description;
  json attrs = json::object();
  for (auto& [label, text] : r.extra) {
    auto it = g.attributes.find(label);
    // Extra columns whose label is no enabled attribute of this game are ignored, not refused.
    if (it == g.attributes.end()) continue;
    const AttributeDef& d = it->second;
    if (d.valueType == "number") {
      char* end = nullptr;
      const double x = std::strtod(text.c_str(), &end);
      // The whole text must be a number: "12" passes, while "12x" stops strtod before the end. The
      // loop carries on after a problem, so error ends up holding the last one found, and the
      // caller fails the row on it.
      if (end == text.c_str() || *end) error = "「" + d.label + "」应为数字";
      else attrs[d.id] = x;
    } else if (d.valueType == "boolean") {
      if (text == "是" || text == "否") attrs[d.id] = text == "是";
      else error = "「" + d.label + "」应填是或否";
    } else if (d.valueType == "option" || d.valueType == "option_list") {
      json ids = json::array();
      std::size_t i = 0;
      while (i <= text.size()) {
        std::size_t j = text.find("、", i);
        const std::string part = util::trim(text.substr(i, j == std::string::npos ? std::string::npos : j - i));
        // The separator "、" takes three bytes in UTF-8. After the last part i is set past the end,
        // which stops the loop; "A、、B" gives A and B, as empty parts are skipped.
        i = j == std::string::npos ? text.size() + 1 : j + 3;
        if (part.empty()) continue;
        auto o = d.options.find(part);
        if (o == d.options.end()) error = "「" + d.label + "」没有选项「" + part + "」";
        else ids.push_back(o->second);
      }
      // A single-choice attribute is stored as one id, a list as an array of ids.
      if (!ids.empty()) attrs[d.id] = d.valueType == "option" ? ids[0] : ids;
    } else if (d.valueType == "string" || d.valueType == "datetime") {
      attrs[d.id] = d.valueType == "datetime" ? instantText(text) : text;
    }
  }
  if (!attrs.empty()) b["gameAttributes"] = attrs;
  return b;
}

// Accounts of the tenant with this game and login, oldest first and at most 20. With held set they
// are those the duplicate check counts; without it, exactly the others, which serve as the login's
// history.
std::vector<Target> accountsOf(store::Db& db, const std::string& tenant, const std::string& game,
                               const std::string& login, bool held) {
  std::vector<Target> out;
  auto st = query(db,
                  "SELECT id FROM game_accounts " + db.dialect().indexedBy("game_accounts_login") +
                      "WHERE tenant_id = ? AND game_id = ? AND login_account = ? AND " + (held ? "" : "NOT ") + "(" +
                      states::heldForDuplicateCheckSql() + ") ORDER BY created_at, rid LIMIT 20",
                  tenant, game, login);
  std::vector<std::string> ids;
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  // An id that no longer loads is left out, so the result can be shorter than the id list.
  for (auto& id : ids)
    if (auto s = loadAccount(db, tenant, id)) out.push_back({s->rid, s->hasPassword, std::move(s->record)});
  return out;
}

bool soldState(const std::string& state) { return state.find("售出") != std::string::npos || state == "已售"; }

}  // namespace

// Lists the columns the row would change on the account. With fill, only those the account lacks;
// without it, every given value that differs. The fill list is therefore a subset of the full one,
// which classifyEach relies on when it compares their sizes. Password, notes, product texts and
// game attributes are not compared here.
std::vector<Change> changesFor(const Classified& row, const Target& t, bool fill) {
  std::vector<Change> out;
  const Values& f = row.values;
  const AccountInput& a = t.record;
  auto consider = [&](bool given, bool localEmpty, bool differs, const char* column, const char* label) {
    if (!given || !differs) return;
    if (fill && !localEmpty) return;
    out.push_back({column, label});
  };
  const auto& k = row.sent.keys;
  consider(k.count("accountType"), a.accountType.empty(), f.accountType != a.accountType, "account_type", "账号类型");
  consider(k.count("serverId"), a.serverId.empty(), f.serverId != a.serverId, "server_id", "区服");
  consider(k.count("uid"), a.uid.empty(), f.uid != a.uid, "uid", "UID");
  consider(k.count("realNameStatus"), a.realNameStatus.empty(), f.realNameStatus != a.realNameStatus,
           "real_name_status", "实名状态");
  consider(k.count("costPrice"), !a.cost, f.cost != a.cost, "cost_cents", "回收价");
  consider(k.count("sellingPrice"), !a.price, f.price != a.price, "price_cents", "报价");
  // Compared with acquiredAt because a created account takes its acquisition time from the row's
  // recoveryPaidAt.
  consider(k.count("recoveryPaidAt"), !a.acquiredAt, f.recoveryPaidAt != a.acquiredAt, "acquired_at", "入库时间");
  return out;
}

// Calls each once per row, in file order. The callback may move from the Classified, since nothing
// reads it afterwards. Its src points into rows, so rows must outlive whatever the callback keeps.
void classifyEach(store::Db& db, const Viewer& v, const std::vector<SourceRow>& rows,
                  const std::function<void(Classified&)>& each, std::vector<Missing>& missingOut) {
  Catalogue cat(db);
  std::map<std::pair<std::string, std::string>, int> firstRow;  // game, login → row number
  std::map<std::pair<std::string, std::string>, std::size_t> missingAt;
  // Counts the rows behind each unknown name, in order of first appearance. The second part holds
  // an unknown server or account type, and is empty when the game itself is unknown. The map
  // stores indexes because missingOut may reallocate as it grows.
  auto missing = [&](const std::string& game, const std::string& server) {
    auto key = std::make_pair(game, server);
    auto it = missingAt.find(key);
    if (it == missingAt.end()) {
      it = missingAt.emplace(key, missingOut.size()).first;
      missingOut.push_back({game, server, 0});
    }
    ++missingOut[it->second].rows;
  };
  for (const SourceRow& r : rows) {
    Classified c;
    c.src = &r;
    c.sensitive = mayHoldPassword(r);
    // The user's answers to conflicts come back under this key, and the import computes it afresh,
    // so it may depend only on the file's content and must come out the same in both runs.
    c.key = util::sha256Hex(std::to_string(r.sheetIndex) + "\n" + std::to_string(r.row) + "\n" + r.game + "\n" +
                            r.loginAccount).substr(0, 20);
    auto fail = [&](std::string message) {
      c.status = "失败";
      c.message = std::move(message);
    };
    const GameInfo* g = cat.game(r.game);
    std::string type, server;
    if (!g) {
      missing(r.game.empty() ? "未填写游戏" : r.game, "");
      fail(r.game.empty() ? "缺少游戏" : "系统里没有游戏「" + r.game + "」");
    } else {
      c.gameId = g->id;
      c.gameName = g->name;
      std::string typeText = r.accountType, serverText = r.server;
      // An outside vendor type is the game's account type where it has one by that name, else its server.
      if (!r.vendorType.empty()) {
        // Example: a vendor type that matches one of the game's types replaces the type cell; any
        // other text replaces the server cell and must then match a server.
        if (pick(g->types, r.vendorType)) typeText = r.vendorType;
        else serverText = r.vendorType;
      }
      if (!typeText.empty()) {
        if (auto t = pick(g->types, typeText)) {
          type = t->id;
          c.accountTypeName = t->name;
        } else {
          missing(g->name, typeText);
          fail("系统里没有账号类型「" + typeText + "」");
        }
      }
      // Skipped once the type has failed, so a row reports its first problem only.
      if (!serverText.empty() && c.status.empty()) {
        if (auto s = pick(g->servers, serverText)) {
          server = s->id;
          c.serverName = s->name;
        } else {
          missing(g->name, serverText);
          fail("系统里没有区服「" + serverText + "」");
        }
      }
    }
    if (c.status.empty() && r.loginAccount.empty()) fail("缺少游戏账号");
    if (c.status.empty()) {
      std::string error;
      json body = bodyOf(r, *g, type, server, v.cost, error);
      if (!error.empty()) fail(error);
      else
        try {
          readAccountValues(body, c.values, c.sent, true);
          // The form may be stored with an issue for later, so it must not carry the password in
          // clear; c.sent still has it for the import to seal.
          body.erase("password");
          c.form = std::move(body);
        } catch (const http::ApiError& e) {
          fail(e.message());
        }
    }
    // A failed row leaves before it is entered in firstRow, so a later correct row with the same
    // login is not called its duplicate.
    if (!c.status.empty()) {
      each(c);
      continue;
    }
    // Looked up before the duplicate test so that a duplicate row also carries its targets; during
    // an import these can include the account an earlier row has just created.
    c.targets = accountsOf(db, v.tenantId, c.gameId, r.loginAccount, true);
    const auto login = std::make_pair(c.gameId, r.loginAccount);
    if (auto dup = firstRow.find(login); dup != firstRow.end()) {
      c.status = "冲突";
      c.kind = "文件内重复";
      c.dupOf = dup->second;
      c.message = "与第 " + std::to_string(dup->second) + " 行是同一游戏账号";
    } else if (c.targets.size() > 1) {
      c.status = "冲突";
      c.kind = "命中多个";
      c.message = "匹配到 " + std::to_string(c.targets.size()) + " 个本地账号，请选择对应的账号";
    } else if (c.targets.size() == 1) {
      const Target& t = c.targets[0];
      for (auto& ch : changesFor(c, t, false)) c.differing.push_back(ch.label);
      const auto fills = changesFor(c, t, true);
      // More differences than gaps means some stored value contradicts the row. With a stored
      // price of 100 and no UID, a row giving 120 and a UID has two differences but one fill, so
      // it is a conflict and only the price label is kept.
      if (c.differing.size() > fills.size()) {
        c.status = "冲突";
        c.kind = "信息不一致";
        c.differing.clear();
        for (auto& ch : changesFor(c, t, false))
          if (std::none_of(fills.begin(), fills.end(), [&](const Change& f) { return f.label == ch.label; }))
            c.differing.push_back(ch.label);
        std::string joined;
        for (auto& l : c.differing) joined += (joined.empty() ? "" : "、") + l;
        c.message = "与 " + t.record.number + " 的" + joined + "不一致";
      } else if (!fills.empty() || (!c.sent.password.empty() && !t.hasPassword)) {
        // A missing password alone is enough to reach this. One that differs from the stored
        // password is not detected here.
        c.status = "补全";
        c.message = "补全 " + t.record.number + " 缺少的信息";
      } else {
        // Accounts made by an import are stamped "excel", which is how sending the same file again
        // shows as already imported.
        c.status = t.record.syncSource == "excel" ? "已导入" : "无变化";
        c.message = t.record.number;
      }
    } else {
      c.history = accountsOf(db, v.tenantId, c.gameId, r.loginAccount, false);
      // Neither an earlier account with this login nor a sold state proves the row is a new
      // acquisition, so it is left for a person to link.
      if (!c.history.empty() || soldState(r.state)) {
        c.status = "待关联";
        c.message = !c.history.empty() ? "该游戏账号以前入库过（" + c.history.back().record.number + "），不能确认是否为新收的号"
                                       : "表格里的状态是已售出，不能确认是否还在库";
      } else {
        try {
          Values f = c.values;
          // Runs the new-account checks on a copy, so that a refusal shows up as a failed row
          // already in the preview and c.values stays as it was read.
          checkAccountValues(db, v, f, nullptr, c.sent, "", false);
          c.status = "新建";
          c.message = "新建账号";
        } catch (const http::ApiError& e) {
          fail(e.message());
        }
      }
    }
    // emplace keeps the earliest entry, so a third row with the same login still refers to the
    // first.
    firstRow.emplace(login, r.row);
    each(c);
  }
}

// Holds every decided row in memory at once, unlike the callback form.
Classification classify(store::Db& db, const Viewer& v, const std::vector<SourceRow>& rows) {
  Classification out;
  classifyEach(db, v, rows, [&](Classified& c) { out.rows.push_back(std::move(c)); }, out.missing);
  return out;
}

// Serialises each row as soon as it is decided, so a large file needs no JSON tree of all its
// rows. The totals are known only at the end and are joined on then.
std::string previewText(store::Db& db, const Viewer& v, const std::vector<SourceRow>& source) {
  const bool cost = v.cost;
  json counts = json::object();
  // Every status is seeded with zero: the reader gets them all, and the increment below needs a
  // number already in place.
  for (const char* s : {"新建", "补全", "无变化", "冲突", "待关联", "已导入", "失败"}) counts[s] = 0;
  json missing = json::array();
  int sensitive = 0;
  // The cost is null both when it is absent and when the viewer may not see costs, so the two look
  // the same to the reader.
  auto facts = [&](const std::optional<std::int64_t>& costCents, const std::optional<std::int64_t>& at) {
    return json{{"costPrice", cost && costCents ? json(formatCents(*costCents)) : json(nullptr)},
                {"acquiredAt", at ? json(util::isoTime(*at)) : json(nullptr)}};
  };
  std::string rows = "[";
  std::size_t total = 0;
  std::vector<Missing> missingRows;
  classifyEach(db, v, source, [&](Classified& r) {
    ++total;
    counts[r.status] = counts[r.status].get<int>() + 1;
    if (r.sensitive) ++sensitive;
    const SourceRow& s = *r.src;
    json row = {{"sheet", s.sheet},       {"row", s.row},         {"key", r.key},
                {"number", s.number},     {"game", r.gameName.empty() ? s.game : r.gameName},
                {"accountType", r.accountTypeName.empty() ? s.accountType : r.accountTypeName},
                {"server", r.serverName.empty() ? s.server : r.serverName},
                {"loginAccount", s.loginAccount}, {"state", s.state},
                {"status", r.status},     {"message", r.message}};
    if (r.status == "冲突") {
      json targets = json::array();
      for (auto& t : r.targets) {
        json x = facts(t.record.cost, t.record.acquiredAt);
        x["id"] = t.record.id;
        x["number"] = t.record.number;
        x["status"] = t.record.status;
        targets.push_back(std::move(x));
      }
      json conflict = {{"kind", r.kind}, {"targets", targets}, {"fields", r.differing},
                       {"source", facts(r.values.cost, r.values.recoveryPaidAt)}};
      // Zero means the row repeats no earlier one.
      if (r.dupOf) conflict["dupOf"] = r.dupOf;
      row["conflict"] = std::move(conflict);
    }
    // The text starts as "[", so a length above one means a row is already there and a comma is
    // due.
    if (rows.size() > 1) rows += ',';
    // Invalid UTF-8 from a sheet is replaced; the default handler would throw and lose the whole
    // preview.
    rows += row.dump(-1, ' ', false, json::error_handler_t::replace);
  }, missingRows);
  rows += ']';
  for (auto& m : missingRows) missing.push_back({{"game", m.game}, {"server", m.server}, {"rows", m.rows}});
  json head = {{"total", total}, {"counts", counts}, {"missing", missing}, {"sensitive", sensitive}};
  std::string out = head.dump(-1, ' ', false, json::error_handler_t::replace);
  // Drops the closing brace of the head so the rows can follow as its last member: {"total":2,…}
  // becomes {"total":2,…,"rows":[…]}.
  out.pop_back();
  return out.append(",\"rows\":").append(rows).append("}");
}

}  // namespace qc::inventory::import
