// The overview, the report, its sale detail and the analyses over HTTP: period sums and their
// comparison, week buckets, the period-end stock, cost figures kept from users without
// account.cost in every answer and export, the sale detail for company administrators only, the
// activity feed written by the actions, the to-dos and the daily snapshot job.
#include "reports/periods.h"
#include "reports_helpers.h"
#include "workbench/activities.h"
#include "workbook_reader.h"

namespace qc::test {
namespace {

// Every member or column named by a cost key, at any depth ("grossProfit", "stockCost", …).
void findCost(const json& j, const std::string& path, std::vector<std::string>& found) {
  // Names are matched exactly, so a cost figure added to an answer under a new name must be listed
  // here too.
  static const std::set<std::string> keys = {"costPrice", "cost", "totalCost", "stockCost", "recoveryCost",
                                             "avgRecoveryCost", "profit", "profitRate", "profitPendingCount",
                                             "avgProfit", "salesCost", "grossProfit", "grossProfitRate",
                                             "avgGrossProfit", "netProfit", "expectedProfit", "agedCost", "cashflow",
                                             "lossCount", "inTransitCost"};
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) {
      if (keys.count(k)) found.push_back(path + "." + k);
      // Tables describe their columns as objects with a "key" member, so there the cost name is a
      // value and a look at member names alone would miss it.
      if (k == "key" && v.is_string() && keys.count(v.get<std::string>())) found.push_back(path + " key " + v.get<std::string>());
      // Goes on below a match as well, so nested figures are reported with their own path.
      findCost(v, path + "." + k, found);
    }
  } else if (j.is_array()) {
    for (std::size_t i = 0; i < j.size(); ++i) findCost(j[i], path + "[" + std::to_string(i) + "]", found);
  }
}

// Adds HTTP calls to the stored fixture. useFactsFixture must run before range(), which reads the
// day it sets.
class ReportsService : public ReportsTest {
 protected:
  // A period of the fixture's single day; from and to are both inclusive.
  std::string range() { return "from=" + day + "&to=" + day; }
  // Uses EXPECT because a fatal gtest assertion cannot stand in a function that returns a value.
  // After a wrong status the body is still returned and the test goes on.
  json get(Client& c, const std::string& path, int status = 200) {
    auto r = c.get("/api/v1" + path);
    EXPECT_EQ(r.status, status) << path << ": " << r.raw.substr(0, 400);
    return r.body;
  }
};

TEST_F(ReportsService, OverviewSumsThePeriodAndComparesItWithTheDaysBefore) {
  useFactsFixture();
  auto c = signedIn("merchant");
  // The from and to dates are given together with range=custom; the named ranges work out their
  // own.
  const json o = get(c, "/workbench?range=custom&" + range());
  EXPECT_EQ(o["from"], day);
  // A period of one day is compared with the one day before it.
  EXPECT_EQ(o["compareFrom"], dayBefore);
  EXPECT_EQ(o["compareTo"], dayBefore);
  EXPECT_EQ(o["metrics"]["salesAmount"], (json{{"value", "1400.00"}, {"previous", "0.00"}}));
  // R1 and R2 against R0, which was taken in one second before the day began.
  EXPECT_EQ(o["metrics"]["recoveryCount"], (json{{"value", 2}, {"previous", 1}}));
  EXPECT_EQ(o["metrics"]["grossProfit"]["value"], "100.00");
  EXPECT_EQ(o["metrics"]["refundAmount"]["value"], "80.00");  // refund 50 and compensation 30
  EXPECT_EQ(o["current"]["salesCount"], 4);
  // 10000 cents over the one intake with a known cost gives 100.00; dividing by both intakes would
  // give 50.00.
  EXPECT_EQ(o["current"]["avgRecoveryCost"], "100.00");  // R2's unknown price is no 0
  ASSERT_EQ(o["trend"]["points"].size(), 1u);
  // Dropping the first five characters of YYYY-MM-DD leaves MM-DD, the label of a daily point.
  EXPECT_EQ(o["trend"]["points"][0]["label"], day.substr(5));
  // The recent series keeps its 30 points although the chosen period is a single day.
  EXPECT_EQ(o["recent"]["points"].size(), 30u);
  EXPECT_EQ(o["stock"]["stockCount"], 5);
  EXPECT_EQ(o["rankings"]["month"]["sales"].is_array(), true);
  // Stays null if the game is not listed; the comparisons below then fail instead of passing
  // unnoticed.
  json wzry;
  for (auto& g : o["games"])
    if (g["id"] == "g_wzry") wzry = g;
  EXPECT_EQ(wzry["stockCount"], 5);
  // S1, S2 and S4; S3 belongs to the other game.
  EXPECT_EQ(wzry["salesCount"], 3);

  // The game narrows every figure, the stock included.
  const json genshin = get(c, "/workbench?range=custom&" + range() + "&gameId=g_genshin");
  // S3 is this game's only sale and has no price, so it adds to the count below but nothing to the
  // amount.
  EXPECT_EQ(genshin["metrics"]["salesAmount"]["value"], "0.00");
  EXPECT_EQ(genshin["current"]["salesCount"], 1);
  EXPECT_EQ(genshin["stock"]["stockCount"], 0);
}

// Passing today as an argument keeps the expected dates fixed. Rolling ranges include today and
// are compared with the same number of days just before: last7 is the 14th to the 20th against the
// 7th to the 13th. A month runs to its last day even when today is the 20th, and is compared with
// the whole calendar month before, so 31 days stand against 30.
TEST_F(ReportsService, RangesAndTheirComparisonPeriods) {
  const std::string today = "2026-05-20";
  struct Case {
    const char* range;
    const char* from;
    const char* to;
    const char* compareFrom;
    const char* compareTo;
  };
  for (const Case& k : {Case{"today", "2026-05-20", "2026-05-20", "2026-05-19", "2026-05-19"},
                        Case{"last7", "2026-05-14", "2026-05-20", "2026-05-07", "2026-05-13"},
                        Case{"last30", "2026-04-21", "2026-05-20", "2026-03-22", "2026-04-20"},
                        Case{"month", "2026-05-01", "2026-05-31", "2026-04-01", "2026-04-30"}}) {
    const auto p = reports::periodOf(k.range, "", "", today);
    // Compared as one list, so a failure shows the four bounds together.
    EXPECT_EQ(std::vector<std::string>({p.from, p.to, p.compareFrom, p.compareTo}),
              std::vector<std::string>({k.from, k.to, k.compareFrom, k.compareTo}))
        << k.range;
  }
  // Ten days, so the comparison is the ten days that end on the last of February.
  const auto custom = reports::periodOf("custom", "2026-03-01", "2026-03-10", today);
  EXPECT_EQ(custom.compareFrom, "2026-02-19");
  EXPECT_EQ(custom.compareTo, "2026-02-28");
  // The longest custom period allowed: from the day after the same date a year earlier. One day
  // more is refused.
  EXPECT_NO_THROW(reports::periodOf("custom", "2025-05-21", "2026-05-20", today));
  EXPECT_THROW(reports::periodOf("custom", "2025-05-20", "2026-05-20", today), http::ApiError);  // over 12 months
  EXPECT_THROW(reports::periodOf("custom", "2026-05-20", "2026-05-01", today), http::ApiError);
  // An unknown range name is refused and does not fall back to a default.
  EXPECT_THROW(reports::periodOf("week", "", "", today), http::ApiError);

  auto c = signedIn("merchant");
  // A custom range without its end date is refused, as is a date that is not in the calendar.
  expectError(c.get("/api/v1/workbench?range=custom&from=2026-05-01"), 422, "VALIDATION_ERROR");
  expectError(c.get("/api/v1/statistics/report?from=2026-02-30&to=2026-03-01"), 422, "VALIDATION_ERROR");
}

TEST_F(ReportsService, ReportBucketsByIsoWeekAndItsTotalHoldsTheLastPeriodsStock) {
  useFactsFixture();
  auto c = signedIn("merchant");
  const std::string today = reports::localDay(now);
  // Starts nine days before the fixture's day and ends today, so several weeks are covered and the
  // last row's stock is the current one.
  const json r = get(c, "/statistics/report?from=" + reports::addDays(day, -9) + "&to=" + today + "&granularity=week");
  std::int64_t sales = 0;
  for (auto& row : r["rows"]) {
    const std::string key = row["key"];
    // a Monday: 1970-01-05 was one
    EXPECT_EQ(reports::daysBetween("1970-01-05", key) % 7, 0) << key;
    // Added up over the rows, to show that splitting into weeks neither loses a sale nor counts
    // one twice.
    sales += row["salesCount"].get<std::int64_t>();
  }
  EXPECT_EQ(sales, 4);
  EXPECT_EQ(r["total"]["salesCount"], 4);
  // Stock is a level and not a flow: the total takes the last row's figure, since adding up the
  // weeks would count the same account repeatedly.
  EXPECT_EQ(r["total"]["stockCount"], r["rows"].back()["stockCount"]);
  EXPECT_EQ(r["total"]["stockCount"], 5);  // the stock now, as the inventory counts it
  EXPECT_EQ(r["total"]["storeSales"], (json{{"", "1400.00"}}));  // the fixture's orders name no store
  // Without a granularity the rows are days, so this period has one.
  const json days = get(c, "/statistics/report?" + range());
  ASSERT_EQ(days["rows"].size(), 1u);
  EXPECT_EQ(days["rows"][0]["recoveryCount"], 2);
  // S1's refund of 50 and S4's compensation of 30 are not taken off here, while the net profit of
  // the period totals does subtract them and comes to 0 for the same day.
  EXPECT_EQ(days["rows"][0]["profit"], "80.00");  // gross 100 less S1's fee of 20
  EXPECT_EQ(days["rows"][0]["profitPendingCount"], 2);
  expectError(c.get("/api/v1/statistics/report?" + range() + "&granularity=year"), 422, "VALIDATION_ERROR");
}

// Walks the JSON answers as a user without account.cost, then the exported workbook, and repeats
// some calls as the merchant to show that the figures exist to be withheld.
TEST_F(ReportsService, WithoutAccountCostNoCostFigureLeavesTheService) {
  useFactsFixture();
  auto seller = signedIn("seller");
  std::vector<std::string> found;
  findCost(get(seller, "/workbench?range=custom&" + range()), "workbench", found);
  findCost(get(seller, "/workbench/todos"), "todos", found);
  findCost(get(seller, "/statistics/report?" + range()), "report", found);
  for (const char* tab : {"sales", "recovery", "stock", "stores", "pricing", "staff", "after-sale"})
    findCost(get(seller, std::string("/statistics/analysis?tab=") + tab + "&" + range()), tab, found);
  // Comparing with an empty list makes a failure print the path of each figure found.
  EXPECT_EQ(found, std::vector<std::string>{});
  const json todos = get(seller, "/workbench/todos");
  // "amount" is not among the names findCost looks for, so it is checked on its own.
  for (auto& t : todos["todos"]) EXPECT_FALSE(t.contains("amount")) << t;

  const auto sheets = workbookOf(get(seller, "/statistics/report/export?" + range()));
  ASSERT_EQ(sheets.size(), 1u);
  // The column titles are in the second row of the sheet; data starts in the third.
  const auto& header = sheets[0].rows.at(1);
  for (const char* title : {"回收价", "毛利", "净利润", "现金流", "库存金额"})
    EXPECT_EQ(std::find(header.begin(), header.end(), title), header.end()) << title;
  // A sales column must be there, otherwise the absences above would also hold for a header read
  // from the wrong row.
  EXPECT_NE(std::find(header.begin(), header.end(), "销售额"), header.end());

  // The same calls carry them for the merchant.
  auto merchant = signedIn("merchant");
  // Control: for the merchant the same overview has the cost members, so their absence above is
  // due to the permission.
  const json o = get(merchant, "/workbench?range=custom&" + range());
  EXPECT_TRUE(o["metrics"].contains("grossProfit"));
  EXPECT_TRUE(o["stock"].contains("stockCost"));
  const auto full = workbookOf(get(merchant, "/statistics/report/export?" + range()));
  EXPECT_NE(std::find(full[0].rows.at(1).begin(), full[0].rows.at(1).end(), "毛利"), full[0].rows.at(1).end());
}

TEST_F(ReportsService, SaleDetailIsForCompanyAdministratorsAndExportsEverySale) {
  useFactsFixture();
  auto seller = signedIn("seller");
  // Both the page and its export are refused; a check on only one of them would leave the same
  // rows reachable through the other.
  expectError(seller.get("/api/v1/statistics/report/sales?" + range()), 403, "FORBIDDEN");
  expectError(seller.get("/api/v1/statistics/report/sales/export?" + range()), 403, "FORBIDDEN");
  auto c = signedIn("merchant");
  // Four sales at three to a page: the second page must hold the one left over, while total stays
  // 4 on the first.
  const json page = get(c, "/statistics/report/sales?" + range() + "&page=1&pageSize=3");
  EXPECT_EQ(page["total"], 4);
  EXPECT_EQ(page["rows"].size(), 3u);
  const json rest = get(c, "/statistics/report/sales?" + range() + "&page=2&pageSize=3");
  ASSERT_EQ(rest["rows"].size(), 1u);
  // Keyed by account number, so the checks do not depend on the order of rows or on which page a
  // sale falls.
  std::map<std::string, json> byNumber;
  for (auto& r : page["rows"]) byNumber[r["number"]] = r;
  byNumber[rest["rows"][0]["number"]] = rest["rows"][0];
  EXPECT_EQ(byNumber["S1"]["price"], "500.00");
  EXPECT_EQ(byNumber["S1"]["sellerFees"], "20.00");
  // 500 less the cost of 300 and the fee of 20; the refund of 50 is not subtracted in this detail.
  EXPECT_EQ(byNumber["S1"]["profit"], "180.00");
  // Null and not 400.00: a missing cost must not be read as a cost of 0.
  EXPECT_EQ(byNumber["S2"]["profit"], nullptr);  // no cost known
  const auto sheets = workbookOf(get(c, "/statistics/report/sales/export?" + range()));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].rows.at(1).at(0), "库存编号");
  // Two rows above the data and four sales: the export is not cut to a page.
  EXPECT_EQ(sheets[0].rows.size(), 2u + 4u);
}

TEST_F(ReportsService, AnalysisTabsDescribeTheirTablesAndExportOne) {
  useFactsFixture();
  auto c = signedIn("merchant");
  // Two limits make three bands: below 300, between the limits, and above 600.
  const json sales = get(c, "/statistics/analysis?tab=sales&bands=300,600&" + range());
  ASSERT_EQ(sales["heatmap"].size(), 7u);
  std::int64_t heat = 0;
  for (auto& row : sales["heatmap"])
    for (auto& n : row) heat += n.get<std::int64_t>();
  // The heat map counts sales and not money, so S3 is in it although its price is unknown.
  EXPECT_EQ(heat, 4);
  json bands;
  for (auto& t : sales["tables"])
    if (t["key"] == "bands") bands = t;
  // If no table has the key "bands", the value is still null with size 0, and the test stops here
  // before indexing into it.
  ASSERT_EQ(bands["rows"].size(), 3u);
  EXPECT_EQ(bands["rows"][1]["salesCount"], 3);  // 400, 500, 500 lie in 300–600
  const auto sheets = workbookOf(get(c, "/statistics/analysis/export?tab=sales&bands=300,600&table=bands&" + range()));
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].rows.at(1).at(0), "价位段");
  // Rows 0 and 1 come before the data, so row 3 is the second band; its count matches the JSON
  // answer, here as cell text.
  EXPECT_EQ(sheets[0].rows.at(3).at(1), "3");

  const json afterSale = get(c, "/statistics/analysis?tab=after-sale&" + range());
  // The refund alone. The overview's refund figure also adds the compensation of 30 and shows
  // 80.00.
  EXPECT_EQ(afterSale["cards"][0]["value"], "50.00");
  const json stock = get(c, "/statistics/analysis?tab=stock&" + range());
  EXPECT_EQ(stock["cards"][0]["value"], 5);
  // Marks a figure that describes the stock at a moment and is not a sum over the chosen period.
  EXPECT_TRUE(stock["cards"][0]["snapshot"].get<bool>());
  expectError(c.get("/api/v1/statistics/analysis?tab=sales&bands=abc&" + range()), 422, "VALIDATION_ERROR");
  expectError(c.get("/api/v1/statistics/analysis?tab=nope&" + range()), 422, "VALIDATION_ERROR");
  expectError(c.get("/api/v1/statistics/analysis/export?tab=sales&table=nope&" + range()), 422, "VALIDATION_ERROR");
}

TEST_F(ReportsService, ActivitiesComeFromTheActionsNewestFirstAndPageByCursor) {
  useFactsFixture();
  const std::string key = svc().app().credentialKey();
  sql([&](store::Db& db) {
    // Empties the feed first, so that the entries counted below come from this test's own actions.
    store::exec(db, "DELETE FROM workbench_activities");
    auto a = base("L9", "g_wzry", 5);
    a.status = "已上架";
    a.price = 100000;
    a.cost = 50000;
    a.listings = {inventory::ListingInput{"pangxie", "st_xh_px", "审核通过", "", "审核通过", "PX-9", 100000, 100000}};
    inventory::insertAccount(db, a, key);
  });
  auto c = signedIn("merchant");
  auto sell = c.postJson("/api/v1/game-accounts/fx-L9/actions/sell", {{"listingId", "fx-L9-L1"}});
  ASSERT_EQ(sell.status, 200) << sell.raw;
  // Completes the sale begun by the call before. Together the two actions leave a single entry, of
  // kind "sold".
  auto done = c.postJson("/api/v1/game-accounts/fx-L9/actions/sale-complete", {{"salePrice", "990"}, {"orderNo", "NO-9"}});
  ASSERT_EQ(done.status, 200) << done.raw;
  json feed = get(c, "/workbench/activities");
  ASSERT_EQ(feed["items"].size(), 1u) << feed;
  EXPECT_EQ(feed["items"][0]["kind"], "sold");
  EXPECT_EQ(feed["items"][0]["accountNumber"], "L9");
  EXPECT_EQ(feed["items"][0]["game"], "王者荣耀");
  EXPECT_FALSE(feed["items"][0]["store"].get<std::string>().empty());
  // Items carry only the actor's id; the name is looked up in the actors map sent with the feed.
  const std::string actor = feed["items"][0]["actorId"];
  EXPECT_FALSE(feed["actors"][actor]["name"].get<std::string>().empty());
  // The cursor is left out when there is nothing more to read, and that is how a client knows to
  // stop.
  EXPECT_FALSE(feed.contains("nextCursor"));

  // 25 more, some at one instant: two pages, nothing twice, nothing lost.
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT rid FROM game_accounts WHERE id = 'fx-R1'");
    st.executeStep();
    const auto rid = st.getColumn(0).getInt64();
    // The whole-number division puts five entries on each of five seconds, now + 100 to now + 104.
    // Newest first, the first page takes the 20 from 104 down to 101; the second takes the five at
    // 100 and then the sale.
    for (int i = 0; i < 25; ++i) workbench::recordActivity(db, rid, "stock", now + 100 + i / 5, {.actorId = "u_merchant"});
  });
  feed = get(c, "/workbench/activities");
  ASSERT_EQ(feed["items"].size(), 20u);
  // Must hold before the cursor is read as a string below, which would throw on a missing value.
  ASSERT_TRUE(feed.contains("nextCursor"));
  std::set<std::string> ids;
  for (auto& i : feed["items"]) ids.insert(i["id"]);
  const json more = get(c, "/workbench/activities?cursor=" + feed["nextCursor"].get<std::string>());
  for (auto& i : more["items"]) ids.insert(i["id"]);
  EXPECT_EQ(more["items"].size(), 6u);
  // 20 and 6 ids with none repeated: a set would be smaller if the pages overlapped.
  EXPECT_EQ(ids.size(), 26u);
  EXPECT_EQ(more["items"].back()["kind"], "sold");
  // Decodes to two percent signs, which is no cursor the service gave out; it is refused and does
  // not start again from the first page.
  expectError(c.get("/api/v1/workbench/activities?cursor=%25%25"), 422, "VALIDATION_ERROR");
}

TEST_F(ReportsService, TodosCountTheStockAndShowTheAmountOnlyWithAccountCost) {
  useFactsFixture();
  auto todos = [&](const std::string& user) {
    std::map<std::string, json> out;
    auto c = signedIn(user);
    const json answer = get(c, "/workbench/todos");
    // Indexed by key because the order of the to-dos is not part of what is tested.
    for (auto& t : answer["todos"]) out[t["key"]] = t;
    return out;
  };
  auto m = todos("merchant");
  EXPECT_EQ(m["aged"]["count"], 2);  // P1, and T1 counted from its entry
  // P1's 70 and T1's 80.
  EXPECT_EQ(m["aged"]["amount"], "150.00");
  EXPECT_EQ(m["problem"]["count"], 1);
  // P1 is both aged and a problem, and counts under each.
  EXPECT_EQ(m["problem"]["amount"], "70.00");
  EXPECT_EQ(m["profitPending"]["count"], 2);  // S2 without a cost, S3 without a price
  // Only their presence is checked, not their counts.
  for (const char* k : {"pushFailed", "stuck", "agentOffline"}) EXPECT_TRUE(m.count(k)) << k;
  auto s = todos("seller");
  EXPECT_EQ(s["aged"]["count"], 2);
  EXPECT_FALSE(s["aged"].contains("amount"));
  // Tested with count, because the map's index operator would itself create the entry.
  EXPECT_FALSE(s.count("profitPending"));
}

TEST_F(ReportsService, TheStockSnapshotIsTakenOncePerLocalDay) {
  useFactsFixture();
  auto count = [&](const std::string& d) {
    std::int64_t n = 0;
    sql([&](store::Db& db) {
      // SUM over no rows is NULL; COALESCE turns it into 0, so a day without a snapshot reads as
      // 0.
      auto st = store::query(db, "SELECT COALESCE(SUM(stock_count), 0) FROM report_stock_snapshots WHERE tenant_id = 't_xinghe' AND day = ?", d);
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  };
  const std::string tomorrow = reports::addDays(reports::localDay(now), 1);
  // 23:56 local time tomorrow, late enough for the day's snapshot to be due.
  const std::int64_t at = *reports::localDayStart(tomorrow) + 23 * 3600 + 56 * 60;
  auto ctl = client();
  // The snapshot is read right after this call, so setting the clock has to run the due jobs
  // before it answers.
  ASSERT_LT(ctl.postJson("/__test/clock", {{"now", util::isoTime(at)}}).status, 300);
  EXPECT_EQ(count(tomorrow), 5);
  // Taken once: a later jump within the day does not take it again.
  sql([&](store::Db& db) { store::exec(db, "DELETE FROM report_stock_snapshots WHERE day = ?", tomorrow); });
  // Moves to 23:59 on the same day. With the rows deleted, a second run would show up as a count
  // above 0.
  ASSERT_LT(ctl.postJson("/__test/clock", {{"advanceSeconds", 180}}).status, 300);
  EXPECT_EQ(count(tomorrow), 0);
  // The next day's runs on the next day, past a jump of many hours.
  const std::string next = reports::addDays(tomorrow, 1);
  ASSERT_LT(ctl.postJson("/__test/clock", {{"now", util::isoTime(at + 86400)}}).status, 300);
  EXPECT_EQ(count(next), 5);
  // A day later, with one account fewer, the report reads that past day's stock from its snapshot.
  sql([&](store::Db& db) { store::exec(db, "DELETE FROM game_accounts WHERE id = 'fx-R0'"); });
  // From 23:56 to 00:56, so the day called next is now past and the one after it is today.
  ASSERT_LT(ctl.postJson("/__test/clock", {{"advanceSeconds", 3600}}).status, 300);
  auto c = signedIn("merchant");
  EXPECT_EQ(get(c, "/statistics/report?from=" + next + "&to=" + next)["total"]["stockCount"], 5);
  const std::string later = reports::addDays(next, 1);
  // Today is counted from the accounts as they are, so the deleted R0 is missing here, while the
  // past day keeps its 5.
  EXPECT_EQ(get(c, "/statistics/report?from=" + later + "&to=" + later)["total"]["stockCount"], 4);
}

}  // namespace
}  // namespace qc::test
