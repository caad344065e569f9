// Finding issues: what a store sync reads from the platform, and the stock-wide checks for
// duplicates and accounts lacking their cost or stock-in time.
#include <map>
#include <set>

#include "inventory/issues_parts.h"
#include "inventory/issues_sync.h"
#include "inventory/money.h"
#include "inventory/states.h"
#include "util/clock.h"

namespace qc::inventory {

using store::exec;
using store::query;

namespace {

// Where a finding comes from, resolved once per sync call and copied into the issues raised. Each
// string stays empty when its row is not found.
struct Origin {
  std::string channel, channelName, storeName, startedBy;
};

// Two independent lookups: the store row gives the platform and display names, the starter row
// gives the user. Either may be missing without failing the other.
Origin originOf(store::Db& db, const SyncRun& run) {
  Origin o;
  // Names fall back step by step, and NULLIF turns an empty string into NULL so that COALESCE
  // moves past it. A store with name '' and notes 'Shop 2' is shown as 'Shop 2'; with both empty,
  // the platform's name is used, then the channel code.
  auto s = query(db,
                 "SELECT s.channel_code, COALESCE(p.name, s.channel_code), COALESCE(NULLIF(s.store_name, ''), "
                 "NULLIF(s.notes, ''), p.name, s.channel_code) FROM channel_accounts s LEFT JOIN trading_platforms p ON "
                 "p.id = s.channel_code WHERE s.tenant_id = ? AND s.id = ?",
                 run.tenantId, run.storeId);
  if (s.executeStep()) {
    o.channel = s.getColumn(0).getString();
    o.channelName = s.getColumn(1).getString();
    o.storeName = s.getColumn(2).getString();
  }
  auto u = query(db, "SELECT user_id FROM account_sync_starters WHERE tenant_id = ? AND task_id = ?", run.tenantId,
                 run.taskId);
  if (u.executeStep()) o.startedBy = u.getColumn(0).getString();
  return o;
}

// What the platform says of a product beyond the list (the login it was published with).
json factsOf(store::Db& db, const SyncRun& run, const std::string& productId) {
  auto st = query(db,
                  "SELECT facts FROM account_sync_product_facts WHERE tenant_id = ? AND store_id = ? AND product_id = ?",
                  run.tenantId, run.storeId, productId);
  if (!st.executeStep()) return json::object();
  // With exceptions switched off, malformed text yields a discarded value instead of throwing.
  // That value is not an object, so it becomes {} below, and callers can use value() with a
  // default without checking the type first.
  json j = json::parse(st.getColumn(0).getString(), nullptr, false);
  return j.is_object() ? j : json::object();
}

// Takes the platform's own status text, matched exactly. A finished sale counts too, so a
// withdrawn listing that has sold on the platform is still reported by noteMatchedProduct.
bool onSale(const std::string& platformStatus) {
  return platformStatus == "上架中" || platformStatus == "审核通过" || platformStatus == "交易中" || platformStatus == "已出售";
}

// The fields shared by the issues about a single product; callers add their own keys on top. A
// product without a code shows its platform id as externalCode, so that field is empty only if
// both are.
json product(const Origin& o, const SyncedProduct& p) {
  return {{"channel", o.channel},   {"channelName", o.channelName}, {"storeName", o.storeName},
          {"externalId", p.productId}, {"externalCode", p.code.empty() ? p.productId : p.code},
          {"platformStatus", p.status}};
}

// Accepts either the name or the id of a game, the lowest id winning when several rows match. An
// empty result means unknown, which the candidate search treats as "do not filter by game".
std::string gameIdByName(store::Db& db, const std::string& name) {
  if (name.empty()) return "";
  auto g = query(db, "SELECT id FROM games WHERE name = ? OR id = ? ORDER BY id LIMIT 1", name, name);
  return g.executeStep() ? g.getColumn(0).getString() : "";
}

}  // namespace

// Keeps one user per tenant and task, a later call replacing the earlier one. It has to run before
// findings of the task are raised, because originOf reads this row at that moment and otherwise
// leaves startedBy empty.
void noteSyncStarter(store::Db& db, const std::string& tenantId, const std::string& taskId, const std::string& userId) {
  exec(db,
       "INSERT INTO account_sync_starters (tenant_id, task_id, user_id) VALUES (?, ?, ?) ON CONFLICT (tenant_id, "
       "task_id) DO UPDATE SET user_id = excluded.user_id",
       tenantId, taskId, userId);
}

// Raises an issue with no account attached, carrying the product's source values and the local
// accounts it might belong to. Nothing is linked here; the candidates are only stored in the issue
// data.
void noteUnmatchedProduct(store::Db& db, const SyncRun& run, const SyncedProduct& p) {
  const Origin o = originOf(db, run);
  const json facts = factsOf(db, run, p.productId);
  const std::string login = facts.value("loginAccount", "");
  const std::string gameId = gameIdByName(db, p.game);
  json data = product(o, p);
  data["sourceKind"] = "platform";
  data["storeId"] = run.storeId;
  // A missing price is stored as null, which keeps it distinct from a price of zero.
  data["source"] = {{"code", p.code.empty() ? p.productId : p.code},
                    {"gameAccount", login},
                    {"price", p.priceCents ? json(formatCents(*p.priceCents)) : json(nullptr)},
                    {"title", p.title},
                    {"status", p.status}};
  // The id may be empty while the name is kept as the platform gave it, so a game unknown locally
  // still appears in the issue.
  data["gameId"] = gameId;
  data["gameName"] = p.game;
  json candidates = json::array();
  // An account qualifies by login or by merchant code. The "? <> ''" guards stop an empty login or
  // code from matching accounts whose own column is empty. The game narrows only the login branch,
  // and only when known: login 'u1' with an unknown game finds 'u1' in every game of the tenant.
  // Void accounts are left out, and the oldest ten are kept.
  auto c = query(db,
                 "SELECT id, number FROM game_accounts WHERE tenant_id = ? AND ((? <> '' AND login_account = ? AND (? = "
                 "'' OR game_id = ?)) OR (? <> '' AND number = ?)) AND account_status <> '作废号' ORDER BY created_at "
                 "LIMIT 10",
                 run.tenantId, login, login, gameId, gameId, p.merchantCode, p.merchantCode);
  // The basis is worked out again from the row, as the query does not say which branch matched. If
  // both did, the merchant code is the one named.
  while (c.executeStep())
    candidates.push_back({{"accountId", c.getColumn(0).getString()},
                          {"number", c.getColumn(1).getString()},
                          {"basis", c.getColumn(1).getString() == p.merchantCode ? "商家编码相同" : "游戏账号相同"}});
  data["candidates"] = candidates;
  data["reason"] = candidates.empty() ? "未匹配到本地账号" : "匹配不唯一，需人工确认";
  raiseIssue(db,
             {.tenantId = run.tenantId, .accountId = "", .type = "待关联", .data = data, .syncTaskId = run.taskId,
              .startedBy = o.startedBy, .dedupeKey = run.storeId + ":" + p.productId},
             run.now);
}

// Checks a product already tied to a listing for two independent problems: a differing login and
// being on sale after withdrawal. Both can be raised in one call, but only the second makes the
// result true; a login conflict alone returns false.
bool noteMatchedProduct(store::Db& db, const SyncRun& run, const std::string& listingId, const SyncedProduct& p) {
  auto l = query(db,
                 "SELECT a.id, a.login_account, a.game_id, l.state, l.withdrawn_at, l.withdraw_reason FROM "
                 "game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE l.tenant_id = ? AND l.id = ?",
                 run.tenantId, listingId);
  // The inner join also requires the listing's account, so an unknown listing or one without its
  // account row raises nothing.
  if (!l.executeStep()) return false;
  const std::string accountId = l.getColumn(0).getString(), login = l.getColumn(1).getString(),
                    gameId = l.getColumn(2).getString();
  // Both the state and the timestamp are required, since the timestamp goes into the issue data
  // and its key.
  const bool withdrawn = l.getColumn(3).getString() == "已撤下" && !l.getColumn(4).isNull();
  const std::int64_t withdrawnAt = withdrawn ? l.getColumn(4).getInt64() : 0;
  const std::string withdrawReason = l.getColumn(5).getString();
  const Origin o = originOf(db, run);
  const json facts = factsOf(db, run, p.productId);
  const std::string platformLogin = facts.value("loginAccount", "");
  // An empty platform login means the facts hold none, so it is not treated as a difference. The
  // key names the listing and the field but not the value, so it stays the same if the platform's
  // login changes again.
  if (!platformLogin.empty() && platformLogin != login) {
    json data = product(o, p);
    data.update({{"listingId", listingId},
                 {"gameId", gameId},
                 {"field", "loginAccount"},
                 {"fieldLabel", "游戏账号"},
                 {"localValue", login},
                 {"sourceValue", platformLogin}});
    raiseIssue(db,
               {.tenantId = run.tenantId, .accountId = accountId, .type = "信息冲突", .data = data,
                .syncTaskId = run.taskId, .startedBy = o.startedBy, .dedupeKey = listingId + ":loginAccount"},
               run.now);
  }
  if (withdrawn && onSale(p.status)) {
    json data = product(o, p);
    data.update({{"listingId", listingId},
                 {"gameId", gameId},
                 {"withdrawnAt", util::isoTime(withdrawnAt)},
                 {"withdrawReason", withdrawReason}});
    // The withdrawal time is part of the key: a listing put back and withdrawn again later gets a
    // different key from the first withdrawal.
    raiseIssue(db,
               {.tenantId = run.tenantId, .accountId = accountId, .type = "撤下后在售", .data = data,
                .syncTaskId = run.taskId, .startedBy = o.startedBy,
                .dedupeKey = listingId + ":" + std::to_string(withdrawnAt)},
               run.now);
    return true;
  }
  return false;
}

void afterStoreSync(store::Db& db, const SyncRun& run) {
  const Origin o = originOf(db, run);
  // Accounts of this store that are on sale in another store of the same platform too.
  std::map<std::string, std::pair<std::string, json>> byAccount;  // account → (game, listings)
  // The subquery picks accounts having any listing in the synced store, whatever its state; the
  // outer query then reads their live listings across all stores of the platform. Restricting the
  // outer query to this store would hide the very stores being compared.
  auto st = query(db,
                  "SELECT a.id, a.game_id, l.id, COALESCE(NULLIF(s.store_name, ''), NULLIF(s.notes, ''), l.store_id), "
                  "l.external_code, l.goods_no, l.sync_status, l.listing_price_cents, l.store_id FROM "
                  "game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid LEFT JOIN channel_accounts s ON "
                  "s.tenant_id = l.tenant_id AND s.id = l.store_id WHERE l.tenant_id = ? AND l.channel_id = ? AND "
                  "l.withdrawn_at IS NULL AND l.unlinked_at IS NULL AND l.goods_no <> '' AND l.state IN ('上架中', "
                  "'审核通过', '交易中') AND l.account_rid IN (SELECT account_rid FROM game_account_listings WHERE tenant_id = ? AND "
                  "store_id = ?) ORDER BY a.id, l.created_at",
                  run.tenantId, o.channel, run.tenantId, run.storeId);
  // Distinct store ids per account. Ids are used because two stores may share a display name, and
  // a set because several listings in one store count once: S1, S1 gives 1 and is skipped below,
  // S1, S2 gives 2 and is reported.
  std::map<std::string, std::set<std::string>> stores;
  while (st.executeStep()) {
    const std::string account = st.getColumn(0).getString();
    auto& entry = byAccount[account];
    entry.first = st.getColumn(1).getString();
    if (!entry.second.is_array()) entry.second = json::array();
    entry.second.push_back({{"listingId", st.getColumn(2).getString()},
                            {"storeName", st.getColumn(3).getString()},
                            {"externalCode", st.getColumn(4).getString()},
                            {"externalId", st.getColumn(5).getString()},
                            {"syncStatus", st.getColumn(6).getString()},
                            {"listingPrice", st.getColumn(7).isNull() ? json(nullptr)
                                                                       : json(formatCents(st.getColumn(7).getInt64()))}});
    stores[account].insert(st.getColumn(8).getString());
  }
  for (auto& [account, entry] : byAccount) {
    if (stores[account].size() < 2) continue;
    json data = {{"channel", o.channel}, {"channelName", o.channelName}, {"gameId", entry.first}, {"listings", entry.second}};
    // Keyed by platform alone beside the account, so another store joining the list does not
    // change the key.
    raiseIssue(db,
               {.tenantId = run.tenantId, .accountId = account, .type = "多店在售", .data = data, .syncTaskId = run.taskId,
                .startedBy = o.startedBy, .dedupeKey = o.channel},
               run.now);
  }
  // Runs over the tenant's whole stock, not just the accounts of the synced store.
  detectStockIssues(db, run.tenantId, run.now);
}

void detectStockIssues(store::Db& db, const std::string& tenantId, std::int64_t now) {
  // Several accounts holding one game login (a login sold and bought again is a new cycle, not a
  // duplicate; a login a platform answered masked says nothing).
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> groups;
  {
    // The same condition rendered twice: bare column names for the grouped subquery, and the "a."
    // prefix for the outer query.
    const std::string held = states::heldForDuplicateCheckSql(), heldA = states::heldForDuplicateCheckSql("a.");
    // The subquery finds game and login pairs held more than once, and the join brings back their
    // accounts. Tenant and held state are tested again outside because the join matches on game
    // and login only and would otherwise pull in other tenants' accounts and ones no longer held.
    auto st = query(db,
                    "SELECT a.game_id, a.login_account, a.id FROM game_accounts a JOIN (SELECT game_id, login_account FROM "
                    "game_accounts WHERE tenant_id = ? AND login_account <> '' AND login_account NOT LIKE '%***%' AND " + held + " GROUP BY game_id, "
                    "login_account HAVING COUNT(*) > 1) d ON d.game_id = a.game_id AND d.login_account = a.login_account "
                    "WHERE a.tenant_id = ? AND " + heldA + " ORDER BY a.created_at, a.id",
                    tenantId, tenantId);
    while (st.executeStep())
      groups[{st.getColumn(0).getString(), st.getColumn(1).getString()}].push_back(st.getColumn(2).getString());
  }
  // The issue is attached to the oldest account of the group. Rows come ordered by creation time
  // and id, so an unchanged group always builds the same key, for example "A1,A2".
  for (auto& [key, ids] : groups) {
    std::string members;
    for (auto& id : ids) members += (members.empty() ? "" : ",") + id;
    json data = {{"gameId", key.first}, {"accountIds", ids}, {"basis", "同游戏、同游戏账号"}};
    // keyed by the group's members: a changed group is a new finding
    raiseIssue(db, {.tenantId = tenantId, .accountId = ids.front(), .type = "疑似重复", .data = data, .dedupeKey = members},
               now);
  }
  // Accounts in stock without their cost or stock-in time.
  auto st = query(db,
                  "SELECT a.id, a.game_id, CASE WHEN a.cost_cents IS NULL THEN 1 ELSE 0 END, CASE WHEN a.acquired_at IS NULL "
                  "THEN 1 ELSE 0 END, (SELECT MIN(COALESCE(l.listed_at, "
                  "l.created_at)) FROM game_account_listings l WHERE l.account_rid = a.rid AND l.goods_no <> '') FROM game_accounts a "
                  "WHERE a.tenant_id = ? AND a.account_status <> '作废号' AND (a.cost_cents IS NULL OR a.acquired_at IS "
                  "NULL)",
                  tenantId);
  // One account's gaps, gathered before anything is raised, so the query is no longer being
  // stepped while issues are written.
  struct Lacking {
    std::string id, game;
    json fields, recommend;
  };
  std::vector<Lacking> lacking;
  while (st.executeStep()) {
    Lacking l{st.getColumn(0).getString(), st.getColumn(1).getString(), json::array(), json(nullptr)};
    if (st.getColumn(3).getInt64() != 0) l.fields.push_back("acquiredAt");
    if (st.getColumn(2).getInt64() != 0) l.fields.push_back("costPrice");
    // A stock-in time is suggested only if it is missing and the account has a listing with a
    // goods number; the earliest such listing counts, by listed time or else creation time.
    // Listings at 500 and 300 suggest 300. An account lacking only its cost keeps recommend as
    // null.
    if (!st.getColumn(4).isNull() && st.getColumn(3).getInt64() != 0)
      l.recommend = {{"acquiredAt", util::isoTime(st.getColumn(4).getInt64())}, {"acquiredAtSource", "platform-shelved"}};
    lacking.push_back(std::move(l));
  }
  // Both gaps go into one issue per account, with no dedupeKey passed.
  for (auto& l : lacking)
    raiseIssue(db,
               {.tenantId = tenantId, .accountId = l.id, .type = "待补录",
                .data = {{"gameId", l.game}, {"fields", l.fields}, {"recommend", l.recommend}}},
               now);
}

}  // namespace qc::inventory
