// The sales module: account actions, sales and after-sale orders, settlements, and their demo data.
#include "inventory/inventory.h"
#include "inventory/accounts.h"
#include "inventory/sales_parts.h"
#include "util/encoding.h"

namespace qc::inventory {

using app::Call;
using store::exec;
using store::query;

namespace {

void routes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  // One route serves every action, so its gate can only ask for any one of the action permissions;
  // the action itself comes in the path.
  api.post("/game-accounts/{id}/actions/{action}", {.anyOf = actionPermissions(), .workspace = tenant}, accountAction);
  api.get("/sales-orders", {.permission = "account.sales-view", .workspace = tenant}, listSalesOrders);
  api.post("/sales-orders/settle", {.permission = "account.sales-settle", .workspace = tenant}, settleSalesOrders);
  api.post("/recovery-orders/settle", {.permission = "account.recovery-settle", .workspace = tenant},
           settleRecoveryOrders);
  api.get("/after-sale-orders", {.permission = "account.after-sale-view", .workspace = tenant}, listAfterSaleOrders);
  api.post("/after-sale-orders/{id}/handle", {.permission = "account.after-sale-handle", .workspace = tenant},
           handleAfterSale);
  api.post("/after-sale-orders/{id}/cancel", {.permission = "account.after-sale-cancel", .workspace = tenant},
           cancelAfterSale);
  api.post("/after-sale-orders/{id}/notes",
           {.anyOf = {"account.after-sale-handle", "account.after-sale-create"}, .workspace = tenant}, afterSaleNotes);
}

// Closed cases beside the open ones: a sales case handled ("已处理", its account back at 已售出)
// and a recovery case cancelled ("已取消", its account back on the shelf), per tenant.
void seedClosedCases(store::Db& db, std::int64_t now, int k) {
  // Both queries must give the same three columns: rid, tenant and sales order id. The recovery
  // query gives '' for the order, and the code below tells the two kinds of case apart by that.
  struct Pick {
    const char* status;
    const char* type;
    const char* sql;
  };
  const Pick picks[] = {
      {"已处理", "销售售后",
       "SELECT a.rid, a.tenant_id, o.id FROM game_accounts a JOIN sales_orders o ON o.account_rid = a.rid AND o.status = "
       "'已完成' WHERE a.status = '已售出' AND a.account_status = '正常' ORDER BY a.tenant_id, a.rid"},
      {"已取消", "回收售后",
       "SELECT a.rid, a.tenant_id, '' FROM game_accounts a WHERE a.status = '已上架' AND a.account_status = '正常' "
       "ORDER BY a.tenant_id, a.rid"},
  };
  for (const auto& p : picks) {
    // The picks are gathered first and the statement goes out of scope before anything is written,
    // so no read is still open on the tables while the cases are inserted.
    std::vector<std::tuple<std::int64_t, std::string, std::string>> chosen;
    {
      auto st = query(db, p.sql);
      std::string lastTenant;
      while (st.executeStep()) {
        auto tenant = st.getColumn(1).getString();
        // Works only because the queries sort by tenant first: a tenant's rows come together, and
        // the one with the lowest rid is kept.
        if (tenant == lastTenant) continue;  // one per tenant
        lastTenant = tenant;
        chosen.emplace_back(st.getColumn(0).getInt64(), tenant, st.getColumn(2).getString());
      }
    }
    for (auto& [rid, tenant, orderId] : chosen) {
      AfterSaleRow a;
      // The id is built from the rid alone, so an account can have just one demo case. The picks
      // are in 已售出 or 已上架, while seedSales takes its open cases from 售后中.
      a.id = "as_demo_" + std::to_string(rid);
      a.tenantId = tenant;
      a.rid = rid;
      // k goes on from the number of open cases, so the numbers do not repeat: after 4 open cases
      // the first closed one is SH20260005.
      a.number = "SH" + std::to_string(20260000 + ++k);
      a.type = p.type;
      a.salesOrderId = orderId;
      a.preStatus = orderId.empty() ? "已上架" : "已售出";
      a.reasonId = "after-sale-other";
      a.reasonLabel = "其他";
      a.status = p.status;
      a.createdByName = "王海";
      a.handlerName = "王海";
      // k has already been raised, so the first closed case after 4 open ones is dated 29 hours
      // back, older than each of those.
      a.createdAt = now - (k + 24) * 3600;
      if (orderId.empty()) a.cancelReason = "买家撤回了投诉";
      else {
        a.plan = "已解决";
        a.handleNotes = "已与买家沟通解决";
      }
      // The insert sets only the identifying columns. Status, reason, plan and handler reach the
      // database through saveAfterSale, which therefore has to follow.
      exec(db,
           "INSERT INTO after_sale_orders (id, tenant_id, number, account_rid, type, pre_status, created_at) VALUES "
           "(?, ?, ?, ?, ?, ?, ?)",
           a.id, a.tenantId, a.number, a.rid, a.type, a.preStatus, a.createdAt);
      saveAfterSale(db, a, now);
    }
  }
}

// Orders for the demo stock: every account being sold or sold gets the order its sale columns
// stand for, with settlements, refunds and after-sale cases spread over the statuses.
void seedSales(app::SeedContext& ctx) {
  // Runs in a fixed order: read the accounts that have a sale, write their orders and settlements,
  // add the open cases, then the closed ones. The later steps look for orders the earlier ones
  // wrote.
  auto& db = ctx.db();
  const auto now = ctx.now();
  struct Acc {
    std::int64_t rid;
    std::string tenant, status, listing, channel, orderNo;
    std::optional<std::int64_t> price, refunded, soldAt, cost;
    std::int64_t createdAt;
  };
  // Read in full before the loop, which writes to game_accounts through setSaleColumns.
  std::vector<Acc> all;
  {
    auto st = query(db,
                    "SELECT rid, tenant_id, status, sale_listing_id, sale_channel_id, sale_order_no, sale_price_cents, "
                    "sale_refunded_cents, sold_at, cost_cents, created_at FROM game_accounts WHERE sale_listing_id <> "
                    "'' ORDER BY rid");
    // Keeps null apart from 0; an unknown price or cost must not turn into a known zero.
    auto opt = [](const store::Column& c) {
      return c.isNull() ? std::nullopt : std::optional<std::int64_t>(c.getInt64());
    };
    while (st.executeStep())
      all.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                     st.getColumn(3).getString(), st.getColumn(4).getString(), st.getColumn(5).getString(),
                     opt(st.getColumn(6)), opt(st.getColumn(7)), opt(st.getColumn(8)), opt(st.getColumn(9)),
                     st.getColumn(10).getInt64()});
  }
  // i alone decides how the variants are spread, and the rows are sorted by rid, so the same stock
  // gives the same orders. For i = 5 there is no platform fee, a consignment fee of 1000 cents,
  // insurance paid by the buyer, and half the payable settled.
  int i = 0;
  for (auto& a : all) {
    ++i;
    OrderRow o;
    o.id = "so_demo_" + std::to_string(a.rid);
    o.tenantId = a.tenant;
    o.rid = a.rid;
    o.listingId = a.listing;
    o.channelId = a.channel;
    o.channelName = a.channel == "pangxie" ? "螃蟹" : "盼之";
    o.operatorId = "u_merchant";
    o.operatorName = "王海";
    o.orderNo = a.orderNo;
    o.money.salePrice = a.price;
    // A waiting sale is spread over the last days, so some are overdue.
    o.soldAt = a.soldAt.value_or(now - (i % 4) * 86400 - 3600);
    o.createdAt = o.soldAt;
    if (a.status == "出售中") {
      o.status = kOrderOpen;
      // A sale still open has no agreed price, so payableOf gives nothing and no settlement is
      // made below.
      o.money.salePrice.reset();
    } else {
      // Tests whether a refund is recorded, not its size: a stored 0 also makes the order 已退款.
      o.status = a.refunded ? kOrderRefunded : kOrderDone;
      o.completedAt = o.soldAt + 86400;
      o.money.platformFee = i % 3 == 0 ? 500 : 0;
      o.money.consignmentFee = i % 4 == 1 ? 1000 : 0;
      o.money.refunded = a.refunded.value_or(0);
      if (i % 5 == 0) {
        o.money.insured = true;
        o.money.insurancePayer = i % 2 ? "买家" : "卖家";
        o.money.insuranceFee = 300;
      }
      o.paymentMethod = "支付宝";
    }
    exec(db, "INSERT INTO sales_orders (id, tenant_id, account_rid, sold_at, created_at) VALUES (?, ?, ?, ?, ?)", o.id,
         o.tenantId, o.rid, o.soldAt, o.createdAt);
    saveOrder(db, o);
    // Writes the fees chosen above back to the account, so that the list's profit agrees with the
    // order. Accounts in 出售中 keep the columns they were read with.
    if (o.status != kOrderOpen) setSaleColumns(db, o.rid, saleColumnsOf(o), now);
    // Settled in full, in part, over, or not yet.
    const auto payable = payableOf(o.money);
    if (o.status != kOrderOpen && payable && *payable > 0) {
      std::int64_t amount = 0;
      // With 10000 cents payable, i % 4 gives 10000 for 0, 5000 for 1, 11000 for 2 and no
      // settlement for 3.
      switch (i % 4) {
        case 0: amount = *payable; break;
        case 1: amount = *payable / 2; break;
        case 2: amount = *payable + 1000; break;
        default: break;
      }
      // completedAt can be read without a check because it is set for every order that is not
      // open.
      if (amount > 0) addSalesSettlement(db, o, {amount, i % 8 == 0 ? "system" : "u_merchant", i % 8 == 0 ? "" : "王海",
                                                 "", *o.completedAt + 3600});
    }
  }
  // After-sale cases of the accounts in 售后中, both types, every status.
  auto st = query(db, "SELECT rid, tenant_id, after_sale_order FROM game_accounts WHERE status = '售后中' ORDER BY rid");
  std::vector<std::tuple<std::int64_t, std::string>> open;
  while (st.executeStep()) open.emplace_back(st.getColumn(0).getInt64(), st.getColumn(1).getString());
  const char* statuses[] = {"未处理", "处理中"};
  int k = 0;
  for (auto& [rid, tenant] : open) {
    AfterSaleRow a;
    a.id = "as_demo_" + std::to_string(rid);
    a.tenantId = tenant;
    a.rid = rid;
    a.number = "SH" + std::to_string(20260000 + ++k);
    // The parity of k sets both type and status: k = 1 is a 回收售后 in 处理中, k = 2 a 销售售后 in 未处理.
    const bool sold = k % 2 == 0;
    a.type = sold ? "销售售后" : "回收售后";
    a.preStatus = sold ? "已售出" : "已上架";
    a.reasonId = tenant == "t_xinghe" ? "recovered" : "banned";
    a.reasonLabel = tenant == "t_xinghe" ? "账号被找回" : "账号被封";
    a.status = statuses[k % 2];
    a.createdByName = "王海";
    a.createdAt = now - k * 3600;
    if (k == 3) a.plans = json::array({"解封", "退赔", "还号"});
    if (sold) {
      // Must follow the id pattern of the order loop above, which made the order if the account
      // had a sale listing.
      a.salesOrderId = "so_demo_" + std::to_string(rid);
    } else {
      // A recovery case starts from 已上架, before any sale, so the order made above and the
      // account's sale columns have to go together.
      exec(db, "DELETE FROM sales_orders WHERE account_rid = ?", rid);
      setSaleColumns(db, rid, {}, now);
    }
    exec(db,
         "INSERT INTO after_sale_orders (id, tenant_id, number, account_rid, type, pre_status, created_at) VALUES (?, "
         "?, ?, ?, ?, ?, ?)",
         a.id, a.tenantId, a.number, a.rid, a.type, a.preStatus, a.createdAt);
    saveAfterSale(db, a, now);
  }
  // Comes last because its first query joins the orders written above, and because k now holds the
  // count of open cases.
  seedClosedCases(db, now, k);
}

}  // namespace

app::Module salesModule() {
  app::Module m;
  m.name = "sales";
  // Step 1 has to come first, as step 2 reads sales_orders. Step 2 takes the newest order that is
  // not cancelled: fees of 500 and 1000 with 300 of seller-paid insurance give 1800, with
  // buyer-paid insurance 1500, and an account without such an order gets 0. Refunds are left out
  // since they have their own column.
  m.migrations = [](store::Migrations& mig) {
    mig.add("sales", 1, salesMigrationV1());
    // the list's profit takes the current order's fees and compensations off, as the order does
    mig.add("sales", 2,
            "UPDATE game_accounts SET sale_deducted_cents = COALESCE((SELECT o.platform_fee_cents + "
            "o.consignment_fee_cents + CASE WHEN o.insured <> 0 AND o.insurance_payer = '卖家' THEN "
            "o.insurance_fee_cents ELSE 0 END + o.compensation_cents FROM sales_orders o WHERE o.account_rid = "
            "game_accounts.rid AND o.status <> '已取消' ORDER BY o.created_at DESC, o.id DESC LIMIT 1), 0)");
  };
  m.routes = routes;
  m.seed = seedSales;
  m.searchGroups = addSalesSearchGroups;
  m.todos = saleTodos;
  return m;
}

}  // namespace qc::inventory
