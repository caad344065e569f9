#pragma once
// The engines behind the seam; only store/ sees these.
#include <atomic>
#include <memory>
#include <string>

#include "store/db.h"

namespace qc::store::detail {

// `walWritten` is set on every commit that grew the write-ahead log.
std::unique_ptr<Connection> openSqlite(const std::string& path, std::atomic<bool>* walWritten,
                                       StatementTimer* timer = nullptr);
// Folds the write-ahead log back and truncates it; false when a reader was in the way.
bool checkpointSqlite(Connection& c);

std::unique_ptr<Connection> openPostgres(const std::string& address, StatementTimer* timer = nullptr);

}  // namespace qc::store::detail
