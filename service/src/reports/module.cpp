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
