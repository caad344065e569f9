// Platform roles: who may edit which, delegation within one's own keys, and what a role's holders get.
#include "fixture.h"

namespace qc::test {
namespace {

class PlatformRoles : public ServiceTest {
 protected:
  Reply patch(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, body.dump(), "application/json");
  }
  json role(Client& c, const std::string& id) {
    auto r = c.get("/api/v1/saas/platform-roles");
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& i : r.body["items"])
      if (i["id"] == id) return i;
    return json();
  }
  // ops may manage roles: it holds the role keys besides its own few.
  void letOpsManageRoles() {
    sql([](store::Db& db) {
      for (const char* k : {"platform.roles.view", "platform.roles.manage"})
        store::exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_ops', ?)", std::string(k));
    });
  }
};

TEST_F(PlatformRoles, TheSuperAdministratorCreatesEditsAndGrantsAndTheHoldersGetTheKeys) {
  auto c = signedIn("operator");
  auto r = c.get("/api/v1/saas/platform-roles");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["canCreate"], true);
  EXPECT_EQ(role(c, "pr_ops")["canEdit"], true);

  auto made = c.postJson("/api/v1/saas/platform-roles", {{"name", " 审计 "}, {"enabled", true}, {"permissions", json::array()}});
  ASSERT_EQ(made.status, 201) << made.raw;
  EXPECT_EQ(made.body["name"], "审计");
  EXPECT_EQ(made.body["permissions"], json::array());
  const std::string id = made.body["id"];
  auto granted = patch(c, "/api/v1/saas/platform-roles/" + id, {{"permissions", {"platform.api-keys.view", "platform.api-keys.manage"}}});
  ASSERT_EQ(granted.status, 200) << granted.raw;
  EXPECT_EQ(granted.body["permissions"], json({"platform.api-keys.manage", "platform.api-keys.view"}));
  expectError(patch(c, "/api/v1/saas/platform-roles/" + id, {{"permissions", {"platform.nothing"}}}), 422, "VALIDATION_ERROR");
  expectError(patch(c, "/api/v1/saas/platform-roles/" + id, {{"name", ""}}), 422, "VALIDATION_ERROR");

  // ops holds pr_ops: a key added to it reaches ops, and disabling the role takes them all.
  auto ops = signedIn("ops");
  EXPECT_EQ(ops.get("/api/v1/saas/platform-roles").status, 403);
  letOpsManageRoles();
  EXPECT_EQ(ops.get("/api/v1/saas/platform-roles").status, 200);
  ASSERT_EQ(patch(c, "/api/v1/saas/platform-roles/pr_ops", {{"enabled", false}}).status, 200);
  EXPECT_EQ(ops.get("/api/v1/saas/platform-roles").status, 403);
}

TEST_F(PlatformRoles, AMemberDelegatesOnlyItsOwnKeysAndCannotEditARoleBeyondThem) {
  letOpsManageRoles();
  auto ops = signedIn("ops");
  auto made = ops.postJson("/api/v1/saas/platform-roles", {{"name", "助理"}, {"enabled", true}, {"permissions", json::array()}});
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body["id"];
  EXPECT_EQ(made.body["canEdit"], true);
  EXPECT_EQ(patch(ops, "/api/v1/saas/platform-roles/" + id, {{"permissions", {"platform.tenants.view"}}}).status, 200);
  expectError(patch(ops, "/api/v1/saas/platform-roles/" + id, {{"permissions", {"platform.tenants.manage"}}}), 403, "FORBIDDEN");

  // A role holding a key ops lacks is out of its reach, and so is its catalogue item.
  auto c = signedIn("operator");
  ASSERT_EQ(patch(c, "/api/v1/saas/platform-roles/" + id, {{"permissions", {"platform.users.manage"}}}).status, 200);
  EXPECT_EQ(role(ops, id)["canEdit"], false);
  expectError(patch(ops, "/api/v1/saas/platform-roles/" + id, {{"name", "改名"}}), 403, "FORBIDDEN");
  auto catalogue = ops.get("/api/v1/saas/platform-roles").body["catalog"];
  for (auto& page : catalogue)
    for (auto& item : page["items"])
      if (item["id"] == "platform.users.manage" || item["id"] == "platform.tenants.view")
        EXPECT_EQ(item["disabled"], item["id"] == "platform.users.manage") << item.dump();
  // The tenant workspace has no platform roles.
  expectError(signedIn("merchant").get("/api/v1/saas/platform-roles"), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
