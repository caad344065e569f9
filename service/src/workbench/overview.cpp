// GET /workbench: the overview of a period from the fact model, with the comparison period, the
// daily trend, the last 30 days, rankings, the stock snapshot and the figures by game and store.
#include <set>

#include "inventory/money.h"
#include "inventory/states.h"
#include "reports/cost.h"
#include "reports/facts.h"
#include "reports/periods.h"
#include "reports/stock_cache.h"
#include "util/clock.h"
#include "workbench/workbench.h"

namespace qc::workbench {

using app::Call;
using http::json;
using inventory::formatCents;
using reports::PeriodTotals;

namespace {

json money(std::int64_t cents) { return formatCents(cents); }
// A sum over values that may be unknown: none when facts exist but no value is known.
json knownMoney(std::int64_t cents, std::int64_t known, std::int64_t facts) {
  // With three sales and no known cost the result is null; with no sales it is zero; with two of
  // three known it is the sum as it stands.
  return facts > 0 && known == 0 ? json() : money(cents);
}
// A whole of zero or less gives null instead of a division: 1 of 4 is 0.25, 0 of 0 is null.
json rate(std::int64_t part, std::int64_t whole) { return whole > 0 ? json(double(part) / double(whole)) : json(); }

// Shapes the figures that have a comparison value. The current period, the previous one and each
// trend day go through it, so all of them carry the same keys; overview() relies on that when it
// pairs them.
json metricValues(const PeriodTotals& t) {
  return {{"salesAmount", money(t.salesAmount)},
          {"grossProfit", knownMoney(t.grossProfit, t.grossCovered, t.salesCount)},
          {"netProfit", knownMoney(t.netProfit, t.grossCovered, t.salesCount)},
          {"recoveryCount", t.recoveryCount},
          {"cashflow", money(t.cashflow())},
          // refunds and compensations together, by the time the case was handled
          {"refundAmount", money(t.refundAmount + t.compensationAmount)}};
}

// Figures shown for the chosen period alone. The profit rate divides by profit plus cost rather
// than by the sales amount: 3000 cents of profit on 7000 of cost give 0.3. The average intake cost
// is divided by the intakes whose cost is known, in whole cents, so 1000 over 3 gives 333.
json currentOf(const PeriodTotals& t) {
  return {{"salesCount", t.salesCount},
          {"grossProfitRate", rate(t.grossProfit, t.grossProfit + t.salesCost)},
          {"grossLossCount", t.grossLossCount},
          {"netPendingCount", t.netPendingCount},
          {"recoveryCost", knownMoney(t.recoveryCost, t.recoveryCostKnown, t.recoveryCount)},
          {"avgRecoveryCost", t.recoveryCostKnown ? money(t.recoveryCost / t.recoveryCostKnown) : json()},
          {"recoveryStaff", t.recoveryStaff},
          {"refundCount", t.refundCount + t.compensationCount}};
}

// One point per day of the period; days after today are marked and carry no figures.
json dailyPoints(std::map<std::string, PeriodTotals> days, const reports::Period& p, const std::string& today,
                 const std::function<json(const PeriodTotals&)>& values) {
  json points = json::array();
  // Days are compared as text, which works because the year comes first and the width is fixed;
  // the label drops the year, so 2026-12-20 shows as 12-20.
  for (std::string d = p.from; d <= p.to; d = reports::addDays(d, 1)) {
    json point = {{"label", d.substr(5)}, {"future", d > today}};
    // A day without facts is created here with its default totals, so the chart has no gaps. That
    // insertion is why the map is taken by value.
    if (d <= today) point.update(values(days[d]));
    points.push_back(std::move(point));
  }
  return points;
}

// Covers the people with a membership in this tenant. An id that is absent here appears in the
// rankings as the bare id.
std::map<std::string, std::string> userNames(store::Db& db, const std::string& tenantId) {
  std::map<std::string, std::string> names;
  auto st = query(db,
                  "SELECT u.id, COALESCE(NULLIF(u.display_name, ''), u.username) FROM memberships m JOIN users u ON "
                  "u.id = m.user_id WHERE m.tenant_id = ?",
                  tenantId);
  while (st.executeStep()) names[st.getColumn(0).getString()] = st.getColumn(1).getString();
  return names;
}

// Builds one top-ten list. pick both decides who takes part, by returning nothing for the others,
// and supplies the value and the optional amount; order gives the sort key, highest first. The
// rows point into groups, which must stay unchanged while the list is built.
json ranked(const std::map<std::string, PeriodTotals>& groups, const std::map<std::string, std::string>& names,
            const std::function<std::optional<std::pair<json, json>>(const PeriodTotals&)>& pick,
            const std::function<double(const PeriodTotals&)>& order) {
  std::vector<std::pair<std::string, const PeriodTotals*>> rows;
  for (auto& [id, t] : groups)
    if (!id.empty() && pick(t)) rows.emplace_back(id, &t);
  // A stable sort leaves equal keys in the map's order, by id, so ties come out the same on each
  // call.
  std::stable_sort(rows.begin(), rows.end(), [&](auto& a, auto& b) { return order(*a.second) > order(*b.second); });
  json out = json::array();
  for (auto& [id, t] : rows) {
    // Dereferencing is fine because the filter above kept only groups for which pick returned
    // something; a pick must therefore depend on nothing but its argument.
    auto [value, amount] = *pick(*t);
    auto n = names.find(id);
    json e = {{"id", id}, {"name", n == names.end() ? id : n->second}, {"value", value}};
    if (!amount.is_null()) e["amount"] = amount;
    out.push_back(std::move(e));
    if (out.size() >= 10) break;
  }
  return out;
}

// Two grouped queries feed four lists: totals by staff serve sales, main gross and recovery, while
// totals by recoverer serve assist gross.
json rankingsOf(store::Db& db, const reports::Scope& scope, const reports::Span& span,
                const std::map<std::string, std::string>& names, bool cost) {
  const auto staff = reports::groupedTotals(db, scope, span, reports::By::Staff, reports::kRecoveries | reports::kSales);
  const auto recoverers = reports::groupedTotals(db, scope, span, reports::By::Recoverer, reports::kSales);
  using Pick = std::optional<std::pair<json, json>>;
  // The sales list orders by count and uses the amount to break ties: 3 sales worth 100 cents
  // score 3e12 + 100 and beat 2 sales worth 9e11, which score 2.9e12. This holds while amounts
  // differ by less than 1e12 cents.
  return {
      {"sales", ranked(staff, names,
                       [](const PeriodTotals& t) -> Pick {
                         if (!t.salesCount) return std::nullopt;
                         return std::pair{json(t.salesCount), money(t.salesAmount)};
                       },
                       [](const PeriodTotals& t) { return double(t.salesCount) * 1e12 + double(t.salesAmount); })},
      {"mainGross", ranked(staff, names,
                           [](const PeriodTotals& t) -> Pick {
                             // Someone whose sales all lack a known gross profit is left out
                             // rather than ranked with zero.
                             if (!t.grossCovered) return std::nullopt;
                             return std::pair{money(t.grossProfit), money(t.salesAmount)};
                           },
                           [](const PeriodTotals& t) { return double(t.grossProfit); })},
      {"assistGross", ranked(recoverers, names,
                             [](const PeriodTotals& t) -> Pick {
                               if (!t.grossCovered) return std::nullopt;
                               return std::pair{money(t.grossProfit), money(t.salesAmount)};
                             },
                             [](const PeriodTotals& t) { return double(t.grossProfit); })},
      {"recovery", ranked(staff, names,
                          [cost](const PeriodTotals& t) -> Pick {
                            if (!t.recoveryCount) return std::nullopt;
                            // the amount of intakes is their recovery price: a cost figure
                            return std::pair{json(t.recoveryCount), cost ? money(t.recoveryCost) : json()};
                          },
                          [](const PeriodTotals& t) { return double(t.recoveryCount); })},
  };
}

// Lists the games that have facts in the span or accounts in stock, so a game with stock and no
// sales still gets a row with zero sales.
json gameRows(store::Db& db, const reports::Scope& scope, const reports::Span& span,
              std::map<std::string, reports::StockGroup> stock) {
  auto totals = reports::groupedTotals(db, scope, span, reports::By::Game);
  std::set<std::string> ids;
  for (auto& [id, _] : totals) ids.insert(id);
  for (auto& [id, _] : stock) ids.insert(id);
  json rows = json::array();
  for (auto& id : ids) {
    auto st = query(db, "SELECT name FROM games WHERE id = ?", id);
    // A game id without a games row is shown by its id.
    const std::string name = st.executeStep() ? st.getColumn(0).getString() : id;
    // operator[] adds empty entries for ids known to one side alone. References into a std::map
    // survive such insertions, and the caller's stock is untouched because the map is a copy.
    const auto& t = totals[id];
    const auto& s = stock[id];
    rows.push_back({{"id", id},
                    {"name", name},
                    {"salesCount", t.salesCount},
                    {"salesAmount", money(t.salesAmount)},
                    {"grossProfit", knownMoney(t.grossProfit, t.grossCovered, t.salesCount)},
                    {"recoveryCount", t.recoveryCount},
                    {"stockCount", s.count},
                    {"stockCost", knownMoney(s.cost, s.costKnown, s.count)}});
  }
  return rows;
}

// Unlike gameRows, this walks the tenant's list of stores: a store without sales or stock appears
// with zeros, and totals under an id that is not in the list are not shown.
json storeRows(store::Db& db, const reports::Scope& scope, const reports::Span& span,
               std::map<std::string, reports::StockGroup> stock) {
  auto totals = reports::groupedTotals(db, scope, span, reports::By::Store, reports::kSales);
  json rows = json::array();
  for (auto& [id, name] : reports::storeNames(db, scope.tenantId)) {
    const auto& t = totals[id];
    rows.push_back({{"id", id},
                    {"name", name},
                    {"stockCount", stock[id].count},
                    {"salesCount", t.salesCount},
                    {"salesAmount", money(t.salesAmount)},
                    {"grossProfit", knownMoney(t.grossProfit, t.grossCovered, t.salesCount)}});
  }
  return rows;
}

}  // namespace

// Turns the snapshot into the answer's shape. The average age and the coverage rate are optional
// and become null when they have no value. The sums go out beside the number of accounts they
// cover, so a partial cost sum can be told from a full one.
json stockJson(const reports::StockSnapshot& s) {
  json statuses = json::array();
  for (auto& x : s.statuses) statuses.push_back({{"label", x.label}, {"count", x.count}, {"stockCost", money(x.stockCost)}});
  const auto avg = s.avgAge();
  const auto coverage = s.coverageRate();
  return {{"stockCount", s.stockCount},
          {"problemCount", s.problemCount},
          {"stockCost", money(s.stockCost)},
          {"stockCostKnown", s.stockCostKnown},
          {"listedValue", money(s.listedValue)},
          {"listedCount", s.listedCount},
          {"expectedProfit", money(s.expectedProfit)},
          {"expectedCounted", s.expectedCounted},
          {"inTransitCost", money(s.inTransitCost)},
          {"inTransitCount", s.inTransitCount},
          {"coverageRate", coverage ? json(*coverage) : json()},
          {"avgAge", avg ? json(*avg) : json()},
          {"agedCount", s.agedCount},
          {"unknownIntakeCount", s.unknownIntakeCount},
          {"statuses", std::move(statuses)}};
}

// Gathers the whole answer within the caller's database handle: it settles the period, loads
// totals by day, derives the metrics and both charts from them, then adds rankings, stock, games
// and stores. Cost figures are dropped at the very end for callers without the permission.
json overview(store::Db& db, Call& c) {
  // Read once, so that today, the update time and the stock figures all refer to the same instant.
  const std::int64_t now = c.app().clock().now();
  const std::string today = reports::localDay(now);
  const auto p = reports::periodOf(c.query("range").value_or("today"), c.query("from").value_or(""),
                                   c.query("to").value_or(""), today);
  reports::Scope scope{.tenantId = c.tenantId(), .gameId = c.query("gameId").value_or("")};
  const bool cost = c.principal().can("account.cost");

  // The last 30 days by day also give today's figure and, when the period is those days, its trend.
  const reports::Period recent{reports::addDays(today, -29), today, "", ""};
  auto recentDays = reports::groupedTotals(db, scope, recent.span(), reports::By::Day);
  const bool sameDays = p.from == recent.from && p.to == recent.to;
  // The totals are copied, not moved, when the days coincide, since each map is handed over to its
  // own chart further down.
  auto periodDays = sameDays ? recentDays : reports::groupedTotals(db, scope, p.span(), reports::By::Day);
  // The period's totals are the sum of its days, but for the distinct recovering staff.
  PeriodTotals current;
  for (auto& [_, t] : periodDays) current += t;
  // One person who took in accounts on two days would add up to 2 across the days; a query over
  // the whole span counts that person once.
  current.recoveryStaff = reports::periodTotals(db, scope, p.span(), reports::kRecoveries).recoveryStaff;
  const auto previous = reports::periodTotals(db, scope, p.compareSpan());
  json metrics = json::object();
  const json now_ = metricValues(current), before = metricValues(previous);
  // Looking up a missing key in a const json object is undefined, so before must hold each key of
  // now_.
  for (auto& [key, value] : now_.items()) metrics[key] = {{"value", value}, {"previous", before[key]}};

  // recentDays[today] is read here, ahead of the std::move further down that empties the map; a
  // day without facts gives zero.
  json out = {{"from", p.from},
              {"to", p.to},
              {"compareFrom", p.compareFrom},
              {"compareTo", p.compareTo},
              {"updatedAt", util::isoTime(now)},
              {"metrics", std::move(metrics)},
              {"current", currentOf(current)},
              {"today", {{"salesAmount", money(recentDays[today].salesAmount)}}}};
  // The map can be given away now because current was summed from it above.
  out["trend"]["points"] = dailyPoints(std::move(periodDays), p, today, metricValues);
  out["recent"]["points"] = dailyPoints(std::move(recentDays), recent, today, [](const PeriodTotals& t) {
    return json{{"recoveryCount", t.recoveryCount},
                {"salesCount", t.salesCount},
                {"recoveryCost", knownMoney(t.recoveryCost, t.recoveryCostKnown, t.recoveryCount)},
                {"salesAmount", money(t.salesAmount)}};
  });

  // Loaded once and shared by both sets of rankings.
  const auto names = userNames(db, c.tenantId());
  // These two spans follow today's date, not the chosen range: one is today alone, the other runs
  // from the first of the month up to today.
  out["rankings"] = {
      {"today", rankingsOf(db, scope, reports::daySpan(today, today), names, cost)},
      {"month", rankingsOf(db, scope, reports::daySpan(reports::monthStart(today), today), names, cost)}};
  // Stock is taken as of now whatever the period, so the games and stores rows put sales of the
  // period next to present stock.
  const auto stock = reports::stockFigures(c.app(), db, scope, now);
  out["stock"] = stockJson(stock.snapshot);
  out["games"] = gameRows(db, scope, p.span(), stock.byGame);
  out["stores"] = storeRows(db, scope, p.span(), stock.byStore);
  // Has to stay after the last section is added, because it works on the finished answer and
  // anything put in later would miss it.
  if (!cost) reports::dropCost(out);
  return out;
}

}  // namespace qc::workbench
