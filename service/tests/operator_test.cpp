// The operator's console: editions and plans, tenants through their whole life (creation, edits,
// subscription on the service clock, permissions, delete and purge) and the limits a subscription sets.
#include <atomic>
#include <set>
#include <thread>

#include "fixture.h"
#include "inventory_helpers.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

// Exercises the operator's calls over HTTP and checks what they do to the demo tenants, to newly
// created ones and to the database. The free functions build complete valid request bodies, of
// which a test alters the part it is about. The fixture's helpers read the outcome back: from the
// tenant list, as an expiry in seconds, or as a count in SQL. Several tests let the operator
// change a tenant and then watch the effect through a session of that tenant's own user. Times are
// seconds on the service clock, which one test moves forward, and kDay is one day of them.
constexpr std::int64_t kDay = 86400;

// A limit of -1 means unlimited. Storage is given in MiB but must be whole GiB, so 2048 is
// accepted and 1000 is not. Screenshots and listings are on; a test that wants them off changes
// the returned object.
json entitlements(std::int64_t employees, std::int64_t accounts, std::int64_t storage, bool product = true) {
  return {{"employeeLimit", employees}, {"accountLimit", accounts}, {"storageLimitMiB", storage},
          {"screenshots", true},        {"listings", true},         {"publicProduct", product}};
}

// Valid as it stands, with a limit of three employees. The password holds non-ASCII characters, so
// its length in bytes (17) differs from its length in characters (9).
json newTenant(const std::string& login, const std::string& planId = "standard_monthly") {
  return {{"authorizationType", "saas"}, {"customerService", false}, {"enabled", true},
          {"entitlements", entitlements(3, 100, 2048)}, {"licensedVersion", ""}, {"loginPassword", "初始密码-2026"},
          {"loginUsername", login}, {"maintenanceExpiresAt", ""}, {"name", "测试商行"}, {"planId", planId},
          {"softwareExpiresAt", ""}};
}

// Only the login varies, which lets the limit test post six distinct accounts at the same time.
json wzryAccount(const std::string& login) {
  return {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"}, {"loginAccount", login},
          {"uid", ""}, {"password", "pw-1"}, {"realNameStatus", "可二次"}, {"costPrice", ""}, {"sellingPrice", ""},
          {"negotiable", true}, {"recoveryEmployeeId", ""}, {"recoveryChannelId", "__none"}, {"recoveryPaidAt", ""},
          {"distributionTagId", ""}, {"tagIds", json::array()}, {"boundPhone", ""}, {"rebindAt", ""},
          {"sellerPhone", ""}, {"notes", ""}, {"productTitle", ""}, {"productDescription", ""},
          {"gameAttributes", {{"def-wzry-vip", 3}}}};
}

class Operator : public ServiceTest {
 protected:
  Reply put(Client& c, const std::string& path, const json& body) { return c.send("PUT", path, body.dump(), "application/json"); }
  Reply patchSealed(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, c.seal(body), "application/jose");
  }
  // Fetches the list again at each call, so the result shows the state after the latest change. A
  // tenant that is not listed gives null, which the deletion test relies on.
  json tenant(Client& c, const std::string& id) {
    const json list = c.get("/api/v1/saas/tenants").body;
    for (auto& t : list["items"])
      if (t["id"] == id) return t;
    return nullptr;
  }
  // Gives seconds, comparable with the service clock. Text that does not parse gives 0, so a
  // missing date shows up as a failed comparison and not as a crash on the empty optional.
  std::int64_t expiry(Client& c, const std::string& id) {
    auto t = tenant(c, id);
    auto at = util::parseIsoTime(t["subscription"]["expiresAt"].get<std::string>());
    return at ? *at : 0;
  }
  // Takes a query with one placeholder and returns the first column of its first row, so it suits
  // COUNT queries.
  std::int64_t count(const std::string& sql, const std::string& bind) {
    std::int64_t n = 0;
    sql_([&](store::Db& db) {
      auto st = store::query(db, sql, bind);
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  }
  // Inside count() the parameter named sql hides the inherited method of that name; this wrapper
  // makes the method reachable there.
  template <class Fn>
  void sql_(Fn&& fn) {
    sql(std::forward<Fn>(fn));
  }
};

TEST_F(Operator, PlansAndEditionsAreServedAndTheirRangesHold) {
  auto op = signedIn("operator");
  auto plans = op.get("/api/v1/saas/plans");
  ASSERT_EQ(plans.status, 200) << plans.raw;
  ASSERT_EQ(plans.body["items"].size(), 13u);
  EXPECT_EQ(plans.body["items"][0]["id"], "free");
  auto editions = op.get("/api/v1/saas/edition-entitlements").body;
  for (const char* e : {"free", "standard", "professional", "flagship"}) EXPECT_TRUE(editions.contains(e)) << e;

  struct Case { const char* what; json record; int status; };
  // The cases run in order against one record, so a refused case must leave the last accepted one
  // in place. The storage bound lies between 976562 * 1024 = 999,999,488 MiB and 976563 * 1024 =
  // 1,000,000,512 MiB.
  const Case cases[] = {
      {"unlimited", entitlements(-1, -1, -1), 204},
      {"the maximum", entitlements(1000000000, 1000000000, 976562 * 1024), 204},
      {"zero", entitlements(0, 10, 1024), 422},
      {"below -1", entitlements(-2, 10, 1024), 422},
      {"one above the maximum", entitlements(10, 1000000001, 1024), 422},
      {"976,563 GiB", entitlements(10, 10, std::int64_t{976563} * 1024), 422},
      {"not a whole GiB", entitlements(10, 10, 1000), 422},
  };
  for (auto& c : cases) {
    auto r = put(op, "/api/v1/saas/edition-entitlements/standard", c.record);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
  }
  auto refused = put(op, "/api/v1/saas/edition-entitlements/standard", entitlements(10, 10, std::int64_t{976563} * 1024));
  EXPECT_NE(refused.body.value("message", "").find("976,562 GiB"), std::string::npos) << refused.raw;
  // The second case was the last one accepted, so its values must still be stored after the five
  // refusals in the table and the repeated one above.
  EXPECT_EQ(op.get("/api/v1/saas/edition-entitlements").body["standard"], entitlements(1000000000, 1000000000, 976562 * 1024))
      << "a refused record stores nothing";

  // Prices: every plan sent, a price left empty stored as null; a price beyond ¥1,000,000 refused.
  json items = plans.body["items"];
  // Prices are whole cents, so 9999 is ¥99.99. The discount is in hundredths of a percent, so 8500
  // is 85%.
  items[1]["priceCents"] = 9999;
  items[1]["discountBasisPoints"] = 8500;
  items[2]["priceCents"] = nullptr;
  auto saved = put(op, "/api/v1/saas/plans", {{"items", items}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body["items"][1]["priceCents"], 9999);
  EXPECT_TRUE(op.get("/api/v1/saas/plans").body["items"][2]["priceCents"].is_null());
  // One cent above the maximum of 100,000,000 cents.
  items[3]["priceCents"] = 100000001;
  EXPECT_EQ(put(op, "/api/v1/saas/plans", {{"items", items}}).status, 422);
  // Leaving plans out is refused, so a caller cannot use this route to update a single plan.
  json some = json::array({items[0]});
  EXPECT_EQ(put(op, "/api/v1/saas/plans", {{"items", some}}).status, 422) << "every plan is sent";

  json offer = op.get("/api/v1/saas/deployment-offer").body;
  offer["title"] = "";
  EXPECT_EQ(put(op, "/api/v1/saas/deployment-offer", offer).status, 422);
  offer["title"] = "私有化部署";
  offer["editions"][0]["items"][0]["priceCents"] = 12345;
  auto o = put(op, "/api/v1/saas/deployment-offer", offer);
  ASSERT_EQ(o.status, 200) << o.raw;
  EXPECT_EQ(op.get("/api/v1/saas/deployment-offer").body["editions"][0]["items"][0]["priceCents"], 12345);

  json boundary = op.get("/api/v1/saas/data-boundary").body;
  // Spaces alone count as empty, while a line break inside the text is kept, as the next request
  // shows.
  boundary["saasDescription"] = "  ";
  EXPECT_EQ(put(op, "/api/v1/saas/data-boundary", boundary).status, 422);
  boundary["saasDescription"] = "第一行\n第二行";
  EXPECT_EQ(put(op, "/api/v1/saas/data-boundary", boundary).body["saasDescription"], "第一行\n第二行");

  auto found = op.get("/api/v1/saas/search?q=" + enc("标准版"));
  ASSERT_EQ(found.status, 200) << found.raw;
  EXPECT_GT(found.body["plans"]["total"].get<int>(), 0) << found.raw;
}

TEST_F(Operator, EditionEditsLeaveExistingTenantsAsTheyWere) {
  auto op = signedIn("operator");
  // t_yunfan is on the professional edition, whose defaults are cut to one employee and one
  // account below. If a tenant read its limits from the edition instead of holding its own, this
  // snapshot would no longer match.
  const json before = tenant(op, "t_yunfan")["entitlements"];
  ASSERT_EQ(put(op, "/api/v1/saas/edition-entitlements/professional", entitlements(1, 1, 1024)).status, 204);
  EXPECT_EQ(tenant(op, "t_yunfan")["entitlements"], before);
}

TEST_F(Operator, ACreatedTenantsAdministratorSignsInAndMeetsItsLimits) {
  auto op = signedIn("operator");
  auto r = op.postSealed("/api/v1/saas/tenants", newTenant("shop.admin"));
  ASSERT_EQ(r.status, 201) << r.raw;
  const std::string id = r.body["id"];
  // rfind with position 0 can only match at the start, so this checks that the code begins with T.
  EXPECT_EQ(r.body["code"].get<std::string>().rfind("T", 0), 0u) << r.raw;
  EXPECT_EQ(r.body["loginUsername"], "shop.admin");
  EXPECT_EQ(r.body["subscription"]["planId"], "standard_monthly");
  EXPECT_EQ(r.body["entitlements"], entitlements(3, 100, 2048));
  EXPECT_FALSE(r.body.contains("bindingCode")) << "shown only with the customer-service system";
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_log WHERE detail LIKE ?", "%初始密码-2026%"), 0);
  // Switching the customer-service system on is what makes the binding code appear in the reply.
  // That gives the test a second secret to look for in the log.
  auto opened = patchSealed(op, "/api/v1/saas/tenants/" + id, {{"customerService", true}});
  ASSERT_EQ(opened.status, 200) << opened.raw;
  const std::string binding = opened.body.value("bindingCode", "");
  ASSERT_FALSE(binding.empty()) << opened.raw;
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_log WHERE detail LIKE ?", "%" + binding + "%"), 0) << "never logged";

  Client admin = client();
  ASSERT_EQ(admin.login("shop.admin", "初始密码-2026").status, 200);
  auto me = admin.get("/api/v1/auth/me").body;
  EXPECT_EQ(me["tenantId"], id);
  for (const char* k : {"users.manage", "roles.manage"})
    EXPECT_NE(std::find(me["permissions"].begin(), me["permissions"].end(), k), me["permissions"].end()) << k;

  // Three enabled employees fit; the fourth is refused, a disabled one is not counted until enabled.
  auto dept = admin.postJson("/api/v1/departments", {{"name", "销售部"}});
  ASSERT_EQ(dept.status, 201) << dept.raw;
  auto employee = [&](const std::string& name, bool enabled) {
    return admin.postSealed("/api/v1/employees", {{"username", name}, {"displayName", name}, {"password", "员工密码-2026"},
                                                  {"departmentId", dept.body["id"]}, {"roles", json::array()},
                                                  {"enabled", enabled}});
  };
  // The limit is 3 and the administrator already exists, yet three more fit: the administrator
  // does not use up a place.
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(employee("staff" + std::to_string(i), true).status, 201);
  auto over = employee("staff4", true);
  expectError(over, 409, "ENTITLEMENT_LIMIT");
  EXPECT_NE(over.body.value("message", "").find("3 人"), std::string::npos) << over.raw;
  // A disabled employee can be created even at the full limit. Enabling it would make four enabled
  // employees against a limit of 3, so the check has to run on that change as well as on creation.
  auto idle = employee("staff5", false);
  ASSERT_EQ(idle.status, 201) << idle.raw;
  expectError(patchSealed(admin, "/api/v1/employees/" + idle.body["id"].get<std::string>(), {{"enabled", true}}), 409,
              "ENTITLEMENT_LIMIT");

  // Lowered below what it holds, the tenant keeps its employees; only new ones are refused.
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/" + id + "/entitlements", entitlements(1, 100, 2048)).status, 204);
  EXPECT_EQ(admin.get("/api/v1/employees").status, 200);
  expectError(employee("staff6", true), 409, "ENTITLEMENT_LIMIT");
}

TEST_F(Operator, CreationRefusesBadInput) {
  auto op = signedIn("operator");
  // key names the one field that value replaces in an otherwise valid body, so a 422 can be put
  // down to that field.
  struct Case { const char* what; const char* key; json value; };
  const Case cases[] = {
      {"a login of 3 characters", "loginUsername", "abc"},
      {"a login beginning with a digit", "loginUsername", "1shop"},
      {"a password of 7 bytes", "loginPassword", "1234567"},
      {"a password of 73 bytes", "loginPassword", std::string(73, 'a')},
      {"a blank name", "name", "   "},
      {"an unknown plan", "planId", "gold_monthly"},
      {"a quota of 0", "entitlements", entitlements(0, 10, 1024)},
  };
  for (auto& c : cases) {
    json body = newTenant("shop.bad");
    body[c.key] = c.value;
    EXPECT_EQ(op.postSealed("/api/v1/saas/tenants", body).status, 422) << c.what;
  }
  json standalone = newTenant("shop.bad");
  // newTenant leaves licensedVersion empty, which is fine for saas but not for standalone.
  standalone["authorizationType"] = "standalone";
  EXPECT_EQ(op.postSealed("/api/v1/saas/tenants", standalone).status, 422) << "a standalone tenant names its version";
  // merchant belongs to another tenant, so login names are unique across the whole service and not
  // just within a tenant.
  expectError(op.postSealed("/api/v1/saas/tenants", newTenant("merchant")), 409, "USERNAME_TAKEN");
  // The body is valid but sent as plain JSON. The login password in it may only travel sealed.
  expectError(op.postJson("/api/v1/saas/tenants", newTenant("shop.plain")), 400, "SEALED_BODY_REQUIRED");
  // The refused attempts used shop.bad and shop.plain; neither may leave a user behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username LIKE ?", "shop.%"), 0);
}

TEST_F(Operator, SubscriptionsFollowTheServiceClock) {
  auto op = signedIn("operator");
  const std::int64_t t0 = svc().app().clock().now();
  auto subscribe = [&](const json& body) { return op.postJson("/api/v1/saas/tenants/t_yunfan/subscription", body); };
  // The demo expiry (30 days ahead): a renewal of one month starts from it.
  const std::int64_t old = expiry(op, "t_yunfan");
  ASSERT_GT(old, t0);
  ASSERT_EQ(subscribe({{"action", "renew"}, {"authorizationType", "saas"}, {"planId", "professional_monthly"}}).status, 204);
  const std::int64_t renewed = expiry(op, "t_yunfan");
  // A month is 28 to 31 days long depending on where it starts, so the test accepts that range.
  EXPECT_GE(renewed - old, 28 * kDay);
  EXPECT_LE(renewed - old, 31 * kDay);

  // Passed: from now.
  svc().app().clock().set(renewed + 10 * kDay);
  op = signedIn("operator");  // the old session ran out meanwhile
  ASSERT_EQ(subscribe({{"action", "renew"}, {"authorizationType", "saas"}, {"planId", "professional_quarterly"}}).status, 204);
  // The clock now stands ten days past the expiry. A quarter spans 89 days (February to April) to
  // 92 (July to September); counted from the lapsed date instead, the result would be ten days
  // shorter and fall below the range.
  const std::int64_t fromNow = expiry(op, "t_yunfan") - (renewed + 10 * kDay);
  EXPECT_GE(fromNow, 89 * kDay);
  EXPECT_LE(fromNow, 92 * kDay);

  // Another edition: renewing is refused, a change needs a policy and keeps the term.
  const std::int64_t term = expiry(op, "t_yunfan");
  EXPECT_EQ(subscribe({{"action", "renew"}, {"authorizationType", "saas"}, {"planId", "standard_monthly"}}).status, 422);
  auto noPolicy = subscribe({{"action", "change"}, {"authorizationType", "saas"}, {"planId", "standard_monthly"}});
  EXPECT_EQ(noPolicy.status, 422);
  EXPECT_NE(noPolicy.body.value("message", "").find("请确认保留当前权益或应用版本默认权益"), std::string::npos);
  // These values differ from the defaults set for the standard edition further down. That way the
  // test can tell limits that were preserved from limits that were applied.
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/t_yunfan/entitlements", entitlements(7, 70, 7168, false)).status, 204);
  ASSERT_EQ(subscribe({{"action", "change"}, {"authorizationType", "saas"}, {"planId", "standard_monthly"},
                       {"entitlementPolicy", "preserve"}}).status, 204);
  auto t = tenant(op, "t_yunfan");
  EXPECT_EQ(t["subscription"]["edition"], "standard");
  EXPECT_EQ(expiry(op, "t_yunfan"), term);
  EXPECT_EQ(t["entitlements"], entitlements(7, 70, 7168, false));

  // Apply: the edition's defaults, the product display switch kept.
  ASSERT_EQ(put(op, "/api/v1/saas/edition-entitlements/standard", entitlements(5, 50, 5120, true)).status, 204);
  // The edition's defaults have the product display on and the tenant has it off. The result must
  // take the three numbers from the edition and the switch from the tenant.
  ASSERT_EQ(subscribe({{"action", "apply"}, {"authorizationType", "saas"}, {"planId", "standard_annual"},
                       {"entitlementPolicy", "defaults"}}).status, 204);
  EXPECT_EQ(tenant(op, "t_yunfan")["entitlements"], entitlements(5, 50, 5120, false));
  // Even a move to an annual plan leaves the expiry where it was; of the actions tried here, only
  // renew moves it.
  EXPECT_EQ(expiry(op, "t_yunfan"), term);

  // Without any term (the standalone demo), a change is refused back to SaaS; standalone fields are kept.
  EXPECT_EQ(op.postJson("/api/v1/saas/tenants/t_haoyue/subscription",
                        {{"action", "change"}, {"authorizationType", "saas"}, {"planId", "standard_monthly"},
                         {"entitlementPolicy", "preserve"}}).status, 409);
  // The standalone form is sent without an action. An empty software expiry is a valid value and
  // must come back empty.
  ASSERT_EQ(op.postJson("/api/v1/saas/tenants/t_haoyue/subscription",
                        {{"authorizationType", "standalone"}, {"licensedVersion", "4.0"}, {"softwareExpiresAt", ""},
                         {"maintenanceExpiresAt", "2027-06-30T16:00:00Z"}}).status, 204);
  auto h = tenant(op, "t_haoyue")["subscription"];
  EXPECT_EQ(h["licensedVersion"], "4.0");
  EXPECT_EQ(h["softwareExpiresAt"], "");
  EXPECT_EQ(h["maintenanceExpiresAt"], "2027-06-30T16:00:00Z");
}

TEST_F(Operator, DemoTenantsCoverTheListsCases) {
  auto op = signedIn("operator");
  // Seeded in one go: 星河 runs out in 10 days, 云帆 in exactly 30, 清风 three days ago.
  const auto xinghe = expiry(op, "t_xinghe");
  // Comparing expiries with each other keeps the test independent of the moment of seeding: 30 -
  // 10 = 20 days, and 10 + 3 = 13 days.
  EXPECT_EQ(expiry(op, "t_yunfan") - xinghe, 20 * kDay);
  EXPECT_EQ(xinghe - expiry(op, "t_qingfeng"), 13 * kDay);
  EXPECT_EQ(tenant(op, "t_haoyue")["subscription"]["softwareExpiresAt"], "");
  // An empty list and a missing one differ: the empty list grants nothing, while a missing key
  // stands for the full catalogue, as the narrowing test below shows.
  EXPECT_EQ(tenant(op, "t_qingfeng")["permissions"], json::array());
  EXPECT_FALSE(tenant(op, "t_haoyue").contains("permissions"));
  EXPECT_TRUE(tenant(op, "t_xinghe").contains("bindingCode"));
}

TEST_F(Operator, ADisabledTenantsUserIsRefusedAtTheNextCall) {
  auto op = signedIn("operator");
  // This session is opened before the tenant is disabled, so the 401 below concerns a session that
  // worked a moment ago.
  auto merchant = signedIn("merchant");
  ASSERT_EQ(merchant.get("/api/v1/auth/me").status, 200);
  ASSERT_EQ(patchSealed(op, "/api/v1/saas/tenants/t_xinghe", {{"enabled", false}}).status, 200);
  EXPECT_EQ(merchant.get("/api/v1/game-accounts").status, 401);
  ASSERT_EQ(patchSealed(op, "/api/v1/saas/tenants/t_xinghe", {{"enabled", true}, {"name", "星河数码（新）"}}).status, 200);
  EXPECT_EQ(tenant(op, "t_xinghe")["name"], "星河数码（新）");
}

TEST_F(Operator, NarrowingTenantPermissionsNarrowsItsRolesAndWideningRestoresThem) {
  auto op = signedIn("operator");
  auto seller = signedIn("seller");
  // Asks the service again each time through the same session, so a change must take effect
  // without a new sign-in.
  auto has = [&](const std::string& key) {
    auto p = seller.get("/api/v1/auth/me").body["permissions"];
    return std::find(p.begin(), p.end(), key) != p.end();
  };
  ASSERT_TRUE(has("account.sell"));
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/t_xinghe/permissions", {{"permissions", {"dashboard.view"}}}).status, 204);
  EXPECT_FALSE(has("account.sell"));
  EXPECT_TRUE(has("account.view")) << "the workbench brings the account list";
  const json held = tenant(op, "t_xinghe")["permissions"];
  // One key was sent and two are stored: account.view is added because dashboard.view needs it.
  // Sets are compared so that the order does not matter.
  EXPECT_EQ(std::set<std::string>(held.begin(), held.end()), (std::set<std::string>{"account.view", "dashboard.view"}));
  auto all = op.get("/api/v1/saas/tenant-permissions");
  ASSERT_EQ(all.status, 200) << all.raw;
  // Collects the ids of the whole catalogue, since granting every key is what lifts the
  // restriction again.
  json keys = json::array();
  for (auto& s : all.body["catalog"])
    for (auto& p : s["pages"])
      for (auto& i : p["items"]) keys.push_back(i["id"]);
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/t_xinghe/permissions", {{"permissions", keys}}).status, 204);
  // Nobody edited the role in between, so its own grants must have outlived the narrowing.
  EXPECT_TRUE(has("account.sell"));
  EXPECT_FALSE(tenant(op, "t_xinghe").contains("permissions"));
  // Keys of the platform workspace cannot be granted to a tenant.
  EXPECT_EQ(put(op, "/api/v1/saas/tenants/t_xinghe/permissions", {{"permissions", {"platform.tenants.view"}}}).status, 422);
}

TEST_F(Operator, DeleteAndPurgeCheckTheNameAndTheOperatorsPassword) {
  auto op = signedIn("operator");
  auto merchant = signedIn("merchant");
  const std::string path = "/api/v1/saas/tenants/t_xinghe/";
  expectError(op.postSealed(path + "delete", {{"confirmName", "星河数码科技有限公司"}, {"password", "wrong-password"}}), 422,
              "WRONG_PASSWORD");
  // The last character of the name is missing while the password is right, so the refusal comes
  // from the name.
  EXPECT_EQ(op.postSealed(path + "delete", {{"confirmName", "星河数码科技有限公"}, {"password", kDemoPassword}}).status, 422);
  // Purging requires an earlier delete: with the right name and password, a tenant that is still
  // active is answered as not found.
  expectError(op.postSealed(path + "purge", {{"confirmName", "星河数码科技有限公司"}, {"password", kDemoPassword}}), 404,
              "NOT_FOUND");
  // Gives the tenant a write of its own before it is deleted, ahead of the check below that its
  // log entries remain.
  ASSERT_EQ(merchant.postJson("/api/v1/departments", {{"name", "留痕部"}}).status, 201);
  // Spaces around the confirmed name are ignored.
  auto gone = op.postSealed(path + "delete", {{"confirmName", "  星河数码科技有限公司 "}, {"password", kDemoPassword}});
  ASSERT_EQ(gone.status, 204) << gone.raw;
  EXPECT_EQ(merchant.get("/api/v1/auth/me").status, 401) << "the tenant's sessions end";
  EXPECT_EQ(client().login("merchant").status, 403);
  EXPECT_TRUE(tenant(op, "t_xinghe").is_null());
  auto deleted = op.get("/api/v1/saas/tenants/deleted").body["items"];
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]["deletedBy"], "平台超管");

  expectError(op.postSealed(path + "purge", {{"confirmName", "星河数码科技有限公司"}, {"password", "nope-nope"}}), 422,
              "WRONG_PASSWORD");
  auto purged = op.postSealed(path + "purge", {{"confirmName", "星河数码科技有限公司"}, {"password", kDemoPassword}});
  ASSERT_EQ(purged.status, 204) << purged.raw;
  sql([](store::Db& db) {
    // The tables are looked up in the schema instead of being listed here, so a new table with a
    // tenant_id column is checked without a change to this test. Each engine needs its own query.
    const bool pg = db.engine() == store::Engine::PostgreSQL;
    std::vector<std::string> tables;
    auto st = store::query(db, pg ? "SELECT table_name FROM information_schema.columns WHERE table_schema = current_schema() "
                                    "AND column_name = 'tenant_id'"
                                  : "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) p WHERE m.type = 'table' "
                                    "AND p.name = 'tenant_id'");
    while (st.executeStep()) tables.push_back(st.getColumn(0).getString());
    // Guards against a lookup that finds next to nothing, in which case the loop below would pass
    // without checking anything.
    ASSERT_GT(tables.size(), 10u);
    for (auto& t : tables) {
      // A table name cannot be bound as a parameter, so it is put into the text as a quoted
      // identifier.
      auto n = store::query(db, "SELECT COUNT(*) FROM \"" + t + "\" WHERE tenant_id = 't_xinghe'");
      n.executeStep();
      if (t == "operation_log") EXPECT_GT(n.getColumn(0).getInt64(), 0) << "the log stays";
      else EXPECT_EQ(n.getColumn(0).getInt64(), 0) << t;
    }
    auto purgeLog = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE action = 'tenant.purge' AND target = 't_xinghe'");
    purgeLog.executeStep();
    EXPECT_EQ(purgeLog.getColumn(0).getInt64(), 1);
    // The loop above finds tables by a column named tenant_id; these two queries identify their
    // rows by username and by id instead.
    for (const char* sql : {"SELECT COUNT(*) FROM users WHERE username IN ('merchant', 'clerk', 'seller')",
                            "SELECT COUNT(*) FROM tenants WHERE id = 't_xinghe'"}) {
      auto n = store::query(db, sql);
      n.executeStep();
      EXPECT_EQ(n.getColumn(0).getInt64(), 0) << sql;
    }
    // multi works for 云帆 too: kept, at home there now.
    auto m = store::query(db, "SELECT home_tenant_id FROM users WHERE username = 'multi'");
    ASSERT_TRUE(m.executeStep());
    EXPECT_EQ(m.getColumn(0).getString(), "t_yunfan");
  });
  EXPECT_EQ(client().login("multi").status, 200);
}

TEST_F(Operator, AccountsBeyondTheLimitAreRefusedAlsoWhenCreatedTogether) {
  auto op = signedIn("operator");
  // Void accounts are left out because they do not use up the limit. Setting it to this count plus
  // two leaves room for two more, however many accounts the demo data holds.
  const std::int64_t held = count("SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ? AND account_status <> '作废号'", "t_xinghe");
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/t_xinghe/entitlements", entitlements(-1, held + 2, -1)).status, 204);
  std::atomic<int> created{0}, refused{0};
  std::vector<Client> clients;
  // Signing in happens before the threads start, and each thread gets a client of its own, so only
  // the creations compete.
  for (int i = 0; i < 6; ++i) clients.push_back(signedIn("merchant"));
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto& c = clients[static_cast<std::size_t>(i)];
      auto r = c.postSealed("/api/v1/game-accounts", wzryAccount("limit-" + std::to_string(i)));
      // Other outcomes are counted nowhere, so an unexpected error makes the two totals fall short
      // of six.
      if (r.status == 201) ++created;
      else if (r.status == 409 && r.body.value("code", "") == "ENTITLEMENT_LIMIT") ++refused;
    });
  for (auto& t : threads) t.join();
  // Checking the limit and storing the account have to act as one step. If they were separate,
  // several requests could each see a free place and more than two would get through.
  EXPECT_EQ(created.load(), 2);
  EXPECT_EQ(refused.load(), 4);
}

TEST_F(Operator, SwitchesOffRefuseTheirWritesButNotTheirViews) {
  auto op = signedIn("operator");
  // The numeric limits are unlimited, so only the switches can cause the refusals below.
  json off = entitlements(-1, -1, -1, false);
  off["screenshots"] = false;
  off["listings"] = false;
  ASSERT_EQ(put(op, "/api/v1/saas/tenants/t_xinghe/entitlements", off).status, 204);
  auto merchant = signedIn("merchant");
  auto list = merchant.get("/api/v1/game-accounts?pageSize=1");
  ASSERT_EQ(list.status, 200);
  const std::string id = list.body["items"][0]["id"];
  EXPECT_EQ(merchant.get("/api/v1/game-accounts/" + id).status, 200);
  expectError(merchant.postJson("/api/v1/game-accounts/" + id + "/screenshots/order", {{"ids", json::array()}}), 403,
              "FEATURE_DISABLED");
  expectError(merchant.postJson("/api/v1/game-accounts/distribute", {{"accountIds", {id}}}), 403, "FEATURE_DISABLED");
  // The public product page is refused although it is only read, unlike the account list and the
  // account itself.
  expectError(merchant.get("/api/v1/game-accounts/" + id + "/public-product"), 403, "FEATURE_DISABLED");
}

TEST_F(Operator, EveryCallIsRefusedWithoutItsKeyAndFromATenantWorkspace) {
  auto ops = signedIn("ops");  // may view tenants and plans, nothing more
  auto merchant = signedIn("merchant");
  // viewOnly marks the calls that ops may make. sealed defaults to false, so only routes that take
  // a sealed body need to mention it.
  struct Call { const char* method; const char* path; bool viewOnly; bool sealed = false; };
  const Call calls[] = {
      {"GET", "/api/v1/saas/tenants", true},
      {"GET", "/api/v1/saas/tenants/deleted", true},
      {"GET", "/api/v1/saas/plans", true},
      {"GET", "/api/v1/saas/edition-entitlements", true},
      {"GET", "/api/v1/saas/deployment-offer", true},
      {"GET", "/api/v1/saas/data-boundary", true},
      {"POST", "/api/v1/saas/tenants", false, true},
      {"PATCH", "/api/v1/saas/tenants/t_xinghe", false, true},
      {"POST", "/api/v1/saas/tenants/t_xinghe/delete", false, true},
      {"POST", "/api/v1/saas/tenants/t_xinghe/purge", false, true},
      {"POST", "/api/v1/saas/tenants/t_xinghe/subscription", false},
      {"PUT", "/api/v1/saas/tenants/t_xinghe/entitlements", false},
      {"PUT", "/api/v1/saas/tenants/t_xinghe/permissions", false},
      {"GET", "/api/v1/saas/tenant-permissions", false},
      {"PUT", "/api/v1/saas/edition-entitlements/standard", false},
      {"PUT", "/api/v1/saas/plans", false},
      {"PUT", "/api/v1/saas/deployment-offer", false},
      {"PUT", "/api/v1/saas/data-boundary", false},
  };
  for (auto& c : calls) {
    // The writes carry an empty object. Expecting 403 for them, and not 400 or 422, shows that the
    // permission is checked before the content.
    auto send = [&](Client& who) {
      if (std::string(c.method) == "GET") return who.get(c.path);
      if (c.sealed) return who.send(c.method, c.path, who.seal(json::object()), "application/jose");
      return who.send(c.method, c.path, "{}", "application/json");
    };
    auto r = send(ops);
    if (c.viewOnly) EXPECT_EQ(r.status, 200) << c.path;
    else EXPECT_EQ(r.status, 403) << c.method << " " << c.path << ": " << r.raw;
    // The tenant's user is refused everywhere, including the reads that ops is allowed.
    EXPECT_EQ(send(merchant).status, 403) << c.path;
  }
}

}  // namespace
}  // namespace qc::test
