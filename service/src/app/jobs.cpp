/*
 * Decides which registered jobs are due and runs them in order of registration, from the ticker
 * thread or a direct runDue call. Both paths meet in run, which checks the time, claims the job in
 * job_runs and only then calls it, so a job that throws is not retried for that slot. add changes
 * jobs_ without a lock, so registration belongs before start.
 */
#include "app/jobs.h"

#include <chrono>
#include <iostream>
#include <stdexcept>

#include "app/app.h"

namespace qc::app {

using store::exec;

namespace {

// Rounds down where C++ division rounds towards zero, so times before 1970 land in the right day:
// floorDiv(-1, 86400) is -1, not 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Jobs::Jobs(App& app, std::int64_t localOffsetSeconds) : app_(app), localOffset_(localOffsetSeconds) {}

Jobs::~Jobs() { stop(); }

void Jobs::add(Job j) {
  if (j.name.empty()) throw std::logic_error("a job needs a name");
  // The name is the key of the job's row in job_runs; two jobs sharing it would take each other's
  // claims.
  for (auto& other : jobs_)
    if (other.name == j.name) throw std::logic_error("job " + j.name + " is registered twice");
  jobs_.push_back(std::move(j));
}

void Jobs::every(std::string name, std::int64_t intervalSeconds, JobFn fn) {
  if (intervalSeconds <= 0) throw std::logic_error("job " + name + " needs a positive interval");
  add({std::move(name), Kind::Every, intervalSeconds, 0, 0, std::move(fn)});
}

void Jobs::dailyAt(std::string name, const std::string& localTime, JobFn fn) {
  const auto digit = [&](std::size_t i) { return localTime[i] >= '0' && localTime[i] <= '9'; };
  const bool shaped = localTime.size() == 5 && localTime[2] == ':' && digit(0) && digit(1) && digit(3) && digit(4);
  const int h = shaped ? std::stoi(localTime.substr(0, 2)) : -1, m = shaped ? std::stoi(localTime.substr(3, 2)) : -1;
  if (!shaped || h > 23 || m > 59)
    throw std::logic_error("job " + name + ": local time must be HH:MM, not " + localTime);
  add({std::move(name), Kind::Daily, 0, h * 60 + m, 0, std::move(fn)});
}

void Jobs::at(std::string name, std::int64_t instant, JobFn fn) {
  add({std::move(name), Kind::At, 0, 0, instant, std::move(fn)});
}

void Jobs::setLeader(std::function<bool()> mayRun) {
  std::lock_guard g(runMu_);
  mayRun_ = std::move(mayRun);
}

std::vector<std::string> Jobs::names() const {
  std::vector<std::string> out;
  for (auto& j : jobs_) out.push_back(j.name);
  return out;
}

// Marks the job as run for this slot, unless it already ran there (here or in another process).
bool Jobs::claim(const Job& j, std::int64_t now) {
  // The row count decides: the UPDATE matches only while the slot is open, so one process sees 1
  // and the others 0. The INSERT makes sure there is a row to update.
  return app_.db().write([&](store::Db& db) {
    exec(db, "INSERT INTO job_runs (name) VALUES (?) ON CONFLICT (name) DO NOTHING", j.name);
    switch (j.kind) {
      // With an interval of 300 and a last run at 1000, the job is due from 1300 on, and also at
      // 900.
      case Kind::Every:
        // A clock moved back behind the last run counts as due, too.
        return exec(db,
                    "UPDATE job_runs SET last_run_at = ? WHERE name = ? AND (last_run_at IS NULL OR last_run_at <= ? OR "
                    "last_run_at > ?)",
                    now, j.name, now - j.interval, now) == 1;
      case Kind::Daily: {
        const std::int64_t day = floorDiv(now + localOffset_, 86400);
        return exec(db,
                    "UPDATE job_runs SET last_run_at = ?, last_day = ? WHERE name = ? AND (last_day IS NULL OR last_day "
                    "< ?)",
                    now, day, j.name, day) == 1;
      }
      case Kind::At:
        return exec(db, "UPDATE job_runs SET last_run_at = ? WHERE name = ? AND (last_run_at IS NULL OR last_run_at < ?)",
                    now, j.name, j.instant) == 1;
    }
    return false;
  });
}

void Jobs::setPaused(bool paused) {
  std::lock_guard g(runMu_);
  paused_ = paused;
}

std::vector<std::string> Jobs::runDue() { return run(false); }

std::vector<std::string> Jobs::run(bool byTicker) {
  // Held while the jobs run and not recursive: a job that calls runDue, setPaused or setLeader
  // would wait for itself.
  std::lock_guard g(runMu_);
  std::vector<std::string> ran;
  // paused_ is looked at again under runMu_, because the ticker may have passed its own check just
  // before setPaused took the lock.
  if (jobs_.empty() || (byTicker && paused_) || (mayRun_ && !mayRun_())) return ran;
  const std::int64_t now = app_.clock().now();
  for (auto& j : jobs_) {
    try {
      if (j.kind == Kind::At && now < j.instant) continue;
      // Local minute of the day: 18:30 UTC with an offset of 28800 gives 1590 % 1440 = 150, which
      // is "02:30". Later minutes pass too, so a missed job still runs that day.
      if (j.kind == Kind::Daily && floorDiv(now + localOffset_, 60) % (24 * 60) < j.minuteOfDay) continue;
      if (!claim(j, now)) continue;
      // Listed before the call, so a job that fails is among the names returned.
      ran.push_back(j.name);
      JobRun run{app_, now};
      j.fn(run);
    } catch (const std::exception& e) {
      std::cerr << "[job " << j.name << "] failed: " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "[job " << j.name << "] failed" << std::endl;
    }
  }
  return ran;
}

void Jobs::start(int tickMillis) {
  if (ticker_.joinable() || tickMillis <= 0) return;
  ticker_ = std::thread([this, tickMillis] {
    std::unique_lock lk(tickMu_);
    while (!stopping_) {
      tickCv_.wait_for(lk, std::chrono::milliseconds(tickMillis), [this] { return stopping_; });
      if (stopping_ || paused_) continue;
      // Released during the run so that stop can set its flag at once; its join still waits for
      // the running job.
      lk.unlock();
      run(true);
      lk.lock();
    }
  });
}

void Jobs::stop() {
  {
    std::lock_guard g(tickMu_);
    stopping_ = true;
  }
  tickCv_.notify_all();
  if (ticker_.joinable()) ticker_.join();
}

}  // namespace qc::app
