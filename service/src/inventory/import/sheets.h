#pragma once
// Reading untrusted spreadsheets into plain text cells: .xlsx (shared strings and cell values
// only, a formula read as its cached value) and legacy .xls. Every limit refuses with a 422 in
// Chinese before the reading grows past it.
#include <cstddef>
#include <string>
#include <vector>

namespace qc::inventory::import {

// The file as sent may not exceed this; the interface refuses it before sending, too.
constexpr std::size_t kMaxFileBytes = 5'242'880;
// What an .xlsx may unpack to, all its parts together.
constexpr std::size_t kMaxUnpackedBytes = 96u << 20;
// Rows read over all sheets (headings included).
constexpr std::size_t kMaxRows = 50'000;
constexpr std::size_t kMaxColumns = 200;

struct Row {
  int number = 0;                  // the sheet's own row number, from 1
  std::vector<std::string> cells;  // by column from A; missing cells are ""
};
struct Sheet {
  std::string name;
  std::vector<Row> rows;  // rows with at least one cell, in order
};

// Reads the workbook; `path` is a private scratch directory for readers that need a file.
std::vector<Sheet> readXlsx(const std::string& bytes);
std::vector<Sheet> readXls(const std::string& bytes, const std::string& scratchDir);
// By the file's first bytes: an OLE2 container is .xls, a zip archive .xlsx.
std::vector<Sheet> readWorkbook(const std::string& bytes, const std::string& scratchDir);

}  // namespace qc::inventory::import
