// What modules plug into besides routes: search groups, the bell's to-do items and identity fields.
// A module of its own adds each without touching another module; the real ones fill tenantUsage.
#include "fixture.h"
#include "screenshots_helpers.h"
#include "search/search.h"

namespace qc::test {
namespace {

// What the after-response hook saw: "METHOD path status".
std::mutex seenMu;
std::vector<std::string> seen;

app::Module hooksModule() {
  app::Module m;
  m.name = "hooks-probe";
  m.afterResponse = [](const app::Call& c, const http::Response& r) {
    {
      std::lock_guard g(seenMu);
      seen.push_back(c.request().method + " " + c.request().path + " " + std::to_string(r.status));
    }
    throw std::runtime_error("a failing hook changes no answer");
  };
  m.searchGroups = [](app::SearchGroups& groups) {
    groups.add({"probe", "探针", app::Workspace::Tenant, [](const auth::Principal& p) { return p.can("account.edit"); },
                [](store::Db&, const app::SearchQuery& q) {
                  json items = json::array();
                  for (auto& t : q.terms)
                    items.push_back({{"id", q.tenantId + ":" + t}, {"label", t}, {"description", ""}, {"path", "/"},
                                     {"match", t}});
                  return json{{"items", items}, {"total", items.size()}};
                }});
    groups.add({"probe-platform", "平台探针", app::Workspace::Platform, [](const auth::Principal&) { return true; },
                [](store::Db&, const app::SearchQuery& q) {
                  return json{{"items", json::array({{{"id", "p1"}, {"label", q.terms.at(0)}}})}, {"total", 1}};
                }});
  };
  m.todos = [](store::Db&, const auth::Principal& p, json& todos) {
    todos.push_back({{"key", "probeTodo"}, {"label", "探针待办"}, {"path", "/probe"}, {"count", p.tenantId == "t_xinghe" ? 3 : 0}});
  };
  m.identityFields = [](app::App&, store::Db&, const auth::Principal& p, json& identity) {
    identity["probeField"] = p.username;
  };
  return m;
}

class Hooks : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    auto mods = testModules();
    mods.push_back(hooksModule());
    service_ = new Service({}, mods);
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { service_->app().resetToDemo(); }
  Client signedIn(const std::string& name) {
    Client c(*service_);
    EXPECT_EQ(c.login(name).status, 200);
    return c;
  }
  static inline Service* service_ = nullptr;
};

TEST_F(Hooks, AModulesSearchGroupsToDosAndIdentityFieldsReachTheirAnswers) {
  auto m = signedIn("merchant");
  auto found = m.get("/api/v1/search?q=%E7%8E%8B%20zz");
  ASSERT_EQ(found.status, 200) << found.raw;
  std::vector<std::string> ids;
  for (auto& g : found.body["groups"]) ids.push_back(g["id"]);
  // After the groups of the modules before it; only groups with hits are listed.
  EXPECT_EQ(ids.back(), "probe");
  EXPECT_EQ(found.body["groups"].back()["items"][0]["id"], "t_xinghe:王");
  EXPECT_EQ(found.body["groups"].back()["total"], 2);
  // A group the caller may not see is not asked.
  auto clerk = signedIn("clerk").get("/api/v1/search?q=zz");
  ASSERT_EQ(clerk.status, 200) << clerk.raw;
  for (auto& g : clerk.body["groups"]) EXPECT_NE(g["id"], "probe");

  auto todos = m.get("/api/v1/workbench/todos").body["todos"];
  // After the items of the modules before it.
  ASSERT_GE(todos.size(), 2u) << todos.dump();
  EXPECT_EQ(todos.front()["key"], "agentOffline");
  EXPECT_EQ(todos.back(), json({{"key", "probeTodo"}, {"label", "探针待办"}, {"path", "/probe"}, {"count", 3}}));

  EXPECT_EQ(m.get("/api/v1/auth/me").body["probeField"], "merchant");

  // The operator's search answers a registered platform group by its id.
  auto op = signedIn("operator").get("/api/v1/saas/search?q=plan");
  ASSERT_EQ(op.status, 200) << op.raw;
  EXPECT_EQ(op.body["probe-platform"]["total"], 1);
  EXPECT_EQ(op.body["probe-platform"]["items"][0]["label"], "plan");
  EXPECT_TRUE(op.body.contains("tenants"));
}

TEST_F(Hooks, TheAfterResponseHookSeesEveryAnswerAndChangesNone) {
  {
    std::lock_guard g(seenMu);
    seen.clear();
  }
  Client anon(*service_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(anon.get("/api/v1/auth/status").status, 200);
  EXPECT_EQ(anon.get("/api/v1/auth/me").status, 401);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("after-response hook of hooks-probe"), std::string::npos) << log;
  std::lock_guard g(seenMu);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /api/v1/auth/status 200", "GET /api/v1/auth/me 401"}));
}

class TenantUsage : public ScreenshotTest {};

TEST_F(TenantUsage, CountsEmployeesAccountsAndStoredBytes) {
  auto m = signedIn("merchant");
  std::int64_t accounts = 0, employees = 0;
  sql([&](store::Db& db) {
    auto a = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE tenant_id = 't_xinghe'");
    a.executeStep();
    accounts = a.getColumn(0).getInt64();
    auto e = store::query(db, "SELECT COUNT(*) FROM memberships WHERE tenant_id = 't_xinghe' AND is_admin = 0");
    e.executeStep();
    employees = e.getColumn(0).getInt64();
  });
  ASSERT_GT(accounts, 0);
  auto usage = m.get("/api/v1/auth/me").body["tenantUsage"];
  // clerk, newbie, multi and seller; the administrator is not an employee.
  EXPECT_EQ(usage["employees"], 4);
  EXPECT_EQ(usage["accounts"], accounts);
  EXPECT_EQ(employees, 4);
  // The demo keeps a few platform profile pictures of its own.
  const std::int64_t demoBytes = usage["storageBytes"].get<std::int64_t>();

  const std::string bytes = pngBytes(4096);
  ASSERT_EQ(m.postJson(shots(account()), image(bytes, "image/png", "product_detail")).status, 201);
  auto after = m.get("/api/v1/auth/me").body["tenantUsage"];
  EXPECT_GE(after["storageBytes"].get<std::int64_t>(), demoBytes + 1000);
  // Another company's usage is its own.
  auto multi = signedIn("multi");
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  EXPECT_EQ(multi.get("/api/v1/auth/me").body["tenantUsage"]["storageBytes"], 0);
}

TEST_F(TenantUsage, AccountCountFollowsTheStock) {
  auto m = signedIn("merchant");
  const auto before = m.get("/api/v1/auth/me").body["tenantUsage"]["accounts"].get<std::int64_t>();
  ASSERT_GT(before, 0);
  // Asked again with the stock unchanged, then after an account goes: the count is never a stale one.
  EXPECT_EQ(m.get("/api/v1/auth/me").body["tenantUsage"]["accounts"], before);
  // (What refers to an account goes with it.)
  sql([&](store::Db& db) {
    store::exec(db, "DELETE FROM game_accounts WHERE id = (SELECT MAX(id) FROM game_accounts WHERE tenant_id = 't_xinghe')");
  });
  EXPECT_EQ(m.get("/api/v1/auth/me").body["tenantUsage"]["accounts"], before - 1);
}

}  // namespace
}  // namespace qc::test
