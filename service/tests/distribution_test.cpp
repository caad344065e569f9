// Distribution runs: what the check reports, what the run refuses, the listing task through the
// simulated platform to the shelf, a failing push, and a scheduled listing that runs once.
#include "fixture.h"
#include "util/clock.h"

using namespace qc::test;
using qc::store::exec;
using qc::store::query;

namespace {

// With the jobs paused, platform work moves when a test posts to /tasks/run. That lets the tests
// look at the state before and after each push without racing a background worker.
class Distribution : public ServiceTest {
 protected:
  // The base set-up comes first, because the steps after it already send requests and open the
  // database.
  void SetUp() override {
    ServiceTest::SetUp();
    control("/jobs", {{"paused", true}});
    // the runs below are about the platform work, not the account's data
    // and the demo's own queued tasks stay out of the executor's way
    sql([](qc::store::Db& db) {
      // Demo accounts may lack required attributes, and an incomplete account is not listed. With
      // the flag cleared everywhere, a test can turn on exactly the attribute it wants to see
      // reported.
      exec(db, "UPDATE attribute_definitions SET required_on_listing = 0");
      // The three states are those of tasks still open. Left alone, they would be picked up by the
      // same /tasks/run calls that the tests use for their own tasks.
      exec(db, "UPDATE platform_tasks SET status = '已取消' WHERE status IN ('排队', '执行中', '等待平台')");
    });
  }
  // Lifts the pause set in SetUp. GoogleTest runs TearDown even when an assertion ended the test
  // body early.
  void TearDown() override { control("/jobs", {{"paused", false}}); }
  // Takes the path without its prefix: "/jobs" becomes "/__test/jobs". The check is an EXPECT
  // because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
  json control(const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }
  // An account of 星河 ready to list and never listed in the flagship store.
  std::string ready(int skip = 0) {
    // skip counts in account number order, so ready() and ready(1) give two different accounts.
    // Nothing is reserved: the same call returns the same account until it is listed or changed.
    // The query leaves out accounts with a listing in any store. With no match the test is marked
    // failed and an empty id is returned.
    std::string id;
    sql([&](qc::store::Db& db) {
      auto st = query(db,
                      "SELECT a.id FROM game_accounts a WHERE a.tenant_id = 't_xinghe' AND a.status = '待上架' AND "
                      "a.account_status = '正常' AND a.recovery_status <> '回收中' AND a.price_cents IS NOT NULL AND NOT "
                      "EXISTS (SELECT 1 FROM game_account_listings l WHERE l.account_rid = a.rid) ORDER BY a.number LIMIT 1 "
                      "OFFSET ?",
                      skip);
      if (st.executeStep()) id = st.getColumn(0).getString();
    });
    EXPECT_FALSE(id.empty());
    return id;
  }
  // Fetches the account again on each call and returns a copy, so a result kept from before a run
  // does not change. Call it again to see the new state.
  json listingIn(Client& m, const std::string& account, const std::string& store) {
    auto d = m.get("/api/v1/game-accounts/" + account);
    for (auto& l : d.body["listings"])
      if (l["storeId"] == store) return l;
    // Becomes a JSON null, which a caller can test with is_null() when no listing is expected.
    return nullptr;
  }
  // A body without a status gives an empty string, so the caller's comparison fails with a
  // readable message instead of an exception.
  std::string taskStatus(Client& m, const std::string& id) {
    return m.get("/api/v1/platform-tasks/" + id).body.value("status", "");
  }
};

TEST_F(Distribution, CheckReportsMissingAccountAndStoreDataAndRefusedAccounts) {
  auto m = signedIn("merchant");
  const std::string ok = ready(), priceless = ready(1);
  std::string label;
  sql([&](qc::store::Db& db) {
    // the game asks for one attribute the account lacks; the store lost its platform user
    auto st = query(db,
                    "SELECT d.id, d.label FROM attribute_definitions d JOIN game_accounts a ON a.game_id = d.game_id WHERE "
                    "a.id = ? AND d.enabled <> 0 ORDER BY d.sort_order LIMIT 1",
                    ok);
    ASSERT_TRUE(st.executeStep());
    label = st.getColumn(1).getString();
    // SetUp cleared this flag on all definitions, so this becomes the single required attribute.
    // Emptying the account's attributes in the next statement makes it the single missing one.
    exec(db, "UPDATE attribute_definitions SET required_on_listing = 1 WHERE id = ?", st.getColumn(0).getString());
    exec(db, "UPDATE game_accounts SET attributes = '{}' WHERE id = ?", ok);
    // ready() picks accounts that have a price, so it has to be removed after the choice.
    exec(db, "UPDATE game_accounts SET price_cents = NULL WHERE id = ?", priceless);
    // Only this store loses its platform user, so the two stores compared below must differ by
    // exactly one field.
    exec(db, "UPDATE channel_accounts SET external_user_id = '' WHERE id = 'st_xh_pz'");
  });
  auto r = m.postJson("/api/v1/game-accounts/distribute-check", {{"accountIds", {ok, priceless}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The request still succeeds as a whole. An account that cannot be listed at all goes to
  // failures, while one that merely lacks data appears as a problem under each store.
  ASSERT_EQ(r.body["failures"].size(), 1u) << r.raw;
  EXPECT_EQ(r.body["failures"][0]["accountId"], priceless);
  EXPECT_EQ(r.body["failures"][0]["reason"], "未填写报价");
  for (auto& item : r.body["items"]) {
    // The answer may hold further stores, and the expectations below are written for these two.
    if (item["storeId"] != "st_xh_px" && item["storeId"] != "st_xh_pz") continue;
    ASSERT_EQ(item["problems"].size(), 1u) << item.dump();
    const json& p = item["problems"][0];
    EXPECT_EQ(p["accountId"], ok);
    std::vector<std::pair<std::string, bool>> fields;
    // Each missing field becomes a pair of its label and whether the store, rather than the
    // account, has to supply it.
    for (auto& f : p["fields"]) fields.emplace_back(f["label"], f["store"]);
    // The vectors are compared in order, so the account's fields must come before the store's. For
    // st_xh_pz that is the attribute label with false, then the platform user with true.
    std::vector<std::pair<std::string, bool>> want{{label, false}};
    if (item["storeId"] == "st_xh_pz") want.emplace_back("平台用户ID", true);
    EXPECT_EQ(fields, want) << item.dump();
  }
  // The run lists neither: one refused, the other incomplete in every chosen store.
  auto run = m.postJson("/api/v1/game-accounts/distribute",
                        {{"action", "list"}, {"accountIds", {ok, priceless}}, {"storeIds", {"st_xh_px"}}});
  ASSERT_EQ(run.status, 200) << run.raw;
  EXPECT_TRUE(run.body["tasks"].empty()) << run.raw;
  // The answer is 200 even though nothing was listed, so a caller has to read failures. One entry
  // is the account without a price, the other the account without its attribute.
  EXPECT_EQ(run.body["failures"].size(), 2u) << run.raw;
}

TEST_F(Distribution, RunsAreRefusedOutsideTheirBounds) {
  auto m = signedIn("merchant");
  const std::string a = ready();
  // Taken from the service's clock and not the system's, because the bounds on scheduledAt are
  // measured against it.
  const auto now = svc().app().clock().now();
  const auto at = [&](std::int64_t s) { return qc::util::isoTime(now + s); };
  struct Case {
    const char* what;
    json body;
    int status;
    // An empty message means the text is not checked for that row.
    std::string message;
  };
  // A run that would be accepted as it stands. Each row below changes one key of it, so a refusal
  // has a single cause.
  const json list = {{"action", "list"}, {"accountIds", {a}}, {"storeIds", {"st_xh_px"}}};
  // The foreign store is inserted as verified, so its refusal cannot come from the sign-in check.
  // It is answered with 404, as if the store did not exist.
  sql([&](qc::store::Db& db) {
    exec(db,
         "INSERT INTO channel_accounts (id, tenant_id, channel_code, account_type, external_user_id, connection_status, "
         "distribution, created_at, updated_at) VALUES ('st_yf_px', 't_yunfan', 'pangxie', 'merchant', 'PX9', 'verified', "
         "'{}', 0, 0)");
  });
  // update() replaces whole top-level keys, so a new storeIds list takes the place of the old one
  // and is not merged into it.
  auto with = [&](json extra) {
    json b = list;
    b.update(extra);
    return b;
  };
  // The lead is 7200 seconds with a little tolerance: 7139 seconds ahead is refused here, while
  // 7170 is accepted after the loop. The upper row lies 60 seconds past seven days, so the time
  // the test itself takes does not bring it back within the limit.
  const Case cases[] = {
      {"a minute short of the lead", with({{"scheduledAt", at(7200 - 61)}}), 422, "预约时间最早为 2 小时后"},
      {"past seven days", with({{"scheduledAt", at(7 * 86400 + 60)}}), 422, "预约时间最晚为 7 天内"},
      {"not a time", with({{"scheduledAt", "明天"}}), 422, ""},
      {"no store", with({{"storeIds", json::array()}}), 422, "请选择店铺"},
      {"a store not signed in", with({{"storeIds", {"st_xh_px2"}}}), 422, "店铺「个人号小铺」未登录或已停用"},
      {"an unknown action", with({{"action", "burn"}}), 422, ""},
      {"another tenant's store", with({{"storeIds", {"st_yf_px"}}}), 404, ""},
  };
  for (auto& c : cases) {
    auto r = m.postJson("/api/v1/game-accounts/distribute", c.body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    if (!c.message.empty()) EXPECT_EQ(r.body.value("message", ""), c.message) << c.what;
  }
  EXPECT_TRUE(listingIn(m, a, "st_xh_px").is_null()) << "a refused run leaves nothing behind";
  // Within the bounds: thirty seconds short of the lead is still accepted.
  auto r = m.postJson("/api/v1/game-accounts/distribute", with({{"scheduledAt", at(7200 - 30)}}));
  EXPECT_EQ(r.status, 200) << r.raw;
  // Without the key.
  auto viewer = signedIn("clerk");
  EXPECT_EQ(viewer.postJson("/api/v1/game-accounts/distribute", list).status, 403);
  EXPECT_EQ(viewer.postJson("/api/v1/game-accounts/distribute-check", {{"accountIds", {a}}}).status, 403);
}

TEST_F(Distribution, AListingGoesThroughReviewAndTheQrCodeToTheShelf) {
  auto m = signedIn("merchant");
  const std::string a = ready();
  auto run = m.postJson("/api/v1/game-accounts/distribute", {{"action", "list"}, {"accountIds", {a}}, {"storeIds", {"st_xh_px"}}});
  ASSERT_EQ(run.status, 200) << run.raw;
  ASSERT_EQ(run.body["tasks"].size(), 1u) << run.raw;
  // One account in one store makes one task with one item.
  EXPECT_EQ(run.body["tasks"][0]["total"], 1);
  const std::string task = run.body["tasks"][0]["id"];
  // The account changes as soon as the run is accepted, before anything is pushed. How far the
  // platform has got is told by the listing's syncStatus, which still reads 待推送 below.
  EXPECT_EQ(m.get("/api/v1/game-accounts/" + a).body["account"]["status"], "已上架");
  json l = listingIn(m, a, "st_xh_px");
  EXPECT_EQ(l["syncStatus"], "待推送");
  EXPECT_FALSE(l["listingPrice"].get<std::string>().empty());

  // This run does the push: the listing gets its external id and moves to 待审核. The task stays open
  // at 等待平台, because the platform's review is still to come.
  control("/tasks/run", json::object());
  l = listingIn(m, a, "st_xh_px");
  EXPECT_EQ(l["syncStatus"], "待审核") << l.dump();
  EXPECT_FALSE(l["externalId"].get<std::string>().empty());
  EXPECT_EQ(taskStatus(m, task), "等待平台");

  // Built from the listing's own id, which stays the same through the steps below, so the path is
  // reused for all its actions.
  const std::string path = "/api/v1/game-accounts/" + a + "/listings/" + l["id"].get<std::string>() + "/actions/";
  // under review the platform has made no pictures yet
  EXPECT_EQ(m.postJson(path + "sync-images", json::object()).body["total"], 0);
  auto auth = m.postJson(path + "auth", json::object());
  ASSERT_EQ(auth.status, 200) << auth.raw;
  EXPECT_EQ(auth.body["auth"]["status"], "待扫码");
  // rfind with position 0 tests for a prefix. Each PNG file opens with the same signature, which
  // in base64 begins with iVBOR, so this checks for a real image and not just the label.
  EXPECT_EQ(auth.body["auth"]["qrCode"].get<std::string>().rfind("data:image/png;base64,iVBOR", 0), 0u);
  EXPECT_TRUE(auth.body["auth"].contains("qrExpiresAt"));

  // The step endpoint plays the person scanning and the platform answering. After each step the
  // test asks auth-status for the new state: 待扫码, then 授权中, then 授权成功.
  control("/platforms/listings/" + l["id"].get<std::string>() + "/step", {{"step", "scan"}});
  EXPECT_EQ(m.postJson(path + "auth-status", json::object()).body["auth"]["status"], "授权中");
  control("/platforms/listings/" + l["id"].get<std::string>() + "/step", {{"step", "auth-success"}});
  EXPECT_EQ(m.postJson(path + "auth-status", json::object()).body["auth"]["status"], "授权成功");
  // Approval needs no action call afterwards: reading the listing and the task already shows 上架中
  // and 成功.
  control("/platforms/listings/" + l["id"].get<std::string>() + "/step", {{"step", "approve"}});
  l = listingIn(m, a, "st_xh_px");
  EXPECT_EQ(l["syncStatus"], "上架中");
  EXPECT_EQ(l["reviewResult"], "审核通过");
  EXPECT_EQ(taskStatus(m, task), "成功");
  // On the shelf, the platform step is over: no further QR code.
  EXPECT_EQ(m.postJson(path + "auth", json::object()).status, 409);

  // The product's pictures become the account's platform screenshots of this listing, once.
  auto images = m.postJson(path + "sync-images", json::object());
  ASSERT_EQ(images.status, 200) << images.raw;
  // total counts the pictures the platform has and saved those newly stored. The first call gives
  // 2 and 2, the repeat 2 and 0.
  EXPECT_EQ(images.body["total"], 2);
  EXPECT_EQ(images.body["saved"], 2);
  EXPECT_EQ(images.body["failed"], 0);
  auto again = m.postJson(path + "sync-images", json::object());
  EXPECT_EQ(again.body["total"], 2);
  EXPECT_EQ(again.body["saved"], 0) << "nothing new to save";
  // Counts what the account really holds after two syncs. Exactly 2 means the repeat added no
  // duplicates. The default in value() covers screenshots that belong to no listing.
  int kept = 0;
  const json detail = m.get("/api/v1/game-accounts/" + a).body;
  for (auto& s : detail["screenshots"])
    if (s["purpose"] == "platform_profile" && s.value("listingId", "") == l["id"]) ++kept;
  EXPECT_EQ(kept, 2);
}

TEST_F(Distribution, AFailedPushKeepsItsErrorOnTheListingAndTheItem) {
  auto m = signedIn("merchant");
  const std::string a = ready();
  // The fault is set before the run and waits for the next push of this store. Its message is free
  // text that must come back unchanged on the listing.
  control("/platforms/stores/st_xh_px/fail-next", {{"op", "push"}, {"message", "平台返回：标题含违禁词"}});
  auto run = m.postJson("/api/v1/game-accounts/distribute", {{"action", "list"}, {"accountIds", {a}}, {"storeIds", {"st_xh_px"}}});
  // Creating the run still succeeds, since the push happens later, in /tasks/run. The failure has
  // to be read from the listing and the task.
  ASSERT_EQ(run.status, 200) << run.raw;
  const std::string task = run.body["tasks"][0]["id"];
  control("/tasks/run", json::object());
  const json l = listingIn(m, a, "st_xh_px");
  // The listing keeps the state, the platform's own words and the step that failed, while the
  // task's item records one failure of its own.
  EXPECT_EQ(l["syncStatus"], "推送失败");
  EXPECT_EQ(l["pushError"], "平台返回：标题含违禁词");
  EXPECT_EQ(l["lastFailure"]["step"], "推送");
  auto d = m.get("/api/v1/platform-tasks/" + task);
  EXPECT_EQ(d.body["status"], "失败") << d.raw;
  EXPECT_EQ(d.body["items"][0]["failures"].size(), 1u);
  // The fault was for one push only: the retry goes through.
  ASSERT_LT(m.postJson("/api/v1/platform-tasks/" + task + "/actions/retry", json::object()).status, 300);
  // Retrying does not push by itself while the jobs are paused; this run carries it out.
  control("/tasks/run", json::object());
  EXPECT_EQ(listingIn(m, a, "st_xh_px")["syncStatus"], "待审核");
}

TEST_F(Distribution, AScheduledListingIsPushedOnceWhenItsTimeComes) {
  auto m = signedIn("merchant");
  const std::string a = ready();
  // Three hours ahead is clear of the two-hour lead, and it is again counted from the service's
  // clock.
  const auto now = svc().app().clock().now();
  auto run = m.postJson("/api/v1/game-accounts/distribute", {{"action", "list"},
                                                             {"accountIds", {a}},
                                                             {"storeIds", {"st_xh_px"}},
                                                             {"scheduledAt", qc::util::isoTime(now + 3 * 3600)}});
  ASSERT_EQ(run.status, 200) << run.raw;
  // Unlike an immediate run, a scheduled one leaves the account at 待上架 until its time has come.
  EXPECT_EQ(m.get("/api/v1/game-accounts/" + a).body["account"]["status"], "待上架");
  // Scheduled: the check counts it, and a second run for the same store adds nothing.
  auto check = m.postJson("/api/v1/game-accounts/distribute-check", {{"accountIds", {a}}});
  for (auto& i : check.body["items"])
    if (i["storeId"] == "st_xh_px") EXPECT_EQ(i["scheduled"], 1) << i.dump();
  auto again = m.postJson("/api/v1/game-accounts/distribute", {{"action", "list"}, {"accountIds", {a}}, {"storeIds", {"st_xh_px"}}});
  EXPECT_TRUE(again.body["tasks"].empty()) << again.raw;

  control("/tasks/run", json::object());
  // The listing row already exists while it waits, so a run that comes too early must leave it
  // untouched at 待推送.
  EXPECT_EQ(listingIn(m, a, "st_xh_px")["syncStatus"], "待推送") << "not before its time";
  // Moves the service's clock 10,801 seconds on, one past the scheduled 10,800, so the test need
  // not wait. The push still needs the run that follows.
  control("/clock", {{"advanceSeconds", 3 * 3600 + 1}});
  control("/tasks/run", json::object());
  const json first = listingIn(m, a, "st_xh_px");
  EXPECT_EQ(first["syncStatus"], "待审核");
  // A further run after the push must find nothing left to do. The external id is compared because
  // a second push could be given a new one.
  control("/tasks/run", json::object());
  EXPECT_EQ(listingIn(m, a, "st_xh_px")["externalId"], first["externalId"]) << "pushed once";
  EXPECT_EQ(m.get("/api/v1/game-accounts/" + a).body["account"]["status"], "已上架");
}

TEST_F(Distribution, DelistPreviewAndRunTakeTheAccountOffEveryStore) {
  auto m = signedIn("merchant");
  const std::string a = ready();
  // Lists the account in two stores, so that one withdrawal can succeed and the other fail.
  m.postJson("/api/v1/game-accounts/distribute", {{"action", "list"}, {"accountIds", {a}}, {"storeIds", {"st_xh_px", "st_xh_pz"}}});
  control("/tasks/run", json::object());
  auto p = m.postJson("/api/v1/game-accounts/delist-preview", {{"accountIds", {a}}});
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_EQ(p.body["accounts"], 1);
  // One account but two items, because the preview has an entry for each store the account is
  // listed in.
  EXPECT_EQ(p.body["items"].size(), 2u);
  // Aimed at the delist operation of one store, so the withdrawal from st_xh_px goes through as
  // usual.
  control("/platforms/stores/st_xh_pz/fail-next", {{"op", "delist"}});
  // No storeIds are given: a delist run works on the stores where the account is listed, here
  // both.
  auto run = m.postJson("/api/v1/game-accounts/distribute", {{"action", "delist"}, {"accountIds", {a}}});
  ASSERT_EQ(run.status, 200) << run.raw;
  control("/tasks/run", json::object());
  EXPECT_TRUE(listingIn(m, a, "st_xh_px").contains("withdrawnAt"));
  EXPECT_FALSE(listingIn(m, a, "st_xh_pz").contains("withdrawnAt")) << "its withdrawal failed";
  // One task covers both stores, so one success and one failure give 部分失败 rather than 失败.
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + run.body["tasks"][0]["id"].get<std::string>()).body["status"], "部分失败");
  // One listing is still standing, so the account must keep its listed status.
  EXPECT_EQ(m.get("/api/v1/game-accounts/" + a).body["account"]["status"], "已上架");
}

}  // namespace
