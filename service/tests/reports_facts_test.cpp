// The fact model over a small stock written in the test: period sums, local day bounds, unknown
// costs, the stock snapshot by the inventory's own rule, and tenants kept apart.
#include "reports_helpers.h"

namespace qc::test {
namespace {

TEST_F(ReportsTest, PeriodTotalsCountEachFactOnceByItsOwnTime) {
  useFactsFixture();
  svc().app().db().read([&](store::Db& db) {
    const auto t = reports::periodTotals(db, {.tenantId = "t_xinghe"}, reports::daySpan(day, day));
    // R1 and R2 at the day's first and last second; R0 the second before; V1 void.
    EXPECT_EQ(t.recoveryCount, 2);
    EXPECT_EQ(t.recoveryCost, 10000);  // R2's unknown cost is not a 0
    EXPECT_EQ(t.recoveryCostKnown, 1);
    EXPECT_EQ(t.recoveryStaff, 1);
    EXPECT_EQ(t.salesCount, 4);
    EXPECT_EQ(t.salesAmount, 140000);  // S3's pending price counts the sale only
    EXPECT_EQ(t.salesPriced, 3);
    EXPECT_EQ(t.grossProfit, 10000);  // S1 +200, S4 −100; S2 (no cost) and S3 (no price) not covered
    EXPECT_EQ(t.grossCovered, 2);
    EXPECT_EQ(t.grossLossCount, 1);
    EXPECT_EQ(t.netPendingCount, 2);
    EXPECT_EQ(t.netProfit, 10000 - 2000 - 5000 - 3000);  // S1's fee, its refund, S4's compensation
    EXPECT_EQ(t.newOrderCount, 1);                      // only S4 turned to 出售中 that day
    EXPECT_EQ(t.refundCount, 1);
    EXPECT_EQ(t.refundAmount, 5000);
    EXPECT_EQ(t.compensationAmount, 3000);
    EXPECT_EQ(t.listingSubmissions, 1);
    EXPECT_EQ(t.cashflow(), 140000 - 10000 - 5000 - 3000);

    // The day before holds R0 only; the refund handled the next day moves with its handling.
    const auto before = reports::periodTotals(db, {.tenantId = "t_xinghe"}, reports::daySpan(dayBefore, dayBefore));
    EXPECT_EQ(before.recoveryCount, 1);
    EXPECT_EQ(before.salesCount, 0);

    // Narrowed to a game or an employee.
    EXPECT_EQ(reports::periodTotals(db, {.tenantId = "t_xinghe", .gameId = "g_genshin"}, reports::daySpan(day, day)).salesCount, 1);
    EXPECT_EQ(reports::periodTotals(db, {.tenantId = "t_xinghe", .employeeId = "e_none"}, reports::daySpan(day, day))
                  .recoveryCount,
              0);
  });
}

TEST_F(ReportsTest, AnotherTenantsFactsAreNeverCounted) {
  useFactsFixture();
  svc().app().db().read([&](store::Db& db) {
    const auto t = reports::periodTotals(db, {.tenantId = "t_yunfan"}, reports::daySpan(day, day));
    EXPECT_EQ(t.recoveryCount, 1);
    EXPECT_EQ(t.salesCount, 1);
    EXPECT_EQ(t.salesAmount, 9000);
    EXPECT_EQ(reports::stockSnapshot(db, {.tenantId = "t_yunfan"}, now).stockCount, 1);
  });
}

TEST_F(ReportsTest, StockSnapshotFollowsTheInStockRuleAndEqualsTheInventory) {
  useFactsFixture();
  reports::StockSnapshot s;
  svc().app().db().read([&](store::Db& db) { s = reports::stockSnapshot(db, {.tenantId = "t_xinghe"}, now); });
  // R0 R1 R2 P1 T1 in stock; V1 void and the sold S1–S4 not.
  EXPECT_EQ(s.stockCount, 5);
  EXPECT_EQ(s.problemCount, 1);
  EXPECT_EQ(s.stockCost, 5000 + 10000 + 7000 + 8000);
  EXPECT_EQ(s.stockCostKnown, 4);
  EXPECT_EQ(s.inTransitCount, 1);
  EXPECT_EQ(s.inTransitCost, 8000);
  EXPECT_EQ(s.unknownIntakeCount, 1);  // T1
  EXPECT_EQ(s.agedCount, 2);           // P1, and T1 counted from its entry 40 days ago
  EXPECT_EQ(s.saleableCount, 4);
  EXPECT_EQ(s.onShelfCount, 1);  // R2
  std::map<std::string, std::int64_t> byStatus;
  for (auto& x : s.statuses) byStatus[x.label] = x.count;
  EXPECT_EQ(byStatus, (std::map<std::string, std::int64_t>{{"出售中", 1}, {"已上架", 1}, {"待上架", 2}, {"问题号", 1}}));

  auto c = signedIn("merchant");
  auto r = c.get("/api/v1/game-accounts?pageSize=1");
  ASSERT_EQ(r.status, 200) << r.raw;
  std::int64_t listed = 0;
  for (auto& x : r.body["stats"]["statuses"])
    if (x["status"] == "待上架" || x["status"] == "已上架" || x["status"] == "出售中" || x["status"] == "问题号")
      listed += x["count"].get<std::int64_t>();
  EXPECT_EQ(listed, s.stockCount);
  EXPECT_EQ(r.body["totalCost"], "300.00");

  svc().app().db().read([&](store::Db& db) {
    EXPECT_EQ(reports::stockSnapshot(db, {.tenantId = "t_xinghe", .gameId = "g_wzry"}, now).stockCount, 5);
    EXPECT_EQ(reports::stockSnapshot(db, {.tenantId = "t_xinghe", .gameId = "g_genshin"}, now).stockCount, 0);
  });
}

TEST(LocalDays, BoundsAreInShanghaiWhateverTheProcessZone) {
  setenv("TZ", "UTC", 1);
  tzset();
  const auto start = reports::localDayStart("2026-05-01");
  ASSERT_TRUE(start);
  EXPECT_EQ(*start, 1777593600 - 8 * 3600);  // 2026-05-01T00:00:00+08:00
  EXPECT_EQ(reports::localDay(*start), "2026-05-01");
  EXPECT_EQ(reports::localDay(*start - 1), "2026-04-30");
  EXPECT_FALSE(reports::localDayStart("2026-02-30"));
  EXPECT_EQ(reports::daySpan("2026-05-01", "2026-05-07").to - *start, 7 * 86400);
}

}  // namespace
}  // namespace qc::test
