/*
 * Chooses a tenant's listed accounts that have waited long enough and lowers their prices, never
 * below a floor taken from cost. `candidates` builds the SQL and its bind values for both entry
 * points: `covered` counts the rows, `reduce` walks them in order. `reduce` gathers its picks
 * first, then for each one sets the price, writes a log entry and updates the account's row in
 * `pricing_marks`. Later selections read that row back, for the rolling basis and for skipping
 * accounts already cut today.
 */
#include "pricing/engine.h"

#include <algorithm>
#include <map>
#include <variant>

#include "inventory/accounts.h"
#include "inventory/money.h"

namespace qc::pricing {

using store::exec;

// A cost of 999 at rate 1000 (10 %) scales to 10989000; the division gives 1098 with a remainder,
// so the floor is 1099 cents. The 128-bit product keeps a large cost from overflowing before the
// division.
std::int64_t floorPrice(std::int64_t costCents, std::int64_t rate) {
  const __int128 scaled = static_cast<__int128>(costCents) * (10000 + rate);
  __int128 f = scaled / 10000;
  if (scaled % 10000 > 0) ++f;  // up to the cent
  // A cost of 0 yields 0 here, so the minimum of 1 cent keeps a cut from reaching a price of zero.
  return std::max<std::int64_t>(static_cast<std::int64_t>(f), 1);
}

// With price 10000, cost 8000 and rate 1000 the floor is 8800. A 15 % cut (value 1500) takes off
// 1500, and the resulting 8500 is lifted back to 8800.
std::optional<std::int64_t> reducedPrice(std::int64_t priceCents, std::int64_t costCents, const Cut& cut,
                                         std::int64_t rate) {
  const std::int64_t floor = floorPrice(costCents, rate);
  // A price at or below its floor stays: clamping it would raise it.
  if (priceCents <= floor) return std::nullopt;
  // a percentage cut rounded half up to the cent
  const std::int64_t off =
      cut.percent ? static_cast<std::int64_t>((static_cast<__int128>(priceCents) * cut.value + 5000) / 10000) : cut.value;
  // A small price can round to no cut at all: 1 % of 3 cents is (300 + 5000) / 10000 = 0. A
  // negative value would raise the price, so it also ends here.
  if (off <= 0) return std::nullopt;
  return std::max(priceCents - off, floor);
}

namespace {

using Bind = std::variant<std::int64_t, std::string>;

// Each placeholder is added together with its value, which keeps both in the same order. `column`
// goes into the SQL as text, so pass only names fixed in the code.
void bindList(std::string& sql, std::vector<Bind>& binds, const char* column, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  sql += std::string(" AND ") + column + " IN (";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sql += i ? ", ?" : "?";
    binds.emplace_back(ids[i]);
  }
  sql += ")";
}

// The basis time of an account as an SQL expression: its entry, or its latest renovation (its
// entry before any).
std::string basisExpr(const Criteria& c) {
  return c.basis == "renovated"
             ? "COALESCE((SELECT MAX(l.renovated_at) FROM game_account_listings l WHERE l.account_rid = a.rid), "
               "a.created_at)"
             : std::string("a.created_at");
}

// The n-th entry of `binds` belongs to the n-th `?` in `sql`; whoever extends the text must append
// the values in the same order.
struct Candidates {
  std::string sql;
  std::vector<Bind> binds;
};

// The last cut is looked up per account (its key) rather than joined: a join's plan would follow
// the table's statistics, which an empty table leaves at one row.
Candidates candidates(const std::string& tenantId, const Criteria& c, const std::string& cols, std::int64_t now,
                      std::optional<std::int64_t> skipDay) {
  Candidates q;
  // A SELECT list cannot use its own aliases, so `base_at` and `cut_at` are made in this inner
  // query, combined into `basis_at` one level up, and compared in the outermost.
  const std::string inner =
      "SELECT a.rid, a.id, a.number, a.price_cents, a.cost_cents, a.game_id, " + basisExpr(c) +
      " AS base_at, (SELECT m.last_cut_at FROM pricing_marks m WHERE m.account_rid = a.rid) AS cut_at, (SELECT "
      "m.last_cut_day FROM pricing_marks m WHERE m.account_rid = a.rid) AS cut_day FROM game_accounts a WHERE "
      "a.tenant_id = ? AND a.list_state = '已上架' AND a.cost_cents IS NOT NULL AND a.price_cents IS NOT NULL";
  q.sql = inner;
  q.binds.emplace_back(tenantId);
  bindList(q.sql, q.binds, "a.game_id", c.gameIds);
  bindList(q.sql, q.binds, "a.distribution_tag_id", c.tagIds);
  bindList(q.sql, q.binds, "a.created_by", c.ownerIds);
  if (c.minPrice) {
    q.sql += " AND a.price_cents >= ?";
    q.binds.emplace_back(*c.minPrice);
  }
  if (c.maxPrice) {
    q.sql += " AND a.price_cents <= ?";
    q.binds.emplace_back(*c.maxPrice);
  }
  // `rolling` counts again from the last reduction
  const std::string basis = c.batchType == "rolling"
                                ? "CASE WHEN i.cut_at IS NOT NULL AND i.cut_at > i.base_at THEN i.cut_at ELSE i.base_at END"
                                : std::string("i.base_at");
  // `cols` and any later ORDER BY can name only the columns this middle query passes on.
  q.sql = "SELECT " + cols + " FROM (SELECT i.rid, i.id, i.number, i.price_cents, i.cost_cents, i.game_id, i.cut_day, " +
          basis + " AS basis_at FROM (" + q.sql + ") i) t WHERE t.basis_at <= ?";
  // With waitDays 7, an account whose basis time is exactly 604800 seconds ago is already covered.
  q.binds.emplace_back(now - c.waitDays * kDay);
  if (skipDay) {
    // `cut_day <> ?` is not true for NULL, so without the first test accounts never cut would drop
    // out.
    q.sql += " AND (t.cut_day IS NULL OR t.cut_day <> ?)";
    q.binds.emplace_back(*skipDay);
  }
  return q;
}

void bindAllOf(store::Statement& st, const std::vector<Bind>& binds) {
  int i = 1;
  for (auto& b : binds) std::visit([&](auto& v) { st.bind(i++, v); }, b);
}

json quoteText(const std::optional<std::int64_t>& cents) {
  return cents ? json(inventory::formatCents(*cents)) : json(nullptr);
}

}  // namespace

// Neither the floor nor a cut made today is considered, so this count can be higher than what
// `reduce` returns for the same criteria.
std::int64_t covered(store::Db& db, const std::string& tenantId, const Criteria& c, std::int64_t now) {
  auto q = candidates(tenantId, c, "COUNT(*)", now, std::nullopt);
  store::Statement st(db, q.sql);
  bindAllOf(st, q.binds);
  return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

int reduce(store::Db& db, const std::string& tenantId, const Criteria& c, const Cut& cut, std::int64_t now) {
  // The local day turns at 16:00 UTC: at 57600 seconds (57600 + 28800) / 86400 is 1, one second
  // earlier it is 0.
  const std::int64_t today = localDay(now);
  struct Pick {
    std::int64_t rid, price, next;
    std::string number, gameId;
  };
  // Filled completely before anything is written, as the loop below changes the marks that the
  // selecting query reads.
  std::vector<Pick> picks;
  {
    // Same basis time: the lower account number first.
    auto q = candidates(tenantId, c, "t.rid, t.number, t.price_cents, t.cost_cents, t.game_id", now,
                        cut.skipReducedToday ? std::optional(today) : std::nullopt);
    q.sql += " ORDER BY t.basis_at, t.number";
    store::Statement st(db, q.sql);
    bindAllOf(st, q.binds);
    while (st.executeStep()) {
      if (cut.limit && static_cast<std::int64_t>(picks.size()) >= *cut.limit) break;
      const std::int64_t price = st.getColumn(2).getInt64();
      auto next = reducedPrice(price, st.getColumn(3).getInt64(), cut, c.minProfitRate);
      if (!next) continue;  // at its floor: it does not take a turn
      picks.push_back({st.getColumn(0).getInt64(), price, *next, st.getColumn(1).getString(), st.getColumn(4).getString()});
    }
  }
  if (picks.empty()) return 0;
  std::map<std::string, std::string> gameNames;
  {
    auto st = store::query(db, "SELECT id, name FROM games");
    while (st.executeStep()) gameNames[st.getColumn(0).getString()] = st.getColumn(1).getString();
  }
  store::Statement log(db,
                       "INSERT INTO pricing_logs (tenant_id, account_rid, number, game_name, old_price_cents, "
                       "new_price_cents, stores, source, source_id, operator, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, "
                       "?, ?, ?, ?)");
  store::Statement mark(db,
                        "INSERT INTO pricing_marks (account_rid, last_cut_at, last_cut_day) VALUES (?, ?, ?) ON "
                        "CONFLICT (account_rid) DO UPDATE SET last_cut_at = excluded.last_cut_at, last_cut_day = "
                        "excluded.last_cut_day");
  for (auto& p : picks) {
    json stores = json::array();
    inventory::ChangeContext logged(db, p.rid, "智能改价", cut.source == "rule" ? "定时降价" : "单次降价",
                                    cut.operatorName);
    // A store's error does not stop the cut: it is logged with a null new quote, and the account
    // is still marked and counted as reduced.
    for (auto& q : inventory::setPrice(db, p.rid, p.next, now))
      stores.push_back({{"storeId", q.storeId},
                        {"storeName", q.storeName},
                        {"oldQuote", quoteText(q.oldQuote)},
                        {"newQuote", q.error.empty() ? quoteText(q.newQuote) : json(nullptr)},
                        {"error", q.error}});
    // SQLite refuses new bindings on a statement that has been stepped until it is reset.
    log.reset();
    store::bindAll(log, 1, tenantId, p.rid, p.number, gameNames[p.gameId], p.price, p.next, stores.dump(), cut.source,
                   cut.sourceId, cut.operatorName, now);
    log.exec();
    mark.reset();
    store::bindAll(mark, 1, p.rid, now, today);
    mark.exec();
  }
  return static_cast<int>(picks.size());
}

}  // namespace qc::pricing
