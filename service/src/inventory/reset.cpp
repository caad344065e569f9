// Returning an account to how it came in, for the operator's tests.
#include "inventory/accounts.h"
#include "inventory/sales.h"
#include "inventory/states.h"

namespace qc::inventory {

using store::exec;

// Works straight on the Db it is handed and starts no transaction here, so a caller that wants all
// or nothing has to wrap the call. The tenant check in loadAccount comes before the first delete.
std::int64_t resetToInitial(store::Db& db, const std::string& tenantId, const std::string& accountId,
                            std::int64_t now) {
  auto stored = loadAccount(db, tenantId, accountId);
  if (!stored) throw http::notFound("账号不存在或已被删除");
  const std::int64_t rid = stored->rid;
  // Sales first: their after-sale cases and settlements name the orders.
  exec(db, "DELETE FROM after_sale_orders WHERE account_rid = ?", rid);
  exec(db, "DELETE FROM sales_orders WHERE account_rid = ?", rid);
  exec(db, "DELETE FROM recovery_settlements WHERE account_rid = ?", rid);
  const std::int64_t listings = exec(db, "DELETE FROM game_account_listings WHERE account_rid = ?", rid);

  // An empty SaleColumns means no current sale, which must match the orders just deleted.
  setSaleColumns(db, rid, SaleColumns{}, now);
  setAfterSaleColumn(db, rid, nullptr, now);
  setCondition(db, rid, states::kNormal, "", now);
  setStatus(db, rid, states::kAwaitingListing, now);
  // Loaded again because the setters above changed the row. The copy in stored still holds the old
  // sale and status, and reindexAccount below is given this record.
  auto a = loadAccount(db, tenantId, accountId)->record;
  a.voidSource.clear();
  a.mergedInto.clear();
  a.recoveryStatus = "已完成";
  a.recoveryPaidCents = 0;
  a.scheduledListing = nullptr;
  a.listedAt.reset();
  a.pendingDelist.clear();
  // Each field changed on the record above needs its column named here.
  updateColumns(db, rid, a,
                {"void_source", "merged_into", "recovery_status", "recovery_paid_cents", "scheduled_listing", "listed_at",
                 "pending_delist"},
                now);
  refreshOnlineChannels(db, rid, now);
  reindexAccount(db, a, rid);
  return listings;
}

}  // namespace qc::inventory
