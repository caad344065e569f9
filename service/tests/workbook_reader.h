/*
 * Turns workbook bytes into plain sheet, row and cell text that tests can compare. The answer's
 * base64 data is decoded first, then opened as an in-memory zip. The workbook part gives the sheet
 * order and names, the relationships part locates each sheet's XML, and the shared string table
 * must be loaded before cells that refer to it by index.
 */
#pragma once
// Reads an .xlsx file payload back as a spreadsheet program would: sheets, rows, cell texts.
#include <pugixml.hpp>
#include <sodium.h>
#include <zip.h>

#include "harness.h"

namespace qc::test {

struct Sheet {
  std::string name;
  // Rows can differ in length: each reaches only as far as its last cell present in the XML.
  std::vector<std::vector<std::string>> rows;  // by row, cells by column (empty where none)
  bool frozenFirstRow = false;
};

// An absent entry gives an empty string, so a workbook with no shared strings just yields an empty
// table.
inline std::string entry(zip_t* z, const std::string& name) {
  zip_stat_t st;
  if (zip_stat(z, name.c_str(), 0, &st) != 0) return {};
  std::string out(st.size, '\0');
  zip_file_t* f = zip_fopen(z, name.c_str(), 0);
  zip_fread(f, out.data(), st.size);
  zip_fclose(f);
  return out;
}

inline std::vector<Sheet> readWorkbook(const std::string& bytes) {
  zip_error_t err;
  // The 0 leaves ownership with the caller: libzip reads straight from bytes, which must outlive
  // z.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  EXPECT_NE(z, nullptr);
  if (!z) return {};
  pugi::xml_document wb, rels, shared;
  wb.load_string(entry(z, "xl/workbook.xml").c_str());
  rels.load_string(entry(z, "xl/_rels/workbook.xml.rels").c_str());
  shared.load_string(entry(z, "xl/sharedStrings.xml").c_str());
  std::vector<std::string> strings;
  // An item without a direct t child still adds an empty string, keeping later indexes aligned.
  for (auto si : shared.child("sst").children("si")) strings.push_back(si.child("t").text().get());
  std::vector<Sheet> out;
  for (auto s : wb.child("workbook").child("sheets").children("sheet")) {
    Sheet sheet;
    sheet.name = s.attribute("name").value();
    std::string target;
    for (auto r : rels.child("Relationships").children("Relationship"))
      if (std::string(r.attribute("Id").value()) == s.attribute("r:id").value()) target = r.attribute("Target").value();
    pugi::xml_document doc;
    doc.load_string(entry(z, "xl/" + target).c_str());
    auto ws = doc.child("worksheet");
    sheet.frozenFirstRow = std::string(ws.child("sheetViews").child("sheetView").child("pane").attribute("state").value()) ==
                           "frozen";
    for (auto row : ws.child("sheetData").children("row")) {
      // Row numbers count from 1, so r="5" after two rows grows the list to 5 and fills index 4,
      // leaving skipped rows empty.
      const std::size_t index = row.attribute("r").as_uint();
      if (sheet.rows.size() < index) sheet.rows.resize(index);
      auto& cells = sheet.rows[index - 1];
      for (auto c : row.children("c")) {
        std::string ref = c.attribute("r").value();
        // Letters are base-26 digits from 1 to 26 and row digits are skipped: "AB12" gives 1, then
        // 1*26+2 = 28, stored at index 27.
        std::size_t col = 0;
        for (char ch : ref)
          if (ch >= 'A' && ch <= 'Z') col = col * 26 + static_cast<std::size_t>(ch - 'A' + 1);
        if (cells.size() < col) cells.resize(col);
        const std::string type = c.attribute("t").value();
        std::string v;
        // at() throws on an index beyond the table.
        if (type == "s") v = strings.at(c.child("v").text().as_uint());
        else if (type == "inlineStr") v = c.child("is").child("t").text().get();
        else v = c.child("v").text().get();
        cells[col - 1] = v;
      }
    }
    out.push_back(std::move(sheet));
  }
  zip_close(z);
  return out;
}

// The workbook of a file answer ({fileName, mimeType, data}).
inline std::vector<Sheet> workbookOf(const json& answer) {
  const std::string b64 = answer.value("data", "");
  // Decoded data is never longer than its base64 text, so this size suffices until len trims it.
  std::string bin(b64.size(), '\0');
  std::size_t len = 0;
  EXPECT_EQ(sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), b64.data(), b64.size(),
                              nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  bin.resize(len);
  return readWorkbook(bin);
}

}  // namespace qc::test
