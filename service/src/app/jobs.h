#pragma once
// Timed work on the service clock. Modules register jobs; one real-time ticker thread asks every
// second which jobs became due by the service clock and runs them, one at a time. Moving the test
// clock runs what became due before the move is answered.
//
//   jobs.every("store-check", 5 * 60, [](JobRun& r) { ... });
//   jobs.dailyAt("daily-snapshot", "02:30", [](JobRun& r) { ... });   // local time of the business
//   jobs.at("expire-trial", instant, [](JobRun& r) { ... });
//
// What a job last did is kept in the database (`job_runs`): a daily job runs once per local day even
// across restarts, a one-off job once. A due job is claimed there before it runs, so with several
// processes on one database it runs once; `setLeader` narrows who may try at all (one runner).
// A job that falls behind runs once, not once per missed interval. A failure is logged with the
// job's name and does not stop the others.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qc::app {

class App;

struct JobRun {
  App& app;
  std::int64_t now;  // the service clock when the run began
};

using JobFn = std::function<void(JobRun&)>;

class Jobs {
 public:
  // localOffsetSeconds: the business's local time against UTC, for dailyAt.
  Jobs(App& app, std::int64_t localOffsetSeconds);
  ~Jobs();

  void every(std::string name, std::int64_t intervalSeconds, JobFn fn);
  void dailyAt(std::string name, const std::string& localTime, JobFn fn);  // "HH:MM"
  void at(std::string name, std::int64_t instant, JobFn fn);

  // Whether this process may run jobs now (default: always). A shared database puts a lock here.
  void setLeader(std::function<bool()> mayRun);

  // Runs every job due at the service clock's now; returns the names of those that ran.
  std::vector<std::string> runDue();

  // The real-time ticker (tickMillis between looks). Paused, it runs nothing until resumed.
  void start(int tickMillis);
  void stop();
  // Pausing waits for a run the ticker has begun, so nothing runs by itself once it returns.
  void setPaused(bool paused);
  bool paused() const { return paused_; }

  std::vector<std::string> names() const;
  App& app() { return app_; }  // for a module whose jobs depend on the configuration

 private:
  enum class Kind { Every, Daily, At };
  struct Job {
    std::string name;
    Kind kind;
    std::int64_t interval = 0;     // Every
    int minuteOfDay = 0;           // Daily
    std::int64_t instant = 0;      // At
    JobFn fn;
  };
  void add(Job j);
  bool claim(const Job& j, std::int64_t now);
  std::vector<std::string> run(bool byTicker);

  App& app_;
  std::int64_t localOffset_;
  std::vector<Job> jobs_;
  std::function<bool()> mayRun_;
  std::mutex runMu_;  // one run of the due jobs at a time in this process
  std::atomic<bool> paused_{false};
  std::thread ticker_;
  std::mutex tickMu_;
  std::condition_variable tickCv_;
  bool stopping_ = false;
};

}  // namespace qc::app
