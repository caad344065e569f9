#pragma once
// SQLite access: a pool of connections (WAL, busy timeout), write transactions that take the
// write lock up front (BEGIN IMMEDIATE), and versioned migrations registered per subsystem.
// The database and its journal files are private to the service (0600); the write-ahead log is
// kept small and folded back into the database when the service is idle.
#include <SQLiteCpp/SQLiteCpp.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qc::store {

using Db = SQLite::Database;

class Pool;
struct JoinedTransaction {
  Pool* pool = nullptr;
  Db* db = nullptr;
};

class Pool {
 public:
  Pool(std::string path, std::size_t size);
  ~Pool();

  class Lease {
   public:
    Lease(Pool& pool, std::unique_ptr<Db> db) : pool_(&pool), db_(std::move(db)) {}
    Lease(Lease&& o) noexcept : pool_(o.pool_), db_(std::move(o.db_)) {}
    Lease(const Lease&) = delete;
    ~Lease();
    Db& operator*() { return *db_; }
    Db* operator->() { return db_.get(); }
    Db& db() { return *db_; }

   private:
    Pool* pool_;
    std::unique_ptr<Db> db_;
  };

  Lease lease();
  const std::string& path() const { return path_; }

  // While a Join lives, this thread's write() and read() calls on the pool run on `db`, inside the
  // transaction already open there (a write as a savepoint of it): the idempotency slot makes the
  // handler's writes and its own record one outcome.
  class Join {
   public:
    Join(Pool& pool, Db& db) : prev_(joined_) { joined_ = {&pool, &db}; }
    ~Join() { joined_ = prev_; }
    Join(const Join&) = delete;
    Join& operator=(const Join&) = delete;

   private:
    JoinedTransaction prev_;
  };

  // Checkpoints the write-ahead log and truncates it to nothing, when no connection is in use
  // and something was written since the last time. Returns whether it did.
  bool checkpointIfIdle();

  // Runs fn inside BEGIN IMMEDIATE … COMMIT; rolls back when fn throws.
  template <class Fn>
  auto write(Fn&& fn) {
    if (Db* j = joinedDb()) {
      j->exec("SAVEPOINT pool_write");
      try {
        if constexpr (std::is_void_v<decltype(fn(*j))>) {
          fn(*j);
          j->exec("RELEASE pool_write");
          return;
        } else {
          auto r = fn(*j);
          j->exec("RELEASE pool_write");
          return r;
        }
      } catch (...) {
        j->exec("ROLLBACK TO pool_write");
        j->exec("RELEASE pool_write");
        throw;
      }
    }
    auto l = lease();
    SQLite::Transaction tx(l.db(), SQLite::TransactionBehavior::IMMEDIATE);
    if constexpr (std::is_void_v<decltype(fn(l.db()))>) {
      fn(l.db());
      tx.commit();
    } else {
      auto r = fn(l.db());
      tx.commit();
      return r;
    }
  }
  template <class Fn>
  auto read(Fn&& fn) {
    if (Db* j = joinedDb()) return fn(*j);
    auto l = lease();
    return fn(l.db());
  }

 private:
  friend class Lease;
  Db* joinedDb() const { return joined_.pool == this ? joined_.db : nullptr; }
  static inline thread_local JoinedTransaction joined_;
  std::unique_ptr<Db> open();
  void giveBack(std::unique_ptr<Db> db);
  static int onWalCommit(void* pool, sqlite3* db, const char* name, int pages);

  std::string path_;
  std::size_t size_;
  std::size_t created_ = 0;
  std::vector<std::unique_ptr<Db>> idle_;
  std::atomic<bool> walWritten_{false};
  std::mutex mu_;
  std::condition_variable cv_;
};

// A migration is one step of one subsystem's schema; versions count from 1 within a subsystem.
struct Migration {
  std::string module;
  int version;
  std::string sql;
};

class Migrations {
 public:
  void add(std::string module, int version, std::string sql);
  // Applies the steps not yet recorded, in registration order of modules and ascending versions.
  void apply(Db& db) const;

 private:
  std::vector<Migration> steps_;
};

// Empties every table except the named ones (for a reset to demo data).
void clearAllTables(Db& db, const std::vector<std::string>& keep);

// Paging of lists: page from 1, pageSize bounded.
struct Page {
  int page = 1;
  int pageSize = 20;
  int offset() const { return (page - 1) * pageSize; }
};

// Bind helpers that avoid SQLiteCpp's overload ambiguities.
inline void bindAll(SQLite::Statement&, int) {}
template <class T, class... Rest>
void bindAll(SQLite::Statement& st, int i, T&& v, Rest&&... rest) {
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, std::nullptr_t>) st.bind(i);
  else if constexpr (std::is_same_v<V, bool>) st.bind(i, static_cast<int>(v));
  else if constexpr (std::is_integral_v<V>) st.bind(i, static_cast<int64_t>(v));
  else if constexpr (std::is_floating_point_v<V>) st.bind(i, static_cast<double>(v));
  else st.bind(i, std::string(v));
  bindAll(st, i + 1, std::forward<Rest>(rest)...);
}

// exec("UPDATE … WHERE id = ?", id) → number of changed rows.
template <class... A>
int exec(Db& db, const std::string& sql, A&&... args) {
  SQLite::Statement st(db, sql);
  bindAll(st, 1, std::forward<A>(args)...);
  return st.exec();
}

template <class... A>
SQLite::Statement query(Db& db, const std::string& sql, A&&... args) {
  SQLite::Statement st(db, sql);
  bindAll(st, 1, std::forward<A>(args)...);
  return st;
}

}  // namespace qc::store
