// The account list: the filter engine against a small stock with known answers, sorting and
// paging, the statistics over the filtered set, the record's derived values, cost removal per
// permission and tenant isolation.
#include <algorithm>

#include "inventory/money.h"
#include "inventory_helpers.h"

namespace qc::test {
namespace {

// Adds nothing to InventoryTest; it only gives the list tests a suite name of their own. Most
// tests call useFixture() first and then work against the eight accounts A1 to A8. The two that
// don't call it run against the stock that is already there.
class InventoryList : public InventoryTest {};

using V = std::vector<std::string>;

// A plain TEST without the fixture, since both functions work on values alone. An empty optional
// stands for refused text, so a refusal cannot be confused with a valid zero.
TEST(InventoryMoney, CentsRoundTripAndRefuseWhatIsNotMoney) {
  // Digits on one side of the point are enough: ".5" is 50 and "1." is 100, while "." alone is
  // refused. A third decimal is refused rather than rounded, and so are an exponent and a trailing
  // space.
  struct Case { const char* text; std::optional<std::int64_t> cents; } cases[] = {
      {"180", 18000}, {"180.5", 18050}, {"180.05", 18005}, {"-3.25", -325}, {"0", 0}, {".5", 50}, {"+7", 700},
      {"1.005", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt}, {"1e3", std::nullopt}, {"-", std::nullopt},
      {"1.", 100}, {".", std::nullopt}, {"12 ", std::nullopt}};
  for (auto& k : cases) EXPECT_EQ(inventory::parseCents(k.text), k.cents) << k.text;
  EXPECT_EQ(inventory::formatCents(18000), "180.00");
  // The whole part of -5 cents is zero and carries no sign of its own, so the minus has to be
  // written separately or the result would read "0.05".
  EXPECT_EQ(inventory::formatCents(-5), "-0.05");
  EXPECT_EQ(inventory::formatCents(-12345), "-123.45");
}

TEST_F(InventoryList, EveryFilterSelectsTheKnownAccounts) {
  useFixture();
  auto m = signedIn("merchant");
  // Calendar days in text form, eight and six days before now. The window spans three days, and
  // the row that uses it expects three accounts.
  const std::string from = inventory::localDate(now - 8 * kDay), to = inventory::localDate(now - 6 * kDay);
  // Different filters narrow each other, while the values inside one list widen it. For example
  // g_delta alone gives A3, A4 and A8, and adding two states and the source "cs" leaves A8. An
  // unknown state in "statuses" is skipped, and unknown keys and empty values are ignored. Number
  // bounds are inclusive: 900 to 900.00 still finds A4. An account without a skins value matches
  // neither attributeMin nor attributeMax, so a missing value is not treated as zero. "codes"
  // needs whole codes: "PX-900" finds nothing here, although the keyword search accepts it as a
  // substring.
  struct Case {
    std::vector<std::pair<std::string, std::string>> filters;
    V expected;
  } cases[] = {
      {{}, {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}},
      {{{"statuses", "待上架,已上架"}}, {"A1", "A2", "A8"}},
      {{{"statuses", "待上架,已上架,问题号"}}, {"A1", "A2", "A6", "A8"}},
      {{{"statuses", "已上架,未知"}}, {"A2"}},
      {{{"statuses", "all"}}, {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}},
      {{{"statuses", "作废号"}}, {"A7"}},
      {{{"status", "已售出"}}, {"A4"}},
      // Naming an abnormal condition includes it whatever the states say.
      {{{"accountStatus", "问题号"}, {"statuses", "待上架,已上架"}}, {"A6"}},
      {{{"accountStatus", "正常"}, {"statuses", "all"}}, {"A1", "A2", "A3", "A4", "A5", "A8"}},
      {{{"q", "9003"}}, {"A3"}},
      {{{"q", "QQ111"}}, {"A1"}},
      {{{"q", "13800000001"}}, {"A1"}},
      {{{"q", "A8"}}, {"A8"}},
      {{{"q", "%_"}}, {}},
      {{{"gameId", "g_delta"}}, {"A3", "A4", "A8"}},
      {{{"gameId", "g_wzry"}, {"accountType", "AZWX"}}, {"A2"}},
      {{{"serverId", "srv_wzry_qq"}}, {"A1", "A2"}},
      {{{"serverId", "srv_wzry_qq2"}}, {"A2"}},
      {{{"vendor", "网易"}}, {"A5", "A6"}},
      {{{"realNameStatus", "包人脸"}}, {"A6"}},
      {{{"minPrice", "100"}, {"maxPrice", "500"}}, {"A1", "A2", "A5"}},
      {{{"minPrice", "950.01"}}, {"A3"}},
      {{{"minCost", "300"}}, {"A2", "A3", "A4"}},
      {{{"maxCost", "10"}}, {"A7", "A8"}},
      {{{"minSalePrice", "900"}, {"maxSalePrice", "900.00"}}, {"A4"}},
      {{{"createdFrom", from}, {"createdTo", to}}, {"A3", "A4", "A5"}},
      {{{"createdBy", "u_multi"}}, {"A2"}},
      {{{"hasPhone", "0"}}, {"A8"}},
      {{{"hasScreenshot", "1"}}, {"A1"}},
      {{{"recoveryStatus", "回收中"}}, {"A8"}},
      {{{"tagId", "hot"}}, {"A1", "A2"}},
      {{{"tagId", "low-price"}}, {"A2"}},
      {{{"distributionTagId", "premium"}}, {"A1"}},
      {{{"listingChannelId", "panzhi"}}, {"A2"}},
      {{{"listingChannelId", "pangxie"}, {"channelState", "审核通过"}}, {"A2"}},
      {{{"channelState", "交易中"}}, {"A3"}},
      {{{"codes", "PX-9001, PZ-9002\nPX-9003"}}, {"A2", "A3"}},
      {{{"codes", "PX-9001 PZ-9002"}, {"codeChannel", "panzhi"}}, {"A2"}},
      {{{"codes", "PX-900"}}, {}},
      {{{"reviewResult", "审核被拒"}}, {"A1"}},
      {{{"dataIssue", "acquired-missing"}}, {"A8"}},
      {{{"dataIssue", "organize"}}, {"A5"}},
      {{{"dataIssue", "cost-missing"}}, {"A6"}},
      {{{"dataSource", "sync"}}, {"A6"}},
      {{{"dataSource", "cs"}}, {"A8"}},
      {{{"rebindCooldown", "active"}}, {"A6"}},
      {{{"rebindCooldown", "none"}}, {"A1", "A2", "A3", "A4", "A5", "A7", "A8"}},
      {{{"attribute.def-wzry-rank", "def-wzry-rank-king"}}, {"A1"}},
      {{{"attributeMin.def-wzry-skins", "200"}}, {"A2"}},
      {{{"attributeMax.def-wzry-skins", "200"}}, {"A1", "A7"}},
      {{{"attributeMin.def-wzry-skins", "100"}, {"attributeMax.def-wzry-skins", "300"}}, {"A1", "A2"}},
      {{{"attribute.def-delta-skins", "def-delta-skins-gun-ak"}}, {"A3"}},
      {{{"attribute.def-wzry-nick", "清风"}}, {"A1"}},
      {{{"view", "recovery"}, {"recoverySettleStatus", "超额结算"}}, {"A3"}},
      {{{"view", "recovery"}, {"recoverySettleStatus", "部分结算"}}, {"A2"}},
      {{{"view", "recovery"}, {"recoverySettleStatus", "已结算"}}, {"A4"}},
      // Outside the recovery view the settlement filter does not apply.
      {{{"recoverySettleStatus", "超额结算"}}, {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}},
      {{{"gameId", "g_delta"}, {"statuses", "待上架,已上架"}, {"dataSource", "cs"}}, {"A8"}},
      {{{"afterSale", "1"}, {"unknownKey", "x"}, {"minPrice", ""}}, {"A1", "A2", "A3", "A4", "A5", "A6", "A7", "A8"}},
  };
  for (auto& k : cases) {
    // Works on a copy, so the sort keys added below don't become part of the case itself.
    auto f = k.filters;
    // The expected lists are written in ascending number order. Without an explicit sort the rows
    // would arrive newest first and the ordered comparison would fail.
    f.push_back({"sortBy", "number"});
    f.push_back({"sortOrder", "asc"});
    const std::string query = qs(f);
    auto body = list(m, query);
    EXPECT_EQ(numbers(body), k.expected) << query;
    // The total is reported separately from the rows, so it is checked separately; a count that
    // ignored a filter would pass the row check alone.
    EXPECT_EQ(body["total"], k.expected.size()) << query;
  }
}

// The keyword search finds the same accounts on either engine (FTS5 trigrams on SQLite, pg_trgm
// on PostgreSQL): a substring of the number, phones, UID, login, title or a platform code, ASCII
// case ignored, wildcards and quotes taken literally, short keywords as well as long ones.
TEST_F(InventoryList, KeywordsFindTheSameAccountsOnEitherEngine) {
  useFixture();
  // The extra accounts are stored with the service's own credential key, so their login data is
  // written under the same key the service works with.
  const std::string key = svc().app().credentialKey();
  // Three accounts that carry the awkward characters. The percent sign is in T2's title, the
  // underscore and backslash in T3's UID, and the double quote in T3's login. Since "_" must find
  // T3 alone, a search that treated it as a wildcard would return other accounts too and fail.
  sql([&](store::Db& db) {
    auto t1 = base("T1", "g_wzry", 2);
    t1.productTitle = "国服Top 清风徐来 全皮肤";
    // The phone is blanked so that the digit keywords below cannot match through a number supplied
    // by base().
    t1.boundPhone = "";
    auto t2 = base("T2", "g_wzry", 2);
    t2.productTitle = "百分百胜率 100%";
    t2.boundPhone = "";
    auto t3 = base("T3", "g_delta", 2);
    // The stored UID holds a single backslash; the second one is only C++ escaping. The keyword
    // "b\\c" below is written the same way.
    t3.uid = "UID_ab\\c";
    t3.loginAccount = "he\"llo";
    t3.boundPhone = "";
    t3.sellerPhone = "17711112222";
    // Iterates over pointers so that the three named records are used directly instead of being
    // copied into the list.
    for (auto* a : {&t1, &t2, &t3}) inventory::insertAccount(db, *a, key);
  });
  auto m = signedIn("merchant");
  // The expected lists are in alphabetical order to match the sorted result below. "%_" finds
  // nothing although T2 has a percent sign and T3 an underscore, because the two characters would
  // have to stand next to each other in one value.
  const struct Case {
    const char* keyword;
    V expected;
  } cases[] = {
      {"9003", {"A3"}},                      // a platform's goods code
      {"px-900", {"A1", "A2", "A3", "A4"}},  // case ignored
      {"PZ-9002", {"A2"}},
      {"QQ1", {"A1"}},
      {"qq", {"A1"}},                        // two characters
      {"A8", {"A8"}},
      {"13800000001", {"A1"}},
      {"1771111", {"T3"}},
      {"清风徐来", {"T1"}},                   // the title, not A1's attribute of that name
      {"清风", {"T1"}},
      {"全", {"T1"}},
      {"TOP", {"T1"}},
      {"tO", {"T1"}},
      {"100%", {"T2"}},
      {"0%", {"T2"}},
      {"%_", {}},
      {"_", {"T3"}},
      {"b\\c", {"T3"}},
      {"e\"l", {"T3"}},
      {"\"", {"T3"}},
      {"Top 清风", {"T1"}},                   // across a space
      {"清风 全", {}},                        // one phrase, not two words
      {"nothing-like-this", {}},
  };
  for (auto& c : cases) {
    // One page of 100 holds the eleven accounts of this test, so no match can be hidden on a
    // second page.
    V got = numbers(list(m, qs({{"q", c.keyword}, {"pageSize", "100"}})));
    // The query names no sort order, and this test is about which accounts match, not their
    // sequence. Sorting by number makes the comparison independent of the row order.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.keyword;
  }
}

TEST_F(InventoryList, FiltersThatCannotHoldAreRefusedWithTheirMessage) {
  useFixture();
  auto m = signedIn("merchant");
  // A null message means that only the status and error code are checked. The rows cover reversed
  // ranges, malformed or negative numbers, dates that don't exist such as 30 February, and a
  // keyword of 101 characters. An unknown value in "status" is refused here, while an unknown
  // entry in the "statuses" list is merely skipped.
  struct Case { std::vector<std::pair<std::string, std::string>> filters; const char* message; } cases[] = {
      {{{"minPrice", "500"}, {"maxPrice", "100"}}, "最低报价不可大于最高报价"},
      {{{"minCost", "9"}, {"maxCost", "1"}}, "最低回收价不可大于最高回收价"},
      {{{"minSalePrice", "9"}, {"maxSalePrice", "1"}}, "最低出售价不可大于最高出售价"},
      {{{"minPrice", "-1"}}, nullptr},
      {{{"minPrice", "abc"}}, nullptr},
      {{{"createdFrom", "2026-13-01"}}, nullptr},
      {{{"createdFrom", "2026-02-30"}}, nullptr},
      {{{"status", "不存在"}}, nullptr},
      {{{"hasPhone", "yes"}}, nullptr},
      {{{"attributeMin.def-wzry-skins", "many"}}, nullptr},
      {{{"attributeMin.def-wzry-skins", "9"}, {"attributeMax.def-wzry-skins", "1"}}, nullptr},
      {{{"q", std::string(101, 'x')}}, nullptr},
  };
  for (auto& k : cases) {
    // Goes through the raw request rather than list(), because the error response itself is what
    // is examined.
    auto r = m.get("/api/v1/game-accounts?" + qs(k.filters));
    expectError(r, 422, "VALIDATION_ERROR");
    if (k.message) EXPECT_EQ(r.body.value("message", ""), k.message) << r.raw;
  }
}

TEST_F(InventoryList, SortsAndPagesInTheDatabase) {
  useFixture();
  auto m = signedIn("merchant");
  EXPECT_EQ(numbers(list(m, "")), (V{"A8", "A7", "A6", "A5", "A4", "A3", "A2", "A1"})) << "newest first by default";
  // Page 2 of size 3 skips A8, A7 and A6 and returns the next three. The total stays at 8, the
  // size of the whole result and not of the page.
  auto page = list(m, "page=2&pageSize=3");
  EXPECT_EQ(numbers(page), (V{"A5", "A4", "A3"}));
  EXPECT_EQ(page["total"], 8);
  EXPECT_EQ(page["page"], 2);
  EXPECT_EQ(page["pageSize"], 3);
  // Eight rows at three per page fill pages 1 to 3 (3 + 3 + 2), so page 4 lies past the end. That
  // yields an empty list, not an error; the demo stock test relies on this to end its loop.
  EXPECT_EQ(numbers(list(m, "page=4&pageSize=3")), V{});
  // The recovery view sorts by acquisition; an account without one comes last.
  EXPECT_EQ(numbers(list(m, "view=recovery")), (V{"A7", "A6", "A5", "A4", "A3", "A2", "A1", "A8"}));
  // A8 has no acquisition time. Ascending order puts it first and the descending recovery view
  // puts it last, so a missing value ranks below every date.
  EXPECT_EQ(numbers(list(m, "sortBy=acquiredAt&sortOrder=asc&pageSize=2")), (V{"A8", "A1"}));
  EXPECT_EQ(numbers(list(m, "sortBy=realNameStatus&sortOrder=asc&pageSize=1")), V{"A8"}) << "不可二次 sorts first";
  // An unknown sort key is not refused; it falls back to the default order, creation time
  // descending.
  EXPECT_EQ(numbers(list(m, "sortBy=unknown")), numbers(list(m, "sortBy=createdAt&sortOrder=desc")));
  // A page size that is too large is reduced to the limit, and the response reports the size
  // really used. A size of zero is refused instead.
  EXPECT_EQ(list(m, "pageSize=101")["pageSize"], 100) << "a page holds at most 100 rows";
  expectError(m.get("/api/v1/game-accounts?pageSize=0"), 422, "VALIDATION_ERROR");
}

TEST_F(InventoryList, LaterPagesContinueTheSameOrder) {
  // Pages past the middle are read from the end of the order; they must still be the same
  // slices of the one order, ties and accounts without a value included, the last one short.
  useFixture();
  auto m = signedIn("merchant");
  // The orders include a nullable column in both directions (the recovery view descending,
  // acquiredAt ascending) and columns whose values can repeat. Those are the cases where reading
  // from the far end could place a row differently.
  for (std::string q : {"", "view=recovery", "sortBy=acquiredAt&sortOrder=asc", "sortBy=realNameStatus&sortOrder=asc",
                        "sortBy=realNameStatus&sortOrder=desc", "sortBy=status&sortOrder=asc"}) {
    // The complete order read as a single page serves as the reference for the slices below. The
    // size is asserted because the page arithmetic uses the literal 8.
    const V whole = numbers(list(m, q + "&pageSize=100"));
    ASSERT_EQ(whole.size(), 8u) << q;
    // Size 1 divides eight evenly, while 3 and 5 leave short last pages of 2 and 3 rows.
    for (int size : {1, 3, 5}) {
      V paged;
      // Rounds up to the number of pages: for size 3, (8 + 2) / 3 gives 3, and for size 5, (8 + 4)
      // / 5 gives 2.
      for (int page = 1; page <= (8 + size - 1) / size; ++page) {
        auto body = list(m, q + "&pageSize=" + std::to_string(size) + "&page=" + std::to_string(page));
        EXPECT_EQ(body["total"], 8) << q;
        for (auto& n : numbers(body)) paged.push_back(n);
      }
      // Comparing the joined pages with the reference catches a row that is repeated, skipped or
      // swapped at a page boundary, which a check of the counts alone would miss.
      EXPECT_EQ(paged, whole) << q << " pageSize=" << size;
    }
  }
}

TEST_F(InventoryList, StatisticsCoverTheFilteredStock) {
  useFixture();
  auto m = signedIn("merchant");
  auto body = list(m, qs({{"statuses", "待上架,已上架,出售中"}}));
  EXPECT_EQ(body["total"], 4);
  // In stock: A1, A2, A3, A8 (A8 has no price); money in cents, summed exactly.
  EXPECT_EQ(body["totalCost"], "1590.00");
  // A1 at 100.00, A2 at 500.00 and A3 at 1000.00.
  EXPECT_EQ(body["totalSellingPrice"], "1600.00");
  const json& s = body["stats"];
  // Only accounts with both a price and a cost count. A8's cost of 10.00 is in totalCost but not
  // here: 1600.00 − 1580.00 = 20.00, whereas subtracting the full cost would give 10.00.
  // profitCovered tells how many accounts the figure rests on.
  EXPECT_EQ(s["expectedProfit"], "20.00");
  EXPECT_EQ(s["profitCovered"], 3);
  // 33 / 4 is 8.25, reported to one decimal as 8.3.
  EXPECT_DOUBLE_EQ(s["avgStockDays"].get<double>(), 8.3) << "(11 + 10 + 9 + 3) / 4, by acquisition, else stocking";
  EXPECT_EQ(s["statuses"], json::parse(R"([{"status":"待上架","count":2},{"status":"已上架","count":1},{"status":"出售中","count":1}])"));
  // A platform with nothing online is still listed with a count of zero. A2 has a state on panzhi,
  // but it is 已撤下 and so not online.
  EXPECT_EQ(s["online"], json::parse(R"([{"channelId":"pangxie","channelName":"螃蟹","count":2},{"channelId":"panzhi","channelName":"盼之","count":0}])"));

  // Sold and void accounts are counted but are not stock.
  auto sold = list(m, qs({{"statuses", "已售出,作废号"}}));
  EXPECT_EQ(sold["total"], 2);
  EXPECT_EQ(sold["totalCost"], "0.00");
  EXPECT_EQ(sold["totalSellingPrice"], "0.00");
  // With no stock there is nothing to average, so the value is null; zero would read as stock
  // acquired today.
  EXPECT_TRUE(sold["stats"]["avgStockDays"].is_null());
  EXPECT_EQ(sold["stats"]["statuses"].size(), 2u);

  // The statistics follow every filter, not only the states.
  auto delta = list(m, qs({{"gameId", "g_delta"}}));
  EXPECT_EQ(delta["total"], 3);
  EXPECT_EQ(delta["totalCost"], "1210.00") << "A3 and A8; A4 is sold";
  EXPECT_EQ(delta["stats"]["statuses"].size(), 7u) << "the whole universe when no state is chosen";

  // Figures follow every change of the stock, by this service's calls or by any other writer.
  const std::string q = qs({{"statuses", "待上架,已上架,出售中"}});
  ASSERT_EQ(patchJson(m, "/api/v1/game-accounts/batch",
                      {{"items", {{{"id", "fx-A1"}, {"version", 1}}}}, {"priceChange", {{"mode", "add"}, {"value", "1"}}}})
                .status,
            200);
  EXPECT_EQ(list(m, q)["totalSellingPrice"], "1601.00");
  // Writes to the table directly, past the service's own calls. A2 leaves the chosen states,
  // taking its 500.00 with it: 1601.00 becomes 1101.00.
  sql([](store::Db& db) { store::exec(db, "UPDATE game_accounts SET status = '已售出' WHERE id = 'fx-A2'"); });
  auto after = list(m, q);
  EXPECT_EQ(after["total"], 3);
  EXPECT_EQ(after["totalSellingPrice"], "1101.00");
  // Entry 1 is 已上架, which only A2 held. A chosen state stays in the list when its count falls to
  // zero.
  EXPECT_EQ(after["stats"]["statuses"][1]["count"], 0);
  // A bare row inserted without the service's insertAccount. Its 100 cents raise the sum from
  // 1101.00 to 1102.00.
  sql([&](store::Db& db) {
    store::exec(db,
                "INSERT INTO game_accounts (id, tenant_id, number, created_by, game_id, status, price_cents, created_at, "
                "updated_at) VALUES ('raw-1', 't_xinghe', 'R1', 'u_merchant', 'g_delta', '已上架', 100, ?, ?)",
                now, now);
  });
  auto inserted = list(m, q);
  EXPECT_EQ(inserted["total"], 4) << "an account written elsewhere gets its list state";
  EXPECT_EQ(inserted["totalSellingPrice"], "1102.00");
}

TEST_F(InventoryList, TheRecordCarriesItsDerivedValues) {
  useFixture();
  auto m = signedIn("merchant");
  auto r = m.get("/api/v1/game-accounts/fx-A4");
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& a4 = r.body["account"];
  EXPECT_EQ(a4["gameName"], "三角洲行动");
  EXPECT_EQ(a4["costPrice"], "700.00");
  EXPECT_EQ(a4["sale"]["salePrice"], "900.00");
  EXPECT_EQ(a4["sale"]["refundedAmount"], "10.00");
  // 900.00 − 10.00 − 700.00.
  EXPECT_EQ(a4["sale"]["profit"], "190.00") << "sale − refund − cost";
  EXPECT_EQ(a4["sale"]["channelName"], "螃蟹");
  EXPECT_EQ(a4["recoverySettleStatus"], "已结算");
  EXPECT_EQ(a4["recoveryOrder"]["unsettledAmount"], "0.00");
  EXPECT_EQ(a4["version"], 1);

  // Sorting by number makes the position predictable: index 0 is A1 and index 7 is A8. The size is
  // asserted before any element is taken by index.
  auto items = list(m, "view=recovery&sortBy=number&sortOrder=asc")["items"];
  ASSERT_EQ(items.size(), 8u);
  const json &a1 = items[0], &a2 = items[1], &a3 = items[2], &a6 = items[5], &a8 = items[7];
  EXPECT_EQ(a1["serverName"], "QQ区 / QQ1区 暗影之地");
  EXPECT_EQ(a1["accountTypeName"], "安卓QQ");
  EXPECT_TRUE(a1["hasPassword"]);
  EXPECT_FALSE(a2["hasPassword"]);
  // Searches the whole serialised record, so the password would be found under any field name.
  // hasPassword tells only whether one is stored.
  EXPECT_EQ(a1.dump().find("secret-a1"), std::string::npos) << "the password is only revealed on request";
  EXPECT_EQ(a2["recoveryOrder"]["payableAmount"], "300.00");
  EXPECT_EQ(a2["recoveryOrder"]["paidAmount"], "150.00");
  // Payable 300.00 less 150.00 paid. Part of the amount is still open, hence the status 部分结算
  // below.
  EXPECT_EQ(a2["recoveryOrder"]["unsettledAmount"], "150.00");
  EXPECT_EQ(a2["recoveryOrder"]["settlements"][0]["byName"], "王海");
  EXPECT_EQ(a2["recoverySettleStatus"], "部分结算");
  EXPECT_EQ(a3["recoverySettleStatus"], "超额结算");
  EXPECT_EQ(a8["recoverySettleStatus"], "待结算");
  EXPECT_EQ(a8["recoveryOrder"]["payableAmount"], "10.00");
  // An unknown amount is an empty string, which keeps it apart from a real "0.00" such as A4's
  // unsettled amount.
  EXPECT_EQ(a6["recoveryOrder"]["payableAmount"], "") << "no recovery price";
  ASSERT_EQ(a2["channelStates"].size(), 2u);
  EXPECT_EQ(a2["channelStates"][0]["channelName"], "螃蟹");
  EXPECT_EQ(a2["channelStates"][1]["state"], "已撤下");
  EXPECT_EQ(a2["channelStates"][1]["platformPrice"], "");
  EXPECT_EQ(a2["channelStates"][1]["listingPrice"], "500.00");
  // Both platforms are listed although the state on the second is 已撤下, so this list does not tell
  // where the account is online.
  EXPECT_EQ(a2["listingChannelIds"], json({"pangxie", "panzhi"}));
  EXPECT_EQ(a2["tagIds"], json({"hot", "low-price"}));
  // Rebinding: 31 days of cooldown from the rebinding day.
  EXPECT_EQ(a6["rebindCooldownDays"], 26);
  EXPECT_EQ(a6["rebindCooldownUntil"], inventory::localDate(now + 26 * kDay));
  EXPECT_EQ(a8["rebindCooldownDays"], 0);
  EXPECT_TRUE(a8["acquiredAt"].is_null());
  EXPECT_EQ(items[4]["afterSaleOrder"]["id"], "AS-5");
  EXPECT_EQ(items[4]["organizeTypes"], json({"缺少截图"}));

  // Without the recovery view the recovery order stays out of the rows.
  auto plain = list(m, "sortBy=number&sortOrder=asc")["items"];
  // Row 1 is A2, whose recovery order was present in the recovery view above. The plain list still
  // carries its recoveryStatus.
  EXPECT_FALSE(plain[1].contains("recoveryOrder"));
  EXPECT_EQ(plain[1]["recoveryStatus"], "已完成");
  expectError(m.get("/api/v1/game-accounts/nope"), 404, "NOT_FOUND");
}

// The rule is that cost data is left out of the response altogether, not blanked, and that it
// can't be inferred through filters either.
TEST_F(InventoryList, WithoutCostPermissionNoCostFigureLeavesTheService) {
  useFixture();
  auto clerk = signedIn("clerk");
  auto r = clerk.get("/api/v1/game-accounts?view=recovery&pageSize=100");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The raw response text is searched, so a field is caught at any depth. "profit" is searched
  // with its quotes to match that exact key; the other profit fields are named in full.
  for (const char* field : {"costPrice", "totalCost", "expectedProfit", "profitCovered", "\"profit\"",
                            "payableAmount", "paidAmount", "unsettledAmount", "settlements"})
    EXPECT_EQ(r.raw.find(field), std::string::npos) << field;
  // The 1600.00 of A1, A2 and A3 plus 50.00 for A6.
  EXPECT_EQ(r.body["totalSellingPrice"], "1650.00") << "A1 A2 A3 A6 in stock; the asking price stays";
  EXPECT_TRUE(r.body["items"][0].contains("recoverySettleStatus"));
  auto detail = clerk.get("/api/v1/game-accounts/fx-A4");
  ASSERT_EQ(detail.status, 200);
  EXPECT_FALSE(detail.body["account"].contains("costPrice"));
  EXPECT_FALSE(detail.body["account"]["sale"].contains("profit"));
  // Cost filters would reveal costs: they do not apply.
  EXPECT_EQ(list(clerk, "minCost=300")["total"], 8);
  EXPECT_EQ(list(clerk, "dataIssue=cost-missing")["total"], 8);

  // The same role with the key sees them.
  grant("r_xinghe_viewer", {"account.cost"});
  auto again = signedIn("clerk").get("/api/v1/game-accounts?pageSize=100");
  EXPECT_NE(again.raw.find("costPrice"), std::string::npos);
  EXPECT_EQ(again.body["totalCost"], "1590.00");
}

TEST_F(InventoryList, EachTenantSeesOnlyItsOwnStock) {
  useFixture();
  auto multi = signedIn("multi");
  // This user can work in more than one tenant, so the session is switched before the list is
  // read.
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  auto body = list(multi, "");
  // Both tenants have an account numbered A1; the id checked next shows which one was returned.
  ASSERT_EQ(numbers(body), V{"A1"});
  EXPECT_EQ(body["items"][0]["id"], "fy-A1");
  EXPECT_EQ(body["totalSellingPrice"], "1234.00");
  // Another tenant's account is not there, whatever the call.
  expectError(multi.get("/api/v1/game-accounts/fx-A1"), 404, "NOT_FOUND");
  // The answer is the same 404 as for an id that doesn't exist, so it doesn't disclose that
  // another tenant holds the account.
  expectError(multi.postJson("/api/v1/game-accounts/fx-A1/credentials/reveal", json::object()), 404, "NOT_FOUND");
  auto batch = patchJson(multi, "/api/v1/game-accounts/batch",
                         {{"items", {{{"id", "fx-A1"}, {"version", 1}}}}, {"priceChange", {{"mode", "set"}, {"value", "1"}}}});
  // A batch answers 200 as a whole and reports failure per item, so the status alone doesn't show
  // whether anything was changed.
  ASSERT_EQ(batch.status, 200) << batch.raw;
  EXPECT_FALSE(batch.body["items"][0]["success"]);
  auto m = signedIn("merchant");
  // Read back as the owner: the price is still 100.00 and not the 1 that the batch asked for.
  EXPECT_EQ(m.get("/api/v1/game-accounts/fx-A1").body["account"]["sellingPrice"], "100.00");
  // The operator's workspace has no stock list.
  auto op = signedIn("operator");
  EXPECT_EQ(op.get("/api/v1/game-accounts").status, 403);
}

TEST_F(InventoryList, PlatformsAnswerBothIdAndCode) {
  auto m = signedIn("merchant");
  auto r = m.get("/api/v1/platforms");
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["items"].size(), 2u);
  // Clients may use either field as the key, so the two must stay equal for every platform.
  for (auto& p : r.body["items"]) EXPECT_EQ(p["id"], p["code"]);
  EXPECT_EQ(r.body["items"][0]["name"], "螃蟹");
  EXPECT_EQ(signedIn("clerk").get("/api/v1/platforms").status, 403);
}

// Runs without useFixture(), so the accounts counted here are the demo stock and not A1 to A8.
TEST_F(InventoryList, TheDemoStockCoversEveryStateAndCase) {
  auto m = signedIn("merchant");
  auto body = list(m, "statuses=all&view=recovery&pageSize=100");
  EXPECT_EQ(body["total"], 200);
  for (auto& s : body["stats"]["statuses"]) EXPECT_GT(s["count"].get<int>(), 0) << s.dump();
  // These strings go into the query as they stand, without qs(), so the non-ASCII values are
  // already percent-encoded.
  for (const char* q : {"recoveryStatus=%E5%9B%9E%E6%94%B6%E4%B8%AD", "dataSource=sync", "dataSource=cs",
                        "dataIssue=cost-missing", "dataIssue=organize", "rebindCooldown=active", "createdBy=u_multi",
                        "createdBy=u_merchant", "listingChannelId=panzhi", "reviewResult=%E5%AE%A1%E6%A0%B8%E8%A2%AB%E6%8B%92"})
    EXPECT_GT(list(m, q)["total"].get<int>(), 0) << q;
  std::set<std::string> settle;
  int page = 1;
  // Reads pages until one comes back empty. With 200 accounts at 100 per page, that is page 3.
  for (;; ++page) {
    auto b = list(m, "view=recovery&pageSize=100&page=" + std::to_string(page));
    if (b["items"].empty()) break;
    for (auto& a : b["items"]) settle.insert(a["recoverySettleStatus"].get<std::string>());
  }
  // An exact comparison: each of the four settlement states must occur, and no other value may.
  EXPECT_EQ(settle, (std::set<std::string>{"待结算", "部分结算", "已结算", "超额结算"}));
  auto sync = list(m, "dataSource=sync&pageSize=100")["items"];
  for (auto& a : sync) EXPECT_EQ(a["costPrice"], "") << "synchronised accounts arrive without cost";
  auto multi = signedIn("multi");
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  // The second tenant has a demo stock of the same size, counted separately from the first.
  EXPECT_EQ(list(multi, "")["total"], 200);
}

}  // namespace
}  // namespace qc::test
