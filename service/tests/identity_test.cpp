// The identity answer, workspaces and the workspace switch, tenant isolation.
#include "fixture.h"

namespace qc::test {
namespace {

// Drives the service over HTTP as the demo users and checks who they are told they are, where they
// may go and what they may see. Most tests sign in, read /api/v1/auth/me or a workspace route, and
// compare the JSON with a table of expected values. A switch posts a tenant id to
// /api/v1/auth/tenant and is then confirmed by reading the identity again in the same session.
// Where a test needs a state the demo data lacks, it writes rows through sql or posts to
// /__test/login-machine before asking.
class Identity : public ServiceTest {};

// Field types the interface validates; any mismatch makes it reject the whole answer.
void expectIdentityShape(const json& id) {
  for (const char* f : {"username", "actorId", "userId", "userRole", "displayName", "avatar", "tenantId", "tenantName",
                        "tenantCode", "workspace"})
    EXPECT_TRUE(id[f].is_string()) << f << " in " << id.dump();
  // These must be real JSON booleans; a 0 or 1 fails the check.
  for (const char* f : {"isAdmin", "isSuperAdmin", "mustChangeCredentials", "hasWorkspaceChoice", "canSwitchWorkspace",
                        "catalogLocked"})
    EXPECT_TRUE(id[f].is_boolean()) << f;
  for (const char* f : {"roles", "roleNames", "permissions", "tenantPermissions"}) {
    // ASSERT in this void helper leaves only the helper, so the calling test goes on with its own
    // checks. It keeps the loop below from walking something that is not a list.
    ASSERT_TRUE(id[f].is_array()) << f;
    // An empty list passes, which a user without permissions needs.
    for (auto& v : id[f]) EXPECT_TRUE(v.is_string()) << f;
  }
  // Company details are optional here because the platform workspace has none. Whether they must
  // be present is decided by the caller, in the role table test.
  if (id.contains("company")) {
    for (const char* f : {"name", "shortName", "logo", "contact", "phone", "address", "intro"})
      EXPECT_TRUE(id["company"][f].is_string()) << f;
  }
  if (id.contains("tenantUsage")) {
    for (const char* f : {"employees", "accounts", "storageBytes"}) EXPECT_TRUE(id["tenantUsage"][f].is_number()) << f;
  }
}

// A row gives the workspace a user lands in right after login, the four flags and, where listed,
// the exact permissions.
TEST_F(Identity, DemoUsersAnswerAsTheirRolesSay) {
  struct Case {
    const char* user;
    const char* workspace;
    bool superAdmin, admin, mustChange, choice;
    std::vector<std::string> exactPermissions;  // empty: not checked exactly
  } cases[] = {
      {"operator", "platform", true, false, false, true, {}},
      {"ops", "platform", false, false, false, false,
       {"platform.agent", "platform.catalog.view", "platform.operation-logs.view", "platform.plans.view",
        "platform.tasks.view", "platform.tenants.view"}},
      {"merchant", "tenant", false, true, false, false, {}},
      {"clerk", "tenant", false, false, false, false, {"account.view"}},
      {"newbie", "tenant", false, false, true, false, {}},
      {"multi", "tenant", false, false, false, true, {}},
  };
  for (auto& k : cases) {
    // Puts the user's name on any failure below, including those raised inside
    // expectIdentityShape.
    SCOPED_TRACE(k.user);
    auto c = signedIn(k.user);
    auto me = c.get("/api/v1/auth/me");
    ASSERT_EQ(me.status, 200);
    expectIdentityShape(me.body);
    EXPECT_EQ(me.body["username"], k.user);
    EXPECT_EQ(me.body["workspace"], k.workspace);
    EXPECT_EQ(me.body["isSuperAdmin"], k.superAdmin);
    EXPECT_EQ(me.body["isAdmin"], k.admin);
    EXPECT_EQ(me.body["mustChangeCredentials"], k.mustChange);
    EXPECT_EQ(me.body["hasWorkspaceChoice"], k.choice);
    if (!k.exactPermissions.empty()) {
      // Vectors compare in order, so the ops row fixes the sequence of the keys as well as their
      // set.
      EXPECT_EQ(me.body["permissions"].get<std::vector<std::string>>(), k.exactPermissions);
    }
    // k.workspace is a C string; wrapping it in std::string compares the text and not two
    // pointers.
    EXPECT_EQ(me.body.contains("company"), std::string(k.workspace) == "tenant");
  }
}

TEST_F(Identity, WorkspacesListWhatEachUserMayEnter) {
  // Turns each entry into "workspace:tenantId". The platform has an empty tenant id, so it reads
  // "platform:".
  auto names = [&](const std::string& user) {
    auto c = signedIn(user);
    auto r = c.get("/api/v1/auth/workspaces");
    EXPECT_EQ(r.status, 200);
    std::vector<std::string> out;
    for (auto& i : r.body["items"]) {
      for (const char* f : {"workspace", "tenantId", "tenantName", "roleName", "label", "mode"})
        EXPECT_TRUE(i[f].is_string()) << f;
      out.push_back(i["workspace"].get<std::string>() + ":" + i["tenantId"].get<std::string>());
    }
    return out;
  };
  // The order counts too: the platform comes first, then the tenants. The operator is offered four
  // tenants, while multi below gets only two.
  EXPECT_EQ(names("operator"), (std::vector<std::string>{"platform:", "tenant:t_qingfeng", "tenant:t_haoyue", "tenant:t_xinghe",
                                                        "tenant:t_yunfan"}));
  EXPECT_EQ(names("ops"), (std::vector<std::string>{"platform:"}));
  EXPECT_EQ(names("multi"), (std::vector<std::string>{"tenant:t_xinghe", "tenant:t_yunfan"}));
  EXPECT_EQ(names("clerk"), (std::vector<std::string>{"tenant:t_xinghe"}));
}

// An empty tenant id in the table asks for the platform workspace, so clerk is refused it and ops,
// who is already there, gets 200.
TEST_F(Identity, EnteringATenantFollowsMembershipAndThePlatformKey) {
  struct Case {
    const char* user;
    const char* tenant;
    int status;
  } cases[] = {
      {"clerk", "t_yunfan", 403},    // another tenant's data is out of reach
      {"clerk", "", 403},            // no platform workspace
      {"clerk", "t_missing", 403},
      {"merchant", "t_yunfan", 403},
      {"multi", "t_yunfan", 200},
      {"operator", "t_xinghe", 200},  // holds platform.tenant.enter
      {"ops", "t_xinghe", 403},       // does not
      {"ops", "", 200},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.user) + " → " + k.tenant);
    auto c = signedIn(k.user);
    // Remembered so that a refused switch can be shown to leave the session where it was.
    const std::string before = c.get("/api/v1/auth/me").body["tenantId"];
    auto r = c.postJson("/api/v1/auth/tenant", {{"tenantId", k.tenant}});
    EXPECT_EQ(r.status, k.status) << r.raw;
    // Reads the identity with a new request, since the switch has to last in the session and not
    // only show in the answer to the POST.
    auto me = c.get("/api/v1/auth/me").body;
    if (k.status == 200) {
      EXPECT_EQ(me["tenantId"], k.tenant);
      // *k.tenant is the first character, which is zero for the empty id: "" expects "platform",
      // "t_yunfan" expects "tenant".
      EXPECT_EQ(me["workspace"], *k.tenant ? "tenant" : "platform");
      expectIdentityShape(me);
    } else {
      // The expected code is taken from the answer itself, so the table fixes the 403 but no
      // particular code.
      expectError(r, 403, r.body.value("code", ""));
      EXPECT_EQ(me["tenantId"], before);
    }
  }
}

TEST_F(Identity, OperatorInsideATenantActsAsItsAdministratorAndReturns) {
  auto c = signedIn("operator");
  auto in = c.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}});
  ASSERT_EQ(in.status, 200);
  EXPECT_EQ(in.body["workspace"], "tenant");
  // The operator is no administrator at the platform, as the role table shows; the flag turns true
  // on entering a tenant, while isSuperAdmin stays true.
  EXPECT_TRUE(in.body["isAdmin"].get<bool>());
  EXPECT_TRUE(in.body["isSuperAdmin"].get<bool>());
  EXPECT_EQ(in.body["company"]["shortName"], "云帆");
  auto back = c.postJson("/api/v1/auth/tenant", {{"tenantId", ""}});
  ASSERT_EQ(back.status, 200);
  EXPECT_EQ(back.body["workspace"], "platform");
  EXPECT_EQ(back.body["tenantId"], "");
  EXPECT_FALSE(back.body.contains("company"));
}

TEST_F(Identity, RolePermissionsNeverExceedTheTenantsOwn) {
  // Leaves the role with a permission its tenant no longer has: the role row for account.cost
  // stays in place while the tenant's own row is deleted.
  sql([](store::Db& db) {
    store::exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES ('t_xinghe', "
                    "'r_xinghe_viewer', 'account.cost')");
    store::exec(db, "DELETE FROM tenant_permissions WHERE tenant_id = 't_xinghe' AND permission = 'account.cost'");
  });
  auto me = signedIn("clerk").get("/api/v1/auth/me").body;
  EXPECT_EQ(me["permissions"].get<std::vector<std::string>>(), std::vector<std::string>{"account.view"});
  // With its role disabled the clerk can still sign in but is left with no permissions, not even
  // account.view.
  sql([](store::Db& db) { store::exec(db, "UPDATE tenant_roles SET enabled = 0 WHERE id = 'r_xinghe_viewer'"); });
  EXPECT_TRUE(signedIn("clerk").get("/api/v1/auth/me").body["permissions"].empty());
}

TEST_F(Identity, LoginMachineStatusIsPerTenantAndFollowsTheTestControl) {
  // This one session serves the whole test, so every change made through the test control has to
  // show without a new login.
  auto merchant = signedIn("merchant");
  // The demo data starts every machine online and required.
  auto seeded = merchant.get("/api/v1/agents/current").body;
  EXPECT_TRUE(seeded["agent"]["online"].get<bool>()) << seeded.dump();
  EXPECT_TRUE(seeded["required"].get<bool>());
  EXPECT_TRUE(signedIn("ops").get("/api/v1/saas/platform-agent").body["agent"]["online"].get<bool>());
  ASSERT_EQ(client().postJson("/__test/login-machine", {{"absent", true}}).status, 200);
  auto status = merchant.get("/api/v1/agents/current");
  ASSERT_EQ(status.status, 200);
  EXPECT_TRUE(status.body["agent"].is_null());
  EXPECT_EQ(status.body["required"], false);
  // Showing the machine needs one that is online; with none registered the call is a conflict and
  // not a missing route.
  expectError(merchant.send("POST", "/api/v1/agents/current/show"), 409, "AGENT_OFFLINE");

  // A machine of another tenant is not this tenant's.
  auto tc = client();
  ASSERT_EQ(tc.postJson("/__test/login-machine", {{"online", true}, {"tenantId", "t_yunfan"}}).status, 200);
  EXPECT_TRUE(merchant.get("/api/v1/agents/current").body["agent"].is_null());

  // With neither tenantId nor platform given, the control reaches the merchant's tenant, whose
  // agent was null until now.
  ASSERT_EQ(tc.postJson("/__test/login-machine", {{"online", true}, {"required", false}, {"queued", 0}}).status, 200);
  auto online = merchant.get("/api/v1/agents/current").body;
  EXPECT_TRUE(online["agent"]["online"].get<bool>());
  for (const char* f : {"deviceName", "userName", "version", "checkedInAt", "lastSeenAt"})
    EXPECT_TRUE(online["agent"][f].is_string()) << f;
  EXPECT_EQ(merchant.send("POST", "/api/v1/agents/current/show").status, 200);

  ASSERT_EQ(tc.postJson("/__test/login-machine", {{"online", false}, {"required", true}, {"queued", 2}}).status, 200);
  auto offline = merchant.get("/api/v1/agents/current").body;
  EXPECT_FALSE(offline["agent"]["online"].get<bool>());
  EXPECT_TRUE(offline["required"].get<bool>());
  auto platform = signedIn("ops").get("/api/v1/saas/platform-agent").body;
  // The control takes a number and the answer carries a boolean: two queued items read as true.
  EXPECT_TRUE(platform["queued"].get<bool>());
  EXPECT_FALSE(platform["agent"]["online"].get<bool>());

  // One scope alone: the platform's machine comes online, the tenant's stays as it was.
  ASSERT_EQ(tc.postJson("/__test/login-machine", {{"online", true}, {"platform", true}}).status, 200);
  EXPECT_TRUE(signedIn("ops").get("/api/v1/saas/platform-agent").body["agent"]["online"].get<bool>());
  EXPECT_FALSE(merchant.get("/api/v1/agents/current").body["agent"]["online"].get<bool>());

  // Only holders of the viewing keys may read it.
  expectError(signedIn("clerk").get("/api/v1/agents/current"), 403, "FORBIDDEN");
  // Being a tenant's administrator gives no right to the platform's machine.
  expectError(merchant.get("/api/v1/saas/platform-agent"), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
