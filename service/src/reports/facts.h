#pragma once
// The fact model: the figures of a tenant's business over a range of local days, counted from the
// accounts, listings, sales orders and after-sale cases the other modules write, and the stock as
// it stands. The workbench, the statistics report and the report subscriptions all read these, so
// one rule decides each figure everywhere. Money is in cents; a cost that is not known is never
// counted as 0 (each sum comes with how many values it holds).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace qc::reports {

// Business days are days in Asia/Shanghai (UTC+8 all year).
inline constexpr std::int64_t kLocalOffset = 8 * 3600;
inline constexpr std::int64_t kDay = 86400;

// "2026-05-01" → the instant its local day starts; none for anything that is not a real date.
std::optional<std::int64_t> localDayStart(const std::string& ymd);
// The local day of an instant, "2026-05-01".
std::string localDay(std::int64_t epochSeconds);

// Whose facts: always one tenant, optionally narrowed to a game, a vendor (every game of it) or an
// employee (the recovering employee for intakes, the selling operator for sales).
struct Scope {
  std::string tenantId;
  std::string gameId;
  std::string vendor;
  std::string employeeId;
};

// An instant range [from, to): usually the start of the first day to the start of the day after
// the last.
struct Span {
  std::int64_t from = 0, to = 0;
};
// The local days `from` … `to` (inclusive) as a span.
Span daySpan(const std::string& from, const std::string& to);

struct PeriodTotals {
  // Intake by the real intake time (acquired_at), void accounts left out.
  std::int64_t recoveryCount = 0;
  std::int64_t recoveryCost = 0;       // sum of the known recovery prices
  std::int64_t recoveryCostKnown = 0;  // how many of the intakes have one
  std::int64_t recoveryStaff = 0;      // distinct recovering employees
  // Confirmed sales (orders completed in the span, refunded ones included).
  std::int64_t salesCount = 0;
  std::int64_t salesAmount = 0;  // only orders whose sale price is known
  std::int64_t salesPriced = 0;  // how many of the sales have a known sale price
  std::int64_t salesCost = 0;    // recovery prices of the sales whose price and cost are known
  // Sale price − recovery price over the sales where both are known (the coverage).
  std::int64_t grossProfit = 0;
  std::int64_t grossCovered = 0;
  std::int64_t grossLossCount = 0;
  // Payable (price less the seller's fees and refunds) − cost − compensation, over the same sales.
  std::int64_t netProfit = 0;
  std::int64_t netPendingCount = 0;  // sales without a price or a cost: not in the net profit
  std::int64_t sellerFees = 0;       // fees the seller bears, over the covered sales
  // Orders started in the span (turned to 出售中), not cancelled.
  std::int64_t newOrderCount = 0;
  // After-sale refunds and compensations by the time the case was handled.
  std::int64_t refundCount = 0;
  std::int64_t refundAmount = 0;
  std::int64_t compensationCount = 0;
  std::int64_t compensationAmount = 0;
  // Listings submitted to a store in the span.
  std::int64_t listingSubmissions = 0;
  // Sales amount − recovery cost − refunds − compensations.
  std::int64_t cashflow() const { return salesAmount - recoveryCost - refundAmount - compensationAmount; }
};

// Which kinds of fact a caller reads; the figures of the others stay 0 (each kind is one pass).
enum Facts : unsigned {
  kRecoveries = 1,
  kSales = 2,
  kNewOrders = 4,
  kRefunds = 8,
  kListings = 16,
  kAllFacts = 31,
};

PeriodTotals periodTotals(store::Db& db, const Scope& scope, const Span& span, unsigned facts = kAllFacts);
// Adds the summable figures (every one but the distinct recovering staff).
PeriodTotals& operator+=(PeriodTotals& a, const PeriodTotals& b);

// The same totals split by a key: the local day ("2026-05-01"), the game id, the store id (the
// store a sale went through or a listing went to; intakes belong to no store) or the employee
// (the recovering employee of intakes, the operator of sales and their refunds; listings belong
// to nobody). Groups without any fact are absent.
// Recoverer: sales by the employee who took the sold account in.
enum class By { Day, Game, Store, Staff, Recoverer };
std::map<std::string, PeriodTotals> groupedTotals(store::Db& db, const Scope& scope, const Span& span, By by,
                                                  unsigned facts = kAllFacts);

// The stock now: accounts waiting, listed or being sold (problem accounts included, sold and void
// ones not), by the inventory's own in-stock rule, so it equals the inventory's statistics.
struct StockStatus {
  std::string label;
  std::int64_t count = 0, stockCost = 0;
};
struct StockSnapshot {
  std::int64_t stockCount = 0;
  std::int64_t problemCount = 0;
  std::int64_t stockCost = 0;
  std::int64_t stockCostKnown = 0;
  std::int64_t listedValue = 0;  // asking prices
  std::int64_t listedCount = 0;
  std::int64_t expectedProfit = 0;  // asking price − recovery price where both are known
  std::int64_t expectedCounted = 0;
  std::int64_t inTransitCount = 0;  // 出售中
  std::int64_t inTransitCost = 0;
  std::int64_t saleableCount = 0;  // not problem accounts
  std::int64_t onShelfCount = 0;   // saleable and on at least one store's shelf
  std::int64_t agedCount = 0;      // in stock for more than 30 days
  std::int64_t agedCost = 0;
  std::int64_t unknownIntakeCount = 0;  // without a real intake time
  double ageDaysSum = 0;
  std::vector<StockStatus> statuses;  // 出售中, 已上架, 待上架, 问题号
  std::optional<double> avgAge() const;        // days, one decimal; none for an empty stock
  std::optional<double> coverageRate() const;  // share of saleable accounts on a shelf
};

StockSnapshot stockSnapshot(store::Db& db, const Scope& scope, std::int64_t now);

// Confirmed sales amounts by local day, then by store id ('' for a sale without a store).
std::map<std::string, std::map<std::string, std::int64_t>> salesByDayAndStore(store::Db& db, const Scope& scope,
                                                                             const Span& span);

// The stock split by game (`By::Game`) or by the store whose shelf holds it (`By::Store`; an
// account on two shelves counts in both).
struct StockGroup {
  std::int64_t count = 0, cost = 0, costKnown = 0;
};
std::map<std::string, StockGroup> stockBy(store::Db& db, const Scope& scope, By by);

// The tenant's stores by id: the name the lists show.
std::map<std::string, std::string> storeNames(store::Db& db, const std::string& tenantId);

// The platform's tenants (deleted ones left out): all, enabled, created in the span, expiring
// within 30 days of `now` and already expired.
struct TenantCounts {
  std::int64_t total = 0, enabled = 0, created = 0, expiring = 0, expired = 0;
};
TenantCounts tenantCounts(store::Db& db, const Span& span, std::int64_t now);

}  // namespace qc::reports
