#pragma once
// What the store inventory sync tells the account issues: each product it read and the end of
// the run. The detectors write inside the sync's own transaction.
#include <cstdint>
#include <optional>
#include <string>

#include "inventory/store.h"

namespace qc::inventory {

struct SyncRun {
  std::string tenantId, storeId, taskId;
  std::int64_t now = 0;
};
struct SyncedProduct {
  std::string productId, code, merchantCode, game, title, status;
  std::optional<std::int64_t> priceCents;
};

// Records who started a store sync task (the "own-sync" scope).
void noteSyncStarter(store::Db& db, const std::string& tenantId, const std::string& taskId, const std::string& userId);
// A product that matched no listing: a "待关联" issue.
void noteUnmatchedProduct(store::Db& db, const SyncRun& run, const SyncedProduct& p);
// A product that matched a listing; answers true when the local state must stay as it is (the
// store record was withdrawn here while the platform still sells it).
bool noteMatchedProduct(store::Db& db, const SyncRun& run, const std::string& listingId, const SyncedProduct& p);
// After the last product: "多店在售" of the store's accounts, and the stock-wide detectors.
void afterStoreSync(store::Db& db, const SyncRun& run);

// The stock-wide detectors ("疑似重复", "待补录") over one tenant.
void detectStockIssues(store::Db& db, const std::string& tenantId, std::int64_t now);

}  // namespace qc::inventory
