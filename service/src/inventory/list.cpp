/*
 * Answers one page of a tenant's account list together with the figures over all matching rows,
 * and can print the query plans behind both. The request's parameters become one filter, whose
 * text and bound values feed the page select and the grouped statistics alike. The statistics also
 * yield the total, which decides whether the page is read forwards or from the end, so they have
 * to come first. Figures are kept per stock stamp and minute in a mutex-guarded cache held by the
 * service.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "inventory/handlers.h"
#include "inventory/inventory.h"
#include "inventory/money.h"
#include "inventory/states.h"

namespace qc::inventory {

using app::Call;
using http::Response;
using store::query;

std::vector<PlatformRow> enabledPlatforms(store::Db& db) {
  std::vector<PlatformRow> out;
  auto st = query(db, "SELECT id, name FROM trading_platforms WHERE enabled = 1 ORDER BY sort_order, id");
  while (st.executeStep()) out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return out;
}

Params paramsOf(const Call& c) {
  Params p;
  for (auto& [k, v] : c.request().query) p.emplace(k, v);
  return p;
}

// The two placeholders come last, so a caller binds the filter's values first, then the limit,
// then the offset.
std::string pageSql(const Query& q, bool reversed) { return pageSelect(q, reversed) + " LIMIT ? OFFSET ?"; }

// One pass over the filtered rows, grouped by what decides each figure; the figures are summed
// from the groups, so the rows are read from the statistics index without evaluating per row.
std::string statisticsSql(const Query& q) {
  // A difference with a NULL price or cost is NULL, so the last SUM and COUNT cover just the
  // accounts that have both. The readers take these columns by position.
  return "SELECT a.list_state, a.status, a.account_status, a.online_channels, COUNT(*), SUM(a.cost_cents), "
         "SUM(a.price_cents), SUM(a.stock_since), SUM(a.price_cents - a.cost_cents), "
         "COUNT(a.price_cents - a.cost_cents) FROM game_accounts a WHERE " +
         q.where + " GROUP BY a.list_state, a.status, a.account_status, a.online_channels";
}

namespace {

json statistics(store::Db& db, const Viewer& v, const Query& q, std::int64_t now, std::int64_t& total) {
  const auto plats = enabledPlatforms(db);
  store::Statement st(db, statisticsSql(q));
  bindValues(st, q.binds);
  std::map<std::string, std::int64_t> counts;
  std::int64_t cost = 0, price = 0, inStockCount = 0, profit = 0, covered = 0;
  double ageSeconds = 0;
  std::vector<std::int64_t> online(plats.size(), 0);
  total = 0;
  while (st.executeStep()) {
    const std::int64_t n = st.getColumn(4).getInt64();
    counts[st.getColumn(0).getString()] += n;
    total += n;
    const std::string channels = st.getColumn(3).getString();
    // The commas on both sides keep id "1" from matching inside ",12,". The column must therefore
    // begin and end with a comma for its outer ids to count.
    for (std::size_t i = 0; i < plats.size(); ++i)
      if (channels.find("," + plats[i].id + ",") != std::string::npos) online[i] += n;
    // The total, the state counts and the online counts above include this group even when it is
    // left out of the money and age sums below.
    if (!states::countedInStockValue(st.getColumn(1).getString(), st.getColumn(2).getString())) continue;
    cost += st.getColumn(5).getInt64();
    price += st.getColumn(6).getInt64();
    // Sums now minus stock_since over the group without reading its rows: with now 1000 and two
    // accounts since 400 and 700, 2 * 1000 - 1100 gives 900, which is 600 + 300.
    ageSeconds += double(now) * double(n) - st.getColumn(7).getDouble();
    inStockCount += n;
    profit += st.getColumn(8).getInt64();
    covered += st.getColumn(9).getInt64();
  }
  json statuses = json::array();
  // A state without matching rows is still listed, with count 0.
  for (auto& s : q.states) statuses.push_back({{"status", s}, {"count", counts.count(s) ? counts[s] : 0}});
  json onlineList = json::array();
  for (std::size_t i = 0; i < plats.size(); ++i)
    onlineList.push_back({{"channelId", plats[i].id}, {"channelName", plats[i].name}, {"count", online[i]}});
  json avg;
  // Days to one decimal: 302400 seconds over 2 accounts is 1.75 days, shown as 1.8. A negative age
  // reads as 0, and with nothing in stock the value stays null.
  if (inStockCount) avg = std::round(std::max(0.0, ageSeconds / 86400.0 / double(inStockCount)) * 10) / 10;
  json stats = {{"avgStockDays", avg}, {"statuses", std::move(statuses)}, {"online", std::move(onlineList)}};
  json out = {{"totalSellingPrice", formatCents(price)}, {"stats", std::move(stats)}};
  // Cost and profit are left out of the answer altogether for a viewer without the cost
  // permission.
  if (v.cost) {
    out["totalCost"] = formatCents(cost);
    out["stats"]["expectedProfit"] = formatCents(profit);
    out["stats"]["profitCovered"] = covered;
  }
  return out;
}

// Statistics per tenant, filter and permission, valid while the tenant's stamp is unchanged and
// within the minute (the stock age moves with the clock).
class StatsCache {
 public:
  std::optional<json> get(const std::string& key, std::int64_t& total) {
    std::lock_guard g(mu_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    total = it->second.second;
    return it->second.first;
  }
  void put(const std::string& key, const json& stats, std::int64_t total) {
    std::lock_guard g(mu_);
    // Keys of an older stamp or minute are not asked for again but stay in the map, so a full map
    // is simply emptied; the cost is recomputing the figures still in use.
    if (entries_.size() >= 512) entries_.clear();
    entries_[key] = {stats, total};
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::pair<json, std::int64_t>> entries_;
};

// The cache belongs to the service (App::state), not to the process.
json cachedStatistics(StatsCache& cache, store::Db& db, const Viewer& v, const Query& q, std::int64_t now, std::int64_t& total) {
  std::optional<std::int64_t> gen;
  {
    auto st = query(db, "SELECT gen FROM inventory_generations WHERE tenant_id = ?", v.tenantId);
    if (st.executeStep()) gen = st.getColumn(0).getInt64();
  }
  // Without a stamp nothing would tell when the figures go stale, so they are computed afresh and
  // not kept.
  if (!gen) return statistics(db, v, q, now, total);
  // Whatever changes the answer must be in this key. The cost flag keeps cost figures from
  // reaching a viewer who may not see them, and now / 60 changes each minute: 119 gives 1, 120
  // gives 2.
  std::string key = db.getFilename() + '\n' + v.tenantId + '\n' + std::to_string(*gen) + '\n' +
                    std::to_string(now / 60) + '\n' + (v.cost ? "c" : "-") + '\n' + q.where;
  for (auto& b : q.binds) {
    // The type letter keeps the number 1 ("i1") apart from the text "1" ("s1").
    key += '\x1f';
    if (auto i = std::get_if<std::int64_t>(&b)) key += "i" + std::to_string(*i);
    else if (auto d = std::get_if<double>(&b)) key += "d" + std::to_string(*d);
    else key += "s" + std::get<std::string>(b);
  }
  // The states the figures are listed for are part of the answer too.
  for (auto& s : q.states) key += '\x1e' + s;
  if (auto hit = cache.get(key, total)) return *hit;
  json stats = statistics(db, v, q, now, total);
  cache.put(key, stats, total);
  return stats;
}

// Takes names and values as written, without percent-decoding. Empty parts are skipped and a name
// without "=" gets an empty value, so "a=1&&b" gives a as "1" and b as "".
Params parseQueryString(const std::string& queryString) {
  Params params;
  std::size_t i = 0;
  while (i <= queryString.size()) {
    auto j = queryString.find('&', i);
    if (j == std::string::npos) j = queryString.size();
    const std::string part = queryString.substr(i, j - i);
    if (!part.empty()) {
      auto eq = part.find('=');
      params.emplace(part.substr(0, eq), eq == std::string::npos ? std::string() : part.substr(eq + 1));
    }
    i = j + 1;
  }
  return params;
}

}  // namespace

Response listAccounts(Call& c) {
  const Viewer v = viewerOf(c);
  const auto page = c.page(20, 100);
  const auto now = c.app().clock().now();
  const Params params = paramsOf(c);
  return c.app().db().read([&](store::Db& db) {
    // One snapshot: the count (perhaps kept from an earlier call under the same stock stamp)
    // and the page agree, which reading a page from the end relies on.
    store::Transaction snapshot(db);
    const Query q = buildQuery(db, v, params, now);
    std::int64_t total = 0;
    json body = cachedStatistics(c.app().state<StatsCache>(), db, v, q, now, total);
    // A page past the middle is read backwards from the end of the order, so no page walks more
    // than half of the matches before its rows.
    const std::int64_t offset = page.offset();
    // With 95 matches, offset 60 and page size 20, 60 > 35 holds: the reversed order skips 15 rows
    // (positions 94 to 80) and reads 20 (79 to 60). At offset 80 the limit shrinks to the 15 rows
    // left. An offset at or past the total reads forwards and finds nothing.
    const bool fromEnd = offset < total && offset > total - offset;
    const std::int64_t limit = fromEnd ? std::min<std::int64_t>(page.pageSize, total - offset) : page.pageSize;
    const std::int64_t skip = fromEnd ? std::max<std::int64_t>(0, total - offset - page.pageSize) : offset;
    std::vector<std::int64_t> rids;
    store::Statement st(db, pageSql(q, fromEnd));
    bindValues(st, q.binds);
    const int n = static_cast<int>(q.binds.size());
    st.bind(n + 1, static_cast<int64_t>(limit));
    st.bind(n + 2, static_cast<int64_t>(skip));
    while (st.executeStep()) rids.push_back(st.getColumn(0).getInt64());
    // Rows read from the end arrive in reverse, so this restores the order of the list.
    if (fromEnd) std::reverse(rids.begin(), rids.end());
    body["items"] = loadAccounts(db, v, rids, now, q.recoveryView);
    body["total"] = total;
    body["page"] = page.page;
    body["pageSize"] = page.pageSize;
    snapshot.commit();
    return Response::ok(body);
  });
}

// Runs the same SQL builders as listAccounts, so the plans are those of the real queries, here for
// a first page of 20 rows.
std::vector<std::string> explainList(app::App& app, const std::string& tenantId, const std::string& queryString) {
  const Params params = parseQueryString(queryString);
  std::vector<std::string> lines;
  app.db().read([&](store::Db& db) {
    const Viewer v{tenantId, "", true, true};
    const Query q = buildQuery(db, v, params, app.clock().now());
    auto plan = [&](const std::string& title, const std::string& sql, const std::vector<SqlValue>& binds) {
      lines.push_back(title + ":");
      const bool pg = db.dialect().postgres();
      store::Statement st(db, (pg ? "EXPLAIN " : "EXPLAIN QUERY PLAN ") + sql);
      // The plan text is in the first column on PostgreSQL and in the fourth, "detail", on SQLite.
      bindValues(st, binds);
      while (st.executeStep()) lines.push_back("  " + st.getColumn(pg ? 0 : 3).getString());
    };
    auto binds = q.binds;
    binds.push_back(std::int64_t{20});
    binds.push_back(std::int64_t{0});
    plan("page", pageSql(q, false), binds);
    plan("page from the end", pageSql(q, true), binds);
    plan("statistics", statisticsSql(q), q.binds);
  });
  return lines;
}

}  // namespace qc::inventory
