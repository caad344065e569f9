// Long because the seven analysis tabs share one set of table and card helpers; each tab is one function.
// GET /statistics/analysis: the seven analysis tabs, each a set of cards and tables the client
// lays out as described, and the export of any one table. Long: one function per tab, sharing the
// table and card helpers above them.
#include <cmath>
#include <set>

#include "http/fields.h"
#include "inventory/money.h"
#include "inventory/states.h"
#include "inventory/store.h"
#include "reports/cost.h"
#include "reports/report.h"
#include "reports/snapshots.h"
#include "reports/stock_cache.h"
#include "reports/xlsx.h"
#include "util/clock.h"

namespace qc::reports {

using app::Call;
using http::json;
using http::Response;
using inventory::formatCents;
using inventory::SqlValue;

namespace {

// Amounts are kept as whole cents and formatted here, so sums have to be finished before this
// call.
json money(std::int64_t cents) { return formatCents(cents); }
// A zero denominator gives null, which keeps "no basis" apart from a real 0. With 3 of 12 the
// result is 0.25.
json ratio(double part, double whole) { return whole > 0 ? json(part / whole) : json(); }

// help must not be a null pointer, because columns() dereferences it to test for an empty string.
struct Col {
  const char* key;
  const char* label;
  const char* kind;
  const char* help = "";
};

json columns(std::initializer_list<Col> cols) {
  json out = json::array();
  for (auto& c : cols) {
    json j = {{"key", c.key}, {"label", c.label}, {"kind", c.kind}};
    if (*c.help) j["help"] = c.help;
    out.push_back(std::move(j));
  }
  return out;
}

struct TableOpts {
  std::string group, groupTitle, nameLabel;
  bool ranked = false, list = false;
};

// sort names the column for the default order; the rows themselves are passed on in the order
// given. Group and name label are left out when empty, so the export can fall back to its own
// label.
json table(const std::string& key, const std::string& title, json cols, json rows, const std::string& sort,
           const TableOpts& o = {}) {
  json t = {{"key", key}, {"title", title}, {"columns", std::move(cols)}, {"rows", std::move(rows)},
            {"defaultSort", sort}, {"ranked", o.ranked}, {"list", o.list}};
  // The comma joins both assignments under the one if, so group and groupTitle appear together.
  if (!o.group.empty()) t["group"] = o.group, t["groupTitle"] = o.groupTitle;
  if (!o.nameLabel.empty()) t["nameLabel"] = o.nameLabel;
  return t;
}

// A null previous means that there is no comparison figure, as with stock values, which exist for
// the present moment. snapshot and inverse are handed through to the client unchanged.
json card(const std::string& key, const std::string& label, const std::string& kind, json value, json previous,
          const std::string& help = "", bool snapshot = false, bool inverse = false) {
  return {{"key", key}, {"label", label}, {"help", help}, {"kind", kind}, {"value", std::move(value)},
          {"previous", std::move(previous)}, {"snapshot", snapshot}, {"inverse", inverse}};
}

// The price bands: "500,1000" → [0, 500), [500, 1000), [1000, ∞) in yuan.
std::vector<std::int64_t> bandsOf(const std::string& text) {
  std::vector<std::int64_t> limits;
  std::string cur;
  // The appended comma flushes the last number without extra code after the loop. Spaces are
  // dropped and empty parts skipped, so "1000, 500,,500" becomes 50000 and 100000 cents once
  // sorted and stripped of duplicates.
  for (char ch : text + ",") {
    if (ch != ',') {
      if (ch != ' ') cur += ch;
      continue;
    }
    if (cur.empty()) continue;
    const auto cents = inventory::parseCents(cur);
    if (!cents || *cents <= 0) throw http::fields::invalid(http::fields::Field("bands", "价位段分界"), "应为以逗号分隔的正数金额");
    limits.push_back(*cents);
    cur.clear();
  }
  std::sort(limits.begin(), limits.end());
  limits.erase(std::unique(limits.begin(), limits.end()), limits.end());
  // Counted after duplicates are removed. Twenty limits make 21 bands; no limits at all make a
  // single band.
  if (limits.size() > 20) throw http::fields::invalid(http::fields::Field("bands", "价位段分界"), "最多 20 个分界");
  return limits;
}

// Accepts i from 0 to limits.size() inclusive. For limits of 500 and 1000 yuan the names are "500
// 以下", "500–1000" and "1000 及以上".
std::string bandName(const std::vector<std::int64_t>& limits, std::size_t i) {
  auto yuan = [](std::int64_t c) { return std::to_string(c / 100); };
  if (limits.empty()) return "全部";
  if (i == 0) return yuan(limits[0]) + " 以下";
  if (i == limits.size()) return yuan(limits.back()) + " 及以上";
  return yuan(limits[i - 1]) + "–" + yuan(limits[i]);
}

// upper_bound finds the first limit above the amount, so a price equal to a limit falls into the
// band that starts there. With limits 50000 and 100000, 49999 gives 0, 50000 gives 1 and 100000
// gives 2. The result can equal limits.size(), hence the counters with one slot more than there
// are limits.
std::size_t bandIndex(const std::vector<std::int64_t>& limits, std::int64_t cents) {
  return static_cast<std::size_t>(std::upper_bound(limits.begin(), limits.end(), cents) - limits.begin());
}

// What a tab needs for one request. It holds references to the database handle, the call and the
// applied filters, so it must not outlive the read callback that builds it.
struct Ctx {
  store::Db& db;
  Call& c;
  const Applied& q;
  std::int64_t now;
  bool cost;
  std::vector<std::int64_t> bands;
  int days;
};

// Expects game_accounts under the alias a. Values are appended to b in the order of their question
// marks, so callers must add their own conditions and binds after this call, in step. The employee
// filter is left to them, because the column differs: operator_id for sales, recovery_employee_id
// for accounts.
std::string scopeWhere(const Scope& s, std::vector<SqlValue>& b) {
  std::string w = "a.tenant_id = ?";
  b.emplace_back(s.tenantId);
  if (!s.gameId.empty()) w += " AND a.game_id = ?", b.emplace_back(s.gameId);
  if (!s.vendor.empty()) w += " AND a.game_id IN (SELECT g.id FROM games g WHERE TRIM(g.vendor) = ?)", b.emplace_back(s.vendor);
  return w;
}

std::map<std::string, std::string> gameNames(store::Db& db) {
  std::map<std::string, std::string> out;
  auto st = query(db, "SELECT id, name FROM games");
  while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getString();
  return out;
}

// Covers the tenant's memberships only. An id without a membership row is absent from the map and
// shows up as the raw id through nameIn.
std::map<std::string, std::string> people(store::Db& db, const std::string& tenantId) {
  std::map<std::string, std::string> out;
  auto st = query(db,
                  "SELECT u.id, COALESCE(NULLIF(u.display_name, ''), u.username) FROM memberships m JOIN users u ON "
                  "u.id = m.user_id WHERE m.tenant_id = ?",
                  tenantId);
  while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getString();
  return out;
}

// Separates two cases: an empty id means nothing was assigned and gives the none label, while an
// id without a name is shown as it is, so its row is not lost.
std::string nameIn(const std::map<std::string, std::string>& names, const std::string& id, const char* none) {
  if (id.empty()) return none;
  auto it = names.find(id);
  return it == names.end() ? id : it->second;
}

json salesRow(const std::string& id, const std::string& name, const PeriodTotals& t) {
  const json cells = cellsOf(t);
  return {{"id", id}, {"name", name}, {"salesCount", t.salesCount}, {"salesAmount", cells["salesAmount"]},
          {"avgSale", cells["avgSale"]}, {"grossProfit", cells["grossProfit"]}};
}

const std::initializer_list<Col> kSalesCols = {{"salesCount", "成交数", "count"},
                                               {"salesAmount", "成交额", "money"},
                                               {"avgSale", "平均成交额", "money"},
                                               {"grossProfit", "毛利", "money", "出售价 − 回收价，只计两者都已知的成交"}};

void salesTab(Ctx& x, json& out) {
  // The same totals are taken for the period and for its comparison span, with the same flags, so
  // that value and previous of a card are comparable.
  const auto now = periodTotals(x.db, x.q.scope, x.q.period.span(), kSales);
  const auto before = periodTotals(x.db, x.q.scope, x.q.period.compareSpan(), kSales);
  const json a = cellsOf(now), b = cellsOf(before);
  out["cards"] = {card("salesCount", "成交数", "count", now.salesCount, before.salesCount),
                  card("salesAmount", "成交额", "money", a["salesAmount"], b["salesAmount"], "出售价待确认的只计单数"),
                  card("avgSale", "平均成交额", "money", a["avgSale"], b["avgSale"]),
                  card("grossProfit", "毛利", "money", a["grossProfit"], b["grossProfit"])};
  const auto games = gameNames(x.db);
  json byGame = json::array(), byStore = json::array();
  for (auto& [id, t] : groupedTotals(x.db, x.q.scope, x.q.period.span(), By::Game, kSales))
    if (t.salesCount) byGame.push_back(salesRow(id, nameIn(games, id, "未知游戏"), t));
  const auto stores = storeNames(x.db, x.q.scope.tenantId);
  // Sales without a store arrive under an empty id. They keep a row of their own under the id
  // "none", so the table still accounts for them.
  for (auto& [id, t] : groupedTotals(x.db, x.q.scope, x.q.period.span(), By::Store, kSales))
    if (t.salesCount) byStore.push_back(salesRow(id.empty() ? "none" : id, nameIn(stores, id, "未关联店铺"), t));
  TableOpts dims{.group = "dims", .groupTitle = "成交分布"};
  out["tables"].push_back(table("games", "按游戏", columns(kSalesCols), std::move(byGame), "salesAmount", dims));
  out["tables"].push_back(table("stores", "按店铺", columns(kSalesCols), std::move(byStore), "salesAmount", dims));

  // Price bands and the hour of the week, from the confirmed sales themselves.
  std::vector<SqlValue> b2;
  // The completion time is matched from the start up to but not including the end, so a sale on
  // the boundary between two adjacent periods belongs to the later one. Binds follow the text:
  // scope, from, to, then the employee.
  std::string w = scopeWhere(x.q.scope, b2);
  w += " AND o.tenant_id = a.tenant_id AND o.status IN ('已完成', '已退款') AND o.completed_at >= ? AND o.completed_at < ?";
  b2.emplace_back(x.q.period.span().from);
  b2.emplace_back(x.q.period.span().to);
  if (!x.q.scope.employeeId.empty()) w += " AND o.operator_id = ?", b2.emplace_back(x.q.scope.employeeId);
  store::Statement st(x.db, "SELECT o.sale_price_cents, o.completed_at FROM sales_orders o JOIN game_accounts a ON a.rid = "
                            "o.account_rid WHERE " + w);
  inventory::bindValues(st, b2);
  std::vector<std::int64_t> bandCount(x.bands.size() + 1, 0), bandAmount(x.bands.size() + 1, 0);
  std::int64_t priced = 0;
  json heat = json::array();
  std::vector<std::vector<std::int64_t>> grid(7, std::vector<std::int64_t>(24, 0));
  while (st.executeStep()) {
    // Shifting to local time first makes the division below cut days at local midnight.
    const std::int64_t at = st.getColumn(1).getInt64() + kLocalOffset;
    const std::int64_t dayNo = at / kDay;
    // Day 0 of the Unix epoch was a Thursday, so adding 3 puts Monday in row 0: day 4, a Monday,
    // gives (4 + 3) % 7 = 0. The column is the local hour, 0 to 23.
    grid[static_cast<std::size_t>((dayNo + 3) % 7)][static_cast<std::size_t>(at % kDay / 3600)] += 1;
    // A sale without a price has already been counted in the heat map but enters no band. The
    // shares therefore divide by priced and not by the number of sales.
    if (st.getColumn(0).isNull()) continue;
    const auto i = bandIndex(x.bands, st.getColumn(0).getInt64());
    ++bandCount[i];
    bandAmount[i] += st.getColumn(0).getInt64();
    ++priced;
  }
  json bandRows = json::array();
  // Empty bands get rows too, so the table has the same shape whatever was sold. The ids are
  // positions and mean a different range once the limits change.
  for (std::size_t i = 0; i < bandCount.size(); ++i)
    bandRows.push_back({{"id", "band-" + std::to_string(i)}, {"name", bandName(x.bands, i)}, {"salesCount", bandCount[i]},
                        {"salesAmount", money(bandAmount[i])}, {"share", ratio(double(bandCount[i]), double(priced))}});
  out["tables"].push_back(table("bands", "成交价位段",
                                columns({{"salesCount", "成交数", "count"}, {"salesAmount", "成交额", "money"},
                                         {"share", "占比", "rate", "占已知出售价成交的比例"}}),
                                std::move(bandRows), "salesCount", {.nameLabel = "价位段", .list = true}));
  for (auto& row : grid) heat.push_back(row);
  out["heatmap"] = std::move(heat);
}

void recoveryTab(Ctx& x, json& out) {
  const auto now = periodTotals(x.db, x.q.scope, x.q.period.span(), kRecoveries);
  const auto before = periodTotals(x.db, x.q.scope, x.q.period.compareSpan(), kRecoveries);
  const json a = cellsOf(now), b = cellsOf(before);
  // The unknown count is the recoveries minus those with a known cost: 10 recovered and 8 known
  // gives 2. It is shown because the unknown ones are missing from the cost sum.
  out["cards"] = {card("recoveryCount", "收号数量", "count", now.recoveryCount, before.recoveryCount, "按真实入库时间统计，作废号不计"),
                  card("recoveryCost", "回收价", "money", a["recoveryCost"], b["recoveryCost"], "回收价未知的账号不作 0 计入"),
                  card("avgRecoveryCost", "平均回收价", "money", a["avgRecoveryCost"], b["avgRecoveryCost"]),
                  card("unknownCostCount", "回收价未知", "count", now.recoveryCount - now.recoveryCostKnown,
                       before.recoveryCount - before.recoveryCostKnown, "", false, true)};
  const auto cols = columns({{"recoveryCount", "收号数量", "count"}, {"recoveryCost", "回收价", "money"},
                             {"avgRecoveryCost", "平均回收价", "money"}});
  // Builds the rows for either grouping. Groups that had no recovery in the period are skipped,
  // and an empty id becomes the row "none" under the label passed in.
  auto rowsOf = [&](By by, const std::map<std::string, std::string>& names, const char* none) {
    json rows = json::array();
    for (auto& [id, t] : groupedTotals(x.db, x.q.scope, x.q.period.span(), by, kRecoveries)) {
      if (!t.recoveryCount) continue;
      const json cells = cellsOf(t);
      rows.push_back({{"id", id.empty() ? "none" : id}, {"name", nameIn(names, id, none)}, {"recoveryCount", t.recoveryCount},
                      {"recoveryCost", cells["recoveryCost"]}, {"avgRecoveryCost", cells["avgRecoveryCost"]}});
    }
    return rows;
  };
  TableOpts dims{.group = "dims", .groupTitle = "收号分布"};
  out["tables"].push_back(table("games", "按游戏", cols, rowsOf(By::Game, gameNames(x.db), "未知游戏"), "recoveryCount", dims));
  // A copy of dims, so the staff table stays in the same group as the games table while being
  // ranked and naming its first column differently.
  TableOpts staff = dims;
  staff.ranked = true;
  staff.nameLabel = "回收人员";
  out["tables"].push_back(
      table("staff", "按回收人员", cols, rowsOf(By::Staff, people(x.db, x.q.scope.tenantId), "未指定"), "recoveryCount", staff));
  // Returning here means the query for the price bands is not run at all for a reader without the
  // cost permission.
  if (!x.cost) return;  // bands of recovery prices tell the prices
  std::vector<SqlValue> b2;
  std::string w = scopeWhere(x.q.scope, b2);
  // Accounts with no acquisition time fail both comparisons and drop out, and voided ones are
  // excluded. Unknown costs are excluded by name, because getInt64 would turn NULL into 0 and
  // place them in the lowest band.
  w += " AND a.acquired_at >= ? AND a.acquired_at < ? AND a.account_status <> '作废号' AND a.cost_cents IS NOT NULL";
  b2.emplace_back(x.q.period.span().from);
  b2.emplace_back(x.q.period.span().to);
  if (!x.q.scope.employeeId.empty()) w += " AND a.recovery_employee_id = ?", b2.emplace_back(x.q.scope.employeeId);
  store::Statement st(x.db, "SELECT a.cost_cents FROM game_accounts a WHERE " + w);
  inventory::bindValues(st, b2);
  std::vector<std::int64_t> n(x.bands.size() + 1, 0), sum(x.bands.size() + 1, 0);
  while (st.executeStep()) {
    const auto i = bandIndex(x.bands, st.getColumn(0).getInt64());
    ++n[i];
    sum[i] += st.getColumn(0).getInt64();
  }
  json rows = json::array();
  for (std::size_t i = 0; i < n.size(); ++i)
    rows.push_back({{"id", "band-" + std::to_string(i)}, {"name", bandName(x.bands, i)}, {"recoveryCount", n[i]},
                    {"recoveryCost", money(sum[i])}});
  out["tables"].push_back(table("bands", "回收价位段", columns({{"recoveryCount", "收号数量", "count"}, {"recoveryCost", "回收价", "money"}}),
                                std::move(rows), "recoveryCount", {.nameLabel = "价位段", .list = true}));
}

void stockTab(Ctx& x, json& out) {
  // Stock is taken as of now, whatever period was chosen; the period matters only for the
  // snapshots at the end. That is why the cards pass no previous value.
  const auto s = stockFigures(x.c.app(), x.db, x.q.scope, x.now).snapshot;
  const auto avg = s.avgAge();
  out["cards"] = {card("stockCount", "在库账号", "count", s.stockCount, nullptr, "含出售中，不含已售出和作废号", true),
                  card("stockCost", "资金占用", "money", money(s.stockCost), nullptr, "按回收价合计", true),
                  card("listedValue", "挂牌总值", "money", money(s.listedValue), nullptr, "按报价合计", true),
                  card("avgAge", "平均库龄", "days", avg ? json(*avg) : json(), nullptr, "", true),
                  card("agedCount", "超 30 天", "count", s.agedCount, nullptr, "", true, true),
                  card("coverageRate", "已上架率", "rate", s.coverageRate() ? json(*s.coverageRate()) : json(), nullptr,
                       "可售号至少上了一家店", true)};
  // Age bands and price bands over the accounts in stock.
  std::vector<SqlValue> b;
  std::string w = scopeWhere(x.q.scope, b);
  if (!x.q.scope.employeeId.empty()) w += " AND a.recovery_employee_id = ?", b.emplace_back(x.q.scope.employeeId);
  store::Statement st(x.db, "SELECT a.stock_since, a.cost_cents, a.price_cents FROM game_accounts a WHERE " + w + " AND " +
                                inventory::states::countedInStockValueSql("a."));
  inventory::bindValues(st, b);
  // Upper limits in whole days, inclusive: an age of 7 stays in the first band, 8 moves to the
  // second, 60 is in the fourth and 61 in the last. The names must be kept in step with the
  // limits.
  const std::int64_t ageLimits[] = {7, 15, 30, 60};
  const char* ageNames[] = {"7 天内", "8–15 天", "16–30 天", "31–60 天", "60 天以上"};
  std::vector<std::int64_t> ageN(5, 0), ageCost(5, 0), bandN(x.bands.size() + 1, 0), bandValue(x.bands.size() + 1, 0);
  std::int64_t unpriced = 0;
  while (st.executeStep()) {
    // Integer division counts completed days, so an account in stock for 7 days and 23 hours has
    // age 7.
    const std::int64_t age = (x.now - st.getColumn(0).getInt64()) / kDay;
    std::size_t i = 0;
    while (i < 4 && age > ageLimits[i]) ++i;
    ++ageN[i];
    // An unknown cost still counts as an account in its age band but adds nothing to the sum, so
    // stockCost can cover fewer accounts than stockCount.
    if (!st.getColumn(1).isNull()) ageCost[i] += st.getColumn(1).getInt64();
    // An account without a price goes to the separate unpriced row. This test has to come after
    // the age figures, since continue skips the rest of the loop body.
    if (st.getColumn(2).isNull()) {
      ++unpriced;
      continue;
    }
    const auto k = bandIndex(x.bands, st.getColumn(2).getInt64());
    ++bandN[k];
    bandValue[k] += st.getColumn(2).getInt64();
  }
  json ageRows = json::array(), bandRows = json::array();
  // The share divides by the snapshot's stockCount and not by the rows read here, so the query
  // above must select the same accounts for the shares to add up to 1.
  for (std::size_t i = 0; i < 5; ++i)
    ageRows.push_back({{"id", "age-" + std::to_string(i)}, {"name", ageNames[i]}, {"stockCount", ageN[i]},
                       {"stockCost", money(ageCost[i])}, {"share", ratio(double(ageN[i]), double(s.stockCount))}});
  out["tables"].push_back(table("age", "库龄分布",
                                columns({{"stockCount", "在库数", "count"}, {"stockCost", "资金占用", "money"}, {"share", "占比", "rate"}}),
                                std::move(ageRows), "stockCount", {.nameLabel = "库龄", .list = true}));
  // Shelf coverage per platform.
  json coverage = json::array();
  {
    std::vector<SqlValue> b3;
    std::string w3 = scopeWhere(x.q.scope, b3);
    auto pst = query(x.db, "SELECT id, name FROM trading_platforms WHERE enabled <> 0 ORDER BY sort_order");
    std::vector<std::pair<std::string, std::string>> plats;
    while (pst.executeStep()) plats.emplace_back(pst.getColumn(0).getString(), pst.getColumn(1).getString());
    // Runs one count per enabled platform. An account listed on two platforms is counted in both
    // rows, so the rates can add up to more than 1.
    for (auto& [id, name] : plats) {
      // Starts from a fresh copy of the scope binds each time, so that one platform's pattern does
      // not pile up on the next.
      std::vector<SqlValue> bb = b3;
      // The commas on both sides make the id match as a whole entry: ",1," is not found in ",12,".
      // A stored channel list therefore needs a leading and a trailing comma for its first and
      // last entries to match.
      bb.emplace_back("%," + id + ",%");
      store::Statement cs(x.db, "SELECT COUNT(*) FROM game_accounts a WHERE " + w3 + " AND a.online_channels LIKE ? AND " +
                                    inventory::states::countedInStockValueSql("a.") + " AND a.account_status <> '问题号'");
      inventory::bindValues(cs, bb);
      cs.executeStep();
      const std::int64_t n = cs.getColumn(0).getInt64();
      coverage.push_back({{"id", id}, {"name", name}, {"listedCount", n}, {"coverageRate", ratio(double(n), double(s.saleableCount))}});
    }
  }
  out["tables"].push_back(table("coverage", "各平台上架覆盖",
                                columns({{"listedCount", "在架数", "count"}, {"coverageRate", "覆盖率", "rate", "占可售号的比例"}}),
                                std::move(coverage), "listedCount", {.nameLabel = "平台"}));
  for (std::size_t i = 0; i < bandN.size(); ++i)
    bandRows.push_back({{"id", "band-" + std::to_string(i)}, {"name", bandName(x.bands, i)}, {"stockCount", bandN[i]},
                        {"listedValue", money(bandValue[i])}});
  // The value is null and not zero, because nothing is known about the price of these accounts.
  bandRows.push_back({{"id", "unpriced"}, {"name", "未报价"}, {"stockCount", unpriced}, {"listedValue", nullptr}});
  out["tables"].push_back(table("bands", "报价价位段", columns({{"stockCount", "在库数", "count"}, {"listedValue", "挂牌总值", "money"}}),
                                std::move(bandRows), "stockCount", {.nameLabel = "价位段", .list = true}));
  json snaps = json::array();
  // Uses the period's own from and to, the same values the answer reports, and not the time span
  // the other queries bind.
  for (auto& [day, d] : stockSnapshots(x.db, x.q.scope, x.q.period.from, x.q.period.to))
    snaps.push_back({{"date", day}, {"stockCount", d.stockCount}, {"stockCost", money(d.stockCost)}, {"listedValue", money(d.listedValue)}});
  out["snapshots"] = std::move(snaps);
}

void storesTab(Ctx& x, json& out) {
  const auto names = storeNames(x.db, x.q.scope.tenantId);
  const auto totals = groupedTotals(x.db, x.q.scope, x.q.period.span(), By::Store, kSales | kListings);
  const auto before = groupedTotals(x.db, x.q.scope, x.q.period.compareSpan(), By::Store, kSales | kListings);
  const auto stock = stockFigures(x.c.app(), x.db, x.q.scope, x.now).byStore;
  PeriodTotals sum, sumBefore;
  json rows = json::array();
  // Goes through the named stores and not the totals, so a store without activity gets a row of
  // zeros. Sales without a store are in neither the table nor the card sums, so the cards here can
  // be lower than those of the sales tab.
  for (auto& [id, name] : names) {
    const auto t = totals.count(id) ? totals.at(id) : PeriodTotals{};
    sum.salesCount += t.salesCount, sum.salesAmount += t.salesAmount, sum.listingSubmissions += t.listingSubmissions;
    // The commas make the three additions one statement under the if. A store that has no entry in
    // the comparison span adds nothing.
    if (before.count(id))
      sumBefore.salesCount += before.at(id).salesCount, sumBefore.salesAmount += before.at(id).salesAmount,
          sumBefore.listingSubmissions += before.at(id).listingSubmissions;
    const json cells = cellsOf(t);
    rows.push_back({{"id", id}, {"name", name}, {"stockCount", stock.count(id) ? stock.at(id).count : 0},
                    {"listingSubmissions", t.listingSubmissions}, {"salesCount", t.salesCount},
                    {"salesAmount", cells["salesAmount"]}, {"grossProfit", cells["grossProfit"]}});
  }
  out["cards"] = {card("storeCount", "店铺数", "count", static_cast<std::int64_t>(names.size()), nullptr, "", true),
                  card("listingSubmissions", "提交上架", "count", sum.listingSubmissions, sumBefore.listingSubmissions),
                  card("salesCount", "店铺成交", "count", sum.salesCount, sumBefore.salesCount),
                  card("salesAmount", "店铺成交额", "money", money(sum.salesAmount), money(sumBefore.salesAmount))};
  out["tables"].push_back(table("stores", "店铺表现",
                                columns({{"stockCount", "在售", "count"}, {"listingSubmissions", "提交上架", "count"},
                                         {"salesCount", "成交数", "count"}, {"salesAmount", "成交额", "money"},
                                         {"grossProfit", "毛利", "money"}}),
                                std::move(rows), "salesAmount", {.nameLabel = "店铺"}));
}

// Price changes of the period and whether the account sold within `days` days after each.
void pricingTab(Ctx& x, json& out) {
  // Evaluates one span and returns the overall, per-source and per-game figures. It is called
  // twice, so both spans are judged by the same rules; from the comparison only the overall part
  // is used.
  auto changes = [&](const Span& span) {
    std::vector<SqlValue> b = {static_cast<std::int64_t>(x.days) * kDay};
    std::string w = scopeWhere(x.q.scope, b);
    w += " AND p.tenant_id = a.tenant_id AND p.created_at >= ? AND p.created_at < ?";
    b.emplace_back(span.from);
    b.emplace_back(span.to);
    // EXISTS yields one 1 per price change however many orders follow, while a sale that follows
    // two changes within the window counts for both. With 7 days, an order placed on day 6 counts
    // and one exactly 7 days later does not. Cancelled orders are ignored. For changes close to
    // now the window may still be open, so their sold figure can rise later.
    store::Statement st(x.db,
                        "SELECT p.source, a.game_id, p.old_price_cents, p.new_price_cents, CASE WHEN EXISTS (SELECT 1 FROM "
                        "sales_orders o WHERE o.account_rid = a.rid AND o.status <> '已取消' AND o.sold_at >= p.created_at AND "
                        "o.sold_at < p.created_at + ?) THEN 1 ELSE 0 END FROM pricing_logs p JOIN game_accounts a ON a.rid = p.account_rid WHERE " + w);
    // the window comes first among the binds: it stands first in the statement
    inventory::bindValues(st, b);
    struct Agg {
      std::int64_t n = 0, sold = 0, cut = 0, cutN = 0;
    };
    std::map<std::string, Agg> bySource, byGame;
    Agg all;
    while (st.executeStep()) {
      // Adds the row to its source, its game and the overall figures in one pass. The pointers
      // into the maps stay valid, since inserting into a std::map does not move its elements.
      for (Agg* g : {&bySource[st.getColumn(0).getString()], &byGame[st.getColumn(1).getString()], &all}) {
        ++g->n;
        g->sold += st.getColumn(4).getInt64() != 0;
        // The cut is old minus new, so a raise counts negative: 10000 to 8000 and 5000 to 6000
        // give 2000 and -1000, an average of 500 cents. Changes with either price unknown stay out
        // of both the sum and its divisor cutN, but still count in n.
        if (!st.getColumn(2).isNull() && !st.getColumn(3).isNull())
          g->cut += st.getColumn(2).getInt64() - st.getColumn(3).getInt64(), ++g->cutN;
      }
    }
    return std::tuple{all, bySource, byGame};
  };
  const auto [all, bySource, byGame] = changes(x.q.period.span());
  const auto before = std::get<0>(changes(x.q.period.compareSpan()));
  const std::string window = "改价后 " + std::to_string(x.days) + " 天内转为售中";
  // Where the span had no price changes, the rate and the average cut become null instead of
  // dividing by zero.
  out["cards"] = {card("priceChanges", "改价次数", "count", all.n, before.n),
                  card("soldAfterChange", "改价后售出", "count", all.sold, before.sold, window),
                  card("soldRate", "改价后售出率", "rate", ratio(double(all.sold), double(all.n)), ratio(double(before.sold), double(before.n)), window),
                  card("avgCut", "平均降价", "money", all.cutN ? money(all.cut / all.cutN) : json(),
                       before.cutN ? money(before.cut / before.cutN) : json())};
  const auto cols = columns({{"priceChanges", "改价次数", "count"}, {"soldAfterChange", "改价后售出", "count"},
                             {"soldRate", "售出率", "rate"}, {"avgCut", "平均降价", "money"}});
  // The caller supplies the naming function, because sources have fixed labels while games are
  // looked up by id.
  auto rowsOf = [&](const auto& groups, auto&& name) {
    json rows = json::array();
    for (auto& [id, g] : groups)
      rows.push_back({{"id", id}, {"name", name(id)}, {"priceChanges", g.n}, {"soldAfterChange", g.sold},
                      {"soldRate", ratio(double(g.sold), double(g.n))}, {"avgCut", g.cutN ? money(g.cut / g.cutN) : json()}});
    return rows;
  };
  const auto games = gameNames(x.db);
  TableOpts dims{.group = "pricing", .groupTitle = "改价效果"};
  // Any source other than "rule" is labelled as a bulk change, so a new kind of source needs its
  // own case here.
  out["tables"].push_back(table("sources", "按来源", cols,
                                rowsOf(bySource, [](const std::string& s) { return s == "rule" ? std::string("自动规则") : std::string("批量改价"); }),
                                "priceChanges", dims));
  out["tables"].push_back(table("games", "按游戏", cols, rowsOf(byGame, [&](const std::string& id) { return nameIn(games, id, "未知游戏"); }),
                                "priceChanges", dims));
}

void staffTab(Ctx& x, json& out) {
  const auto names = people(x.db, x.q.scope.tenantId);
  json rows = json::array();
  for (auto& [id, t] : groupedTotals(x.db, x.q.scope, x.q.period.span(), By::Staff, kRecoveries | kSales)) {
    // Work that is assigned to nobody is left out here, unlike in the recovery tab, where it
    // appears as 未指定. The empty fallback passed to nameIn below is thus not reached.
    if (id.empty() || (!t.recoveryCount && !t.salesCount)) continue;
    const json cells = cellsOf(t);
    rows.push_back({{"id", id}, {"name", nameIn(names, id, "")}, {"recoveryCount", t.recoveryCount},
                    {"recoveryCost", cells["recoveryCost"]}, {"salesCount", t.salesCount},
                    {"salesAmount", cells["salesAmount"]}, {"grossProfit", cells["grossProfit"]}});
  }
  // The count must be read before rows is moved into the table below; afterwards it would no
  // longer be the number of people.
  out["cards"] = {card("staffCount", "参与人员", "count", static_cast<std::int64_t>(rows.size()), nullptr, "本期有回收或成交的人员", true)};
  out["tables"].push_back(table("staff", "人员绩效",
                                columns({{"recoveryCount", "回收", "count"}, {"recoveryCost", "回收价", "money"},
                                         {"salesCount", "成交", "count"}, {"salesAmount", "成交额", "money"},
                                         {"grossProfit", "毛利", "money"}}),
                                std::move(rows), "salesAmount", {.nameLabel = "人员", .ranked = true}));
}

void afterSaleTab(Ctx& x, json& out) {
  // Refunds and compensation come from the period totals, while the reasons below count cases by
  // the time they were opened. The two sets can differ, so the refund count need not match the
  // handled cases.
  const auto now = periodTotals(x.db, x.q.scope, x.q.period.span(), kSales | kRefunds);
  const auto before = periodTotals(x.db, x.q.scope, x.q.period.compareSpan(), kSales | kRefunds);
  std::vector<SqlValue> b;
  std::string w = scopeWhere(x.q.scope, b);
  w += " AND x.tenant_id = a.tenant_id AND x.created_at >= ? AND x.created_at < ?";
  b.emplace_back(x.q.period.span().from);
  b.emplace_back(x.q.period.span().to);
  // Blank and missing reasons share the group 未填写. The CASE without an ELSE gives NULL for open
  // cases, and COUNT skips those, which yields the handled ones.
  store::Statement st(x.db, "SELECT COALESCE(NULLIF(x.reason_label, ''), '未填写'), COUNT(*), COUNT(CASE WHEN x.status = '已处理' THEN 1 END) "
                            "FROM after_sale_orders x JOIN game_accounts a ON a.rid = x.account_rid WHERE " + w +
                                " GROUP BY COALESCE(NULLIF(x.reason_label, ''), '未填写')");
  inventory::bindValues(st, b);
  json reasons = json::array();
  std::int64_t cases = 0;
  while (st.executeStep()) {
    cases += st.getColumn(1).getInt64();
    reasons.push_back({{"id", st.getColumn(0).getString()}, {"name", st.getColumn(0).getString()},
                       {"caseCount", st.getColumn(1).getInt64()}, {"handledCount", st.getColumn(2).getInt64()}});
  }
  out["cards"] = {card("refundAmount", "退款金额", "money", money(now.refundAmount), money(before.refundAmount), "按处理完成时间归属", false, true),
                  card("refundCount", "退款笔数", "count", now.refundCount, before.refundCount, "", false, true),
                  card("compensationAmount", "赔偿金额", "money", money(now.compensationAmount), money(before.compensationAmount),
                       "售后单部分赔偿，按处理完成时间归属", false, true),
                  card("caseCount", "新售后单", "count", cases, nullptr, "本期发起的售后单", true)};
  out["tables"].push_back(table("reasons", "售后原因", columns({{"caseCount", "售后单", "count"}, {"handledCount", "已处理", "count"}}),
                                std::move(reasons), "caseCount", {.nameLabel = "原因"}));
  // Settlement of the period's confirmed sales.
  std::vector<SqlValue> b2;
  std::string w2 = scopeWhere(x.q.scope, b2);
  w2 += " AND o.tenant_id = a.tenant_id AND o.status IN ('已完成', '已退款') AND o.completed_at >= ? AND o.completed_at < ?";
  b2.emplace_back(x.q.period.span().from);
  b2.emplace_back(x.q.period.span().to);
  store::Statement ss(x.db, "SELECT o.sale_price_cents, o.platform_fee_cents, o.consignment_fee_cents, o.insured, o.insurance_payer, "
                            "o.insurance_fee_cents, o.refunded_cents, o.paid_cents FROM sales_orders o JOIN game_accounts a ON "
                            "a.rid = o.account_rid WHERE " + w2);
  inventory::bindValues(ss, b2);
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> settle;
  // Creates the four states up front, so that a state without orders still has a row of zeros.
  for (const char* s : {"待结算", "部分结算", "已结算", "超额结算"}) settle[s] = {0, 0};
  while (ss.executeStep()) {
    std::optional<std::int64_t> price;
    if (!ss.getColumn(0).isNull()) price = ss.getColumn(0).getInt64();
    std::optional<std::int64_t> payable;
    // What the seller is owed: the price less platform fee, consignment fee, refunds, and the
    // insurance fee if the order is insured at the seller's expense. A price of 1000 with fees of
    // 50 and 20, insurance of 10 and no refund leaves 920. Without a price the amount stays unset.
    if (price)
      payable = *price - ss.getColumn(1).getInt64() - ss.getColumn(2).getInt64() -
                (ss.getColumn(3).getInt64() != 0 && ss.getColumn(4).getString() == "卖家" ? ss.getColumn(5).getInt64() : 0) -
                ss.getColumn(6).getInt64();
    const std::int64_t paid = ss.getColumn(7).getInt64();
    // The order of the tests decides the edge cases. Nothing paid is 待结算 even when nothing is
    // owed, and a payment on an order of unknown price is 部分结算. With 920 owed, 900 is partial, 920
    // settled and 930 overpaid.
    const std::string status = paid <= 0 ? "待结算" : !payable || paid < *payable ? "部分结算" : paid == *payable ? "已结算" : "超额结算";
    settle[status].first += 1;
    settle[status].second += paid;
  }
  json settleRows = json::array();
  // Goes through the literal list and not the map, whose order would follow the bytes of the names
  // instead of the stages of settlement.
  for (const char* s : {"待结算", "部分结算", "已结算", "超额结算"})
    settleRows.push_back({{"id", s}, {"name", s}, {"orderCount", settle[s].first}, {"paidAmount", money(settle[s].second)}});
  out["tables"].push_back(table("settleStatus", "销售结算", columns({{"orderCount", "订单数", "count"}, {"paidAmount", "已收款", "money"}}),
                                std::move(settleRows), "orderCount", {.nameLabel = "结算状态", .list = true}));
  if (!x.cost) return;  // the statement of profit and loss is made of cost figures
  const json cells = cellsOf(now);
  // Deductions are negated, so the later rows add up to the last one: a gross profit of 400 with
  // fees of 50, refunds of 100 and compensation of 20 gives a net of 230. The sum is made in cents
  // and formatted once.
  json pl = json::array({
      {{"id", "sales"}, {"name", "销售额"}, {"amount", money(now.salesAmount)}},
      {{"id", "cost"}, {"name", "已售回收成本"}, {"amount", money(-now.salesCost)}},
      {{"id", "gross"}, {"name", "毛利"}, {"amount", cells["grossProfit"]}},
      {{"id", "fees"}, {"name", "卖方费用"}, {"amount", money(-now.sellerFees)}},
      {{"id", "refund"}, {"name", "退款"}, {"amount", money(-now.refundAmount)}},
      {{"id", "compensation"}, {"name", "赔偿"}, {"amount", money(-now.compensationAmount)}},
      {{"id", "net"}, {"name", "净利润"}, {"amount", money(now.grossProfit - now.sellerFees - now.refundAmount - now.compensationAmount)}},
  });
  out["tables"].push_back(table("pl", "经营损益", columns({{"amount", "金额", "money", "只计出售价与回收价都已知的成交"}}), std::move(pl), "amount",
                                {.nameLabel = "项目", .list = true}));
}

// The keys are the accepted values of the tab parameter. A new tab needs an entry here and a
// function that fills cards and tables in the prepared answer.
const std::map<std::string, void (*)(Ctx&, json&)>& tabs() {
  static const std::map<std::string, void (*)(Ctx&, json&)> t = {
      {"sales", salesTab}, {"recovery", recoveryTab}, {"stock", stockTab}, {"stores", storesTab},
      {"pricing", pricingTab}, {"staff", staffTab}, {"after-sale", afterSaleTab}};
  return t;
}

json analysis(Call& c) {
  // Filters, tab, bands and days are checked before the database is read, so a bad parameter is
  // refused without running a query.
  const auto q = appliedOf(c);
  const std::string tab = c.query("tab").value_or("sales");
  auto it = tabs().find(tab);
  if (it == tabs().end()) throw http::fields::invalid(http::fields::Field("tab", "分析页"), "取值无效");
  const auto bands = bandsOf(c.query("bands").value_or("500,1000"));
  int days = 7;
  if (auto d = c.query("days"); d && !d->empty()) {
    if (*d != "3" && *d != "7" && *d != "15" && *d != "30")
      throw http::fields::invalid(http::fields::Field("days", "改价后观察"), "应为 3、7、15 或 30 天");
    // stoi cannot fail here, since the value has just been matched against four fixed strings.
    days = std::stoi(*d);
  }
  // Read once and shared, so stock ages and updatedAt refer to the same moment.
  const std::int64_t now = c.app().clock().now();
  const bool cost = c.principal().can("account.cost");
  return c.app().db().read([&](store::Db& db) {
    Ctx x{db, c, q, now, cost, bands, days};
    // cards and tables start as empty arrays, which lets the tabs append tables straight away and
    // gives the client both keys in any case.
    json out = {{"from", q.period.from}, {"to", q.period.to}, {"compareFrom", q.period.compareFrom},
                {"compareTo", q.period.compareTo}, {"updatedAt", util::isoTime(now)}, {"tab", tab},
                {"cards", json::array()}, {"tables", json::array()}};
    it->second(x, out);
    // Applied last, to the finished answer, so the tabs may fill in cost figures without checking
    // in each place. They test x.cost themselves just where a whole table is built from costs.
    if (!cost) dropCost(out);
    return out;
  });
}

}  // namespace

void addAnalysisRoutes(app::Api& api) {
  const app::RouteOptions viewing{.permission = "statistics.view", .workspace = app::Workspace::Tenant};
  api.get("/statistics/analysis", viewing, [](Call& c) { return Response::ok(analysis(c)); });
  api.get("/statistics/analysis/export", viewing, [](Call& c) {
    const std::string key = c.query("table").value_or("");
    // Runs the same analysis with the same query parameters, so the workbook matches the screen
    // and the removal of cost figures holds for it too. The tab must be sent along: a key such as
    // "games" exists in several tabs, and without it the sales tab is searched.
    const json a = analysis(c);
    for (auto& t : a["tables"]) {
      if (t["key"] != key) continue;
      // The tables describe the name column only through nameLabel, so the export puts it in front
      // itself. Tables without that label, such as the sales by game, get 名称.
      json cols = json::array({{{"key", "name"}, {"kind", "text"}, {"label", t.value("nameLabel", "名称")}}});
      for (auto& col : t["columns"]) cols.push_back(col);
      const std::string title = t["title"];
      return workbookPayload(c.app(), {{title, title + " " + a["from"].get<std::string>() + " 至 " + a["to"].get<std::string>(), cols, t["rows"]}},
                             title, c.app().clock().now());
    }
    // Reached when no key matched, which includes a missing table parameter.
    throw http::fields::invalid(http::fields::Field("table", "表格"), "这个分析页没有这张表");
  });
}

}  // namespace qc::reports
