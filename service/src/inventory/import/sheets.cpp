#include "inventory/import/sheets.h"

#include <freexl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <pugixml.hpp>

#include "http/types.h"

namespace qc::inventory::import {

namespace {

http::ApiError unreadable(const std::string& why) { return http::badRequest("IMPORT_FILE_INVALID", why); }

std::string numberText(double d) {
  if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Rows over every sheet, so many sheets of a few rows cannot add up past the cap either.
struct Budget {
  std::size_t rows = 0;
  void row() {
    if (++rows > kMaxRows) throw unreadable("表格行数超过 " + std::to_string(kMaxRows) + " 行，请拆分后分批导入");
  }
};

void put(Row& row, std::size_t col, std::string value) {
  if (col >= kMaxColumns) return;  // nothing we map lies that far right
  if (row.cells.size() <= col) row.cells.resize(col + 1);
  row.cells[col] = std::move(value);
}

// ---- .xlsx ----

class Archive {
 public:
  explicit Archive(const std::string& bytes) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    if (src) zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
      if (src) zip_source_free(src);
      zip_error_fini(&err);
      throw unreadable("文件不是有效的 .xlsx 表格");
    }
    zip_error_fini(&err);
    if (zip_get_num_entries(zip_, 0) > 10000) throw unreadable("表格文件的内容过多，已拒绝");
  }
  ~Archive() {
    if (zip_) zip_discard(zip_);
  }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  bool has(const std::string& name) { return zip_name_locate(zip_, name.c_str(), 0) >= 0; }

  // The part's bytes, counted against the unpacking cap by what is really inflated: the sizes an
  // archive declares are not trusted.
  std::string read(const std::string& name) {
    std::string out;
    stream(name, [&](const char* data, std::size_t n) {
      out.append(data, n);
      return true;
    });
    return out;
  }

  // The part's bytes piece by piece, as inflated, until `each` answers false or the part ends.
  template <class Each>
  void stream(const std::string& name, Each&& each) {
    zip_file_t* f = zip_fopen(zip_, name.c_str(), 0);
    if (!f) throw unreadable("表格文件缺少 " + name + "，请用表格软件另存为 .xlsx 后重试");
    std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> guard(f, zip_fclose);
    std::vector<char> buf(1 << 16);
    for (;;) {
      const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
      if (n < 0) throw unreadable("表格文件已损坏，无法读取");
      if (n == 0) break;
      unpacked_ += static_cast<std::size_t>(n);
      if (unpacked_ > kMaxUnpackedBytes) throw unreadable("表格解压后超过大小上限，已拒绝");
      if (!each(buf.data(), static_cast<std::size_t>(n))) break;
    }
  }

 private:
  zip_t* zip_ = nullptr;
  std::size_t unpacked_ = 0;
};

bool holdsDoctype(const char* begin, const char* end) {
  static const char kDoctype[] = "<!doctype";
  return std::search(begin, end, kDoctype, kDoctype + 9, [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         }) != end;
}

// Parses a part in place. A DOCTYPE is refused before parsing: no entity is ever declared, so
// none can be expanded.
void parse(pugi::xml_document& doc, std::string& text, unsigned options = pugi::parse_default) {
  if (holdsDoctype(text.data(), text.data() + text.size())) throw unreadable("表格文件含有不支持的文档类型声明，已拒绝");
  const auto r = doc.load_buffer_inplace(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!r) throw unreadable("表格文件已损坏，无法读取");
}

// The `item` elements (rows, shared strings) inside the part's `container` element, parsed a few
// at a time as the part inflates: a large sheet is never held whole, as text or as a tree. What
// precedes the container (the prologue, where a DOCTYPE would stand) is checked like every piece.
template <class Each>
void eachItem(Archive& zip, const std::string& part, const std::string& container, const std::string& item,
              Each&& each) {
  const std::string open = "<" + container, close = "</" + container + ">", end = "</" + item + ">";
  std::string buf;
  bool inside = false, done = false;
  auto flush = [&](std::size_t upto) {
    std::string piece = buf.substr(0, upto);
    buf.erase(0, upto);
    pugi::xml_document doc;
    parse(doc, piece, pugi::parse_default | pugi::parse_fragment);
    for (auto n : doc.children(item.c_str())) each(n);
  };
  zip.stream(part, [&](const char* data, std::size_t n) {
    buf.append(data, n);
    if (!inside) {
      auto at = buf.find(open);
      // the tag name must end there ("<sheetData>" or "<sheetData ...>", not "<sheetDataX")
      while (at != std::string::npos && at + open.size() < buf.size() &&
             std::isalnum(static_cast<unsigned char>(buf[at + open.size()])))
        at = buf.find(open, at + 1);
      const auto tagEnd = at == std::string::npos ? std::string::npos : buf.find('>', at);
      if (tagEnd == std::string::npos) {
        // what lies before any container is checked and let go (a few bytes kept for a split tag)
        const std::size_t keep = at != std::string::npos ? buf.size() - at : std::min<std::size_t>(buf.size(), 16);
        if (holdsDoctype(buf.data(), buf.data() + buf.size()))
          throw unreadable("表格文件含有不支持的文档类型声明，已拒绝");
        buf.erase(0, buf.size() - keep);
        return true;
      }
      if (holdsDoctype(buf.data(), buf.data() + at)) throw unreadable("表格文件含有不支持的文档类型声明，已拒绝");
      if (buf[tagEnd - 1] == '/') {  // an empty <sheetData/>
        done = true;
        return false;
      }
      buf.erase(0, tagEnd + 1);
      inside = true;
    }
    if (auto c = buf.find(close); c != std::string::npos) {
      buf.resize(c);
      flush(buf.size());
      done = true;
      return false;
    }
    if (auto last = buf.rfind(end); last != std::string::npos && last + end.size() >= (1u << 16))
      flush(last + end.size());
    return true;
  });
  if (!inside) {  // a part without the container (a chart sheet) holds no items
    if (holdsDoctype(buf.data(), buf.data() + buf.size())) throw unreadable("表格文件含有不支持的文档类型声明，已拒绝");
    return;
  }
  if (!done) throw unreadable("表格文件已损坏，无法读取");
}

// Zero-based column of a reference like "AB12"; -1 when it has none.
long columnOf(const char* ref) {
  long col = 0;
  int letters = 0;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref, ++letters) col = col * 26 + (*ref - 'A' + 1);
  if (letters == 0 || letters > 3) return -1;
  return col - 1;
}

std::string textOf(const pugi::xml_node& si) {
  // A plain string is one <t>; a rich one is runs of <r><t>; phonetic runs (<rPh>) are not text.
  if (auto t = si.child("t")) return t.child_value();
  std::string s;
  for (auto r : si.children("r")) s += r.child("t").child_value();
  return s;
}

std::string resolveTarget(const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  return "xl/" + target;
}

}  // namespace

std::vector<Sheet> readXlsx(const std::string& bytes) {
  if (bytes.size() > kMaxFileBytes) throw http::ApiError(413, "FILE_TOO_LARGE", "文件不能超过 5MB");
  Archive zip(bytes);
  std::vector<std::string> shared;
  if (zip.has("xl/sharedStrings.xml"))
    eachItem(zip, "xl/sharedStrings.xml", "sst", "si", [&](const pugi::xml_node& si) { shared.push_back(textOf(si)); });
  std::map<std::string, std::string> targets;
  {
    std::string text = zip.read("xl/_rels/workbook.xml.rels");
    pugi::xml_document doc;
    parse(doc, text);
    for (auto r : doc.child("Relationships").children("Relationship"))
      targets[r.attribute("Id").value()] = resolveTarget(r.attribute("Target").value());
  }
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part
  {
    std::string text = zip.read("xl/workbook.xml");
    pugi::xml_document doc;
    parse(doc, text);
    for (auto s : doc.child("workbook").child("sheets").children("sheet")) {
      auto t = targets.find(s.attribute("r:id").value());
      if (t != targets.end()) sheets.emplace_back(s.attribute("name").value(), t->second);
    }
  }
  Budget budget;
  std::vector<Sheet> out;
  for (auto& [name, part] : sheets) {
    Sheet sheet{name, {}};
    int next = 1;
    eachItem(zip, part, "sheetData", "row", [&](const pugi::xml_node& r) {
      Row row;
      row.number = r.attribute("r").as_int(next);
      next = row.number + 1;
      long position = 0;
      for (auto c : r.children("c")) {
        long col = c.attribute("r") ? columnOf(c.attribute("r").value()) : position;
        if (col < 0) col = position;
        position = col + 1;
        const std::string_view type = c.attribute("t").value();
        std::string value;
        // A formula's <f> is never looked at: <v> is the value the file was saved with.
        if (type == "s") {
          const long i = c.child("v").text().as_llong(-1);
          if (i >= 0 && static_cast<std::size_t>(i) < shared.size()) value = shared[static_cast<std::size_t>(i)];
        } else if (type == "inlineStr") {
          value = textOf(c.child("is"));
        } else if (type == "b") {
          value = c.child("v").text().as_int() ? "是" : "否";
        } else if (type == "e") {
          value.clear();
        } else if (type == "n" || type.empty()) {
          const char* v = c.child("v").child_value();
          if (*v) value = numberText(std::strtod(v, nullptr));
        } else {
          value = c.child("v").child_value();
        }
        if (!value.empty()) put(row, static_cast<std::size_t>(col), std::move(value));
      }
      if (row.cells.empty()) return;
      budget.row();
      sheet.rows.push_back(std::move(row));
    });
    out.push_back(std::move(sheet));
  }
  return out;
}

// ---- .xls ----

std::vector<Sheet> readXls(const std::string& bytes, const std::string& scratchDir) {
  if (bytes.size() > kMaxFileBytes) throw http::ApiError(413, "FILE_TOO_LARGE", "文件不能超过 5MB");
  // FreeXL reads from a path: a private scratch file, removed whatever happens.
  std::string path = scratchDir + "/import-XXXXXX";
  const int fd = ::mkstemp(path.data());
  if (fd < 0) throw std::runtime_error("cannot create scratch file");
  struct Unlink {
    std::string p;
    ~Unlink() { ::unlink(p.c_str()); }
  } cleanup{path};
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write scratch file");
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  const void* handle = nullptr;
  if (freexl_open(path.c_str(), &handle) != FREEXL_OK) {
    if (handle) freexl_close(handle);
    throw unreadable("文件不是有效的 .xls 表格");
  }
  std::unique_ptr<const void, int (*)(const void*)> guard(handle, freexl_close);
  unsigned int count = 0;
  if (freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) throw unreadable("文件不是有效的 .xls 表格");
  Budget budget;
  std::vector<Sheet> out;
  for (unsigned short s = 0; s < count; ++s) {
    const char* name = nullptr;
    if (freexl_get_worksheet_name(handle, s, &name) != FREEXL_OK || freexl_select_active_worksheet(handle, s) != FREEXL_OK)
      throw unreadable("表格文件已损坏，无法读取");
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(handle, &rows, &cols) != FREEXL_OK) throw unreadable("表格文件已损坏，无法读取");
    Sheet sheet{name ? name : "", {}};
    const unsigned short width = static_cast<unsigned short>(std::min<std::size_t>(cols, kMaxColumns));
    for (unsigned int r = 0; r < rows; ++r) {
      Row row;
      row.number = static_cast<int>(r) + 1;
      for (unsigned short c = 0; c < width; ++c) {
        FreeXL_CellValue v;
        if (freexl_get_cell_value(handle, r, c, &v) != FREEXL_OK) continue;
        std::string value;
        switch (v.type) {
          case FREEXL_CELL_INT: value = std::to_string(v.value.int_value); break;
          case FREEXL_CELL_DOUBLE: value = numberText(v.value.double_value); break;
          case FREEXL_CELL_TEXT:
          case FREEXL_CELL_SST_TEXT:
          case FREEXL_CELL_DATE:
          case FREEXL_CELL_DATETIME:
          case FREEXL_CELL_TIME: value = v.value.text_value ? v.value.text_value : ""; break;
          default: break;
        }
        if (!value.empty()) put(row, c, std::move(value));
      }
      if (row.cells.empty()) continue;
      budget.row();
      sheet.rows.push_back(std::move(row));
    }
    out.push_back(std::move(sheet));
  }
  return out;
}

std::vector<Sheet> readWorkbook(const std::string& bytes, const std::string& scratchDir) {
  if (bytes.size() > kMaxFileBytes) throw http::ApiError(413, "FILE_TOO_LARGE", "文件不能超过 5MB");
  static const unsigned char kOle[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  if (bytes.size() >= 8 && std::memcmp(bytes.data(), kOle, 8) == 0) return readXls(bytes, scratchDir);
  if (bytes.size() >= 4 && bytes.compare(0, 2, "PK") == 0) return readXlsx(bytes);
  throw unreadable("只支持 .xlsx 或 .xls 表格文件");
}

}  // namespace qc::inventory::import
