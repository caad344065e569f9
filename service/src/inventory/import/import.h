#pragma once
// Spreadsheet imports of accounts: the template, the preview and the import itself.
#include "app/api.h"
#include "inventory/import/classify.h"

namespace qc::inventory::import {

struct Context {
  std::int64_t now = 0;
  std::string credentialKey, operatorName;
};

// Writes the rows (inside the caller's write) with the conflicts' resolutions; answers `counts`
// (新建, 补全, 覆盖, 跳过, 失败, and 待关联, 无变化, 已导入) and the failed rows.
json importRows(store::Db& db, const Viewer& v, const Context& ctx, const std::vector<SourceRow>& rows,
                const json& body);

// "新建账号" of an import row's "待关联" issue: a new account from the row values the import kept in
// the issue's data (`row`, the password sealed in `rowPassword`), through the entry's checks.
// Answers the new number; refuses (409) an issue kept without them.
std::string createFromRow(store::Db& db, const Viewer& v, const Context& ctx, const json& issueData);

// The template: the games it can be made for, and the workbook for some of them.
json templateGames(store::Db& db, const std::string& tenantId);
http::Response templateWorkbook(app::Call& c, const std::vector<std::string>& gameCodes);

// GET …/template/games, GET …/template, POST …/preview, POST /account-sync/imports.
void routes(app::Api& api);

}  // namespace qc::inventory::import
