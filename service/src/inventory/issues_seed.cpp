// Demo account issues of 星河数码: one or more of every type, a few settled with their history,
// the sync findings in the own-sync scope of `merchant`.
#include "app/app.h"
#include "inventory/accounts.h"
#include "inventory/issues_parts.h"
#include "inventory/issues_sync.h"
#include "util/clock.h"

namespace qc::inventory {

using store::exec;
using store::query;
using namespace issues;

namespace {

constexpr const char* kTenant = "t_xinghe";
constexpr std::int64_t kDay = 86400;

AccountInput demoAccount(const std::string& id, const std::string& number, std::int64_t created) {
  AccountInput a;
  a.id = id;
  a.tenantId = kTenant;
  a.number = number;
  a.createdBy = "u_merchant";
  a.gameId = "g_wzry";
  a.accountType = "AZQQ";
  a.serverId = "srv_wzry_qq1";
  a.realNameStatus = "可二次";
  a.createdAt = a.updatedAt = created;
  a.stockedAt = created;
  return a;
}

// The listed account with a sync-store listing the sync findings hang on.
struct Listed {
  std::string accountId, listingId, login, goodsNo, storeName;
};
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
  const std::int64_t now = ctx.now();
  const std::string key = ctx.app().credentialKey();
  // A pair bought under one login where only the first has its cost, and three accounts a sync
  // brought in without their time, their cost or both.
  auto d1 = demoAccount("acc_dup_1", nextNumber(db, kTenant), now - 20 * kDay);
  d1.loginAccount = "qq-dup-77";
  d1.cost = 42000;
  d1.price = 68000;
  d1.acquiredAt = now - 21 * kDay;
  auto d2 = demoAccount("acc_dup_2", nextNumber(db, kTenant), now - 3 * kDay);
  d2.loginAccount = "qq-dup-77";
  d2.dataSource = "sync";
  d2.syncSource = "pangxie";
  d2.price = 69000;
  d2.accountType = "AZWX";
  auto b1 = demoAccount("acc_fill_1", nextNumber(db, kTenant), now - 5 * kDay);
  b1.loginAccount = "qq-fill-01";
  b1.cost = 30000;
  b1.dataSource = "sync";
  b1.syncSource = "pangxie";
  b1.status = "已上架";
  b1.listings = {ListingInput{"pangxie", "st_xh_px", "上架中", "", "审核通过", "PX7700101", 50000, 50000,
                              {{"listedAt", now - 12 * kDay}, {"externalCode", "XH-0101"}}}};
  auto b2 = demoAccount("acc_fill_2", nextNumber(db, kTenant), now - 4 * kDay);
  b2.loginAccount = "qq-fill-02";
  b2.acquiredAt = now - 9 * kDay;
  auto b3 = demoAccount("acc_fill_3", nextNumber(db, kTenant), now - 2 * kDay);
  b3.loginAccount = "qq-fill-03";
  b3.dataSource = "sync";
  b3.syncSource = "panzhi";
  for (auto* a : {&d1, &d2, &b1, &b2, &b3}) insertAccount(db, *a, key);

  std::string syncTask;
  {
    auto t = query(db, "SELECT id FROM platform_tasks WHERE tenant_id = ? AND type = '同步账号' ORDER BY created_at LIMIT 1",
                   std::string(kTenant));
    if (t.executeStep()) syncTask = t.getColumn(0).getString();
  }
  if (!syncTask.empty()) noteSyncStarter(db, kTenant, syncTask, "u_merchant");
  detectStockIssues(db, kTenant, now - 7 * kDay);

  const auto listed = listedAccounts(db, 4);
  auto origin = [&](const Listed& l) {
    return json{{"channel", "pangxie"}, {"channelName", "螃蟹"},  {"storeName", l.storeName}, {"externalId", l.goodsNo},
                {"externalCode", l.goodsNo}, {"listingId", l.listingId}, {"gameId", "g_wzry"}};
  };
  auto raise = [&](const std::string& account, const std::string& type, json data, const std::string& dedupe) {
    return raiseIssue(db,
                      {.tenantId = kTenant, .accountId = account, .type = type, .data = std::move(data),
                       .syncTaskId = syncTask, .startedBy = syncTask.empty() ? "" : "u_merchant", .dedupeKey = dedupe},
                      now - 7 * kDay);
  };
  if (listed.size() >= 4) {
    json conflict = origin(listed[0]);
    conflict.update({{"field", "loginAccount"}, {"fieldLabel", "游戏账号"}, {"localValue", listed[0].login},
                     {"sourceValue", listed[0].login + "-px"}, {"platformStatus", "上架中"}});
    raise(listed[0].accountId, "信息冲突", conflict, listed[0].listingId + ":loginAccount");
    json price = origin(listed[1]);
    price.update({{"platformStatus", "上架中"}, {"platformPrice", "580.00"}, {"targetPrice", "560.00"},
                  {"failReason", "平台返回：商品审核中，暂不能改价"}});
    raise(listed[1].accountId, "改价未同步", price, listed[1].listingId);
    json relisted = origin(listed[2]);
    relisted.update({{"platformStatus", "上架中"}, {"withdrawnAt", util::isoTime(now - 9 * kDay)}, {"withdrawReason", "改价下架"}});
    raise(listed[2].accountId, "撤下后在售", relisted, listed[2].listingId + ":demo");
    json shops = {{"channel", "pangxie"}, {"channelName", "螃蟹"}, {"gameId", "g_wzry"},
                  {"listings", json::array({{{"listingId", listed[3].listingId}, {"storeName", "星河旗舰店"},
                                             {"externalCode", listed[3].goodsNo}, {"externalId", listed[3].goodsNo},
                                             {"syncStatus", "上架中"}, {"listingPrice", "720.00"}},
                                            {{"listingId", ""}, {"storeName", "个人号小铺"}, {"externalCode", "PX8812003"},
                                             {"externalId", "PX8812003"}, {"syncStatus", "上架中"}, {"listingPrice", "700.00"}}})}};
    raise(listed[3].accountId, "多店在售", shops, "pangxie");
    // settled earlier, with their history
    json kept = origin(listed[1]);
    kept.update({{"field", "acquiredAt"}, {"fieldLabel", "真实入库时间"}, {"localValue", util::isoTime(now - 30 * kDay)},
                 {"sourceValue", util::isoTime(now - 28 * kDay)}});
    const std::string id = raise(listed[1].accountId, "信息冲突", kept, listed[1].listingId + ":acquiredAt");
    if (auto i = load(db, kTenant, id)) resolve(db, *i, kDone, "keep", "保留本地数据", "王海", "以收号记录为准", now - 6 * kDay);
  }
  json product = {{"channel", "pangxie"}, {"channelName", "螃蟹"}, {"storeName", "星河旗舰店"}, {"storeId", "st_xh_px"},
                  {"externalId", "PX9000001"}, {"externalCode", "XH-7781"}, {"platformStatus", "上架中"},
                  {"sourceKind", "platform"}, {"gameId", "g_wzry"}, {"gameName", "王者荣耀"},
                  {"source", {{"code", "XH-7781"}, {"gameAccount", "qq-dup-77"}, {"price", "680.00"},
                              {"title", "V8 全英雄 旧库存"}, {"status", "上架中"}}},
                  {"reason", "匹配不唯一，需人工确认"},
                  {"candidates", json::array({{{"accountId", "acc_dup_1"}, {"number", d1.number}, {"basis", "游戏账号相同"}},
                                              {{"accountId", "acc_dup_2"}, {"number", d2.number}, {"basis", "游戏账号相同"}}})}};
  raise("", "待关联", product, "st_xh_px:PX9000001");
  json ignored = product;
  ignored["externalId"] = ignored["externalCode"] = "PX9000002";
  ignored["candidates"] = json::array();
  ignored["reason"] = "未匹配到本地账号";
  const std::string gone = raise("", "待关联", ignored, "st_xh_px:PX9000002");
  if (auto i = load(db, kTenant, gone)) resolve(db, *i, kIgnored, "ignore", "暂不处理", "王海", "", now - 5 * kDay);
}

}  // namespace qc::inventory
