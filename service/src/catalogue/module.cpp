/*
 * Describes the catalogue to the app as an app::Module. Calling module() only fills in function
 * values; migrations, routes, seeds and jobs run when the app calls them.
 */
#include "catalogue/catalogue.h"
#include "catalogue/dictionary.h"
#include "catalogue/games.h"
#include "catalogue/platform.h"
#include "catalogue/schema.h"
#include "catalogue/seed.h"
#include "catalogue/servers.h"
#include "catalogue/usage.h"

namespace qc::catalogue {

app::Module module() {
  app::Module m;
  m.name = "catalogue";
  m.migrations = [](store::Migrations& mig) {
    // Version 1 joins five scripts in this order. gamesMigration returns a const char*, so it is
    // wrapped in std::string for + to concatenate.
    mig.add("catalogue", 1,
            std::string(gamesMigration()) + schemaMigration() + serversMigration() + dictionaryMigration() +
                usageMigration());
    mig.add("catalogue", 2, platformMigration());
  };
  m.routes = [](app::Api& api) {
    gameRoutes(api);
    schemaRoutes(api);
    serverRoutes(api);
    dictionaryRoutes(api);
    platformGameRoutes(api);
    platformConfigRoutes(api);
  };
  m.seed = [](app::SeedContext& ctx) {
    seedCatalogue(ctx);
    seedPlatformCatalogue(ctx);
  };
  m.jobs = platformJobs;
  m.testRoutes = platformTestRoutes;
  m.identityFields = platformIdentityFields;
  return m;
}

}  // namespace qc::catalogue
