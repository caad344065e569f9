#pragma once
// The account record as stored, column by column, and the named changes other subsystems make
// to accounts. Whatever changes an account goes through these functions, never through SQL of
// its own: each keeps the version, the change time and the derived columns right.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "inventory/listings.h"
#include "inventory/store.h"

namespace qc::inventory {

// One column of game_accounts and the member of the record that holds it.
using Member = std::variant<std::string AccountInput::*, std::optional<std::int64_t> AccountInput::*,
                            std::int64_t AccountInput::*, bool AccountInput::*, int AccountInput::*,
                            json AccountInput::*, std::vector<std::string> AccountInput::*>;
struct Column {
  const char* name;
  Member member;
};
// Every stored column of an account except rid and version, in one order for SELECT and INSERT.
const std::vector<Column>& accountColumns();
const Column& accountColumn(std::string_view name);

// "a.id, a.tenant_id, …" over the columns (alias "a." or "").
std::string accountSelectList(std::string_view alias = "");
// Binds the record's value of each column from index `first` on; returns the next free index.
int bindColumns(store::Statement& st, const AccountInput& a, const std::vector<const Column*>& columns, int first);
// Reads the columns of accountSelectList() from index `first` into a record.
AccountInput readAccount(store::Statement& st, int first);

// Fills the derived columns from the rest of the record.
void deriveColumns(AccountInput& a);

// An account as stored, with what the record does not hold; read inside the write that changes
// it, which holds the row until it commits.
struct StoredAccount {
  std::int64_t rid = 0, version = 0;
  bool hasPassword = false;
  AccountInput record;
};
std::optional<StoredAccount> loadAccount(store::Db& db, const std::string& tenantId, const std::string& id);

// Writes the named columns of the record, a new version and the change time.
void updateColumns(store::Db& db, std::int64_t rid, const AccountInput& a, const std::vector<std::string_view>& columns,
                   std::int64_t now);

// Named changes. Each bumps the version and the change time.
// The price; the store quotes follow (listings.h, requoteListings) and are answered.
std::vector<QuoteResult> setPrice(store::Db& db, std::int64_t rid, std::optional<std::int64_t> priceCents,
                                  std::int64_t now);
void setTags(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::vector<std::string>& tagIds,
             std::int64_t now);
void setDistributionTag(store::Db& db, std::int64_t rid, const std::string& tagId, std::int64_t now);
// A change of an account's flow status or condition. Observers run inside the change's
// transaction, so what they write commits or rolls back with it; they keep no state of their own.
struct StatusChange {
  std::string tenantId, accountId, number;
  std::string status, condition, previousStatus, previousCondition;
  std::int64_t at = 0;
};
using StatusObserver = void (*)(store::Db&, const StatusChange&);
void observeStatusChanges(StatusObserver fn);  // process-wide; the same function once
// The flow status (and the list state with it).
void setStatus(store::Db& db, std::int64_t rid, std::string_view status, std::int64_t now);
// The condition with its reason (a problem's or a void's; cleared when back to normal).
void setCondition(store::Db& db, std::int64_t rid, std::string_view condition, const std::string& reason,
                  std::int64_t now);
struct Sale {
  std::string listingId, orderNo, channelId;
  std::optional<std::int64_t> priceCents;
  std::int64_t at = 0;
};
// Records a completed sale: the account is sold.
void markSold(store::Db& db, std::int64_t rid, const Sale& sale, std::int64_t now);
// The screenshot count and cover the list shows, after the screenshots changed (neither the
// version nor the change time: screenshots are edited beside the form, not through it).
void setScreenshotSummary(store::Db& db, std::int64_t rid, std::int64_t count, const std::string& coverId);
// The platform state of the account's listing on one platform (created when it has none); the
// platforms on the shelf follow.
void setListingState(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& channelId,
                     const std::string& state, const std::string& reason, std::int64_t now);
// The platforms the account is on the shelf of, after one of its listings changed (the pending
// withdrawals with them).
void refreshOnlineChannels(store::Db& db, std::int64_t rid, std::int64_t now);
// The platforms whose withdrawal is pending while the account is being sold: listings other than
// the sale's that are neither withdrawn nor rejected. After a listing or the sale changed.
void refreshPendingDelist(store::Db& db, std::int64_t rid, std::int64_t now);

}  // namespace qc::inventory
