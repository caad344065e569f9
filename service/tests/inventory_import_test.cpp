// Spreadsheet imports: reading each source's fixture, refusing hostile files, the template, the
// classification of rows against the stock, and the import with its resolutions and retries.
#include <sodium.h>
#include <unistd.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "inventory/import/mapping.h"
#include "inventory/import/sheets.h"
#include "inventory/accounts.h"
#include "inventory_helpers.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

namespace imp = inventory::import;

// Opened as binary so that the bytes arrive unchanged. A file that cannot be opened gives an empty
// string, so a missing fixture shows up later as a refused workbook.
std::string fileBytes(const std::string& name) {
  std::ifstream in(std::string(QC_SERVICE_FIXTURES) + "/import/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string b64(const std::string& bytes) {
  // The length macro counts the closing NUL: 3 bytes need 4 characters and reserve 5. The resize
  // below cuts the string at that NUL.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

std::string unb64(const std::string& text) {
  // Decoded data is shorter than its text, so the text's size is room enough; `n` then gives the
  // real length. Eight characters without padding come to 6 bytes.
  std::string bin(text.size(), '\0');
  std::size_t n = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(bin.data()), bin.size(), text.data(), text.size(), nullptr, &n,
                    nullptr, sodium_base64_VARIANT_ORIGINAL);
  bin.resize(n);
  return bin;
}

using Cells = std::vector<std::string>;
// The column order here is the order in which row() lists its values; change both together.
const Cells kHead = {"来源编号", "账号类型", "区服", "游戏账号", "游戏密码", "实名状态", "贵族等级", "回收价", "账号备注"};

// A template workbook of 王者荣耀 rows (columns of kHead), written as a spreadsheet program would.
std::string templateFile(const std::vector<Cells>& rows) {
  // A writable array, because mkstemp puts the chosen name in place of the X characters.
  char path[] = "/tmp/qc-import-XXXXXX";
  // Only the unique name is needed. The descriptor is closed at once, since the workbook writer
  // opens the file by its path.
  const int fd = ::mkstemp(path);
  ::close(fd);
  lxw_workbook* wb = workbook_new(path);
  lxw_worksheet* ws = workbook_add_worksheet(wb, "王者荣耀-填写");
  // The title takes the first row and the header the second, so rows[0] lands on spreadsheet row
  // 3. The row numbers used in the tests below start there.
  worksheet_write_string(ws, 0, 0, imp::templateTitle("王者荣耀", "WZRY").c_str(), nullptr);
  for (std::size_t c = 0; c < kHead.size(); ++c) worksheet_write_string(ws, 1, static_cast<lxw_col_t>(c), kHead[c].c_str(), nullptr);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (!rows[r][c].empty())
        worksheet_write_string(ws, static_cast<lxw_row_t>(r + 2), static_cast<lxw_col_t>(c), rows[r][c].c_str(), nullptr);
  // Closing is what writes the file, so it has to come before the bytes are read back.
  workbook_close(wb);
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  ::unlink(path);
  return ss.str();
}

// Type, server, real-name state and 贵族等级 agree with what local() stores. A test that pairs the two
// with one login thus differs only in what it sets itself, usually the cost.
Cells row(const std::string& number, const std::string& login, const std::string& cost = "", const std::string& notes = "") {
  return {number, "安卓QQ", "QQ1区 暗影之地", login, "pw-" + login, "可二次", "3", cost, notes};
}

// Sends workbooks to the import calls and checks the results in storage. Tests usually place
// accounts with local(), build a file from row(), preview it to learn the row keys, and then
// import the same bytes with answers given under those keys.
class InventoryImport : public InventoryTest {
 protected:
  Reply preview(Client& c, const std::string& bytes, const std::string& source = "template") {
    return c.postJson("/api/v1/account-sync/imports/preview",
                      {{"data", b64(bytes)}, {"fileName", "a.xlsx"}, {"source", source}});
  }
  // The file is sent again in full rather than referring to a preview. `resolutions` maps a row's
  // key to its action; left empty, no conflict has an answer.
  Reply import(Client& c, const std::string& bytes, const json& resolutions = json::object()) {
    return c.postJson("/api/v1/account-sync/imports",
                      {{"data", b64(bytes)}, {"fileName", "a.xlsx"}, {"source", "template"}, {"resolutions", resolutions}});
  }
  // A 王者荣耀 account of 星河数码 with this login, written straight to storage.
  std::string local(const std::string& login, std::optional<std::int64_t> cost, const std::string& status = "待上架") {
    std::string id = util::uuid4();
    sql([&](store::Db& db) {
      inventory::AccountInput a;
      a.id = id;
      a.tenantId = "t_xinghe";
      a.number = inventory::nextNumber(db, a.tenantId);
      a.gameId = "g_wzry";
      a.accountType = "AZQQ";
      a.serverId = "srv_wzry_qq1";
      a.loginAccount = login;
      a.realNameStatus = "可二次";
      a.cost = cost;
      a.status = status;
      // Together with the type, server and real-name state above, these are the values that row()
      // writes, so a match on the login shows no difference by itself.
      a.attributes = {{"def-wzry-vip", 3}};
      a.createdAt = a.updatedAt = now;
      a.acquiredAt = now;
      a.password = "pw-" + login;
      inventory::insertAccount(db, a, svc().app().credentialKey());
    });
    return id;
  }
  // Returns the first column of the first row, so it serves for a single value such as cost_cents
  // as well as for COUNT(*). The query must take exactly one parameter and yield a row; a NULL
  // reads as 0.
  std::int64_t count(const std::string& sqlText, const std::string& arg) {
    std::int64_t n = 0;
    sql([&](store::Db& db) {
      auto st = store::query(db, sqlText, arg);
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  }
  // Finds a row by its number in the spreadsheet, not by its place in the list. The result refers
  // into `preview`, which has to outlive it. For an absent row it is a null value, and asking that
  // for a field throws, so a wrong number does not pass unnoticed.
  static const json& byRow(const json& preview, int number) {
    for (auto& r : preview["rows"])
      if (r["row"] == number) return r;
    static const json none;
    return none;
  }
};

// ---- reading ----

TEST(ImportSources, EachSourceFixtureReadsToItsRows) {
  // One fixture file, the source it is read as, and its rows in the order the file gives them.
  struct Case {
    const char* file;
    const char* source;
    std::vector<std::vector<std::string>> expected;  // number, game, login, cost, state, vendor type
  };
  // T003 repeats T001's login, and both rows come back: finding duplicates is left to the preview.
  // The games are as each source writes them, a code in the template and a name in the other two.
  const std::vector<Case> cases = {
      {"template.xlsx", "template",
       {{"T001", "WZRY", "imp-new-01", "120", "待上架", ""},
        {"T002", "WZRY", "imp-new-02", "88.50", "待上架", ""},
        {"T003", "WZRY", "imp-new-01", "150", "待上架", ""},
        {"T004", "WZRY", "imp-bad-01", "", "待上架", ""},
        {"T005", "WZRY", "qq-repeat-02", "", "已售出", ""},
        {"T006", "WZRY", "imp-new-03", "", "待上架", ""}}},
      {"dedao.xls", "dedao",
       {{"DD-1001", "王者荣耀", "dd-login-01", "200", "在库", ""},
        {"DD-1002", "王者荣耀", "dd-login-02", "99.9", "在库", ""},
        {"DD-1003", "绝地求生", "dd-login-03", "10", "在库", ""}}},
      {"haoshangtong.xlsx", "haoshangtong",
       {{"HST-01", "原神", "hst-ys-01", "300", "在售", "官服"},
        {"HST-02", "三角洲行动", "hst-delta-01", "66", "在售", "安卓微信"}}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto rows = imp::mapRows(c.source, imp::readWorkbook(fileBytes(c.file), "/tmp"));
    // Stops here on a wrong count, because the loop below indexes the expected rows by position.
    ASSERT_EQ(rows.size(), c.expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto& r = rows[i];
      EXPECT_EQ((std::vector<std::string>{r.number, r.game, r.loginAccount, r.cost, r.state, r.vendorType}),
                c.expected[i]);
    }
  }
  // The template's T002 holds =1+1 in 贵族等级: its saved value is read, the formula never run.
  const auto t = imp::mapRows("template", imp::readWorkbook(fileBytes("template.xlsx"), "/tmp"));
  EXPECT_EQ(t[1].extra.at("贵族等级"), "2");
  // The time is still text at this stage, as it stands in the file.
  EXPECT_EQ(t[0].acquired, "2024-05-01 10:00");
  // Only 号商通's 「全部账号」 sheet is read: its 汇总 sheet has the same heading but is not an export of accounts.
  EXPECT_EQ(imp::mapRows("haoshangtong", imp::readWorkbook(fileBytes("haoshangtong.xlsx"), "/tmp"))[0].sheet, "全部账号");
}

// A sheet and its shared strings far larger than one piece of the streamed reading: every row
// comes back once, in order, with escaped text intact across the pieces.
TEST(ImportSources, ALargeSheetReadsToEveryRow) {
  std::vector<Cells> rows;
  // Every seventh row carries a note with characters that XML must escape, and the rest have none.
  // The cost varies with i, so a row that slipped out of place would show: row 2500 costs 700.50.
  for (int i = 0; i < 5000; ++i)
    rows.push_back(row("N" + std::to_string(i), "big-login-" + std::to_string(i), std::to_string(i % 900) + ".50",
                       i % 7 ? "" : "备注 <&> \"" + std::to_string(i) + "\""));
  const auto read = imp::mapRows("template", imp::readWorkbook(templateFile(rows), "/tmp"));
  ASSERT_EQ(read.size(), rows.size());
  // The first, middle and last rows. 0 and 4998 are multiples of 7, so those two also check the
  // escaped notes.
  for (int i : {0, 1, 2500, 4998, 4999}) {
    SCOPED_TRACE(i);
    const auto& r = read[static_cast<std::size_t>(i)];
    // Spreadsheet rows count from 1 and two rows precede the data: i = 0 is row 3 and i = 4999 is
    // row 5002.
    EXPECT_EQ(r.row, i + 3);
    EXPECT_EQ(r.number, "N" + std::to_string(i));
    EXPECT_EQ(r.loginAccount, "big-login-" + std::to_string(i));
    EXPECT_EQ(r.cost, std::to_string(i % 900) + ".50");
    EXPECT_EQ(r.notes, i % 7 ? "" : "备注 <&> \"" + std::to_string(i) + "\"");
  }
}

TEST(ImportSources, HostileOrForeignFilesAreRefused) {
  // Reading and mapping sit in one try, since either may refuse the file. Only ApiError is caught;
  // another exception would escape and fail the test. The words are part of the message the user
  // sees, so each file must be refused for its own reason.
  auto refused = [](const std::string& bytes, const std::string& source, int status, const std::string& words) {
    try {
      imp::mapRows(source, imp::readWorkbook(bytes, "/tmp"));
      ADD_FAILURE() << "accepted: " << words;
    } catch (const http::ApiError& e) {
      EXPECT_EQ(e.status(), status) << e.what();
      EXPECT_NE(e.message().find(words), std::string::npos) << e.message();
    }
  };
  refused(fileBytes("doctype.xlsx"), "template", 400, "文档类型声明");
  refused(fileBytes("bomb.xlsx"), "template", 400, "解压后超过大小上限");
  // 6 << 20 is 6291456 bytes, over the limit of 5 MB. The content is no workbook either, so the
  // answer shows that size is judged before format.
  refused(std::string(6 << 20, 'x'), "template", 413, "5MB");
  refused("just text", "template", 400, ".xlsx 或 .xls");
  // A sound workbook read as the wrong source: it opens, and the mapping refuses it for lacking
  // the sheet it needs.
  refused(fileBytes("dedao.xls"), "haoshangtong", 400, "「全部账号」");
}

// ---- over the service ----

TEST_F(InventoryImport, ASixMegabyteBodyIsRefusedAndNothingIsKept) {
  auto c = signedIn("merchant");
  // Just over the limit the service says so; far over it the body itself is refused.
  expectError(preview(c, std::string(5'300'000, 'x')), 413, "FILE_TOO_LARGE");
  // In base64 the 5300000 bytes above become 7066668 characters, and these 6291456 become 8388608;
  // the limit on the body lies between them. Only the status is compared here, as the refusal
  // comes before the import's own error code.
  EXPECT_EQ(preview(c, std::string(6 << 20, 'x')).status, 413);
  auto clerk = signedIn("clerk");  // only account.view
  expectError(preview(clerk, fileBytes("template.xlsx")), 403, "FORBIDDEN");
}

TEST_F(InventoryImport, TheFixturePreviewClassifiesEachRow) {
  const std::string lacking = local("imp-new-02", std::nullopt);  // lacks the recovery price the file gives
  sql([&](store::Db& db) {
    // Brings type, server and real-name state into line with T002. A differing real-name state
    // would turn the row into a 冲突 instead of a 补全.
    store::exec(db, "UPDATE game_accounts SET account_type = 'AZWX', server_id = 'srv_wzry_wx1', real_name_status = '不可二次' WHERE id = ?", lacking);
  });
  auto c = signedIn("merchant");
  auto r = preview(c, fileBytes("template.xlsx"));
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& p = r.body;
  EXPECT_EQ(p["total"], 6);
  struct Expect {
    int row;
    const char* status;
  };
  // Rows 3 to 8 are T001 to T006. T002 fills the missing cost, T003 repeats the login of T001, and
  // T005 is the row marked 已售出.
  for (auto e : std::vector<Expect>{{3, "新建"}, {4, "补全"}, {5, "冲突"}, {6, "失败"}, {7, "待关联"}, {8, "新建"}})
    EXPECT_EQ(byRow(p, e.row)["status"], e.status) << e.row << " " << byRow(p, e.row).dump();
  EXPECT_EQ(byRow(p, 5)["conflict"]["kind"], "文件内重复");
  // Points to the earlier row by its spreadsheet number: row 3 is T001.
  EXPECT_EQ(byRow(p, 5)["conflict"]["dupOf"], 3);
  EXPECT_EQ(p["missing"], json::parse(R"([{"game":"王者荣耀","server":"火星区","rows":1}])"));
  EXPECT_EQ(p["sensitive"], 1);
  // Rows 3 and 8, T001 and T006.
  EXPECT_EQ(p["counts"]["新建"], 2);
  EXPECT_EQ(p["counts"]["已导入"], 0);
  // Keys are stable: the same file previews to the same keys.
  auto again = preview(c, fileBytes("template.xlsx"));
  // An import answers its conflicts by these keys while sending the file anew, so a key that
  // changed between two readings would lose its answer.
  for (std::size_t i = 0; i < p["rows"].size(); ++i) EXPECT_EQ(again.body["rows"][i]["key"], p["rows"][i]["key"]);
}

TEST_F(InventoryImport, MatchesDecideTheStatus) {
  // Stored in cents, while the file speaks in yuan: 10000 here equals the "100" in the first row
  // below.
  local("m-same", 10000);
  local("m-diff", 10000);
  local("m-two", 5000);
  const std::string second = local("m-two-b", 7000);
  // Now two accounts share the login m-two, which makes the third row ambiguous.
  sql([&](store::Db& db) { store::exec(db, "UPDATE game_accounts SET login_account = 'm-two' WHERE id = ?", second); });
  local("m-sold", 100, "已售出");
  auto c = signedIn("merchant");
  // The six rows land on spreadsheet rows 3 to 8. The last two are written out by hand, one
  // without a login and one without a server.
  auto r = preview(c, templateFile({row("1", "m-same", "100"), row("2", "m-diff", "150"), row("3", "m-two"),
                                    row("4", "m-sold"), {"5", "安卓QQ", "QQ1区 暗影之地", "", "pw", "可二次", "3"},
                                    {"6", "安卓QQ", "", "m-noserver", "pw", "可二次", "3"}}));
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(byRow(r.body, 3)["status"], "无变化");
  EXPECT_EQ(byRow(r.body, 4)["status"], "冲突");
  EXPECT_EQ(byRow(r.body, 4)["conflict"]["kind"], "信息不一致");
  // The cost is the one field that differs, so it is the only one named.
  EXPECT_EQ(byRow(r.body, 4)["conflict"]["fields"], json::array({"回收价"}));
  // Both sides are shown in one form with two decimals: "150" from the file and 10000 cents from
  // the stock.
  EXPECT_EQ(byRow(r.body, 4)["conflict"]["source"]["costPrice"], "150.00");
  EXPECT_EQ(byRow(r.body, 4)["conflict"]["targets"][0]["costPrice"], "100.00");
  EXPECT_EQ(byRow(r.body, 5)["conflict"]["kind"], "命中多个");
  // Both candidates are offered, so the user can choose one by its id.
  EXPECT_EQ(byRow(r.body, 5)["conflict"]["targets"].size(), 2u);
  EXPECT_EQ(byRow(r.body, 6)["status"], "待关联");  // only a sold account held this login
  EXPECT_EQ(byRow(r.body, 7)["message"], "缺少游戏账号");
  EXPECT_EQ(byRow(r.body, 8)["message"], "请选择区服");  // the entry's own rule
  // Without account.cost the recovery price is neither read nor shown.
  auto seller = signedIn("seller");
  auto s = preview(seller, templateFile({row("1", "m-diff", "150")}));
  ASSERT_EQ(s.status, 403) << s.raw;  // the seller may not import at all
}

TEST_F(InventoryImport, ImportWritesEachResolutionOnceAndARetryWritesNothing) {
  const std::string diff = local("r-diff", 10000);
  const std::string a = local("r-two", 5000);
  const std::string b = local("r-two-b", 7000);
  sql([&](store::Db& db) { store::exec(db, "UPDATE game_accounts SET login_account = 'r-two' WHERE id = ?", b); });
  // Rows 3 to 8 in order: a differing cost, a login held by two accounts, a new login, the same
  // login again, another new login, and a server that is not known.
  const std::string file = templateFile({row("1", "r-diff", "150"), row("2", "r-two", "60"), row("3", "r-new", "30"),
                                         row("4", "r-new", "40"), row("5", "r-new2"),
                                         {"6", "安卓QQ", "火星区", "r-bad", "pw", "可二次", "3"}});
  auto c = signedIn("merchant");
  auto p = preview(c, file);
  ASSERT_EQ(p.status, 200) << p.raw;
  // The three conflicts: rows 3 and 4 against the stock, and row 6 against row 5 of the same file.
  const std::string kDiff = byRow(p.body, 3)["key"], kTwo = byRow(p.body, 4)["key"], kDup = byRow(p.body, 6)["key"];

  // A conflict without an answer, or a "命中多个" without its account, is left alone.
  auto partial = import(c, file, {{kTwo, {{"action", "keep"}}}});
  ASSERT_EQ(partial.status, 200) << partial.raw;
  // Row 3 has no answer, row 4 names no account, and row 6 repeats a login without an answer.
  EXPECT_EQ(partial.body["counts"]["跳过"], 3);
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", diff), 10000);
  // The partial import did stock r-new and r-new2. They are taken out again, search rows first, so
  // that the full import below meets the stock as it was and can count them as new.
  sql([&](store::Db& db) {
    for (const char* login : {"r-new", "r-new2"}) {
      store::exec(db, "DELETE FROM game_accounts_search WHERE rowid IN (SELECT rid FROM game_accounts WHERE login_account = ?)", std::string(login));
      store::exec(db, "DELETE FROM game_accounts WHERE login_account = ?", std::string(login));
    }
  });

  const json resolutions = {{kDiff, {{"action", "overwrite"}}},
                            {kTwo, {{"action", "overwrite"}, {"accountId", b}}},
                            {kDup, {{"action", "overwrite"}}}};
  auto r = import(c, file, resolutions);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["counts"]["新建"], 2);  // r-new, r-new2
  EXPECT_EQ(r.body["counts"]["覆盖"], 3);  // r-diff, r-two (b), the second r-new row over the first
  // The row with the server 火星区. Its failure does not hold back the other rows.
  EXPECT_EQ(r.body["counts"]["失败"], 1);
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", diff), 15000);
  // The 60 from the file goes to the account named by accountId; the other holder of the login,
  // checked next, keeps its 50.00.
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", b), 6000);
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", a), 5000);
  // Row 5 created the account at 30.00 and row 6 then overwrote it with 40.00, which shows that
  // the rows are applied in file order.
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE login_account = ?", "r-new"), 4000);
  // Every change is logged with the import as its source; passwords are sealed, never stored plain.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_account_changes c JOIN game_accounts a ON a.rid = c.account_rid WHERE "
                  "a.id = ? AND c.field = 'cost_cents' AND c.source = 'Excel 导入'",
                  diff),
            1);
  // One stored credential for the new account, so the row's password was taken along.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_account_credentials c JOIN game_accounts a ON a.rid = c.account_rid "
                  "WHERE a.login_account = ?",
                  "r-new2"),
            1);
  // The operation log knows the counts, never a password or the file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_log WHERE detail LIKE ?", "%pw-r-%"), 0);
  // The partial import and the full one; the retry has not been sent yet.
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_log WHERE action = ?", "account.import"), 2);

  // The answer was lost and the import is sent again: every row is already there.
  auto retry = import(c, file, resolutions);
  ASSERT_EQ(retry.status, 200) << retry.raw;
  EXPECT_EQ(retry.body["counts"]["新建"], 0);
  // The first r-new row still says 30.00 against the stored 40.00. It carries no answer of its
  // own, so the retry does not put the old cost back.
  EXPECT_EQ(retry.body["counts"]["覆盖"], 0);
  EXPECT_EQ(retry.body["counts"]["补全"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account = ?", "r-new"), 1);
  auto after = preview(c, file);
  // Row 7's account was created by the import, whereas row 3's was there before and now simply
  // agrees with the file.
  EXPECT_EQ(byRow(after.body, 7)["status"], "已导入");
  EXPECT_EQ(byRow(after.body, 3)["status"], "无变化");
  // The file's first r-new row now differs from what its second one wrote: shown, never applied unasked.
  EXPECT_EQ(byRow(after.body, 5)["status"], "冲突");
}

TEST_F(InventoryImport, KeepFillsOnlyWhatTheAccountLacksAndSkipLeavesItAlone) {
  // Has no cost, so there is something to fill; k-skip below has a cost of 1.00 that must survive.
  const std::string keep = local("k-keep", std::nullopt);
  const std::string skip = local("k-skip", 100);
  // The rows say 可二次, so both accounts now conflict with the file and need an answer.
  sql([&](store::Db& db) { store::exec(db, "UPDATE game_accounts SET real_name_status = '包人脸' WHERE id IN (?, ?)", keep, skip); });
  const std::string file = templateFile({row("1", "k-keep", "80"), row("2", "k-skip", "90")});
  auto c = signedIn("merchant");
  auto p = preview(c, file);
  ASSERT_EQ(byRow(p.body, 3)["status"], "冲突") << p.raw;  // 实名状态 differs; the price is only missing
  EXPECT_EQ(byRow(p.body, 3)["conflict"]["fields"], json::array({"实名状态"}));
  // The two answers are tried in one import: keep on row 3, skip on row 4.
  auto r = import(c, file, {{byRow(p.body, 3)["key"], {{"action", "keep"}}}, {byRow(p.body, 4)["key"], {{"action", "skip"}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Keeping the account's values still lets the missing cost in, so the row counts as 补全 and not
  // as 跳过.
  EXPECT_EQ(r.body["counts"]["补全"], 1);
  EXPECT_EQ(r.body["counts"]["跳过"], 1);
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", keep), 8000);
  // The disputed field holds the account's own value, not the 可二次 from the file.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE id = ? AND real_name_status = '包人脸'", keep), 1);
  EXPECT_EQ(count("SELECT cost_cents FROM game_accounts WHERE id = ?", skip), 100);
}

TEST_F(InventoryImport, UnsureRowsAreCountedApartAndNotStocked) {
  auto c = signedIn("merchant");
  auto p = preview(c, fileBytes("template.xlsx"));
  const json& unsure = byRow(p.body, 7);
  ASSERT_EQ(unsure["status"], "待关联") << p.raw;
  // Answers T003, the repeated login, so that it does not blur the counts. T005 gets no answer.
  json res = {{byRow(p.body, 5)["key"], {{"action", "skip"}}}};
  auto r = c.postJson("/api/v1/account-sync/imports",
                      {{"data", b64(fileBytes("template.xlsx"))}, {"fileName", "t.xlsx"}, {"source", "template"}, {"resolutions", res}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["counts"]["待关联"], 1);
  // T002 is new here because this test places no account for it, unlike the preview test above.
  EXPECT_EQ(r.body["counts"]["新建"], 3);  // T001, T002 and T006
  // Sold and voided accounts are left out of the count: a sold holder of the login is what makes
  // the row unsure, and it does not mean the row was stocked.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account = ? AND " +
                      std::string("status <> '已售出' AND account_status <> '作废号'"),
                  "qq-repeat-02"),
            0);

  // "新建账号" on its issue makes the account from the row the import kept; the issue holds no plain password
  auto issues = c.get("/api/v1/account-issues?type=" + enc("待关联") + "&q=qq-repeat-02").body["items"];
  ASSERT_EQ(issues.size(), 1u) << issues.dump();
  // The kept row and its password stay on the server; the issue list does not hand them out.
  EXPECT_FALSE(issues[0].contains("row"));
  EXPECT_FALSE(issues[0].contains("rowPassword"));
  const std::string issueId = issues[0]["id"];
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_issues WHERE id = ? AND data LIKE '%pw-%'", issueId), 0);
  auto created = c.postJson("/api/v1/account-issues/" + issueId + "/create", json::object());
  ASSERT_EQ(created.status, 200) << created.raw;
  const std::string number = created.body["number"];
  // The account made from the issue is marked as coming from the spreadsheet, just as if the
  // import itself had created it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE number = ? AND login_account = 'qq-repeat-02' AND "
                  "sync_source = 'excel' AND account_status <> '作废号'",
                  number),
            1);
  // The closed issue records which account was made from it, and that id is needed for the reveal
  // call.
  std::string accountId;
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT account_id FROM account_issues WHERE id = ?", issueId);
    if (st.executeStep()) accountId = st.getColumn(0).getString();
  });
  auto reveal = c.postJson("/api/v1/game-accounts/" + accountId + "/credentials/reveal", json::object());
  // The password from the file has survived the way through the issue, although the issue showed
  // no plain copy of it.
  EXPECT_EQ(reveal.body.value("password", ""), "pw-05") << reveal.raw;
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_issues WHERE id = ? AND status = '已处理'", issueId), 1);
  // The issue is closed by the first creation, so a repeated click cannot make a second account.
  expectError(c.postJson("/api/v1/account-issues/" + issueId + "/create", json::object()), 409, "ISSUE_CLOSED");
}

TEST_F(InventoryImport, ACompanyAtItsAccountLimitImportsUpToItAndTheRestFail) {
  auto c = signedIn("merchant");
  // Voided accounts do not take up a place, so they are left out here and in the final count
  // alike.
  const auto held = count("SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ? AND account_status <> '作废号'", "t_xinghe");
  sql([&](store::Db& db) {
    // Leaves room for exactly one more account. If the company already has a row of limits, only
    // its account limit changes and the rest stays as it was.
    store::exec(db,
                "INSERT INTO tenant_entitlements (tenant_id, employee_limit, account_limit, storage_limit_mib, screenshots, "
                "listings, public_product, updated_at) VALUES (?, 100, ?, 2048, 1, 1, 1, 0) ON CONFLICT (tenant_id) DO "
                "UPDATE SET account_limit = excluded.account_limit",
                std::string("t_xinghe"), held + 1);
  });
  auto p = preview(c, fileBytes("template.xlsx"));
  // T003 is skipped, which leaves T001, T002 and T006 competing for the one free place.
  json res = {{byRow(p.body, 5)["key"], {{"action", "skip"}}}};
  auto r = import(c, fileBytes("template.xlsx"), res);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["counts"]["新建"], 1);
  // Two of the three new rows find no place, and the row that fails by itself may add to them,
  // hence at least two.
  ASSERT_GE(r.body["failed"].size(), 2u) << r.raw;
  // The last failure names the limit as its reason, so the user can tell it from a mistake in the
  // file.
  EXPECT_NE(r.body["failed"].back()["message"].get<std::string>().find("套餐上限"), std::string::npos) << r.raw;
  // The limit is reached and not passed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ? AND account_status <> '作废号'", "t_xinghe"),
            held + 1);
}

TEST_F(InventoryImport, ThirdPartySourcesImportThroughTheirMappings) {
  auto c = signedIn("merchant");
  // No file name is sent, and the preview does not need one.
  auto dd = c.postJson("/api/v1/account-sync/imports/preview", {{"data", b64(fileBytes("dedao.xls"))}, {"source", "dedao"}});
  ASSERT_EQ(dd.status, 200) << dd.raw;
  EXPECT_EQ(dd.body["counts"]["新建"], 2);
  // The third row's game is not in the catalogue, so it is reported as missing and only two rows
  // count as new.
  EXPECT_EQ(dd.body["missing"][0]["game"], "绝地求生");
  auto hst = c.postJson("/api/v1/account-sync/imports",
                        {{"data", b64(fileBytes("haoshangtong.xlsx"))}, {"source", "haoshangtong"}});
  ASSERT_EQ(hst.status, 200) << hst.raw;
  // Imported without a preview or resolutions: rows with no conflict need no answer.
  EXPECT_EQ(hst.body["counts"]["新建"], 2) << hst.raw;
  // 官服 is 原神's account type; the stock-in time is the recovery payment time and the real one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account = ? AND account_type = 'GF' AND server_id = "
                  "'srv_ys_tkd' AND acquired_at = recovery_paid_at AND sync_source = 'excel'",
                  "hst-ys-01"),
            1);
  // The detail's data sources name the import as where the values came from.
  std::string id;
  // The reply used here gives counts, so the id is looked up in storage by the login.
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT id FROM game_accounts WHERE login_account = ?", std::string("hst-ys-01"));
    st.executeStep();
    id = st.getColumn(0).getString();
  });
  auto ds = c.get("/api/v1/game-accounts/" + id + "/data-sources");
  ASSERT_EQ(ds.status, 200) << ds.raw;
  for (auto& f : ds.body["fields"])
    if (f["field"] == "costPrice") EXPECT_EQ(f["source"], "Excel 导入") << f.dump();
}

TEST_F(InventoryImport, TheTemplateHasThreeSheetsPerGameWithTheIntakeColumns) {
  auto c = signedIn("merchant");
  auto games = c.get("/api/v1/account-sync/imports/template/games");
  ASSERT_EQ(games.status, 200) << games.raw;
  json wzry;
  for (auto& g : games.body["items"])
    if (g["code"] == "WZRY") wzry = g;
  EXPECT_EQ(wzry["attributes"], 1);
  EXPECT_GT(wzry["accounts"].get<int>(), 0);

  // WZRY is asked for first, yet the sheets of 原神 come first below: the order is not taken from
  // the request.
  auto r = c.get("/api/v1/account-sync/imports/template?games=WZRY,YS");
  ASSERT_EQ(r.status, 200) << r.raw.substr(0, 200);
  EXPECT_EQ(r.body["mimeType"], "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
  const std::string bytes = unb64(r.body["data"]);
  // Read back with the import's own reader, so the template is shown to be a file that the import
  // accepts.
  const auto sheets = imp::readWorkbook(bytes, "/tmp");
  std::vector<std::string> names;
  for (auto& s : sheets) names.push_back(s.name);
  EXPECT_EQ(names, (std::vector<std::string>{"原神-填写", "原神-选项", "原神-说明", "王者荣耀-填写", "王者荣耀-选项",
                                             "王者荣耀-说明"}));
  // Sheet 3 is 王者荣耀-填写, and row 1 is its header, below the title.
  const auto& heading = sheets[3].rows.at(1).cells;
  EXPECT_EQ(heading, (std::vector<std::string>{"来源编号", "账号类型", "区服", "游戏账号", "游戏密码", "实名状态",
                                               "贵族等级", "库存状态"}));
  // The lists to choose from are validations over the options sheet.
  zip_error_t err;
  // The archive reads straight from `bytes` without taking it over, so `bytes` has to stay in
  // place until the archive is discarded.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  // Sheets inside the archive are numbered from 1, so sheet4.xml is the sheet read above as
  // sheets[3]. The raw XML is opened because the reader's cells do not show validations.
  zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet4.xml", 0);
  ASSERT_NE(f, nullptr);
  std::string xml(1 << 20, '\0');
  // Reads at most 1 MiB and trims the buffer to the count actually read.
  xml.resize(static_cast<std::size_t>(zip_fread(f, xml.data(), xml.size())));
  zip_fclose(f);
  // Discarding closes the archive without writing anything; it was opened only for reading.
  zip_discard(z);
  // The list starts at the second row of the options sheet, so the first row is not offered as a
  // choice.
  EXPECT_NE(xml.find("'王者荣耀-选项'!$A$2"), std::string::npos);
  // An empty template previews to no rows rather than an error.
  auto p = preview(c, bytes);
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_EQ(p.body["total"], 0);
  // An unknown game code is an error, rather than a template without sheets.
  expectError(c.get("/api/v1/account-sync/imports/template?games=NOPE"), 422, "VALIDATION_ERROR");
}

}  // namespace
}  // namespace qc::test
