#include "store/locks.h"

#include <iostream>

namespace qc::store {

namespace {
std::int64_t number(LockKey k) { return static_cast<std::int64_t>(k); }
}  // namespace

DatabaseLock::DatabaseLock(Db& db, LockKey key) : db_(db), key_(key) {
  if (db_.engine() == Engine::PostgreSQL) query(db_, "SELECT pg_advisory_lock(?)", number(key_)).executeStep();
}

DatabaseLock::~DatabaseLock() {
  if (db_.engine() != Engine::PostgreSQL) return;
  try {
    query(db_, "SELECT pg_advisory_unlock(?)", number(key_)).executeStep();
  } catch (...) {  // a lost connection took the lock with it
  }
}

void serialiseWrites(Db& db, std::string_view subject) {
  if (db.engine() != Engine::PostgreSQL) return;
  query(db, "SELECT pg_advisory_xact_lock(hashtextextended(?, 0))", std::string(subject)).executeStep();
}

LeaderLock::LeaderLock(std::string target, LockKey key) : target_(std::move(target)), key_(key) {}

LeaderLock::~LeaderLock() {
  // Closing the connection would let the lock go too, but only once the server notices; a process
  // starting right after this one must find it free.
  if (!db_ || !held_) return;
  try {
    query(*db_, "SELECT pg_advisory_unlock(?)", number(key_)).executeStep();
  } catch (...) {  // the connection is gone, and the lock with it
  }
}

bool LeaderLock::held() {
  if (!isPostgresAddress(target_)) return true;
  std::lock_guard g(mu_);
  try {
    if (db_ && !db_->connection().healthy()) {
      db_.reset();
      held_ = false;
    }
    if (!db_) db_ = connect(target_);
    if (held_) {
      // A connection the server ended took the lock with it; asking finds that out.
      query(*db_, "SELECT 1").executeStep();
      return true;
    }
    auto st = query(*db_, "SELECT CASE WHEN pg_try_advisory_lock(?) THEN 1 ELSE 0 END", number(key_));
    held_ = st.executeStep() && st.getColumn(0).getInt64() == 1;
    return held_;
  } catch (const std::exception& e) {
    if (held_) std::cerr << "[jobs] lost the runner's lock: " << e.what() << std::endl;
    db_.reset();
    held_ = false;
    return false;
  }
}

}  // namespace qc::store
