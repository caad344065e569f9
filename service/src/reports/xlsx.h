#pragma once
// The reports' spreadsheets: a table described by its columns (key, label, kind) and rows of
// values by key, written as .xlsx and answered as a file payload.
#include <string>
#include <vector>

#include "app/app.h"

namespace qc::reports {

struct SheetTable {
  std::string name;          // the worksheet
  std::string title;         // first row
  http::json columns;        // [{key, label, kind}]; kinds count, money, rate, days, text
  http::json rows;           // [{key: value}]; money as decimal text
};

// { fileName: "<baseName>-YYYYMMDDHHMMSS.xlsx", mimeType, data (Base64) }
http::Response workbookPayload(app::App& app, const std::vector<SheetTable>& sheets, const std::string& baseName,
                               std::int64_t now);

}  // namespace qc::reports
