/*
 * Keeps daily stock totals in one table, a row per tenant, day, game and employee, and reads them
 * back summed per day for a scope. Both writers fill the table through the same INSERT … SELECT
 * and differ in how they tell what is in stock: by the accounts' present state, or by intake and
 * order times for past days. Reading the stock at the end of a day takes live figures from today
 * on, and kept rows before that. Days are compared as text, so they need a form whose text order
 * is date order.
 */
#include "reports/snapshots.h"

#include "inventory/states.h"
#include "inventory/store.h"
#include "reports/periods.h"

namespace qc::reports {

namespace states = inventory::states;
using inventory::SqlValue;

// The primary key rejects a second row for the same group and day, which is why both writers
// delete before they insert.
std::string snapshotsMigration() {
  return R"SQL(
CREATE TABLE report_stock_snapshots (
  tenant_id TEXT NOT NULL,
  day TEXT NOT NULL,
  game_id TEXT NOT NULL,
  employee_id TEXT NOT NULL,
  stock_count INTEGER NOT NULL,
  stock_cost INTEGER NOT NULL,
  stock_cost_known INTEGER NOT NULL,
  listed_value INTEGER NOT NULL,
  in_transit_count INTEGER NOT NULL,
  in_transit_cost INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day, game_id, employee_id)
);
)SQL";
}

namespace {

// The groups of one snapshot from accounts a that are in stock under `inStock`, with `inTransit`
// telling the ones being sold.
std::string snapshotInsert(const std::string& inStock, const std::string& inTransit) {
  // The day's placeholder stands in the select list, so it is bound before those of `inStock`.
  // `inTransit` is spliced in twice and therefore carries no placeholder. COUNT(a.cost_cents)
  // skips NULL: costs 100, NULL and 300 give a count of 3, a cost of 400 and 2 known.
  return "INSERT INTO report_stock_snapshots (tenant_id, day, game_id, employee_id, stock_count, stock_cost, "
         "stock_cost_known, listed_value, in_transit_count, in_transit_cost) SELECT a.tenant_id, ?, a.game_id, "
         "a.recovery_employee_id, COUNT(*), COALESCE(SUM(a.cost_cents), 0), COUNT(a.cost_cents), "
         "COALESCE(SUM(a.price_cents), 0), SUM(CASE WHEN " + inTransit + " THEN 1 ELSE 0 END), "
         "COALESCE(SUM(CASE WHEN " + inTransit + " THEN a.cost_cents END), 0) FROM game_accounts a WHERE " + inStock +
         " GROUP BY a.tenant_id, a.game_id, a.recovery_employee_id";
}

// Reads six columns from `from` on, in an order that must match both kSums and the fields of
// DayStock.
DayStock dayStock(const store::Statement& st, int from) {
  auto v = [&](int i) { return st.getColumn(from + i).isNull() ? 0 : st.getColumn(from + i).getInt64(); };
  return {v(0), v(1), v(2), v(3), v(4), v(5)};
}

// Appends values to `b` in the order of its placeholders, so callers put this text first and bind
// their own values after it. An empty filter is left out; the tenant is required.
std::string scopeSql(const Scope& s, std::vector<SqlValue>& b) {
  std::string w = "tenant_id = ?";
  b.emplace_back(s.tenantId);
  if (!s.gameId.empty()) {
    w += " AND game_id = ?";
    b.emplace_back(s.gameId);
  }
  if (!s.vendor.empty()) {
    // The rows hold no vendor, so it is looked up in the games as they stand now: a changed vendor
    // also moves the game's past days.
    w += " AND game_id IN (SELECT g.id FROM games g WHERE TRIM(g.vendor) = ?)";
    b.emplace_back(s.vendor);
  }
  if (!s.employeeId.empty()) {
    w += " AND employee_id = ?";
    b.emplace_back(s.employeeId);
  }
  return w;
}

constexpr const char* kSums =
    "SUM(stock_count), SUM(stock_cost), SUM(stock_cost_known), SUM(listed_value), SUM(in_transit_count), "
    "SUM(in_transit_cost)";

}  // namespace

void takeStockSnapshot(store::Db& db, const std::string& day) {
  // Clears the day for all tenants, as the insert below fills it for all of them. The day is only
  // a label: a past one would receive the present stock.
  store::exec(db, "DELETE FROM report_stock_snapshots WHERE day = ?", day);
  store::exec(db, snapshotInsert(states::countedInStockValueSql("a."), "a.status = '出售中'"), day);
}

std::map<std::string, DayStock> stockSnapshots(store::Db& db, const Scope& scope, const std::string& from,
                                               const std::string& to) {
  std::vector<SqlValue> b;
  const std::string w = scopeSql(scope, b);
  b.emplace_back(from);
  b.emplace_back(to);
  // A day without rows in the scope is absent from the result, not zero. Both bounds are included.
  store::Statement st(db, std::string("SELECT day, ") + kSums + " FROM report_stock_snapshots WHERE " + w +
                              " AND day >= ? AND day <= ? GROUP BY day ORDER BY day");
  inventory::bindValues(st, b);
  std::map<std::string, DayStock> out;
  while (st.executeStep()) out[st.getColumn(0).getString()] = dayStock(st, 1);
  return out;
}

std::optional<DayStock> stockAtEndOf(store::Db& db, const Scope& scope, const std::string& day, std::int64_t now) {
  if (day >= localDay(now)) {
    const auto s = stockSnapshot(db, scope, now);
    return DayStock{s.stockCount, s.stockCost, s.stockCostKnown, s.listedValue, s.inTransitCount, s.inTransitCost};
  }
  std::vector<SqlValue> b;
  const std::string w = scopeSql(scope, b);
  b.emplace_back(day);
  std::string latest;
  {
    store::Statement st(db, "SELECT MAX(day) FROM report_stock_snapshots WHERE " + w + " AND day <= ?");
    inventory::bindValues(st, b);
    // MAX over no rows still returns one row, holding NULL, so the null check is what catches the
    // empty case.
    if (!st.executeStep() || st.getColumn(0).isNull()) {
      // A day before the first snapshot of this scope: none if no snapshot of the tenant precedes
      // it either (a scope may simply hold no stock that day).
      std::vector<SqlValue> t = {scope.tenantId, day};
      store::Statement any(db, "SELECT MAX(day) FROM report_stock_snapshots WHERE tenant_id = ? AND day <= ?");
      inventory::bindValues(any, t);
      if (!any.executeStep() || any.getColumn(0).isNull()) return std::nullopt;
      // The tenant has snapshots by then but this scope has no row, so the answer is zeros. With a
      // first snapshot on the 10th, a game without rows gets zeros for the 12th and none for the
      // 9th.
      return DayStock{};
    }
    latest = st.getColumn(0).getString();
  }
  return stockSnapshots(db, scope, latest, latest)[latest];
}

void seedStockSnapshots(store::Db& db, const std::string& tenantId, int days, std::int64_t now) {
  const std::string today = localDay(now);
  // Stops at yesterday, since today's stock is read live.
  for (int k = days; k >= 1; --k) {
    const std::string day = addDays(today, -k);
    const std::int64_t end = *localDayStart(day) + kDay;
    const std::string e = std::to_string(end);  // an instant the seed computes, not outside input
    // An account whose status now is sold or after-sales still counts for days that ended before
    // its order was completed. Taken in on the 1st and completed on the 10th, it is in stock from
    // the 1st to the 9th. Cost and price are the present ones.
    const std::string inStock =
        "a.tenant_id = ? AND a.stock_since < " + e + " AND a.account_status <> '作废号' AND (a.status NOT IN ('已售出', "
        "'售后中') OR NOT EXISTS (SELECT 1 FROM sales_orders o WHERE o.account_rid = a.rid AND o.status IN ('已完成', "
        "'已退款') AND o.completed_at < " + e + "))";
    // Sold before the day's end but not completed by then: sold on the 8th and completed on the
    // 10th means in transit on the 8th and 9th.
    const std::string inTransit =
        "EXISTS (SELECT 1 FROM sales_orders o WHERE o.account_rid = a.rid AND o.status <> '已取消' AND o.sold_at < " + e +
        " AND (o.completed_at IS NULL OR o.completed_at >= " + e + "))";
    store::exec(db, "DELETE FROM report_stock_snapshots WHERE tenant_id = ? AND day = ?", tenantId, day);
    store::exec(db, snapshotInsert(inStock, inTransit), day, tenantId);
  }
}

}  // namespace qc::reports
