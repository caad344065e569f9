// The import template: per game a fill-in sheet (a title naming the game, the headings, list
// validation from the options sheet), an options sheet and an instructions sheet.
#include <sodium.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "app/app.h"
#include "catalogue/games.h"
#include "inventory/import/import.h"

namespace qc::inventory::import {

using store::query;

namespace {

// One column of a fill-in sheet. Its options go to the options sheet and normally back the
// dropdown too. Its note is printed on the instructions sheet, and templateWorkbook also reads it:
// a note containing 可多选 switches the dropdown off.
struct Column {
  std::string heading;
  std::vector<std::string> options;  // a list to choose from, or none
  std::string note;
};

// The order of columns is the order on the fill-in sheet, starting at A.
struct GameSheet {
  std::string id, code, name;
  std::vector<Column> columns;
};

// Fixed fields the template can carry, by the headings the import reads.
struct Fixed {
  // Compared with the keys of catalogue::fixedFields(). A catalogue field whose key has no entry
  // in this table gets no column, even when a game requires it.
  const char* key;
  const char* heading;
};
const std::vector<Fixed>& fixedColumns() {
  static const std::vector<Fixed> f = {{"uid", "UID"},           {"realNameStatus", "实名状态"},
                                       {"costPrice", "回收价"},  {"sellingPrice", "报价"},
                                       {"recoveryPaidAt", "收号付款时间"}, {"notes", "账号备注"},
                                       {"productTitle", "商品标题"}, {"productDescription", "商品描述"}};
  return f;
}

// Decides in three steps: noRequired wins over everything, then a boolean "required" in the game's
// own settings, then the catalogue default. The type checks come before get<bool>() because that
// call throws on a value of another type.
bool requiredFixed(const json& settings, const catalogue::FixedField& f) {
  if (f.noRequired) return false;
  auto s = settings.find(f.key);
  if (s != settings.end() && s->is_object() && s->contains("required") && (*s)["required"].is_boolean())
    return (*s)["required"].get<bool>();
  return f.defaultRequired;
}

// Gives the enabled games whose code was asked for, in name order and not in the order of codes. A
// code with no enabled game is left out without an error, so the caller has to compare the counts.
std::vector<GameSheet> loadSheets(store::Db& db, const std::vector<std::string>& codes, bool cost) {
  std::vector<GameSheet> out;
  auto st = query(db, "SELECT id, code, name, field_settings FROM games WHERE enabled <> 0 ORDER BY name, id");
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> games;
  while (st.executeStep())
    games.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                       st.getColumn(3).getString());
  for (auto& [id, code, name, settingsText] : games) {
    if (std::find(codes.begin(), codes.end(), code) == codes.end()) continue;
    GameSheet g{id, code, name, {}};
    // Parsing runs with exceptions off: broken text gives a discarded value, which is not an
    // object, so the next line turns it into empty settings and requiredFixed falls back to the
    // defaults.
    json settings = json::parse(settingsText, nullptr, false);
    if (!settings.is_object()) settings = json::object();
    g.columns.push_back({"来源编号", {}, "你自己的编号，选填，便于对照"});
    std::vector<std::string> types, servers;
    auto t = query(db, "SELECT name FROM game_account_types WHERE game_id = ? AND enabled <> 0 ORDER BY sort_order", id);
    while (t.executeStep()) types.push_back(t.getColumn(0).getString());
    // Lists only the lowest selectable level. A parent with an enabled, selectable child is left
    // out in favour of that child; a parent whose children are all disabled or unselectable is
    // offered itself.
    auto s = query(db,
                   "SELECT s.name FROM game_servers s WHERE s.game_id = ? AND s.enabled <> 0 AND s.selectable <> 0 AND "
                   "NOT EXISTS (SELECT 1 FROM game_servers c WHERE c.game_id = s.game_id AND c.parent_id = s.id AND "
                   "c.enabled <> 0 AND c.selectable <> 0) ORDER BY s.parent_id, s.sort_order",
                   id);
    while (s.executeStep()) servers.push_back(s.getColumn(0).getString());
    // With no enabled types the column is dropped, as is the server column below, because a
    // dropdown needs at least one option. The later columns then move left, so a column's position
    // differs from game to game.
    if (!types.empty()) g.columns.push_back({"账号类型", types, "必填，从下拉选择"});
    if (!servers.empty()) g.columns.push_back({"区服", servers, "必填，从下拉选择"});
    g.columns.push_back({"游戏账号", {}, "必填；同游戏同账号按已有账号处理"});
    g.columns.push_back({"游戏密码", {}, "加密保存"});
    // The catalogue's order sets the order of these columns; fixedColumns() only supplies the
    // headings.
    for (auto& f : catalogue::fixedFields()) {
      if (!requiredFixed(settings, f)) continue;
      for (auto& fx : fixedColumns()) {
        // Without the cost permission the 回收价 column is left out even where the game requires it.
        if (std::strcmp(fx.key, f.key) != 0 || (!cost && std::strcmp(f.key, "costPrice") == 0)) continue;
        Column c{fx.heading, {}, "必填"};
        if (std::strcmp(f.key, "realNameStatus") == 0) c.options = {"可二次", "不可二次", "包人脸"};
        if (std::strcmp(f.key, "costPrice") == 0 || std::strcmp(f.key, "sellingPrice") == 0) c.note = "必填，金额，最多两位小数";
        if (std::strcmp(f.key, "recoveryPaidAt") == 0) c.note = "必填，如 2024-05-01 10:00";
        g.columns.push_back(std::move(c));
      }
    }
    // The LEFT JOIN keeps attributes without a group, and COALESCE gives those -1, which sorts
    // them ahead of groups numbered from 0.
    auto d = query(db,
                   "SELECT d.id, d.label, d.value_type FROM attribute_definitions d LEFT JOIN attribute_groups gr ON "
                   "gr.id = d.group_id WHERE d.game_id = ? AND d.enabled <> 0 AND d.required_on_intake <> 0 AND "
                   "d.value_type <> 'image' ORDER BY COALESCE(gr.sort_order, -1), d.sort_order, d.id",
                   id);
    std::vector<std::tuple<std::string, std::string, std::string>> defs;
    while (d.executeStep()) defs.emplace_back(d.getColumn(0).getString(), d.getColumn(1).getString(), d.getColumn(2).getString());
    for (auto& [defId, label, type] : defs) {
      Column c{label, {}, "必填"};
      if (type == "option" || type == "option_list") {
        auto o = query(db, "SELECT label FROM attribute_options WHERE attribute_id = ? AND enabled <> 0 ORDER BY sort_order", defId);
        while (o.executeStep()) c.options.push_back(o.getColumn(0).getString());
        if (type == "option_list") {
          // The words 可多选 in this note are what templateWorkbook searches for, so rewording the
          // note would bring back the single-choice dropdown.
          c.note = "必填，可多选，用「、」分隔";
          // A list check would refuse a second choice; the options sheet still lists them.
          g.columns.push_back({label, {}, c.note});
          g.columns.back().options = std::move(c.options);
          g.columns.back().note += "（选项见选项页）";
          // The column has already been added and its options moved out of c, so the shared
          // push_back below must not run for it.
          continue;
        }
      } else if (type == "boolean") {
        c.options = {"是", "否"};
      } else if (type == "number") {
        c.note = "必填，数字";
      }
      g.columns.push_back(std::move(c));
    }
    g.columns.push_back({"库存状态", {"待上架", "已上架", "出售中", "已售出"}, "选填；已售出的行不计入库存，需确认后处理"});
    out.push_back(std::move(g));
  }
  return out;
}

// Cuts after a number of characters, not bytes, taking each UTF-8 length from the lead byte, so
// that no character is split. For "游戏ab" and 3 characters, i goes 3, 6, 7 and seven bytes are
// kept. If a broken last character pushes i past the end, substr stops at the end.
std::string cut(const std::string& s, std::size_t chars) {
  std::size_t n = 0, i = 0;
  while (i < s.size() && n < chars) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++n;
  }
  return s.substr(0, i);
}

// Makes a sheet name within Excel's limit of 31 characters and without the characters it forbids.
// The apostrophe is replaced as well, since the name is later put between apostrophes in the
// validation formula. With the two-character suffixes used here the longest first try is 26 + 1 +
// 2 = 29.
std::string sheetName(const std::string& game, const char* suffix, std::set<std::string>& used) {
  std::string clean;
  for (char ch : game) clean += std::string("[]:*?/\\'").find(ch) == std::string::npos ? ch : '_';
  std::string name = cut(clean, 26) + "-" + suffix;
  // Games with the same name, or the same first 26 characters, get a counter: a second "A" becomes
  // "A2-填写". Cutting at 23 makes room for the digits.
  for (int n = 2; used.count(name); ++n) name = cut(clean, 23) + std::to_string(n) + "-" + suffix;
  used.insert(name);
  return name;
}

// Turns a zero-based column index into Excel letters. There is no zero digit in that system, hence
// the ++col at the start and the col - 1 in each step: 0 gives A, 25 gives Z, and 26 becomes 27,
// which yields A, then (27 - 1) / 26 = 1 yields another A, so AA.
std::string columnLetters(int col) {
  std::string s;
  for (++col; col > 0; col = (col - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (col - 1) % 26));
  return s;
}

}  // namespace

// Lists the games to choose from: enabled ones with at least one enabled account type. The
// attribute count uses the same conditions as the attribute query in loadSheets, so it equals the
// attribute columns of the sheet; change both together. The account count covers this tenant only.
json templateGames(store::Db& db, const std::string& tenantId) {
  json items = json::array();
  auto st = query(db,
                  "SELECT g.id, g.code, g.name, (SELECT COUNT(*) FROM attribute_definitions d WHERE d.game_id = g.id AND "
                  "d.enabled <> 0 AND d.required_on_intake <> 0 AND d.value_type <> 'image'), (SELECT COUNT(*) FROM "
                  "game_accounts a WHERE a.tenant_id = ? AND a.game_id = g.id) FROM games g WHERE g.enabled <> 0 AND "
                  "EXISTS (SELECT 1 FROM game_account_types t WHERE t.game_id = g.id AND t.enabled <> 0) ORDER BY g.name, g.id",
                  tenantId);
  while (st.executeStep())
    items.push_back({{"code", st.getColumn(1).getString()},
                     {"name", st.getColumn(2).getString()},
                     {"attributes", st.getColumn(3).getInt64()},
                     {"accounts", st.getColumn(4).getInt64()}});
  return {{"items", items}};
}

// Loads the games, writes the workbook to a temporary file, reads it back and answers it as base64
// inside JSON. The database read is over before any file work starts.
http::Response templateWorkbook(app::Call& c, const std::vector<std::string>& codes) {
  if (codes.empty()) throw http::fields::invalid("请选择游戏");
  if (codes.size() > 50) throw http::fields::invalid("一次最多选择 50 个游戏");
  const bool cost = c.principal().can("account.cost");
  std::vector<GameSheet> games;
  c.app().db().read([&](store::Db& db) { games = loadSheets(db, codes, cost); });
  // Catches the codes loadSheets left out. A code sent twice is refused here as well, because it
  // counts twice in codes but is loaded once.
  if (games.size() != codes.size()) throw http::fields::invalid("所选游戏不存在或已停用");
  // libxlsxwriter writes only to files: a private temporary file, read back and removed.
  const std::string dir = c.app().config().dataDir;
  // mkstemp replaces the XXXXXX in place, so path must be a writable string and holds the real
  // name only after the call. The descriptor is closed at once because libxlsxwriter opens the
  // file by its path.
  std::string path = dir + "/template-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create template file");
  ::close(fd);
  // Removes the file on each way out from here on, the throws below included.
  struct Unlink {
    std::string p;
    ~Unlink() { ::unlink(p.c_str()); }
  } cleanup{path};
  lxw_workbook_options opt{};
  // The option takes a non-const char*, hence the copy. It puts the library's own temporary files
  // in the data directory instead of the system's.
  std::string tmpdir = dir;
  opt.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opt);
  if (!wb) throw std::runtime_error("cannot start workbook");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* text = workbook_add_format(wb);
  // "@" is Excel's text format. Without it a typed account number could lose its leading zeros or
  // its digits after the fifteenth.
  format_set_num_format(text, "@");
  std::set<std::string> used;
  for (auto& g : games) {
    const std::string fill = sheetName(g.name, "填写", used), options = sheetName(g.name, "选项", used),
                      notes = sheetName(g.name, "说明", used);
    lxw_worksheet* ws = workbook_add_worksheet(wb, fill.c_str());
    lxw_worksheet* os = workbook_add_worksheet(wb, options.c_str());
    lxw_worksheet* ns = workbook_add_worksheet(wb, notes.c_str());
    // Rows count from 0 here: 0 is the title, 1 the headings, 2 the first row to fill in. The
    // validation range, the frozen panes and the "第 3 行" in the instructions all depend on this
    // layout.
    worksheet_write_string(ws, 0, 0, templateTitle(g.name, g.code).c_str(), bold);
    // Counts separately from i, because only columns with options take a column on the options
    // sheet.
    int optionCol = 0;
    for (std::size_t i = 0; i < g.columns.size(); ++i) {
      const Column& col = g.columns[i];
      const auto ci = static_cast<lxw_col_t>(i);
      worksheet_write_string(ws, 1, ci, col.heading.c_str(), bold);
      worksheet_set_column(ws, ci, ci, 18, text);
      if (col.options.empty()) continue;
      worksheet_write_string(os, 0, static_cast<lxw_col_t>(optionCol), col.heading.c_str(), bold);
      for (std::size_t r = 0; r < col.options.size(); ++r)
        worksheet_write_string(os, static_cast<lxw_row_t>(r + 1), static_cast<lxw_col_t>(optionCol), col.options[r].c_str(), nullptr);
      if (col.note.find("可多选") == std::string::npos) {
        const std::string letters = columnLetters(optionCol);
        // Refers to cells because Excel limits a list typed into the rule itself to 255
        // characters. Three options in the second options column of "A-选项" give ='A-选项'!$B$2:$B$4:
        // row 1 is the heading, so the last row is the count plus one.
        const std::string formula = "='" + options + "'!$" + letters + "$2:$" + letters + "$" +
                                    std::to_string(col.options.size() + 1);
        lxw_data_validation dv{};
        dv.validate = LXW_VALIDATION_TYPE_LIST_FORMULA;
        dv.value_formula = const_cast<char*>(formula.c_str());
        dv.error_title = const_cast<char*>("输入有误");
        dv.error_message = const_cast<char*>("请从下拉列表中选择");
        // Covers 5,000 rows, 3 to 5002 as Excel numbers them; rows below that have no dropdown.
        worksheet_data_validation_range(ws, 2, ci, 5001, ci, &dv);
      }
      ++optionCol;
    }
    worksheet_freeze_panes(ws, 2, 0);
    lxw_row_t line = 0;
    // Moves line on with each call, so say("") leaves an empty row.
    auto say = [&](const std::string& s, lxw_format* f = nullptr) { worksheet_write_string(ns, line++, 0, s.c_str(), f); };
    say("导入说明 · " + g.name, bold);
    say("1. 在「" + fill + "」页第 3 行起每行填写一个账号，不要改动第 1、2 行。");
    say("2. 有下拉的列请从下拉选择，选项见「" + options + "」页。");
    say("3. 同游戏、同游戏账号的行按已有账号处理：缺少的信息会补全，不一致的在预览里选择保留或覆盖。");
    say("4. 密码加密保存；备注里不要写密码。");
    say("5. 其余资料导入后在账号详情补充。");
    say("");
    say("列说明", bold);
    for (auto& col : g.columns) say(col.heading + "：" + col.note);
    worksheet_set_column(ns, 0, 0, 80, nullptr);
  }
  // The file is written only by this call, which also frees the workbook, so it has to come before
  // the file is read back and wb must not be used afterwards.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook");
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  // The length macro counts the closing NUL, which the resize below drops: 3 bytes need 4
  // characters, the buffer is 5 long and is cut back to 4.
  std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  const std::string name = games.size() == 1 ? games[0].name : std::to_string(games.size()) + "个游戏";
  return http::Response::ok({{"fileName", "账号导入模板-" + name + ".xlsx"},
                             {"mimeType", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                             {"data", b64}});
}

}  // namespace qc::inventory::import
