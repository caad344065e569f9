// Two services on one PostgreSQL database and one shared data directory, as two processes behind a
// load balancer would run: what a request relies on must hold whichever of them answers.
#include <sodium.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "catalogue_helpers.h"
#include "fixture.h"
#include "pg.h"
#include "store/db.h"
#include "store/locks.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

struct SharedDir {
  std::string path;
  SharedDir() {
    char tmpl[] = "/tmp/qc-two-services-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~SharedDir() { std::filesystem::remove_all(path); }
};

// Runs of the probe jobs, over both services together.
struct Runs {
  std::mutex mu;
  std::map<std::string, int> n;
  void add(const std::string& name) {
    std::lock_guard g(mu);
    ++n[name];
  }
  int of(const std::string& name) {
    std::lock_guard g(mu);
    return n[name];
  }
};

app::Module probeJobs(Runs& runs) {
  app::Module m;
  m.name = "jobs-probe";
  m.jobs = [&runs](app::Jobs& jobs) {
    jobs.dailyAt("daily-0230", "02:30", [&runs](app::JobRun&) { runs.add("daily-0230"); });
    jobs.every("each-minute", 60, [&runs](app::JobRun&) { runs.add("each-minute"); });
  };
  return m;
}

json accountForm(const std::string& login) {
  return {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"}, {"loginAccount", login},
          {"uid", ""}, {"password", "pw-1"}, {"realNameStatus", "可二次"}, {"costPrice", ""}, {"sellingPrice", ""},
          {"negotiable", true}, {"recoveryEmployeeId", ""}, {"recoveryChannelId", "__none"}, {"recoveryPaidAt", ""},
          {"distributionTagId", ""}, {"tagIds", json::array()}, {"boundPhone", ""}, {"rebindAt", ""},
          {"sellerPhone", ""}, {"notes", ""}, {"productTitle", ""}, {"productDescription", ""},
          {"gameAttributes", {{"def-wzry-vip", 3}}}};
}

Reply createAccount(Client& c, const json& form, const std::string& key = util::uuid4()) {
  return c.postSealed("/api/v1/game-accounts", form, {{"Idempotency-Key", key}});
}

class TwoServices : public ::testing::Test {
 protected:
  void SetUp() override {
    auto modules = testModules();
    modules.push_back(probeJobs(runs_));
    const auto config = [this](app::Config& c) {
      c.dataDir = dir_.path;
      c.database = pgDatabase();
      c.jobTickMillis = 0;  // jobs run on clock moves only, so a test sees every run
    };
    // Both start at once on an empty database: one migrates and seeds, the other waits for it.
    std::exception_ptr failedB;
    std::thread other([&] {
      try {
        b_ = std::make_unique<Service>(config, modules);
      } catch (...) {
        failedB = std::current_exception();
      }
    });
    try {
      a_ = std::make_unique<Service>(config, modules);
    } catch (...) {
      other.join();
      throw;
    }
    other.join();
    if (failedB) std::rethrow_exception(failedB);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
  }
  Service& a() { return *a_; }
  Service& b() { return *b_; }
  Client signedIn(Service& s, const std::string& name) {
    Client c(s);
    auto r = c.login(name);
    EXPECT_EQ(r.status, 200) << r.raw;
    return c;
  }
  json moveClock(Service& s, const json& body) {
    Client c(s);
    auto r = c.postJson("/__test/clock", body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["ran"];
  }
  template <class Fn>
  auto sql(Fn&& fn) {
    return a().app().db().read([&](store::Db& db) { return fn(db); });
  }
  std::int64_t count(const std::string& sqlText) {
    return sql([&](store::Db& db) {
      auto st = store::query(db, sqlText);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
  }

  SharedDir dir_;
  Runs runs_;
  std::unique_ptr<Service> a_, b_;
};

TEST_F(TwoServices, StartTogetherWithOneSeedAndTheSameKeys) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM users WHERE username = 'merchant'"), 1);
  EXPECT_EQ(a().app().sealingKey().kid(), b().app().sealingKey().kid());
  EXPECT_EQ(a().app().credentialKey(), b().app().credentialKey());
  EXPECT_EQ(a().app().secret(), b().app().secret());
  struct stat st {};
  for (const char* f : {"sealing-key.pem", "credential-key", "service-secret"}) {
    ASSERT_EQ(::stat((dir_.path + "/" + f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
}

TEST_F(TwoServices, ASessionMadeOnOneWorksOnTheOtherAndEndsOnBoth) {
  Client onA = signedIn(a(), "merchant");
  Client onB(b());
  onB.cookie = onA.cookie;
  auto me = onB.get("/api/v1/auth/me");
  ASSERT_EQ(me.status, 200) << me.raw;
  EXPECT_EQ(me.body.value("username", ""), "merchant");
  ASSERT_EQ(onB.postJson("/api/v1/auth/logout", json::object()).status / 100, 2);
  EXPECT_EQ(onA.get("/api/v1/auth/me").status, 401);
}

TEST_F(TwoServices, ASealedBodyUsedOnOneIsRefusedOnTheOther) {
  Client onA(a()), onB(b());
  ASSERT_EQ(onA.jwk(), onB.jwk());  // the public key either process offers opens on both
  const std::string token =
      onA.seal({{"username", "merchant"}, {"password", kDemoPassword}, {"rememberAccount", false}, {"client", "web"}});
  ASSERT_EQ(onA.send("POST", "/api/v1/auth/login", token, "application/jose").status, 200);
  expectError(onB.send("POST", "/api/v1/auth/login", token, "application/jose"), 400, "JWE_REPLAYED");
}

// Stored files live in the shared directory: a picture one process stored is served by the other,
// and one the other replaced is gone for both.
TEST_F(TwoServices, AFileStoredThroughOneIsServedByTheOther) {
  Client onA = signedIn(a(), "operator");
  Client onB(b());
  onB.cookie = onA.cookie;
  auto r = patchJson(onA, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/png", pngBytes(64, 64))}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const std::string icon = r.body["iconUrl"];
  auto served = onB.get(icon);
  ASSERT_EQ(served.status, 200) << icon;
  EXPECT_EQ(served.raw, pngBytes(64, 64));
  r = patchJson(onB, "/api/v1/games/g_delta", {{"iconUrl", dataUrl("image/jpeg", jpegBytes(128, 128))}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(onA.get(icon).status, 404);
  EXPECT_EQ(onA.get(r.body["iconUrl"].get<std::string>()).raw, jpegBytes(128, 128));
}

// Guesses spread over both processes at once: each one reads the count the one before left, so
// no more than the free attempts reach the password check.
TEST_F(TwoServices, ParallelWrongPasswordsOnBothCountEveryAttemptOnce) {
  const int free = a().app().config().signInLimits.freeFailures;
  std::mutex mu;
  std::map<int, int> statuses;
  std::vector<std::thread> guesses;
  for (int i = 0; i < 16; ++i)
    guesses.emplace_back([&, i] {
      Client c(i % 2 ? a() : b());
      const int status = c.login("merchant", "wrong-" + std::to_string(i)).status;
      std::lock_guard g(mu);
      ++statuses[status];
    });
  for (auto& t : guesses) t.join();
  // Only the free attempts were counted (and checked); every answer is "wrong" or "wait".
  EXPECT_EQ(statuses[401] + statuses[429], 16);
  EXPECT_LE(statuses[401], free - 1);
  EXPECT_EQ(count("SELECT failures FROM login_failures WHERE username = 'merchant' AND address = '127.0.0.1'"), free);
}

// The same key sent to B while A's call with it is still being handled: B waits for A's outcome
// and replays it, instead of failing on the key or handling the call twice.
TEST_F(TwoServices, TheSameIdempotencyKeyOnBothAtOnceMakesOneItem) {
  Client onA = signedIn(a(), "merchant");
  Client onB(b());
  onB.cookie = onA.cookie;
  const std::string key = util::uuid4();
  const json item = {{"id", "twin-channel"}, {"label", "双进程渠道"}, {"enabled", true}, {"type", "recovery_channel"}};
  auto watcher = store::connect(pgDatabase());  // outside both pools: sees other sessions as they are now
  const auto waiting = [&] {
    auto st = store::query(*watcher, "SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'");
    st.executeStep();
    return st.getColumn(0).getInt64();
  };
  std::atomic<bool> aHandled{false};
  bool bWaited = false;
  a().app().setStepHook([&](std::string_view step) {
    if (step != "handler") return;
    aHandled = true;
    for (int i = 0; i < 1000 && !bWaited; ++i) {
      bWaited = waiting() > 0;
      if (!bWaited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  Reply first, second;
  std::thread fromA([&] { first = onA.postJson("/api/v1/dictionary-items", item, {{"Idempotency-Key", key}}); });
  for (int i = 0; i < 1000 && !aHandled; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(aHandled);
  second = onB.postJson("/api/v1/dictionary-items", item, {{"Idempotency-Key", key}});
  fromA.join();
  a().app().setStepHook({});
  EXPECT_TRUE(bWaited);
  ASSERT_EQ(first.status, 201) << first.raw;
  ASSERT_EQ(second.status, 201) << second.raw;
  EXPECT_EQ(second.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(second.raw, first.raw);
  EXPECT_EQ(count("SELECT COUNT(*) FROM dictionary_items WHERE id = 'twin-channel'"), 1);
}

TEST_F(TwoServices, ADueJobRunsOnceAcrossBothAndMovesToTheOtherWhenItsRunnerGoes) {
  // 02:40 local time (UTC+8) on both: the daily job is due once.
  for (Service* s : {&a(), &b()}) moveClock(*s, {{"now", "2027-03-01T18:40:00Z"}});
  EXPECT_EQ(runs_.of("daily-0230"), 1);
  EXPECT_EQ(runs_.of("each-minute"), 1);
  for (Service* s : {&b(), &a()}) moveClock(*s, {{"advanceSeconds", 60}});
  EXPECT_EQ(runs_.of("each-minute"), 2);
  EXPECT_EQ(runs_.of("daily-0230"), 1);

  // The runner loses its database connection (and the lock with it): the other takes over.
  // (Only this database's runner: other tests share the cluster.)
  const std::string runner = "FROM pg_locks WHERE locktype = 'advisory' AND granted AND objid = " +
                             std::to_string(static_cast<std::int64_t>(store::LockKey::Jobs)) +
                             " AND database = (SELECT oid FROM pg_database WHERE datname = current_database())";
  ASSERT_EQ(count("SELECT COUNT(*) " + runner), 1);
  sql([&](store::Db& db) { return db.exec("SELECT pg_terminate_backend(pid) " + runner); });
  std::multiset<std::string> ran;
  for (Service* s : {&a(), &b()})
    for (auto& name : moveClock(*s, {{"now", "2027-03-02T18:40:00Z"}})) ran.insert(name.get<std::string>());
  EXPECT_EQ(runs_.of("daily-0230"), 2);
  EXPECT_EQ(ran.count("daily-0230"), 1u);
  EXPECT_EQ(ran.count("each-minute"), 1u);
}

// A catalogue sync asked on one while the platform machine is away starts once it is back, once.
TEST_F(TwoServices, AQueuedCatalogueSyncStartsOnceAcrossBoth) {
  Client op = signedIn(a(), "operator");
  Client(a()).postJson("/__test/login-machine", {{"platform", true}, {"online", false}});
  auto r = op.postJson("/api/v1/saas/platform-games/actions/sync", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  ASSERT_EQ(r.body["queued"], true);
  const auto before = count("SELECT runs FROM platform_syncs WHERE kind = 'catalogue'");
  Client(b()).postJson("/__test/login-machine", {{"platform", true}, {"online", true}});
  for (Service* s : {&a(), &b(), &a()}) moveClock(*s, {{"advanceSeconds", 3}});
  EXPECT_EQ(count("SELECT runs FROM platform_syncs WHERE kind = 'catalogue'"), before + 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM platform_syncs WHERE kind = 'catalogue' AND state = 'running'"), 1);
}

// ---- the account stock on both ----

TEST_F(TwoServices, ACreationWhoseAnswerWasLostIsRetriedOnTheOtherAndMadeOnce) {
  Client onA = signedIn(a(), "merchant");
  Client onB(b());
  onB.cookie = onA.cookie;
  ASSERT_EQ(Client(a()).postJson("/__test/faults", {{"path", "/api/v1/game-accounts"}, {"method", "POST"}, {"mode", "lose"}})
                .status,
            204);
  const std::string key = util::uuid4();
  expectError(createAccount(onA, accountForm("twin-lost"), key), 502, "INJECTED_FAULT");
  auto retry = createAccount(onB, accountForm("twin-lost"), key);
  ASSERT_EQ(retry.status, 201) << retry.raw;
  EXPECT_EQ(retry.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account = 'twin-lost'"), 1);
}

TEST_F(TwoServices, ParallelCreationsOnBothTakeDistinctNumbersWithoutGaps) {
  Client onA = signedIn(a(), "merchant");
  const std::string last = sql([](store::Db& db) {
    auto st = store::query(db, "SELECT MAX(number) FROM game_accounts WHERE tenant_id = 't_xinghe'");
    st.executeStep();
    return st.getColumn(0).getString();
  });
  const int next = std::stoi(last.substr(1)) + 1;
  std::vector<Reply> replies(6);
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      Client c(i % 2 ? a() : b());
      c.cookie = onA.cookie;
      replies[i] = createAccount(c, accountForm("twin-parallel-" + std::to_string(i)));
    });
  for (auto& t : threads) t.join();
  std::set<std::string> seen, want;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(replies[i].status, 201) << replies[i].raw;
    seen.insert(replies[i].body["account"]["number"].get<std::string>());
    char n[16];
    std::snprintf(n, sizeof n, "A%05d", next + i);
    want.insert(n);
  }
  EXPECT_EQ(seen, want);
}

// The identity's account count is kept per process while the tenant's stock stamp (in the
// database) is unchanged: an account entered through the other process changes the stamp.
TEST_F(TwoServices, TheAccountCountOfTheIdentityFollowsEntriesMadeOnTheOther) {
  Client onA = signedIn(a(), "merchant");
  Client onB(b());
  onB.cookie = onA.cookie;
  const auto accounts = [&] { return onA.get("/api/v1/auth/me").body["tenantUsage"]["accounts"].get<std::int64_t>(); };
  const auto before = accounts();
  EXPECT_EQ(accounts(), before);  // now kept by A
  ASSERT_EQ(createAccount(onB, accountForm("twin-count")).status, 201);
  EXPECT_EQ(accounts(), before + 1);
}

// The limit is checked inside the write that adds the account, so creations served by two
// processes at once cannot pass it together.
TEST_F(TwoServices, AnAccountLimitHoldsAcrossTwoProcesses) {
  const std::int64_t held =
      count("SELECT COUNT(*) FROM game_accounts WHERE tenant_id = 't_xinghe' AND account_status <> '作废号'");
  auto op = signedIn(a(), "operator");
  const json limit = {{"employeeLimit", -1}, {"accountLimit", held + 2}, {"storageLimitMiB", -1},
                      {"screenshots", true}, {"listings", true},         {"publicProduct", true}};
  ASSERT_EQ(op.send("PUT", "/api/v1/saas/tenants/t_xinghe/entitlements", limit.dump(), "application/json").status, 204);
  std::vector<Client> clients;
  for (int i = 0; i < 6; ++i) clients.push_back(signedIn(i % 2 ? b() : a(), "merchant"));
  std::atomic<int> created{0}, refused{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto r = createAccount(clients[static_cast<std::size_t>(i)], accountForm("two-limit-" + std::to_string(i)));
      if (r.status == 201) ++created;
      else if (r.status == 409 && r.body.value("code", "") == "ENTITLEMENT_LIMIT") ++refused;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(created.load(), 2);
  EXPECT_EQ(refused.load(), 4);
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE tenant_id = 't_xinghe' AND account_status <> '作废号'"), held + 2);
}

// An import whose answer was lost is sent again and reaches the other service, also while the
// first is still writing: every row is written once, and the second finds them imported.
TEST_F(TwoServices, AnImportSentToBothWritesEachRowOnce) {
  std::ifstream in(std::string(QC_SERVICE_FIXTURES) + "/import/template.xlsx", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(bytes.empty());
  std::string data(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(data.data(), data.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  data.resize(std::strlen(data.c_str()));
  const json body = {{"data", data}, {"fileName", "t.xlsx"}, {"source", "template"}, {"resolutions", json::object()}};
  Client onA = signedIn(a(), "merchant");
  Client onB(b());
  onB.cookie = onA.cookie;
  Reply first, second;
  std::thread fromA([&] { first = onA.postJson("/api/v1/account-sync/imports", body); });
  second = onB.postJson("/api/v1/account-sync/imports", body);
  fromA.join();
  ASSERT_EQ(first.status, 200) << first.raw;
  ASSERT_EQ(second.status, 200) << second.raw;
  // the fixture's three new accounts, made by whichever came first; the other found them imported
  EXPECT_EQ(first.body["counts"]["新建"].get<int>() + second.body["counts"]["新建"].get<int>(), 3) << first.raw << second.raw;
  EXPECT_EQ(first.body["counts"]["已导入"].get<int>() + second.body["counts"]["已导入"].get<int>(), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account IN ('imp-new-01', 'imp-new-02', 'imp-new-03')"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM account_issues WHERE type = '待关联' AND status = '待处理' AND data LIKE "
                  "'%qq-repeat-02%'"),
            1);
  // once more through B, after both: nothing new
  auto again = onB.postJson("/api/v1/account-sync/imports", body);
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(again.body["counts"]["新建"], 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM game_accounts WHERE login_account IN ('imp-new-01', 'imp-new-02', 'imp-new-03')"), 3);
}

}  // namespace
}  // namespace qc::test
