// Platform tasks: the change feed, schedules on the clock, actions under their keys, the store sync
// and failure histories without secrets.
#include <atomic>
#include <future>

#include "fixture.h"
#include "search/search.h"
#include "tasks/tasks.h"

using namespace qc::test;
using qc::store::exec;
using qc::store::query;
namespace tasks = qc::tasks;

namespace {

// Each test sets the paused flag on /jobs first, then drives the service itself through the
// /__test routes, so tasks move when a test says so. The helpers build on each other: newTask
// posts what accounts reads from the store, and known and byKey write and read the two sides of
// the change feed.
class Tasks : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    control("/jobs", {{"paused", true}});
  }
  // Googletest runs TearDown even after an ASSERT has ended the test body early, so the flag is
  // put back on that path too.
  void TearDown() override { control("/jobs", {{"paused", false}}); }
  // A failed call is recorded with EXPECT, because ASSERT cannot be used in a function that
  // returns a value. The test then goes on with whatever body came back.
  json control(const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }
  // Two demo accounts with a listing in the flagship store.
  std::vector<std::string> accounts(int n = 2) {
    // The descending account number gives repeated calls the same order, which tests depend on:
    // accounts()[0] asked for after newTask names an account that the task already holds. LIMIT is
    // an upper bound, so a store with fewer matching listings gives a shorter vector.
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
  // The extra object replaces defaults key by key at the top level and adds the keys that are new.
  // With {"accountIds": []} the two default accounts give way to an empty list, while storeIds
  // keeps its default.
  std::string newTask(const std::string& type, json extra = json::object()) {
    json b = {{"tenantId", "t_xinghe"}, {"type", type}, {"accountIds", accounts()}, {"storeIds", {"st_xh_px"}}};
    b.update(extra);
    return control("/tasks", b)["id"].get<std::string>();
  }
  // Builds the known parameter of the change feed as id:version pairs joined by commas, for
  // example "a:3,b:1". An empty list gives an empty string, which tells the feed that the caller
  // holds no rows.
  static std::string known(const json& items) {
    std::string k;
    for (auto& t : items) k += (k.empty() ? "" : ",") + t["id"].get<std::string>() + ":" + std::to_string(t["version"].get<int>());
    return k;
  }
  // Returns a copy of the first change with that key, or JSON null. Calling value() on null throws
  // in nlohmann::json, so an expected change that is absent fails the test by exception instead of
  // by a comparison.
  static json byKey(const json& changes, const std::string& id) {
    for (auto& c : changes)
      if (c["key"] == id) return c;
    return nullptr;
  }
};

TEST_F(Tasks, ChangeFeedReportsNewUpdatedAndRemovedRowsOfTheView) {
  auto m = signedIn("merchant");
  // The list and the feed below use the same pending filter, page and size. The feed reports
  // differences against this very view, so changing one query means changing the other.
  auto list = m.get("/api/v1/platform-tasks?pending=1&page=1&pageSize=20");
  ASSERT_EQ(list.status, 200) << list.raw;
  // Two rows are needed: one that changes and stays in the view, and one that finishes and leaves
  // it.
  ASSERT_GE(list.body["items"].size(), 2u);
  const json rows = list.body["items"];
  const std::string cursor = list.body["cursor"];
  const std::string changed = rows[0]["id"], finished = rows[1]["id"];
  // The two parameters play different parts: since is the cursor from an earlier reply, and known
  // says which rows the caller shows and at which version.
  auto feed = [&](const std::string& since, const std::string& k) {
    auto r = m.get("/api/v1/platform-tasks/changes?pending=1&page=1&pageSize=20&since=" + since + "&known=" + k);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  };
  // Nothing happened: nothing to report.
  EXPECT_TRUE(feed(cursor, known(rows))["items"].empty());

  const std::string fresh = newTask("上架");
  // Both tasks change, but 执行中 still counts as pending while 成功 does not. The first must therefore
  // come back as an update and the second as a removal.
  control("/tasks/" + changed + "/items", {{"status", "执行中"}});
  control("/tasks/" + finished + "/items", {{"status", "成功"}});
  // Another tenant's new task is nobody's business here.
  control("/tasks", {{"tenantId", "t_yunfan"}, {"type", "同步账号"}});

  // The old cursor and the old versions are sent on purpose, as a page would do that has not
  // polled since the list was loaded.
  json out = feed(cursor, known(rows));
  EXPECT_EQ(byKey(out["items"], fresh).value("type", ""), "new") << out.dump();
  EXPECT_EQ(byKey(out["items"], finished).value("type", ""), "remove");
  const json upd = byKey(out["items"], changed);
  EXPECT_EQ(upd.value("type", ""), "update");
  EXPECT_GT(upd["data"]["version"].get<int>(), rows[0]["version"].get<int>());
  EXPECT_EQ(upd["data"]["status"], "执行中");
  // One new, one updated and one removed row make three. A fourth would mean that the other
  // tenant's task had leaked in or that an untouched row was reported.
  EXPECT_EQ(out["items"].size(), 3u) << out.dump();
  EXPECT_EQ(out["total"], list.body["total"].get<int>());  // one in, one out
  EXPECT_NE(out["cursor"], cursor);

  // Asked again from the new cursor with the merged rows: quiet.
  json merged = json::array({upd["data"], byKey(out["items"], fresh)["data"]});
  for (auto& r : rows)
    if (r["id"] != changed && r["id"] != finished) merged.push_back(r);
  EXPECT_TRUE(feed(out["cursor"], known(merged))["items"].empty());
  // A keyword narrows the new ones too.
  auto narrowed = m.get("/api/v1/platform-tasks/changes?pending=1&keyword=NO-SUCH&since=" + cursor + "&known=");
  // The original cursor is used again, so the fresh task still lies after it and known is empty.
  // The keyword is thus what has to keep the task out.
  EXPECT_TRUE(narrowed.body["items"].empty()) << narrowed.raw;
}

// A writer that commits late took its number first: a poll in between still has it to come.
TEST_F(Tasks, ALateCommitIsNotSkippedByAPollInBetween) {
  auto m = signedIn("merchant");
  // This task exists before the first list is read, so the total taken there includes it and the
  // later total may grow by the other task alone.
  const std::string slow = newTask("上架");
  auto before = m.get("/api/v1/platform-tasks?page=1&pageSize=20");
  std::promise<void> holding;
  std::atomic<bool> release{false};
  // Nothing between here and the release may return early. A future from std::async waits in its
  // destructor, and this writer does not end until release is set, so an early exit would hang.
  auto a = std::async(std::launch::async, [&] {
    svc().app().db().write([&](qc::store::Db& db) {
      // The task is touched first and the promise is set after it, so the main thread wakes when
      // the change has been made but the write is still open.
      tasks::touch(db, "t_xinghe", slow);
      holding.set_value();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  });
  holding.get_future().wait();
  // Written on the second thread and read after b.get(), which orders the two accesses. Reading it
  // earlier would be a data race.
  std::string fresh;
  auto b = std::async(std::launch::async, [&] {
    svc().app().db().write([&](qc::store::Db& db) {
      fresh = tasks::createTask(db, {.tenantId = "t_xinghe", .type = "同步账号", .createdBy = "测试", .storeId = "st_xh_px"},
                                svc().app().clock().now())
                  .id;
    });
  });
  // Gives the second writer time to reach its write while the first still holds its own open. The
  // pause makes that overlap likely, and no check confirms it.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  // This poll falls inside the open write, and the feed below continues from its cursor. If that
  // cursor had already passed the uncommitted change, the update would be lost.
  auto between = m.get("/api/v1/platform-tasks?page=1&pageSize=20");
  release = true;
  // Both calls wait for their writer and rethrow what it threw, so the feed is read after the two
  // writes have ended.
  a.get();
  b.get();
  json after = m.get("/api/v1/platform-tasks/changes?page=1&pageSize=20&since=" + between.body["cursor"].get<std::string>() +
                     "&known=" + known(between.body["items"]))
                   .body;
  // The known list comes from the poll in between, which saw the slow task at its old version. It
  // therefore has to arrive as an update, and the task that was not yet listed as new.
  EXPECT_EQ(byKey(after["items"], slow).value("type", ""), "update") << after.dump();
  EXPECT_EQ(byKey(after["items"], fresh).value("type", ""), "new") << after.dump();
  EXPECT_EQ(after["total"].get<int>(), before.body["total"].get<int>() + 1);
}

TEST_F(Tasks, ADueScheduleRunsOnceWhenTheClockJumps) {
  auto m = signedIn("merchant");
  // With auto on, the test expects a clock advance to carry out due tasks by itself: the success
  // checked below comes without a call to /tasks/run in between.
  control("/tasks/run", {{"auto", true}});
  control("/tasks/store-products", {{"tenantId", "t_xinghe"}, {"storeId", "st_xh_px"}, {"products", {{{"productId", "PX-1"}}}}});
  // The seeded data may hold scheduled tasks already, so later counts are compared with this
  // baseline and not with fixed numbers.
  const int before = m.get("/api/v1/platform-tasks?scheduled=1").body["scheduled"];
  // One reading of the clock serves as creation time and as the base of the schedule, which puts
  // the due time exactly 3600 seconds after it.
  const auto now = svc().app().clock().now();
  std::string id;
  sql([&](qc::store::Db& db) {
    id = tasks::createTask(db, {.tenantId = "t_xinghe", .type = "同步账号", .createdBy = "system", .storeId = "st_xh_px",
                                .scheduledAt = now + 3600},
                           now)
             .id;
  });
  auto scheduled = m.get("/api/v1/platform-tasks?scheduled=1");
  EXPECT_EQ(scheduled.body["total"], before + 1) << scheduled.raw;
  EXPECT_EQ(scheduled.body["scheduled"], before + 1);
  control("/clock", {{"advanceSeconds", 1800}});  // not yet
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + id).body["status"], "排队");

  // Together with the first step this is 1800 + 1801 = 3601 seconds, one past the due time.
  control("/clock", {{"advanceSeconds", 1801}});
  auto ran = m.get("/api/v1/platform-tasks/" + id);
  EXPECT_EQ(ran.body["status"], "成功") << ran.raw;
  // The store was given one product, PX-1, so the sync summary counts one.
  EXPECT_EQ(ran.body["summary"]["total"], 1);
  EXPECT_EQ(m.get("/api/v1/platform-tasks?scheduled=1").body["scheduled"], before);
  // Running once is shown through the version: after another hour and an explicit run it must be
  // unchanged, since a second run would have to alter the task.
  const int version = ran.body["version"];
  control("/clock", {{"advanceSeconds", 3600}});
  control("/tasks/run", json::object());
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + id).body["version"], version);
  control("/tasks/run", {{"auto", false}});
}

TEST_F(Tasks, ASchedulePendingWhileTheLoginMachineIsAway) {
  auto m = signedIn("merchant");
  control("/tasks/store-products", {{"tenantId", "t_xinghe"}, {"storeId", "st_xh_px"}, {"products", {{{"productId", "PX-1"}}}}});
  // The empty accountIds replaces the default pair, so the sync is created for the store and not
  // for chosen accounts.
  const std::string id = newTask("同步账号", {{"storeId", "st_xh_px"}, {"accountIds", json::array()}});
  // The machine is both required and offline. The run that follows must leave the task queued
  // instead of failing it, and the list must say that it waits for the agent.
  control("/login-machine", {{"tenantId", "t_xinghe"}, {"online", false}, {"required", true}});
  control("/tasks/run", json::object());
  auto list = m.get("/api/v1/platform-tasks?page=1");
  EXPECT_TRUE(list.body["waitingAgent"].get<bool>());
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + id).body["status"], "排队");
  control("/login-machine", {{"tenantId", "t_xinghe"}, {"online", true}, {"required", true}});
  // Coming online is followed by an explicit run, and the same task, not a new one, has to
  // succeed.
  control("/tasks/run", json::object());
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + id).body["status"], "成功");
}

TEST_F(Tasks, StoreSyncUpdatesMatchingListingsAndListsTheRest) {
  auto m = signedIn("merchant");
  std::string goods, state;
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT goods_no, state FROM game_account_listings WHERE store_id = 'st_xh_px' AND goods_no <> '' "
                        "ORDER BY goods_no LIMIT 1");
    // An ASSERT inside the lambda returns from the lambda alone. The test body goes on after it,
    // with goods still empty, but is already marked as failed.
    ASSERT_TRUE(st.executeStep());
    goods = st.getColumn(0).getString();
    state = st.getColumn(1).getString();
  });
  // One product carries a goods number taken from the store's own listings and the other matches
  // none, so the sync has one listing to update and one product to report as unmatched.
  control("/tasks/store-products",
          {{"tenantId", "t_xinghe"},
           {"storeId", "st_xh_px"},
           {"products",
            {{{"productId", goods}, {"status", "已下架"}, {"price", 321.5}},
             {{"productId", "PX-NOPE-1"}, {"code", "C1"}, {"merchantCode", "M1"}, {"title", "无主商品"}, {"price", 99}}}}});
  auto started = m.postJson("/api/v1/account-sync/stores/st_xh_px/sync", json::object());
  ASSERT_EQ(started.status, 201) << started.raw;
  const std::string id = started.body["taskId"];
  // The list shows the newest task first, so the sync just started heads it.
  EXPECT_EQ(m.get("/api/v1/platform-tasks?page=1").body["items"][0]["id"], id);
  control("/tasks/run", json::object());
  auto d = m.get("/api/v1/platform-tasks/" + id);
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_EQ(d.body["status"], "成功");
  // Two products came in: one updated its listing and one was ignored, so the total is the sum of
  // both.
  EXPECT_EQ(d.body["summary"]["total"], 2);
  EXPECT_EQ(d.body["summary"]["updated"], 1);
  EXPECT_EQ(d.body["summary"]["ignored"], 1);
  ASSERT_EQ(d.body["unmatched"].size(), 1u);
  // The product was given the number 99, and the reply shows it as text with two decimals.
  EXPECT_EQ(d.body["unmatched"][0]["price"], "99.00");
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT state, platform_price_cents FROM game_account_listings WHERE goods_no = ?", goods);
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "已下架");
    // Prices are stored in whole cents: 321.5 becomes 32150.
    EXPECT_EQ(st.getColumn(1).getInt64(), 32150);
  });
  // The store's sync state comes from the task.
  auto stores = m.get("/api/v1/account-sync/stores");
  for (auto& s : stores.body["items"])
    if (s["id"] == "st_xh_px") EXPECT_EQ(s["syncStatus"], "");
}

TEST_F(Tasks, ActionsNeedTheirKeysAndStayInTheTenant) {
  const std::string listing = newTask("上架");
  // Puts the items into the state in which a person has to finish them, which the complete action
  // in the table needs.
  control("/tasks/" + listing + "/items", {{"status", "待人工"}});
  const std::string sync = newTask("同步账号", {{"storeId", "st_xh_px"}, {"accountIds", json::array()}});
  // Sets the failure directly in the table, without running the sync, so that the retry at the end
  // of the table has something to queue again.
  sql([&](qc::store::Db& db) { exec(db, "UPDATE platform_tasks SET status = '失败' WHERE id = ?", sync); });
  const std::string other = control("/tasks", {{"tenantId", "t_yunfan"}, {"type", "同步账号"}})["id"];
  sql([&](qc::store::Db& db) {
    // Takes the review permission from the seller role before any seller signs in below, so the
    // refused complete has that cause.
    exec(db, "DELETE FROM tenant_role_permissions WHERE role_id = 'r_xinghe_seller' AND permission = 'account.listing-review'");
  });
  const std::string acc = accounts()[0];
  // The taskId in the body names one store's part of the task: the task id, a dot and the store
  // id.
  const json complete = {{"accountIds", {acc}}, {"taskId", listing + ".st_xh_px"}, {"externalId", "PX-MANUAL-1"}};
  struct Case {
    const char* user;
    std::string task, action;
    json body;
    // The order of the table matters. Refused calls come first and must change nothing, because
    // the two successes at the end act on the same tasks. The 422 case differs from the successful
    // complete by the absent externalId alone.
    int status;
  } cases[] = {
      {"clerk", listing, "retry", json::object(), 403},
      {"clerk", listing, "cancel", json::object(), 403},
      {"seller", sync, "retry", json::object(), 403},          // no platforms.sync
      {"seller", listing, "complete", complete, 403},          // no account.listing-review
      {"merchant", other, "retry", json::object(), 404},       // another tenant's
      {"merchant", other, "cancel", json::object(), 404},
      {"merchant", listing, "complete", {{"accountIds", {acc}}, {"taskId", listing + ".st_xh_px"}}, 422},
      {"merchant", listing, "complete", complete, 200},
      {"merchant", sync, "retry", json::object(), 200},
  };
  for (auto& k : cases) {
    auto c = signedIn(k.user);
    auto r = c.postJson("/api/v1/platform-tasks/" + k.task + "/actions/" + k.action, k.body);
    EXPECT_EQ(r.status, k.status) << k.user << " " << k.action << ": " << r.raw;
  }
  auto m = signedIn("merchant");
  // Reading another tenant's task gives 404 like the actions do, so the reply does not tell
  // whether the id exists.
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + other).status, 404);
  auto done = m.get("/api/v1/platform-tasks/" + listing);
  for (auto& i : done.body["items"])
    if (i["accountId"] == acc) {
      EXPECT_EQ(i["status"], "成功");
      EXPECT_EQ(i["externalId"], "PX-MANUAL-1");
      EXPECT_EQ(i["listing"]["syncStatus"], "上架中");
    }
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + sync).body["status"], "排队");
}

TEST_F(Tasks, RetryAndCancelMoveTheItemsTheySay) {
  auto m = signedIn("merchant");
  const std::string id = newTask("上架");
  const auto acc = accounts();
  // One failed and one succeeded item make the whole task 部分失败, the mixed state from which a
  // single item can be retried.
  control("/tasks/" + id + "/items", {{"accountId", acc[0]}, {"status", "失败"}, {"message", "推送失败"}});
  control("/tasks/" + id + "/items", {{"accountId", acc[1]}, {"status", "成功"}});
  EXPECT_EQ(m.get("/api/v1/platform-tasks/" + id).body["status"], "部分失败");
  const json item = {{"accountIds", {acc[0]}}, {"taskId", id + ".st_xh_px"}};
  auto retried = m.postJson("/api/v1/platform-tasks/" + id + "/actions/retry", item);
  ASSERT_EQ(retried.status, 200) << retried.raw;
  EXPECT_EQ(retried.body["status"], "排队");
  EXPECT_EQ(retried.body["counts"]["排队"], 1);
  // Only failed or needs-a-person items go back; the succeeded one cannot.
  const json succeeded = {{"accountIds", {acc[1]}}, {"taskId", id + ".st_xh_px"}};
  expectError(m.postJson("/api/v1/platform-tasks/" + id + "/actions/retry", succeeded), 409, "ITEM_NOT_RETRYABLE");
  // The empty body names no items, so the cancel is for the whole task. After the retry, one item
  // is queued and one has succeeded, and just the queued one is cancelled.
  auto canceled = m.postJson("/api/v1/platform-tasks/" + id + "/actions/cancel", json::object());
  EXPECT_EQ(canceled.body["status"], "成功") << canceled.raw;  // the rest was cancelled, the success stays
  EXPECT_EQ(canceled.body["counts"]["已取消"], 1);
  expectError(m.postJson("/api/v1/platform-tasks/" + id + "/actions/cancel", json::object()), 409, "TASK_FINISHED");
  // The body names another task than the path. The account's item is cancelled by now and could
  // not be retried either, so 422 instead of 409 shows that the mismatch is answered first.
  expectError(m.postJson("/api/v1/platform-tasks/" + id + "/actions/retry", {{"accountIds", {acc[0]}}, {"taskId", "pt_other.st_xh_px"}}),
              422, "VALIDATION_ERROR");
}

TEST_F(Tasks, TheKeywordFindsATaskByCodeAccountNumberOrPlatformProduct) {
  auto m = signedIn("merchant");
  const std::string id = newTask("上架");
  const auto acc = accounts();
  control("/tasks/" + id + "/items", {{"accountId", acc[0]}, {"status", "成功"}, {"externalId", "PX-KEY-77"}});
  const json d = m.get("/api/v1/platform-tasks/" + id).body;
  std::string code = d["code"], lower = code, number = d["items"][0]["number"];
  // std::tolower is undefined for negative values other than EOF, so the char is widened through
  // unsigned char.
  for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
  for (const std::string& kw : {code, lower, number, std::string("PX-KEY-77"), std::string("  PX-KEY-77 ")}) {
    // The last keyword has spaces around it and must be encoded to survive in the URL. It finds
    // the task only if the service trims it.
    auto r = m.get("/api/v1/platform-tasks?keyword=" + qc::search::urlEncode(kw));
    bool found = false;
    for (auto& t : r.body["items"]) found = found || t["id"] == id;
    EXPECT_TRUE(found) << "[" << kw << "] " << r.raw.substr(0, 300);
  }
  EXPECT_EQ(m.get("/api/v1/platform-tasks?keyword=PX-KEY").body["total"], 0);  // a whole code, not a part
}

TEST_F(Tasks, TheGlobalSearchFindsTasksOfTheOwnTenant) {
  auto m = signedIn("merchant");
  const std::string id = newTask("上架");
  const std::string code = m.get("/api/v1/platform-tasks/" + id).body["code"];
  const std::string number = m.get("/api/v1/platform-tasks/" + id).body["items"][0]["number"];
  // The lambda's return type is deduced, so the null has to be spelled json(nullptr) to agree with
  // the copied group.
  auto groupOf = [](const json& body) {
    for (auto& g : body["groups"])
      if (g["id"] == "tasks") return g;
    return json(nullptr);
  };
  const json byCode = groupOf(m.get("/api/v1/search?q=" + code).body);
  // Stops here if the group is absent, since the next lines index into it.
  ASSERT_TRUE(byCode.is_object());
  EXPECT_EQ(byCode["items"][0]["id"], id);
  EXPECT_EQ(byCode["items"][0]["path"], "/tasks?keyword=" + code);
  EXPECT_TRUE(groupOf(m.get("/api/v1/search?q=" + number).body).is_object());
  // The other company's tasks stay out of its search.
  auto multi = signedIn("multi");
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  const json other = groupOf(multi.get("/api/v1/search?q=" + number).body);
  EXPECT_TRUE(other.is_null()) << other.dump();
}

TEST_F(Tasks, StoredFailuresCarryNoSecret) {
  const std::string id = newTask("上架");
  const std::string acc = accounts()[0];
  // Each secret has its own marker and its own place: plain text, cookie header, bearer header,
  // form body, and two JSON keys. A marker that survives shows which shape got through.
  control("/tasks/" + id + "/items",
          {{"accountId", acc},
           {"status", "失败"},
           {"failure",
            {{"step", "推送商品"},
             {"message", "登录失败 token=tk-SECRET-1"},
             {"request", "POST /goods/publish HTTP/1.1\nCookie: sid=COOKIE-SECRET-2; lang=zh\nAuthorization: Bearer BEARER-SECRET-3\n\n"
                         "account=u1&password=PASS-SECRET-4&title=ok"},
             {"httpStatus", 401},
             {"response", R"({"msg":"denied","data":{"accessToken":"JSON-SECRET-5","loginPwd":"PWD-SECRET-6","keep":"visible"}})"}}}});
  std::string stored;
  sql([&](qc::store::Db& db) {
    // Joins both columns so that one search covers the failure history and the item's message.
    auto st = query(db, "SELECT failures || message FROM platform_task_items WHERE task_id = ? AND account_id = ?", id, acc);
    ASSERT_TRUE(st.executeStep());
    stored = st.getColumn(0).getString();
  });
  auto d = signedIn("merchant").get("/api/v1/platform-tasks/" + id);
  // The stored text is checked as well as the reply. Redacting on the way out would clean the
  // reply but leave the secrets in the database.
  for (const std::string& text : {stored, d.raw})
    for (const char* secret : {"tk-SECRET-1", "COOKIE-SECRET-2", "BEARER-SECRET-3", "PASS-SECRET-4", "JSON-SECRET-5", "PWD-SECRET-6"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  // What is not a secret stays readable.
  for (const char* kept : {"account=u1", "title=ok", "visible", "/goods/publish"}) EXPECT_NE(stored.find(kept), std::string::npos) << kept;
  json item;
  for (auto& i : d.body["items"])
    if (i["accountId"] == acc) item = i;
  // If no item matched, item is still null, its failures have size 0, and the test ends here
  // before indexing.
  ASSERT_EQ(item["failures"].size(), 1u);
  EXPECT_EQ(item["failures"][0]["httpStatus"], 401);
}

// Calls redact directly and needs no service, so it uses TEST without the fixture. Each case names
// a part that must go and a neighbour that must stay.
TEST(TaskRedaction, SecretsInTheUsualShapes) {
  struct Case {
    std::string in, secret, kept;
  } cases[] = {
      {"curl -b 'sid=abc123' https://x", "abc123", "https://x"},
      {"-H 'Cookie: a=b1234'", "b1234", "-H"},
      {R"({"password":"p@ss","user":"bob"})", "p@ss", "bob"},
      {R"({"list":[{"session_id":"S-9"}]})", "S-9", "list"},
      {"x-auth-token: zzz999\nAccept: */*", "zzz999", "Accept: */*"},
      {"?goods=1&access_token=QQQ&page=2", "QQQ", "page=2"},
      {"'pwd': 'hunter2', 'name': 'n'", "hunter2", "'name': 'n'"},
  };
  for (auto& c : cases) {
    const std::string out = tasks::redact(c.in);
    EXPECT_EQ(out.find(c.secret), std::string::npos) << c.in << " → " << out;
    // Without this check a redact that returned an empty string would pass. It also fixes where a
    // value ends: QQQ has to go, but page=2 after the ampersand must remain.
    EXPECT_NE(out.find(c.kept), std::string::npos) << c.in << " → " << out;
  }
}

}  // namespace
