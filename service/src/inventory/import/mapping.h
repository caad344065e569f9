#pragma once
// The sources an import reads (our template and two outside systems' exports) and how their
// columns map onto an account. The mappings are documented in MAPPINGS.md beside this file.
#include <map>
#include <string>
#include <vector>

#include "inventory/import/sheets.h"

namespace qc::inventory::import {

// One data row as the source wrote it: texts, trimmed, still unchecked.
struct SourceRow {
  std::string sheet;
  int sheetIndex = 0, row = 0;
  std::string number, state;
  std::string game, accountType, server, vendorType;
  std::string loginAccount, password, uid, realName, cost, price, acquired;
  std::string notes, title, description;
  std::map<std::string, std::string> extra;  // other columns by heading (game attributes by label)
};

bool knownSource(const std::string& source);
// The rows of the workbook that the source's layout holds, in sheet and row order. A workbook
// without a sheet of the source's layout is refused (422) with what was looked for.
std::vector<SourceRow> mapRows(const std::string& source, const std::vector<Sheet>& sheets);

// The template's fill-in sheet title: "游戏：<name>（<code>）"; the code decides the game.
std::string templateTitle(const std::string& name, const std::string& code);

}  // namespace qc::inventory::import
