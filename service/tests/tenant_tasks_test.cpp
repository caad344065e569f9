// The operator's cross-company tasks and the login machines' logs: reissue rules, the upload switch
// on the clock, file expiry, file names checked against the tenant's own list, secrets redacted,
// and the keys and workspace every call needs.
#include "fixture.h"

using namespace qc::test;
using qc::store::exec;
using qc::store::query;

namespace {

const std::string kBase = "/api/v1/saas/tenant-tasks";

// Test bodies mostly act as the operator through kBase, while the helpers prepare the data through
// the /__test routes. Setup and check share the order of accounts(), so a state given to taskWith
// can be found again by position.
class TenantTasks : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    control("/jobs", {{"paused", true}});
  }
  void TearDown() override { control("/jobs", {{"paused", false}}); }
  // With expect left at 0, a status below 300 is accepted. Another value demands exactly that
  // status, which lets a test ask for a refusal such as 409.
  json control(const std::string& path, const json& body, int expect = 0) {
    auto r = client().postJson("/__test" + path, body);
    if (expect) EXPECT_EQ(r.status, expect) << path << ": " << r.raw;
    else EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }
  // The order by number is the same on each call, so accounts(2) after taskWith with two states
  // returns the two accounts used there, in the same positions.
  std::vector<std::string> accounts(int n) {
    std::vector<std::string> out;
    sql([&](qc::store::Db& db) {
      auto st = query(db,
                      "SELECT a.id FROM game_accounts a JOIN game_account_listings l ON l.account_rid = a.rid WHERE "
                      "a.tenant_id = 't_xinghe' AND l.store_id = 'st_xh_px' ORDER BY a.number DESC LIMIT ?",
                      n);
      while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    });
    return out;
  }
  // A task whose items end in the given states, in the flagship store.
  std::string taskWith(const std::string& type, const std::vector<std::string>& states) {
    // One account is needed per state, since the loop below indexes both lists with i. The store
    // must therefore have at least as many listed accounts as there are states.
    const auto acc = accounts(int(states.size()));
    const std::string id =
        control("/tasks", {{"tenantId", "t_xinghe"}, {"type", type}, {"accountIds", acc}, {"storeIds", {"st_xh_px"}}})["id"];
    for (std::size_t i = 0; i < states.size(); ++i)
      control("/tasks/" + id + "/items", {{"accountId", acc[i]}, {"status", states[i]}, {"message", "平台返回失败"}});
    return id;
  }
  json itemStates(const std::string& id) {
    // Maps each account id to a pair of status and reissued_by. These tasks cover one store, so
    // the account id is enough as a key; with several stores a later row would overwrite an
    // earlier one.
    json out = json::object();
    sql([&](qc::store::Db& db) {
      auto st = query(db, "SELECT account_id, status, reissued_by FROM platform_task_items WHERE task_id = ?", id);
      while (st.executeStep())
        out[st.getColumn(0).getString()] = {st.getColumn(1).getString(), st.getColumn(2).getString()};
    });
    return out;
  }
  // An accepted upload answers 201. Tests pass 409 when the switch is off or the machine is
  // offline.
  json upload(const std::string& tenant, const json& entries, int expect = 201) {
    return control("/login-machine/upload", {{"tenantId", tenant}, {"entries", entries}}, expect);
  }
  Reply del(Client& c, const std::string& path) { return c.send("DELETE", path); }
};

TEST_F(TenantTasks, ReissueQueuesOnlyFailedWorkAndMarksIt) {
  auto op = signedIn("operator");
  struct Case {
    std::string type;
    std::vector<std::string> states;
    int status;  // of the reissue
    int count;
  };
  // The count is the number of 失败 and 待人工 items. The first case has one of each beside a success,
  // so 2; the third has neither, so the whole call is refused; in the last, the item already
  // queued is not counted.
  const Case cases[] = {
      {"上架", {"成功", "失败", "待人工"}, 200, 2},
      {"下架", {"失败"}, 200, 1},
      {"翻新", {"成功", "已取消"}, 409, 0},
      {"更新商品", {"待人工", "排队"}, 200, 1},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.type);
    const std::string id = taskWith(k.type, k.states);
    // Taken before the call, so that each item is compared with its own earlier state and not with
    // the table.
    const json before = itemStates(id);
    auto r = op.postJson(kBase + "/t_xinghe/" + id + "/reissue", json::object());
    ASSERT_EQ(r.status, k.status) << r.raw;
    const json after = itemStates(id);
    for (auto& [acc, was] : before.items()) {
      const std::string s = was[0];
      if (k.status == 200 && (s == "失败" || s == "待人工")) {
        EXPECT_EQ(after[acc][0], "排队");
        EXPECT_EQ(after[acc][1], "平台超管") << after.dump();
      } else {
        // Compares status and mark together, so an item that kept its status but was wrongly
        // marked as reissued fails too. After a refused call this holds for the whole task.
        EXPECT_EQ(after[acc], was) << "untouched";
      }
    }
    if (k.status != 200) continue;
    EXPECT_EQ(r.body["count"], k.count);
    auto d = op.get(kBase + "/t_xinghe/" + id);
    EXPECT_EQ(d.body["reissuedBy"], "平台超管") << d.raw;
    EXPECT_FALSE(d.body["reissuedAt"].is_null());
  }
}

TEST_F(TenantTasks, SyncIsReissuedWholeAndOnlyWhenFailed) {
  auto op = signedIn("operator");
  const std::string sync = control("/tasks", {{"tenantId", "t_xinghe"}, {"type", "同步账号"}, {"storeId", "st_xh_px"}})["id"];
  // The sync has just been created and has not failed, so there is nothing to reissue yet.
  expectError(op.postJson(kBase + "/t_xinghe/" + sync + "/reissue", json::object()), 409, "TASK_NOT_REISSUABLE");
  // The failure and its error text are written straight to the table, which gives the later check
  // for an emptied error something to clear.
  sql([&](qc::store::Db& db) { exec(db, "UPDATE platform_tasks SET status = '失败', error = '会话失效' WHERE id = ?", sync); });
  // The task has failed by now, so this refusal comes from naming a part of it: a sync goes back
  // as a whole. The same call with an empty body succeeds next.
  expectError(op.postJson(kBase + "/t_xinghe/" + sync + "/reissue", {{"taskId", sync + ".st_xh_px"}, {"accountIds", {"a"}}}),
              409, "TASK_NOT_REISSUABLE");
  auto r = op.postJson(kBase + "/t_xinghe/" + sync + "/reissue", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["count"], 1);
  // The company's own task center shows it queued again, marked as the platform's.
  auto own = signedIn("merchant").get("/api/v1/platform-tasks/" + sync);
  EXPECT_EQ(own.body["status"], "排队") << own.raw;
  EXPECT_EQ(own.body["error"], "");
  EXPECT_EQ(own.body["reissuedBy"], "平台超管");
  // Another tenant's path does not reach it.
  expectError(op.postJson(kBase + "/t_yunfan/" + sync + "/reissue", json::object()), 404, "NOT_FOUND");
}

TEST_F(TenantTasks, OneItemReissuedShowsInTheTenantsOwnListAndTheAuditLog) {
  auto op = signedIn("operator");
  const std::string id = taskWith("上架", {"失败", "失败"});
  const auto acc = accounts(2);
  // Names the first of two failed items. The second is the control: it has to stay 失败 and
  // unmarked.
  const json one = {{"taskId", id + ".st_xh_px"}, {"accountIds", {acc[0]}}};
  auto r = op.postJson(kBase + "/t_xinghe/" + id + "/reissue", one);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["count"], 1);
  EXPECT_EQ(itemStates(id)[acc[1]][0], "失败");
  // The first call put this item back in the queue, so the same request no longer finds a failed
  // item.
  expectError(op.postJson(kBase + "/t_xinghe/" + id + "/reissue", one), 409, "ITEM_NOT_REISSUABLE");

  auto list = signedIn("merchant").get("/api/v1/platform-tasks?page=1&pageSize=20");
  bool seen = false;
  for (auto& t : list.body["items"])
    if (t["id"] == id) {
      seen = true;
      EXPECT_EQ(t["reissuedBy"], "平台超管");
      // Both sides are true or false, so their equality demands the mark on the chosen account's
      // item and its absence on the other.
      for (auto& i : t["items"]) EXPECT_EQ(i["reissuedBy"] == "平台超管", i["accountId"] == acc[0]) << i.dump();
    }
  EXPECT_TRUE(seen) << list.raw;
  int audits = 0;
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT COUNT(*) FROM operation_log WHERE action = 'tenant-task.reissue' AND target = ?", id);
    st.executeStep();
    audits = st.getColumn(0).getInt();
  });
  // Two reissues were requested and one was refused, so a single entry shows that the refusal is
  // not logged as a reissue.
  EXPECT_EQ(audits, 1);
}

TEST_F(TenantTasks, CrossTenantListFiltersAndCarriesTheChoices) {
  auto op = signedIn("operator");
  // Makes sure that a second company has a task, since the list below must show both names.
  control("/tasks", {{"tenantId", "t_yunfan"}, {"type", "同步账号"}});
  auto all = op.get(kBase + "?page=1&pageSize=100");
  ASSERT_EQ(all.status, 200) << all.raw;
  std::set<std::string> tenants;
  for (auto& t : all.body["items"]) tenants.insert(t["tenantName"].get<std::string>());
  EXPECT_TRUE(tenants.count("星河数码科技有限公司") && tenants.count("云帆游戏商行")) << all.raw;
  EXPECT_GE(all.body["tenants"].size(), 4u);
  for (auto& s : all.body["stores"]) EXPECT_TRUE(s.contains("tenantId") && s.contains("name"));

  // The status is not ASCII and therefore stands percent-encoded in the query. The loop below
  // checks tenant and status on each returned row.
  auto failed = op.get(kBase + "?tenantId=t_xinghe&status=" + std::string("%E5%A4%B1%E8%B4%A5") + "&storeId=st_xh_pz");
  ASSERT_EQ(failed.status, 200) << failed.raw;
  ASSERT_GE(failed.body["items"].size(), 1u);
  for (auto& t : failed.body["items"]) {
    EXPECT_EQ(t["tenantId"], "t_xinghe");
    EXPECT_EQ(t["status"], "失败");
  }
  const std::string code = failed.body["items"][0]["code"];
  // The encoded spaces on both sides of the code must be trimmed by the service for exactly this
  // task to be found.
  auto byCode = op.get(kBase + "?keyword=%20" + code + "%20");
  ASSERT_EQ(byCode.body["total"], 1) << byCode.raw;
  EXPECT_EQ(byCode.body["items"][0]["code"], code);
}

TEST_F(TenantTasks, UploadSwitchRunsOutOnTheClockAndRestartsWhenSwitchedAgain) {
  auto op = signedIn("operator");
  // Reads the agents list anew on each call, so every check sees the state at the current clock. A
  // tenant that is not listed gives JSON null.
  auto agentOf = [&](const std::string& tenant) {
    auto r = op.get(kBase + "/agents");
    for (auto& a : r.body["items"])
      if (a["tenantId"] == tenant) return a;
    return json(nullptr);
  };
  EXPECT_TRUE(op.get(kBase + "/agents").body["required"].get<bool>());
  // A tenant whose machine was never online has a null agent, while a known but offline one has an
  // agent with online set to false.
  EXPECT_TRUE(agentOf("t_qingfeng")["agent"].is_null());  // never came online
  EXPECT_FALSE(agentOf("t_haoyue")["agent"]["online"].get<bool>());

  ASSERT_EQ(op.postJson(kBase + "/t_yunfan/log-upload", {{"minutes", 10}}).status, 204);
  const json on = agentOf("t_yunfan")["logUpload"];
  ASSERT_TRUE(on.is_object());
  EXPECT_EQ(on["enabledBy"], "平台超管");
  // The period must be one of the accepted lengths: 10 and 20 pass in this test, 15 does not. The
  // switch set just before stays on.
  expectError(op.postJson(kBase + "/t_yunfan/log-upload", {{"minutes", 15}}), 422, "VALIDATION_ERROR");

  control("/clock", {{"advanceSeconds", 8 * 60}});
  ASSERT_EQ(op.postJson(kBase + "/t_yunfan/log-upload", {{"minutes", 10}}).status, 204);  // restarts the period
  // Now 16 minutes have passed since the first switch but 8 since the second. Had the second call
  // not restarted the ten minutes, the switch would be off here.
  control("/clock", {{"advanceSeconds", 8 * 60}});
  EXPECT_TRUE(agentOf("t_yunfan")["logUpload"].is_object());
  upload("t_yunfan", {{{"message", "仍在上报"}}});
  // Eleven minutes after the second switch the period is over, and uploads are refused.
  control("/clock", {{"advanceSeconds", 3 * 60}});
  EXPECT_TRUE(agentOf("t_yunfan")["logUpload"].is_null());
  upload("t_yunfan", {{{"message", "已关闭"}}}, 409);
  int left = -1;
  // The reply could hide an expired switch just by comparing it with the clock. The column is read
  // directly to show that the stored value was cleared as well.
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT COUNT(*) FROM login_machines WHERE scope = 't_yunfan' AND log_upload_until IS NOT NULL");
    st.executeStep();
    left = st.getColumn(0).getInt();
  });
  EXPECT_EQ(left, 0) << "the job switched it off";

  // Offline machines upload nothing; switching off is immediate.
  ASSERT_EQ(op.postJson(kBase + "/t_yunfan/log-upload", {{"minutes", 20}}).status, 204);
  // The switch was turned on again just before, so the refused upload that follows is due to the
  // machine being offline.
  control("/login-machine", {{"tenantId", "t_yunfan"}, {"online", false}, {"required", true}});
  upload("t_yunfan", {{{"message", "离线"}}}, 409);
  ASSERT_EQ(del(op, kBase + "/t_yunfan/log-upload").status, 204);
  EXPECT_TRUE(agentOf("t_yunfan")["logUpload"].is_null());
  int audits = 0;
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT COUNT(*) FROM operation_log WHERE action LIKE 'tenant-agent.log-upload.%' AND target = 't_yunfan'");
    st.executeStep();
    audits = st.getColumn(0).getInt();
  });
  // The rejected 15 minutes and the expiry on the clock leave no entry under these actions.
  EXPECT_EQ(audits, 4) << "three switches on, one off";
}

TEST_F(TenantTasks, FilesAreReadByTheirOwnNamesSearchedAndExpireAfterSevenDays) {
  auto op = signedIn("operator");
  // The demo data may bring log files of its own, so the later count is taken relative to this
  // one.
  const auto seeded = op.get(kBase + "/t_xinghe/logs").body["items"].size();
  // A fixed base for the entry times. The entry with the code in file b is 1000 later than the one
  // in file a, and this decides the order of the matches below.
  const std::int64_t t0 = 1'800'000'000'000;
  const std::string a = upload("t_xinghe", {{{"at", t0}, {"level", "error"}, {"message", "推送失败"}, {"code", "PT-ZZ-1"}},
                                            {{"at", t0 + 2000}, {"message", "重试"}}})["file"];
  // Secrets sit in the message text, in a JSON string inside detail, and in a structured field.
  // The store field next to them has to survive.
  const std::string b = upload("t_xinghe", {{{"at", t0 + 1000}, {"level", "warn"}, {"code", "PT-ZZ-1"},
                                             {"message", "登录 token=abc123 cookie: sid=zz"},
                                             {"detail", "{\"password\":\"hunter2\",\"ok\":1}"},
                                             {"fields", {{"accessToken", "tk-SECRET"}, {"store", "st_xh_px"}}}}})["file"];
  auto files = op.get(kBase + "/t_xinghe/logs");
  ASSERT_EQ(files.body["items"].size(), seeded + 2) << files.raw;
  const json first = files.body["items"][0];
  EXPECT_TRUE(first["count"].is_number() && first["size"].get<int>() > 0 && first["from"].is_string()) << first.dump();

  auto entries = op.get(kBase + "/t_xinghe/logs/" + b);
  ASSERT_EQ(entries.status, 200) << entries.raw;
  // The whole reply is turned into one string, so a secret is found in whichever field it might
  // appear.
  const std::string stored = entries.body.dump();
  for (const char* secret : {"abc123", "hunter2", "tk-SECRET", "sid=zz"}) EXPECT_EQ(stored.find(secret), std::string::npos) << secret;
  EXPECT_EQ(entries.body["items"][0]["fields"]["store"], "st_xh_px");
  EXPECT_EQ(entries.body["items"][0]["deviceName"], "演示登录机");

  // The code is sent in lower case although it was uploaded in upper case. Two entries carry it,
  // one in each file; the second entry of file a has no code and does not match.
  auto found = op.get(kBase + "/t_xinghe/logs?code=pt-zz-1");
  ASSERT_EQ(found.body["matches"].size(), 2u) << found.raw;
  EXPECT_EQ(found.body["matches"][0]["file"], b);  // newest first
  EXPECT_EQ(found.body["items"].size(), 2u);

  // Names that are not the tenant's own live files.
  for (const std::string bad : {std::string("..%2F..%2Fservice.db"), std::string(".."), std::string("nope.ndjson")})
    EXPECT_EQ(op.get(kBase + "/t_xinghe/logs/" + bad).status, 404) << bad;
  // This file exists, but under another tenant, so its correct name does not open it here.
  EXPECT_EQ(op.get(kBase + "/t_yunfan/logs/" + a).status, 404);

  // Seven days and one more minute, which takes both uploads past their lifetime.
  control("/clock", {{"advanceSeconds", 7 * 86400 + 60}});
  op = signedIn("operator");  // the session did not outlive the week
  EXPECT_TRUE(op.get(kBase + "/t_xinghe/logs").body["items"].empty());
  EXPECT_EQ(op.get(kBase + "/t_xinghe/logs/" + a).status, 404);
  // Looks in the file store itself, because a 404 could also come from a removed list entry while
  // the bytes were still there.
  EXPECT_FALSE(svc().app().files().get("agent-logs/t_xinghe/" + a).has_value()) << "the job removed the bytes";
}

TEST_F(TenantTasks, KeysAndWorkspaceAreCheckedOnEveryCall) {
  const std::string failed = taskWith("上架", {"失败"});
  // These paths point at data that exists, so a 403 on them comes from the caller's rights and not
  // from an absent task or tenant.
  const std::vector<std::string> reads = {kBase + "/agents", kBase, kBase + "/t_xinghe/" + failed, kBase + "/t_xinghe/logs"};
  auto ops = signedIn("ops");  // may view, may not manage
  for (auto& p : reads) EXPECT_EQ(ops.get(p).status, 200) << p;
  // Reading was allowed to this user just above. Reissuing and both directions of the log switch
  // need more than the view permission.
  expectError(ops.postJson(kBase + "/t_xinghe/" + failed + "/reissue", json::object()), 403, "FORBIDDEN");
  expectError(ops.postJson(kBase + "/t_xinghe/log-upload", {{"minutes", 10}}), 403, "FORBIDDEN");
  expectError(del(ops, kBase + "/t_xinghe/log-upload"), 403, "FORBIDDEN");

  // The delete names no role, so it takes the view permission from all platform roles. The user
  // then signs in again before the reads are repeated.
  sql([&](qc::store::Db& db) { exec(db, "DELETE FROM platform_role_permissions WHERE permission = 'platform.tasks.view'"); });
  auto blind = signedIn("ops");
  for (auto& p : reads) EXPECT_EQ(blind.get(p).status, 403) << p;

  auto merchant = signedIn("merchant");
  for (auto& p : reads) EXPECT_EQ(merchant.get(p).status, 403) << p;
  // The task belongs to the merchant's own company, and the call is still refused: these routes
  // are for the platform's workspace, whoever owns the data.
  EXPECT_EQ(merchant.postJson(kBase + "/t_xinghe/" + failed + "/reissue", json::object()).status, 403);
  EXPECT_EQ(merchant.postJson(kBase + "/t_xinghe/log-upload", {{"minutes", 10}}).status, 403);
}

}  // namespace
