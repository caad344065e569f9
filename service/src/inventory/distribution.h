#pragma once
// Distribution runs (list, delist, renovate, sync for one account or many), the check of what a
// listing needs, the withdrawal preview, and the named change of one listing that the platform
// work goes through.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "inventory/store.h"

namespace qc::inventory {

// Listings scheduled earlier than this after now are refused.
inline constexpr std::int64_t kScheduleMinLeadMinutes = 120;
inline constexpr std::int64_t kScheduleMaxAheadSeconds = 7 * 24 * 3600;

// One change of a listing: its state (the list's vocabulary: "待推送", "待审核", "上架中", "已撤下", …)
// with its reason, and further fields by their answer names (`auth`, `publishStep`, …; null clears).
struct ListingChange {
  std::string state, reason;
  std::optional<std::string> reviewResult, externalId;
  json fields = json::object();
};
void changeListing(store::Db& db, const std::string& tenantId, const std::string& listingId, const ListingChange& c,
                   std::int64_t now);
// Only the fields: the state stays.
void changeListingFields(store::Db& db, const std::string& tenantId, const std::string& listingId, const json& fields,
                         std::int64_t now);

// A listing as the detail answers it, or null when the tenant has none with this id.
json listingJson(store::Db& db, const std::string& tenantId, const std::string& listingId);

// What the platform work needs of a listing.
struct ListingRef {
  std::string id, accountId, storeId, channelId, state, externalId;
  std::int64_t rid = 0;
  json auth;
};
std::optional<ListingRef> listingRef(store::Db& db, const std::string& tenantId, const std::string& listingId);

// The scheduling bounds; the message of a refusal, empty when `at` may be used.
std::string scheduleRefusal(std::int64_t at, std::int64_t now, std::int64_t leadMinutes = kScheduleMinLeadMinutes);
// "2 小时" for whole hours, else "<m> 分钟".
std::string leadText(std::int64_t minutes);

// What keeps an account from being listed, or a missing field: `accountId`, `number`, `reason`, `fields`.
json distributionCheck(store::Db& db, const std::string& tenantId, const std::vector<std::string>& accountIds,
                       std::int64_t now);

// POST "/game-accounts/{id}/listings/{listingId}/actions/{action}".
http::Response listingAction(app::Call& c);

// The routes of distribution and of the listing actions.
void distributionRoutes(app::Api& api);
app::Module distributionModule();

}  // namespace qc::inventory
