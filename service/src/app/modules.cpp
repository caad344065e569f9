#include "admin/admin.h"
#include "agents/agents.h"
#include "app/app.h"
#include "auth/schema.h"
#include "catalogue/catalogue.h"
#include "channels/channels.h"
#include "identity/identity.h"
#include "inventory/inventory.h"
#include "inventory/sales.h"
#include "navigation/navigation.h"
#include "notifications/notifications.h"
#include "organisation/organisation.h"
#include "screenshots/screenshots.h"
#include "search/search.h"
#include "seed/demo.h"
#include "tasks/tasks.h"
#include "testctl/routes.h"
#include "workbench/workbench.h"

namespace qc::app {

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
      tasks::module({tasks::storeSyncKind()}),
      inventory::salesModule(),
      screenshots::module(),
      notifications::module(),
      navigation::module(),
      workbench::module(),
      search::module(),
      testctl::module(),
  };
}

}  // namespace qc::app
