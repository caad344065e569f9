// Platform traffic logs and the service's own logs: masking before storage, sealed credentials read
// back and audited, body limits, instants at both edges, the write routes' operation-log entries,
// slow requests and statements with their re-tests, and who may call each route.
#include <chrono>
#include <set>
#include <thread>

#include <iostream>

#include "app/pipeline.h"
#include "channels/stores.h"
#include "fixture.h"
#include "syslogs/queue.h"
#include "syslogs/syslogs.h"

namespace qc::test {
namespace {

using json = nlohmann::json;

// A service whose thresholds are low enough for a test to cross them.
class SystemLogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new Service([](app::Config& c) {
      // Tests depend on these two limits: the stalled request takes 400 ms to pass the first, and
      // the recursive statement counts to three million to pass the second.
      c.slowRequestMs = 300;
      c.slowSqlMs = 150;
    });
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override {
    // The reset also ends sessions, so a client has to sign in after SetUp. Tests that loop over
    // cases call SetUp again to start each round without the previous round's records.
    service_->app().resetToDemo();
    // Hold off the periodic store-session check: its own records would mix into the lists read here.
    const auto now = std::to_string(service_->app().clock().now());
    service_->app().db().write([&](store::Db& db) {
      store::exec(db,
                  "INSERT INTO platform_settings (name, value) VALUES ('session-check-last', ?) ON CONFLICT (name) DO "
                  "UPDATE SET value = excluded.value",
                  now);
    });
  }
  Client client() { return Client(*service_); }
  Client signedIn(const std::string& name) {
    Client c = client();
    // gtest's ASSERT macros need a function returning void, so a failed login is only reported
    // here and the client is returned all the same.
    EXPECT_EQ(c.login(name).status, 200);
    return c;
  }
  Reply addRecord(const json& body) {
    auto r = client().postJson("/__test/traffic", body);
    EXPECT_EQ(r.status, 204) << r.raw;
    return r;
  }
  // Every column of every stored traffic record, as one text.
  std::string storedTraffic() {
    std::string all;
    service_->app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT * FROM platform_traffic");
      while (st.executeStep())
        for (int i = 0; i < st.getColumnCount(); ++i) all += st.getColumn(i).getString() + "\n";
    });
    return all;
  }
  std::int64_t auditCount(const std::string& action) {
    return service_->app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE action = ?", action);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
  }
  // The query, when given, includes its own question mark. With no records the result is a null
  // json. Tests that add one record after a reset can take the first item as theirs, because SetUp
  // holds off the session check.
  json firstPush(Client& op, const std::string& query = "") {
    auto r = op.get("/api/v1/system-logs/platform-push" + query);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["items"].empty() ? json() : r.body["items"][0];
  }
  // Waits for the log queue to hold what the service wrote after its answers.
  json pollSlow(Client& op, const std::string& kind, const std::function<bool(const json&)>& found) {
    // Fifty tries with 100 ms between them allow a little over five seconds. If nothing matches,
    // the null json returned at the end makes the caller's is_object() check fail. Only pending
    // entries are searched, so an entry that is already handled is not found.
    for (int i = 0; i < 50; ++i) {
      auto r = op.get("/api/v1/system-logs/" + kind + "?handlingStatus=pending");
      for (auto& item : r.body["items"])
        if (found(item)) return item;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return json();
  }
  static inline Service* service_ = nullptr;
};

TEST_F(SystemLogs, SensitiveFieldsAreMaskedOrSealedBeforeStorageAndTheDatabaseHoldsNoOriginal) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> originals;  // none of these may be stored
    std::vector<std::string> shown;      // what the detail shows in their place
  };
  // Passwords, phones and ID numbers are lost for good: 13912345678 is stored and shown as
  // 139****5678, and a password as six stars. Tokens are absent from originals because the detail
  // shows them again in full. They are sealed in storage, and the loop over the sealed values
  // checks that.
  const std::vector<Case> cases = {
      {"json, nested",
       R"({"seller":{"loginPassword":"Secr3t!pw","contact":{"mobile":"13912345678","idCardNo":"110101199001011234"}},"accessToken":"tok-AAA-111","title":"王者荣耀"})",
       {"Secr3t!pw", "13912345678", "110101199001011234"},
       {"******", "139****5678", "110***********1234", "tok-AAA-111", "王者荣耀"}},
      {"json, array of phones", R"({"phones":["13800001111","13800002222"]})", {"13800001111", "13800002222"},
       {"138****1111", "138****2222"}},
      {"form", "user=alice&password=hunter22&phone=13700009999&token=tok-BBB-222",
       {"hunter22", "13700009999"}, {"password=******", "phone=137****9999", "token=tok-BBB-222"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();  // a reset ends the sessions too
    auto op = signedIn("operator");
    addRecord({{"requestBody", c.body},
               {"requestHeaders", {{"Cookie", {"sid=cookie-CCC-333"}}, {"Authorization", {"Bearer auth-DDD-444"}}}}});
    const std::string stored = storedTraffic();
    for (auto& o : c.originals) EXPECT_EQ(stored.find(o), std::string::npos) << o << " stored";
    // The list covers all cases at once, so in each round the token of the other case is absent
    // anyway.
    for (const char* sealed : {"cookie-CCC-333", "auth-DDD-444", "tok-AAA-111", "tok-BBB-222"})
      EXPECT_EQ(stored.find(sealed), std::string::npos) << sealed << " stored in the clear";
    auto d = op.get("/api/v1/system-logs/platform-push/" + firstPush(op)["id"].get<std::string>());
    ASSERT_EQ(d.status, 200) << d.raw;
    for (auto& s : c.shown) EXPECT_NE(d.body["requestBody"].get<std::string>().find(s), std::string::npos) << s;
    EXPECT_EQ(d.body["requestHeaders"]["Cookie"], json::array({"sid=cookie-CCC-333"}));
    // The size is that of the body as sent, not of the masked text. In the form case, hunter22 has
    // eight characters and its mask has six, so the two lengths differ.
    EXPECT_EQ(d.body["requestBodySize"], c.body.size());
  }
}

TEST_F(SystemLogs, ReadingADetailDecryptsItsCredentialsAndWritesOneEntry) {
  auto op = signedIn("operator");
  addRecord({{"requestHeaders", {{"Cookie", {"sid=1"}}}}, {"responseBody", "<script>alert(1)</script>"}});
  const std::string id = firstPush(op)["id"];
  // The count is taken after the listing and just before the detail is read, so the difference of
  // one belongs to the detail alone.
  const auto before = auditCount("platform-push.credentials.read");
  auto d = op.get("/api/v1/system-logs/platform-push/" + id);
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_EQ(d.header("Cache-Control"), "no-store");
  EXPECT_EQ(d.body["decryptedFields"], json::array({"Cookie"}));
  EXPECT_FALSE(d.body.contains("decryptError"));
  EXPECT_EQ(d.body["responseBody"], "<script>alert(1)</script>");  // stored and answered as text
  EXPECT_EQ(auditCount("platform-push.credentials.read"), before + 1);
  const std::string reader = service_->app().db().read([&](store::Db& db) {
    // Filtering by target ties the entry to this record, so an entry for another record would not
    // satisfy the test.
    auto st = store::query(db, "SELECT user_id, detail FROM operation_log WHERE action = 'platform-push.credentials.read' AND target = ?", id);
    EXPECT_TRUE(st.executeStep());
    EXPECT_NE(st.getColumn(1).getString().find("Cookie"), std::string::npos) << "the entry names the fields";
    return st.getColumn(0).getString();
  });
  EXPECT_EQ(reader, "u_operator") << "the entry names the reader";
}

TEST_F(SystemLogs, ARecordUnderARetiredKeyReadsEncrypted) {
  auto op = signedIn("operator");
  addRecord({{"retiredKey", true}, {"requestHeaders", {{"Cookie", {"sid=old"}}}}});
  auto d = op.get("/api/v1/system-logs/platform-push/" + firstPush(op)["id"].get<std::string>());
  ASSERT_EQ(d.status, 200);
  // The record stays readable: the answer is still 200, with a placeholder where the cookie would
  // be, an empty decryptedFields and a filled decryptError.
  EXPECT_EQ(d.body["requestHeaders"]["Cookie"], json::array({"[已加密]"}));
  EXPECT_TRUE(d.body["decryptedFields"].empty());
  EXPECT_FALSE(d.body.value("decryptError", "").empty());
}

// The authorisation a listing waits for and the periodic check of store sign-ins talk to the
// platform too: each request is a communication record of its own category.
TEST_F(SystemLogs, AuthorisationsAndSessionChecksAreRecordedAsTraffic) {
  // Posts a step to the test controls and returns its body. Any status below 300 passes. A refused
  // step is reported here by path, before the later checks fail for want of its data.
  auto control = [&](const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << " " << r.raw;
    return r.body;
  };
  const json task = control("/tasks", {{"tenantId", "t_xinghe"}, {"type", "上架"}, {"accountIds", {"xinghe-A00007"}},
                                       {"storeIds", {"st_xh_px"}}});
  // Running the task creates the listing that the next query looks up, and it also fetches the QR
  // code, which is the first of the three records expected below.
  control("/tasks/run", json::object());
  std::string listing, number;
  // The steps need the listing's id, and the log search needs the account's number. The newest
  // listing comes first, so an older one for the same account and store is not picked.
  service_->app().db().read([&](store::Db& db) {
    auto st = store::query(db, "SELECT l.id, a.number FROM game_account_listings l JOIN game_accounts a ON a.rid = "
                               "l.account_rid WHERE a.id = 'xinghe-A00007' AND l.store_id = 'st_xh_px' ORDER BY "
                               "l.created_at DESC");
    if (st.executeStep()) listing = st.getColumn(0).getString(), number = st.getColumn(1).getString();
  });
  ASSERT_FALSE(listing.empty());
  // Each of these two steps causes one status poll. The scan is recorded as a success and the
  // refusal as a failure carrying the given message.
  control("/platforms/listings/" + listing + "/step", {{"step", "scan"}});
  control("/platforms/listings/" + listing + "/step", {{"step", "auth-fail"}, {"message", "扫码账号与店铺不符"}});

  auto op = signedIn("operator");
  auto auth = op.get("/api/v1/system-logs/platform-push?operation=auth&storeId=st_xh_px&pageSize=100&code=" + number);
  ASSERT_EQ(auth.status, 200) << auth.raw;
  // A multiset ignores the order of the records but still counts repeats, so a poll recorded twice
  // would fail the comparison.
  std::multiset<std::string> seen;  // the code fetched within the task, then the two polls
  json code, refused;
  for (auto& r : auth.body["items"]) {
    seen.insert(r["path"].get<std::string>() + " " + r["result"].get<std::string>());
    if (r["path"] == "/seller/auth/qrcode") code = r;
    if (r["result"] == "failure") refused = r;
  }
  EXPECT_EQ(seen, (std::multiset<std::string>{"/seller/auth/qrcode success", "/seller/auth/status success",
                                              "/seller/auth/status failure"}))
      << auth.raw;
  EXPECT_EQ(code["taskCode"], task["code"]);
  EXPECT_EQ(refused["errorMessage"], "扫码账号与店铺不符");

  // one store's session ended on the platform: the check finds it (a failure) and the others valid
  control("/stores/session", {{"tenantId", "t_xinghe"}, {"storeId", "st_xh_px"}, {"outcome", "expire"}});
  const auto now = service_->app().clock().now();
  // SetUp stored the current time as the last check, so the check is called with a time one day
  // later to make it due.
  service_->app().db().write([&](store::Db& db) { channels::checkSessions(db, now + 24 * 3600); });
  auto checks = op.get("/api/v1/system-logs/platform-push?operation=session&pageSize=100");
  ASSERT_EQ(checks.status, 200) << checks.raw;
  int failed = 0, passed = 0;
  for (auto& r : checks.body["items"]) {
    EXPECT_EQ(r["path"], "/seller/session/check");
    if (r["result"] == "failure") {
      ++failed;
      EXPECT_EQ(r["storeId"], "st_xh_px");
      EXPECT_EQ(r["status"], 401);
    } else {
      ++passed;
    }
  }
  // Exactly one store was expired, so a second failure would mean that a valid session was
  // reported as ended. At least one pass shows that the other stores were checked too.
  EXPECT_EQ(failed, 1) << checks.raw;
  EXPECT_GT(passed, 0) << checks.raw;
}

TEST_F(SystemLogs, BodiesKeepTheirFullSizeAndAreCutAtTheLimit) {
  // The limit is 65536 bytes. Bodies of 1023 and 1024 come back whole, while 70000 is cut to 65536
  // with the truncated flag set and its reported size still 70000.
  for (std::size_t n : {std::size_t{1023}, std::size_t{1024}, std::size_t{70000}}) {
    SetUp();
    auto op = signedIn("operator");
    addRecord({{"responseBody", std::string(n, 'x')}});
    auto d = op.get("/api/v1/system-logs/platform-push/" + firstPush(op)["id"].get<std::string>());
    EXPECT_EQ(d.body["responseBodySize"], n);
    EXPECT_EQ(d.body["responseBodyTruncated"], n > 65536);
    EXPECT_EQ(d.body["responseBody"].get<std::string>().size(), std::min<std::size_t>(n, 65536));
  }
  // a risk record keeps its request body as Base64, up to 1 MB
  auto op = signedIn("operator");
  // The three bytes "abc" become the four Base64 characters "YWJj", with a flag that tells the
  // reader to decode them.
  addRecord({{"risk", true}, {"requestBody", "abc"}, {"status", 403}});
  auto list = op.get("/api/v1/system-logs/platform-risk");
  // The ordinary record from the last round of the loop is still stored, so a total of one also
  // shows that the risk list leaves it out.
  ASSERT_EQ(list.body["total"], 1);
  auto d = op.get("/api/v1/system-logs/platform-risk/" + list.body["items"][0]["id"].get<std::string>());
  EXPECT_EQ(d.body["requestBody"], "YWJj");
  EXPECT_EQ(d.body["requestBodyBase64"], true);
}

TEST_F(SystemLogs, FromAndToFilterByInstantAtBothEdges) {
  auto op = signedIn("operator");
  addRecord({{"note", "edge"}});
  // 2026-12-19T16:00:00.000Z is the start of 2026-12-20 in UTC+8
  const std::int64_t start = 1797696000000;
  // There is no WHERE clause, so every stored record moves to this instant. The count below relies
  // on the keyword to pick out the one added here.
  service_->app().db().write([&](store::Db& db) { store::exec(db, "UPDATE platform_traffic SET created_ms = ?", start); });
  // the store-session check of the demo stores may record its own requests meanwhile
  const auto count = [&](const std::string& q) {
    return op.get("/api/v1/system-logs/platform-push?keyword=edge&" + q).body["total"];
  };
  // Both bounds are inclusive: a record at exactly 16:00:00.000 matches as from and as to, and a
  // shift of one millisecond past it on either side excludes it.
  EXPECT_EQ(count("from=2026-12-19T16:00:00.000Z"), 1);
  EXPECT_EQ(count("from=2026-12-19T16:00:00.001Z"), 0);
  EXPECT_EQ(count("to=2026-12-19T16:00:00.000Z"), 1);
  EXPECT_EQ(count("to=2026-12-19T15:59:59.999Z"), 0);
  expectError(op.get("/api/v1/system-logs/platform-push?from=yesterday"), 422, "VALIDATION_ERROR");
}

TEST_F(SystemLogs, ASlowGetIsRecordedByItsRouteAndARetestUnderTheThresholdHandlesIt) {
  auto op = signedIn("operator");
  // A stall of 400 ms exceeds the 300 ms threshold, so the next call to this path has to be
  // recorded as slow.
  client().postJson("/__test/faults", {{"path", "/api/v1/auth/me"}, {"mode", "stall"}, {"stallMs", 400}});
  EXPECT_EQ(op.get("/api/v1/auth/me?probe=1").status, 200);
  // The recorded path has neither the /api/v1 prefix nor the query string, so
  // /api/v1/auth/me?probe=1 is looked up as /auth/me.
  auto slow = pollSlow(op, "slow-requests", [](const json& i) { return i["path"] == "/auth/me"; });
  ASSERT_TRUE(slow.is_object()) << "the slow call was not recorded";
  EXPECT_GE(slow["durationMs"].get<double>(), 400);
  EXPECT_EQ(slow["method"], "GET");
  auto r = op.postJson("/api/v1/system-logs/slow-requests/" + slow["id"].get<std::string>() + "/retest", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["result"], "passed");
  auto list = op.get("/api/v1/system-logs/slow-requests?handlingStatus=processed");
  ASSERT_EQ(list.body["items"].size(), 1u);
  EXPECT_EQ(list.body["items"][0]["lastTest"]["result"], "passed");
  EXPECT_EQ(list.body["thresholdMs"], 300);
  EXPECT_EQ(list.body["enabled"], true);
}

TEST_F(SystemLogs, AWriteIsNeverRepeatedByARetestAndOnlyThenMayBeDeleted) {
  auto op = signedIn("operator");
  // The row is inserted directly, so the test has a slow POST on record without sending one. Its
  // path is the short form and its target the full address.
  service_->app().db().write([&](store::Db& db) {
    store::exec(db,
                "INSERT INTO slow_logs (id, kind, created_ms, duration_ms, result, method, path, target, status, sql_text, "
                "handling_status, last_test) VALUES ('w1', 'slow-requests', 1, 900, 'success', 'POST', '/game-accounts', "
                "'/api/v1/game-accounts', 201, '', 'pending', '')");
  });
  // The counter is keyed by method and full path. An unchanged value after the retest proves that
  // the POST was not sent again.
  const auto calls = [&] { return service_->app().controls().counters()["POST /api/v1/game-accounts"]; };
  const auto before = calls();
  // A pending entry cannot be deleted. The retest below moves it to unsupported, and the same
  // DELETE then succeeds and leaves one operation-log entry.
  expectError(op.send("DELETE", "/api/v1/system-logs/slow-requests/w1"), 409, "INVALID_STATE");
  auto r = op.postJson("/api/v1/system-logs/slow-requests/w1/retest", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["result"], "unsupported");
  EXPECT_EQ(calls(), before);
  auto list = op.get("/api/v1/system-logs/slow-requests?handlingStatus=unsupported");
  ASSERT_EQ(list.body["total"], 1);
  EXPECT_EQ(op.send("DELETE", "/api/v1/system-logs/slow-requests/w1").status, 204);
  EXPECT_EQ(auditCount("slow-requests.delete"), 1);
}

TEST_F(SystemLogs, ASlowStatementIsRecordedAsItsTemplateWithoutItsValues) {
  auto op = signedIn("operator");
  service_->app().db().read([&](store::Db& db) {
    // Counting to three million makes the statement slow enough to pass the 150 ms limit. It
    // carries two bound values and one literal written into the text, so both ways for a value to
    // reach the log are covered.
    auto st = store::query(db,
                           "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < ?) SELECT COUNT(*) "
                           "FROM c WHERE 'marker-literal' <> ?",
                           3000000, "bound-secret");
    st.executeStep();
  });
  auto slow = pollSlow(op, "slow-sql", [](const json& i) { return i["sql"].get<std::string>().find("RECURSIVE") != std::string::npos; });
  ASSERT_TRUE(slow.is_object()) << "the slow statement was not recorded";
  const std::string sql = slow["sql"];
  // The literal must have been replaced, and the bound values must not have been filled in. The
  // next check makes sure that the placeholder itself is still there.
  for (const char* value : {"3000000", "bound-secret", "marker-literal"}) EXPECT_EQ(sql.find(value), std::string::npos) << sql;
  EXPECT_NE(sql.find("x < ?"), std::string::npos) << sql;
  // WITH … is not a plain SELECT: it is not run again
  auto r = op.postJson("/api/v1/system-logs/slow-sql/" + slow["id"].get<std::string>() + "/retest", json::object());
  EXPECT_EQ(r.body["result"], "unsupported");
}

TEST(SqlTemplates, LiteralsBecomePlaceholdersAndOnlyOneSelectIsRetested) {
  // The quoted text with its doubled quote counts as one literal, the digit in a1 stays because it
  // belongs to a name, $3 becomes a plain ?, and the double space shrinks to one.
  EXPECT_EQ(syslogs::sqlTemplate("SELECT a1, 'it''s'  FROM t WHERE n = 42 AND x = $3 LIMIT 20"),
            "SELECT a1, ? FROM t WHERE n = ? AND x = ? LIMIT ?");
  EXPECT_TRUE(syslogs::safeToRetest("select * from t where id = ?;"));
  // Each string fails for its own reason: a write, a second statement after the semicolon, a word
  // that merely begins with SELECT, and a WITH that hides a DELETE.
  for (const char* unsafe : {"DELETE FROM t", "SELECT 1; DROP TABLE t", "SELECTED", "WITH x AS (DELETE FROM t) SELECT 1"})
    EXPECT_FALSE(syslogs::safeToRetest(unsafe)) << unsafe;
}

TEST_F(SystemLogs, EachRouteIsRefusedWithoutItsKeyAndFromATenantWorkspace) {
  auto merchant = signedIn("merchant");
  auto ops = signedIn("ops");  // holds platform.operation-logs.view only among these keys
  struct Route {
    std::string method, path;
    // True means that the ops user must get past the permission check. The merchant is refused on
    // every route, whatever this says.
    bool opsMay;
  };
  // The id x stands for no real record. That is why an allowed route is only required not to
  // answer 403: a 404 also shows that the caller was let through.
  const std::vector<Route> routes = {
      {"GET", "/system-logs/platform-push", true},         {"GET", "/system-logs/platform-push/options", true},
      {"GET", "/system-logs/platform-push/x", true},       {"GET", "/system-logs/platform-risk", true},
      {"GET", "/system-logs/task-steps", true},            {"GET", "/system-logs/inventory-sync", true},
      {"GET", "/system-logs/store-sessions", true},        {"GET", "/system-logs/operations", true},
      {"GET", "/system-logs/slow-sql", false},             {"GET", "/system-logs/slow-requests", false},
      {"GET", "/system-logs/request-stats", false},        {"PATCH", "/system-logs/slow-sql/x/status", false},
      {"POST", "/system-logs/slow-requests/x/retest", false}, {"DELETE", "/system-logs/slow-sql/x", false},
  };
  for (auto& r : routes) {
    SCOPED_TRACE(r.method + " " + r.path);
    // The same status body goes to PATCH and POST, while GET and DELETE are sent without a body or
    // a content type.
    const std::string body = r.method == "GET" || r.method == "DELETE" ? "" : R"({"status":"processed"})";
    const std::string type = body.empty() ? "" : "application/json";
    EXPECT_EQ(merchant.send(r.method, "/api/v1" + r.path, body, type).status, 403);
    const int status = ops.send(r.method, "/api/v1" + r.path, body, type).status;
    if (r.opsMay) EXPECT_NE(status, 403);
    else EXPECT_EQ(status, 403);
  }
}

// Every write route, called as a caller who may call it, either leaves an operation-log entry with
// the call's request id whenever it answers 2xx, or names why it does not.
TEST_F(SystemLogs, EveryWriteRouteWritesAnEntryOrSaysWhyNot) {
  int answered = 0;
  // The walk uses the service's own route table, so a newly registered write route is covered
  // without a change here. It needs either an audit entry or a reason in auditExempt.
  for (const auto& route : service_->app().api().routes()) {
    if (!app::pipeline::isWrite(route.method)) continue;
    if (!route.options.auditExempt.empty()) {
      std::cout << "exempt: " << route.method << " " << route.pattern << " (" << route.options.auditExempt << ")\n";
      continue;
    }
    std::string path = "/api/v1";
    // Each placeholder segment becomes x, so the segments of /system-logs/slow-sql/{id}/status
    // give /api/v1/system-logs/slow-sql/x/status. front() requires that no segment is empty.
    for (auto& seg : route.segments) path += "/" + (seg.front() == '{' ? std::string("x") : seg);
    // Each route gets a fresh sign-in, so a call that ends its own session does not spoil the next
    // one. Routes outside the platform workspace are called as the merchant.
    Client c = route.options.workspace == app::Workspace::Platform ? signedIn("operator") : signedIn("merchant");
    auto r = c.send(route.method, path, "{}", "application/json");
    // With an empty object as body and x as id, a route may well refuse the call. Only 2xx answers
    // have to leave an entry, and answered counts them so that the walk cannot pass without any.
    if (r.status < 200 || r.status >= 300) continue;
    ++answered;
    const std::string requestId = r.header("X-Request-Id");
    const auto entries = service_->app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE request_id = ?", requestId);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
    EXPECT_GE(entries, 1) << route.method << " " << route.pattern << " answered " << r.status << " without an entry";
  }
  EXPECT_GT(answered, 0) << "no write route answered: the walk proved nothing";
}

// What only its caller sees (recent pages, read marks) is no operation: it would bury the log.
TEST_F(SystemLogs, ACallersOwnBookkeepingLeavesNoEntry) {
  auto c = signedIn("merchant");
  auto r = c.postJson("/api/v1/navigation/recent", {{"path", "/accounts"}});
  // The call has to succeed first, because a refused one could leave no entry for quite another
  // reason.
  ASSERT_LT(r.status, 300) << r.raw;
  auto all = c.postJson("/api/v1/notifications/actions/read-all", json::object());
  ASSERT_LT(all.status, 300) << all.raw;
  // The request id ties the search to these two calls, so entries written by the sign-in do not
  // count against them.
  for (const auto& id : {r.header("X-Request-Id"), all.header("X-Request-Id")}) {
    const auto entries = service_->app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE request_id = ?", id);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
    EXPECT_EQ(entries, 0) << id;
  }
}

TEST_F(SystemLogs, RequestStatisticsCountEachEndpointByItsRoute) {
  auto op = signedIn("operator");
  // The ids missing-0 to missing-4 give five different addresses but must add up in a single row
  // under /system-logs/platform-push/{id}.
  for (int i = 0; i < 5; ++i) op.get("/api/v1/system-logs/platform-push/missing-" + std::to_string(i));
  json row;
  // The counts may appear only after the answers have been sent, so the statistics are read up to
  // fifty times, stopping once the row shows at least five calls.
  for (int i = 0; i < 50 && row.is_null(); ++i) {
    const auto stats = op.get("/api/v1/system-logs/request-stats");
    for (auto& item : stats.body["items"])
      if (item["path"] == "/system-logs/platform-push/{id}" && item["count"].get<int>() >= 5) row = item;
    if (row.is_null()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(row.is_object()) << "the five calls were not counted under their route";
  EXPECT_EQ(row["method"], "GET");
  EXPECT_EQ(row["failures"], 0);  // 404s are not server errors
  // The 95th percentile of a set of durations can never exceed its maximum, so this holds on a
  // machine of any speed.
  EXPECT_LE(row["p95Ms"].get<double>(), row["maxMs"].get<double>());
}

TEST_F(SystemLogs, DroppedTrailRecordsAreCountedInTheAnswer) {
  auto op = signedIn("operator");
  // The number comes from the task-steps answer itself. The test compares it with a value read
  // beforehand, so records dropped earlier in the suite do not affect the result.
  const auto dropped = [&] { return op.get("/api/v1/system-logs/task-steps").body["dropped"].get<int>(); };
  const int before = dropped();
  client().postJson("/__test/logs/dropped", {{"kind", "trail"}, {"count", 3}});
  EXPECT_EQ(dropped(), before + 3);
}

}  // namespace
}  // namespace qc::test
