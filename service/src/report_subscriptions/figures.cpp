/*
 * Turns stored data into the display text a report's variables take, keyed by variable name. An
 * empty scope yields tenant counts and returns early; a tenant id yields that tenant's name, the
 * totals of the period and the state of its stock, so the two sets of keys do not mix. Costs and
 * profit are filled in for whoever asks, so blanking them is left to the caller.
 */
#include "report_subscriptions/figures.h"

#include <cstdio>

#include "inventory/issues_parts.h"
#include "inventory/money.h"
#include "reports/facts.h"

namespace qc::report_subscriptions {

using store::query;

namespace {

std::string count(std::int64_t n) { return std::to_string(n); }
std::string money(std::int64_t cents) { return inventory::formatCents(cents); }
// A sum over values of which some are unknown still shows what is known; none known is "—".
std::string knownMoney(std::int64_t cents, std::int64_t known) { return known > 0 ? money(cents) : "—"; }

// An empty whole gives a dash instead of a division by zero; 3 of 4 gives "75.00%".
std::string percent(std::int64_t part, std::int64_t whole) {
  if (whole <= 0) return "—";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return buf;
}

// Counts by current status with no time bound, so the period has no effect on it.
std::int64_t openIssues(store::Db& db, const std::string& tenantId) {
  auto st = query(db, "SELECT COUNT(*) FROM account_issues WHERE tenant_id = ? AND status = ?", tenantId,
                  std::string(inventory::issues::kOpen));
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

std::map<std::string, std::string> figures(store::Db& db, const std::string& scope, const Period& period,
                                           std::int64_t now) {
  const reports::Span span{period.start, period.end};
  std::map<std::string, std::string> v;
  if (scope.empty()) {
    const auto t = reports::tenantCounts(db, span, now);
    v["tenantCount"] = count(t.total);
    v["enabledTenantCount"] = count(t.enabled);
    v["newTenantCount"] = count(t.created);
    v["expiringTenantCount"] = count(t.expiring);
    v["expiredTenantCount"] = count(t.expired);
    return v;
  }
  {
    auto st = query(db, "SELECT name FROM tenants WHERE id = ?", scope);
    // Without a tenant row the key is absent from the map, not empty.
    if (st.executeStep()) v["tenantName"] = st.getColumn(0).getString();
  }
  const reports::Scope who{scope, "", "", ""};
  const auto p = reports::periodTotals(db, who, span);
  v["newAccountCount"] = count(p.recoveryCount);
  v["newAccountAcquisitionCost"] = knownMoney(p.recoveryCost, p.recoveryCostKnown);
  v["listingSubmissionCount"] = count(p.listingSubmissions);
  v["newSalesOrderCount"] = count(p.newOrderCount);
  v["salesAmount"] = money(p.salesAmount);
  v["grossProfit"] = knownMoney(p.grossProfit, p.grossCovered);
  v["confirmedSalesOrderCount"] = count(p.salesCount);
  v["refundCount"] = count(p.refundCount);
  v["refundAmount"] = money(p.refundAmount);
  v["grossProfitCoverage"] = count(p.grossCovered);
  // Stock is asked for at `now`, not for the span: an older period's totals stand beside the stock
  // of the moment.
  const auto s = reports::stockSnapshot(db, who, now);
  v["inStockAccountCount"] = count(s.stockCount);
  v["inStockAcquisitionCost"] = knownMoney(s.stockCost, s.stockCostKnown);
  v["problemAccountCount"] = count(s.problemCount);
  // With 10 accounts in stock and 7 known costs this is 3, and the completeness below is "70.00%".
  v["inStockCostMissingCount"] = count(s.stockCount - s.stockCostKnown);
  v["inStockCostCompleteness"] = percent(s.stockCostKnown, s.stockCount);
  v["unknownAcquiredAtCount"] = count(s.unknownIntakeCount);
  v["pendingOrganizeCount"] = count(openIssues(db, scope));
  return v;
}

}  // namespace qc::report_subscriptions
