// A company's roles: the catalogue, the whole-map policy save and its refusals, the role writes,
// the order, and that each company reaches only its own roles.
#include "fixture.h"

namespace qc::test {
namespace {

// Adds JSON calls by PUT and PATCH, and a reader for the policy map. Each helper acts as the
// client passed in, so the same call can be tried with different rights.
class Roles : public ServiceTest {
 protected:
  Reply put(Client& c, const std::string& path, const json& body) { return c.send("PUT", path, body.dump(), "application/json"); }
  Reply patch(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, body.dump(), "application/json");
  }
  // Reads the stored state again through the API, to check what a save or a refusal really left
  // behind.
  json policies(Client& c) {
    auto r = c.get("/api/v1/role-permissions");
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["policies"];
  }
};

TEST_F(Roles, OverviewListsTheCatalogueTheRolesInOrderAndTheirPolicies) {
  auto c = signedIn("merchant");
  // Takes the permission from the company after the merchant signed in, so the answer must reflect
  // the company's present permissions.
  sql([](store::Db& db) { store::exec(db, "DELETE FROM tenant_permissions WHERE tenant_id = 't_xinghe' AND permission = 'selection.manage'"); });
  auto r = c.get("/api/v1/role-permissions");
  ASSERT_EQ(r.status, 200) << r.raw;
  std::vector<std::string> ids;
  for (auto& role : r.body["roles"]) ids.push_back(role["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"r_xinghe_viewer", "r_xinghe_sales", "r_xinghe_seller"}));
  // A policy is the list of permission keys the role grants.
  EXPECT_EQ(r.body["policies"]["r_xinghe_viewer"], json({"account.view"}));
  // An item the company does not hold is listed, disabled; the ones it holds are not.
  int disabled = 0;
  for (auto& s : r.body["catalog"])
    for (auto& p : s["pages"])
      for (auto& i : p["items"]) {
        // These two checks apply only if the item is met in the loop; the total below is what
        // shows that exactly one item is disabled.
        if (i["id"] == "selection.manage") EXPECT_EQ(i.value("disabled", false), true);
        if (i["id"] == "account.view") EXPECT_FALSE(i.contains("disabled"));
        // A missing flag reads as false and adds 0; a true one adds 1.
        disabled += i.value("disabled", false);
      }
  EXPECT_EQ(disabled, 1);
}

TEST_F(Roles, PolicySaveKeepsBuiltInRolesAndUnknownKeysAndRefusesKeysBeyondTheCompanyOrTheCaller) {
  auto c = signedIn("merchant");
  sql([](store::Db& db) {
    store::exec(db, "DELETE FROM tenant_permissions WHERE tenant_id = 't_xinghe' AND permission = 'selection.manage'");
    // A key the role had before the company lost it stays through saves.
    store::exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES ('t_xinghe', 'r_xinghe_viewer', 'legacy.key')");
  });
  // Starts from the stored map, so the other roles are sent back unchanged and only the entries
  // edited below differ.
  auto all = policies(c);
  all["r_xinghe_viewer"] = {"account.view", "legacy.key", "account.export"};
  // The ids of built-in roles are dropped from the save without an error: the answer is 200 and
  // does not contain them.
  all["tenant_admin"] = {"platform.tenants.manage"};
  all["super_admin"] = {"everything"};
  auto r = put(c, "/api/v1/role-permissions", {{"policies", all}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // Keys come back in alphabetical order, not in the order sent, so the expected list is sorted as
  // well.
  EXPECT_EQ(r.body["policies"]["r_xinghe_viewer"], json({"account.export", "account.view", "legacy.key"}));
  EXPECT_FALSE(r.body["policies"].contains("tenant_admin"));
  EXPECT_FALSE(r.body["policies"].contains("super_admin"));

  // A key the company may not use is a validation error, while a role outside the company is
  // simply not found.
  struct Case { const char* what; json policy; int status; const char* code; };
  const Case cases[] = {
      {"a key the company lacks", {{"r_xinghe_viewer", {"account.view", "selection.manage"}}}, 422, "VALIDATION_ERROR"},
      {"a platform key", {{"r_xinghe_viewer", {"platform.tenants.view"}}}, 422, "VALIDATION_ERROR"},
      {"a role of another company", {{"r_yunfan_stock", {"account.view"}}}, 404, "NOT_FOUND"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    expectError(put(c, "/api/v1/role-permissions", {{"policies", k.policy}}), k.status, k.code);
  }
  EXPECT_EQ(policies(c)["r_xinghe_viewer"], json({"account.export", "account.view", "legacy.key"})) << "refusals change nothing";

  // A role manager without a key cannot hand it out, yet may keep or remove it where others hold it.
  sql([](store::Db& db) {
    // Gives the seller's role the right to edit roles, but not account.cost.
    store::exec(db, "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) VALUES ('t_xinghe', 'r_xinghe_seller', 'roles.manage')");
  });
  auto seller = signedIn("seller");
  // The refusal here is 403 and not 422: the limit is what the caller holds, not what the company
  // holds.
  expectError(put(seller, "/api/v1/role-permissions", {{"policies", {{"r_xinghe_viewer", {"account.view", "account.cost"}}}}}), 403,
              "FORBIDDEN");
  // The same caller may save a shorter list; this drops the keys account.export and legacy.key
  // from the role.
  EXPECT_EQ(put(seller, "/api/v1/role-permissions", {{"policies", {{"r_xinghe_viewer", {"account.view"}}}}}).status, 200);
}

TEST_F(Roles, RoleWritesCheckTheirFieldsAndADeleteWaitsUntilNobodyHoldsTheRole) {
  auto c = signedIn("merchant");
  auto created = c.postJson("/api/v1/role-permissions/roles", {{"name", "  质检  "}, {"description", "检查账号"}});
  ASSERT_EQ(created.status, 201) << created.raw;
  // Spaces around the name are removed before it is stored.
  EXPECT_EQ(created.body["name"], "质检");
  const std::string id = created.body["id"];
  // The new role is in the map at once, with an empty list and not a missing entry.
  EXPECT_EQ(policies(c)[id], json::array()) << "a new role grants nothing";

  struct Case { json body; const char* what; };
  // A name of spaces only is empty once trimmed. 123 ASCII letters are over the limit whether 40
  // is counted in characters or as 120 bytes of three-byte characters.
  const Case bad[] = {{{{"name", "   "}}, "blank name"},
                      {{{"name", std::string(41 * 3, 'a')}}, "name over 40"},
                      {{{"name", "x"}, {"description", std::string(201, 'a')}}, "description over 200"}};
  for (auto& k : bad) {
    SCOPED_TRACE(k.what);
    expectError(c.postJson("/api/v1/role-permissions/roles", k.body), 422, "VALIDATION_ERROR");
  }

  auto off = patch(c, "/api/v1/role-permissions/roles/" + id, {{"enabled", false}});
  ASSERT_EQ(off.status, 200) << off.raw;
  // Only enabled was sent, so name and description must keep their values: fields left out of a
  // PATCH are not cleared.
  EXPECT_EQ(off.body, json({{"id", id}, {"name", "质检"}, {"description", "检查账号"}, {"enabled", false}}));

  // clerk holds the viewer role: it stays until clerk no longer does.
  expectError(c.send("DELETE", "/api/v1/role-permissions/roles/r_xinghe_viewer"), 409, "ROLE_IN_USE");
  // Removes the memberships directly in storage, so that the repeated delete differs from the
  // refused one only in that nobody holds the role.
  sql([](store::Db& db) { store::exec(db, "DELETE FROM membership_roles WHERE role_id = 'r_xinghe_viewer'"); });
  EXPECT_EQ(c.send("DELETE", "/api/v1/role-permissions/roles/r_xinghe_viewer").status, 204);
  // The deleted role must also be gone from the policy map.
  EXPECT_FALSE(policies(c).contains("r_xinghe_viewer"));
}

TEST_F(Roles, OrderTakesTheCompleteListOnly) {
  auto c = signedIn("merchant");
  // The list must name each of the company's three roles; the answer then returns them in the new
  // order.
  auto r = put(c, "/api/v1/role-permissions/order", {{"order", {"r_xinghe_seller", "r_xinghe_viewer", "r_xinghe_sales"}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["roles"][0]["id"], "r_xinghe_seller");
  EXPECT_EQ(r.body["roles"][2]["id"], "r_xinghe_sales");
  // One list lacks a role and the other has one too many, from another company. Both count as
  // stale, as they would if roles had changed since the caller loaded the list.
  for (json order : {json({"r_xinghe_seller", "r_xinghe_viewer"}),
                     json({"r_xinghe_seller", "r_xinghe_viewer", "r_xinghe_sales", "r_yunfan_stock"})})
    expectError(put(c, "/api/v1/role-permissions/order", {{"order", order}}), 409, "ROLE_ORDER_STALE");
}

TEST_F(Roles, AnotherCompanysRolesAreOutOfReachAndTheEditorNeedsRolesManage) {
  auto c = signedIn("merchant");
  // The answer is not found and not forbidden, though the merchant may edit roles in their own
  // company.
  expectError(patch(c, "/api/v1/role-permissions/roles/r_yunfan_stock", {{"name", "改名"}}), 404, "NOT_FOUND");
  expectError(c.send("DELETE", "/api/v1/role-permissions/roles/r_yunfan_stock"), 404, "NOT_FOUND");
  auto clerk = signedIn("clerk");
  // The clerk is signed in but lacks roles.manage, and so may not even read the editor's data.
  expectError(clerk.get("/api/v1/role-permissions"), 403, "FORBIDDEN");
}

TEST_F(Roles, APolicyChangeReachesTheRoleHoldersAtTheirNextCall) {
  auto c = signedIn("merchant");
  // Signs in before the change and keeps this session throughout, so the rights must be worked out
  // at each call and not fixed at sign-in.
  auto clerk = signedIn("clerk");
  // The starting point: without this refusal the 200 below would prove nothing about the change.
  EXPECT_EQ(clerk.get("/api/v1/departments").status, 403);
  auto all = policies(c);
  all["r_xinghe_viewer"] = {"account.view", "departments.view"};
  ASSERT_EQ(put(c, "/api/v1/role-permissions", {{"policies", all}}).status, 200);
  EXPECT_EQ(clerk.get("/api/v1/departments").status, 200);
  // Disabling leaves the role assigned to the clerk and its policy untouched; only its effect
  // ends.
  ASSERT_EQ(patch(c, "/api/v1/role-permissions/roles/r_xinghe_viewer", {{"enabled", false}}).status, 200);
  EXPECT_EQ(clerk.get("/api/v1/departments").status, 403) << "a disabled role grants nothing";
}

}  // namespace
}  // namespace qc::test
