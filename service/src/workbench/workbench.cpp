#include "workbench/workbench.h"

namespace qc::workbench {

using app::Call;
using http::json;
using http::Response;
using store::query;

namespace {

bool tableExists(store::Db& db, const char* name) {
  auto st = query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", std::string(name));
  return st.executeStep();
}

// The login machine signs stores in; while it is away, platform work waits.
json agentOffline(store::Db& db, const std::string& tenantId) {
  bool online = false;
  if (tableExists(db, "login_machines")) {
    auto st = query(db, "SELECT online FROM login_machines WHERE scope = ?", tenantId);
    online = st.executeStep() && st.getColumn(0).getInt() == 1;
  }
  return {{"key", "agentOffline"}, {"label", "登录机状态"}, {"path", "/stores"}, {"count", online ? 0 : 1}};
}

}  // namespace

json todosOf(store::Db& db, const std::string& tenantId) {
  json todos = json::array();
  todos.push_back(agentOffline(db, tenantId));
  return todos;
}

app::Module module() {
  app::Module m;
  m.name = "workbench";
  m.routes = [](app::Api& api) {
    api.get("/workbench/todos", {.permission = "dashboard.view", .workspace = app::Workspace::Tenant}, [](Call& c) {
      const std::string& tenant = c.tenantId();
      return Response::ok({{"todos", c.app().db().read([&](store::Db& db) { return todosOf(db, tenant); })}});
    });
  };
  return m;
}

}  // namespace qc::workbench
