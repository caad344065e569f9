#pragma once
// The states of an account and the rules built on them, named once. The flow status moves an
// account from intake to sale; the condition marks problem and void accounts beside it. The list
// treats the two abnormal conditions as further states.
#include <string>
#include <string_view>
#include <vector>

namespace qc::inventory::states {

// Flow status.
inline constexpr std::string_view kAwaitingListing = "待上架";
inline constexpr std::string_view kListed = "已上架";
inline constexpr std::string_view kSelling = "出售中";
inline constexpr std::string_view kSold = "已售出";
inline constexpr std::string_view kAfterSale = "售后中";
// Condition.
inline constexpr std::string_view kNormal = "正常";
inline constexpr std::string_view kProblem = "问题号";
inline constexpr std::string_view kVoid = "作废号";

const std::vector<std::string>& flowStatuses();
const std::vector<std::string>& conditions();
// The states the list filters and counts by, in their order: the flow statuses, then the
// abnormal conditions.
const std::vector<std::string>& listStates();
// The list state of one account: an abnormal condition stands for the account, else its status.
std::string listState(std::string_view status, std::string_view condition);

// Held for the duplicate check: the merchant still holds the login, so another account with the
// same game login cannot be taken in. Everything except sold and void accounts (after-sale cases
// and problem accounts are still held).
bool heldForDuplicateCheck(std::string_view status, std::string_view condition);
// Counted in the stock's value (the summary's sums, stock age and expected profit): accounts
// waiting, listed or being sold that are not void; problem accounts count, after-sale cases do not.
bool countedInStockValue(std::string_view status, std::string_view condition);
// Reached by a price change over distribution tags: waiting or listed, not void.
bool repricedByTag(std::string_view status, std::string_view condition);

// A listing in this platform state has the account on that platform's shelf.
bool listingOnShelf(std::string_view listingState);

// The same rules as SQL conditions over game_accounts, columns qualified by `alias` ("a." or "").
std::string heldForDuplicateCheckSql(std::string_view alias = "");
std::string countedInStockValueSql(std::string_view alias = "");
std::string repricedByTagSql(std::string_view alias = "");
// listingOnShelf over game_account_listings.state.
std::string listingOnShelfSql(std::string_view alias = "");

}  // namespace qc::inventory::states
