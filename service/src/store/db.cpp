#include "store/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "util/files.h"

namespace qc::store {

Pool::Pool(std::string path, std::size_t size) : path_(std::move(path)), size_(size) {
  // Memory statistics take one process-wide mutex on every allocation: under concurrent
  // requests that lock dominated. Must be set before SQLite initialises.
  static std::once_flag once;
  std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  // SQLite gives the -wal and -shm files the database file's mode, so a private database file
  // keeps them private too; files from an earlier start are made private as well.
  util::makePrivateFile(path_);
  for (const char* suffix : {"-wal", "-shm", "-journal"})
    if (std::filesystem::exists(path_ + suffix)) util::makePrivateFile(path_ + suffix);
  // The first connection switches the file to WAL (persistent) before others open it.
  idle_.push_back(open());
  created_ = 1;
}

Pool::~Pool() = default;

// Replaces SQLite's own automatic checkpoint hook: the same checkpoint every 1000 pages, and a
// note that the log holds something an idle checkpoint should fold back.
int Pool::onWalCommit(void* pool, sqlite3* db, const char* name, int pages) {
  static_cast<Pool*>(pool)->walWritten_ = true;
  if (pages >= 1000) sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

std::unique_ptr<Db> Pool::open() {
  auto db = std::make_unique<Db>(path_, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX);
  db->setBusyTimeout(5000);
  db->exec("PRAGMA journal_mode=WAL");
  // After a checkpoint the log is cut back to this size instead of keeping its largest size.
  db->exec("PRAGMA journal_size_limit=16777216");
  sqlite3_wal_hook(db->getHandle(), &Pool::onWalCommit, this);
  db->exec("PRAGMA synchronous=NORMAL");
  db->exec("PRAGMA foreign_keys=ON");
  db->exec("PRAGMA temp_store=MEMORY");
  return db;
}

Pool::Lease Pool::lease() {
  std::unique_lock lk(mu_);
  for (;;) {
    if (!idle_.empty()) {
      auto db = std::move(idle_.back());
      idle_.pop_back();
      return Lease(*this, std::move(db));
    }
    if (created_ < size_) {
      ++created_;
      lk.unlock();
      try {
        return Lease(*this, open());
      } catch (...) {
        std::lock_guard g(mu_);
        --created_;
        throw;
      }
    }
    cv_.wait(lk);
  }
}

void Pool::giveBack(std::unique_ptr<Db> db) {
  {
    std::lock_guard g(mu_);
    idle_.push_back(std::move(db));
  }
  cv_.notify_one();
}

bool Pool::checkpointIfIdle() {
  std::unique_ptr<Db> db;
  {
    std::lock_guard g(mu_);
    if (!walWritten_ || idle_.empty() || idle_.size() != created_) return false;
    db = std::move(idle_.back());
    idle_.pop_back();
  }
  Lease l(*this, std::move(db));
  walWritten_ = false;
  const int rc = sqlite3_wal_checkpoint_v2(l.db().getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (rc != SQLITE_OK) walWritten_ = true;  // a reader came in meanwhile: next idle time
  return rc == SQLITE_OK;
}

Pool::Lease::~Lease() {
  if (db_) pool_->giveBack(std::move(db_));
}

void Migrations::add(std::string module, int version, std::string sql) {
  steps_.push_back({std::move(module), version, std::move(sql)});
}

void Migrations::apply(Db& db) const {
  db.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (module TEXT NOT NULL, version INTEGER NOT NULL, "
      "applied_at INTEGER NOT NULL DEFAULT (unixepoch()), PRIMARY KEY (module, version))");
  std::vector<std::string> order;
  for (auto& s : steps_)
    if (std::find(order.begin(), order.end(), s.module) == order.end()) order.push_back(s.module);
  for (auto& module : order) {
    std::vector<const Migration*> mine;
    for (auto& s : steps_)
      if (s.module == module) mine.push_back(&s);
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->version < b->version; });
    for (auto* m : mine) {
      SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
      auto st = query(db, "SELECT 1 FROM schema_migrations WHERE module = ? AND version = ?", m->module, m->version);
      if (st.executeStep()) continue;  // tx rolls back (nothing done)
      db.exec(m->sql);
      exec(db, "INSERT INTO schema_migrations (module, version) VALUES (?, ?)", m->module, m->version);
      tx.commit();
    }
  }
}

void clearAllTables(Db& db, const std::vector<std::string>& keep) {
  std::vector<std::string> tables;
  {
    // table_list knows virtual and shadow tables apart; shadow tables follow their virtual table.
    SQLite::Statement st(db, "SELECT name, type FROM pragma_table_list WHERE schema = 'main'");
    while (st.executeStep()) {
      std::string name = st.getColumn(0).getString();
      std::string type = st.getColumn(1).getString();
      if (type == "shadow" || name.rfind("sqlite_", 0) == 0) continue;
      if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
      tables.push_back(name);
    }
  }
  for (auto& t : tables) {
    std::string quoted = "\"";
    for (char c : t) quoted += (c == '"') ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    db.exec("DELETE FROM " + quoted);
  }
  if (db.tableExists("sqlite_sequence")) db.exec("DELETE FROM sqlite_sequence");
}

}  // namespace qc::store
