/*
 * Builds the workbench module: one function returns the migration hook and a route callback, and
 * the two handlers registered there do their queries inside a database read.
 */
#include "workbench/workbench.h"

#include "workbench/activities.h"

namespace qc::workbench {

using app::Call;
using http::json;
using http::Response;

app::Module module() {
  app::Module m;
  m.name = "workbench";
  m.migrations = addActivityMigrations;
  m.routes = [](app::Api& api) {
    addActivityRoutes(api);
    api.get("/workbench", {.permission = "dashboard.view", .workspace = app::Workspace::Tenant}, [](Call& c) {
      return Response::ok(c.app().db().read([&](store::Db& db) { return overview(db, c); }));
    });
    api.get("/workbench/todos", {.permission = "dashboard.view", .workspace = app::Workspace::Tenant}, [](Call& c) {
      // Starts as an array, so a caller with nothing to do gets [] instead of null.
      json todos = json::array();
      c.app().db().read([&](store::Db& db) { c.app().collectTodos(db, c.principal(), todos); });
      return Response::ok({{"todos", std::move(todos)}});
    });
  };
  return m;
}

}  // namespace qc::workbench
