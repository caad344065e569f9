#pragma once
// Locks that several service processes on one PostgreSQL database share (advisory locks). SQLite
// serves one process, whose write transactions are serialised already: there every lock is granted.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "store/db.h"

namespace qc::store {

// Keys of the service's own locks (one number space per database).
enum class LockKey : std::int64_t { Startup = 0x71630001, Jobs = 0x71630002 };

// Held while it lives, on `db`'s session; waits while another process holds it (start-up:
// migrations and the first seed run in one process at a time).
class DatabaseLock {
 public:
  DatabaseLock(Db& db, LockKey key);
  ~DatabaseLock();
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

 private:
  Db& db_;
  LockKey key_;
};

// Inside a write transaction: waits until no other transaction holds `subject` (ends with the
// transaction). For a read-then-write that a unique key cannot guard, e.g. counting attempts.
void serialiseWrites(Db& db, std::string_view subject);

// One holder among all processes on the database, on a connection of its own: the lock ends with
// that connection, so when the holding process dies (or loses the database) another takes over.
class LeaderLock {
 public:
  LeaderLock(std::string target, LockKey key);
  ~LeaderLock();
  // Takes the lock when it is free; whether this process holds it now. An unreachable database
  // answers false (and is tried again on the next call).
  bool held();

 private:
  std::string target_;
  LockKey key_;
  std::mutex mu_;
  std::unique_ptr<Db> db_;
  bool held_ = false;
};

}  // namespace qc::store
