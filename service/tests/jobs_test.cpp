// Background jobs on the service clock: moving the test clock runs what became due, once; a daily
// job runs once a local day across restarts; a failing job does not stop the others.
#include <atomic>
#include <filesystem>
#include <map>

#include <set>

#include "fixture.h"
#include "util/clock.h"

namespace qc::test {
namespace {

// Counts the runs of each job by name.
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

std::int64_t at(const char* iso) { return *util::parseIsoTime(iso); }

app::Module jobsModule(Runs& runs) {
  app::Module m;
  m.name = "jobs-probe";
  m.jobs = [&runs](app::Jobs& jobs) {
    jobs.every("each-minute", 60, [&runs](app::JobRun&) { runs.add("each-minute"); });
    jobs.dailyAt("daily-0200", "02:00", [&runs](app::JobRun&) { runs.add("daily-0200"); });
    jobs.at("once", at("2027-01-10T18:30:00Z"), [&runs](app::JobRun&) { runs.add("once"); });
    jobs.every("broken", 60, [](app::JobRun&) -> void { throw std::runtime_error("the store is unreachable"); });
    jobs.every("after-broken", 60, [&runs](app::JobRun& r) {
      // the service clock's time of this run (a second may pass while the runs before it work)
      const auto lag = r.app.clock().now() - r.now;
      EXPECT_TRUE(lag >= 0 && lag <= 1) << lag;
      runs.add("after-broken");
    });
  };
  return m;
}

std::vector<app::Module> withJobs(Runs& runs) {
  auto mods = testModules();
  mods.push_back(jobsModule(runs));
  return mods;
}

struct DataDir {
  std::string path;
  DataDir() {
    char tmpl[] = "/tmp/qc-jobs-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~DataDir() { std::filesystem::remove_all(path); }
};

TEST(Jobs, AClockMoveRunsEachDueJobOnceBeforeItIsAnswered) {
  Runs runs;
  Service s([](app::Config& c) { c.jobTickMillis = 0; }, withJobs(runs));
  Client tc(s);
  auto move = [&](const json& body) {
    auto r = tc.postJson("/__test/clock", body);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["ran"];
  };
  // 01:00 in the business's local time (UTC+8): the daily job is not due yet, the one-off neither.
  testing::internal::CaptureStderr();
  move({{"now", "2027-01-10T17:00:00Z"}});
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("[job broken] failed: the store is unreachable"), std::string::npos) << log;
  EXPECT_EQ(runs.of("each-minute"), 1);
  EXPECT_EQ(runs.of("after-broken"), 1);  // the failure before it did not stop it
  EXPECT_EQ(runs.of("daily-0200"), 0);
  EXPECT_EQ(runs.of("once"), 0);

  // Two hours on: every job due runs once, not once per missed minute.
  testing::internal::CaptureStderr();
  auto ran = move({{"advanceSeconds", 2 * 3600}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs.of("each-minute"), 2);
  EXPECT_EQ(runs.of("daily-0200"), 1);
  EXPECT_EQ(runs.of("once"), 1);
  // The service's own jobs run beside them; these are the test's, in their order.
  const std::set<std::string> own = {"each-minute", "daily-0200", "once", "broken", "after-broken"};
  auto mineOf = [&](const json& names) {
    json mine = json::array();
    for (auto& n : names)
      if (own.count(n.get<std::string>())) mine.push_back(n);
    return mine;
  };
  EXPECT_EQ(mineOf(ran), json({"each-minute", "daily-0200", "once", "broken", "after-broken"}));

  // Ten seconds later none of them is due; a day later the daily job again, the one-off never.
  EXPECT_EQ(mineOf(move({{"advanceSeconds", 10}})), json::array());
  testing::internal::CaptureStderr();
  move({{"advanceSeconds", 24 * 3600}});
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(runs.of("daily-0200"), 2);
  EXPECT_EQ(runs.of("once"), 1);
}

TEST(Jobs, ADailyJobRunsOnceADayAcrossARestart) {
  DataDir dir;
  Runs runs;
  const auto sameDir = [&](app::Config& c) {
    c.dataDir = dir.path;
    c.jobTickMillis = 0;
  };
  testing::internal::CaptureStderr();
  {
    Service first(sameDir, withJobs(runs));
    first.app().clock().set(at("2027-03-01T20:00:00Z"));  // 04:00 local, 2 March
    first.app().jobs().runDue();
  }
  EXPECT_EQ(runs.of("daily-0200"), 1);
  {
    Service second(sameDir, withJobs(runs));
    second.app().clock().set(at("2027-03-02T03:00:00Z"));  // 11:00 local, still 2 March
    second.app().jobs().runDue();
    EXPECT_EQ(runs.of("daily-0200"), 1);
    second.app().clock().set(at("2027-03-02T18:05:00Z"));  // 02:05 local, 3 March
    second.app().jobs().runDue();
    EXPECT_EQ(runs.of("daily-0200"), 2);
  }
  testing::internal::GetCapturedStderr();
}

TEST(Jobs, APausedTickerRunsNothingUntilResumed) {
  Runs runs;
  Service s([](app::Config& c) { c.jobTickMillis = 10; }, withJobs(runs));
  Client tc(s);
  testing::internal::CaptureStderr();
  for (int i = 0; i < 500 && runs.of("each-minute") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(runs.of("each-minute"), 1);  // the ticker ran it by itself
  auto paused = tc.postJson("/__test/jobs", {{"paused", true}});
  ASSERT_EQ(paused.status, 200) << paused.raw;
  EXPECT_TRUE(paused.body["paused"].get<bool>());
  s.app().clock().advance(120);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(runs.of("each-minute"), 1);
  ASSERT_EQ(tc.postJson("/__test/jobs", {{"paused", false}}).status, 200);
  for (int i = 0; i < 500 && runs.of("each-minute") == 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(runs.of("each-minute"), 2);
  testing::internal::GetCapturedStderr();
}

TEST(Jobs, RegistrationRefusesBadSchedules) {
  DataDir dir;
  app::Config c;
  c.dataDir = dir.path;
  c.demoPassword = kDemoPassword;
  c.jobTickMillis = 0;
  app::App a(c);
  auto& jobs = a.jobs();
  EXPECT_THROW(jobs.dailyAt("bad-time", "25:00", [](app::JobRun&) {}), std::logic_error);
  EXPECT_THROW(jobs.dailyAt("bad-form", "2:5", [](app::JobRun&) {}), std::logic_error);
  EXPECT_THROW(jobs.every("no-interval", 0, [](app::JobRun&) {}), std::logic_error);
  jobs.every("twice", 60, [](app::JobRun&) {});
  EXPECT_THROW(jobs.every("twice", 60, [](app::JobRun&) {}), std::logic_error);
}

}  // namespace
}  // namespace qc::test
