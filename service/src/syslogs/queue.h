#pragma once
// The bounded write queue of the service's own logs (platform traffic, trail records, slow requests
// and statements, request samples). Writers never wait for the database: a record goes into the
// queue, or, when the queue is full, is counted as dropped. One thread saves the queue in batches;
// a record whose save fails is dropped and counted too. Several processes each run their own queue
// into the one database, so whatever is answered is read from there.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/db.h"

namespace qc::app {
class App;
}

namespace qc::syslogs {

class LogQueue {
 public:
  using Write = std::function<void(store::Db&)>;
  static constexpr std::size_t kCapacity = 10000;
  static constexpr std::size_t kBatch = 500;

  LogQueue() = default;
  ~LogQueue();
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // Starts the saving thread on the app's pool; registers the queue for writers that only hold a
  // connection of that database (trail()).
  void start(store::Pool& pool, std::function<std::int64_t()> nowMillis, app::App* owner = nullptr);
  // The service the queue saves for (for writers that only hold a connection: traffic::record).
  app::App* owner() const { return owner_; }
  std::int64_t nowMillis() const { return now_ ? now_() : 0; }
  void stop();
  bool started() const { return pool_ != nullptr; }

  // False (and counted under `kind`) when the queue is full or not running.
  bool push(const std::string& kind, Write w);
  // One answered request for the per-endpoint figures (counted under "request-stats" when lost).
  // Samples are summed per endpoint when saved; of each batch only an endpoint's latest 200 are
  // kept, as only those count for its P95.
  struct Sample {
    std::string method, path;
    double ms = 0;
    bool failure = false;
    std::int64_t atMillis = 0;
  };
  bool pushSample(Sample s);
  // Saves what is queued now, before the caller reads (its own records are then visible).
  void flush();
  std::int64_t dropped(const std::string& kind) const;
  void addDropped(const std::string& kind, std::int64_t n);

  // The running queue of the database `db` belongs to, if any.
  static LogQueue* of(store::Db& db);

 private:
  struct Item {
    std::string kind;
    Write write;
  };
  void run();
  std::size_t saveBatch(std::unique_lock<std::mutex>& lk);

  store::Pool* pool_ = nullptr;
  app::App* owner_ = nullptr;
  std::function<std::int64_t()> now_;
  std::string name_;
  mutable std::mutex mu_;
  std::condition_variable wake_, saved_;
  std::deque<Item> items_;
  std::vector<Sample> samples_;
  std::uint64_t queued_ = 0, done_ = 0;  // pushed and saved (or dropped) so far
  std::map<std::string, std::int64_t> dropped_;
  bool stopping_ = false, flushWanted_ = false;
  std::thread thread_;
};

}  // namespace qc::syslogs
