/*
 * Decides which accounts and listings fall under each stock rule, both for values in memory and as
 * SQL text. Each account rule is one Rule object that holds() evaluates and sql() prints, so a
 * change to its lists reaches both forms together. The shelf rule does the same with a single list
 * of listing states. All lists are built on first use and then only read.
 */
#include "inventory/states.h"

#include <algorithm>

namespace qc::inventory::states {

namespace {

// A rule: the flow statuses it takes and the conditions it leaves out.
struct Rule {
  std::vector<std::string_view> statuses;
  std::vector<std::string_view> excludedConditions;
};

// Problem accounts stay in because only void is excluded: 售后中 with 问题号 is held here, yet valued()
// leaves it out for its status.
const Rule& held() {
  static const Rule r{{kAwaitingListing, kListed, kSelling, kAfterSale}, {kVoid}};
  return r;
}
const Rule& valued() {
  static const Rule r{{kAwaitingListing, kListed, kSelling}, {kVoid}};
  return r;
}
const Rule& byTag() {
  static const Rule r{{kAwaitingListing, kListed}, {kVoid}};
  return r;
}

bool contains(const std::vector<std::string_view>& list, std::string_view v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// An unknown status fails, while an unknown condition passes, because conditions are only checked
// for exclusion.
bool holds(const Rule& r, std::string_view status, std::string_view condition) {
  return contains(r.statuses, status) && !contains(r.excludedConditions, condition);
}

// The constants are the system's own texts, never input, so they are written into the SQL.
std::string quoted(const std::vector<std::string_view>& list) {
  // Nothing is escaped, so a text containing a single quote would break the statement. An empty
  // list would give IN (), which standard SQL rejects.
  std::string s;
  for (auto v : list) {
    if (!s.empty()) s += ", ";
    s += "'";
    s += v;
    s += "'";
  }
  return s;
}

std::string sql(const Rule& r, std::string_view alias) {
  // The alias must bring its own dot: byTag() with "a." gives (a.status IN ('待上架', '已上架') AND
  // a.account_status NOT IN ('作废号')). The outer parentheses keep the condition whole beside an OR.
  const std::string a(alias);
  return "(" + a + "status IN (" + quoted(r.statuses) + ") AND " + a + "account_status NOT IN (" +
         quoted(r.excludedConditions) + "))";
}

}  // namespace

const std::vector<std::string>& flowStatuses() {
  static const std::vector<std::string> s = {std::string(kAwaitingListing), std::string(kListed),
                                             std::string(kSelling), std::string(kSold), std::string(kAfterSale)};
  return s;
}

const std::vector<std::string>& conditions() {
  static const std::vector<std::string> s = {std::string(kNormal), std::string(kProblem), std::string(kVoid)};
  return s;
}

const std::vector<std::string>& listStates() {
  static const std::vector<std::string> s = [] {
    // This must be a copy, or the two conditions would end up in the shared flow status list.
    auto all = flowStatuses();
    all.emplace_back(kProblem);
    all.emplace_back(kVoid);
    return all;
  }();
  return s;
}

std::string listState(std::string_view status, std::string_view condition) {
  return std::string(condition == kProblem || condition == kVoid ? condition : status);
}

bool heldForDuplicateCheck(std::string_view status, std::string_view condition) {
  return holds(held(), status, condition);
}
bool countedInStockValue(std::string_view status, std::string_view condition) {
  return holds(valued(), status, condition);
}
bool repricedByTag(std::string_view status, std::string_view condition) { return holds(byTag(), status, condition); }

namespace {
const std::vector<std::string_view>& onShelf() {
  static const std::vector<std::string_view> s = {"审核通过", "上架中", kSelling, "交易中"};
  return s;
}
}  // namespace

bool listingOnShelf(std::string_view s) { return std::find(onShelf().begin(), onShelf().end(), s) != onShelf().end(); }

std::string heldForDuplicateCheckSql(std::string_view alias) { return sql(held(), alias); }
std::string countedInStockValueSql(std::string_view alias) { return sql(valued(), alias); }
std::string repricedByTagSql(std::string_view alias) { return sql(byTag(), alias); }
std::string listingOnShelfSql(std::string_view alias) { return "(" + std::string(alias) + "state IN (" + quoted(onShelf()) + "))"; }

}  // namespace qc::inventory::states
