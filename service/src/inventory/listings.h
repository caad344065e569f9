#pragma once
// An account's listings in the merchant's stores as the detail shows them, the state the list
// gives each platform, the store's quote of an account's price, and the change log of the
// account record. Listing rows change only through the functions here and in accounts.h.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "inventory/store.h"

namespace qc::inventory {

// The schema step: every field of a listing, the change log and its trigger.
std::string migrationV7();
std::string migrationV7Postgres();

// The store's price of an account: price × ratio % + markup, by the first band of
// `priceRanges` holding the price (min inclusive, max exclusive or empty), else the store's
// defaults. Integer cents, half a cent rounded away from zero, never below 0.
std::int64_t storeQuote(std::int64_t priceCents, const json& distribution);

// What decides the state the list shows for a platform.
struct ListingFacts {
  std::string id, syncStatus, reviewResult, rejectReason, withdrawReason, relistError, delistError, pushError,
      syncError;
  bool withdrawn = false;
};
struct PlatformState {
  std::string state, reason;
};
// A listing is pending withdrawal while its account (flow status `accountStatus`) is being sold
// through another listing.
bool pendingWithdrawal(const ListingFacts& l, const std::string& accountStatus, const std::string& saleListingId);
PlatformState platformState(const ListingFacts& l, const std::string& accountStatus, const std::string& saleListingId);

// The listings of one account, newest first, as the detail answers them.
json listingsOf(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& accountStatus,
                const std::string& saleListingId);
// One listing row read for the list: the platform, its creation and the facts above.
struct ListingRow {
  std::string channelId;
  std::int64_t createdAt = 0;
  ListingFacts facts;
  std::optional<std::int64_t> platformPrice, listingPrice;
  std::string storeId, storeName;
};
// The list's entries: one per platform, from the platform's newest listing, in `rows`' order of platforms.
json channelStatesOf(const std::vector<ListingRow>& rows, const std::string& accountStatus,
                     const std::string& saleListingId, const std::function<std::string(const std::string&)>& platformName);

// Writes the fields of a listing created through ListingInput that the input's `state` implies.
void completeListing(store::Db& db, const std::string& listingId, const ListingInput& l);
// A further listing of the account.
void addListing(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::string& id,
                const ListingInput& l, std::int64_t createdAt);
// After the list's state of the account's listings on a platform was set: the fields it stands for.
void applyListingState(store::Db& db, std::int64_t rid, const std::string& channelId);
// What became of one store's quote after the account's price changed.
struct QuoteResult {
  std::string listingId, storeId, storeName;
  std::optional<std::int64_t> oldQuote, newQuote;
  std::string error;  // the platform's refusal; the store then keeps its old quote
};
// Sends a live listing's new quote to its platform: the platform's refusal, or none.
using QuotePusher = std::optional<std::string> (*)(store::Db&, const std::string& tenantId,
                                                   const std::string& listingId, const std::string& storeId,
                                                   std::int64_t quoteCents, std::int64_t now);
void setQuotePusher(QuotePusher fn);  // process-wide, set by the platforms
// Recomputes the store quote of the account's open listings after its price changed. A listing on
// the shelf (not in a trade) whose platform shows another price is pushed first: a refusal keeps the old quote
// and raises "改价未同步" for the store, a success closes it.
std::vector<QuoteResult> requoteListings(store::Db& db, std::int64_t rid, std::optional<std::int64_t> priceCents,
                                         std::int64_t now);

// While it lives, changes to the account's record are logged with this source, reason and operator.
class ChangeContext {
 public:
  ChangeContext(store::Db& db, std::int64_t rid, const std::string& source, const std::string& reason,
                const std::string& operatorName);
  ~ChangeContext();
  ChangeContext(const ChangeContext&) = delete;
  ChangeContext& operator=(const ChangeContext&) = delete;

 private:
  store::Db& db_;
  std::int64_t rid_;
};

// The data sources of one account (origin, fields with their source, linked products, changes).
json dataSourcesOf(store::Db& db, const Viewer& v, std::int64_t rid);
// The label of a logged account column ("price_cents" → "报价").
std::string loggedFieldLabel(const std::string& column);
// The public product: title, description, public attributes with display values, product images.
json publicProductOf(store::Db& db, const std::string& tenantId, std::int64_t rid);

}  // namespace qc::inventory
