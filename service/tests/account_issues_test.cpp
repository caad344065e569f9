// Account issues: what every action does to the issue and its accounts (organize_types in
// step), the sync scopes, the findings of a store sync, and tenant isolation.
#include "inventory/issues_sync.h"
#include "inventory_helpers.h"
#include "screenshots_helpers.h"

#include <filesystem>

#include <map>
#include <set>

namespace qc::test {
namespace {

using store::exec;
using store::query;

// Drives the issues over HTTP and then reads the stored rows with SQL, so a test can compare what
// the service answered with what it wrote.
class AccountIssues : public ServiceTest {
 protected:
  // The base fixture comes first because the pause is itself a request to the service. With jobs
  // paused, the sync test decides when queued work runs by posting to /__test/tasks/run.
  void SetUp() override {
    ServiceTest::SetUp();
    client().postJson("/__test/jobs", {{"paused", true}});
  }
  void TearDown() override { client().postJson("/__test/jobs", {{"paused", false}}); }

  // Reads a single page of at most 100 issues. The type is encoded here because it is Chinese
  // text; extra is appended as it stands, so it must begin with & and have its own values encoded.
  // The status check is an EXPECT because ASSERT macros need a function returning void.
  json openOf(Client& c, const std::string& type, const std::string& extra = "") {
    auto r = c.get("/api/v1/account-issues?pageSize=100&type=" + enc(type) + extra);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["items"];
  }
  // Gives the first column of the first row as text, so a count compares with "0". A null column
  // reads "NULL" and no row at all reads "", which keeps the two apart; an empty stored string
  // looks the same as no row.
  std::string column(const std::string& sqlText, const std::string& bind) {
    std::string out;
    sql([&](store::Db& db) {
      auto st = query(db, sqlText, bind);
      if (st.executeStep()) out = st.getColumn(0).isNull() ? "NULL" : st.getColumn(0).getString();
    });
    return out;
  }
  // Returns the raw column text, in which callers look for a type with find. A null column
  // ("NULL") and an unknown account ("") both contain no type name.
  std::string organize(const std::string& accountId) {
    return column("SELECT organize_types FROM game_accounts WHERE id = ?", accountId);
  }
  std::string status(const std::string& issueId) { return column("SELECT status FROM account_issues WHERE id = ?", issueId); }
};

TEST_F(AccountIssues, DemoHoldsEveryTypeAndTheSummaryCountsOpenOnes) {
  auto m = signedIn("merchant");
  auto s = m.get("/api/v1/account-issues/summary");
  ASSERT_EQ(s.status, 200) << s.raw;
  int total = 0;
  // Each type in the summary needs at least one open demo issue, since the tests below act on the
  // first item of a type.
  for (auto& [type, n] : s.body["counts"].items()) {
    EXPECT_GT(n.get<int>(), 0) << type;
    total += n.get<int>();
  }
  EXPECT_EQ(s.body["total"], total);
  // settled ones are listed under "done" with their history
  auto done = m.get("/api/v1/account-issues?status=done&type=" + enc("待关联"));
  ASSERT_EQ(done.body["items"].size(), 1u);
  EXPECT_EQ(done.body["items"][0]["status"], "已忽略");
  EXPECT_EQ(done.body["items"][0]["history"][0]["action"], "ignore");
  // the list filter of the inventory follows the open issues
  auto dup = openOf(m, "疑似重复");
  ASSERT_EQ(dup.size(), 1u);
  ASSERT_EQ(dup[0]["accounts"].size(), 2u);
  // only one of the pair has its cost
  EXPECT_NE(dup[0]["accounts"][0]["costPrice"].is_null(), dup[0]["accounts"][1]["costPrice"].is_null());
  EXPECT_NE(organize(dup[0]["accounts"][0]["id"]).find("疑似重复"), std::string::npos);
  // 待补录 lacking the time, the cost, or both
  std::set<std::string> lacking;
  // Each fields array is dumped to a string so that the set collapses repeats and leaves the
  // distinct combinations. The order inside an array counts: acquiredAt has to come before
  // costPrice for the comparison to hold.
  for (auto& i : openOf(m, "待补录")) lacking.insert(i["fields"].dump());
  EXPECT_EQ(lacking, (std::set<std::string>{R"(["acquiredAt"])", R"(["costPrice"])", R"(["acquiredAt","costPrice"])"}));
  auto fill = openOf(m, "待补录", "&field=costPrice");
  for (auto& i : fill) EXPECT_TRUE(i["account"]["costPrice"].is_null()) << i.dump();
}

// One row per action: the issue it acts on, what it sends, and what must hold afterwards.
TEST_F(AccountIssues, EveryActionSettlesItsIssueAndKeepsOrganizeTypesRight) {
  auto m = signedIn("merchant");
  struct Case {
    std::string type, action;
    json body;
    std::string expectStatus;  // issue status afterwards, or "" when refused
    // HTTP status expected from a refused action. Zero means the action must succeed, and only
    // then is expectStatus compared.
    int refusal = 0;
  };
  // Account ids are looked up after each reset, so the rows write $costed and $uncosted and the
  // loop fills them in. The successful merge keeps the account without a cost as the main one and
  // names the other account as the source of costPrice, which makes the cost move visible.
  const std::vector<Case> cases = {
      {"信息冲突", "keep", json::object(), "已处理"},
      {"信息冲突", "adopt", json::object(), "已处理"},
      {"信息冲突", "correct", {{"value", "qq-corrected-1"}}, "已处理"},
      {"信息冲突", "correct", {{"value", ""}}, "", 422},
      {"疑似重复", "distinct", json::object(), "已处理"},
      {"疑似重复", "merge", {{"primaryId", "$uncosted"}, {"values", {{"costPrice", "$costed"}}}}, "已处理"},
      {"疑似重复", "merge", {{"primaryId", "nobody"}}, "", 409},
      {"待关联", "link", {{"accountId", "$costed"}}, "已处理"},
      {"待关联", "create", json::object(), "", 409},
      {"待关联", "ignore", json::object(), "已忽略"},
      {"多店在售", "ignore", json::object(), "已忽略"},
      {"撤下后在售", "ignore", json::object(), "已忽略"},
      {"改价未同步", "ignore", json::object(), "已忽略"},
      // the demo account's store takes its quote this time: prices agree and the issue closes by itself
      {"改价未同步", "retry-price", json::object(), "已处理"},
      {"信息冲突", "unlink", json::object(), "已处理"},
      {"待补录", "keep", json::object(), "", 409},
  };
  // Every row starts from fresh demo data, because the action before it may have settled or merged
  // what this one needs. The reset has to come before the sign-in and before any id is read.
  for (auto& k : cases) {
    SCOPED_TRACE(k.type + " " + k.action + " " + k.body.dump());
    svc().app().resetToDemo();
    auto c = signedIn("merchant");
    auto items = openOf(c, k.type);
    ASSERT_FALSE(items.empty());
    const json issue = items[0];
    // the pair of the demo 疑似重复: the one with a cost and the one without
    const json pair = openOf(c, "疑似重复")[0]["accounts"];
    // Works because exactly one of the pair has a cost, as the demo test checks. If pair[0] has
    // the null cost, firstCosted is false, so costed is the id of pair[1] and uncosted that of
    // pair[0].
    const bool firstCosted = !pair[0]["costPrice"].is_null();
    const std::string costed = pair[firstCosted ? 0 : 1]["id"], uncosted = pair[firstCosted ? 1 : 0]["id"];
    json body = k.body;
    // Replaces placeholders at the top level of the body only. The loop does not descend into
    // values, so the nested costPrice is set separately below.
    for (auto it = body.begin(); it != body.end(); ++it) {
      if (*it == "$costed") *it = costed;
      if (*it == "$uncosted") *it = uncosted;
    }
    if (body.contains("values")) body["values"]["costPrice"] = costed;
    const std::string id = issue["id"];
    // Stays empty for an issue that carries no account object, which skips the organize_types
    // check further down.
    const std::string account = issue.contains("account") && issue["account"].is_object() ? issue["account"]["id"] : "";
    auto r = c.postJson("/api/v1/account-issues/" + id + "/" + k.action, body);
    // A refusal must leave the issue open as it was, so the row ends here without the checks meant
    // for a settled issue.
    if (k.refusal) {
      EXPECT_EQ(r.status, k.refusal) << r.raw;
      EXPECT_EQ(status(id), "待处理");
      continue;
    }
    ASSERT_LT(r.status, 300) << r.raw;
    EXPECT_EQ(status(id), k.expectStatus);
    // The settled type must be gone from organize_types, or the inventory's filter would go on
    // listing the account under it.
    if (!account.empty()) {
      EXPECT_EQ(organize(account).find(k.type), std::string::npos) << organize(account);
    }
    // Adopting puts the store's value into the account. The check reads login_account, so it
    // depends on the first open conflict of the demo data being about that field.
    if (k.action == "adopt") {
      EXPECT_EQ(column("SELECT login_account FROM game_accounts WHERE id = ?", account), issue["sourceValue"]);
    }
    if (k.action == "correct") {
      EXPECT_EQ(column("SELECT login_account FROM game_accounts WHERE id = ?", account), "qq-corrected-1");
      // The newest change comes first and column() reads only the first row, so this is the entry
      // that the correction just wrote. Its source must tell a hand-entered value from one taken
      // from a store.
      EXPECT_EQ(column("SELECT c.source FROM game_account_changes c JOIN game_accounts a ON a.rid = c.account_rid WHERE "
                       "a.id = ? AND c.field = 'login_account' ORDER BY c.id DESC",
                       account),
                "manual");
    }
    if (k.action == "merge") {
      // The account merged away is kept as a row: it is marked 作废号 and points to the main account
      // through merged_into.
      EXPECT_EQ(column("SELECT account_status FROM game_accounts WHERE id = ?", costed), "作废号");
      EXPECT_EQ(column("SELECT merged_into FROM game_accounts WHERE id = ?", costed), uncosted);
      // the cost chosen from the other account survives on the main one, which closes its 待补录 of the cost
      EXPECT_EQ(column("SELECT cost_cents FROM game_accounts WHERE id = ?", uncosted),
                column("SELECT cost_cents FROM game_accounts WHERE id = ?", costed));
      // The listings must not stay behind on the account merged away, so the count of those still
      // joined to it has to be zero.
      EXPECT_EQ(column("SELECT COUNT(*) FROM game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE "
                       "a.id = ?",
                       costed),
                "0");
    }
    if (k.action == "merge") {
      // the settled issue shows what both accounts held before the merge
      auto done = c.get("/api/v1/account-issues?status=done&type=" + enc("疑似重复")).body["items"];
      ASSERT_EQ(done.size(), 1u);
      const json& snap = done[0]["snapshot"];
      ASSERT_EQ(snap.size(), 2u) << done.dump();
      // Compares two booleans: the cost is null exactly for the account that had none. By now both
      // live accounts hold the same cost, so a snapshot built from the current rows would fail
      // here.
      for (auto& a : snap) EXPECT_EQ(a["costPrice"].is_null(), a["id"] == uncosted) << snap.dump();
      EXPECT_FALSE(snap[0]["accountTypeName"].get<std::string>().empty());
      // The clerk gets the same settled issue with both costs null, so hiding costs has to cover
      // stored snapshots as well as live accounts.
      auto clerk = signedIn("clerk");
      for (auto& a : clerk.get("/api/v1/account-issues?status=done&type=" + enc("疑似重复")).body["items"][0]["snapshot"])
        EXPECT_TRUE(a["costPrice"].is_null());
    }
    if (k.action == "link") {
      // Follows the store product's number to its listing and from there to the account, which
      // shows that the link was stored on the listing.
      EXPECT_EQ(column("SELECT a.id FROM game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE "
                       "l.goods_no = ?",
                       issue["externalId"]),
                costed);
    }
    if (k.action == "unlink") {
      // Unlinking keeps the listing row and stamps unlinked_at. The product then has no account,
      // so it must turn up again as an open 待关联 issue with the same externalId; the loop searches
      // for it because other products may be waiting too.
      EXPECT_NE(column("SELECT unlinked_at FROM game_account_listings WHERE id = ?", issue["listingId"]), "NULL");
      auto waiting = openOf(c, "待关联");
      bool back = false;
      for (auto& w : waiting) back = back || w["externalId"] == issue["externalId"];
      EXPECT_TRUE(back) << waiting.dump();
    }
  }
}

TEST_F(AccountIssues, SettledFindingsStayQuietAndSalesBlockAnUnlink) {
  auto m = signedIn("merchant");
  auto dup = openOf(m, "疑似重复");
  ASSERT_EQ(m.postJson("/api/v1/account-issues/" + dup[0]["id"].get<std::string>() + "/distinct", json::object()).status, 204);
  // Runs the detection again over unchanged accounts. The two still look alike, so only the
  // remembered decision keeps the pair from being reported a second time.
  sql([&](store::Db& db) { inventory::detectStockIssues(db, "t_xinghe", svc().app().clock().now()); });
  EXPECT_TRUE(openOf(m, "疑似重复").empty());

  auto conflict = openOf(m, "信息冲突")[0];
  // Stands in for a sale by pointing the account's sale_listing_id at the listing in conflict.
  // Unlinking that listing must then be refused, since the sale refers to it.
  sql([&](store::Db& db) {
    exec(db, "UPDATE game_accounts SET sale_listing_id = ? WHERE id = ?", conflict["listingId"].get<std::string>(),
         conflict["account"]["id"].get<std::string>());
  });
  expectError(m.postJson("/api/v1/account-issues/" + conflict["id"].get<std::string>() + "/unlink", json::object()), 409,
              "HAS_SALES");
}

TEST_F(AccountIssues, FillGivesOnlyWhatIsMissingAndClosesWhenComplete) {
  auto m = signedIn("merchant");
  std::map<std::string, std::string> byLack;  // missing fields → account
  // Picks one account for each combination of missing fields; emplace keeps the first and ignores
  // later ones. An issue lacking both fields counts only if it has a recommendation, because the
  // useShelvedAt step below needs one for that account.
  for (auto& i : openOf(m, "待补录"))
    if (i["fields"].size() < 2 || !i["recommend"].is_null()) byLack.emplace(i["fields"].dump(), i["account"]["id"]);
  // A combination that was not found yields an empty string here, which the assertion below turns
  // into a clear stop.
  const std::string both = byLack[R"(["acquiredAt","costPrice"])"], time = byLack[R"(["acquiredAt"])"],
                    cost = byLack[R"(["costPrice"])"];
  ASSERT_FALSE(both.empty() || time.empty() || cost.empty());
  // This account already has a cost and lacks only the time. The request still sends costPrice
  // 1.00 for it, and the stored amount must come out unchanged.
  const std::string keptCost = column("SELECT cost_cents FROM game_accounts WHERE id = ?", time);
  // Three items, three results in the same order. The last gives neither value and fails alone:
  // the answer is still 200 and the first two are kept.
  auto r = m.postJson("/api/v1/account-issues/fill",
                      {{"items",
                        {{{"accountId", both}, {"costPrice", "123.40"}},
                         {{"accountId", time}, {"acquiredAt", "2026-12-01T08:00:00Z"}, {"costPrice", "1.00"}},
                         {{"accountId", cost}}}},
                       {"reason", "收号记录"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& res = r.body["results"];
  EXPECT_EQ(res[0]["success"], true);
  EXPECT_EQ(res[1]["success"], true);
  EXPECT_EQ(res[2]["success"], false);
  EXPECT_EQ(res[2]["error"], "请填写回收价或入库时间");
  EXPECT_FALSE(res[2]["number"].get<std::string>().empty());
  // the first still lacks its time; the second kept its cost and is complete
  EXPECT_NE(organize(both).find("待补录"), std::string::npos);
  EXPECT_EQ(organize(time).find("待补录"), std::string::npos);
  EXPECT_EQ(column("SELECT cost_cents FROM game_accounts WHERE id = ?", time), keptCost);
  // The cost came with the first call and the time now comes from the shelving time, so nothing is
  // missing and the issue closes. The change log must name platform-shelved as the source of that
  // time.
  auto shelved = m.postJson("/api/v1/account-issues/fill", {{"items", {{{"accountId", both}, {"useShelvedAt", true}}}}});
  EXPECT_EQ(shelved.body["results"][0]["success"], true) << shelved.raw;
  EXPECT_EQ(organize(both).find("待补录"), std::string::npos);
  EXPECT_EQ(column("SELECT c.source FROM game_account_changes c JOIN game_accounts a ON a.rid = c.account_rid WHERE a.id = "
                   "? AND c.field = 'acquired_at' ORDER BY c.id DESC",
                   both),
            "platform-shelved");

  // deleting the account of a 待补录 takes its issues and its image files with it
  auto open = openOf(m, "待补录");
  ASSERT_FALSE(open.empty());
  const std::string gone = open[0]["account"]["id"];
  // Uploads an image first so that the deletion has a file to remove. The file lies under the data
  // directory by tenant and is named after the screenshot id.
  auto shot = m.postJson("/api/v1/game-accounts/" + gone + "/screenshots", image(pngBytes(), "image/png", "product_detail"));
  ASSERT_EQ(shot.status, 201) << shot.raw;
  const auto file = std::filesystem::path(svc().dataDir()) / "screenshots" / "t_xinghe" /
                    (shot.body["id"].get<std::string>() + ".png");
  // Without this check a wrong path would make the final "file is gone" expectation pass by
  // itself.
  ASSERT_TRUE(std::filesystem::exists(file));
  ASSERT_EQ(m.postJson("/api/v1/account-issues/" + open[0]["id"].get<std::string>() + "/delete", json::object()).status, 204);
  EXPECT_EQ(column("SELECT COUNT(*) FROM game_accounts WHERE id = ?", gone), "0");
  EXPECT_EQ(column("SELECT COUNT(*) FROM account_issues WHERE account_id = ?", gone), "0");
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(AccountIssues, OwnSyncHoldsOnlyTheUsersOwnSyncsAndKeepAllSettlesThem) {
  auto m = signedIn("merchant");
  auto multi = signedIn("multi");
  // This user belongs to more than one company and has to choose the tenant before its requests
  // count for it.
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}).status, 200);
  // the demo sync was started by multi
  const int own = multi.get("/api/v1/account-issues/summary?scope=own-sync").body["total"];
  EXPECT_GT(own, 0);
  // Both users look at the same tenant. The merchant started no sync, so own-sync is empty for it,
  // while scope=sync shows it everything that multi's sync found.
  EXPECT_EQ(m.get("/api/v1/account-issues/summary?scope=own-sync").body["total"], 0);
  EXPECT_EQ(m.get("/api/v1/account-issues/summary?scope=sync").body["total"], own);
  // no "待补录" comes from a sync; keep-all leaves none of the scope open, the rest untouched
  auto k = m.postJson("/api/v1/account-issues/keep-all?scope=sync", json::object());
  ASSERT_EQ(k.status, 200) << k.raw;
  EXPECT_EQ(k.body["handled"], own);
  EXPECT_EQ(multi.get("/api/v1/account-issues/summary?scope=own-sync").body["total"], 0);
  auto rest = m.get("/api/v1/account-issues/summary").body;
  EXPECT_GT(rest["counts"]["待补录"].get<int>(), 0);
  // Keep-all clears the types that a sync produces, so the two that come from the stock itself
  // must add up to the whole remaining total.
  EXPECT_EQ(rest["total"], rest["counts"]["待补录"].get<int>() + rest["counts"]["疑似重复"].get<int>());
}

TEST_F(AccountIssues, AStoreSyncFindsConflictsRelistingsAndUnmatchedProducts) {
  auto m = signedIn("merchant");
  std::string withdrawnGoods, conflictGoods, twinLogin, twinGame;
  // Borrows the login and game of one half of the duplicate pair. A new store product carrying
  // both values matches either account, which is why two candidates are expected at the end.
  const json twin = openOf(m, "疑似重复")[0]["accounts"][0];
  twinLogin = column("SELECT login_account FROM game_accounts WHERE id = ?", twin["id"]);
  twinGame = twin["gameName"];
  sql([&](store::Db& db) {
    // Chooses two listings on sale whose accounts appear in no platform task item. The ordering by
    // goods_no makes the choice repeatable; the first becomes the withdrawn product and the second
    // the one in conflict.
    auto st = query(db,
                    "SELECT l.goods_no FROM game_account_listings l WHERE l.store_id = 'st_xh_px' AND l.goods_no <> '' AND "
                    "l.state IN ('上架中', '审核通过') AND l.account_rid NOT IN (SELECT a.rid FROM game_accounts a JOIN "
                    "platform_task_items t ON t.account_id = a.id) ORDER BY l.goods_no LIMIT 2");
    ASSERT_TRUE(st.executeStep());
    withdrawnGoods = st.getColumn(0).getString();
    ASSERT_TRUE(st.executeStep());
    conflictGoods = st.getColumn(0).getString();
    // Marks the listing as taken down by hand an hour ago, while the store is about to report the
    // same product as on sale.
    exec(db, "UPDATE game_account_listings SET state = '已撤下', withdrawn_at = ?, withdraw_reason = '手动下架' WHERE goods_no = ?",
         svc().app().clock().now() - 3600, withdrawnGoods);
  });
  // Sets what the store will report, one product per finding: the withdrawn one on sale again, one
  // with a different login, and one whose number no listing knows.
  auto set = client().postJson("/__test/account-issues/store-products",
                               {{"tenantId", "t_xinghe"},
                                {"storeId", "st_xh_px"},
                                {"products",
                                 {{{"productId", withdrawnGoods}, {"status", "上架中"}},
                                  {{"productId", conflictGoods}, {"status", "上架中"}, {"loginAccount", "someone-else"}},
                                  {{"productId", "PX-NEW-1"}, {"game", twinGame}, {"loginAccount", twinLogin}, {"price", 50}}}}});
  ASSERT_EQ(set.status, 204) << set.raw;
  const int before = m.get("/api/v1/account-issues/summary?scope=own-sync").body["total"];
  ASSERT_EQ(m.postJson("/api/v1/account-sync/stores/st_xh_px/sync", json::object()).status, 201);
  // Starting the sync answers 201 and leaves a task; the findings exist only once the tasks have
  // run.
  ASSERT_EQ(client().postJson("/__test/tasks/run", json::object()).status, 200);
  auto s = m.get("/api/v1/account-issues/summary?scope=own-sync");
  // One new issue per product. The merchant has no sync findings in the demo data, so the total
  // goes from 0 to 3, and a product reported twice or missed would show here.
  EXPECT_EQ(s.body["total"].get<int>(), before + 3) << s.raw;
  auto relisted = openOf(m, "撤下后在售", "&scope=own-sync&q=" + enc(withdrawnGoods));
  ASSERT_EQ(relisted.size(), 1u);
  EXPECT_EQ(relisted[0]["withdrawReason"], "手动下架");
  // the store record withdrawn here stays withdrawn
  EXPECT_EQ(column("SELECT state FROM game_account_listings WHERE goods_no = ?", withdrawnGoods), "已撤下");
  auto conflicts = openOf(m, "信息冲突", "&scope=own-sync&field=loginAccount&q=someone-else");
  ASSERT_EQ(conflicts.size(), 1u);
  EXPECT_EQ(conflicts[0]["sourceValue"], "someone-else");
  auto waiting = openOf(m, "待关联", "&scope=own-sync&q=PX-NEW-1");
  ASSERT_EQ(waiting.size(), 1u);
  EXPECT_EQ(waiting[0]["candidates"].size(), 2u);
  // a second sync refreshes rather than doubles
  sql([&](store::Db& db) { exec(db, "UPDATE channel_accounts SET last_sync_at = NULL WHERE id = 'st_xh_px'"); });
  ASSERT_EQ(m.postJson("/api/v1/account-sync/stores/st_xh_px/sync", json::object()).status, 201);
  client().postJson("/__test/tasks/run", json::object());
  EXPECT_EQ(m.get("/api/v1/account-issues/summary?scope=own-sync").body["total"].get<int>(), before + 3);
}

TEST_F(AccountIssues, AnotherTenantsIssuesAndAccountsAreOutOfReach) {
  auto m = signedIn("merchant");
  const std::string id = openOf(m, "待关联")[0]["id"];
  auto multi = signedIn("multi");
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  EXPECT_EQ(multi.get("/api/v1/account-issues/summary").body["total"], 0);
  EXPECT_TRUE(multi.get("/api/v1/account-issues?type=" + enc("待关联")).body["items"].empty());
  // Another tenant's issue is answered as not found rather than forbidden, so the answer does not
  // tell that the id exists.
  expectError(multi.postJson("/api/v1/account-issues/" + id + "/ignore", json::object()), 404, "NOT_FOUND");
  // linking to another tenant's account is refused, the issue stays open
  std::string yunfanAccount;
  // The id is read from the database because the merchant cannot get it through the API.
  sql([&](store::Db& db) {
    auto st = query(db, "SELECT id FROM game_accounts WHERE tenant_id = 't_yunfan' LIMIT 1");
    if (st.executeStep()) yunfanAccount = st.getColumn(0).getString();
  });
  ASSERT_FALSE(yunfanAccount.empty());
  // An account of another tenant gets the answer of one that is gone, and the account search below
  // must not offer it either.
  expectError(m.postJson("/api/v1/account-issues/" + id + "/link", {{"accountId", yunfanAccount}}),
              409, "ACCOUNT_GONE");
  EXPECT_TRUE(m.get("/api/v1/account-issues/accounts?q=" + enc(yunfanAccount)).body["items"].empty());
  // clerk reads but may not act
  auto clerk = signedIn("clerk");
  // The clerk works in the same tenant, so here the refusal is about the missing right and is 403,
  // not 404.
  EXPECT_EQ(clerk.postJson("/api/v1/account-issues/" + id + "/ignore", json::object()).status, 403);
}

}  // namespace
}  // namespace qc::test
