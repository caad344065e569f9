// The operator's platform profile, the defaults every new tenant starts with, the list of every
// tenant's game accounts and the reset that returns one account to how it came in.
#include <set>

#include "fixture.h"
#include "inventory_helpers.h"

namespace qc::test {
namespace {

// Signed-in clients send requests to the platform's endpoints, and the tests then compare what was
// answered with what was stored. row() reads one account back through the list endpoint, while
// count() and sql_() go straight to the database for facts that no answer shows. Tests that
// compare a state before and after must take the first reading before they send the call.
class PlatformProfile : public ServiceTest {
 protected:
  // Runs a query that gives one number, with at most one text parameter. An empty bind binds
  // nothing, and SQLite reads an unbound placeholder as NULL, so a query with a question mark
  // needs a non-empty value or its comparison matches no row.
  std::int64_t count(const std::string& sql, const std::string& bind = "") {
    std::int64_t n = 0;
    sql_([&](store::Db& db) {
      store::Statement st(db, sql);
      if (!bind.empty()) st.bind(1, bind);
      // The result of the step can be ignored because COUNT(*) without grouping gives one row even
      // when nothing matches.
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  }
  // Forwards to the inherited sql(). Inside count() the parameter named sql hides that function,
  // so the call has to go by another name.
  template <class Fn>
  void sql_(Fn&& fn) {
    sql(std::forward<Fn>(fn));
  }
  // Finds one account by its exact number within one tenant. The keyword only narrows the list, so
  // the loop still compares the number itself. The result is JSON null when the answered page has
  // no such row, which callers test with is_object() before they read fields.
  json row(Client& op, const std::string& tenantId, const std::string& number) {
    auto r = op.get("/api/v1/saas/platform-accounts?" + qs({{"keyword", number}, {"tenantId", tenantId}}));
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& a : r.body["items"])
      if (a["number"] == number) return a;
    return nullptr;
  }
  // A platform member with the settings and the account list but neither super nor allowed to reset.
  Client settingsMember() {
    // The keys go to the role pr_ops, not to the user, so ops receives them through its role.
    sql_([](store::Db& db) {
      for (const char* k : {"platform.settings.view", "platform.settings.manage", "platform.accounts.view"})
        store::exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_ops', ?)", std::string(k));
    });
    return signedIn("ops");
  }
};

// Builds a complete profile whose phone, WeChat and hours are acceptable. When a case is refused,
// the cause is therefore the name, the email or the one field the test has overwritten.
json profile(const std::string& name, const std::string& email, bool open = true) {
  return {{"name", name}, {"phone", "400-100-2000"}, {"wechat", "qc-kefu"}, {"email", email},
          {"hours", "9:30 - 23:30"}, {"registrationOpen", open}};
}

// Sends each boundary case to the same endpoint, then saves one valid profile and checks that the
// public endpoint and self-registration follow it.
TEST_F(PlatformProfile, ProfileLimitsAndTheEmailExpression) {
  auto op = signedIn("operator");
  struct Case { const char* what; json body; int status; };
  // Each long body is a valid profile with a single field made too long, so its 422 belongs to
  // that field.
  json longPhone = profile("晴川", "");
  longPhone["phone"] = std::string(31, '1');
  json longWechat = profile("晴川", "");
  longWechat["wechat"] = std::string(51, 'w');
  json longHours = profile("晴川", "");
  longHours["hours"] = std::string(51, 'h');
  // Each of these characters takes three bytes in UTF-8. Thirty of them are 90 bytes and must be
  // accepted, so the name's limit counts characters and not bytes.
  std::string thirty;
  for (int i = 0; i < 30; ++i) thirty += "晴";
  // The long address is 90 letters plus the 11 characters of "@qc.example", which makes 101. An
  // address without a dot after the at sign is accepted, so a host such as localhost passes.
  const Case cases[] = {
      {"a blank name", profile("   ", ""), 422},
      {"31 characters", profile(thirty + "川", ""), 422},
      {"30 characters", profile(thirty, ""), 200},
      {"no dot after the at sign", profile("晴川", "kefu@localhost"), 200},
      {"a blank before the at sign", profile("晴川", "ke fu@qc.example"), 422},
      {"no at sign", profile("晴川", "kefu.qc.example"), 422},
      {"nothing after the at sign", profile("晴川", "kefu@"), 422},
      {"nothing before the at sign", profile("晴川", "@qc.example"), 422},
      {"101 characters", profile("晴川", std::string(90, 'k') + "@qc.example"), 422},
      {"phone 31", longPhone, 422},
      {"wechat 51", longWechat, 422},
      {"hours 51", longHours, 422},
  };
  // The two accepted cases really save, so each of them replaces the profile stored before it.
  for (auto& c : cases) {
    auto r = putJson(op, "/api/v1/saas/platform-profile", c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    if (c.status == 422) expectError(r, 422, "VALIDATION_ERROR");
  }
  // What was refused stored nothing; the saved name is trimmed and public at once.
  auto saved = putJson(op, "/api/v1/saas/platform-profile", profile("  晴川测试平台 ", "kefu@qc.example", false));
  ASSERT_EQ(saved.status, 200) << saved.raw;
  EXPECT_EQ(saved.body["name"], "晴川测试平台");
  auto pub = client().get("/api/v1/public/platform-profile").body;
  // Compares the whole object, so a client that is not signed in must get the same fields and
  // values that the save answered.
  EXPECT_EQ(pub, saved.body);
  EXPECT_EQ(pub["registrationOpen"], false);
  // The loop saved two profiles and the last call a third. The check is a lower bound, counting
  // only updates logged with status 200.
  EXPECT_GE(count("SELECT COUNT(*) FROM operation_log WHERE action = 'platform-profile.update' AND status = 200"), 2);

  // The form has the same fields as the one that registers with 201 in the next test. Here
  // registrationOpen was saved as false just before, and the expected code names that switch.
  const json form = {{"companyName", "关门工作室"}, {"contactName", "钱二"}, {"phone", "13700137001"},
                     {"username", "closed.admin"}, {"password", "Closed-pass-1"}};
  expectError(client().postSealed("/api/v1/public/register", form), 403, "REGISTRATION_CLOSED");
}

// Saves the defaults first, then creates one tenant through the operator and one through
// registration, because defaults are taken over at creation. The seeded tenants serve as the
// counterexample.
TEST_F(PlatformProfile, DefaultsReachTenantsCreatedAfterwardsAndNoExistingOne) {
  auto op = signedIn("operator");
  auto got = op.get("/api/v1/saas/tenant-role-defaults");
  ASSERT_EQ(got.status, 200) << got.raw;
  // The list is sent back whole with one entry appended. Roles that return with their ids must not
  // be doubled, hence the expected size of seeded + 1.
  json roles = got.body["roles"];
  const std::size_t seeded = roles.size();
  // An empty id asks for a new one. The name has outer spaces and the permissions lack
  // account.view, and the answer is expected to differ in both.
  roles.push_back({{"id", ""}, {"name", " 客服专员 "}, {"description", "只看账号"}, {"enabled", true},
                   {"permissions", {"dashboard.view", "statistics.view"}}});
  auto put = putJson(op, "/api/v1/saas/tenant-role-defaults", {{"roles", roles}});
  ASSERT_EQ(put.status, 200) << put.raw;
  ASSERT_EQ(put.body["roles"].size(), seeded + 1);
  // The list keeps its order, so the appended role sits at index seeded, right after the ones that
  // were there.
  const json added = put.body["roles"][seeded];
  // rfind with start position 0 can match only at the beginning, so this is a test for the prefix.
  EXPECT_EQ(added["id"].get<std::string>().rfind("default-", 0), 0u) << added;
  EXPECT_EQ(added["name"], "客服专员");
  // JSON arrays compare in order, so this also fixes the sorting: two keys were sent, and three
  // come back alphabetically.
  EXPECT_EQ(added["permissions"], json({"account.view", "dashboard.view", "statistics.view"}))
      << "the workbench brings the account list";

  // Stored administrator defaults without the basic abilities still grant them.
  ASSERT_EQ(putJson(op, "/api/v1/saas/tenant-admin-defaults", {{"permissions", {"account.view", "account.create"}}}).status, 204);
  // The endpoint answers just the two stored keys, sorted. The basic abilities are not added here,
  // they appear in the rows of the new tenants below.
  EXPECT_EQ(op.get("/api/v1/saas/tenant-admin-defaults").body["permissions"], json({"account.create", "account.view"}));

  json tenant = {{"authorizationType", "saas"}, {"customerService", false}, {"enabled", true},
                 {"entitlements", {{"employeeLimit", 3}, {"accountLimit", 100}, {"storageLimitMiB", 2048},
                                   {"screenshots", true}, {"listings", true}, {"publicProduct", true}}},
                 {"licensedVersion", ""}, {"loginPassword", "初始密码-2026"}, {"loginUsername", "made.by.op"},
                 {"maintenanceExpiresAt", ""}, {"name", "运营新建商行"}, {"planId", "standard_monthly"},
                 {"softwareExpiresAt", ""}};
  auto made = op.postSealed("/api/v1/saas/tenants", tenant);
  ASSERT_EQ(made.status, 201) << made.raw;
  const json form = {{"companyName", "自助注册商行"}, {"contactName", "孙三"}, {"phone", "13700137002"},
                     {"username", "self.admin"}, {"password", "Self-pass-12"}};
  auto reg = client().postSealed("/api/v1/public/register", form);
  ASSERT_EQ(reg.status, 201) << reg.raw;

  // Both ways of creating a tenant must lead to the same roles and permissions, so one loop checks
  // them alike.
  for (const std::string& id : {made.body["id"].get<std::string>(), reg.body["tenantId"].get<std::string>()}) {
    EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_roles WHERE tenant_id = ?", id), static_cast<std::int64_t>(seeded + 1)) << id;
    // Three rows: the two keys that were sent and the account.view added when the defaults were
    // saved.
    EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_role_permissions p JOIN tenant_roles r ON r.id = p.role_id WHERE "
                    "r.tenant_id = ? AND r.name = '客服专员'",
                    id),
              3)
        << id;
    // A set makes the comparison independent of row order while still catching a key too many. The
    // expected four are the two stored defaults plus roles.manage and users.manage.
    std::set<std::string> held;
    sql_([&](store::Db& db) {
      auto st = store::query(db, "SELECT permission FROM tenant_permissions WHERE tenant_id = ?", id);
      while (st.executeStep()) held.insert(st.getColumn(0).getString());
    });
    EXPECT_EQ(held, (std::set<std::string>{"account.create", "account.view", "roles.manage", "users.manage"})) << id;
  }
  // Registration starts on the free edition with its entitlements.
  const std::string self = reg.body["tenantId"];
  auto free = op.get("/api/v1/saas/tenants").body;
  for (auto& t : free["items"])
    if (t["id"] == self) {
      EXPECT_EQ(t["subscription"]["planId"], "free");
      EXPECT_EQ(t["subscription"]["edition"], "free");
      // The operator's tenant above was given a limit of 3, so the 2 here cannot come from those
      // entitlements.
      EXPECT_EQ(t["entitlements"]["employeeLimit"], 2);
    }
  // The registered administrator signs in holding the basic abilities.
  auto admin = client();
  ASSERT_EQ(admin.login("self.admin", "Self-pass-12").status, 200);
  auto me = admin.get("/api/v1/auth/me").body;
  const auto perms = me["permissions"].get<std::vector<std::string>>();
  // users.manage is not among the stored administrator defaults. Finding it here shows that the
  // added abilities reach the session and not just the table.
  EXPECT_NE(std::find(perms.begin(), perms.end(), "users.manage"), perms.end()) << me;

  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_roles WHERE name = '客服专员' AND tenant_id IN ('t_xinghe', 't_yunfan')"), 0);
  // The seeded tenant still has as many permissions as there are tenant keys, although the
  // defaults saved above name only two.
  EXPECT_EQ(count("SELECT COUNT(*) FROM tenant_permissions WHERE tenant_id = 't_yunfan'"),
            static_cast<std::int64_t>(auth::tenantPermissionKeys().size()))
      << "existing tenants keep their permissions";
  EXPECT_GE(count("SELECT COUNT(*) FROM operation_log WHERE action IN ('tenant-defaults.roles', 'tenant-defaults.admin')"), 2);
}

// Goes from bad content sent by a super administrator to callers who may not send anything. The
// first part must expect 422 and the second 403, so that the two kinds of refusal are not
// confused.
TEST_F(PlatformProfile, ReservedIdsUnknownKeysAndCallersOtherThanTheSuperAdministratorAreRefused) {
  auto op = signedIn("operator");
  // Apart from the id the role is well formed, so the refusal is about the reserved id.
  for (const char* id : {"admin", "tenant_admin", "super_admin"}) {
    json roles = {{{"id", id}, {"name", "冒名"}, {"description", ""}, {"enabled", true}, {"permissions", json::array()}}};
    expectError(putJson(op, "/api/v1/saas/tenant-role-defaults", {{"roles", roles}}), 422, "VALIDATION_ERROR");
  }
  struct Case { const char* what; json role; };
  // The first case puts a tenant key beside a platform key: one key from outside the tenant's set
  // is enough to refuse the request.
  const Case bad[] = {
      {"an unknown key", {{"name", "甲"}, {"permissions", {"account.view", "platform.tenants.view"}}}},
      {"no name", {{"name", "  "}, {"permissions", json::array()}}},
      {"a name of 41", {{"name", std::string(41, 'n')}, {"permissions", json::array()}}},
      {"a description of 201", {{"name", "乙"}, {"description", std::string(201, 'd')}, {"permissions", json::array()}}},
      {"an id not made here", {{"id", "r_other"}, {"name", "丙"}, {"permissions", json::array()}}},
  };
  for (auto& c : bad)
    EXPECT_EQ(putJson(op, "/api/v1/saas/tenant-role-defaults", {{"roles", {c.role}}}).status, 422) << c.what;
  EXPECT_EQ(putJson(op, "/api/v1/saas/tenant-admin-defaults", {{"permissions", {"nope.key"}}}).status, 422);
  // The seeded role is still the only one, so no refused list was stored even in part.
  EXPECT_EQ(op.get("/api/v1/saas/tenant-role-defaults").body["roles"].size(), 1u) << "refusals stored nothing";

  // Settings rights without being super: the profile yes, the defaults never, the reset neither.
  auto ops = settingsMember();
  EXPECT_EQ(ops.get("/api/v1/saas/platform-profile").status, 200);
  for (const char* path : {"/api/v1/saas/tenant-role-defaults", "/api/v1/saas/tenant-admin-defaults"}) {
    expectError(ops.get(path), 403, "FORBIDDEN");
    // One body carries both roles and permissions, so it suits either path.
    expectError(putJson(ops, path, {{"roles", json::array()}, {"permissions", json::array()}}), 403, "FORBIDDEN");
  }
  EXPECT_EQ(ops.get("/api/v1/saas/platform-accounts").status, 200);
  // The reset path is built from an account that ops can see. A 403 then speaks of the caller's
  // rights and not of an account that does not exist.
  auto first = ops.get("/api/v1/saas/platform-accounts").body["items"][0];
  expectError(ops.postJson("/api/v1/saas/platform-accounts/" + first["tenantId"].get<std::string>() + "/" +
                               first["id"].get<std::string>() + "/actions/reset",
                           {{"clearTasks", true}}),
              403, "FORBIDDEN");

  // From a tenant workspace, every call of these screens is refused.
  auto m = signedIn("merchant");
  for (const char* path : {"/api/v1/saas/platform-profile", "/api/v1/saas/tenant-role-defaults",
                           "/api/v1/saas/tenant-admin-defaults", "/api/v1/saas/platform-accounts"})
    EXPECT_EQ(m.get(path).status, 403) << path;
  // An empty object has neither a name nor a list, yet the answer must be 403: the caller is
  // judged before the body.
  for (const char* path : {"/api/v1/saas/platform-profile", "/api/v1/saas/tenant-role-defaults",
                           "/api/v1/saas/tenant-admin-defaults"})
    EXPECT_EQ(putJson(m, path, json::object()).status, 403) << path;
  // The first row may belong to either tenant. The expected answer is 403 in both cases.
  EXPECT_EQ(m.postJson("/api/v1/saas/platform-accounts/t_xinghe/" + first["id"].get<std::string>() + "/actions/reset",
                       {{"clearTasks", false}})
                .status,
            403);
}

// Checks paging and filters of the list first, then the search, whose hits must lead back into
// that list.
TEST_F(PlatformProfile, TheAccountListAndTheSearchFindGameAccountsByNumberAndLogin) {
  auto op = signedIn("operator");
  auto all = op.get("/api/v1/saas/platform-accounts?pageSize=20");
  ASSERT_EQ(all.status, 200) << all.raw;
  // The items stop at the page size while total counts all matches, so the two numbers differ.
  EXPECT_EQ(all.body["items"].size(), 20u);
  EXPECT_GE(all.body["total"].get<int>(), 400);
  std::set<std::string> tenants;
  for (auto& t : all.body["tenants"]) tenants.insert(t["id"]);
  EXPECT_TRUE(tenants.count("t_xinghe") && tenants.count("t_yunfan"));
  EXPECT_FALSE(all.body["games"].empty());

  // The same number in two tenants: two rows, told apart by the tenant filter.
  auto both = op.get("/api/v1/saas/platform-accounts?keyword=A00007").body;
  // Numbers are unique only within a tenant, which is why row() asks for the tenant as well.
  EXPECT_EQ(both["total"], 2) << both;
  EXPECT_EQ(op.get("/api/v1/saas/platform-accounts?keyword=A00007&tenantId=t_yunfan").body["total"], 1);
  auto sold = op.get("/api/v1/saas/platform-accounts?status=" + enc("已售出") + "&tenantId=t_xinghe").body;
  for (auto& a : sold["items"]) EXPECT_EQ(a["status"], "已售出");

  auto found = op.get("/api/v1/saas/search?q=A00007").body["accounts"];
  ASSERT_EQ(found["total"], 2) << found;
  // Each hit's path must carry number and tenant together, since the number alone would open two
  // rows.
  std::set<std::string> paths;
  for (auto& i : found["items"]) paths.insert(i["path"]);
  EXPECT_TRUE(paths.count("/platform-accounts?keyword=A00007&tenantId=t_xinghe")) << found;
  EXPECT_TRUE(paths.count("/platform-accounts?keyword=A00007&tenantId=t_yunfan")) << found;

  const std::string login = both["items"][0]["loginAccount"];
  auto byLogin = op.get("/api/v1/saas/search?q=" + enc(login)).body["accounts"];
  bool hit = false;
  // The search was for the login, but a hit is labelled with the account's number, so the number
  // is what to look for.
  for (auto& i : byLogin["items"]) hit |= i["label"] == "A00007";
  EXPECT_TRUE(hit) << login << ": " << byLogin;
}

// The figures are read before the reset and compared afterwards with the reset's answer, the
// operator's list, the merchant's inventory and the tables.
TEST_F(PlatformProfile, AResetClearsStoreRecordsSalesAndScreenshotsAndKeepsTheAccount) {
  auto op = signedIn("operator");
  // The demo account with store records, a finished and an active task and profile pictures.
  std::string id, number;
  sql_([&](store::Db& db) {
    auto st = store::query(db,
                           "SELECT a.id, a.number FROM game_accounts a WHERE a.tenant_id = 't_xinghe' AND EXISTS (SELECT 1 "
                           "FROM account_screenshots s WHERE s.account_id = a.id AND s.purpose = 'platform_profile')");
    // A failed ASSERT leaves this lambda but not the test. The number then stays empty, and the
    // is_object() check below is what stops the run.
    ASSERT_TRUE(st.executeStep());
    id = st.getColumn(0).getString();
    number = st.getColumn(1).getString();
  });
  const json before = row(op, "t_xinghe", number);
  ASSERT_TRUE(before.is_object());
  ASSERT_GT(before["listingCount"].get<int>(), 0) << before;
  ASSERT_GT(before["activeTaskCount"].get<int>(), 0) << before;
  // There must be a finished task as well as an active one, otherwise clearing tasks would have
  // nothing to remove and the later checks would prove nothing.
  ASSERT_GT(before["taskCount"].get<int>(), before["activeTaskCount"].get<int>()) << before;
  ASSERT_EQ(before["profileScreenshotCount"], 2);
  // The whole row is kept, so any field the reset changed in the other tenant would show.
  const json twin = row(op, "t_yunfan", number);
  const std::int64_t tasksBefore = count("SELECT COUNT(*) FROM platform_tasks WHERE tenant_id = 't_xinghe'");

  auto r = op.postJson("/api/v1/saas/platform-accounts/t_xinghe/" + id + "/actions/reset", {{"clearTasks", true}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["listings"], before["listingCount"]);
  EXPECT_EQ(r.body["screenshots"], 2);
  // Only tasks that are no longer active are removed. With five tasks of which two are active, the
  // answer would be 3.
  EXPECT_EQ(r.body["tasks"].get<int>(), before["taskCount"].get<int>() - before["activeTaskCount"].get<int>());
  EXPECT_EQ(r.body["clearTasks"], true);

  const json after = row(op, "t_xinghe", number);
  EXPECT_EQ(after["status"], "待上架");
  EXPECT_EQ(after["accountStatus"], "正常");
  EXPECT_EQ(after["listingCount"], 0);
  EXPECT_EQ(after["profileScreenshotCount"], 0);
  EXPECT_EQ(after["taskCount"], before["activeTaskCount"]) << "active tasks stay";
  EXPECT_EQ(after["loginAccount"], before["loginAccount"]);
  EXPECT_EQ(row(op, "t_yunfan", number), twin) << "the other tenant's account of the same number is untouched";
  // This counts the tasks of the whole tenant and only demands that the reset adds none. The exact
  // figure for this account comes from its task items in the next check.
  EXPECT_LE(count("SELECT COUNT(*) FROM platform_tasks WHERE tenant_id = 't_xinghe'"), tasksBefore);
  EXPECT_EQ(count("SELECT COUNT(*) FROM platform_task_items WHERE account_id = ?", id), before["activeTaskCount"].get<int>())
      << "the active tasks hold one item each for it";

  // The tenant's own inventory agrees: the detail, the list filters and the password.
  auto m = signedIn("merchant");
  auto detail = m.get("/api/v1/game-accounts/" + id).body;
  EXPECT_EQ(detail["account"]["status"], "待上架") << detail;
  EXPECT_TRUE(detail["screenshots"].empty()) << detail["screenshots"];
  EXPECT_TRUE(detail["listings"].empty()) << detail["listings"];
  auto waiting = m.get("/api/v1/game-accounts?" + qs({{"status", "待上架"}, {"q", number}, {"pageSize", "100"}})).body;
  EXPECT_EQ(numbers(waiting), std::vector<std::string>{number});
  // The account must have left every later stage of the sale, so a filter that still finds it
  // would be reading records the reset should have cleared.
  for (const char* s : {"已上架", "出售中", "已售出"})
    EXPECT_TRUE(numbers(m.get("/api/v1/game-accounts?" + qs({{"status", s}, {"q", number}})).body).empty()) << s;
  // Credentials refer to the account by its rid while the test knows its id, hence the join. The
  // login must survive the reset.
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_account_credentials c JOIN game_accounts a ON a.rid = c.account_rid WHERE "
                  "a.id = ?",
                  id),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM operation_log WHERE action = 'platform-account.reset' AND target = ?", id), 1);

  // A sold account without its tasks cleared: the sale goes, every task stays.
  std::string soldId, soldNumber;
  // The status alone is not enough, the account needs a sales order so that there is a sale to
  // remove. Ordering by number keeps the choice the same on each run.
  sql_([&](store::Db& db) {
    auto st = store::query(db,
                           "SELECT a.id, a.number FROM game_accounts a WHERE a.tenant_id = 't_xinghe' AND a.status = "
                           "'已售出' AND EXISTS (SELECT 1 FROM sales_orders o WHERE o.account_rid = a.rid) ORDER BY a.number");
    ASSERT_TRUE(st.executeStep());
    soldId = st.getColumn(0).getString();
    soldNumber = st.getColumn(1).getString();
  });
  const json soldBefore = row(op, "t_xinghe", soldNumber);
  auto kept = op.postJson("/api/v1/saas/platform-accounts/t_xinghe/" + soldId + "/actions/reset", {{"clearTasks", false}});
  ASSERT_EQ(kept.status, 200) << kept.raw;
  // With clearTasks false nothing is counted as removed, and the list must show the same task
  // count as before.
  EXPECT_EQ(kept.body["tasks"], 0);
  EXPECT_EQ(row(op, "t_xinghe", soldNumber)["taskCount"], soldBefore["taskCount"]);
  EXPECT_EQ(count("SELECT COUNT(*) FROM sales_orders o JOIN game_accounts a ON a.rid = o.account_rid WHERE a.id = ?", soldId), 0);
  auto soldDetail = m.get("/api/v1/game-accounts/" + soldId).body;
  EXPECT_EQ(soldDetail["account"]["status"], "待上架");
  EXPECT_TRUE(numbers(m.get("/api/v1/game-accounts?" + qs({{"status", "已售出"}, {"q", soldNumber}})).body).empty());

  // The id belongs to 星河, so under the other tenant's path it must not be found: the lookup takes
  // tenant and id together.
  expectError(op.postJson("/api/v1/saas/platform-accounts/t_yunfan/" + id + "/actions/reset", {{"clearTasks", true}}), 404,
              "NOT_FOUND");
}

}  // namespace
}  // namespace qc::test
