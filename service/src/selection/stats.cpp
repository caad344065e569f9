// GET /selection/stats: the storefront's counters, per entry, per account, per search term, and
// the sales made with a copied code.
#include <map>

#include "inventory/money.h"
#include "selection/routes.h"
#include "selection/selection.h"
#include "util/clock.h"

namespace qc::selection {

using store::query;

// The LEFT JOIN keeps the code's row when its entry is gone, which separates three cases: no row
// for an unknown code, an empty entry_id for the storefront's own link, and a NULL name for a
// deleted entry.
std::string entryNameOfCode(store::Db& db, const std::string& tenantId, const std::string& code) {
  if (code.empty()) return "";
  auto st = query(db,
                  "SELECT c.entry_id, e.name FROM selection_codes c LEFT JOIN selection_entries e ON e.id = c.entry_id AND "
                  "e.tenant_id = c.tenant_id WHERE c.tenant_id = ? AND c.code = ?",
                  tenantId, code);
  if (!st.executeStep()) return "";
  // Must come before the NULL test: the own link has no entry row either, and would otherwise be
  // reported as deleted.
  if (st.getColumn(0).getString().empty()) return kDefaultLink;
  return st.getColumn(1).isNull() ? kDeletedEntry : st.getColumn(1).getString();
}

namespace {

// MAX(last_at) over no rows is NULL, so a storefront without traffic answers null instead of a
// date.
json timeOrNull(const store::Column& c) { return c.isNull() ? json(nullptr) : json(util::isoTime(c.getInt64())); }

// " AND <col> = ?" when an entry is chosen.
std::string entryFilter(const std::optional<std::string>& entry, const char* col) {
  // The column name is spliced into the SQL and must stay a literal from this file; the entry id
  // itself is bound by run.
  return entry ? std::string(" AND ") + col + " = ?" : std::string();
}

http::Response stats(app::Call& c) {
  const std::string tenant = c.tenantId();
  std::optional<std::string> entry = c.query("entry");
  // An empty parameter means no filter, so the totals then cover the own link and all entries
  // together.
  if (entry && entry->empty()) entry.reset();
  const auto now = c.app().clock().now();
  // Computed once, so all parts of the answer agree on the day even if midnight passes meanwhile.
  const std::int64_t today = dayOf(now);
  return c.app().db().read([&](store::Db& db) {
    // Binds the given values from position 1 and the chosen entry right after them: with two
    // values the entry takes position 3. The text from entryFilter must therefore hold the last
    // placeholder of the statement.
    auto run = [&](const std::string& sql, auto&&... binds) {
      store::Statement st(db, sql);
      store::bindAll(st, 1, binds...);
      if (entry) st.bind(static_cast<int>(sizeof...(binds)) + 1, *entry);
      return st;
    };
    json out;
    {
      // The day's placeholder stands in the SELECT list, ahead of the tenant's, hence the order of
      // the binds. COALESCE turns the NULL that SUM gives over no rows into 0.
      auto st = run("SELECT COALESCE(SUM(visits), 0), COALESCE(SUM(CASE WHEN day = ? THEN visits ELSE 0 END), 0), "
                    "COALESCE(SUM(list_views), 0), COALESCE(SUM(detail_views), 0), COALESCE(SUM(copies), 0), MAX(last_at) "
                    "FROM selection_daily WHERE tenant_id = ?" + entryFilter(entry, "entry_id"),
                    today, tenant);
      st.executeStep();
      out["total"] = st.getColumn(0).getInt64();
      out["today"] = st.getColumn(1).getInt64();
      out["list"] = st.getColumn(2).getInt64();
      out["detail"] = st.getColumn(3).getInt64();
      out["copy"] = st.getColumn(4).getInt64();
      out["lastAt"] = timeOrNull(st.getColumn(5));
    }
    {
      // The table holds a row per entry, day and visitor, so DISTINCT is needed to count someone
      // who came on three days once.
      auto st = run("SELECT COUNT(DISTINCT visitor) FROM selection_visitors WHERE tenant_id = ?" + entryFilter(entry, "entry_id"),
                    tenant);
      st.executeStep();
      out["visitors"] = st.getColumn(0).getInt64();
    }
    // deals per entry: sales not cancelled whose code the entry gave out
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> deals;
    {
      // Grouped over all entries whatever the filter. A sale without a price still counts as a
      // deal and adds nothing to the amount.
      auto st = query(db,
                      "SELECT c.entry_id, COUNT(*), COALESCE(SUM(o.sale_price_cents), 0) FROM sales_orders o JOIN "
                      "selection_codes c ON c.tenant_id = o.tenant_id AND c.code = o.selection_code WHERE o.tenant_id = ? "
                      "AND o.status <> '已取消' GROUP BY c.entry_id",
                      tenant);
      while (st.executeStep()) deals[st.getColumn(0).getString()] = {st.getColumn(1).getInt64(), st.getColumn(2).getInt64()};
    }
    json entries = json::array();
    // Also ignores the chosen entry, so the comparison table keeps all its rows while the other
    // figures are narrowed.
    for (auto& e : loadEntries(db, tenant)) {
      auto st = query(db,
                      "SELECT COALESCE(SUM(visits), 0), COALESCE(SUM(detail_views), 0), COALESCE(SUM(copies), 0) FROM "
                      "selection_daily WHERE tenant_id = ? AND entry_id = ?",
                      tenant, e.id);
      st.executeStep();
      // An entry without sales is absent from the map, and operator[] then supplies 0 deals and 0
      // cents.
      const auto d = deals[e.id];
      entries.push_back({{"id", e.id},
                         {"name", e.name},
                         {"rate", e.rate},
                         {"visits", st.getColumn(0).getInt64()},
                         {"details", st.getColumn(1).getInt64()},
                         {"copies", st.getColumn(2).getInt64()},
                         {"deals", d.first},
                         {"dealAmount", inventory::formatCents(d.second)}});
    }
    out["entries"] = entries;
    {
      json accounts = json::array();
      // Sums over all recorded days, with today's views in a column of their own. The inner join
      // drops counters whose account row no longer exists. Views and copies weigh the same in the
      // ranking, and ties go to the latest activity.
      auto st = run("SELECT a.id, a.number, g.name, a.status, a.account_status, a.product_title, SUM(d.views), SUM(d.copies), "
                    "SUM(CASE WHEN d.day = ? THEN d.views ELSE 0 END), MAX(d.last_at), (SELECT COUNT(DISTINCT v.visitor) "
                    "FROM selection_account_visitors v WHERE v.tenant_id = a.tenant_id AND v.account_id = a.id) FROM "
                    "selection_account_daily d JOIN game_accounts a ON a.tenant_id = d.tenant_id AND a.id = d.account_id "
                    "LEFT JOIN games g ON g.id = a.game_id WHERE d.tenant_id = ?" + entryFilter(entry, "d.entry_id") +
                    " GROUP BY a.tenant_id, a.id, a.number, g.name, a.status, a.account_status, a.product_title ORDER BY "
                    "SUM(d.views) + SUM(d.copies) DESC, MAX(d.last_at) DESC LIMIT 50",
                    today, tenant);
      while (st.executeStep()) {
        // Any condition other than 正常 replaces the sales status, so a problem account shows its
        // problem and not that it is listed.
        const std::string condition = st.getColumn(4).getString();
        accounts.push_back({{"id", st.getColumn(0).getString()},
                            {"number", st.getColumn(1).getString()},
                            {"gameName", st.getColumn(2).isNull() ? "" : st.getColumn(2).getString()},
                            {"status", condition == "正常" ? st.getColumn(3).getString() : condition},
                            {"title", st.getColumn(5).getString()},
                            {"views", st.getColumn(6).getInt64()},
                            {"copies", st.getColumn(7).getInt64()},
                            {"today", st.getColumn(8).getInt64()},
                            {"visitors", st.getColumn(10).getInt64()},
                            {"lastAt", timeOrNull(st.getColumn(9))}});
      }
      out["accounts"] = accounts;
    }
    {
      std::map<std::string, std::string> gameNames;
      for (auto& g : allGames(db)) gameNames[g.id] = g.name;
      json searches = json::array();
      // Remembers each term's index in searches, not a reference, because push_back may move the
      // elements.
      std::map<std::pair<std::string, std::string>, std::size_t> at;
      // Grouping by day adds the entries together, so a term yields one row per day. The trend
      // below relies on this, since it assigns its value and does not add.
      auto st = run("SELECT game_id, term, day, SUM(count), MAX(last_at) FROM selection_searches WHERE tenant_id = ?" +
                        entryFilter(entry, "entry_id") + " GROUP BY game_id, term, day ORDER BY game_id, term, day",
                    tenant);
      while (st.executeStep()) {
        const std::string game = st.getColumn(0).getString(), term = st.getColumn(1).getString();
        const std::int64_t day = st.getColumn(2).getInt64(), n = st.getColumn(3).getInt64(), last = st.getColumn(4).getInt64();
        // searches.size() is read before the push below, so it is the index the new element will
        // get.
        auto [it, fresh] = at.try_emplace({game, term}, searches.size());
        if (fresh)
          searches.push_back({{"gameId", game}, {"gameName", game.empty() ? "" : gameNames[game]}, {"term", term},
                              {"count", 0}, {"trend", json::array({0, 0, 0, 0, 0, 0, 0})}, {"lastAt", nullptr}, {"_last", 0}});
        json& s = searches[it->second];
        s["count"] = s["count"].get<std::int64_t>() + n;
        // The last slot is today and the first is six days ago: day = today - 2 lands in slot 4.
        // Older days still add to count but stay out of the trend.
        if (day > today - 7 && day <= today) s["trend"][static_cast<std::size_t>(6 - (today - day))] = n;
        // _last keeps the newest time as a number for comparing, as lastAt is already text; it is
        // erased before the answer goes out.
        if (last > s["_last"].get<std::int64_t>()) {
          s["_last"] = last;
          s["lastAt"] = util::isoTime(last);
        }
      }
      for (auto& s : searches) s.erase("_last");
      // Stable, so terms with equal counts stay in the query's order of game and term.
      std::stable_sort(searches.begin(), searches.end(),
                       [](const json& a, const json& b) { return a["count"].get<std::int64_t>() > b["count"].get<std::int64_t>(); });
      out["searches"] = searches;
    }
    {
      json sales = json::array();
      // The join on selection_codes leaves out orders without a code this tenant handed out, and
      // cancelled orders are skipped. The entry is joined loosely so that sales of deleted entries
      // remain.
      auto st = run("SELECT a.id, a.number, g.name, c.entry_id, e.name, o.selection_code, o.sale_price_cents, o.sold_at, "
                    "o.completed_at FROM sales_orders o JOIN selection_codes c ON c.tenant_id = o.tenant_id AND c.code = "
                    "o.selection_code JOIN game_accounts a ON a.rid = o.account_rid LEFT JOIN games g ON g.id = a.game_id "
                    "LEFT JOIN selection_entries e ON e.id = c.entry_id AND e.tenant_id = c.tenant_id WHERE o.tenant_id = ? "
                    "AND o.status <> '已取消'" + entryFilter(entry, "c.entry_id") + " ORDER BY o.sold_at DESC, o.id DESC LIMIT 200",
                    tenant);
      while (st.executeStep()) {
        // Same order of cases as in entryNameOfCode, decided from the joined columns to spare a
        // query per sale. A missing price becomes an empty text, not zero.
        const std::string entryId = st.getColumn(3).getString();
        sales.push_back({{"accountId", st.getColumn(0).getString()},
                         {"number", st.getColumn(1).getString()},
                         {"gameName", st.getColumn(2).isNull() ? "" : st.getColumn(2).getString()},
                         {"entryName", entryId.empty() ? kDefaultLink
                                       : st.getColumn(4).isNull() ? kDeletedEntry
                                                                  : st.getColumn(4).getString()},
                         {"code", st.getColumn(5).getString()},
                         {"salePrice", st.getColumn(6).isNull() ? json("") : json(inventory::formatCents(st.getColumn(6).getInt64()))},
                         {"soldAt", util::isoTime(st.getColumn(7).getInt64())},
                         {"completedAt", timeOrNull(st.getColumn(8))}});
      }
      out["sales"] = sales;
    }
    return http::Response::ok(out);
  });
}

}  // namespace

void addStatsRoutes(app::Api& api) {
  api.get("/selection/stats", {.permission = "selection.view", .workspace = app::Workspace::Tenant}, stats);
}

}  // namespace qc::selection
