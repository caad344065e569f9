/*
 * Turns tables into an xlsx workbook and returns it as base64 text in a JSON response, with its
 * file name and MIME type. The workbook goes through a temporary file in the data directory, which
 * is removed on return and on exceptions alike. Each sheet has its title in the first row, the
 * column labels in the second and the data below, where a column's kind decides between number and
 * text.
 */
#include "reports/xlsx.h"

#include <sodium.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <sstream>

#include "reports/facts.h"

namespace qc::reports {

using http::json;

namespace {

// Worksheet names: at most 31 characters (counted as UTF-8 code points), none of []:*?/\, unique.
std::string sheetName(const std::string& wanted, std::set<std::string>& used) {
  std::string clean;
  int points = 0;
  // Stopping at 28 leaves room for a suffix such as "(2)", which brings the name to 31.
  for (std::size_t i = 0; i < wanted.size() && points < 28; ++points) {
    const unsigned char c = static_cast<unsigned char>(wanted[i]);
    // The lead byte gives the length of the character, so the cut never splits one: 0xE6 starts
    // three bytes.
    const std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    const std::string ch = wanted.substr(i, n);
    clean += std::strchr("[]:*?/\\", ch[0]) && n == 1 ? "_" : ch;
    i += n;
  }
  if (clean.empty()) clean = "Sheet";
  std::string name = clean;
  for (int k = 2; used.count(name); ++k) name = clean + "(" + std::to_string(k) + ")";
  used.insert(name);
  return name;
}

std::string stamp(std::int64_t now) {
  // Shifting by the local offset and formatting as UTC gives local time whatever the server's time
  // zone.
  const std::time_t t = static_cast<std::time_t>(now + kLocalOffset);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

std::optional<double> number(const json& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string() && !v.get_ref<const std::string&>().empty()) {
    const std::string& s = v.get_ref<const std::string&>();
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    // Only text that parses to its end counts: "12.50" becomes 12.5, while "12 x" gives none and
    // is written as text.
    if (end && *end == '\0') return d;
  }
  return std::nullopt;
}

std::string text(const json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  if (v.is_boolean()) return v.get<bool>() ? "是" : "否";
  return v.dump();
}

}  // namespace

http::Response workbookPayload(app::App& app, const std::vector<SheetTable>& sheets, const std::string& baseName,
                               std::int64_t now) {
  // libxlsxwriter writes only to files: a private temporary file, read back and removed.
  std::string path = app.config().dataDir + "/report-XXXXXX";
  // Replaces the X's in `path` itself and creates the file, so the name must be copied for cleanup
  // only after this.
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create export file");
  ::close(fd);
  struct Unlink {
    std::string p;
    ~Unlink() { ::unlink(p.c_str()); }
  } cleanup{path};
  lxw_workbook_options opt{};
  std::string tmpdir = app.config().dataDir;
  // The option points into `tmpdir`, which therefore has to outlive the workbook.
  opt.tmpdir = tmpdir.data();
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &opt);
  if (!wb) throw std::runtime_error("cannot start workbook");
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* money = workbook_add_format(wb);
  format_set_num_format(money, "0.00");
  lxw_format* rate = workbook_add_format(wb);
  // A percent format shows the value times 100, so rates must arrive as fractions: 0.125 shows as
  // 12.50%.
  format_set_num_format(rate, "0.00%");
  lxw_format* days = workbook_add_format(wb);
  format_set_num_format(days, "0.0");
  std::set<std::string> used;
  for (auto& s : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheetName(s.name, used).c_str());
    worksheet_set_column(ws, 0, static_cast<lxw_col_t>(s.columns.size()), 16, nullptr);
    worksheet_write_string(ws, 0, 0, s.title.c_str(), bold);
    lxw_col_t c = 0;
    for (auto& col : s.columns) worksheet_write_string(ws, 1, c++, col.value("label", "").c_str(), bold);
    worksheet_freeze_panes(ws, 2, 0);
    lxw_row_t r = 2;
    for (auto& row : s.rows) {
      c = 0;
      for (auto& col : s.columns) {
        const std::string kind = col.value("kind", "text");
        const json v = row.value(col.value("key", ""), json());
        // Text columns are never parsed, so digits such as "00123" keep their leading zeros.
        const auto n = kind == "text" ? std::nullopt : number(v);
        if (n) {
          lxw_format* f = kind == "money" ? money : kind == "rate" ? rate : kind == "days" ? days : nullptr;
          worksheet_write_number(ws, r, c, *n, f);
        } else if (const std::string t = text(v); !t.empty()) {
          worksheet_write_string(ws, r, c, t.c_str(), nullptr);
        }
        // Moves on for blank cells too, or later values would slip under the wrong label.
        ++c;
      }
      ++r;
    }
  }
  // Closing is what writes the file, so it has to come before the read.
  if (workbook_close(wb) != LXW_NO_ERROR) throw std::runtime_error("cannot write workbook");
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string bytes = ss.str();
  // The encoded length includes a closing zero byte, which the resize below drops: 3 bytes need 5
  // here and leave 4 characters.
  std::string b64(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(b64.data(), b64.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  b64.resize(std::strlen(b64.c_str()));
  return http::Response::ok({{"fileName", baseName + "-" + stamp(now) + ".xlsx"},
                             {"mimeType", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
                             {"data", b64}});
}

}  // namespace qc::reports
