#include "admin/admin.h"
#include "agents/agents.h"
#include "agents/logs.h"
#include "app/app.h"
#include "auth/schema.h"
#include "catalogue/catalogue.h"
#include "channels/channels.h"
#include "identity/identity.h"
#include "inventory/distribution.h"
#include "inventory/inventory.h"
#include "inventory/sales.h"
#include "navigation/navigation.h"
#include "notifications/notifications.h"
#include "operator/operator.h"
#include "operator/platform.h"
#include "organisation/organisation.h"
#include "platforms_sim/sim.h"
#include "pricing/pricing.h"
#include "report_subscriptions/report_subscriptions.h"
#include "syslogs/syslogs.h"
#include "traffic/traffic.h"
#include "screenshots/screenshots.h"
#include "search/search.h"
#include "seed/demo.h"
#include "selection/selection.h"
#include "tasks/listing_kinds.h"
#include "tasks/tasks.h"
#include "testctl/routes.h"
#include "reports/reports.h"
#include "workbench/workbench.h"

namespace qc::app {

namespace {
std::vector<tasks::TaskKind> allTaskKinds() {
  auto kinds = tasks::listingKinds();
  kinds.push_back(tasks::storeSyncKind());
  return kinds;
}
}  // namespace

// Every subsystem of the service, in dependency order: its migrations run in this order,
// its routes are registered and its demo data seeded in this order.
std::vector<Module> allModules() {
  Module auth;
  auth.name = "auth";
  auth.migrations = auth::addMigrations;
  return {
      auth,
      identity::module(),
      seed::module(),  // tenants and demo users; subsystems seeding business data come after it
      organisation::module(),
      admin::module(),
      agents::module(),
      catalogue::module(),
      inventory::module(),
      channels::module(),
      operator_::module(),  // after channels, whose migration adds tenants.customer_service
      pricing::module(),
      tasks::module(allTaskKinds()),
      agents::logsModule(),  // after tasks: its demo logs name the demo tasks
      inventory::salesModule(),
      inventory::distributionModule(),
      inventory::issuesModule(),
      reports::module(),  // after sales, whose cases it adds the handling time to
      selection::module(),  // after sales: its demo sales carry copied codes
      operator_::platformModule(),  // after the modules whose rows the tenant account list counts
      platforms_sim::module(),
      traffic::module(),
      syslogs::module(),
      screenshots::module(),
      notifications::module(),
      navigation::module(),
      workbench::module(),
      report_subscriptions::module(),  // after notifications, whose notices carry the reports
      search::module(),
      testctl::module(),
  };
}

}  // namespace qc::app
