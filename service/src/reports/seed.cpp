// Demo history for the reports: sales spread over the team (with equal counts), a day without
// intakes, sales whose price is still to be confirmed, accounts without a known cost, 90 days of
// stock snapshots and the recent activity feed.
#include "reports/reports.h"
#include "reports/periods.h"
#include "reports/snapshots.h"
#include "inventory/issues_sync.h"

namespace qc::reports {

using store::exec;
using store::query;

namespace {

void spreadSales(store::Db& db, const std::string& tenant) {
  std::vector<std::pair<std::string, std::string>> team;
  {
    auto st = query(db,
                    "SELECT u.id, COALESCE(NULLIF(u.display_name, ''), u.username) FROM memberships m JOIN users u ON "
                    "u.id = m.user_id WHERE m.tenant_id = ? AND u.id IN ('u_merchant', 'u_seller', 'u_multi') ORDER BY u.id",
                    tenant);
    while (st.executeStep()) team.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
  }
  if (team.size() < 2) return;
  std::vector<std::string> orders;
  {
    auto st = query(db, "SELECT id FROM sales_orders WHERE tenant_id = ? ORDER BY account_rid", tenant);
    while (st.executeStep()) orders.push_back(st.getColumn(0).getString());
  }
  // Two people alternate, so their counts tie; an odd last order goes to a third when there is one.
  for (std::size_t i = 0; i < orders.size(); ++i) {
    const auto& who = i + 1 == orders.size() && orders.size() % 2 && team.size() > 2 ? team[2] : team[i % 2];
    exec(db, "UPDATE sales_orders SET operator_id = ?, operator_name = ? WHERE id = ?", who.first, who.second, orders[i]);
  }
}

void seedActivities(store::Db& db, const std::string& tenant, std::int64_t now) {
  const std::int64_t since = now - 14 * kDay;
  exec(db,
       "INSERT INTO workbench_activities (tenant_id, kind, at, actor_id, account_id, account_number, game_name) SELECT "
       "a.tenant_id, 'stock', a.created_at, a.created_by, a.id, a.number, COALESCE(g.name, '') FROM game_accounts a "
       "LEFT JOIN games g ON g.id = a.game_id WHERE a.tenant_id = ? AND a.created_at >= ? AND a.created_by <> 'system'",
       tenant, since);
  exec(db,
       "INSERT INTO workbench_activities (tenant_id, kind, at, actor_id, account_id, account_number, game_name, "
       "store_name) SELECT o.tenant_id, 'sold', o.completed_at, o.operator_id, a.id, a.number, COALESCE(g.name, ''), "
       "COALESCE(NULLIF(s.store_name, ''), o.channel_name) FROM sales_orders o JOIN game_accounts a ON a.rid = "
       "o.account_rid LEFT JOIN games g ON g.id = a.game_id LEFT JOIN game_account_listings l ON l.id = o.listing_id "
       "LEFT JOIN channel_accounts s ON s.id = l.store_id WHERE o.tenant_id = ? AND o.completed_at >= ? AND o.status "
       "IN ('已完成', '已退款')",
       tenant, since);
  exec(db,
       "INSERT INTO workbench_activities (tenant_id, kind, at, account_id, account_number, game_name, store_name) "
       "SELECT a.tenant_id, CASE WHEN l.review_result = '审核被拒' THEN 'rejected' ELSE 'approved' END, l.created_at + "
       "3600, a.id, a.number, COALESCE(g.name, ''), COALESCE(NULLIF(s.store_name, ''), '') FROM game_account_listings "
       "l JOIN game_accounts a ON a.rid = l.account_rid LEFT JOIN games g ON g.id = a.game_id LEFT JOIN "
       "channel_accounts s ON s.id = l.store_id WHERE l.tenant_id = ? AND l.created_at >= ? AND l.review_result IN "
       "('审核通过', '审核被拒')",
       tenant, since);
}

}  // namespace

void seedReports(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const std::int64_t now = ctx.now();
  const std::string today = localDay(now);
  for (const char* tenant : {"t_xinghe", "t_yunfan"}) {
    spreadSales(db, tenant);
    // A day without intakes: what came in that day moves to the day before.
    const std::int64_t quiet = *localDayStart(addDays(today, -5));
    exec(db, "UPDATE game_accounts SET acquired_at = acquired_at - ? WHERE tenant_id = ? AND acquired_at >= ? AND acquired_at < ?",
         kDay, tenant, quiet, quiet + kDay);
    // Sale prices still to be confirmed, and recovery prices nobody entered.
    exec(db,
         "UPDATE sales_orders SET sale_price_cents = NULL WHERE tenant_id = ? AND status = '已完成' AND account_rid % 15 = 1",
         tenant);
    exec(db,
         "UPDATE game_accounts SET sale_price_cents = NULL WHERE rid IN (SELECT account_rid FROM sales_orders WHERE "
         "tenant_id = ? AND status = '已完成' AND sale_price_cents IS NULL)",
         tenant);
    // (accounts waiting for their listing and sold ones: the shelf's demo accounts keep theirs)
    exec(db,
         "UPDATE game_accounts SET cost_cents = NULL WHERE tenant_id = ? AND ((status = '待上架' AND rid % 11 = 2) OR "
         "(status = '已售出' AND rid % 13 = 3))",
         tenant);
    // the account issues were found before these edits: what each account lacks is found again
    // (a demo company kept free of issues stays so)
    if (query(db, "SELECT 1 FROM account_issues WHERE tenant_id = ? LIMIT 1", tenant).executeStep())
      inventory::detectStockIssues(db, tenant, now);
    seedStockSnapshots(db, tenant, 90, now);
    seedActivities(db, tenant, now);
  }
}

}  // namespace qc::reports
