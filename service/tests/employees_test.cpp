// Employees written by their company: sealed bodies, the password rule, department and role checks,
// sessions ended on a new password or when disabled, and other companies out of reach.
#include "fixture.h"

namespace qc::test {
namespace {

class Employees : public ServiceTest {
 protected:
  Reply patchSealed(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, c.seal(body), "application/jose");
  }
  json newcomer(const std::string& password = "质检员的初始密码") {
    return {{"username", "inspector"}, {"displayName", "王质检"}, {"password", password},
            {"departmentId", "d_xinghe_sales"}, {"roles", {"r_xinghe_viewer"}}, {"enabled", true}};
  }
};

TEST_F(Employees, ACreatedEmployeeSignsInWithTheRoleItWasGiven) {
  auto c = signedIn("merchant");
  auto r = c.postSealed("/api/v1/employees", newcomer());
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_FALSE(r.body.contains("password")) << "a password is never answered";
  EXPECT_EQ(r.body["departmentId"], "d_xinghe_sales");
  EXPECT_EQ(r.body["roles"], json({"r_xinghe_viewer"}));
  const json list = c.get("/api/v1/employees").body;
  int listed = 0;
  for (auto& e : list["items"]) listed += e["username"] == "inspector";
  EXPECT_EQ(listed, 1) << list.dump();

  Client e = client();
  ASSERT_EQ(e.login("inspector", "质检员的初始密码").status, 200);
  auto me = e.get("/api/v1/auth/me");
  EXPECT_EQ(me.body["permissions"], json({"account.view"})) << me.raw;

  expectError(c.postSealed("/api/v1/employees", newcomer()), 409, "USERNAME_TAKEN");
  // Neither the password nor the token reaches the operation log or the users table in the clear.
  sql([](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE detail LIKE '%质检员的初始密码%'");
    st.executeStep();
    EXPECT_EQ(st.getColumn(0).getInt64(), 0);
    auto u = store::query(db, "SELECT password_hash FROM users WHERE username = 'inspector'");
    ASSERT_TRUE(u.executeStep());
    EXPECT_EQ(u.getColumn(0).getString().find("质检员"), std::string::npos);
  });
}

TEST_F(Employees, PlainBodiesAndBadFieldsAreRefused) {
  auto c = signedIn("merchant");
  expectError(c.postJson("/api/v1/employees", newcomer()), 400, "SEALED_BODY_REQUIRED");
  expectError(c.send("PATCH", "/api/v1/employees/u_clerk", json({{"password", "新的密码新的密码"}}).dump(), "application/json"), 400,
              "SEALED_BODY_REQUIRED");

  struct Case { const char* what; json change; const char* code; };
  const Case cases[] = {
      {"25 Chinese characters (75 bytes)", {{"password", std::string() + [] { std::string s; for (int i = 0; i < 25; ++i) s += "密"; return s; }()}}, "VALIDATION_ERROR"},
      {"7 bytes", {{"password", "1234567"}}, "VALIDATION_ERROR"},
      {"no department", {{"departmentId", ""}}, "VALIDATION_ERROR"},
      {"another company's department", {{"departmentId", "d_yunfan_stock"}}, "VALIDATION_ERROR"},
      {"another company's role", {{"roles", {"r_yunfan_stock"}}}, "VALIDATION_ERROR"},
      {"a bad login name", {{"username", "1abc"}}, "VALIDATION_ERROR"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    json body = newcomer();
    body.update(k.change);
    expectError(c.postSealed("/api/v1/employees", body), 422, k.code);
  }
  std::string longest;
  for (int i = 0; i < 24; ++i) longest += "密";
  EXPECT_EQ(c.postSealed("/api/v1/employees", newcomer(longest)).status, 201) << "24 Chinese characters are 72 bytes";
  expectError(signedIn("clerk").postSealed("/api/v1/employees", newcomer()), 403, "FORBIDDEN");
}

TEST_F(Employees, ANewPasswordOrDisablingEndsTheEmployeesSessions) {
  auto c = signedIn("merchant");
  auto clerk = signedIn("clerk");
  ASSERT_EQ(patchSealed(c, "/api/v1/employees/u_clerk", {{"password", "另一个好密码1"}}).status, 200);
  EXPECT_EQ(clerk.get("/api/v1/auth/me").status, 401);
  Client again = client();
  ASSERT_EQ(again.login("clerk", "另一个好密码1").status, 200);

  auto r = patchSealed(c, "/api/v1/employees/u_clerk", {{"enabled", false}, {"departmentId", "d_xinghe_ops"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["enabled"], false);
  EXPECT_EQ(r.body["departmentId"], "d_xinghe_ops");
  EXPECT_EQ(again.get("/api/v1/auth/me").status, 401);
}

TEST_F(Employees, OnlyTheCompanysOwnPeopleAreWritable) {
  auto c = signedIn("merchant");
  // Another company's employee, and the company's administrator, are not its employees.
  expectError(patchSealed(c, "/api/v1/employees/u_merchant", {{"enabled", false}}), 404, "NOT_FOUND");
  auto yunfan = signedIn("multi");
  ASSERT_EQ(yunfan.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  expectError(patchSealed(yunfan, "/api/v1/employees/u_clerk", {{"enabled", false}}), 404, "NOT_FOUND");
  // multi belongs to two companies: 星河数码 may move it, not rename it or set its password.
  expectError(patchSealed(c, "/api/v1/employees/u_multi", {{"password", "改掉别人的密码"}}), 403, "FORBIDDEN");
  EXPECT_EQ(patchSealed(c, "/api/v1/employees/u_multi", {{"departmentId", "d_xinghe_ops"}}).status, 200);
}

TEST_F(Employees, SeveralRolesGrantTheirUnionAndRemovingOneTakesItsKeys) {
  auto c = signedIn("merchant");
  auto keys = [&](Client& who) { return who.get("/api/v1/auth/me").body["permissions"]; };
  auto r = patchSealed(c, "/api/v1/employees/u_clerk", {{"roles", {"r_xinghe_viewer", "r_xinghe_sales"}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["roles"], json({"r_xinghe_viewer", "r_xinghe_sales"}));
  auto clerk = signedIn("clerk");
  auto both = keys(clerk);
  EXPECT_NE(std::find(both.begin(), both.end(), "account.create"), both.end()) << both.dump();
  auto workspaces = clerk.get("/api/v1/auth/workspaces");
  EXPECT_NE(workspaces.raw.find("查看员"), std::string::npos) << "the first role names the workspace: " << workspaces.raw;

  ASSERT_EQ(patchSealed(c, "/api/v1/employees/u_clerk", {{"roles", {"r_xinghe_viewer"}}}).status, 200);
  EXPECT_EQ(keys(clerk), json({"account.view"}));
  expectError(c.send("DELETE", "/api/v1/role-permissions/roles/r_xinghe_viewer"), 409, "ROLE_IN_USE");
}

}  // namespace
}  // namespace qc::test
