// Automatic pricing: what a cut does to prices and store quotes (floors, order, limits, today's
// cuts), the daily batch quota (also under parallel and replayed calls), the scheduled run across
// a clock jump and a restart, the log's filters, manual price edits, a refused price push, and
// other tenants kept out.
#include <thread>

#include "fixture.h"
#include "inventory_helpers.h"
#include "inventory/listings.h"
#include "pricing/engine.h"
#include "pricing/pricing.h"
#include "search/search.h"

using namespace qc::test;
using qc::store::exec;
using qc::store::query;

namespace {

// In seconds, the unit of the service clock, of created_at and of the test clock's advanceSeconds.
constexpr std::int64_t kDay = 86400;

// Accounts of the pricing demo (listed, each on sale in 星河旗舰店 and 星河盼之店), marked with a
// distribution tag of their own so that nothing else in the demo stock is cut.
class Pricing : public ServiceTest {
 protected:
  // Pauses the jobs before any stock is changed, so that no scheduled run cuts prices in the
  // middle of a test. The rule test still gets its runs by moving the clock.
  void SetUp() override {
    ServiceTest::SetUp();
    control("/jobs", {{"paused", true}});
    sql([&](qc::store::Db& db) {
      // An account has one listing per store, so the join would repeat it without DISTINCT. The
      // order by number matters: pool[1] must have a lower number than pool[2] for the tie in the
      // order test.
      auto st = query(db,
                      "SELECT DISTINCT a.number, a.id, a.rid FROM game_accounts a JOIN game_account_listings l ON "
                      "l.account_rid = a.rid WHERE l.id LIKE '%-P1' AND a.tenant_id = 't_xinghe' ORDER BY a.number");
      while (st.executeStep()) pool.push_back({st.getColumn(1).getString(), st.getColumn(0).getString(), st.getColumn(2).getInt64()});
      // The tag exists only in this fixture. batch() puts it into each request that names no tag,
      // which keeps those cuts within the pool.
      exec(db,
           "INSERT INTO dictionary_items (tenant_id, id, type, label, enabled, created_at, updated_at) VALUES "
           "('t_xinghe', 'dt_slow', 'distribution_tag', '滞销测试', 1, 0, 0)");
      for (auto& a : pool) exec(db, "UPDATE game_accounts SET distribution_tag_id = 'dt_slow' WHERE rid = ?", a.rid);
    });
    // The tests index pool[0] to pool[3] directly and expect counts of 4, so a different number
    // has to stop them here.
    ASSERT_EQ(pool.size(), 4u) << "the demo's pricing accounts";
  }
  // GoogleTest also calls this after a failed assertion, so the pause does not outlast the test.
  void TearDown() override { control("/jobs", {{"paused", false}}); }

  // Calls a test hook of the service without signing in. It uses EXPECT because ASSERT cannot be
  // used in a function that returns a value.
  json control(const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }
  // id goes into request paths, number is what lists and logs show, and rid links the account to
  // its listings and marks.
  struct Acc {
    std::string id, number;
    std::int64_t rid;
  };
  std::vector<Acc> pool;

  // cost (nullopt: unknown), price and age in days of one account
  void shape(const Acc& a, std::optional<std::int64_t> cost, std::int64_t price, std::int64_t ageDays,
             const char* status = "已上架") {
    // Taken from the service's clock, which the tests move. The machine's time would give wrong
    // ages after a jump.
    const auto now = svc().app().clock().now();
    sql([&](qc::store::Db& db) {
      qc::store::Statement st(db, "UPDATE game_accounts SET cost_cents = ?, price_cents = ?, created_at = ?, status = ? WHERE rid = ?");
      // bind with an index alone stores NULL, meaning that the cost is unknown. That is different
      // from a cost of 0, which still allows a cut.
      if (cost) st.bind(1, *cost);
      else st.bind(1);
      qc::store::bindAll(st, 2, price, now - ageDays * kDay, std::string(status), a.rid);
      st.exec();
      qc::inventory::requoteListings(db, a.rid, price, now);  // the stores start in step
    });
  }
  // A missing row gives -1, which matches no price a test expects.
  std::int64_t priceOf(const Acc& a) {
    std::int64_t p = -1;
    sql([&](qc::store::Db& db) {
      auto st = query(db, "SELECT price_cents FROM game_accounts WHERE rid = ?", a.rid);
      if (st.executeStep()) p = st.getColumn(0).getInt64();
    });
    return p;
  }
  // The listing's quote as the platform shows it, per store.
  std::map<std::string, std::int64_t> quotesOf(const Acc& a) {
    // Keyed by store id. Callers read it with at(), which throws if the account has no listing in
    // that store.
    std::map<std::string, std::int64_t> q;
    sql([&](qc::store::Db& db) {
      auto st = query(db, "SELECT store_id, platform_price_cents, listing_price_cents FROM game_account_listings WHERE account_rid = ?", a.rid);
      while (st.executeStep()) {
        EXPECT_EQ(st.getColumn(1).getInt64(), st.getColumn(2).getInt64()) << "both quotes of a live listing agree";
        q[st.getColumn(0).getString()] = st.getColumn(1).getInt64();
      }
    });
    return q;
  }
  // Runs a batch and checks its status, 201 unless told otherwise. A body that already names tags
  // keeps them. Requests that must be refused or come from another tenant are posted directly
  // instead.
  json batch(Client& c, json body, int status = 201, httplib::Headers h = {}) {
    if (!body.contains("distributionTagIds")) body["distributionTagIds"] = {"dt_slow"};
    auto r = c.postJson("/api/v1/auto-pricing/batches", body, std::move(h));
    EXPECT_EQ(r.status, status) << r.raw;
    return r.body;
  }
  // Asks for a large page so that the items hold all entries the tests create. Further filters are
  // appended and must begin with an ampersand.
  json logs(Client& c, const std::string& query = "") { return c.get("/api/v1/auto-pricing/logs?pageSize=100" + query).body; }
  // Frees the day's quota but leaves the marks that record which accounts were already cut today.
  // A test that wants to cut the same account again must delete those too.
  void clearQuota() {
    sql([](qc::store::Db& db) { exec(db, "DELETE FROM pricing_batch_days"); });
  }
};

// Each case sets up one account, runs one batch and checks the price and then the quotes of both
// stores.
TEST_F(Pricing, CutsFollowTheFloorAndTheStoresFollowTheirDistribution) {
  auto m = signedIn("merchant");
  struct Case {
    const char* what;
    std::optional<std::int64_t> cost;
    std::int64_t price;
    json body;
    std::int64_t want;
  };
  // Prices are in cents, amounts in yuan. The floor is the cost plus the profit rate: 500.00 plus
  // 10 % is 550.00, so 600.00 less 100.00 stops there. In the last case 333 plus 10.5 % is
  // 367.965, which becomes 368, while the plain cut would have reached 100.
  const Case cases[] = {
      {"amount above the floor", 50000, 68800, {{"amount", "100"}, {"minProfitRate", "10"}}, 58800},
      {"amount stopped at the floor", 50000, 60000, {{"amount", "100"}, {"minProfitRate", "10"}}, 55000},
      {"at its floor", 40000, 44000, {{"amount", "10"}, {"minProfitRate", "10"}}, 44000},
      {"below its floor is never raised", 60000, 62000, {{"amount", "10"}, {"minProfitRate", "10"}}, 62000},
      {"no cost", std::nullopt, 35000, {{"amount", "10"}}, 35000},
      {"rate 0 on cost 0.00 keeps one cent", 0, 500, {{"amount", "1000"}, {"minProfitRate", "0"}}, 1},
      {"floor rounded up to the cent", 333, 1000, {{"amount", "9"}, {"minProfitRate", "10.5"}}, 368},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // There are seven cases and three batches a day, so the quota has to be emptied for each.
    clearQuota();
    shape(pool[0], k.cost, k.price, 30);
    // Without a known cost the other accounts are passed over, so the batch's count can only be 0
    // or 1.
    for (std::size_t i = 1; i < pool.size(); ++i) shape(pool[i], std::nullopt, 1000, 30);
    // Otherwise the account cut by an earlier case would be skipped as already reduced today.
    sql([](qc::store::Db& db) { exec(db, "DELETE FROM pricing_marks"); });
    // Read after shape() has requoted the stores, so it shows the quotes that belong to the uncut
    // price.
    const auto before = quotesOf(pool[0]);
    const bool cut = k.want != k.price;
    EXPECT_EQ(batch(m, k.body)["count"], cut ? 1 : 0);
    EXPECT_EQ(priceOf(pool[0]), k.want);
    const auto q = quotesOf(pool[0]);
    if (!cut) {
      EXPECT_EQ(q, before);
      continue;
    }
    // banded store: below 500 ×110% + 5, from 500 on ×105% − 5; the other: −3 on the price
    const std::int64_t banded = k.want < 50000 ? (k.want * 110 + 50) / 100 + 500 : (k.want * 105 + 50) / 100 - 500;
    EXPECT_EQ(q.at("st_xh_px"), banded);
    // A price of one cent less 3.00 would be negative, so the quote stops at 0.
    EXPECT_EQ(q.at("st_xh_pz"), std::max<std::int64_t>(k.want - 300, 0));
  }
}

TEST_F(Pricing, PercentRoundsHalfUpAndRulesTakeTheirOrderAndLimit) {
  // percent cut rounded half up: 5 % of 10.10 is 0.505 → 0.51
  qc::pricing::Cut cut{.percent = true, .value = 500};
  // The value 500 means 5 %, in hundredths of a percent. Of 1010 cents that is 50.5, rounded to
  // 51, which leaves 959.
  EXPECT_EQ(qc::pricing::reducedPrice(1010, 0, cut, 0), 959);
  EXPECT_EQ(qc::pricing::reducedPrice(1, 0, cut, 0), std::nullopt) << "one cent cannot go lower";

  const auto now = svc().app().clock().now();
  shape(pool[0], 10000, 20000, 40);  // the oldest, reduced yesterday
  shape(pool[1], 10000, 20000, 30);
  shape(pool[2], 10000, 20000, 30);  // same basis time as pool[1]: the lower number first
  shape(pool[3], 10000, 20000, 30, "待上架");  // not listed
  // Makes it look as if the account had been cut yesterday. The time and the local day are stored
  // together and must agree.
  sql([&](qc::store::Db& db) {
    exec(db, "INSERT INTO pricing_marks (account_rid, last_cut_at, last_cut_day) VALUES (?, ?, ?)", pool[0].rid, now - kDay,
         qc::pricing::localDay(now - kDay));
  });
  qc::pricing::Criteria c;
  c.tagIds = {"dt_slow"};
  // Calls the engine directly, so no batch quota applies. Today's cuts are not skipped either:
  // pool[1] is cut in both runs below at the same moment.
  auto run = [&](const char* batchType, std::int64_t limit) {
    c.batchType = batchType;
    int n = 0;
    sql([&](qc::store::Db& db) {
      n = qc::pricing::reduce(db, "t_xinghe", c, {.percent = true, .value = 500, .limit = limit, .source = "rule"}, now);
    });
    return n;
  };
  // Rolling counts an account's waiting time from its last cut. pool[0] therefore falls behind the
  // two that came in 30 days ago, and the lower number wins between those.
  EXPECT_EQ(run("rolling", 1), 1);
  EXPECT_EQ(priceOf(pool[0]), 20000) << "rolling: reduced yesterday, waiting again";
  EXPECT_EQ(priceOf(pool[1]), 19000);
  EXPECT_EQ(priceOf(pool[2]), 20000) << "dailyLimit 1";
  // Oldest ignores earlier cuts and goes by entry, so pool[0] is first and pool[1] second. The
  // latter falls by 5 % once more, from 19000 to 18050.
  EXPECT_EQ(run("oldest", 2), 2);
  EXPECT_EQ(priceOf(pool[0]), 19000) << "oldest: the earliest entry first";
  EXPECT_EQ(priceOf(pool[1]), 18050);
  EXPECT_EQ(priceOf(pool[2]), 20000);
  EXPECT_EQ(priceOf(pool[3]), 20000) << "not listed";
}

// Three accepted batches use up the day although only the first of them changes a price.
TEST_F(Pricing, BatchesSkipTodaysCutsAndTheFourthOfTheDayIsRefused) {
  auto m = signedIn("merchant");
  for (auto& a : pool) shape(a, 10000, 30000, 30);
  EXPECT_EQ(batch(m, {{"amount", "10"}})["count"], 4);
  EXPECT_EQ(batch(m, {{"amount", "10"}})["count"], 0) << "already reduced today";
  auto listed = m.get("/api/v1/auto-pricing/batches").body;
  // The run that cut nothing counts as well, so an empty batch still costs one of the three.
  EXPECT_EQ(listed["todayRuns"], 2);
  EXPECT_EQ(listed["dailyLimit"], 3);
  // The newest run comes first, which puts the one with four cuts at index 1.
  EXPECT_EQ(listed["items"][1]["count"], 4);
  EXPECT_EQ(listed["items"][1]["amount"], "10.00");
  EXPECT_EQ(listed["items"][1]["distributionTagNames"], json({"滞销测试"}));
  batch(m, {{"amount", "10"}});
  auto refused = m.postJson("/api/v1/auto-pricing/batches", {{"amount", "10"}});
  expectError(refused, 409, "PRICING_QUOTA_USED_UP");
  EXPECT_NE(refused.body["message"].get<std::string>().find("每天最多执行 3 次"), std::string::npos);
  // One cut of 10.00 from 300.00, even after three accepted batches and a refused fourth.
  for (auto& a : pool) EXPECT_EQ(priceOf(a), 29000);
  // the quota is a day's: tomorrow it is free again
  control("/clock", {{"advanceSeconds", kDay}});
  EXPECT_EQ(signedIn("merchant").get("/api/v1/auto-pricing/batches").body["todayRuns"], 0);
}

// First repeats one request under the same key, then lets two different requests compete for the
// last run of the day.
TEST_F(Pricing, ParallelBatchesPastTheQuotaAndAReplayedKeyCutOnce) {
  auto m = signedIn("merchant");
  for (auto& a : pool) shape(a, 10000, 30000, 30);
  const httplib::Headers key{{"Idempotency-Key", "batch-open-1"}};
  const auto first = batch(m, {{"amount", "10"}}, 201, key);
  // The second call must return the first one's answer. Executed again it would report a count of
  // 0, because the accounts were already cut today.
  const auto replay = batch(m, {{"amount", "10"}}, 201, key);
  EXPECT_EQ(replay, first);
  EXPECT_EQ(m.get("/api/v1/auto-pricing/batches").body["todayRuns"], 1);
  for (auto& a : pool) EXPECT_EQ(priceOf(a), 29000) << a.number << first.dump();
  EXPECT_EQ(logs(m)["total"], 4 + 4) << "the demo's four entries and one per cut";

  // Uses the second run, so that exactly one is left for the two threads.
  batch(m, {{"amount", "10"}});
  Reply r[2];
  std::thread t[2];
  // Each thread writes only its own slot, and both are joined before the results are read, so the
  // results need no lock.
  for (int i = 0; i < 2; ++i) t[i] = std::thread([&, i] { r[i] = m.postJson("/api/v1/auto-pricing/batches", {{"amount", "10"}}); });
  for (auto& x : t) x.join();
  EXPECT_EQ((r[0].status == 201) + (r[1].status == 201), 1) << r[0].raw << " / " << r[1].raw;
  EXPECT_EQ((r[0].status == 409) + (r[1].status == 409), 1);
  // Three and not four: checking the quota and counting the run must act as one step, or both
  // threads could take the last place.
  EXPECT_EQ(m.get("/api/v1/auto-pricing/batches").body["todayRuns"], 3);
}

// Walks the clock past the rule's time, through a restart and into the next day. The order
// matters, since each stage relies on the prices left by the one before.
TEST_F(Pricing, ARuleRunsOnceADayAfterItsTimeAlsoAcrossARestart) {
  // from ten in the morning of the tenant's day, so the hours below never cross its midnight
  const std::int64_t morning = (10 * 3600 - (svc().app().clock().now() + 8 * 3600) % kDay + kDay) % kDay;
  // The tenant's day runs eight hours ahead of UTC. Adding kDay before the last remainder keeps
  // the step forward: at 15:00 local time it is 36000 - 54000 + 86400 = 68400 seconds, so 19 hours
  // to the next ten o'clock.
  control("/clock", {{"advanceSeconds", morning}});
  auto m = signedIn("merchant");
  for (auto& a : pool) shape(a, 10000, 30000, 30);
  sql([](qc::store::Db& db) { exec(db, "UPDATE pricing_rules SET enabled = 0"); });  // the demo's rule
  // an hour from now in the tenant's day
  const auto now = svc().app().clock().now();
  const std::int64_t local = (now + 8 * 3600 + 3600) % kDay;
  char hhmm[6];
  // Seconds are dropped, so the rule may be due up to 59 seconds before the full hour is over. The
  // jumps below leave far more room than that.
  std::snprintf(hhmm, sizeof hhmm, "%02d:%02d", static_cast<int>(local / 3600), static_cast<int>(local / 60 % 60));
  // The limit of 3 is one less than the accounts covered, so the run must leave one of them uncut.
  auto created = m.postJson("/api/v1/auto-pricing/rules", {{"gameIds", {"g_wzry"}}, {"distributionTagIds", {"dt_slow"}},
                                                            {"percent", "10"}, {"minProfitRate", "0"}, {"runTime", hhmm},
                                                            {"dailyLimit", 3}, {"waitDays", 7}});
  ASSERT_EQ(created.status, 201) << created.raw;
  EXPECT_EQ(created.body["productCount"], 4);
  EXPECT_EQ(created.body["lastRunAt"], nullptr);
  const std::string id = created.body["id"];

  control("/clock", {{"advanceSeconds", 1800}});
  EXPECT_EQ(priceOf(pool[0]), 30000) << "not yet";
  // Together with the first half hour this is 12:30 in the tenant's day, well past the rule's time
  // and still the same day.
  control("/clock", {{"advanceSeconds", 2 * 3600}});
  // Counts accounts at 300.00 less 10 %. Which three were taken is left open here.
  int cut = 0;
  for (auto& a : pool) cut += priceOf(a) == 27000;
  EXPECT_EQ(cut, 3) << "dailyLimit";
  auto rules = m.get("/api/v1/auto-pricing/rules?enabled=true").body["items"];
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0]["lastRunCount"], 3);
  EXPECT_NE(rules[0]["lastRunAt"], nullptr);

  // a restart forgets the job's own record; the rule keeps its day
  sql([](qc::store::Db& db) { exec(db, "DELETE FROM job_runs"); });
  control("/clock", {{"advanceSeconds", 60}});
  // A second run would change this count: accounts cut again would stand at 24300, and the one
  // left out could now be at 27000.
  cut = 0;
  for (auto& a : pool) cut += priceOf(a) == 27000;
  EXPECT_EQ(cut, 3) << "not run twice in a day";
  // the next day's run
  control("/clock", {{"advanceSeconds", kDay}});
  m = signedIn("merchant");
  EXPECT_EQ(m.get("/api/v1/auto-pricing/rules?enabled=true").body["items"][0]["lastRunCount"], 3);
  // 27000 less 10 % is 24300. waitDays 7 does not hold the account back, because the default basis
  // is the time of entry, and that was 30 days ago.
  EXPECT_EQ(priceOf(pool[0]), 24300) << "cut again the next day";
  auto entries = logs(m, "&keyword=" + pool[0].number)["items"];
  ASSERT_GE(entries.size(), 1u);
  // Newest entries come first, so this is the cut of the second day. A cut made by a rule names
  // the system as its operator.
  EXPECT_EQ(entries[0]["source"], "rule");
  EXPECT_EQ(entries[0]["operator"], "系统");
}

TEST_F(Pricing, RuleFormIsCheckedAndLiveCountsAnswered) {
  auto m = signedIn("merchant");
  // A valid form with only the required choices. Each bad case overwrites or adds fields, so its
  // message can only concern those.
  const json good = {{"gameIds", {"g_wzry"}}, {"percent", "5"}, {"runTime", "03:00"}};
  struct Bad {
    json patch;
    const char* message;
  };
  const Bad bad[] = {
      {{{"gameIds", json::array()}}, "请选择游戏"},
      {{{"percent", "0.5"}}, "须在 1% 到 99% 之间"},
      {{{"percent", "99.5"}}, "须在 1% 到 99% 之间"},
      {{{"percent", "5.555"}}, "须为百分比"},
      {{{"minPrice", "100"}, {"maxPrice", "50"}}, "最小金额不能大于最大金额"},
      {{{"waitDays", 2}}, "3 到 365"},
      {{{"dailyLimit", 1001}}, "1 到 1000"},
      {{{"runTime", "24:00"}}, "格式为 HH:MM"},
      {{{"basis", "sold"}}, "降价依据"},
  };
  for (const auto& b : bad) {
    json body = good;
    body.update(b.patch);
    auto r = m.postJson("/api/v1/auto-pricing/rules", body);
    expectError(r, 422, "VALIDATION_ERROR");
    // The message is checked as well, because the same status and code would also come from a
    // different field being refused.
    EXPECT_NE(r.body.value("message", "").find(b.message), std::string::npos) << b.patch.dump() << ": " << r.raw;
  }
  // Both ends of the range belong to it. These two rules stay enabled, which matters for the list
  // of disabled ones below.
  for (const char* p : {"1", "99"}) {
    json body = good;
    body["percent"] = p;
    EXPECT_EQ(m.postJson("/api/v1/auto-pricing/rules", body).status, 201) << p;
  }
  auto r = m.postJson("/api/v1/auto-pricing/rules", good);
  const std::string id = r.body["id"];
  // None of these three fields was sent, so the values are the defaults.
  EXPECT_EQ(r.body["basis"], "stocked");
  EXPECT_EQ(r.body["dailyLimit"], 50);
  EXPECT_EQ(r.body["minProfitRate"], "10.00");
  json edited = good;
  edited["maxPrice"] = "1000";
  edited["distributionTagIds"] = {"dt_slow"};
  auto put = m.send("PUT", "/api/v1/auto-pricing/rules/" + id, edited.dump(), "application/json");
  ASSERT_EQ(put.status, 200) << put.raw;
  EXPECT_EQ(put.body["maxPrice"], "1000.00");
  // shape() is not called in this test, so the count rests on the demo's own prices and costs.
  EXPECT_EQ(put.body["productCount"], 3) << "the account without cost is not covered";
  EXPECT_EQ(m.send("PATCH", "/api/v1/auto-pricing/rules/" + id, R"({"enabled":false})", "application/json").status, 200);
  auto off = m.get("/api/v1/auto-pricing/rules?enabled=false").body["items"];
  // The demo's rule and the two from the loop are enabled, so only the one just switched off may
  // appear.
  ASSERT_EQ(off.size(), 1u);
  EXPECT_EQ(off[0]["id"], id);
  EXPECT_EQ(m.send("DELETE", "/api/v1/auto-pricing/rules/" + id).status, 200);
  EXPECT_EQ(m.send("DELETE", "/api/v1/auto-pricing/rules/" + id).status, 404);
}

// Works on the demo's four log entries alone, so the totals below are fixed numbers.
TEST_F(Pricing, TheLogFiltersByNumberAndDates) {
  auto m = signedIn("merchant");
  auto all = logs(m);
  EXPECT_EQ(all["total"], 4) << "the demo's entries";
  EXPECT_EQ(all["items"][0]["source"], "rule");
  EXPECT_EQ(all["items"][0]["stores"].size(), 2u);
  EXPECT_EQ(all["items"][0]["stores"][0]["storeName"], "星河旗舰店");
  const std::string number = all["items"][0]["number"];
  EXPECT_EQ(logs(m, "&keyword=" + number)["total"], 1);
  EXPECT_EQ(logs(m, "&keyword=" + number.substr(1))["total"], 1) << "part of a number";
  // %25 arrives as a percent sign. Put into a LIKE pattern unescaped it would match every entry.
  EXPECT_EQ(logs(m, "&keyword=%25")["total"], 0) << "% is no wildcard";
  const auto now = svc().app().clock().now();
  // Shifts the time by eight hours and formats it as UTC, which gives the tenant's date whatever
  // time zone the machine has.
  auto day = [&](std::int64_t t) {
    const std::time_t local = t + 8 * 3600;
    char buf[11];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", std::gmtime(&local));
    return std::string(buf);
  };
  EXPECT_EQ(logs(m, "&from=" + day(now - 30 * kDay) + "&to=" + day(now))["total"], 1);
  // The dates lie far back and reach two entries, the range of the last 30 days one. The fourth
  // entry lies in neither.
  EXPECT_EQ(logs(m, "&from=" + day(now - 400 * kDay) + "&to=" + day(now - 399 * kDay))["total"], 2);
  expectError(m.get("/api/v1/auto-pricing/logs?from=2026-13-01"), 422, "VALIDATION_ERROR");
}

// Lets one store refuse one price push, then follows the issue through a retry that fails and one
// that succeeds.
TEST_F(Pricing, ARefusedPushKeepsTheStoresQuoteUntilARetry) {
  auto m = signedIn("merchant");
  for (auto& a : pool) shape(a, 10000, 30000, 30);
  // Arms a single failure for this store's next price push. It is used up by that push, so the
  // other three accounts reach the store normally.
  control("/platforms/stores/st_xh_pz/fail-next", {{"op", "price"}, {"message", "平台返回：改价过于频繁"}});
  // The count is of products cut. A store's refusal does not undo the cut, so it is still 4.
  EXPECT_EQ(batch(m, {{"amount", "10"}, {"gameIds", {"g_wzry"}}})["count"], 4);
  // the first cut met the fault, the others went through
  json refusedLine;
  const json all = logs(m)["items"];
  // Looks for the one store line with an error and copies it. The product's number stands on the
  // entry and not on the line, so it is added to the copy.
  for (auto& e : all)
    for (auto& s : e["stores"])
      if (!s["error"].get<std::string>().empty()) refusedLine = s, refusedLine["number"] = e["number"];
  ASSERT_TRUE(refusedLine.is_object()) << "one store line carries the error";
  EXPECT_EQ(refusedLine["storeId"], "st_xh_pz");
  EXPECT_EQ(refusedLine["error"], "平台返回：改价过于频繁");
  EXPECT_EQ(refusedLine["newQuote"], nullptr);
  const Acc* hit = nullptr;
  for (auto& a : pool)
    if (a.number == refusedLine["number"]) hit = &a;
  ASSERT_NE(hit, nullptr);
  // The price is already 29000, but this store still shows 29700, the quote from before the cut.
  auto q = quotesOf(*hit);
  EXPECT_EQ(q.at("st_xh_pz"), 30000 - 300) << "kept its old quote";
  EXPECT_EQ(q.at("st_xh_px"), 29000 * 110 / 100 + 500) << "the other store followed";
  EXPECT_EQ(refusedLine["oldQuote"], "297.00");
  // the store's issue shows the product's prices and the platform's reason
  auto openIssue = [&]() -> json {
    auto r = m.get("/api/v1/account-issues?page=1&pageSize=100&type=" + qc::search::urlEncode("改价未同步"));
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& i : r.body["items"])
      if (i["account"]["id"] == hit->id && i["storeId"] == "st_xh_pz") return i;
    return nullptr;
  };
  json issue = openIssue();
  ASSERT_TRUE(issue.is_object()) << "the refusal raised an issue for the store";
  EXPECT_EQ(issue["failReason"], "平台返回：改价过于频繁");
  // What the store should show after the cut: 290.00 less its 3.00.
  EXPECT_EQ(issue["targetPrice"], "287.00");
  EXPECT_EQ(issue["channelName"], "盼之");
  // a retry the platform refuses again keeps the issue open with the new reason
  control("/platforms/stores/st_xh_pz/fail-next", {{"op", "price"}, {"message", "平台返回：商品审核中"}});
  auto again = m.postJson("/api/v1/account-issues/" + issue["id"].get<std::string>() + "/retry-price", json::object());
  // The request itself succeeds although the platform refuses the price. The outcome has to be
  // read from the issue.
  ASSERT_LT(again.status, 300) << again.raw;
  EXPECT_EQ(openIssue()["failReason"], "平台返回：商品审核中");
  EXPECT_EQ(quotesOf(*hit).at("st_xh_pz"), 30000 - 300);
  // the next retry goes through: the quote follows and the issue closes by itself
  auto ok = m.postJson("/api/v1/account-issues/" + issue["id"].get<std::string>() + "/retry-price", json::object());
  ASSERT_LT(ok.status, 300) << ok.raw;
  EXPECT_EQ(quotesOf(*hit).at("st_xh_pz"), 29000 - 300);
  EXPECT_TRUE(openIssue().is_null());
}

TEST_F(Pricing, ManualBatchPriceMovesTheQuotesWithoutALogEntry) {
  auto m = signedIn("merchant");
  // The account's current version is read first, because the batch edit sends it along with the
  // id.
  auto acc = m.get("/api/v1/game-accounts/" + pool[0].id).body["account"];
  auto r = patchJson(m, "/api/v1/game-accounts/batch",
                     {{"items", {{{"id", pool[0].id}, {"version", acc["version"]}}}},
                      {"priceChange", {{"mode", "set"}, {"value", "400"}}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto q = quotesOf(pool[0]);
  // The value is in yuan, so 400 becomes 40000 cents. That is below the 500.00 band, giving 44500
  // here and 39700 in the other store.
  EXPECT_EQ(q.at("st_xh_px"), 40000 * 110 / 100 + 500);
  EXPECT_EQ(q.at("st_xh_pz"), 40000 - 300);
  // Still the demo's four entries: an edit by hand moves the quotes but is not logged as an
  // automatic cut.
  EXPECT_EQ(logs(m)["total"], 4);
}

TEST_F(Pricing, OtherTenantsAndViewersAreKeptOut) {
  auto m = signedIn("merchant");
  const std::string id = "pr_demo_wzry";
  auto other = signedIn("multi");
  // This user belongs to more than one tenant, so 云帆 has to be chosen before the requests mean
  // anything.
  auto chosen = other.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}});
  ASSERT_EQ(chosen.status, 200) << chosen.raw;
  EXPECT_TRUE(other.get("/api/v1/auto-pricing/rules").body["items"].empty());
  EXPECT_EQ(other.get("/api/v1/auto-pricing/logs").body["total"], 0);
  EXPECT_TRUE(other.get("/api/v1/auto-pricing/batches").body["items"].empty());
  // Another tenant's rule is answered like one that does not exist, the same 404 as for a deleted
  // rule.
  EXPECT_EQ(other.send("PATCH", "/api/v1/auto-pricing/rules/" + id, R"({"enabled":false})", "application/json").status, 404);
  EXPECT_EQ(other.send("DELETE", "/api/v1/auto-pricing/rules/" + id).status, 404);
  // 云帆's batch cuts nothing of 星河's
  for (auto& a : pool) shape(a, 10000, 30000, 30);
  // Posted without the fixture's tag, so no tag filter limits the batch. That 星河's prices stay put
  // is due to the tenant alone.
  EXPECT_EQ(other.postJson("/api/v1/auto-pricing/batches", {{"amount", "10"}}).status, 201);
  for (auto& a : pool) EXPECT_EQ(priceOf(a), 30000);
  // The demo's rule is still there, so the refused DELETE removed nothing.
  EXPECT_EQ(m.get("/api/v1/auto-pricing/rules").body["items"].size(), 1u);
  auto clerk = signedIn("clerk");
  EXPECT_EQ(clerk.get("/api/v1/auto-pricing/rules").status, 403);
}

}  // namespace
