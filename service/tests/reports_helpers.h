/*
 * Sets up a small business whose sums can be worked out by hand, so that report tests compare
 * exact figures. A test calls useFactsFixture first: it picks a local day, clears both tenants'
 * stock, inserts the accounts and only then writes orders and after-sale rows, which look up their
 * account through ridOf. The day strings and dayStart it leaves behind are shared state from which
 * the tests build their periods. Changing an amount or a time here moves expected figures in
 * several tests.
 */
#pragma once
// A small business of 星河数码 with known figures, written straight to storage in place of its
// demo stock: intakes around one local day's bounds, sales with known and unknown prices and
// costs, a refund and a compensation, and one account of 云帆.
#include "inventory/store.h"
#include "inventory_helpers.h"
#include "reports/facts.h"

namespace qc::test {

class ReportsTest : public InventoryTest {
 protected:
  std::string day, dayBefore;  // the fixture's local day (ten days ago) and the one before
  // Unix seconds of the local midnight that opens day; 0 until useFactsFixture has run.
  std::int64_t dayStart = 0;

  std::int64_t ridOf(store::Db& db, const std::string& id) {
    auto st = store::query(db, "SELECT rid FROM game_accounts WHERE id = ?", id);
    st.executeStep();
    return st.getColumn(0).getInt64();
  }

  // Amounts are in cents. A missing price is stored as NULL, which means unknown and not 0;
  // without completedAt the order is still open and is not counted as a sale.
  void order(store::Db& db, const std::string& tenant, const std::string& accountId, std::optional<std::int64_t> price,
             std::int64_t fee, std::int64_t soldAt, std::optional<std::int64_t> completedAt,
             const std::string& status = "已完成") {
    store::Statement st(db,
                        "INSERT INTO sales_orders (id, tenant_id, account_rid, status, channel_id, channel_name, "
                        "operator_id, order_no, sale_price_cents, platform_fee_cents, sold_at, completed_at, created_at) "
                        "VALUES (?, ?, ?, ?, 'pangxie', '螃蟹', 'u_merchant', ?, ?, ?, ?, ?, ?)");
    // Literals in the SQL take no slot, so slot 6 is the price and slot 9 completed_at. Both start
    // as NULL and are bound again below when a value is given.
    store::bindAll(st, 1, "so-" + accountId, tenant, ridOf(db, accountId), status, "NO-" + accountId, nullptr, fee,
                   soldAt, nullptr, soldAt);
    if (price) st.bind(6, *price);
    if (completedAt) st.bind(9, *completedAt);
    st.exec();
  }

  // Refers to the order that order() wrote for the same account. It is created five days before
  // handledAt, outside the fixture's day, so a sum that includes it there went by the handling
  // time.
  void afterSale(store::Db& db, const std::string& accountId, const char* plan, std::optional<std::int64_t> refund,
                 std::optional<std::int64_t> compensation, std::int64_t handledAt) {
    store::Statement st(db,
                        "INSERT INTO after_sale_orders (id, tenant_id, number, account_rid, sales_order_id, type, status, "
                        "pre_status, plan, refund_cents, compensation_cents, created_at, handled_at) VALUES (?, "
                        "'t_xinghe', ?, ?, ?, '销售售后', '已处理', '已售出', ?, ?, ?, ?, ?)");
    store::bindAll(st, 1, "as-" + accountId, "AS-" + accountId, ridOf(db, accountId), "so-" + accountId, plan, nullptr,
                   nullptr, handledAt - 5 * kDay, handledAt);
    if (refund) st.bind(6, *refund);
    if (compensation) st.bind(7, *compensation);
    st.exec();
  }

  void useFactsFixture() {
    day = reports::localDay(now - 10 * kDay);
    dayStart = *reports::localDayStart(day);
    dayBefore = reports::localDay(dayStart - 1);
    std::vector<inventory::AccountInput> all;
    auto add = [&](const std::string& number, std::optional<std::int64_t> cost, std::optional<std::int64_t> acquired,
                   auto&& shape) {
      auto a = base(number, "g_wzry", 40);
      a.cost = cost;
      a.price = 20000;
      a.acquiredAt = acquired;
      a.recoveryEmployeeId = "u_merchant";
      // Runs after the defaults, so that a case can override them, as S3 does with its game.
      shape(a);
      all.push_back(a);
    };
    const auto none = [](auto&) {};
    const auto sold = [](auto& a) { a.status = "已售出"; };
    add("R0", 5000, dayStart - 1, none);
    add("R1", 10000, dayStart, none);
    add("R2", std::nullopt, dayStart + kDay - 1, [&](auto& a) {
      a.status = "已上架";
      a.createdAt = dayStart + 3600;
      a.listings = {inventory::ListingInput{"pangxie", "st_xh_px", "审核通过", "", "审核通过", "PX-R2", 20000, 20000}};
    });
    add("V1", 9000, dayStart + 60, [](auto& a) {
      a.accountStatus = "作废号";
      a.voidReason = "封号";
      a.voidSource = "manual";
    });
    // On the shelf by status but a problem by account status: the stock snapshot counts it under
    // the latter.
    add("P1", 7000, now - 40 * kDay, [](auto& a) {
      a.status = "已上架";
      a.accountStatus = "问题号";
      a.problemReason = "疑似找回";
    });
    // No intake time, so its age can only be taken from its entry 40 days ago.
    add("T1", 8000, std::nullopt, [](auto& a) { a.status = "出售中"; });
    add("S1", 30000, now - 40 * kDay, sold);
    add("S2", std::nullopt, now - 40 * kDay, sold);
    add("S3", 10000, now - 40 * kDay, [](auto& a) {
      a.status = "已售出";
      a.gameId = "g_genshin";
    });
    add("S4", 60000, now - 40 * kDay, sold);
    auto other = base("Y1", "g_wzry", 40);
    other.id = "fx-Y1-yunfan";
    other.tenantId = "t_yunfan";
    other.acquiredAt = dayStart + 100;
    other.cost = 1000;
    const std::string key = svc().app().credentialKey();
    sql([&](store::Db& db) {
      clearStock(db, "t_xinghe");
      clearStock(db, "t_yunfan");
      for (auto& a : all) inventory::insertAccount(db, a, key);
      inventory::insertAccount(db, other, key);
      // Sales completed at noon lie well inside the day. S1 to S3 were sold 20 days earlier, so
      // only S4 is also a new order of that day.
      const std::int64_t noon = dayStart + 12 * 3600;
      order(db, "t_xinghe", "fx-S1", 50000, 2000, noon - 20 * kDay, noon);
      order(db, "t_xinghe", "fx-S2", 40000, 0, noon - 20 * kDay, noon);
      order(db, "t_xinghe", "fx-S3", std::nullopt, 0, noon - 20 * kDay, noon);
      order(db, "t_xinghe", "fx-S4", 50000, 0, noon, noon + 3600);
      order(db, "t_xinghe", "fx-T1", 30000, 0, noon - 20 * kDay, std::nullopt, "处理中");
      order(db, "t_yunfan", "fx-Y1-yunfan", 9000, 0, noon, noon);
      // S1 is refunded in part (50 of 500) and changes status, yet it still counts among the day's
      // four sales.
      store::exec(db, "UPDATE sales_orders SET refunded_cents = 5000, status = '已退款' WHERE id = 'so-fx-S1'");
      store::exec(db, "UPDATE sales_orders SET compensation_cents = 3000 WHERE id = 'so-fx-S4'");
      afterSale(db, "fx-S1", "退款退号", 5000, std::nullopt, noon + 7200);
      afterSale(db, "fx-S4", "部分赔偿", std::nullopt, 3000, noon + 7200);
    });
  }
};

}  // namespace qc::test
