/*
 * Takes log writes and request samples from other threads and saves them in batches on one
 * background thread, so callers don't wait for the database. push() and pushSample() fill lists in
 * memory under mu_; run() wakes and has saveBatch() empty them through the pool. queued_ and done_
 * count what went in and what was dealt with, which tells flush() when to return. Entries that
 * find no room or fail to save are counted by kind in dropped_. Nothing is accepted before start()
 * or after stop().
 */
#include "syslogs/queue.h"

#include <chrono>
#include <iostream>
#include <algorithm>
#include <vector>

namespace qc::syslogs {

namespace {
std::mutex registryMu;
std::map<std::string, LogQueue*>& registry() {
  static std::map<std::string, LogQueue*> r;  // database name → its running queue in this process
  return r;
}
}  // namespace

LogQueue::~LogQueue() { stop(); }

void LogQueue::start(store::Pool& pool, std::function<std::int64_t()> nowMillis, app::App* owner) {
  if (pool_) return;
  now_ = std::move(nowMillis);
  owner_ = owner;
  pool_ = &pool;
  {
    auto l = pool.lease();
    name_ = l.db().getFilename();
  }
  {
    std::lock_guard g(registryMu);
    registry().emplace(name_, this);  // a second service on the same database keeps the first
  }
  thread_ = std::thread([this] { run(); });
}

void LogQueue::stop() {
  if (!pool_) return;
  {
    std::lock_guard g(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard g(registryMu);
  auto it = registry().find(name_);
  // Only the registered queue takes the entry out; a second one on the same database was never
  // entered and must leave the first's in place.
  if (it != registry().end() && it->second == this) registry().erase(it);
}

LogQueue* LogQueue::of(store::Db& db) {
  std::lock_guard g(registryMu);
  auto it = registry().find(db.getFilename());
  return it == registry().end() ? nullptr : it->second;
}

bool LogQueue::push(const std::string& kind, Write w) {
  {
    std::lock_guard g(mu_);
    if (!pool_) return false;  // before the start (the demo data's own events)
    if (stopping_ || items_.size() >= kCapacity) {
      ++dropped_[kind];
      return false;
    }
    items_.push_back({kind, std::move(w)});
    ++queued_;
    if (items_.size() < kBatch) return true;  // saved with the next batch, at most 200 ms on
  }
  wake_.notify_one();
  return true;
}

bool LogQueue::pushSample(Sample sample) {
  std::lock_guard g(mu_);
  if (!pool_) return false;
  if (stopping_ || samples_.size() >= kCapacity) {
    ++dropped_["request-stats"];
    return false;
  }
  // Samples don't wake the thread; they go with its next round, within about 200 ms unless a save
  // is running.
  samples_.push_back(std::move(sample));
  ++queued_;
  return true;
}

namespace {

void saveSamples(store::Db& db, std::vector<LogQueue::Sample>& samples) {
  struct Sum {
    std::int64_t count = 0, failures = 0, first = 0, last = 0;
    double total = 0, max = 0;
    std::vector<const LogQueue::Sample*> latest;
  };
  std::map<std::pair<std::string, std::string>, Sum> sums;
  // Newest first: the first sample seen gives last, and each later one overwrites first until the
  // oldest stays. Samples at 10, 20 and 30 end with last 30 and first 10.
  for (auto it = samples.rbegin(); it != samples.rend(); ++it) {
    auto& sum = sums[{it->method, it->path}];
    if (sum.count == 0) sum.last = it->atMillis;
    sum.first = it->atMillis;
    ++sum.count;
    sum.total += it->ms;
    sum.max = std::max(sum.max, it->ms);
    if (it->failure) ++sum.failures;
    // Matches the 200 per endpoint that retention keeps. The sums still take in every sample: 500
    // for one endpoint add 500 to count but 200 rows.
    if (sum.latest.size() < 200) sum.latest.push_back(&*it);
  }
  for (auto& [key, sum] : sums) {
    // Turned round to oldest first, so that ids rise with time, as retention's ORDER BY id DESC
    // needs.
    for (auto it = sum.latest.rbegin(); it != sum.latest.rend(); ++it)
      store::exec(db, "INSERT INTO request_samples (method, path, duration_ms, failure, at_ms) VALUES (?, ?, ?, ?, ?)",
                  key.first, key.second, (*it)->ms, (*it)->failure ? 1 : 0, (*it)->atMillis);
    store::exec(db,
                "INSERT INTO request_stats (method, path, count, total_ms, max_ms, failures, first_ms, last_ms) VALUES (?, "
                "?, ?, ?, ?, ?, ?, ?) ON CONFLICT (method, path) DO UPDATE SET count = request_stats.count + "
                "excluded.count, total_ms = request_stats.total_ms + excluded.total_ms, max_ms = CASE WHEN excluded.max_ms "
                "> request_stats.max_ms THEN excluded.max_ms ELSE request_stats.max_ms END, failures = "
                "request_stats.failures + excluded.failures, last_ms = excluded.last_ms",
                key.first, key.second, sum.count, sum.total, sum.max, sum.failures, sum.first, sum.last);
  }
}

}  // namespace

// Waits up to 5 seconds until as many entries are dealt with, lost ones included, as were queued
// at the call; the caller isn't told if the time runs out.
void LogQueue::flush() {
  std::unique_lock lk(mu_);
  const std::uint64_t target = queued_;
  if (done_ >= target) return;
  flushWanted_ = true;
  wake_.notify_one();
  saved_.wait_for(lk, std::chrono::seconds(5), [&] { return done_ >= target || stopping_; });
}

std::int64_t LogQueue::dropped(const std::string& kind) const {
  std::lock_guard g(mu_);
  auto it = dropped_.find(kind);
  return it == dropped_.end() ? 0 : it->second;
}

void LogQueue::addDropped(const std::string& kind, std::int64_t n) {
  std::lock_guard g(mu_);
  dropped_[kind] += n;
}

// Called with the lock held and returns with it held, but lets go of it during the write so that
// pushes go on. 0 means there was nothing to save.
std::size_t LogQueue::saveBatch(std::unique_lock<std::mutex>& lk) {
  std::vector<Item> batch;
  while (!items_.empty() && batch.size() < kBatch) {
    batch.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  std::vector<Sample> samples;
  samples.swap(samples_);
  if (batch.empty() && samples.empty()) return 0;
  lk.unlock();
  std::map<std::string, std::int64_t> lost;
  // The log's own statements are not timed: a slow insert would log itself without end.
  store::StatementTimer::paused = true;
  try {
    pool_->write([&](store::Db& db) {
      if (!samples.empty()) {
        try {
          store::savepoint(db, [&](store::Db& d) { saveSamples(d, samples); });
        } catch (const std::exception&) {
          lost["request-stats"] += static_cast<std::int64_t>(samples.size());
        }
      }
      for (auto& item : batch) {
        try {
          store::savepoint(db, [&](store::Db& d) { item.write(d); });
        } catch (const std::exception& e) {
          ++lost[item.kind];
        }
      }
    });
  } catch (const std::exception& e) {
    std::cerr << "log queue: " << e.what() << std::endl;
    // With the whole write failed, entries already counted as lost would count twice, so the tally
    // starts again with the full batch.
    lost.clear();
    for (auto& item : batch) ++lost[item.kind];
    lost["request-stats"] += static_cast<std::int64_t>(samples.size());
  }
  store::StatementTimer::paused = false;
  lk.lock();
  for (auto& [k, n] : lost) dropped_[k] += n;
  done_ += batch.size() + samples.size();
  saved_.notify_all();
  return batch.size() + samples.size();
}

void LogQueue::run() {
  std::unique_lock lk(mu_);
  for (;;) {
    wake_.wait_for(lk, std::chrono::milliseconds(200), [&] { return stopping_ || flushWanted_ || items_.size() >= kBatch; });
    flushWanted_ = false;
    while (saveBatch(lk) > 0) {
    }
    // Checked only after the lists are empty: pushes are refused once stopping_ is set, so the
    // accepted entries have all been through a save before the thread ends.
    if (stopping_) break;
  }
  saved_.notify_all();
}

}  // namespace qc::syslogs
