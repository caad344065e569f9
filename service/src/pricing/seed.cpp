/*
 * Fills one demo tenant with data for automatic pricing: four listed accounts with chosen costs,
 * prices and ages, their listings in two stores, one daily rule and its price log. The picked
 * accounts are used by position throughout, so their costs, prices and log entries have to agree.
 * A store's distribution settings must be final before any quote is computed, because the listings
 * and the log both derive their quotes from them. With fewer than four suitable accounts nothing
 * is written, so accounts and stores have to be seeded first.
 */
#include "pricing/seed.h"

#include "inventory/listings.h"
#include "inventory/money.h"
#include "pricing/engine.h"

namespace qc::pricing {

using store::exec;
using store::query;

namespace {

constexpr const char* kTenant = "t_xinghe";

// rid is the key for updates, listings and logs; id is the base of the listing ids; number and
// gameId go into the log entries.
struct Pick {
  std::int64_t rid = 0;
  std::string id, number, gameId;
};

// Listed accounts the listing situations leave alone (they take the lowest numbers).
std::vector<Pick> listed(store::Db& db, int n) {
  std::vector<Pick> out;
  // Descending order takes the highest numbers, away from those the listing situations use. One
  // game for all picks means that the rule, which names the game of the first, names that of the
  // others too.
  auto st = query(db,
                  "SELECT rid, id, number, game_id FROM game_accounts WHERE tenant_id = ? AND list_state = '已上架' AND "
                  "recovery_status <> '回收中' AND game_id = 'g_wzry' ORDER BY number DESC",
                  std::string(kTenant));
  while (st.executeStep() && static_cast<int>(out.size()) < n)
    out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getString()});
  return out;
}

// A missing store or unreadable settings give an empty object, so a key can be set on the result
// without a type error.
json distributionOf(store::Db& db, const std::string& storeId) {
  auto st = query(db, "SELECT distribution FROM channel_accounts WHERE id = ?", storeId);
  if (!st.executeStep()) return json::object();
  json d = json::parse(st.getColumn(0).getString(), nullptr, false);
  return d.is_object() ? d : json::object();
}

}  // namespace

void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const std::int64_t now = ctx.now();
  const auto picks = listed(db, 4);
  // Checked before the first write, since the code below uses positions 0 to 3.
  if (picks.size() < 4) return;
  // 星河盼之店 sells a little under the account price; 星河旗舰店 prices by bands.
  json pz = distributionOf(db, "st_xh_pz");
  // Changes one key and keeps the store's other settings. The same object is saved and then used
  // for the quotes below, so row and quotes agree.
  pz["markup"] = "-3.00";
  exec(db, "UPDATE channel_accounts SET distribution = ? WHERE id = 'st_xh_pz'", pz.dump());
  json px = distributionOf(db, "st_xh_px");

  // cost, price: above its floor (10 %), exactly at it, below it (its cost was raised), no cost
  const std::optional<std::int64_t> costs[] = {50000, 40000, 60000, std::nullopt};
  // In cents. With a floor of cost plus 10 %: 50000 gives 55000, under 68800; 40000 gives exactly
  // 44000; 60000 gives 66000, above 62000.
  const std::int64_t prices[] = {68800, 44000, 62000, 35000};
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const auto& p = picks[i];
    store::Statement st(db, "UPDATE game_accounts SET cost_cents = ?, price_cents = ?, created_at = ? WHERE rid = ?");
    if (costs[i]) st.bind(1, *costs[i]);
    else st.bind(1);
    // The accounts are 40 to 43 days old, well beyond the rule's wait of 7 days.
    store::bindAll(st, 2, prices[i], now - (40 + static_cast<std::int64_t>(i)) * kDay, p.rid);
    st.exec();
    // Clears what the account had, so that it ends up with exactly the two listings added below.
    exec(db, "DELETE FROM game_account_listings WHERE account_rid = ?", p.rid);
    int k = 0;
    const std::tuple<const char*, const char*, const json*> stores[] = {{"pangxie", "st_xh_px", &px},
                                                                        {"panzhi", "st_xh_pz", &pz}};
    for (auto [channel, store, dist] : stores) {
      inventory::ListingInput l;
      l.channelId = channel;
      l.storeId = store;
      l.state = "上架中";
      l.reviewResult = "审核通过";
      // The first account gets PX-P101 and PZ-P102. k is raised here, so the listing id further
      // down ends in the same number, -P1 or -P2. One side is made a std::string because comparing
      // two char pointers would compare addresses.
      l.goodsNo = std::string(channel == std::string("panzhi") ? "PZ-P" : "PX-P") + std::to_string(i + 1) + "0" +
                  std::to_string(++k);
      l.platformPrice = l.listingPrice = inventory::storeQuote(prices[i], *dist);
      l.extra = {{"listedAt", now - 30 * kDay}};
      inventory::addListing(db, kTenant, p.rid, p.id + "-P" + std::to_string(k), l, now - 30 * kDay);
    }
    // Names the same two channels as the loop above and has to change along with it.
    exec(db, "UPDATE game_accounts SET online_channels = ',pangxie,panzhi,' WHERE rid = ?", p.rid);
  }

  // The rule ran yesterday at 03:00 and took the first account down from 724.21. Seeded after
  // today's 03:00, today's turn counts as passed, as for a rule saved late.
  const std::int64_t today = localDay(now);
  const bool pastTime = ((now + kLocalOffset) % kDay) >= 3 * 3600;
  // Yesterday's day number times kDay is its local midnight in local seconds; taking off
  // kLocalOffset turns that into clock time, and three hours are added.
  const std::int64_t ranAt = (today - 1) * kDay - kLocalOffset + 3 * 3600;
  exec(db,
       "INSERT INTO pricing_rules (id, tenant_id, game_ids, tag_ids, basis, batch_type, wait_days, percent, "
       "min_profit_rate, run_time, run_minute, daily_limit, enabled, last_run_day, last_run_at, last_run_count, "
       "created_by, created_at, updated_at) VALUES ('pr_demo_wzry', ?, ?, '[]', 'stocked', 'oldest', 7, 500, 1000, "
       "'03:00', 180, 50, 1, ?, ?, 1, 'u_merchant', ?, ?)",
       std::string(kTenant), json({picks[0].gameId}).dump(), pastTime ? today : today - 1, ranAt, ranAt - 10 * kDay, ranAt - 10 * kDay);
  // Both quotes come from the account prices through storeQuote, so they follow the store's
  // settings as they are now.
  auto line = [&](const char* id, const char* name, const json& dist, std::int64_t from, std::int64_t to) {
    return json{{"storeId", id},
                {"storeName", name},
                {"oldQuote", inventory::formatCents(inventory::storeQuote(from, dist))},
                {"newQuote", inventory::formatCents(inventory::storeQuote(to, dist))},
                {"error", ""}};
  };
  auto log = [&](const Pick& p, std::int64_t from, std::int64_t to, const char* source, const char* who,
                 std::int64_t at) {
    const json stores = {line("st_xh_px", "星河旗舰店", px, from, to), line("st_xh_pz", "星河盼之店", pz, from, to)};
    exec(db,
         "INSERT INTO pricing_logs (tenant_id, account_rid, number, game_name, old_price_cents, new_price_cents, "
         "stores, source, source_id, operator, created_at) VALUES (?, ?, ?, (SELECT name FROM games WHERE id = ?), ?, "
         "?, ?, ?, '', ?, ?)",
         std::string(kTenant), p.rid, p.number, p.gameId, from, to, stores.dump(), std::string(source), std::string(who),
         at);
  };
  // The rule's 5 % off 72421 is 68799.95, rounded to 68800, the price set for this account above.
  // This one entry matches the rule's last run count of 1.
  log(picks[0], 72421, 68800, "rule", "系统", ranAt);
  exec(db,
       "INSERT INTO pricing_marks (account_rid, last_cut_at, last_cut_day) VALUES (?, ?, ?)", picks[0].rid, ranAt,
       today - 1);
  // More than a year ago: a batch and the rule's first cuts, out of the date range's reach
  log(picks[1], 48000, 46000, "batch", "星河管理员", now - 400 * kDay);
  // The two cuts of 2000 join up, 48000 to 46000 to 44000, and end at the account's present price.
  // The next entry likewise ends at 62000, the price of the third account.
  log(picks[1], 46000, 44000, "batch", "星河管理员", now - 399 * kDay);
  log(picks[2], 65000, 62000, "rule", "系统", now - 380 * kDay);
}

}  // namespace qc::pricing
