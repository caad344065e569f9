// Account actions, sales orders with their bookkeeping and settlements, and after-sale cases.
#include "inventory/accounts.h"
#include "inventory/sales.h"
#include "inventory_helpers.h"
#include "screenshots_helpers.h"

namespace qc::test {
namespace {

using inventory::ListingInput;

// Tests call useSalesFixture() first, because the paths built from "fx-" and a number refer to the
// accounts it inserts. Actions go through the API with a signed-in Client; control() reaches the
// service's test routes, while one() and sql() go to the database for what the API is not asked
// for.
class SalesTest : public InventoryTest {
 protected:
  // A small stock of 星河数码 in the states the actions start from; listings in its real stores.
  void useSalesFixture() {
    std::vector<inventory::AccountInput> all;
    // Each account starts from the same price of 1000.00 and cost of 500.00, in cents, and shape
    // runs last so that it can override them. The cost carries into the profits checked later:
    // 899.50 payable less 500.00 gives 399.50.
    auto add = [&](const std::string& number, auto&& shape) {
      auto a = base(number, "g_wzry", 5);
      a.price = 100000;
      a.cost = 50000;
      shape(a);
      all.push_back(a);
    };
    add("W1", [](auto&) {});
    // L1 has a single listing, so selling through it leaves no other store to withdraw from and
    // the sale can be completed straight away.
    add("L1", [](auto& a) {
      a.status = "已上架";
      a.listings = {ListingInput{"pangxie", "st_xh_px", "审核通过", "", "审核通过", "PX-1", 100000, 100000}};
    });
    // L2 stands in two stores. The order of the listings matters: tests sell through fx-L2-L1 on
    // pangxie and expect fx-L2-L2 on panzhi to be the one withdrawn.
    add("L2", [](auto& a) {
      a.status = "已上架";
      a.listings = {ListingInput{"pangxie", "st_xh_px", "审核通过", "", "审核通过", "PX-2", 100000, 100000},
                    ListingInput{"panzhi", "st_xh_pz", "审核通过", "", "审核通过", "PZ-2", 100000, 100000}};
    });
    // P1 has the status and the kind of listing that make L1 sellable, but is a problem account,
    // so a refused sale comes from its condition.
    add("P1", [](auto& a) {
      a.status = "已上架";
      a.accountStatus = "问题号";
      a.problemReason = "疑似找回";
      a.listings = {ListingInput{"pangxie", "st_xh_px", "审核通过", "", "审核通过", "PX-3", 100000, 100000}};
    });
    // V1 and V2 are both voided but differ in reason and source: the action table expects the
    // manual void to be restorable and the after-sale one not.
    add("V1", [](auto& a) {
      a.accountStatus = "作废号";
      a.voidReason = "封号";
      a.voidSource = "manual";
    });
    add("V2", [](auto& a) {
      a.accountStatus = "作废号";
      a.voidReason = "售后退赔";
      a.voidSource = "after-sale";
    });
    // R1 is still being recovered, which is the state recovery-complete asks for; W1 gets a 409
    // for the same action.
    add("R1", [](auto& a) { a.recoveryStatus = "回收中"; });
    const std::string key = svc().app().credentialKey();
    sql([&](store::Db& db) {
      // The tenant's stock is cleared before the inserts, since tests compare whole lists, for
      // example that L2 is the only account being sold.
      clearStock(db, "t_xinghe");
      for (auto& a : all) inventory::insertAccount(db, a, key);
    });
  }

  // Any status below 300 passes, and a failed call shows its path and raw answer, so a broken
  // setup step is not mistaken for a broken rule.
  json control(const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }

  // Callers give the bare number, such as L2, and the "fx-" of the account id is added here.
  static std::string action(const std::string& number, const std::string& name) {
    return "/api/v1/game-accounts/fx-" + number + "/actions/" + name;
  }

  // Each call fetches the account again, so the checks read what was stored and not what an action
  // answered.
  json account(Client& c, const std::string& number) {
    return c.get("/api/v1/game-accounts/fx-" + number).body["account"];
  }

  // Gives the first column of the first row as text, so counts are compared with "1" or "2".
  // Without a row the result is empty and fails such a comparison. The SQL has to take exactly one
  // argument.
  std::string one(const std::string& sql, const std::string& arg) {
    std::string out;
    svc().app().db().read([&](store::Db& db) {
      auto st = store::query(db, sql, arg);
      if (st.executeStep()) out = st.getColumn(0).getString();
    });
    return out;
  }

  // Sells L-accounts through their 螃蟹 listing and returns the sales order.
  json sellThroughPangxie(Client& c, const std::string& number) {
    // The suffix -L1 stands for the first listing of the account and has nothing to do with the
    // account number: for L2 the id is fx-L2-L1.
    auto r = c.postJson(action(number, "sell"), {{"listingId", "fx-" + number + "-L1"}});
    EXPECT_EQ(r.status, 200) << r.raw;
    return orderOf(c, number);
  }

  // The keyword is a search, so the account number is compared exactly as well. Cancelled orders
  // are requested but skipped, which leaves the live order of an account. The result is null when
  // there is none or when this client cannot see it, and tests rely on that to show that an order
  // is gone.
  json orderOf(Client& c, const std::string& number) {
    auto list = c.get("/api/v1/sales-orders?statuses=" + enc("处理中,已完成,已退款,已取消") + "&keyword=" + number);
    EXPECT_EQ(list.status, 200) << list.raw;
    for (auto& o : list.body["items"])
      if (o["account"]["number"] == number && o["status"] != "已取消") return o;
    return nullptr;
  }

  // The deductions on the seller's side add up to 50 + 30.50 + 20 = 100.50, the insurance counting
  // because the sale is insured and 卖家 pays. Changing an amount here shifts the payable, profit
  // and settlement figures of the tests that complete a sale.
  json completeBody() {
    return {{"salePrice", "1000.00"}, {"orderNo", "PX-ORDER-1"}, {"platformFee", "50"},  {"consignmentFee", "30.5"},
            {"insured", true},        {"insurancePayer", "卖家"},  {"insuranceFee", "20"}, {"installment", false}};
  }
};

TEST_F(SalesTest, EachActionIsCheckedAgainstTheAccountsState) {
  useSalesFixture();
  auto c = signedIn("merchant");
  const json reason = {{"reason", "测试"}};
  // The rows share one stock and run from top to bottom, so an accepted action sets the state for
  // later rows. P1 must be refused mark-problem before its restore succeeds, V1 is tried as a
  // voided account before void-restore brings it back, and the second after-sale-open on L2 fails
  // because the first one went through. Reordering rows changes the expected statuses.
  struct Case {
    const char* number;
    const char* action;
    json body;
    int status;
  } cases[] = {
      {"W1", "sell", {{"listingId", "x"}}, 409},
      {"P1", "sell", {{"listingId", "fx-P1-L1"}}, 409},
      {"V1", "sell", {{"listingId", "x"}}, 409},
      {"L1", "sell", {{"listingId", "fx-L1-L1"}}, 200},
      {"W1", "sale-complete", {{"salePrice", "1"}, {"orderNo", "x"}}, 409},
      {"W1", "sale-cancel", {{"reasonId", "buyer-cancel"}}, 409},
      {"W1", "sale-revoke", {{"target", "delist"}, {"reason", "x"}}, 409},
      {"W1", "sale-update", {{"orderNotes", "x"}}, 409},
      {"W1", "recovery-complete", json::object(), 409},
      {"R1", "recovery-complete", json::object(), 200},
      {"W1", "recovery-return", reason, 409},
      {"W1", "restore", reason, 409},
      {"P1", "mark-problem", reason, 409},
      {"P1", "restore", reason, 200},
      {"W1", "mark-problem", reason, 200},
      {"V1", "void", reason, 409},
      {"V1", "mark-problem", reason, 409},
      {"V2", "void-restore", reason, 409},
      {"W1", "void-restore", reason, 409},
      {"V1", "void-restore", reason, 200},
      {"V2", "after-sale-open", {{"reasonId", "recovered"}}, 409},
      {"L2", "after-sale-open", {{"reasonId", "recovered"}}, 200},
      {"L2", "after-sale-open", {{"reasonId", "recovered"}}, 409},  // already in after-sale
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.number) + " " + k.action);
    auto r = c.postJson(action(k.number, k.action), k.body);
    // A refusal must also carry INVALID_STATE, so a 409 given for another cause does not pass.
    if (k.status == 409) expectError(r, 409, "INVALID_STATE");
    else EXPECT_EQ(r.status, k.status) << k.number << " " << k.action << ": " << r.raw;
  }
  // Read after the whole table: restoring V1 gives a normal account waiting to be listed, and the
  // refused second after-sale left L2 in the state the first one set.
  EXPECT_EQ(account(c, "V1")["accountStatus"], "正常");
  EXPECT_EQ(account(c, "V1")["status"], "待上架");
  EXPECT_EQ(account(c, "R1")["recoveryStatus"], "已完成");
  EXPECT_EQ(account(c, "L2")["status"], "售后中");
}

TEST_F(SalesTest, EachActionNeedsItsKey) {
  useSalesFixture();
  auto seller = signedIn("seller");  // sells and handles after-sale, no problem, void or settlement keys
  auto sales = signedIn("multi");    // sells, no order changes nor after-sale
  // The table mixes two users, each row pointing at the client that sends it. In the table of
  // states the merchant gets a 409 for mark-problem on P1; the seller's 403 for the same call
  // shows that the key is checked before the state.
  struct Case {
    Client* who;
    const char* path;
    json body;
  } cases[] = {
      {&seller, "mark-problem", {{"reason", "x"}}},    {&seller, "restore", {{"reason", "x"}}},
      {&seller, "void", {{"reason", "x"}}},            {&seller, "void-restore", {{"reason", "x"}}},
      {&seller, "recovery-complete", json::object()},  {&seller, "recovery-return", json::object()},
      {&sales, "sale-update", {{"orderNotes", "x"}}},  {&sales, "sale-revoke", {{"target", "delist"}}},
      {&sales, "after-sale-open", {{"reasonId", "recovered"}}},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.path);
    expectError(k.who->postJson(action("P1", k.path), k.body), 403, "FORBIDDEN");
  }
  // No order of this test has the id x, yet the answer is a 403 and not a list of failures, so the
  // key is checked before the ids are looked up.
  expectError(seller.postJson("/api/v1/sales-orders/settle", {{"ids", {"x"}}, {"amount", "1"}}), 403, "FORBIDDEN");
  expectError(seller.postJson("/api/v1/recovery-orders/settle", {{"ids", {"fx-W1"}}, {"amount", "1"}}), 403,
              "FORBIDDEN");
  expectError(sales.get("/api/v1/after-sale-orders"), 403, "FORBIDDEN");
  // Nothing changed on the way.
  auto merchant = signedIn("merchant");
  // P1 was the target of the refused actions. Had the seller's restore gone through, its condition
  // would read 正常 here.
  EXPECT_EQ(account(merchant, "P1")["accountStatus"], "问题号");
}

// Runs the money functions directly on cents, without a service or a database.
TEST(SalesMoney, PayableProfitAndSettleStatus) {
  using inventory::OrderMoney;
  // In these rows the payable is the sale price less platform fee, consignment fee, refund and any
  // insurance paid by the seller; the profit is the payable less cost and compensation. For the
  // refund row that is 10000 − 1000 = 9000 and 9000 − 6000 − 500 = 2500. Without a sale price both
  // are empty, even though a cost of 500 is known.
  struct Case {
    const char* what;
    OrderMoney m;
    std::optional<std::int64_t> cost;
    std::optional<std::int64_t> payable, profit;
  } cases[] = {
      {"no price yet", {}, 500, std::nullopt, std::nullopt},
      {"fees come off", {.salePrice = 10000, .platformFee = 500, .consignmentFee = 300}, 6000, 9200, 3200},
      {"seller-paid insurance comes off",
       {.salePrice = 10000, .insuranceFee = 200, .insured = true, .insurancePayer = "卖家"}, 6000, 9800, 3800},
      {"buyer-paid insurance never counts",
       {.salePrice = 10000, .insuranceFee = 200, .insured = true, .insurancePayer = "买家"}, 6000, 10000, 4000},
      {"insurance of an uninsured sale never counts", {.salePrice = 10000, .insuranceFee = 200}, 6000, 10000, 4000},
      {"refund off payable and profit, compensation off profit only",
       {.salePrice = 10000, .refunded = 1000, .compensation = 500}, 6000, 9000, 2500},
      {"a loss stays negative", {.salePrice = 5000}, 6000, 5000, -1000},
  };
  for (auto& k : cases) {
    EXPECT_EQ(inventory::payableOf(k.m), k.payable) << k.what;
    EXPECT_EQ(inventory::profitOf(k.m, k.cost), k.profit) << k.what;
  }
  // The boundary is exact: 100 paid of 100 is settled and 101 is over-settled. With no payable
  // known, a payment of 10 still reads as partial, because there is no amount it could complete.
  struct Settle {
    std::int64_t paid;
    std::optional<std::int64_t> payable;
    const char* status;
  } settles[] = {{0, 100, "待结算"},  {50, 100, "部分结算"}, {100, 100, "已结算"},
                 {101, 100, "超额结算"}, {10, std::nullopt, "部分结算"}, {0, std::nullopt, "待结算"}};
  for (auto& s : settles) EXPECT_EQ(inventory::settleStatusOf(s.paid, s.payable), s.status) << s.paid;
}

TEST_F(SalesTest, SellCompleteSettleAndRefundKeepTheAccountInStepWithItsOrder) {
  useSalesFixture();
  auto c = signedIn("merchant");
  // Sold through the pangxie listing, so the panzhi one becomes the listing to withdraw.
  const json sold = sellThroughPangxie(c, "L2");
  ASSERT_TRUE(sold.is_object());
  EXPECT_EQ(sold["status"], "处理中");
  EXPECT_EQ(sold["channelName"], "螃蟹·星河旗舰店");
  // Order and account each carry a status of their own and have to move together: 处理中 goes with
  // 出售中, later 已完成 with 已售出, and a refunded order still with 已售出.
  EXPECT_EQ(account(c, "L2")["status"], "出售中");
  // The other store's listing is withdrawn by a task of the task center.
  EXPECT_EQ(one("SELECT t.type FROM platform_tasks t JOIN platform_task_items i ON i.task_id = t.id WHERE "
                "i.listing_id = ?",
                "fx-L2-L2"),
            "下架");
  // Not completed while that withdrawal is pending; the row and the "店铺状态" filter show it.
  expectError(c.postJson(action("L2", "sale-complete"), completeBody()), 409, "INVALID_STATE");
  // The query is appended to a URL that already has a parameter, so it must be empty or begin with
  // "&".
  auto rowOf = [&](const std::string& query) {
    auto r = c.get("/api/v1/game-accounts?statuses=" + enc("出售中,已售出") + query);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  };
  ASSERT_EQ(numbers(rowOf("")), std::vector<std::string>{"L2"});
  EXPECT_EQ(rowOf("")["items"][0]["pendingDelistChannelIds"], json::array({"panzhi"}));
  EXPECT_EQ(numbers(rowOf("&channelState=" + enc("待下架"))), std::vector<std::string>{"L2"});
  EXPECT_EQ(numbers(rowOf("&channelState=" + enc("待下架") + "&listingChannelId=pangxie")), std::vector<std::string>{})
      << "the selling platform is not being withdrawn";
  EXPECT_EQ(numbers(rowOf("&channelState=" + enc("下架失败"))), std::vector<std::string>{});
  // Writes the result of a finished withdrawal by hand instead of running the task: the listing's
  // state, the time it was taken down, and the account's online channels worked out again from its
  // listings.
  sql([&](store::Db& db) {
    auto rid = *inventory::findAccount(db, "t_xinghe", "fx-L2");
    inventory::setListingState(db, "t_xinghe", rid, "panzhi", "已撤下", "出售后自动下架", now);
    store::exec(db, "UPDATE game_account_listings SET withdrawn_at = ? WHERE id = 'fx-L2-L2'", now);
    inventory::refreshOnlineChannels(db, rid, now);
  });
  EXPECT_EQ(rowOf("")["items"][0]["pendingDelistChannelIds"], json::array());
  EXPECT_EQ(numbers(rowOf("&channelState=" + enc("待下架"))), std::vector<std::string>{});
  // The body is the same one that got a 409 above, so the withdrawal recorded in between is what
  // makes the difference.
  auto done = c.postJson(action("L2", "sale-complete"), completeBody());
  ASSERT_EQ(done.status, 200) << done.raw;

  json o = orderOf(c, "L2");
  EXPECT_EQ(o["status"], "已完成");
  EXPECT_EQ(o["salePrice"], "1000.00");
  EXPECT_EQ(o["payableAmount"], "899.50");  // 1000 − 50 − 30.50 − 20 seller insurance
  EXPECT_EQ(o["profit"], "399.50");         // less the cost 500
  EXPECT_EQ(o["settleStatus"], "待结算");
  // The account's sale columns are what the list filter and its figures read.
  auto list = c.get("/api/v1/game-accounts?statuses=" + enc("已售出"));
  EXPECT_EQ(numbers(list.body), std::vector<std::string>{"L2"});
  const json acc = account(c, "L2");
  EXPECT_EQ(acc["sale"]["salePrice"], "1000.00");
  EXPECT_EQ(acc["sale"]["orderNo"], "PX-ORDER-1");
  // the list's profit takes the seller's fees off as the order does
  EXPECT_EQ(list.body["items"][0]["sale"]["profit"], "399.50");

  // Settle part, then the rest, then nothing is left.
  const std::string id = o["id"];
  // A partial payment: 400 of 899.50 leaves 499.50 open.
  auto part = c.postJson("/api/v1/sales-orders/settle", {{"ids", {id}}, {"amount", "400"}});
  ASSERT_EQ(part.status, 200) << part.raw;
  EXPECT_EQ(part.body["settled"], 1);
  EXPECT_EQ(orderOf(c, "L2")["settleStatus"], "部分结算");
  EXPECT_EQ(orderOf(c, "L2")["unsettledAmount"], "499.50");
  // Without an amount the open remainder of 499.50 is paid, which brings the total to 899.50. The
  // unknown id is listed under failures and does not keep the known order from being settled.
  auto rest = c.postJson("/api/v1/sales-orders/settle", {{"ids", {id, "so_missing"}}});
  EXPECT_EQ(rest.body["settled"], 1) << rest.raw;
  ASSERT_EQ(rest.body["failures"].size(), 1u);
  EXPECT_EQ(rest.body["failures"][0]["id"], "so_missing");
  o = orderOf(c, "L2");
  EXPECT_EQ(o["settleStatus"], "已结算");
  EXPECT_EQ(o["paidAmount"], "899.50");
  // Each of the two requests left its own record; the second did not overwrite the first.
  EXPECT_EQ(o["settlements"].size(), 2u);
  // A settled sale cannot be revoked.
  expectError(c.postJson(action("L2", "sale-revoke"), {{"target", "delist"}, {"reason", "x"}}), 409, "INVALID_STATE");

  // After-sale with refund: the order reads 已退款, the account stays sold, over-settled now.
  ASSERT_EQ(c.postJson(action("L2", "after-sale-open"), {{"reasonId", "recovered"}}).status, 200);
  EXPECT_EQ(account(c, "L2")["status"], "售后中");
  auto cases = c.get("/api/v1/after-sale-orders?statuses=" + enc("未处理"));
  ASSERT_EQ(cases.body["items"].size(), 1u) << cases.raw;
  // The case remembers the status the account had before, 已售出, and finishing the case puts the
  // account back to it.
  const json kase = cases.body["items"][0];
  EXPECT_EQ(kase["type"], "销售售后");
  EXPECT_EQ(kase["preStatus"], "已售出");
  const std::string handle = "/api/v1/after-sale-orders/" + kase["id"].get<std::string>() + "/handle";
  // This plan needs an amount to be finished. The refusal leaves the case open, so the next
  // request can still finish it.
  expectError(c.postJson(handle, {{"finish", true}, {"plan", "退款退号"}, {"amount", ""}}), 422, "VALIDATION_ERROR");
  auto refunded = c.postJson(handle, {{"finish", true}, {"plan", "退款退号"}, {"amount", "100"}, {"handleNotes", ""}});
  ASSERT_EQ(refunded.status, 200) << refunded.raw;
  o = orderOf(c, "L2");
  EXPECT_EQ(o["status"], "已退款");
  EXPECT_EQ(o["refundedAmount"], "100.00");
  // The refund of 100 comes off both figures: 899.50 − 100 = 799.50 and 399.50 − 100 = 299.50. The
  // 899.50 already paid is now more than the payable, so the order turns from settled to
  // over-settled without another payment.
  EXPECT_EQ(o["payableAmount"], "799.50");
  EXPECT_EQ(o["profit"], "299.50");
  EXPECT_EQ(o["settleStatus"], "超额结算");
  EXPECT_EQ(account(c, "L2")["status"], "已售出");
  EXPECT_EQ(account(c, "L2")["sale"]["refundedAmount"], "100.00");
  // The list has to show the refund in its profit as well, in agreement with the order.
  EXPECT_EQ(c.get("/api/v1/game-accounts?statuses=" + enc("已售出")).body["items"][0]["sale"]["profit"], "299.50");
  // A finished case takes no further handling, which also keeps a repeated request from booking a
  // refund again.
  expectError(c.postJson(handle, {{"finish", true}, {"plan", "已解决"}}), 409, "INVALID_STATE");
}

TEST_F(SalesTest, CancellingASaleRelistsWhatTheSaleWithdrewAndRevokeGoesToItsTarget) {
  useSalesFixture();
  auto c = signedIn("merchant");
  sellThroughPangxie(c, "L2");
  // Puts the second listing into the state the sale's withdrawal leaves behind, so that the
  // cancellation has something to relist.
  sql([&](store::Db& db) {
    auto rid = *inventory::findAccount(db, "t_xinghe", "fx-L2");
    inventory::setListingState(db, "t_xinghe", rid, "panzhi", "已撤下", "出售后自动下架", now);
  });
  // The id cancel-other is not enough by itself, while buyer-cancel is. The refused request leaves
  // the sale open for the next one.
  expectError(c.postJson(action("L2", "sale-cancel"), {{"reasonId", "cancel-other"}}), 422, "VALIDATION_ERROR");
  ASSERT_EQ(c.postJson(action("L2", "sale-cancel"), {{"reasonId", "buyer-cancel"}}).status, 200);
  EXPECT_EQ(account(c, "L2")["status"], "已上架");
  // The sale already created a 下架 task item for this listing, so the condition on relist is needed
  // to pick the one the cancellation added.
  EXPECT_EQ(one("SELECT t.type FROM platform_tasks t JOIN platform_task_items i ON i.task_id = t.id WHERE "
                "i.listing_id = ? AND i.relist <> 0",
                "fx-L2-L2"),
            "上架");
  auto cancelled = c.get("/api/v1/sales-orders?statuses=" + enc("已取消"));
  ASSERT_EQ(cancelled.body["items"].size(), 1u);
  // The request sent the id buyer-cancel; the order answers with its readable text.
  EXPECT_EQ(cancelled.body["items"][0]["cancelReason"], "买家取消");

  // Revoking a completed sale back to the recovery order.
  sellThroughPangxie(c, "L1");
  // L1 can be completed without touching a listing first, as it has no second store waiting for a
  // withdrawal.
  ASSERT_EQ(c.postJson(action("L1", "sale-complete"), completeBody()).status, 200);
  ASSERT_EQ(c.postJson(action("L1", "sale-revoke"), {{"target", "recovery"}, {"reason", "买家反悔"}}).status, 200);
  // With the target recovery, the account waits to be listed again, its recovery is reopened and
  // its sale data is gone.
  const json acc = account(c, "L1");
  EXPECT_EQ(acc["status"], "待上架");
  EXPECT_EQ(acc["recoveryStatus"], "回收中");
  EXPECT_FALSE(acc.contains("sale")) << acc.dump();
  // orderOf() skips cancelled orders, so null means that no live order is left for the account.
  EXPECT_TRUE(orderOf(c, "L1").is_null());
}

TEST_F(SalesTest, AReplayedSettlementWithTheSameKeySettlesOnce) {
  useSalesFixture();
  auto c = signedIn("merchant");
  const httplib::Headers key = {{"Idempotency-Key", "settle-once-1"}};
  // Both rounds send the same body under the same key and both answer one settled order. The
  // answers alone cannot show a double booking, so the stored records are counted afterwards.
  for (int i = 0; i < 2; ++i) {
    auto r = c.postJson("/api/v1/recovery-orders/settle", {{"ids", {"fx-W1"}}, {"amount", "100"}}, key);
    EXPECT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["settled"], 1);
  }
  EXPECT_EQ(one("SELECT COUNT(*) FROM recovery_settlements s JOIN game_accounts a ON a.rid = s.account_rid WHERE a.id = ?",
                "fx-W1"),
            "1");
  // One payment of 100 does not cover W1, which leaves a remainder for the full settlement below.
  EXPECT_EQ(account(c, "W1")["recoverySettleStatus"], "部分结算");
  // Several orders settle in full without an amount; one needs it.
  expectError(c.postJson("/api/v1/recovery-orders/settle", {{"ids", {"fx-W1"}}}), 422, "VALIDATION_ERROR");
  // Given two ids and no amount, each order is paid what it still owes, so W1 goes from partly
  // settled to settled.
  auto all = c.postJson("/api/v1/recovery-orders/settle", {{"ids", {"fx-W1", "fx-L1"}}});
  EXPECT_EQ(all.body["settled"], 2) << all.raw;
  EXPECT_EQ(account(c, "W1")["recoverySettleStatus"], "已结算");
}

TEST_F(SalesTest, SellerSeesNoProfitAndAnotherTenantsOrdersAreUntouchable) {
  useSalesFixture();
  auto merchant = signedIn("merchant");
  // The merchant makes and completes the sale, so the order has a price and a cost behind it by
  // the time the seller reads it.
  sellThroughPangxie(merchant, "L1");
  ASSERT_EQ(merchant.postJson(action("L1", "sale-complete"), completeBody()).status, 200);
  auto seller = signedIn("seller");
  auto list = seller.get("/api/v1/sales-orders");
  ASSERT_EQ(list.status, 200) << list.raw;
  // An empty list would let the loop below pass without looking at an order.
  ASSERT_FALSE(list.body["items"].empty());
  for (auto& o : list.body["items"]) {
    EXPECT_FALSE(o.contains("profit"));
    // Searching the whole text of the order also catches a cost in a nested object or under a
    // longer key that contains the word.
    EXPECT_EQ(o.dump().find("cost"), std::string::npos);
  }
  // The order of 星河数码 does not exist for another tenant.
  const std::string id = orderOf(merchant, "L1")["id"];
  // Moving the existing order to another tenant keeps its id valid, so the refusal below comes
  // from the tenant and not from an unknown id.
  sql([&](store::Db& db) {
    store::exec(db, "UPDATE sales_orders SET tenant_id = 't_yunfan' WHERE id = ?", id);
  });
  // The order of another tenant is not counted as settled, although the merchant holds the key to
  // settle orders.
  auto settle = merchant.postJson("/api/v1/sales-orders/settle", {{"ids", {id}}, {"amount", "1"}});
  EXPECT_EQ(settle.body["settled"], 0) << settle.raw;
  EXPECT_TRUE(orderOf(merchant, "L1").is_null());
}

TEST_F(SalesTest, ReceiptsAreScreenshotsOfTheAccountAndAReplacedOneIsKept) {
  useSalesFixture();
  auto c = signedIn("merchant");
  sellThroughPangxie(c, "L1");
  json body = completeBody();
  body["receipt"] = {{"data", b64(pngBytes(80, 'a'))}, {"mimeType", "image/png"}};
  ASSERT_EQ(c.postJson(action("L1", "sale-complete"), body).status, 200);
  // Kept to show later that the replacement got an id of its own and did not overwrite the first
  // picture.
  const std::string first = orderOf(c, "L1")["receiptScreenshotId"];
  ASSERT_FALSE(first.empty());
  // Only notes and receipt are sent; the price and the fees are left out and must keep the values
  // given at completion.
  auto update = c.postJson(action("L1", "sale-update"),
                           {{"orderNotes", "换了截图"}, {"receipt", {{"data", b64(jpegBytes())}, {"mimeType", "image/jpeg"}}}});
  ASSERT_EQ(update.status, 200) << update.raw;
  const json o = orderOf(c, "L1");
  EXPECT_NE(o["receiptScreenshotId"], first);
  EXPECT_EQ(o["orderNotes"], "换了截图");
  EXPECT_EQ(o["salePrice"], "1000.00") << "a notes-only update leaves the sale as it was";
  EXPECT_EQ(o["platformFee"], "50.00");
  // Both receipts are still stored for the account, while the order points at the newer one.
  EXPECT_EQ(one("SELECT COUNT(*) FROM account_screenshots WHERE account_id = ? AND purpose = 'sale_receipt'", "fx-L1"), "2");
  // a picture of another kind is refused and nothing changes
  auto bad = c.postJson(action("L1", "sale-update"), {{"receipt", {{"data", b64("GIF89a....")}, {"mimeType", "image/gif"}}}});
  EXPECT_EQ(bad.status, 422) << bad.raw;
  // Compared with the id after the successful update, so the refused picture neither replaced the
  // receipt nor cleared it.
  EXPECT_EQ(orderOf(c, "L1")["receiptScreenshotId"], o["receiptScreenshotId"]);
}

TEST_F(SalesTest, TheSearchFindsSalesAfterSaleAndRecoveryOrdersByKey) {
  useSalesFixture();
  auto c = signedIn("merchant");
  sellThroughPangxie(c, "L1");
  ASSERT_EQ(c.postJson(action("L1", "sale-complete"), completeBody()).status, 200);
  ASSERT_EQ(c.postJson(action("L1", "after-sale-open"), {{"reasonId", "recovered"}}).status, 200);
  // Keyed by group id so that a test can ask whether a group is there. The tests call count()
  // first, because operator[] on a missing key would insert a null entry.
  auto groupsOf = [](const json& answer) {
    std::map<std::string, json> out;
    for (auto& g : answer["groups"]) out[g["id"].get<std::string>()] = g;
    return out;
  };
  auto found = groupsOf(c.get("/api/v1/search?q=PX-ORDER-1").body);
  ASSERT_TRUE(found.count("sales")) << "by order number";
  // The search was for the order number, but the link carries the account number as its keyword.
  EXPECT_EQ(found["sales"]["items"][0]["path"], "/accounts?tab=sales&keyword=L1");
  found = groupsOf(c.get("/api/v1/search?q=L1").body);
  ASSERT_TRUE(found.count("after-sale"));
  EXPECT_EQ(found["after-sale"]["items"][0]["path"], "/accounts?tab=after-sale&keyword=L1");
  ASSERT_TRUE(found.count("recovery"));
  // The recovery tab takes the text as q, where the two tabs above take it as keyword.
  EXPECT_EQ(found["recovery"]["items"][0]["path"], "/accounts?tab=recovery&q=L1");
  // each group only for its key; another tenant's orders are not found
  auto seller = groupsOf(signedIn("seller").get("/api/v1/search?q=L1").body);
  EXPECT_TRUE(seller.count("sales"));
  EXPECT_FALSE(seller.count("recovery")) << "the seller may not view recovery orders";
  // Has no WHERE clause, so every sales order in the database moves to the other tenant.
  sql([&](store::Db& db) { store::exec(db, "UPDATE sales_orders SET tenant_id = 't_yunfan'"); });
  found = groupsOf(c.get("/api/v1/search?q=PX-ORDER-1").body);
  // A missing group and a group without items both count as not found.
  EXPECT_TRUE(!found.count("sales") || found["sales"]["items"].empty()) << "another tenant's order is not found";
}

TEST_F(SalesTest, AFailedWithdrawalKeepsItsErrorUntilTheRetrySucceeds) {
  useSalesFixture();
  auto c = signedIn("merchant");
  // The failure has to be set before the tasks run, as that is when the withdrawal is tried.
  control("/platforms/stores/st_xh_pz/fail-next", {{"op", "delist"}, {"message", "平台返回：商品交易中"}});
  sellThroughPangxie(c, "L2");
  // Runs the waiting task now, so its outcome is stored before the checks below read it.
  control("/tasks/run", json::object());
  // Fetches the panzhi listing anew on each call, because the checks follow it through two
  // retries. It gives null if the listing is missing from the answer.
  auto listing = [&]() {
    auto d = c.get("/api/v1/game-accounts/fx-L2");
    for (auto& l : d.body["listings"])
      if (l["id"] == "fx-L2-L2") return l;
    return json();
  };
  // the task's failure record does not wipe the error; the listing stays pending
  EXPECT_EQ(listing()["delistError"], "平台返回：商品交易中") << listing().dump();
  EXPECT_EQ(numbers(c.get("/api/v1/game-accounts?channelState=" + enc("下架失败") + "&statuses=" + enc("出售中")).body),
            std::vector<std::string>{"L2"});
  // A failed withdrawal still counts as pending, so it blocks the completion below just as one
  // that has not run yet.
  EXPECT_EQ(account(c, "L2")["pendingDelistChannelIds"], json::array({"panzhi"}));
  expectError(c.postJson(action("L2", "sale-complete"), completeBody()), 409, "INVALID_STATE");

  // a retry that fails again answers so and keeps the (new) error
  const std::string retry = "/api/v1/game-accounts/fx-L2/listings/fx-L2-L2/actions/delist";
  // A different message this time, so the check can tell the new error from the one stored before.
  control("/platforms/stores/st_xh_pz/fail-next", {{"op", "delist"}, {"message", "平台返回：稍后再试"}});
  // The retry is carried out within the request, so the platform's failure comes back as its
  // answer and no task run is needed.
  expectError(c.postJson(retry, json::object()), 502, "PLATFORM_FAILED");
  EXPECT_EQ(listing()["delistError"], "平台返回：稍后再试");
  // the next one takes it down: nothing is pending, the sale can be completed
  auto ok = c.postJson(retry, json::object());
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_TRUE(listing().contains("withdrawnAt"));
  // The error is emptied and not removed from the listing, so readers still find the field.
  EXPECT_EQ(listing()["delistError"], "");
  EXPECT_EQ(account(c, "L2")["pendingDelistChannelIds"], json::array());
  // The same request was refused while the withdrawal was pending; it passes once the retry has
  // taken the listing down.
  EXPECT_EQ(c.postJson(action("L2", "sale-complete"), completeBody()).status, 200);
}

}  // namespace
}  // namespace qc::test
