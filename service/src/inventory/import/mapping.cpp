/*
 * Turns a workbook's sheets into rows of named fields, driven by a table of headings per source.
 * mapRows picks the layout by its key, finds the heading row of each sheet, ties its columns to
 * SourceRow fields through member pointers, and copies the cells of the rows below. A new heading
 * is therefore a table entry, not new code. Values are trimmed here but not checked.
 */
#include "inventory/import/mapping.h"

#include <optional>

#include "http/types.h"
#include "util/encoding.h"

namespace qc::inventory::import {

namespace {

using Target = std::string SourceRow::*;
struct Heading {
  const char* text;
  Target field;
};

// Headings every source shares (the template writes the first of each).
const std::vector<Heading>& commonHeadings() {
  static const std::vector<Heading> h = {
      {"游戏", &SourceRow::game},           {"游戏名称", &SourceRow::game},
      {"账号类型", &SourceRow::accountType}, {"区服", &SourceRow::server},
      {"服务器", &SourceRow::server},        {"游戏账号", &SourceRow::loginAccount},
      {"游戏密码", &SourceRow::password},    {"密码", &SourceRow::password},
      {"UID", &SourceRow::uid},              {"实名状态", &SourceRow::realName},
      {"回收价", &SourceRow::cost},          {"回收价（元）", &SourceRow::cost},
      {"报价", &SourceRow::price},           {"收号付款时间", &SourceRow::acquired},
      {"入库时间", &SourceRow::acquired},    {"账号备注", &SourceRow::notes},
      {"备注", &SourceRow::notes},           {"商品标题", &SourceRow::title},
      {"商品描述", &SourceRow::description},
  };
  return h;
}

// What tells one source's sheets from another's: the number heading finds the heading row, and a
// sheet without it is passed over.
struct Layout {
  const char* key;
  const char* numberHeading;
  const char* stateHeading;
  std::vector<Heading> own;  // the source's own words, before the common ones
  const char* onlySheet;     // the one sheet read, or null for every sheet with the headings
};

const std::vector<Layout>& layouts() {
  static const std::vector<Layout> l = {
      {"template", "来源编号", "库存状态", {}, nullptr},
      {"dedao", "原编号", "Excel 状态",
       {{"账号", &SourceRow::loginAccount}, {"收购价", &SourceRow::cost}, {"收号时间", &SourceRow::acquired},
        {"售价", &SourceRow::price}},
       nullptr},
      {"haoshangtong", "自编码", "库存状态",
       {{"厂商类型", &SourceRow::vendorType}, {"成本价", &SourceRow::cost}, {"销售价", &SourceRow::price}},
       "全部账号"},
  };
  return l;
}

const Layout* layoutOf(const std::string& source) {
  for (auto& l : layouts())
    if (source == l.key) return &l;
  return nullptr;
}

// A row holds cells only up to its last filled one, so a column past its end reads as empty.
std::string cell(const Row& r, std::size_t i) { return i < r.cells.size() ? util::trim(r.cells[i]) : std::string(); }

// The heading row: the first of the sheet's first five rows that names the number column.
std::optional<std::size_t> headingRow(const Sheet& s, const std::string& numberHeading) {
  // Counts stored rows, not sheet lines: the readers drop blank rows, so a heading under several
  // empty lines is still found.
  for (std::size_t i = 0; i < s.rows.size() && i < 5; ++i)
    for (std::size_t c = 0; c < s.rows[i].cells.size(); ++c)
      if (cell(s.rows[i], c) == numberHeading) return i;
  return std::nullopt;
}

// The template names its game in the title above the headings: "游戏：name（CODE）".
std::string templateGame(const Sheet& s, std::size_t heading) {
  for (std::size_t i = 0; i < heading; ++i) {
    const std::string t = cell(s.rows[i], 0);
    // The last pair of brackets holds the code, so a name may have its own: "游戏：A（B）（C1）" gives
    // "C1". The full-width bracket takes three bytes in UTF-8, hence the 3 below.
    const auto open = t.rfind("（"), close = t.rfind("）");
    if (t.rfind("游戏：", 0) == 0 && open != std::string::npos && close != std::string::npos && close > open)
      return t.substr(open + 3, close - open - 3);
  }
  return {};
}

}  // namespace

bool knownSource(const std::string& source) { return layoutOf(source) != nullptr; }

// templateGame reads this title back, so the prefix and the full-width brackets must change in
// both together.
std::string templateTitle(const std::string& name, const std::string& code) { return "游戏：" + name + "（" + code + "）"; }

std::vector<SourceRow> mapRows(const std::string& source, const std::vector<Sheet>& sheets) {
  const Layout* layout = layoutOf(source);
  if (!layout) throw http::badRequest("VALIDATION_ERROR", "不支持的导入来源");
  std::vector<SourceRow> out;
  bool found = false;
  for (std::size_t si = 0; si < sheets.size(); ++si) {
    const Sheet& s = sheets[si];
    if (layout->onlySheet && s.name != layout->onlySheet) continue;
    const auto heading = headingRow(s, layout->numberHeading);
    if (!heading) continue;
    const std::string game = source == "template" ? templateGame(s, *heading) : std::string();
    if (source == "template" && game.empty()) continue;  // an options or instructions sheet
    // Set by the heading alone: a sheet with headings and no rows gives an empty result, not the
    // error at the end.
    found = true;
    // Column → field; a heading the source does not define is kept by its text (attributes).
    std::vector<Target> fields;
    std::vector<std::string> texts;
    for (std::size_t c = 0; c < s.rows[*heading].cells.size(); ++c) {
      const std::string h = cell(s.rows[*heading], c);
      Target t = nullptr;
      if (h == layout->numberHeading) t = &SourceRow::number;
      else if (h == layout->stateHeading) t = &SourceRow::state;
      // The first match wins: number, state, the source's own words, then the common ones.
      for (auto* list : {&layout->own, &commonHeadings()})
        for (auto& x : *list)
          if (!t && h == x.text) t = x.field;
      fields.push_back(t);
      texts.push_back(h);
    }
    for (std::size_t i = *heading + 1; i < s.rows.size(); ++i) {
      const Row& r = s.rows[i];
      SourceRow row;
      row.sheet = s.name;
      row.sheetIndex = static_cast<int>(si);
      // The row's number in the file; the index i no longer tells it once blank rows are dropped.
      row.row = r.number;
      // Set before the cells, so a filled 游戏 column replaces the title's code. It does not count
      // towards `any`, or rows without values would be kept.
      if (!game.empty()) row.game = game;
      bool any = false;
      for (std::size_t c = 0; c < fields.size(); ++c) {
        std::string v = cell(r, c);
        // Two headings can share a field, such as 密码 and 游戏密码: a blank cell leaves the other's
        // value alone, and of two filled ones the right-hand one stays.
        if (v.empty()) continue;
        any = true;
        if (fields[c]) row.*fields[c] = std::move(v);
        else if (!texts[c].empty()) row.extra[texts[c]] = std::move(v);
      }
      if (any) out.push_back(std::move(row));
    }
  }
  if (!found) {
    std::string where = layout->onlySheet ? std::string("「") + layout->onlySheet + "」表" : std::string("表格");
    throw http::badRequest("IMPORT_FILE_INVALID", "没有找到" + where + "的表头（应含「" + layout->numberHeading +
                                                      "」列），请确认导入来源与文件一致");
  }
  return out;
}

}  // namespace qc::inventory::import
