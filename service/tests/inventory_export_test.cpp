// The inventory workbook, read back as a spreadsheet program would: one sheet per game, the
// frozen summary with its totals, the title, the header and the rows; cost columns refused
// without the permission.
#include "inventory_helpers.h"
#include "workbook_reader.h"

namespace qc::test {
namespace {

class InventoryExport : public InventoryTest {
 protected:
  // A wrong status or type is reported but does not stop the helper, so the calling test still
  // gets whatever sheets the body yields. Pass `answer` to look at the rest of the reply, such as
  // the file name.
  std::vector<Sheet> exported(Client& c, const std::string& query, json* answer = nullptr) {
    auto r = c.get("/api/v1/game-accounts/export?" + query);
    EXPECT_EQ(r.status, 200) << r.raw.substr(0, 300);
    if (answer) *answer = r.body;
    EXPECT_EQ(r.body["mimeType"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
    return workbookOf(r.body);
  }
  // Data starts at index 4, below the summary, the title, the section heading and the header. A
  // row too short to reach the column gives "", so the result keeps one entry per row.
  static std::vector<std::string> column(const Sheet& s, std::size_t col, std::size_t fromRow = 4) {
    std::vector<std::string> out;
    for (std::size_t r = fromRow; r < s.rows.size(); ++r) out.push_back(col < s.rows[r].size() ? s.rows[r][col] : "");
    return out;
  }
};

TEST_F(InventoryExport, OneSheetPerGameWithSummaryTitleHeaderAndRows) {
  useFixture();
  auto m = signedIn("merchant");
  json answer;
  // The fields are named out of order on purpose; the header check below relies on it.
  auto sheets = exported(m, qs({{"statuses", "待上架,已上架,出售中"}, {"sortBy", "number"}, {"sortOrder", "asc"},
                                {"fields", "sellingPrice,gameAttributes,costPrice,loginAccount,tagIds,recoveryEmployeeId"}}),
                         &answer);
  EXPECT_NE(answer.value("fileName", "").find(".xlsx"), std::string::npos);
  ASSERT_EQ(sheets.size(), 2u);
  const Sheet& wz = sheets[0];
  const Sheet& delta = sheets[1];
  EXPECT_EQ(wz.name, "王者荣耀");
  EXPECT_EQ(delta.name, "三角洲行动");
  EXPECT_TRUE(wz.frozenFirstRow);
  // Summary: the count and, per money column, its total label and amount.
  EXPECT_EQ(delta.rows[0], (std::vector<std::string>{"汇总 · 2 条", "总回收价", "¥1210.00", "总报价", "¥1000.00"}));
  // In yuan from stored cents: A1 and A2 cost 80.00 + 300.00 and are priced 100.00 + 500.00. The
  // 三角洲行动 sheet adds A8's cost of 10.00 to A3's 1200.00, while A8 has no price to add to the
  // 1000.00.
  EXPECT_EQ(wz.rows[0], (std::vector<std::string>{"汇总 · 2 条", "总回收价", "¥380.00", "总报价", "¥600.00"}));
  EXPECT_EQ(wz.rows[1][0], "账号库存 · 王者荣耀");
  EXPECT_EQ(wz.rows[2][0], "库存明细");
  // The header keeps the dialog's order whatever order the fields came in.
  EXPECT_EQ(wz.rows[3], (std::vector<std::string>{"库存编号", "游戏账号", "账号标签", "游戏属性", "回收价", "回收客服", "报价"}));
  // A7 is 已上架 as well, but it is a 作废号, so it appears neither here nor in the totals.
  EXPECT_EQ(column(wz, 0), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(column(wz, 1), (std::vector<std::string>{"qq111", ""}));
  EXPECT_EQ(column(wz, 2), (std::vector<std::string>{"热门", "热门、低价"}));
  EXPECT_NE(wz.rows[4][3].find("历史最高段位：最强王者"), std::string::npos) << wz.rows[4][3];
  EXPECT_NE(wz.rows[4][3].find("皮肤数量：120"), std::string::npos) << wz.rows[4][3];
  // Compared as a number, since the text form of a numeric cell may vary.
  EXPECT_EQ(std::stod(wz.rows[4][4]), 80.0);
  EXPECT_EQ(wz.rows[4][5], "王海");
  // Row 5 is A2 and column 6 its 报价, stored as 50000 cents.
  EXPECT_EQ(std::stod(wz.rows[5][6]), 500.0);
  EXPECT_EQ(column(delta, 0), (std::vector<std::string>{"A3", "A8"}));
}

TEST_F(InventoryExport, NoFieldsStillExportsTheStockNumbers) {
  useFixture();
  auto m = signedIn("merchant");
  auto sheets = exported(m, qs({{"gameId", "g_mhxy"}, {"fields", "none"}, {"sortBy", "number"}, {"sortOrder", "asc"}}));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].name, "梦幻西游");
  // With no money column chosen, the summary is left with the count alone.
  EXPECT_EQ(sheets[0].rows[0], std::vector<std::string>{"汇总 · 2 条"});
  EXPECT_EQ(sheets[0].rows[3], std::vector<std::string>{"库存编号"});
  EXPECT_EQ(column(sheets[0], 0), (std::vector<std::string>{"A5", "A6"}));
  // An empty selection still answers a workbook.
  auto empty = exported(m, qs({{"q", "no-such-account"}, {"fields", "sellingPrice"}}));
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].rows[0], (std::vector<std::string>{"汇总 · 0 条", "总报价", "¥0.00"}));
  // One field outside the permitted list refuses the request as a whole, even beside a valid one.
  expectError(m.get("/api/v1/game-accounts/export?fields=sellingPrice,password"), 422, "VALIDATION_ERROR");
}

TEST_F(InventoryExport, ACostColumnIsRefusedWithoutTheCostPermission) {
  useFixture();
  grant("r_xinghe_viewer", {"account.export"});
  auto clerk = signedIn("clerk");
  // The refusal covers the whole export; the cost column is not quietly dropped.
  expectError(clerk.get("/api/v1/game-accounts/export?fields=sellingPrice,costPrice"), 403, "FORBIDDEN");
  auto sheets = exported(clerk, qs({{"gameId", "g_delta"}, {"fields", "sellingPrice,salePrice"}, {"statuses", "all"}}));
  ASSERT_EQ(sheets.size(), 1u);
  // A3, A4 and A8 are counted. The prices are 1000.00 + 950.00, and the sale total is A4's full
  // 900.00, without taking off its refund of 10.00.
  EXPECT_EQ(sheets[0].rows[0], (std::vector<std::string>{"汇总 · 3 条", "总报价", "¥1950.00", "总出售价", "¥900.00"}));
  // Looks through each cell, headings and summary included, because a cost total would give the
  // figure away as surely as the column.
  for (auto& row : sheets[0].rows)
    for (auto& cell : row) EXPECT_EQ(cell.find("回收"), std::string::npos) << cell;
  EXPECT_EQ(signedIn("multi").get("/api/v1/game-accounts/export?fields=none").status, 403) << "needs account.export";
}

TEST_F(InventoryExport, LoginsAreMaskedWithoutTheCredentialsKey) {
  useFixture();
  grant("r_xinghe_viewer", {"account.export"});
  auto query = qs({{"gameId", "g_wzry"}, {"statuses", "待上架,已上架,出售中"}, {"fields", "loginAccount"},
                   {"sortBy", "number"}, {"sortOrder", "asc"}});
  auto clerk = signedIn("clerk");
  auto masked = exported(clerk, query);
  ASSERT_EQ(masked.size(), 1u);
  EXPECT_EQ(column(masked[0], 1), (std::vector<std::string>{"***", ""})) << "an empty login stays empty";
  // Grants only add, so repeating account.export here changes nothing; the new key is the one
  // difference between the two exports.
  grant("r_xinghe_viewer", {"account.export", "account.credentials"});
  auto revealed = signedIn("clerk");
  EXPECT_EQ(column(exported(revealed, query)[0], 1), (std::vector<std::string>{"qq111", ""}));
}

}  // namespace
}  // namespace qc::test
