/*
 * Turns the account list's current filter into an .xlsx file, returned as base64 inside a JSON
 * response. The requested columns are settled first, so a bad or forbidden field fails before the
 * database is touched. One read then collects the matching accounts, grouped by game, and the
 * lookup tables that turn ids into labels. Small lambdas over those maps format each cell while
 * the workbook is written, strictly from the top row down, to a temporary file. That file is read
 * back, encoded and deleted.
 */
#include "inventory/export.h"

#include <sodium.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>

#include "app/app.h"
#include "inventory/money.h"
#include "util/clock.h"

namespace qc::inventory {

using store::query;

namespace {

// A non-null total is also what marks a money column: its cells go through moneyOf as numbers and
// are summed, while the rest go through textOf. The cost flag ties a column to the viewer's cost
// permission.
struct Column {
  const char* key;
  const char* label;
  const char* total;  // summary label of a money column
  bool cost;
};

// The order here is the column order of the sheet. The vector is static and never changes, so
// pointers to its elements stay valid and can be compared for identity.
const std::vector<Column>& columns() {
  static const std::vector<Column> c = {
      {"loginAccount", "游戏账号", nullptr, false},     {"uid", "UID", nullptr, false},
      {"accountTypeName", "账号类型", nullptr, false},  {"serverName", "区服", nullptr, false},
      {"status", "流转状态", nullptr, false},           {"accountStatus", "账号状态", nullptr, false},
      {"realNameStatus", "实名状态", nullptr, false},   {"tagIds", "账号标签", nullptr, false},
      {"gameAttributes", "游戏属性", nullptr, false},   {"costPrice", "回收价", "总回收价", true},
      {"acquiredAt", "收号时间", nullptr, false},       {"recoveryChannelId", "收号渠道", nullptr, false},
      {"recoveryEmployeeId", "回收客服", nullptr, false}, {"sellingPrice", "报价", "总报价", false},
      {"salePrice", "出售价", "总出售价", false},       {"soldAt", "出售时间", nullptr, false},
      {"updatedAt", "更新时间", nullptr, false},
  };
  return c;
}

constexpr std::size_t kMaxRows = 100000;

// Makes a worksheet name that Excel accepts and that is not yet in used, then records it there.
// The caller must pass the same set for all sheets of one workbook.
std::string sheetName(std::string name, std::set<std::string>& used) {
  std::string clean;
  // Testing single bytes is enough: the forbidden characters are ASCII, and the bytes of a
  // multi-byte UTF-8 character are all 0x80 or above.
  for (char ch : name) clean += std::string("[]:*?/\\").find(ch) == std::string::npos ? ch : '_';
  if (clean.empty()) clean = "未知游戏";
  // At most 31 characters, cut on a character boundary.
  auto cut = [](const std::string& s, std::size_t chars) {
    std::size_t n = 0, i = 0;
    while (i < s.size() && n < chars) {
      unsigned char c = s[i];
      // The lead byte gives the length of the UTF-8 sequence, so a Chinese character advances
      // three bytes but counts as one.
      i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      ++n;
    }
    return s.substr(0, i);
  };
  // The base stops at 28 characters to leave room for a suffix: 28 plus "(2)" makes 31. Two games
  // with the same name become "X" and "X(2)".
  std::string base = cut(clean, 28), candidate = cut(clean, 31);
  for (int n = 2; used.count(candidate); ++n) candidate = base + "(" + std::to_string(n) + ")";
  used.insert(candidate);
  return candidate;
}

// Gives an empty string for a missing, non-text or unparsable time, which leaves the cell blank
// instead of failing the export.
std::string isoToLocal(const json& v) {
  if (!v.is_string()) return {};
  auto t = util::parseIsoTime(v.get<std::string>());
  return t ? localDateTime(*t) : std::string();
}

std::string str(const json& a, const char* k) { return a.contains(k) && a[k].is_string() ? a[k].get<std::string>() : ""; }

}  // namespace

http::Response exportAccounts(app::Call& c, const Viewer& v, const Params& params) {
  // The chosen columns: "none" exports only the stock numbers.
  std::vector<const Column*> chosen;
  auto it = params.find("fields");
  // A missing parameter and an empty one both end with no chosen columns, so only the stock number
  // is written.
  const std::string fields = it == params.end() ? std::string("none") : it->second;
  if (fields != "none" && !fields.empty()) {
    std::set<std::string> seen;
    std::size_t i = 0;
    // The bound is inclusive so that a trailing comma just yields one last empty key, which is
    // skipped. For "uid,status" the start moves 0, 4, 11 and the loop ends, as 11 is past the
    // length of 10.
    while (i <= fields.size()) {
      auto j = fields.find(',', i);
      if (j == std::string::npos) j = fields.size();
      const std::string key = fields.substr(i, j - i);
      i = j + 1;
      if (key.empty() || !seen.insert(key).second) continue;
      const Column* col = nullptr;
      for (auto& cc : columns())
        if (key == cc.key) col = &cc;
      if (!col) throw http::fields::invalid("导出字段无效：" + key);
      // Refused outright, not silently dropped, so the user never takes a file without costs for a
      // complete one.
      if (col->cost && !v.cost) throw http::forbidden("没有查看回收价的权限，不能导出回收价");
      chosen.push_back(col);
    }
    // Keep the dialog's order.
    std::vector<const Column*> ordered;
    for (auto& cc : columns())
      for (auto* ch : chosen)
        if (ch == &cc) ordered.push_back(ch);
    chosen = ordered;
  }

  // One instant serves the filter, the loaded accounts and the file name.
  const auto now = c.app().clock().now();
  struct Sheet {
    std::string gameId, gameName;
    std::vector<json> rows;
  };
  std::vector<Sheet> sheets;
  std::map<std::string, std::size_t> sheetOf;
  std::map<std::string, std::string> dictionary, employees, attrLabels, optionLabels;
  std::map<std::string, std::vector<std::string>> attrOrder;

  // Everything the workbook needs is copied out here; the writing below works from these rows and
  // maps without further queries.
  c.app().db().read([&](store::Db& db) {
    const Query q = buildQuery(db, v, params, now);
    std::vector<std::int64_t> rids;
    // Asks for one row beyond the limit so that an oversized result can be told from one of
    // exactly 100000, without a separate count.
    store::Statement st(db, pageSelect(q) +
                                 " LIMIT " + std::to_string(kMaxRows + 1));
    bindValues(st, q.binds);
    while (st.executeStep()) rids.push_back(st.getColumn(0).getInt64());
    if (rids.size() > kMaxRows) throw http::badRequest("EXPORT_TOO_LARGE", "一次最多导出 100000 条账号，请缩小筛选范围后重试");
    // Loads in batches of 500: 1200 ids make batches of 500, 500 and 200.
    for (std::size_t i = 0; i < rids.size(); i += 500) {
      std::vector<std::int64_t> chunk(rids.begin() + i, rids.begin() + std::min(rids.size(), i + 500));
      for (auto& a : loadAccounts(db, v, chunk, now, false)) {
        const std::string g = str(a, "gameId");
        // Sheets appear in the order their games first turn up. The map holds indexes, not
        // pointers, because the vector may reallocate as it grows.
        if (!sheetOf.count(g)) {
          sheetOf[g] = sheets.size();
          sheets.push_back({g, a.contains("gameName") ? str(a, "gameName") : std::string(), {}});
        }
        sheets[sheetOf[g]].rows.push_back(std::move(a));
      }
    }
    auto d = query(db, "SELECT id, label FROM dictionary_items WHERE tenant_id = ?", v.tenantId);
    while (d.executeStep()) dictionary[d.getColumn(0).getString()] = d.getColumn(1).getString();
    // Falls back to the username when the display name is empty. Only members of this tenant are
    // listed; any other id is later shown as it is.
    auto e = query(db,
                   "SELECT u.id, CASE WHEN u.display_name <> '' THEN u.display_name ELSE u.username END FROM users u "
                   "JOIN memberships m ON m.user_id = u.id WHERE m.tenant_id = ?",
                   v.tenantId);
    while (e.executeStep()) employees[e.getColumn(0).getString()] = e.getColumn(1).getString();
    for (auto& s : sheets) {
      // Definitions without a group sort as -1, ahead of groups numbered from 0. This order
      // decides how attributes are listed within a cell.
      auto defs = query(db,
                        "SELECT d.id, d.label FROM attribute_definitions d LEFT JOIN attribute_groups g ON g.id = "
                        "d.group_id WHERE d.game_id = ? ORDER BY COALESCE(g.sort_order, -1), d.sort_order, d.id",
                        s.gameId);
      while (defs.executeStep()) {
        attrLabels[defs.getColumn(0).getString()] = defs.getColumn(1).getString();
        attrOrder[s.gameId].push_back(defs.getColumn(0).getString());
      }
      auto opts = query(db, "SELECT id, label FROM attribute_options WHERE game_id = ?", s.gameId);
      while (opts.executeStep()) optionLabels[opts.getColumn(0).getString()] = opts.getColumn(1).getString();
    }
  });

  // An id with no known label is shown raw, so a deleted entry stays visible in the export.
  auto label = [](const std::map<std::string, std::string>& m, const std::string& id) {
    auto f = m.find(id);
    return f == m.end() ? id : f->second;
  };
  // Joins the attributes in definition order, as in "段位：钻石；皮肤：A、B". Values whose attribute is not
  // defined for the game are left out, as are null and empty ones.
  auto attributesText = [&](const std::string& game, const json& attrs) {
    std::string out;
    if (!attrs.is_object()) return out;
    auto value = [&](const json& x) -> std::string {
      if (x.is_boolean()) return x.get<bool>() ? "是" : "否";
      if (x.is_number_integer()) return std::to_string(x.get<std::int64_t>());
      if (x.is_number()) {
        // Stream formatting prints 2.5 as "2.5", where std::to_string would give "2.500000".
        std::ostringstream os;
        os << x.get<double>();
        return os.str();
      }
      if (x.is_string()) return label(optionLabels, x.get<std::string>());
      return {};
    };
    for (auto& def : attrOrder[game]) {
      if (!attrs.contains(def) || attrs[def].is_null()) continue;
      std::string text;
      if (attrs[def].is_array()) {
        for (auto& e : attrs[def]) text += (text.empty() ? "" : "、") + value(e);
      } else {
        text = value(attrs[def]);
      }
      if (text.empty()) continue;
      out += (out.empty() ? "" : "；") + label(attrLabels, def) + "：" + text;
    }
    return out;
  };
  // Returns cents, or nothing when the account has no such amount; the totals and the cells both
  // skip that case. The sale price sits in the nested sale object, unlike the other two.
  auto moneyOf = [&](const Column* col, const json& a) -> std::optional<std::int64_t> {
    std::string text;
    if (std::string(col->key) == "salePrice") text = a.contains("sale") ? str(a["sale"], "salePrice") : "";
    else text = str(a, col->key);
    return text.empty() ? std::nullopt : parseCents(text);
  };
  // Handles the columns that need a lookup or a conversion; the rest are plain strings in the
  // account. Rows must carry tagIds and gameAttributes, since a lookup in a const json cannot add
  // a missing key.
  auto textOf = [&](const Column* col, const json& a) -> std::string {
    const std::string k = col->key;
    if (k == "tagIds") {
      std::string out;
      for (auto& t : a["tagIds"])
        if (t.is_string()) out += (out.empty() ? "" : "、") + label(dictionary, t.get<std::string>());
      return out;
    }
    if (k == "gameAttributes") return attributesText(str(a, "gameId"), a["gameAttributes"]);
    if (k == "recoveryChannelId") return str(a, "recoveryChannelId").empty() ? "" : label(dictionary, str(a, "recoveryChannelId"));
    if (k == "recoveryEmployeeId") return str(a, "recoveryEmployeeId").empty() ? "" : label(employees, str(a, "recoveryEmployeeId"));
    if (k == "acquiredAt" || k == "updatedAt") return isoToLocal(a.value(k, json()));
    if (k == "soldAt") return a.contains("sale") ? isoToLocal(a["sale"].value("soldAt", json())) : "";
    return str(a, col->key);
  };

  // libxlsxwriter 1.1.4 writes only to files: a private temporary file, read back and removed.
  std::string path = c.app().config().dataDir + "/export-XXXXXX";
  // mkstemp replaces the X characters in path itself, so the name is final only after this call.
  // The descriptor is closed at once because the library opens the file by name.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create export file");
  ::close(fd);
  // Removes the file on every way out, exceptions included. Being declared before the input
  // stream, it is destroyed after it, once the reading is over.
  struct Unlink {
    std::string p;
    ~Unlink() { ::unlink(p.c_str()); }
  } cleanup{path};
  lxw_workbook_options opt{};
  // In this mode the library flushes each row when a later one begins, so memory stays low but a
  // finished row cannot be revisited. All writes below must therefore go in ascending row order.
  opt.constant_memory = LXW_TRUE;
  std::string tmpdir = c.app().config().dataDir;
  opt.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opt);
  if (!wb) throw std::runtime_error("cannot start workbook");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "0.00");
  std::set<std::string> used;
  // With no matching accounts the file still gets one sheet, with a summary of 0 rows and the
  // header.
  if (sheets.empty()) sheets.push_back({"", "账号库存", {}});
  for (auto& s : sheets) {
    const std::string gameName = s.gameName.empty() ? std::string("未知游戏") : s.gameName;
    const std::string name = sheetName(gameName, used);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    // The last column index equals the number of chosen columns, because column 0 holds the stock
    // number.
    worksheet_set_column(ws, 0, static_cast<lxw_col_t>(chosen.size()), 16, nullptr);
    // Totals first: the summary row comes before the rows it sums.
    std::vector<std::int64_t> totals(chosen.size(), 0);
    for (auto& a : s.rows)
      for (std::size_t i = 0; i < chosen.size(); ++i)
        if (chosen[i]->total)
          if (auto m = moneyOf(chosen[i], a)) totals[i] += *m;
    // Summary cells are packed as label and amount pairs and do not line up with the columns
    // below. With cost and asking price chosen, A1 holds the count, B1 and C1 the cost, D1 and E1
    // the price.
    lxw_col_t col = 0;
    const std::string summary = "汇总 · " + std::to_string(s.rows.size()) + " 条";
    worksheet_write_string(ws, 0, col++, summary.c_str(), bold);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
      if (!chosen[i]->total) continue;
      worksheet_write_string(ws, 0, col++, chosen[i]->total, bold);
      const std::string amount = "¥" + formatCents(totals[i]);
      worksheet_write_string(ws, 0, col++, amount.c_str(), bold);
    }
    worksheet_freeze_panes(ws, 1, 0);
    const std::string title = "账号库存 · " + gameName;
    worksheet_write_string(ws, 1, 0, title.c_str(), bold);
    worksheet_write_string(ws, 2, 0, "库存明细", nullptr);
    worksheet_write_string(ws, 3, 0, "库存编号", bold);
    for (std::size_t i = 0; i < chosen.size(); ++i)
      worksheet_write_string(ws, 3, static_cast<lxw_col_t>(i + 1), chosen[i]->label, bold);
    // Rows 0 to 3 are taken by the summary, title, heading and header.
    lxw_row_t r = 4;
    for (auto& a : s.rows) {
      worksheet_write_string(ws, r, 0, str(a, "number").c_str(), nullptr);
      for (std::size_t i = 0; i < chosen.size(); ++i) {
        const auto cc = static_cast<lxw_col_t>(i + 1);
        if (chosen[i]->total) {
          // Written as a real number so the spreadsheet can calculate with it: 12345 cents becomes
          // 123.45. A missing amount leaves the cell blank, not 0.
          if (auto m = moneyOf(chosen[i], a)) worksheet_write_number(ws, r, cc, double(*m) / 100.0, money);
        } else {
          const std::string t = textOf(chosen[i], a);
          if (!t.empty()) worksheet_write_string(ws, r, cc, t.c_str(), nullptr);
        }
      }
      ++r;
    }
  }
  // Closing is what assembles the file and frees the workbook, so it must come before the read and
  // wb must not be used afterwards.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook");
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  // The encoded length includes a terminating NUL: 3 bytes need 4 characters plus 1. The resize
  // below cuts that NUL off so it does not end up in the JSON.
  std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  std::string stamp = localDateTime(now);
  std::string compact;
  // Keeps only the digits of the local time, so no separators get into the file name.
  for (char ch : stamp)
    if (ch >= '0' && ch <= '9') compact += ch;
  return http::Response::ok({{"fileName", "账号库存-" + compact + ".xlsx"},
                             {"mimeType", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                             {"data", b64}});
}

}  // namespace qc::inventory
