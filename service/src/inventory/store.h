#pragma once
// Storage of the inventory: the schema, writing an account with its indexed copies, reading
// accounts as the interface's record, and the filter engine of the list.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "http/fields.h"
#include "http/types.h"
#include "store/db.h"

namespace qc::inventory {

using http::json;

const char* migrationV1();
const char* migrationV2();
const char* migrationV3();
const char* migrationV4();
const char* migrationV5();
const char* migrationV6();
// The steps in PostgreSQL's words where they differ.
std::string migrationV1Postgres();
std::string migrationV2Postgres();
std::string migrationV4Postgres();

// Who reads: decides the cost fields and what "may edit" means.
struct Viewer {
  std::string tenantId;
  std::string actorId;
  bool admin = false;
  bool cost = false;
  // Holds account.credentials: sees game logins unmasked.
  bool credentials = false;
};


// What the list filters, sorts and counts by, built from the query parameters.
using SqlValue = std::variant<std::int64_t, double, std::string>;
struct Query {
  std::string where;  // over game_accounts a; always starts with the tenant
  std::vector<SqlValue> binds;
  std::string orderBy;
  std::string reversedOrderBy;  // the same order backwards (every key, the row id too)
  // The index a page walks in its order ("INDEXED BY …"), or empty when a selective filter
  // should lead (search words, exact codes).
  std::string pageIndex;
  std::vector<std::string> states;  // the states the statistics count, in universe order
  bool recoveryView = false;
};
using Params = std::multimap<std::string, std::string>;
Query buildQuery(store::Db& db, const Viewer& v, const Params& params, std::int64_t now);
// "SELECT a.rid … ORDER BY …" of the matching accounts; the caller adds LIMIT/OFFSET.
// Reversed: ordered backwards, for reading a page from the end of the order.
std::string pageSelect(const Query& q, bool reversed = false);
void bindValues(store::Statement& st, const std::vector<SqlValue>& values, int first = 1);

// The accounts with these row ids, in this order, as records: as JSON text (the list's answer) or as a tree.
std::string writeAccounts(store::Db& db, const Viewer& v, const std::vector<std::int64_t>& rids, std::int64_t now,
                          bool recoveryView);
json loadAccounts(store::Db& db, const Viewer& v, const std::vector<std::int64_t>& rids, std::int64_t now,
                  bool recoveryView = true);
// One account by id inside the tenant; none when absent.
std::optional<std::int64_t> findAccount(store::Db& db, const std::string& tenantId, const std::string& id);

// A whole account as it is written (new or replaced); everything the list derives is refreshed.
struct ListingInput {
  std::string channelId, storeId, state, reason, reviewResult, goodsNo;  // storeId: '' for a selection-page sale
  std::optional<std::int64_t> platformPrice, listingPrice;
  json extra = json::object();  // further listing fields by their answer names (listings.h)
};
struct SettlementInput {
  std::int64_t amount = 0;
  std::string byId, byName, notes;
  std::int64_t at = 0;
};
struct AccountInput {
  std::string id, tenantId, number, createdBy, gameId, accountType, serverId, loginAccount, uid, realNameStatus;
  std::optional<std::int64_t> cost, price;
  bool negotiable = false;
  std::string boundPhone, sellerPhone;
  std::optional<std::int64_t> rebindAt;
  std::string recoveryEmployeeId, recoveryChannelId;
  std::optional<std::int64_t> recoveryPaidAt;
  std::string distributionTagId;
  std::vector<std::string> tagIds;
  std::string productTitle, productDescription, notes;
  json attributes = json::object();
  std::string status = "待上架", accountStatus = "正常";
  std::string problemReason, voidReason, voidSource, mergedInto;
  std::string recoveryStatus = "已完成";
  std::string saleListingId;
  std::optional<std::int64_t> salePrice, saleRefunded, soldAt;
  std::int64_t saleDeducted = 0;  // the seller's fees and compensations of the current sale
  std::string saleOrderNo, saleChannelId;
  json afterSaleOrder;      // null: none
  std::vector<std::string> pendingDelist;
  json scheduledListing;    // null: none
  std::optional<std::int64_t> listedAt, acquiredAt, stockedAt;
  std::int64_t createdAt = 0, updatedAt = 0;
  std::string dataSource = "manual", syncSource;
  std::vector<std::string> organizeTypes;
  std::string coverScreenshotId;
  int screenshotCount = 0;
  // Kept from the rest on every write (deriveColumns): what was paid, the platforms on the
  // shelf, the list state and the start of the stock age.
  std::int64_t recoveryPaidCents = 0;
  std::string onlineChannels = ",", listState;
  std::int64_t stockSince = 0;
  std::vector<ListingInput> listings;
  std::vector<SettlementInput> settlements;
  std::optional<std::string> password;
};
// Inserts the account; returns its row id. The credential key seals the password.
std::int64_t insertAccount(store::Db& db, const AccountInput& a, const std::string& credentialKey);

// Refreshes every indexed copy of an account after its game, type, server, attributes, tags or
// searchable texts changed (a's tenantId, id, gameId, accountType, serverId, attributes, tagIds).
void reindexAccount(store::Db& db, const AccountInput& a, std::int64_t rid);
// Stores (or replaces) the sealed game password of an account.
void storeCredential(store::Db& db, std::int64_t rid, const std::string& tenantId, const std::string& credentialKey,
                     const std::string& password);
// The next free stock number of a tenant ("A00201"); call inside the write that stores the account.
std::string nextNumber(store::Db& db, const std::string& tenantId);

// Refreshes the search text of an account (after its number, login, phones, title or codes change).
void indexSearch(store::Db& db, std::int64_t rid);
// Refreshes the tag copies after tag_ids changed.
void indexTags(store::Db& db, const std::string& tenantId, std::int64_t rid, const std::vector<std::string>& tags);

// Local calendar (UTC+8) helpers for dates in filters and exports.
constexpr std::int64_t kLocalOffset = http::fields::kLocalOffset;
std::optional<std::int64_t> parseLocalDate(const std::string& ymd);  // start of that day, epoch seconds
std::string localDate(std::int64_t t);                                 // YYYY-MM-DD
std::string localDateTime(std::int64_t t);                             // YYYY-MM-DD HH:MM
constexpr std::int64_t kRebindCooldownDays = 31;

}  // namespace qc::inventory
