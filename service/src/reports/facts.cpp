/*
 * Turns the database's accounts, orders, after-sale records and listings into report totals by
 * running aggregate SQL. For period figures, collect runs one query per fact chosen in a bit mask,
 * and each query writes its own fields into a shared map of PeriodTotals keyed by group name.
 * Stock, sales by day and store, store names and tenant counts have separate queries that skip
 * this path. Conditions are built as SQL text beside a vector of binds, so a placeholder and its
 * value must be added in the same order.
 */
#include "reports/facts.h"

#include <cmath>
#include <ctime>

#include "http/fields.h"
#include "inventory/states.h"
#include "inventory/store.h"

namespace qc::reports {

namespace states = inventory::states;
using inventory::SqlValue;

std::optional<std::int64_t> localDayStart(const std::string& ymd) { return http::fields::parseLocalDay(ymd); }

// Shifts the instant by the local offset and then reads it as UTC, so the result does not depend
// on the time zone of the process.
std::string localDay(std::int64_t t) {
  const std::time_t lt = static_cast<std::time_t>(t + kLocalOffset);
  std::tm tm{};
  gmtime_r(&lt, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

// The span is half-open: it starts at local midnight of `from` and ends one day after midnight of
// `to`, so `to` itself is included and equal dates give exactly one day. A date that does not
// parse counts as 0.
Span daySpan(const std::string& from, const std::string& to) {
  return {localDayStart(from).value_or(0), localDayStart(to).value_or(0) + kDay};
}

namespace {

// The scope's conditions on the account (alias a): the tenant, the game or the vendor's games.
std::string accountScope(const Scope& s, std::vector<SqlValue>& binds) {
  // Callers append further conditions after this text and their values after these binds; the
  // number of placeholders varies with the scope, so the two must grow together.
  std::string w = "a.tenant_id = ?";
  binds.emplace_back(s.tenantId);
  if (!s.gameId.empty()) {
    w += " AND a.game_id = ?";
    binds.emplace_back(s.gameId);
  }
  if (!s.vendor.empty()) {
    // Only the column is trimmed, so the vendor in the scope has to come without surrounding
    // spaces to match.
    w += " AND a.game_id IN (SELECT g.id FROM games g WHERE TRIM(g.vendor) = ?)";
    binds.emplace_back(s.vendor);
  }
  return w;
}

// Whether the scope narrows by the account's game: otherwise the tenant alone decides, and a fact
// whose own columns answer the question need not visit its account.
bool narrowsByGame(const Scope& s) { return !s.gameId.empty() || !s.vendor.empty(); }

using Groups = std::map<std::string, PeriodTotals>;

// SUM gives NULL when a group has no non-null value; here that reads as 0, which is why the
// queries also count the known values.
std::int64_t i64(const store::Statement& st, int i) { return st.getColumn(i).isNull() ? 0 : st.getColumn(i).getInt64(); }

// What one query groups by: the key's SQL (empty: the query has no such key and is left out),
// and whether the key is a day number to be written as a date.
struct Key {
  std::string sql;
  bool day = false;
};

// The local day number of an instant column, the same on both engines (whole-number division).
std::string dayOf(const std::string& column) {
  return "((" + column + " + " + std::to_string(kLocalOffset) + ") / " + std::to_string(kDay) + ")";
}

// Runs `select` (whose first column is the key) per group, or once without a key.
template <class Fn>
void eachGroup(store::Db& db, const std::optional<Key>& key, const std::string& select, const std::string& from,
               const std::vector<SqlValue>& binds, Groups& out, Fn&& fill) {
  // A missing key means one overall total, while a key with empty SQL means the fact cannot be
  // split this way; then nothing runs and no group is created.
  if (key && key->sql.empty()) return;
  // Without a key the constant '' stands in as the first column, so the values start at column 1
  // in both cases. With no GROUP BY the aggregate gives exactly one row, stored under the empty
  // name.
  const std::string k = key ? key->sql : "''";
  store::Statement st(db, "SELECT " + k + ", " + select + " FROM " + from + (key ? " GROUP BY " + k : ""));
  inventory::bindValues(st, binds);
  while (st.executeStep()) {
    std::string name = st.getColumn(0).getString();
    // Undoes dayOf: day number times kDay, less the offset, is the instant of local midnight,
    // which localDay formats.
    if (key && key->day) name = localDay(st.getColumn(0).getInt64() * kDay - kLocalOffset);
    // Creates the group on first use and otherwise reuses it, so several queries can each fill
    // their own fields of the same entry. The fill functions assign rather than add, which relies
    // on a key occurring once per query.
    fill(out[name], st);
  }
}

// Picks the column that answers the grouping. A caller passes "" for a grouping its fact does not
// have, and eachGroup then skips the query: recoveries has no store column, for example, and only
// sales passes a recoverer.
std::optional<Key> keyFor(std::optional<By> by, const std::string& time, const std::string& game,
                          const std::string& storeCol, const std::string& staff, const std::string& recoverer = "") {
  if (!by) return std::nullopt;
  switch (*by) {
    case By::Day: return Key{dayOf(time), true};
    case By::Game: return Key{game};
    case By::Store: return Key{storeCol};
    case By::Staff: return Key{staff};
    case By::Recoverer: return Key{recoverer};
  }
  return std::nullopt;
}

// Fees the seller bears on an order (alias o): commission, consignment, insurance when the seller pays.
constexpr const char* kSellerFees =
    "(o.platform_fee_cents + o.consignment_fee_cents + CASE WHEN o.insured <> 0 AND o.insurance_payer = '卖家' "
    "THEN o.insurance_fee_cents ELSE 0 END)";

void recoveries(store::Db& db, const Scope& s, const Span& span, std::optional<By> by, Groups& out) {
  std::vector<SqlValue> b;
  std::string w = accountScope(s, b);
  // The employee here is the one who recovered the account; for orders and refunds the same scope
  // field is matched against the order's operator.
  if (!s.employeeId.empty()) {
    w += " AND a.recovery_employee_id = ?";
    b.emplace_back(s.employeeId);
  }
  w += " AND a.acquired_at >= ? AND a.acquired_at < ? AND a.account_status <> '" + std::string(states::kVoid) + "'";
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  // COUNT(a.cost_cents) skips NULL, so recoveryCostKnown tells how many of the recoveries the cost
  // sum really covers. NULLIF keeps accounts with an empty employee id out of the distinct staff
  // count.
  eachGroup(db, keyFor(by, "a.acquired_at", "a.game_id", "", "a.recovery_employee_id"),
            "COUNT(*), SUM(a.cost_cents), COUNT(a.cost_cents), COUNT(DISTINCT NULLIF(a.recovery_employee_id, ''))",
            "game_accounts a WHERE " + w, b, out, [](PeriodTotals& t, const store::Statement& st) {
              t.recoveryCount = i64(st, 1);
              t.recoveryCost = i64(st, 2);
              t.recoveryCostKnown = i64(st, 3);
              t.recoveryStaff = i64(st, 4);
            });
}

// Orders (alias o) with their account (a) and, for the store, the listing the sale went through (sl).
// The orders are read first, by their own time index (SQLite keeps the order of a CROSS JOIN;
// PostgreSQL plans it as any inner join).
// The listing a sale went through (sl) is joined only when the store is asked for.
std::string ordersFrom(std::optional<By> by, bool account = true) {
  // With `account` false the alias a does not exist, so neither the conditions nor the key may
  // refer to it.
  std::string from = account ? "sales_orders o CROSS JOIN game_accounts a" : "sales_orders o";
  // A left join keeps orders without a listing; their store id is NULL, which callers turn into
  // the empty store name.
  if (by == By::Store) from += " LEFT JOIN game_account_listings sl ON sl.id = o.listing_id";
  return from;
}

void sales(store::Db& db, const Scope& s, const Span& span, std::optional<By> by, Groups& out) {
  std::vector<SqlValue> b;
  std::string w = accountScope(s, b);
  // The CROSS JOIN has no condition of its own, so the match on account_rid here is what ties an
  // order to its account. The tenant is checked on both tables and therefore bound twice.
  w += " AND a.rid = o.account_rid AND o.tenant_id = ? AND o.status IN ('已完成', '已退款') AND o.completed_at >= ? AND o.completed_at < ?";
  b.emplace_back(s.tenantId);
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  if (!s.employeeId.empty()) {
    w += " AND o.operator_id = ?";
    b.emplace_back(s.employeeId);
  }
  // Profit figures take in only orders where both sale price and cost are known; the order count
  // and sales amount take in the rest as well.
  const std::string both = "o.sale_price_cents IS NOT NULL AND a.cost_cents IS NOT NULL";
  eachGroup(db, keyFor(by, "o.completed_at", "a.game_id", "COALESCE(sl.store_id, '')", "o.operator_id",
                             "a.recovery_employee_id"),
            "COUNT(*), SUM(o.sale_price_cents), COUNT(o.sale_price_cents), "
            "SUM(CASE WHEN " + both + " THEN o.sale_price_cents - a.cost_cents END), "
            "COUNT(CASE WHEN " + both + " THEN 1 END), "
            "COUNT(CASE WHEN " + both + " AND o.sale_price_cents < a.cost_cents THEN 1 END), "
            "SUM(CASE WHEN " + both + " THEN a.cost_cents END), "
            "SUM(CASE WHEN " + both + " THEN " + kSellerFees + " END), "
            "SUM(CASE WHEN " + both + " THEN o.refunded_cents + o.compensation_cents END)",
            ordersFrom(by) + " WHERE " + w, b, out, [](PeriodTotals& t, const store::Statement& st) {
              t.salesCount = i64(st, 1);
              t.salesAmount = i64(st, 2);
              t.salesPriced = i64(st, 3);
              t.grossProfit = i64(st, 4);
              t.grossCovered = i64(st, 5);
              t.grossLossCount = i64(st, 6);
              t.salesCost = i64(st, 7);
              t.sellerFees = i64(st, 8);
              // Say one order sold at 10000 with cost 7000, seller fees 500 and 300 refunded or
              // compensated, and another sold at 5000 with no known cost. Then salesAmount is
              // 15000, grossProfit 3000, netProfit 3000 - 500 - 300 = 2200, and netPendingCount 2
              // - 1 = 1.
              t.netProfit = t.grossProfit - t.sellerFees - i64(st, 9);
              t.netPendingCount = t.salesCount - t.grossCovered;
            });
}

void newOrders(store::Db& db, const Scope& s, const Span& span, std::optional<By> by, Groups& out) {
  std::vector<SqlValue> b;
  // The account is joined only when a condition or the key reads one of its columns. The same flag
  // must steer the WHERE text, the binds and ordersFrom, or the SQL would name an alias that is
  // not joined.
  const bool account = narrowsByGame(s) || by == By::Game;
  std::string w = account ? accountScope(s, b) + " AND a.rid = o.account_rid AND " : "";
  w += "o.tenant_id = ? AND o.status <> '已取消' AND o.sold_at >= ? AND o.sold_at < ?";
  // Without the account this is the first bind; with it, it follows the values added by
  // accountScope.
  b.emplace_back(s.tenantId);
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  if (!s.employeeId.empty()) {
    w += " AND o.operator_id = ?";
    b.emplace_back(s.employeeId);
  }
  eachGroup(db, keyFor(by, "o.sold_at", "a.game_id", "COALESCE(sl.store_id, '')", "o.operator_id"), "COUNT(*)",
            ordersFrom(by, account) + " WHERE " + w, b, out,
            [](PeriodTotals& t, const store::Statement& st) { t.newOrderCount = i64(st, 1); });
}

void refunds(store::Db& db, const Scope& s, const Span& span, std::optional<By> by, Groups& out) {
  std::vector<SqlValue> b;
  std::string w = accountScope(s, b);
  // A record without a handling time falls on the day it was created. The expression holds no
  // placeholder, so it can be repeated in the conditions and the day key without extra binds.
  const std::string at = "COALESCE(x.handled_at, x.created_at)";
  w += " AND a.rid = x.account_rid AND x.tenant_id = ? AND x.status = '已处理' AND " + at + " >= ? AND " + at + " < ?";
  b.emplace_back(s.tenantId);
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  if (!s.employeeId.empty()) {
    // The order is left-joined, so after-sale records without one count in the totals, but this
    // condition drops them because their operator is NULL.
    w += " AND o.operator_id = ?";
    b.emplace_back(s.employeeId);
  }
  // Refund and compensation are counted apart: a record with refund 500 and compensation 200 adds
  // one to both counts. Zero amounts add to neither. Records without an order are grouped under
  // the empty staff or store name.
  eachGroup(db, keyFor(by, at, "a.game_id", "COALESCE(sl.store_id, '')", "COALESCE(o.operator_id, '')"),
            "COUNT(CASE WHEN x.refund_cents > 0 THEN 1 END), SUM(CASE WHEN x.refund_cents > 0 THEN x.refund_cents END), "
            "COUNT(CASE WHEN x.compensation_cents > 0 THEN 1 END), SUM(CASE WHEN x.compensation_cents > 0 THEN "
            "x.compensation_cents END)",
            "after_sale_orders x CROSS JOIN game_accounts a LEFT JOIN sales_orders o ON o.id = x.sales_order_id" +
                std::string(by == By::Store ? " LEFT JOIN game_account_listings sl ON sl.id = o.listing_id" : "") +
                " WHERE " + w,
            b, out, [](PeriodTotals& t, const store::Statement& st) {
              t.refundCount = i64(st, 1);
              t.refundAmount = i64(st, 2);
              t.compensationCount = i64(st, 3);
              t.compensationAmount = i64(st, 4);
            });
}

// Submissions to a store; the selection page's own sale listings are no submission.
void listings(store::Db& db, const Scope& s, const Span& span, std::optional<By> by, Groups& out) {
  if (!s.employeeId.empty()) return;  // a listing records no submitter
  std::vector<SqlValue> b;
  // As in newOrders, the account is joined only for a game or vendor condition or a grouping by
  // game.
  const bool account = narrowsByGame(s) || by == By::Game;
  std::string w = account ? accountScope(s, b) + " AND a.rid = l.account_rid AND " : "";
  w += "l.tenant_id = ? AND l.channel_id <> 'selection' AND l.created_at >= ? AND l.created_at < ?";
  b.emplace_back(s.tenantId);
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  // The empty staff column makes a grouping by staff leave this fact out.
  eachGroup(db, keyFor(by, "l.created_at", "a.game_id", "l.store_id", ""), "COUNT(*)",
            std::string(account ? "game_account_listings l CROSS JOIN game_accounts a" : "game_account_listings l") +
                " WHERE " + w,
            b, out,
            [](PeriodTotals& t, const store::Statement& st) { t.listingSubmissions = i64(st, 1); });
}

// All queries share one map, so a group exists as soon as one chosen fact has a row for it; fields
// of facts that were not chosen, or had no row there, keep their defaults.
Groups collect(store::Db& db, const Scope& scope, const Span& span, std::optional<By> by, unsigned facts) {
  Groups out;
  if (facts & kRecoveries) recoveries(db, scope, span, by, out);
  if (facts & kSales) sales(db, scope, span, by, out);
  if (facts & kNewOrders) newOrders(db, scope, span, by, out);
  if (facts & kRefunds) refunds(db, scope, span, by, out);
  if (facts & kListings) listings(db, scope, span, by, out);
  return out;
}

}  // namespace

PeriodTotals periodTotals(store::Db& db, const Scope& scope, const Span& span, unsigned facts) {
  // The empty name is the single row of an ungrouped run. If no query ran, indexing creates a
  // default entry, so the caller still gets totals. The value is copied out before the temporary
  // map is destroyed.
  return collect(db, scope, span, std::nullopt, facts)[""];
}

std::map<std::string, PeriodTotals> groupedTotals(store::Db& db, const Scope& scope, const Span& span, By by,
                                                  unsigned facts) {
  // A day, store or person without rows in the chosen facts has no entry at all, so callers cannot
  // count on a continuous run of days.
  return collect(db, scope, span, by, facts);
}

// Adds up counts and sums, which is valid only for groups that do not overlap. recoveryStaff keeps
// the value of `a`: it is a distinct count, and adding two of them would count a person present in
// both twice.
PeriodTotals& operator+=(PeriodTotals& a, const PeriodTotals& b) {
  a.recoveryCount += b.recoveryCount;
  a.recoveryCost += b.recoveryCost;
  a.recoveryCostKnown += b.recoveryCostKnown;
  a.salesCount += b.salesCount;
  a.salesAmount += b.salesAmount;
  a.salesPriced += b.salesPriced;
  a.salesCost += b.salesCost;
  a.grossProfit += b.grossProfit;
  a.grossCovered += b.grossCovered;
  a.grossLossCount += b.grossLossCount;
  a.netProfit += b.netProfit;
  a.netPendingCount += b.netPendingCount;
  a.sellerFees += b.sellerFees;
  a.newOrderCount += b.newOrderCount;
  a.refundCount += b.refundCount;
  a.refundAmount += b.refundAmount;
  a.compensationCount += b.compensationCount;
  a.compensationAmount += b.compensationAmount;
  a.listingSubmissions += b.listingSubmissions;
  return a;
}

// Gives days rounded to one decimal: 47 days over 6 accounts is 7.83, returned as 7.8. Empty stock
// has no average, and a negative sum, from intake times later than now, is held at 0.
std::optional<double> StockSnapshot::avgAge() const {
  if (stockCount == 0) return std::nullopt;
  return std::round(std::max(0.0, ageDaysSum / double(stockCount)) * 10) / 10;
}

// A fraction, not a percentage: 3 on shelf of 4 saleable gives 0.75. Problem accounts are in
// neither number.
std::optional<double> StockSnapshot::coverageRate() const {
  if (saleableCount == 0) return std::nullopt;
  return double(onShelfCount) / double(saleableCount);
}

StockSnapshot stockSnapshot(store::Db& db, const Scope& scope, std::int64_t now) {
  std::vector<SqlValue> b;
  std::string w = accountScope(scope, b);
  if (!scope.employeeId.empty()) {
    w += " AND a.recovery_employee_id = ?";
    b.emplace_back(scope.employeeId);
  }
  w += " AND " + states::countedInStockValueSql("a.");
  // The two 30-day cutoffs belong to placeholders in the select list, which come before those of
  // the WHERE clause, so they must precede the scope's binds.
  std::vector<SqlValue> binds = {now - 30 * kDay, now - 30 * kDay};
  binds.insert(binds.end(), b.begin(), b.end());
  // The difference of price and cost is NULL when either is missing, so both the expected profit
  // and its count cover only accounts with both. An online_channels value of just ',' counts as
  // not on the shelf.
  store::Statement st(db,
                      "SELECT a.list_state, a.status, COUNT(*), SUM(a.cost_cents), COUNT(a.cost_cents), "
                      "SUM(a.price_cents), COUNT(a.price_cents), SUM(a.price_cents - a.cost_cents), "
                      "COUNT(a.price_cents - a.cost_cents), SUM(CASE WHEN a.online_channels <> ',' THEN 1 ELSE 0 END), "
                      "SUM(a.stock_since), SUM(CASE WHEN a.stock_since < ? THEN 1 ELSE 0 END), "
                      "SUM(CASE WHEN a.acquired_at IS NULL THEN 1 ELSE 0 END), "
                      "SUM(CASE WHEN a.stock_since < ? THEN a.cost_cents END) FROM game_accounts a WHERE " +
                          w + " GROUP BY a.list_state, a.status");
  inventory::bindValues(st, binds);
  StockSnapshot s;
  // Puts the four labels in a fixed order with zero counts, so a state without accounts still
  // appears in the result.
  for (std::string_view label : {states::kSelling, states::kListed, states::kAwaitingListing, states::kProblem})
    s.statuses.push_back({std::string(label)});
  // Each row is one pair of list state and status, so a list state can come back several times and
  // everything has to be added up, not assigned.
  while (st.executeStep()) {
    const std::string listState = st.getColumn(0).getString();
    const std::int64_t n = i64(st, 2), cost = i64(st, 3);
    s.stockCount += n;
    s.stockCost += cost;
    s.stockCostKnown += i64(st, 4);
    s.listedValue += i64(st, 5);
    s.listedCount += i64(st, 6);
    s.expectedProfit += i64(st, 7);
    s.expectedCounted += i64(st, 8);
    // The sum of ages is n times now less the sum of the start times. With now at day 100 and
    // starts at days 90 and 96, that is 200 - 186 = 14 days.
    s.ageDaysSum += (double(now) * double(n) - st.getColumn(10).getDouble()) / double(kDay);
    s.agedCount += i64(st, 11);
    s.unknownIntakeCount += i64(st, 12);
    s.agedCost += i64(st, 13);
    // Splits the stock in two, so problemCount and saleableCount together make stockCount.
    // Channels of problem accounts are not counted as on shelf.
    if (listState == states::kProblem) {
      s.problemCount += n;
    } else {
      s.saleableCount += n;
      s.onShelfCount += i64(st, 9);
    }
    // Tests the account's status, not its list state, so these accounts are also part of the
    // counts above.
    if (st.getColumn(1).getString() == states::kSelling) {
      s.inTransitCount += n;
      s.inTransitCost += cost;
    }
    for (auto& x : s.statuses)
      if (x.label == listState) {
        x.count += n;
        // A list state outside the four seeded labels matches nothing here and shows up only in
        // the overall totals.
        x.stockCost += cost;
      }
  }
  return s;
}

std::map<std::string, std::map<std::string, std::int64_t>> salesByDayAndStore(store::Db& db, const Scope& s,
                                                                             const Span& span) {
  std::vector<SqlValue> b;
  std::string w = accountScope(s, b);
  // Uses the same statuses, time column and scope as sales(), so the amounts here add up to its
  // salesAmount for the same span; a change to one filter has to be made in the other.
  w += " AND a.rid = o.account_rid AND o.tenant_id = ? AND o.status IN ('已完成', '已退款') AND o.completed_at >= ? AND o.completed_at < ?";
  b.emplace_back(s.tenantId);
  b.emplace_back(span.from);
  b.emplace_back(span.to);
  if (!s.employeeId.empty()) {
    w += " AND o.operator_id = ?";
    b.emplace_back(s.employeeId);
  }
  const std::string day = dayOf("o.completed_at");
  store::Statement st(db, "SELECT " + day + ", COALESCE(sl.store_id, ''), SUM(o.sale_price_cents) FROM " +
                              ordersFrom(By::Store) + " WHERE " + w + " GROUP BY " + day + ", COALESCE(sl.store_id, '')");
  inventory::bindValues(st, b);
  std::map<std::string, std::map<std::string, std::int64_t>> out;
  // Turns the day number back into its local date. Orders without a listing fall under the empty
  // store name, and a group whose prices are all unknown adds 0.
  while (st.executeStep())
    out[localDay(st.getColumn(0).getInt64() * kDay - kLocalOffset)][st.getColumn(1).getString()] += i64(st, 2);
  return out;
}

std::map<std::string, StockGroup> stockBy(store::Db& db, const Scope& scope, By by) {
  std::vector<SqlValue> b;
  std::string w = accountScope(scope, b);
  if (!scope.employeeId.empty()) {
    w += " AND a.recovery_employee_id = ?";
    b.emplace_back(scope.employeeId);
  }
  w += " AND " + states::countedInStockValueSql("a.");
  std::string sql;
  // An account on the shelf in two stores counts once in each, so store counts can add up to more
  // than the stock. Cost is left at 0 for stores, and a grouping other than by store is answered
  // by game.
  if (by == By::Store)
    sql = "SELECT l.store_id, COUNT(DISTINCT a.rid), 0, 0 FROM game_accounts a JOIN game_account_listings l ON "
          "l.account_rid = a.rid WHERE " + w + " AND l.store_id <> '' AND " + states::listingOnShelfSql("l.") +
          " GROUP BY l.store_id";
  else
    sql = "SELECT a.game_id, COUNT(*), SUM(a.cost_cents), COUNT(a.cost_cents) FROM game_accounts a WHERE " + w +
          " GROUP BY a.game_id";
  store::Statement st(db, sql);
  inventory::bindValues(st, b);
  std::map<std::string, StockGroup> out;
  while (st.executeStep()) out[st.getColumn(0).getString()] = {i64(st, 1), i64(st, 2), i64(st, 3)};
  return out;
}

// The label is the first of store name and notes that is neither NULL nor empty, and failing both
// the external user id.
std::map<std::string, std::string> storeNames(store::Db& db, const std::string& tenantId) {
  std::map<std::string, std::string> out;
  auto st = query(db,
                  "SELECT id, COALESCE(NULLIF(store_name, ''), NULLIF(notes, ''), external_user_id) FROM "
                  "channel_accounts WHERE tenant_id = ? ORDER BY created_at, id",
                  tenantId);
  while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getString();
  return out;
}

// A subscription ending exactly at `now` counts as expiring within 30 days, not as expired.
// Tenants without a subscription have a NULL expiry and count in neither, though they stay in the
// total. A tenant is counted once per joined subscription row, so the totals rely on there being
// at most one.
TenantCounts tenantCounts(store::Db& db, const Span& span, std::int64_t now) {
  auto st = query(db,
                  "SELECT COUNT(*), COUNT(CASE WHEN t.status = 'active' THEN 1 END), "
                  "COUNT(CASE WHEN t.created_at >= ? AND t.created_at < ? THEN 1 END), "
                  "COUNT(CASE WHEN s.expires_at >= ? AND s.expires_at < ? THEN 1 END), "
                  "COUNT(CASE WHEN s.expires_at < ? THEN 1 END) FROM tenants t LEFT JOIN tenant_subscriptions s ON "
                  "s.tenant_id = t.id WHERE t.deleted_at IS NULL",
                  span.from, span.to, now, now + 30 * kDay, now);
  // An aggregate without GROUP BY gives one row even when no tenant matches, so the result of the
  // step needs no check.
  st.executeStep();
  return {i64(st, 0), i64(st, 1), i64(st, 2), i64(st, 3), i64(st, 4)};
}

}  // namespace qc::reports
