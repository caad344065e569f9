/*
 * Opens SQLite or PostgreSQL from the form of the address and gives both the same pool,
 * transactions, migrations and table reset. The pool lends connections through leases whose
 * destructors hand them back, and its mutex guards the idle list and the count of connections. SQL
 * is written in SQLite's style and translated for PostgreSQL when a migration runs. Each migration
 * commits together with its row in schema_migrations, so a failed step leaves no record and is
 * tried again by the next apply.
 */
#include "store/db.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "store/engines.h"
#include "util/files.h"

namespace qc::store {

// Matches only at the very start and only in lower case; any other text is taken as the path of a
// SQLite file.
bool isPostgresAddress(const std::string& target) {
  return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

// The connection stands outside any pool, so with a null flag its commits do not set a pool's
// walWritten_.
std::unique_ptr<Db> connect(const std::string& target) {
  if (isPostgresAddress(target)) return std::make_unique<Db>(detail::openPostgres(target));
  return std::make_unique<Db>(detail::openSqlite(target, nullptr));
}

namespace {
bool wordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Replaces whole words (case as written) outside quotes and comments.
std::string replaceWords(const std::string& sql, const std::vector<std::pair<std::string, std::string>>& words) {
  std::string out;
  out.reserve(sql.size() + 64);
  for (std::size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    // Literals and comments are copied whole, or up to the end of the text when unclosed. A
    // doubled quote needs no special case: 'it''s' is read as two literals side by side.
    if (c == '\'' || (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-')) {
      const std::size_t end = c == '\'' ? sql.find('\'', i + 1) : sql.find('\n', i);
      const std::size_t stop = end == std::string::npos ? sql.size() : end + 1;
      out.append(sql, i, stop - i);
      i = stop;
      continue;
    }
    bool replaced = false;
    // A match has to start and end at a word edge, so INTEGER inside MY_INTEGER or INTEGERS stays.
    // A pattern ending in a parenthesis needs no edge after it.
    if (i == 0 || !wordChar(sql[i - 1]))
      for (auto& [from, to] : words)
        if (sql.compare(i, from.size(), from) == 0 && (i + from.size() >= sql.size() || !wordChar(sql[i + from.size()]) ||
                                                       from.back() == '(' || from.back() == ')')) {
          // The replacement goes straight to the output and is not scanned again, so one rule
          // cannot rewrite the result of another.
          out += to;
          i += from.size();
          replaced = true;
          break;
        }
    if (!replaced) out += sql[i++];
  }
  return out;
}
}  // namespace

std::string Dialect::ddl(const std::string& sql) const {
  if (!postgres()) return sql;
  // The first match wins, so longer phrases must stand before their own beginnings: with INTEGER
  // first, "INTEGER PRIMARY KEY" would become "BIGINT PRIMARY KEY" and lose its automatic id.
  return replaceWords(sql, {{"INTEGER PRIMARY KEY AUTOINCREMENT", autoId()},
                            {"INTEGER PRIMARY KEY", autoId()},
                            {"INTEGER", "BIGINT"},
                            {"BLOB", "BYTEA"},
                            {"REAL", "DOUBLE PRECISION"},
                            {"unixepoch()", epochNow()}});
}

// BEGIN IMMEDIATE takes SQLite's write lock at once, so a transaction that reads first cannot fail
// later when it turns to writing. REPEATABLE READ gives all queries of a PostgreSQL read the same
// snapshot.
Transaction::Transaction(Db& db, Kind kind) : db_(db) {
  if (db.engine() == Engine::PostgreSQL)
    db.exec(kind == Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ");
  else
    db.exec(kind == Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.exec("ROLLBACK");
  } catch (...) {  // the connection is gone; nothing was committed
  }
}

void Transaction::commit() {
  db_.exec("COMMIT");
  // Cleared only after COMMIT succeeds; if it throws, the destructor still rolls back.
  open_ = false;
}

void Transaction::rollback() {
  // Cleared first, so a ROLLBACK that throws is not sent a second time by the destructor.
  open_ = false;
  db_.exec("ROLLBACK");
}

// The engine is worked out from path_, because path has been moved from by then; path_ must
// therefore be initialised before engine_.
Pool::Pool(std::string path, std::size_t size)
    : path_(std::move(path)), engine_(isPostgresAddress(path_) ? Engine::PostgreSQL : Engine::SQLite), size_(size) {
  if (engine_ == Engine::SQLite) {
    // SQLite gives the -wal and -shm files the database file's mode, so a private database file
    // keeps them private too; files from an earlier start are made private as well.
    util::makePrivateFile(path_);
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      if (std::filesystem::exists(path_ + suffix)) util::makePrivateFile(path_ + suffix);
  }
  // The first connection switches the file to WAL (persistent) before others open it.
  idle_.push_back(open());
  // Counts idle and leased connections together; lease() and giveBack() keep it so, and
  // checkpointIfIdle() relies on it.
  created_ = 1;
}

Pool::~Pool() = default;

std::unique_ptr<Db> Pool::open() {
  if (engine_ == Engine::PostgreSQL) return std::make_unique<Db>(detail::openPostgres(path_));
  return std::make_unique<Db>(detail::openSqlite(path_, &walWritten_));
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
      // The place is claimed before the mutex is released, so slow opening blocks nobody and other
      // threads cannot exceed size_ meanwhile. A failed open gives the place back.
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
  // Checked before the lock is taken; a broken connection is also closed outside it.
  const bool healthy = db->connection().healthy();
  if (!healthy) db.reset();  // a server restart or a dropped connection: the next lease opens a new one
  {
    std::lock_guard g(mu_);
    if (healthy)
      idle_.push_back(std::move(db));
    else
      --created_;
  }
  cv_.notify_one();
}

bool Pool::checkpointIfIdle() {
  if (engine_ != Engine::SQLite) return false;
  std::unique_ptr<Db> db;
  {
    std::lock_guard g(mu_);
    // Equal numbers mean that no connection is on loan. With three created and two idle, one is in
    // use and the checkpoint waits for another call.
    if (!walWritten_ || idle_.empty() || idle_.size() != created_) return false;
    db = std::move(idle_.back());
    idle_.pop_back();
  }
  // The lease returns the connection on every way out, including an exception.
  Lease l(*this, std::move(db));
  // Cleared before the checkpoint, not after: a commit on another connection during it sets the
  // flag again, and that must not be lost.
  walWritten_ = false;
  const bool ok = detail::checkpointSqlite(l.db().connection());
  if (!ok) walWritten_ = true;  // a reader came in meanwhile: next idle time
  return ok;
}

Pool::Lease::~Lease() {
  if (db_) pool_->giveBack(std::move(db_));
}

void Migrations::add(std::string module, int version, std::string sql) {
  steps_.push_back({std::move(module), version, std::move(sql), {}});
}

void Migrations::add(std::string module, int version, std::string sqliteSql, std::string postgresSql) {
  steps_.push_back({std::move(module), version, std::move(sqliteSql), std::move(postgresSql)});
}

void Migrations::apply(Db& db) const {
  const Dialect d = db.dialect();
  db.exec(
      "CREATE TABLE IF NOT EXISTS schema_migrations (module TEXT NOT NULL, version INTEGER NOT NULL, "
      "applied_at BIGINT NOT NULL DEFAULT (" +
      d.epochNow() + "), PRIMARY KEY (module, version))");
  std::vector<std::string> order;
  // Modules keep the order of their first registration, so one may build on tables of a module
  // registered earlier.
  for (auto& s : steps_)
    if (std::find(order.begin(), order.end(), s.module) == order.end()) order.push_back(s.module);
  for (auto& module : order) {
    std::vector<const Migration*> mine;
    for (auto& s : steps_)
      if (s.module == module) mine.push_back(&s);
    std::sort(mine.begin(), mine.end(), [](auto* a, auto* b) { return a->version < b->version; });
    for (auto* m : mine) {
      // The check runs inside the transaction, so on SQLite no other process can apply the same
      // step between the check and the insert. A second step with the same module and version is
      // skipped once the first is recorded.
      Transaction tx(db, Transaction::Write);
      auto st = query(db, "SELECT 1 FROM schema_migrations WHERE module = ? AND version = ?", m->module, m->version);
      if (st.executeStep()) continue;  // tx rolls back (nothing done)
      // A step's own PostgreSQL text runs as written; without one, the SQLite text is translated.
      db.exec(d.postgres() && !m->postgresSql.empty() ? m->postgresSql : d.ddl(m->sql));
      exec(db, "INSERT INTO schema_migrations (module, version) VALUES (?, ?)", m->module, m->version);
      tx.commit();
    }
  }
}

namespace {
// Doubles inner quotes, so a table called a"b becomes "a""b" and stays one identifier.
std::string quotedName(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += (c == '"') ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}
}  // namespace

void clearAllTables(Db& db, const std::vector<std::string>& keep) {
  std::vector<std::string> tables;
  const bool pg = db.engine() == Engine::PostgreSQL;
  {
    // SQLite's table_list knows virtual and shadow tables apart; shadow tables follow their virtual table.
    Statement st(db, pg ? "SELECT tablename, 'table' FROM pg_tables WHERE schemaname = current_schema()"
                        : "SELECT name, type FROM pragma_table_list WHERE schema = 'main'");
    while (st.executeStep()) {
      std::string name = st.getColumn(0).getString();
      std::string type = st.getColumn(1).getString();
      if (type == "shadow" || name.rfind("sqlite_", 0) == 0) continue;
      if (std::find(keep.begin(), keep.end(), name) != keep.end()) continue;
      tables.push_back(name);
    }
  }
  if (pg) {
    if (tables.empty()) return;
    std::string list;
    for (auto& t : tables) list += (list.empty() ? "" : ", ") + quotedName(t);
    // One statement names all the tables, so foreign keys among them do not force an order.
    db.exec("TRUNCATE " + list + " RESTART IDENTITY CASCADE");
    return;
  }
  for (auto& t : tables) db.exec("DELETE FROM " + quotedName(t));
  // The table exists only once some table uses AUTOINCREMENT. Emptying it restarts the ids, as
  // RESTART IDENTITY does above.
  if (db.tableExists("sqlite_sequence")) db.exec("DELETE FROM sqlite_sequence");
}

}  // namespace qc::store
