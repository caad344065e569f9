#include "inventory/entry.h"
#include "inventory/export.h"
#include "inventory/handlers.h"
#include "inventory/import/import.h"
#include "inventory/inventory.h"
#include "inventory/listings.h"
#include "inventory/seed.h"
#include "inventory/usage.h"

namespace qc::inventory {

using app::Call;
using http::Response;

// The two permission flags are worked out once per call, so code given a Viewer can decide on cost
// and credentials without the Call.
Viewer viewerOf(const Call& c) {
  const auto& p = c.principal();
  return {c.tenantId(), p.userId, p.isAdmin, p.can("account.cost"), p.can("account.credentials")};
}

std::string operatorOf(const Call& c) {
  const auto& p = c.principal();
  return p.displayName.empty() ? p.username : p.displayName;
}

namespace {

void routes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  api.get("/game-accounts", {.permission = "account.view", .workspace = tenant}, listAccounts);
  api.get("/game-accounts/export", {.permission = "account.export", .workspace = tenant}, [](Call& c) {
    const Viewer v = viewerOf(c);
    return exportAccounts(c, v, paramsOf(c));
  });
  api.patch("/game-accounts/batch", {.permission = "account.batch", .workspace = tenant}, batchEdit);
  api.post("/game-accounts", {.permission = "account.create", .workspace = tenant, .sealed = true}, createAccount);
  // Either permission is enough here, so someone who may only create accounts can run the check
  // without the right to view them.
  api.get("/game-accounts/intake-check", {.anyOf = {"account.create", "account.view"}, .workspace = tenant},
          intakeCheck);
  api.get("/game-accounts/{id}", {.permission = "account.view", .workspace = tenant}, accountDetail);
  api.get("/game-accounts/{id}/data-sources", {.permission = "account.view", .workspace = tenant}, accountDataSources);
  api.get("/game-accounts/{id}/public-product", {.permission = "account.view", .workspace = tenant},
          accountPublicProduct);
  api.patch("/game-accounts/{id}", {.permission = "account.edit", .workspace = tenant, .sealed = true}, updateAccount);
  api.post("/game-accounts/{id}/credentials/reveal",
           {.permission = "account.credentials", .workspace = tenant, .replayable = false}, revealCredential);
  api.get("/navigation/account-views", {.permission = "account.view", .workspace = tenant}, listViews);
  api.put("/navigation/account-views", {.permission = "account.view", .workspace = tenant}, putViews);
  import::routes(api);
}

}  // namespace

app::Module module() {
  app::Module m;
  m.name = "inventory";
  m.identityFields = addUsage;
  // Steps are told apart by module name and number, so a new schema change takes the next number
  // and leaves the earlier steps as they are. Steps with a fourth argument bring separate SQL for
  // Postgres.
  m.migrations = [](store::Migrations& mig) {
    mig.add("inventory", 1, migrationV1(), migrationV1Postgres());
    mig.add("inventory", 2, migrationV2(), migrationV2Postgres());
    mig.add("inventory", 3, migrationV3());
    mig.add("inventory", 4, migrationV4(), migrationV4Postgres());
    mig.add("inventory", 5, migrationV5());
    mig.add("inventory", 6, migrationV6());
    mig.add("inventory", 7, migrationV7(), migrationV7Postgres());
    // The default fills the rows already there. Step 2 of the sales module updates this column, so
    // it has to exist by then.
    mig.add("inventory", 8, "ALTER TABLE game_accounts ADD COLUMN sale_deducted_cents INTEGER NOT NULL DEFAULT 0");
  };
  m.routes = routes;
  m.seed = seedInventory;
  m.todosAt = stockTodos;
  return m;
}

}  // namespace qc::inventory
