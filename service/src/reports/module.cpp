#include "reports/reports.h"

#include "reports/report.h"
#include "reports/snapshots.h"

namespace qc::reports {

app::Module module() {
  app::Module m;
  m.name = "reports";
  m.migrations = [](store::Migrations& mig) {
    // Refunds and compensations count from the time their case was handled.
    mig.add("reports", 1, "ALTER TABLE after_sale_orders ADD COLUMN handled_at INTEGER");
    mig.add("reports", 2, snapshotsMigration());
    // Sales count by their confirmation, submissions by the listing's creation.
    mig.add("reports", 3,
            "CREATE INDEX sales_orders_completed ON sales_orders (tenant_id, completed_at);\n"
            "CREATE INDEX game_account_listings_created ON game_account_listings (tenant_id, created_at);");
    // The period figures read only these indexes, never the wide rows: a month of orders with their
    // accounts is then a walk of two narrow indexes instead of thousands of row lookups.
    mig.add("reports", 4,
            "DROP INDEX IF EXISTS sales_orders_completed;\n"
            "CREATE INDEX sales_orders_completed ON sales_orders (tenant_id, completed_at, status, account_rid, "
            "sale_price_cents, operator_id, listing_id, platform_fee_cents, consignment_fee_cents, insured, "
            "insurance_payer, insurance_fee_cents, refunded_cents, compensation_cents, paid_cents);\n"
            "CREATE INDEX sales_orders_started ON sales_orders (tenant_id, sold_at, status, account_rid, operator_id, "
            "listing_id);\n"
            "DROP INDEX IF EXISTS game_account_listings_created;\n"
            "CREATE INDEX game_account_listings_created ON game_account_listings (tenant_id, created_at, channel_id, "
            "account_rid, store_id);\n"
            "CREATE INDEX game_accounts_fact ON game_accounts (rid, tenant_id, game_id, cost_cents, "
            "recovery_employee_id);\n"
            "CREATE INDEX game_accounts_intake ON game_accounts (tenant_id, acquired_at, account_status, game_id, "
            "recovery_employee_id, cost_cents);");
  };
  m.routes = [](app::Api& api) {
    addReportRoutes(api);
    addAnalysisRoutes(api);
  };
  m.jobs = [](app::Jobs& jobs) {
    jobs.dailyAt("stock-snapshot", "23:55", [](app::JobRun& r) {
      r.app.db().write([&](store::Db& db) { takeStockSnapshot(db, localDay(r.now)); });
    });
  };
  m.seed = seedReports;
  return m;
}

}  // namespace qc::reports
