// GET /statistics/report (periods by day, ISO week or month, and their total), the sale detail
// for company administrators, and their .xlsx exports.
#include "reports/report.h"

#include <set>

#include "http/fields.h"
#include "inventory/money.h"
#include "inventory/store.h"
#include "reports/cost.h"
#include "reports/snapshots.h"
#include "reports/xlsx.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::reports {

using app::Call;
using http::json;
using http::Response;
using inventory::formatCents;

namespace {

json money(std::int64_t cents) { return formatCents(cents); }
// Null means "there are facts but no amount is known", which differs from a real zero: three
// intakes without a price give null, no intakes at all give 0. With some amounts known, the
// partial sum is shown.
json known(std::int64_t cents, std::int64_t count, std::int64_t facts) { return facts > 0 && count == 0 ? json() : money(cents); }
// `n` must count just the values inside `sum`, not all the facts, or unknown amounts would pull
// the average down as zeros. The division is in whole cents and drops the remainder: 1000 over 3
// gives 333.
json average(std::int64_t sum, std::int64_t n) { return n > 0 ? money(sum / n) : json(); }

// The report's columns in display order (group, key, kind, title); the cost ones are dropped for
// callers without account.cost.
const json& reportColumns() {
  // Parsed once, on first use. Each key has to match one that cellsOf or addStock writes, because
  // the export pairs these columns with those rows by key.
  static const json cols = json::parse(R"([
    {"group":"recovery","key":"recoveryCount","kind":"count","label":"收号数量"},
    {"group":"recovery","key":"recoveryCost","kind":"money","label":"回收价"},
    {"group":"recovery","key":"avgRecoveryCost","kind":"money","label":"平均回收价"},
    {"group":"sales","key":"salesCount","kind":"count","label":"销售数量"},
    {"group":"sales","key":"salesAmount","kind":"money","label":"销售额"},
    {"group":"sales","key":"avgSale","kind":"money","label":"平均销售额"},
    {"group":"profit","key":"grossProfit","kind":"money","label":"毛利"},
    {"group":"profit","key":"profit","kind":"money","label":"净利润"},
    {"group":"profit","key":"profitPendingCount","kind":"count","label":"净利润待确认"},
    {"group":"profit","key":"avgProfit","kind":"money","label":"平均净利润"},
    {"group":"profit","key":"profitRate","kind":"rate","label":"净利润率"},
    {"group":"profit","key":"lossCount","kind":"count","label":"亏损单数"},
    {"group":"profit","key":"cashflow","kind":"money","label":"现金流"},
    {"group":"refund","key":"refundAmount","kind":"money","label":"退款金额"},
    {"group":"refund","key":"refundCount","kind":"count","label":"退款笔数"},
    {"group":"refund","key":"compensationAmount","kind":"money","label":"赔偿金额"},
    {"group":"stock","key":"stockCount","kind":"count","label":"库存数量"},
    {"group":"stock","key":"stockCost","kind":"money","label":"库存金额"},
    {"group":"stock","key":"inTransitCount","kind":"count","label":"在途账号"},
    {"group":"stock","key":"inTransitCost","kind":"money","label":"在途资金"}
  ])");
  return cols;
}

// Without a stock figure for the day all four cells are null rather than 0, so a day with no
// record can't be read as an empty stock.
void addStock(json& row, const std::optional<DayStock>& s) {
  row["stockCount"] = s ? json(s->stockCount) : json();
  row["stockCost"] = s ? known(s->stockCost, s->stockCostKnown, s->stockCount) : json();
  row["inTransitCount"] = s ? json(s->inTransitCount) : json();
  row["inTransitCost"] = s ? money(s->inTransitCost) : json();
}

bool companyAdmin(const Call& c) { return c.principal().isAdmin && c.principal().can("statistics.view"); }

// Call it before reading anything: the routes ask just for statistics.view, and this adds the
// administrator condition by throwing.
void requireCompanyAdmin(const Call& c) {
  if (!companyAdmin(c)) throw http::forbidden("只有企业管理员可以查看出售明细");
}

// Sale detail rows: the confirmed sales of the period, newest first.
struct SaleRows {
  // `rows` may be a single page, while `total` counts all the sales that match the filters.
  json rows = json::array();
  std::int64_t total = 0;
};

// Builds one FROM/WHERE text and uses it for both the count and the rows, so the total and the
// pages follow the same filters. `page` is the page number, from 1, and the page size; without it
// all the rows are returned, as the export needs.
SaleRows saleRows(store::Db& db, const Applied& q, std::optional<std::pair<int, int>> page) {
  // The values must stay in the order of the question marks in `w`; each optional filter below
  // therefore appends its condition and its value in the same statement.
  std::vector<inventory::SqlValue> b = {q.scope.tenantId, q.period.span().from, q.period.span().to};
  // Refunded orders stay in, since they were confirmed sales. The end is exclusive, so a sale at
  // the first instant after the last day belongs to the next period. Comparing the two tenant ids
  // keeps out an account of another tenant.
  std::string w =
      "o.tenant_id = ? AND a.tenant_id = o.tenant_id AND o.status IN ('已完成', '已退款') AND o.completed_at >= ? AND "
      "o.completed_at < ?";
  if (!q.scope.gameId.empty()) w += " AND a.game_id = ?", b.emplace_back(q.scope.gameId);
  if (!q.scope.vendor.empty())
    w += " AND a.game_id IN (SELECT g.id FROM games g WHERE TRIM(g.vendor) = ?)", b.emplace_back(q.scope.vendor);
  // The employee is matched as the selling operator here, not as the one who took the account in.
  if (!q.scope.employeeId.empty()) w += " AND o.operator_id = ?", b.emplace_back(q.scope.employeeId);
  // The left joins keep a sale whose game, listing or store is absent. The store's tenant is
  // compared in the join condition rather than in WHERE, so a mismatch leaves the store columns
  // null instead of dropping the sale.
  const std::string from =
      " FROM sales_orders o JOIN game_accounts a ON a.rid = o.account_rid LEFT JOIN games g ON g.id = a.game_id LEFT "
      "JOIN game_account_listings sl ON sl.id = o.listing_id LEFT JOIN channel_accounts s ON s.id = sl.store_id AND "
      "s.tenant_id = o.tenant_id WHERE " + w;
  SaleRows out;
  {
    store::Statement st(db, "SELECT COUNT(*)" + from);
    inventory::bindValues(st, b);
    st.executeStep();
    out.total = st.getColumn(0).getInt64();
  }
  // The loop below reads these columns by position, 0 to 13, so a column added in the middle
  // shifts the numbers there. The store shows its name, else its notes, else the order's channel
  // name. The order id breaks ties between equal completion times; without it a sale could appear
  // on two pages or on none.
  std::string sql =
      "SELECT a.number, COALESCE(g.name, ''), COALESCE(NULLIF(s.store_name, ''), NULLIF(s.notes, ''), o.channel_name), "
      "o.order_no, a.acquired_at, o.sold_at, o.completed_at, a.cost_cents, o.sale_price_cents, o.platform_fee_cents, "
      "o.consignment_fee_cents, o.insured, o.insurance_payer, o.insurance_fee_cents" + from +
      " ORDER BY o.completed_at DESC, o.id DESC";
  if (page) sql += " LIMIT ? OFFSET ?";
  store::Statement st(db, sql);
  inventory::bindValues(st, b);
  // The two paging values come after the filter values, hence the start at size + 1. Page 3 of 20
  // rows skips 40.
  if (page) store::bindAll(st, static_cast<int>(b.size()) + 1, page->second, (page->first - 1) * page->second);
  auto opt = [&](int i) { return st.getColumn(i).isNull() ? std::nullopt : std::optional<std::int64_t>(st.getColumn(i).getInt64()); };
  auto time = [&](int i) { return st.getColumn(i).isNull() ? json() : json(util::isoTime(st.getColumn(i).getInt64())); };
  while (st.executeStep()) {
    const auto cost = opt(7), price = opt(8);
    const bool insured = st.getColumn(11).getInt64() != 0;
    const std::string payer = st.getColumn(12).getString();
    const std::int64_t fee = st.getColumn(9).getInt64(), consignment = st.getColumn(10).getInt64();
    // A stored insurance fee counts for nothing unless the order is insured.
    const std::int64_t insuranceFee = insured ? st.getColumn(13).getInt64() : 0;
    // Insurance is a seller's cost only when the seller pays it: fees of 500 and 200 with
    // insurance of 300 make 1000 if 卖家 pays, 700 otherwise.
    const std::int64_t sellerFees = fee + consignment + (insured && payer == "卖家" ? insuranceFee : 0);
    // Profit is price less cost less the seller's fees, and null when price or cost is unknown:
    // 10000 - 6000 - 1000 gives 3000. Refunds and compensations are not taken off here.
    out.rows.push_back({{"number", st.getColumn(0).getString()},
                        {"game", st.getColumn(1).getString()},
                        {"store", st.getColumn(2).getString()},
                        {"orderNo", st.getColumn(3).getString()},
                        {"intakeAt", time(4)},
                        {"soldAt", time(5)},
                        {"completedAt", time(6)},
                        {"cost", cost ? money(*cost) : json()},
                        {"price", price ? money(*price) : json()},
                        {"platformFee", money(fee)},
                        {"consignmentFee", money(consignment)},
                        {"insurance", insured ? payer + "承担" : "无"},
                        {"insuranceFee", money(insuranceFee)},
                        {"sellerFees", money(sellerFees)},
                        {"profit", cost && price ? money(*price - *cost - sellerFees) : json()}});
  }
  return out;
}

// The keys are those saleRows writes into each row; a key renamed on one side has to be renamed on
// the other.
const json& saleColumns() {
  static const json cols = json::parse(R"([
    {"key":"number","kind":"text","label":"库存编号"},{"key":"game","kind":"text","label":"游戏"},
    {"key":"store","kind":"text","label":"销售渠道"},{"key":"orderNo","kind":"text","label":"订单号"},
    {"key":"intakeAt","kind":"text","label":"入库时间"},{"key":"soldAt","kind":"text","label":"转为售中时间"},
    {"key":"completedAt","kind":"text","label":"成交时间"},{"key":"cost","kind":"money","label":"回收价"},
    {"key":"price","kind":"money","label":"出售价"},{"key":"platformFee","kind":"money","label":"平台佣金"},
    {"key":"consignmentFee","kind":"money","label":"代售费"},{"key":"insurance","kind":"text","label":"包赔"},
    {"key":"insuranceFee","kind":"money","label":"包赔费用"},{"key":"sellerFees","kind":"money","label":"卖方费用合计"},
    {"key":"profit","kind":"money","label":"利润"}
  ])");
  return cols;
}

std::string granularityOf(const Call& c) {
  const std::string g = c.query("granularity").value_or("day");
  if (g != "day" && g != "week" && g != "month")
    throw http::fields::invalid(http::fields::Field("granularity", "统计粒度"), "应为 day、week 或 month");
  return g;
}

}  // namespace

// Each average is divided by the number of sales or intakes whose amount is known. The rate's
// base, gross profit plus cost, is the sum of prices of the covered sales: prices 30000, cost
// 20000 and fees 1000 give gross 10000, profit 9000 and a rate of 0.3. A further sale without a
// cost raises the sales count and the pending count but leaves the profit and its rate alone.
json cellsOf(const PeriodTotals& t) {
  const std::int64_t profit = t.grossProfit - t.sellerFees;  // over the sales whose amounts are all known
  return {{"recoveryCount", t.recoveryCount},
          {"recoveryCost", known(t.recoveryCost, t.recoveryCostKnown, t.recoveryCount)},
          {"avgRecoveryCost", average(t.recoveryCost, t.recoveryCostKnown)},
          {"salesCount", t.salesCount},
          {"salesAmount", money(t.salesAmount)},
          {"avgSale", average(t.salesAmount, t.salesPriced)},
          {"grossProfit", known(t.grossProfit, t.grossCovered, t.salesCount)},
          {"profit", known(profit, t.grossCovered, t.salesCount)},
          {"profitPendingCount", t.salesCount - t.grossCovered},
          {"avgProfit", average(profit, t.grossCovered)},
          {"profitRate", t.grossProfit + t.salesCost > 0 ? json(double(profit) / double(t.grossProfit + t.salesCost)) : json()},
          {"lossCount", t.grossLossCount},
          {"cashflow", money(t.cashflow())},
          {"refundAmount", money(t.refundAmount)},
          {"refundCount", t.refundCount},
          {"compensationAmount", money(t.compensationAmount)}};
}

// A missing date becomes an empty text, which customPeriod refuses with a message naming the
// field. The tenant comes from the call, never from the query, and the vendor is trimmed because
// the queries compare it with a trimmed name.
Applied appliedOf(Call& c) {
  Applied q;
  q.period = customPeriod(c.query("from").value_or(""), c.query("to").value_or(""), 24);
  q.scope = {.tenantId = c.tenantId(),
             .gameId = c.query("gameId").value_or(""),
             .vendor = util::trim(c.query("vendor").value_or("")),
             .employeeId = c.query("employeeId").value_or("")};
  return q;
}

// Reads the facts once per local day and adds them up in memory for each bucket, so the rows and
// the total come from the same figures. The stock is the exception: it is read for each bucket's
// last day.
json reportJson(store::Db& db, Call& c, const Applied& q, const std::string& granularity) {
  const std::int64_t now = c.app().clock().now();
  const auto days = groupedTotals(db, q.scope, q.period.span(), By::Day);
  const auto storeDays = salesByDayAndStore(db, q.scope, q.period.span());
  const auto names = storeNames(db, q.scope.tenantId);
  // Collects the stores with an amount in any row; being a set, it names each one once and fixes
  // the order of the store columns by id.
  std::set<std::string> sold;
  json rows = json::array();
  PeriodTotals all;
  json allStores = json::object();
  std::optional<DayStock> lastStock;
  for (auto& b : bucketsOf(q.period, granularity)) {
    PeriodTotals t;
    json storeSales = json::object();
    std::map<std::string, std::int64_t> amounts;
    for (std::string d = b.from; d <= b.to; d = addDays(d, 1)) {
      // Days without facts are absent from both maps, so they are looked up with find and simply
      // add nothing.
      if (auto it = days.find(d); it != days.end()) t += it->second;
      if (auto it = storeDays.find(d); it != storeDays.end())
        for (auto& [store, cents] : it->second) amounts[store] += cents;
    }
    for (auto& [store, cents] : amounts) {
      storeSales[store] = money(cents);
      sold.insert(store);
    }
    json row = cellsOf(t);
    row["key"] = b.key;
    row["label"] = b.label;
    row["storeSales"] = std::move(storeSales);
    // Stock is a level, not a flow, so a bucket shows it at its last day instead of a sum. That
    // day is already cut to the period: a week reaching past the period's end uses the period's
    // last day.
    lastStock = stockAtEndOf(db, q.scope, b.to, now);
    addStock(row, lastStock);
    rows.push_back(std::move(row));
    all += t;
  }
  // Summed again from the cents, since the rows already hold formatted amounts.
  std::map<std::string, std::int64_t> totalStores;
  for (auto& [day, stores] : storeDays)
    for (auto& [store, cents] : stores) totalStores[store] += cents;
  for (auto& [store, cents] : totalStores) allStores[store] = money(cents);
  json total = cellsOf(all);
  total["key"] = "total";
  total["label"] = "合计";
  total["storeSales"] = std::move(allStores);
  addStock(total, lastStock);  // the stock at the end of the range: the last period's
  json stores = json::array();
  for (auto& id : sold) {
    auto n = names.find(id);
    // A sale without a store has an empty id and gets a fixed label; a store absent from the names
    // is shown by its id.
    stores.push_back({{"id", id}, {"name", n != names.end() ? n->second : id.empty() ? "未关联店铺" : id}});
  }
  json out = {{"from", q.period.from}, {"to", q.period.to}, {"rows", std::move(rows)}, {"total", std::move(total)},
              {"stores", std::move(stores)}};
  // Done last, on the whole answer, so the rows and the total are both covered, and the export,
  // which builds on this result, gets the same cut.
  if (!c.principal().can("account.cost")) dropCost(out);
  return out;
}

void addReportRoutes(app::Api& api) {
  const app::RouteOptions viewing{.permission = "statistics.view", .workspace = app::Workspace::Tenant};
  api.get("/statistics/report", viewing, [](Call& c) {
    // The query is checked before the database is read, so a bad date or granularity is refused
    // without running a query.
    const auto q = appliedOf(c);
    const auto g = granularityOf(c);
    return Response::ok(c.app().db().read([&](store::Db& db) { return reportJson(db, c, q, g); }));
  });
  api.get("/statistics/report/export", viewing, [](Call& c) {
    const auto q = appliedOf(c);
    const auto g = granularityOf(c);
    const json report = c.app().db().read([&](store::Db& db) { return reportJson(db, c, q, g); });
    json columns = json::array({{{"key", "label"}, {"kind", "text"}, {"label", "时间"}}});
    for (auto& col : reportColumns()) columns.push_back(col);
    // The prefix keeps a store id from colliding with a fixed column key; the rows below get their
    // store amounts under the same prefixed key.
    for (auto& s : report["stores"])
      columns.push_back({{"key", "store:" + s["id"].get<std::string>()}, {"kind", "money"},
                         {"label", s["name"].get<std::string>() + " 销售额"}});
    // The report's own cells were cut in reportJson; the column list is built here, so it needs
    // its own cut or the headings of the cost columns would remain.
    if (!c.principal().can("account.cost")) dropCost(columns);
    json rows = report["rows"];
    rows.push_back(report["total"]);
    // The sheet wants flat rows, so the nested store amounts are lifted to the top level. The
    // total was appended first so that it is flattened as well.
    for (auto& r : rows)
      for (auto& [store, amount] : r["storeSales"].items()) r["store:" + store] = amount;
    return workbookPayload(c.app(), {{"经营报表", "经营报表 " + q.period.from + " 至 " + q.period.to, columns, rows}},
                           "经营报表", c.app().clock().now());
  });
  api.get("/statistics/report/sales", viewing, [](Call& c) {
    requireCompanyAdmin(c);
    // The administrator check stands before this, so a caller without the right gets that refusal
    // and not a message about the dates.
    const auto q = appliedOf(c);
    const auto page = c.page(20, 100);
    auto r = c.app().db().read([&](store::Db& db) {
      return saleRows(db, q, std::pair{static_cast<int>(page.page), static_cast<int>(page.pageSize)});
    });
    json out = {{"rows", std::move(r.rows)}, {"total", r.total}, {"page", page.page}, {"pageSize", page.pageSize}};
    if (!c.principal().can("account.cost")) dropCost(out);
    return Response::ok(out);
  });
  api.get("/statistics/report/sales/export", viewing, [](Call& c) {
    requireCompanyAdmin(c);
    const auto q = appliedOf(c);
    auto r = c.app().db().read([&](store::Db& db) { return saleRows(db, q, std::nullopt); });
    json columns = saleColumns();
    // Headings and rows are cut together under the one condition, as saleRows itself returns costs
    // whoever asks.
    if (!c.principal().can("account.cost")) dropCost(columns), dropCost(r.rows);
    return workbookPayload(c.app(), {{"出售明细", "出售明细 " + q.period.from + " 至 " + q.period.to, columns, r.rows}},
                           "出售明细", c.app().clock().now());
  });
}

}  // namespace qc::reports
