// Accounts managed by the operator and by a company: sealed bodies, the byte-counted password rule,
// sessions ended, capabilities and delegation, and another company's accounts out of reach.
#include "fixture.h"

namespace qc::test {
namespace {

// Counts repetitions, not bytes: 密 takes three bytes in UTF-8, so 24 repetitions make 72 bytes.
// Zero or a negative n gives an empty string.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

class AdminAccounts : public ServiceTest {
 protected:
  // Seals the body and sends it as application/jose. The same change sent as application/json is
  // refused with SEALED_BODY_REQUIRED.
  Reply patchSealed(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, c.seal(body), "application/jose");
  }
  // Looks the user up in the list as this caller sees it, so null means "not visible to c" and the
  // tests use it that way. The body is kept in a local because the loop refers into it.
  json row(Client& c, const std::string& username) {
    const json list = c.get("/api/v1/saas/users").body;
    for (auto& u : list["items"])
      if (u["username"] == username) return u;
    return nullptr;
  }
  // Valid in everything but possibly the password, so a refusal can be put down to the password or
  // to the one field a test changes. The braces around the role make a JSON array with one
  // element.
  json newEmployee(const std::string& password) {
    return {{"username", "newhand"}, {"displayName", "新手"}, {"password", password}, {"role", "employee"},
            {"tenantId", "t_xinghe"}, {"roles", {"r_xinghe_viewer"}}, {"enabled", true}};
  }
};

TEST_F(AdminAccounts, TheOperatorSeesEveryAccountWithWhatItMayDo) {
  auto op = signedIn("operator");
  auto r = op.get("/api/v1/saas/users");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(r.body["canCreate"].get<bool>());
  EXPECT_FALSE(r.body["tenantOptions"].empty());
  const json self = row(op, "operator"), clerk = row(op, "clerk"), ops = row(op, "ops");
  ASSERT_TRUE(self.is_object() && clerk.is_object() && ops.is_object()) << r.raw;
  EXPECT_EQ(self["role"], "super_admin");
  EXPECT_FALSE(self["canEdit"].get<bool>()) << "the super administrator keeps itself in its own settings";
  EXPECT_EQ(clerk["roles"], json({"r_xinghe_viewer"}));
  EXPECT_EQ(clerk["tenantId"], "t_xinghe");
  EXPECT_TRUE(clerk["canEdit"].get<bool>());
  EXPECT_EQ(ops["role"], "platform_user");
  EXPECT_TRUE(ops["canManageMembership"].get<bool>());
  for (auto& u : r.body["items"]) EXPECT_FALSE(u.contains("password") || u.contains("passwordHash")) << u.dump();

  // A company sees its own members; only its own employees are its to edit.
  auto m = signedIn("merchant");
  auto list = m.get("/api/v1/saas/users");
  ASSERT_EQ(list.status, 200) << list.raw;
  for (auto& u : list.body["items"]) EXPECT_EQ(u["tenantId"], "t_xinghe") << u.dump();
  ASSERT_TRUE(row(m, "merchant").is_object()) << list.raw;
  // Being visible and being editable are separate. In its own list the company sees itself, its
  // clerk and multi, but may edit only the clerk; the platform account ops is missing from the
  // list altogether.
  EXPECT_EQ(row(m, "merchant")["role"], "tenant_admin");
  EXPECT_FALSE(row(m, "merchant")["canEdit"].get<bool>());
  EXPECT_TRUE(row(m, "clerk")["canEdit"].get<bool>());
  EXPECT_FALSE(row(m, "multi")["canEdit"].get<bool>()) << "multi also works for another company";
  EXPECT_TRUE(row(m, "ops").is_null());
  expectError(signedIn("clerk").get("/api/v1/saas/users"), 403, "FORBIDDEN");
}

TEST_F(AdminAccounts, PasswordsTravelSealedAndCountBytes) {
  auto op = signedIn("operator");
  // Creating, patching and resetting are each tried with a plain body. The passwords are long
  // enough (9 characters, 27 bytes, in the first), so the refusal comes from the missing seal and
  // not from the password rule.
  expectError(op.postJson("/api/v1/saas/users", newEmployee("十分安全的密码呀呀")), 400, "SEALED_BODY_REQUIRED");
  expectError(op.send("PATCH", "/api/v1/saas/users/u_clerk", json({{"password", "新的密码新的密码"}}).dump(), "application/json"),
              400, "SEALED_BODY_REQUIRED");
  expectError(op.postJson("/api/v1/saas/users/u_clerk/password", {{"password", "新的密码新的密码"}}), 400, "SEALED_BODY_REQUIRED");

  // 25 characters of three bytes are 75 bytes, over the limit of 72 although the character count
  // is small. The next line tries the lower end with seven bytes.
  expectError(op.postSealed("/api/v1/saas/users", newEmployee(repeat("密", 25))), 422, "VALIDATION_ERROR");
  expectError(op.postSealed("/api/v1/saas/users", newEmployee("1234567")), 422, "VALIDATION_ERROR");
  const std::string good = repeat("密", 24);  // 72 bytes
  auto created = op.postSealed("/api/v1/saas/users", newEmployee(good));
  ASSERT_EQ(created.status, 201) << created.raw;
  EXPECT_EQ(created.body["role"], "employee");
  Client e = client();
  ASSERT_EQ(e.login("newhand", good).status, 200);
  EXPECT_EQ(e.get("/api/v1/auth/me").body["permissions"], json({"account.view"}));
  sql([&](store::Db& db) {
    // Searches for the password anywhere in the log detail, after a successful creation, so that
    // an entry copying the request body would be caught.
    auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE detail LIKE ?", "%" + good + "%");
    st.executeStep();
    EXPECT_EQ(st.getColumn(0).getInt64(), 0);
  });
}

TEST_F(AdminAccounts, ResetChangeAndDisableEndEverySession) {
  auto op = signedIn("operator");
  // The patch flag selects the method: true sends a sealed PATCH to the account, false a sealed
  // POST to the password route.
  struct Case { const char* what; std::string path; json body; bool patch; };
  const Case cases[] = {
      {"reset", "/api/v1/saas/users/u_clerk/password", {{"password", "重置后的新密码"}}, false},
      {"new password in the form", "/api/v1/saas/users/u_clerk", {{"password", "表单里的新密码"}}, true},
      {"disabled", "/api/v1/saas/users/u_clerk", {{"enabled", false}}, true},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    svc().app().resetToDemo();
    auto o = signedIn("operator");
    // The clerk signs in before the change, so the 401 afterwards shows that an existing session
    // ended and not merely that a new login fails.
    auto clerk = signedIn("clerk");
    auto r = k.patch ? patchSealed(o, k.path, k.body) : o.postSealed(k.path, k.body);
    ASSERT_LT(r.status, 300) << r.raw;
    EXPECT_EQ(clerk.get("/api/v1/auth/me").status, 401);
  }
  // A company resets its own employee's password the same way.
  svc().app().resetToDemo();
  auto m = signedIn("merchant");
  auto clerk = signedIn("clerk");
  ASSERT_EQ(m.postSealed("/api/v1/saas/users/u_clerk/password", {{"password", "公司重置的密码"}}).status, 204);
  EXPECT_EQ(clerk.get("/api/v1/auth/me").status, 401);
  // The old session is dead, yet the account itself still works: a fresh login with the new
  // password must succeed.
  EXPECT_EQ(client().login("clerk", "公司重置的密码").status, 200);
}

TEST_F(AdminAccounts, DelegationAndCompaniesAreCheckedOnTheService) {
  // ops holds a few platform keys: it may not hand out the super administrator's or touch it.
  sql([](store::Db& db) {
    // The new role carries a key meant to be beyond ops, while ops is given the rights to view and
    // manage users and reset passwords. The refusals below therefore come from the limits on
    // delegation. Keys that ops already holds are skipped by ON CONFLICT.
    store::exec(db, "INSERT INTO platform_roles (id, name, enabled, sort, created_at) VALUES ('pr_big', '大角色', 1, 9, 0)");
    store::exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_big', 'platform.tenants.delete')");
    store::exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_ops', 'platform.users.manage'), "
                    "('pr_ops', 'platform.users.view'), ('pr_ops', 'platform.users.reset-password') ON CONFLICT DO NOTHING");
  });
  auto ops = signedIn("ops");
  json user = {{"username", "helper1"}, {"displayName", "帮手"}, {"password", "帮手的初始密码"}, {"role", "platform_user"},
               {"tenantId", ""}, {"roles", {"pr_big"}}, {"enabled", true}};
  expectError(ops.postSealed("/api/v1/saas/users", user), 403, "FORBIDDEN");
  expectError(ops.postSealed("/api/v1/saas/users/u_operator/password", {{"password", "接管超管的密码"}}), 403, "FORBIDDEN");
  // The options must agree with the refusal above: a role that ops may not hand out is marked as
  // not assignable.
  const json options = ops.get("/api/v1/saas/users/role-options").body["items"];
  for (auto& o : options)
    if (o["id"] == "pr_big") EXPECT_FALSE(o["canAssign"].get<bool>());

  // A company cannot reach another company's people, nor create one elsewhere or an administrator.
  auto m = signedIn("merchant");
  // multi is visible to the company but also works elsewhere, so editing is forbidden (403). ops
  // is not in the company's list at all and is answered as not found (404).
  expectError(patchSealed(m, "/api/v1/saas/users/u_multi", {{"displayName", "改名"}}), 403, "FORBIDDEN");
  expectError(patchSealed(m, "/api/v1/saas/users/u_ops", {{"enabled", false}}), 404, "NOT_FOUND");
  // Each of the next three bodies differs from a valid employee in one field: the company, the
  // role, or a company role that belongs to someone else. Each has its own error, so the checks
  // can be told apart.
  json elsewhere = newEmployee("公司员工的密码");
  elsewhere["tenantId"] = "t_yunfan";
  expectError(m.postSealed("/api/v1/saas/users", elsewhere), 409, "TENANT_CHANGED");
  json admin = newEmployee("公司员工的密码");
  admin["role"] = "tenant_admin";
  expectError(m.postSealed("/api/v1/saas/users", admin), 403, "FORBIDDEN");
  json foreignRole = newEmployee("公司员工的密码");
  foreignRole["roles"] = {"r_yunfan_stock"};
  expectError(m.postSealed("/api/v1/saas/users", foreignRole), 422, "VALIDATION_ERROR");
}

TEST_F(AdminAccounts, APlatformAccountLinksToACompany) {
  auto op = signedIn("operator");
  // The account's own tenantId is empty; the company link is held separately in tenantMembership,
  // with one role in that company.
  json user = {{"username", "linked1"}, {"displayName", "关联者"}, {"password", "关联者的密码"}, {"role", "platform_user"},
               {"tenantId", ""}, {"roles", {"pr_ops"}}, {"enabled", true},
               {"tenantMembership", {{"tenantId", "t_xinghe"}, {"roleId", "r_xinghe_viewer"}}}};
  auto r = op.postSealed("/api/v1/saas/users", user);
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["tenantMembership"], json({{"tenantId", "t_xinghe"}, {"roleId", "r_xinghe_viewer"}}));
  EXPECT_EQ(r.body["tenantRoleName"], "查看员");
  // An explicit null removes the link, and the account itself stays: the answer is 200 with an
  // empty membership.
  auto removed = patchSealed(op, "/api/v1/saas/users/" + r.body["id"].get<std::string>(), {{"tenantMembership", nullptr}});
  ASSERT_EQ(removed.status, 200) << removed.raw;
  EXPECT_TRUE(removed.body["tenantMembership"].is_null());
}

}  // namespace
}  // namespace qc::test
