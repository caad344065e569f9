// The SQLite engine: the embedded default, one file.
#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/engines.h"

namespace qc::store::detail {
namespace {

// Connections here report extended codes, whose low byte is the primary code: 2067, a unique
// constraint, & 0xff is 19, SQLITE_CONSTRAINT. The text is the connection's latest error, so call
// this before other work on db replaces it. Without a connection, as when an open runs out of
// memory, the code's general text is used.
Error failure(sqlite3* db, int rc) {
  const int primary = rc & 0xff;
  const Error::Kind kind = primary == SQLITE_BUSY || primary == SQLITE_LOCKED ? Error::Kind::Busy
                           : primary == SQLITE_CONSTRAINT                     ? Error::Kind::Constraint
                                                                              : Error::Kind::Other;
  return Error(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc), kind);
}

// Prepared statements a connection keeps for the next use of the same SQL text: most requests
// run the same few statements, and preparing them again was a large part of a short request.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  ~StatementCache() {
    for (auto& [sql, list] : idle_)
      for (sqlite3_stmt* st : list) sqlite3_finalize(st);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // A statement taken leaves idle_ altogether, so two live cursors on the same SQL never step the
  // same one: the second gets another idle statement or prepares its own.
  sqlite3_stmt* take(const std::string& sql) {
    auto it = idle_.find(sql);
    if (it != idle_.end() && !it->second.empty()) {
      sqlite3_stmt* st = it->second.back();
      it->second.pop_back();
      --count_;
      return st;
    }
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st,
                                      nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(st);
      throw failure(db_, rc);
    }
    return st;
  }
  // A statement comes back reset and unbound; past the limit it is finalised instead.
  void giveBack(const std::string& sql, sqlite3_stmt* st) {
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // count_ covers the idle statements of all texts, not those lent out: with 256 idle, the next
    // one back is finalised whatever its SQL.
    if (count_ >= kLimit) {
      sqlite3_finalize(st);
      return;
    }
    idle_[sql].push_back(st);
    ++count_;
  }

 private:
  static constexpr std::size_t kLimit = 256;
  sqlite3* db_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> idle_;
  std::size_t count_ = 0;
};

// Runs a statement that is either its own or borrowed; cache_ tells the destructor which way to
// let it go. Bind positions count from 0 here and from 1 in SQLite, hence the i + 1. A borrowed
// statement goes back through a raw pointer, so cursors have to be gone before their connection.
class SqliteCursor final : public Cursor {
 public:
  // Uncached: the statement is the cursor's own.
  SqliteCursor(sqlite3* db, const std::string& sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st_, nullptr);
    if (rc != SQLITE_OK) throw failure(db, rc);
  }
  SqliteCursor(sqlite3* db, StatementCache& cache, const std::string& sql)
      : db_(db), st_(cache.take(sql)), cache_(&cache), sql_(sql) {}
  ~SqliteCursor() override {
    if (cache_) cache_->giveBack(sql_, st_);
    else sqlite3_finalize(st_);
  }

  void bindNull(int i) override { check(sqlite3_bind_null(st_, i + 1)); }
  void bindInt(int i, std::int64_t v) override { check(sqlite3_bind_int64(st_, i + 1, v)); }
  void bindDouble(int i, double v) override { check(sqlite3_bind_double(st_, i + 1, v)); }
  void bindText(int i, std::string_view v) override {
    check(sqlite3_bind_text(st_, i + 1, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
  }
  void bindBlob(int i, const void* data, int size) override {
    check(sqlite3_bind_blob(st_, i + 1, data, size, SQLITE_TRANSIENT));
  }
  void clearBindings() override { sqlite3_clear_bindings(st_); }

  bool step() override {
    // Stepping a finished statement again would start it over in SQLite, so an INSERT would run
    // twice; done_ holds the end until reset().
    if (done_) return false;
    const int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    done_ = true;
    if (rc == SQLITE_DONE) return false;
    // The reset ends the failed run at once and reports the same error again, so failure() still
    // finds the right message.
    sqlite3_reset(st_);
    throw failure(db_, rc);
  }
  // Rows are stepped over and discarded. The result is the connection's change count, which only
  // INSERT, UPDATE and DELETE set: after another kind of statement it is still the earlier number.
  int run() override {
    while (step()) {
    }
    return sqlite3_changes(db_);
  }
  void reset() override {
    sqlite3_reset(st_);
    done_ = false;
  }

  int columnCount() const override { return sqlite3_column_count(st_); }
  std::string columnName(int i) const override {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
  }
  bool isNull(int i) const override { return sqlite3_column_type(st_, i) == SQLITE_NULL; }
  bool isInteger(int i) const override { return sqlite3_column_type(st_, i) == SQLITE_INTEGER; }
  std::int64_t getInt64(int i) const override { return sqlite3_column_int64(st_, i); }
  double getDouble(int i) const override { return sqlite3_column_double(st_, i); }
  // The pointer belongs to SQLite and lasts until the next step or reset at most. A NULL reads as
  // "", so isNull() has to tell it from an empty text.
  const char* getText(int i) const override {
    auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, i));
    return t ? t : "";
  }
  int getBytes(int i) const override { return sqlite3_column_bytes(st_, i); }
  const void* getBlob(int i) const override { return sqlite3_column_blob(st_, i); }

 private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw failure(db_, rc);
  }
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
  StatementCache* cache_ = nullptr;
  std::string sql_;
  bool done_ = false;
};

// Replaces SQLite's own automatic checkpoint hook: the same checkpoint every 1000 pages, and a
// note that the log holds something an idle checkpoint should fold back.
int onWalCommit(void* flag, sqlite3* db, const char* name, int pages) {
  static_cast<std::atomic<bool>*>(flag)->store(true);
  // The commit is already done here, and an error returned from the hook would make its statement
  // report failure, so the checkpoint's result is not passed on.
  if (pages >= 1000) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

// The time SQLite spent on a statement, stepping included; its text is the template with `?`.
int onProfile(unsigned, void* timer, void* stmt, void* nanos) {
  auto* t = static_cast<StatementTimer*>(timer);
  if (!t->on()) return 0;
  const double ms = static_cast<double>(*static_cast<sqlite3_int64*>(nanos)) / 1e6;
  const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql) t->report(sql, ms, true);
  return 0;
}

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(const std::string& path, std::atomic<bool>* walWritten, StatementTimer* timer) : name_(path) {
    // NOMUTEX leaves out SQLite's own lock per connection, so a connection and its cursors must
    // not be used by two threads at once.
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc != SQLITE_OK) {
      // SQLite usually hands out a handle even when the open fails, so it has to be closed; the
      // message lives in that handle, so the Error is built first.
      Error e = failure(db_, rc);
      sqlite3_close_v2(db_);
      throw e;
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 5000);
    if (path == ":memory:") return;
    execScript("PRAGMA journal_mode=WAL");
    // After a checkpoint the log is cut back to this size instead of keeping its largest size.
    execScript("PRAGMA journal_size_limit=16777216");
    if (walWritten) sqlite3_wal_hook(db_, &onWalCommit, walWritten);
    if (timer) sqlite3_trace_v2(db_, SQLITE_TRACE_PROFILE, &onProfile, timer);
    // These settings belong to the connection, so each open repeats them. In WAL mode, NORMAL can
    // lose the latest commits on a power cut but keeps the file consistent.
    execScript("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY");
  }
  ~SqliteConnection() override {
    // Members are destroyed only after this body, so the idle statements are finalised by hand
    // first; left open, they would keep the handle alive past sqlite3_close_v2.
    cache_.reset();
    sqlite3_close_v2(db_);
  }

  Engine engine() const override { return Engine::SQLite; }
  std::unique_ptr<Cursor> prepare(const std::string& sql) override {
    if (!cache_) cache_ = std::make_unique<StatementCache>(db_);
    return std::make_unique<SqliteCursor>(db_, *cache_, sql);
  }
  int execScript(const std::string& sql) override {
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw failure(db_, rc);
    return sqlite3_changes(db_);
  }
  bool tableExists(const std::string& name) override {
    SqliteCursor c(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    c.bindText(0, name);
    return c.step();
  }
  std::int64_t lastInsertId() override { return sqlite3_last_insert_rowid(db_); }
  const std::string& name() const override { return name_; }
  sqlite3* handle() { return db_; }

 private:
  std::string name_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

}  // namespace

std::unique_ptr<Connection> openSqlite(const std::string& path, std::atomic<bool>* walWritten, StatementTimer* timer) {
  // Memory statistics take one process-wide mutex on every allocation: under concurrent
  // requests that lock dominated. Must be set before SQLite initialises.
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::make_unique<SqliteConnection>(path, walWritten, timer);
}

// False for a connection of another engine, and when the checkpoint fails, as when a reader holds
// the log past the busy timeout. On success TRUNCATE leaves the log file empty.
bool checkpointSqlite(Connection& c) {
  auto* s = dynamic_cast<SqliteConnection*>(&c);
  return s && sqlite3_wal_checkpoint_v2(s->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) == SQLITE_OK;
}

}  // namespace qc::store::detail
