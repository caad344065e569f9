// Demo account issues of 星河数码: one or more of every type, a few settled with their history,
// the sync findings in the own-sync scope of `multi` (whoever signs in as `merchant` is not met
// by the prompt of a sync it never started).
#include "app/app.h"
#include "inventory/accounts.h"
#include "inventory/issues_parts.h"
#include "inventory/issues_sync.h"
#include "inventory/states.h"
#include "util/clock.h"

namespace qc::inventory {

using store::exec;
using store::query;
using namespace issues;

namespace {

// Fills one demo tenant with account issues by first altering a few stock accounts so that they
// lack facts or share a login, then running the stock detection over them. The other findings are
// raised by hand through raiseIssue and tied to real listings where enough exist. Two of them are
// settled afterwards through resolve, which gives them a history. Times are set back from the
// seed's now, so that edits and raising come before settling. Steps whose demo accounts are not
// there are skipped.
constexpr const char* kTenant = "t_xinghe";
constexpr std::int64_t kDay = 86400;

// The listed account with a sync-store listing the sync findings hang on.
struct Listed {
  std::string accountId, listingId, login, goodsNo, storeName;
};
// Picks up to n normal accounts with both a login and a goods number in the one demo store. The
// order by account number keeps the choice the same for the same stock.
std::vector<Listed> listedAccounts(store::Db& db, int n) {
  std::vector<Listed> out;
  auto st = query(db,
                  "SELECT a.id, l.id, a.login_account, l.goods_no FROM game_account_listings l JOIN game_accounts a ON "
                  "a.rid = l.account_rid WHERE l.tenant_id = ? AND l.store_id = 'st_xh_px' AND l.goods_no <> '' AND "
                  "a.login_account <> '' AND a.account_status = '正常' ORDER BY a.number LIMIT ?",
                  std::string(kTenant), n);
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                   st.getColumn(3).getString(), "星河旗舰店"});
  return out;
}

}  // namespace

void seedIssues(app::SeedContext& ctx) {
  auto& db = ctx.db();
  // The one clock for the whole seed: stock edits and raising lie 7 days back, the two settlements
  // 6 and 5 days back.
  const std::int64_t now = ctx.now();
  // From the demo stock: a synchronised account (no cost) that shares the login of an account with
  // its cost, one synchronised account without its time either, and one without only its time.
  auto ids = [&](const std::string& where) {
    std::vector<std::string> out;
    auto st = query(db, "SELECT a.id FROM game_accounts a WHERE a.tenant_id = ? AND " + states::heldForDuplicateCheckSql("a.") +
                            " AND " + where + " ORDER BY a.number",
                    std::string(kTenant));
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
  };
  // The order by number makes positions 0 and 1 stable picks; two accounts are needed because each
  // gets a different gap.
  const auto synced = ids("a.data_source = 'sync' AND a.status IN ('已上架', '出售中')");
  if (synced.size() >= 2) {
    auto twin = loadAccount(db, kTenant, synced[0]);
    // The account to share a login with must be in the twin's game. Logins containing "repeat" or
    // "shared" are passed over.
    auto owner = ids("a.data_source = 'manual' AND a.cost_cents IS NOT NULL AND a.login_account <> '' AND a.login_account "
                     "NOT LIKE '%repeat%' AND a.login_account NOT LIKE '%shared%' AND a.game_id = '" + twin->record.gameId + "'");
    if (!owner.empty()) {
      const auto first = loadAccount(db, kTenant, owner.front());
      // Taking over the login makes the two accounts look like one account entered twice, and the
      // time is cleared as well, so the twin lacks both cost and time.
      twin->record.loginAccount = first->record.loginAccount;
      twin->record.acquiredAt.reset();
      updateColumns(db, twin->rid, twin->record, {"login_account", "acquired_at"}, now - 7 * kDay);
      // The login changed, so the account is indexed again from the updated record. The other
      // edits here clear only a time and do without this.
      reindexAccount(db, twin->record, twin->rid);
    }
    auto bare = loadAccount(db, kTenant, synced[1]);
    bare->record.acquiredAt.reset();
    updateColumns(db, bare->rid, bare->record, {"acquired_at"}, now - 7 * kDay);
  }
  // This account keeps its cost and loses only its time, which gives a gap of one field instead of
  // two.
  const auto fromCs = ids("a.data_source = 'cs' AND a.cost_cents IS NOT NULL");
  if (!fromCs.empty()) {
    auto late = loadAccount(db, kTenant, fromCs.front());
    late->record.acquiredAt.reset();
    updateColumns(db, late->rid, late->record, {"acquired_at"}, now - 7 * kDay);
  }

  std::string syncTask;
  {
    // The oldest account sync of the tenant stands as the origin of the findings. If there is
    // none, syncTask stays empty and the findings belong to no sync.
    auto t = query(db, "SELECT id FROM platform_tasks WHERE tenant_id = ? AND type = '同步账号' ORDER BY created_at LIMIT 1",
                   std::string(kTenant));
    if (t.executeStep()) syncTask = t.getColumn(0).getString();
  }
  if (!syncTask.empty()) noteSyncStarter(db, kTenant, syncTask, "u_multi");
  // Has to follow the edits above, which create the gaps and the shared login.
  detectStockIssues(db, kTenant, now - 7 * kDay);

  const auto listed = listedAccounts(db, 4);
  auto origin = [&](const Listed& l) {
    return json{{"channel", "pangxie"}, {"channelName", "螃蟹"},  {"storeName", l.storeName}, {"externalId", l.goodsNo},
                {"externalCode", l.goodsNo}, {"listingId", l.listingId}, {"gameId", "g_wzry"}};
  };
  // Goes through raiseIssue like a real finding, so the columns and the account's marks are filled
  // the same way. The starter is given only along with a task; without one, the sync scopes match
  // none of these issues.
  auto raise = [&](const std::string& account, const std::string& type, json data, const std::string& dedupe) {
    return raiseIssue(db,
                      {.tenantId = kTenant, .accountId = account, .type = type, .data = std::move(data),
                       .syncTaskId = syncTask, .startedBy = syncTask.empty() ? "" : "u_multi", .dedupeKey = dedupe},
                      now - 7 * kDay);
  };
  // The block uses positions 0 to 3, one account per open finding, so it runs only with all four.
  if (listed.size() >= 4) {
    json conflict = origin(listed[0]);
    conflict.update({{"field", "loginAccount"}, {"fieldLabel", "游戏账号"}, {"localValue", listed[0].login},
                     {"sourceValue", listed[0].login + "-px"}, {"platformStatus", "上架中"}});
    // The key joins the listing and the field, so conflicts over different fields of one listing
    // are separate issues.
    raise(listed[0].accountId, "信息冲突", conflict, listed[0].listingId + ":loginAccount");
    json price = origin(listed[1]);
    price.update({{"storeId", "st_xh_px"}, {"platformStatus", "上架中"}, {"platformPrice", "580.00"},
                  {"targetPrice", "560.00"}, {"failReason", "平台返回：商品审核中，暂不能改价"}});
    // keyed by its store, as the price pushes raise and close theirs
    raise(listed[1].accountId, "改价未同步", price, "st_xh_px");
    json relisted = origin(listed[2]);
    // Withdrawn 9 days ago and raised 7 days ago, so the product was found on sale after it had
    // been taken down.
    relisted.update({{"platformStatus", "上架中"}, {"withdrawnAt", util::isoTime(now - 9 * kDay)}, {"withdrawReason", "改价下架"}});
    raise(listed[2].accountId, "撤下后在售", relisted, listed[2].listingId + ":demo");
    // One account on sale in two shops of the same channel: the first entry is a known listing,
    // the second has an empty listingId. The issue is keyed by the channel, since it covers more
    // than one listing.
    json shops = {{"channel", "pangxie"}, {"channelName", "螃蟹"}, {"gameId", "g_wzry"},
                  {"listings", json::array({{{"listingId", listed[3].listingId}, {"storeName", "星河旗舰店"},
                                             {"externalCode", listed[3].goodsNo}, {"externalId", listed[3].goodsNo},
                                             {"syncStatus", "上架中"}, {"listingPrice", "720.00"}},
                                            {{"listingId", ""}, {"storeName", "个人号小铺"}, {"externalCode", "PX8812003"},
                                             {"externalId", "PX8812003"}, {"syncStatus", "上架中"}, {"listingPrice", "700.00"}}})}};
    raise(listed[3].accountId, "多店在售", shops, "pangxie");
    // settled earlier, with their history
    json kept = origin(listed[1]);
    // Sits on the same account as the price issue above, but with another type and key, so both
    // exist side by side.
    kept.update({{"field", "acquiredAt"}, {"fieldLabel", "真实入库时间"}, {"localValue", util::isoTime(now - 30 * kDay)},
                 {"sourceValue", util::isoTime(now - 28 * kDay)}});
    const std::string id = raise(listed[1].accountId, "信息冲突", kept, listed[1].listingId + ":acquiredAt");
    // An action other than "auto" marks the issue as settled by a person, so raising the same key
    // with the same source value will not open it again.
    if (auto i = load(db, kTenant, id)) resolve(db, *i, kDone, "keep", "保留本地数据", "王海", "以收号记录为准", now - 6 * kDay);
  }
  json product = {{"channel", "pangxie"}, {"channelName", "螃蟹"}, {"storeName", "星河旗舰店"}, {"storeId", "st_xh_px"},
                  {"externalId", "PX9000001"}, {"externalCode", "XH-7781"}, {"platformStatus", "上架中"},
                  {"sourceKind", "platform"}, {"gameId", "g_wzry"}, {"gameName", "王者荣耀"},
                  {"source", {{"code", "XH-7781"}, {"gameAccount", ""}, {"price", "680.00"},
                              {"title", "V8 全英雄 旧库存"}, {"status", "上架中"}}},
                  {"reason", "未匹配到本地账号"},
                  {"candidates", json::array()}};
  // A product matched to no account is raised with an empty account id, so no account is marked,
  // and its key is the store plus the product id.
  raise("", "待关联", product, "st_xh_px:PX9000001");
  json ignored = product;
  // The copy needs its own product id, matching the key below, or it would show the same product
  // as the issue before it.
  ignored["externalId"] = ignored["externalCode"] = "PX9000002";
  ignored["candidates"] = json::array();
  ignored["reason"] = "未匹配到本地账号";
  const std::string gone = raise("", "待关联", ignored, "st_xh_px:PX9000002");
  // Ends as ignored rather than done; the list route shows both under "done".
  if (auto i = load(db, kTenant, gone)) resolve(db, *i, kIgnored, "ignore", "暂不处理", "王海", "", now - 5 * kDay);
}

}  // namespace qc::inventory
