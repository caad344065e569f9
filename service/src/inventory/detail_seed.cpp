// Demo accounts of 星河数码 whose listings stand in the situations the account detail shows:
// QR authorisation (screenshot publish, 盼之 log-in, a granted verification), manual platform
// steps, a timed-out publish query, failed pushes, rejections, a sale with a withdrawal pending
// and a failed re-listing.
#include "inventory/listings.h"
#include "inventory/seed.h"
#include "util/clock.h"

namespace qc::inventory {

using store::exec;
using store::query;

namespace {

// A small PNG standing in for a platform's QR code.
constexpr const char* kQr =
    "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAABAAAAAQAQAAAAA3iMLMAAAAMklEQVR42mP4z8DAwPCfgYGB4T8DAwPDfwYGBob/DAwM"
    "DP8ZGBgY/jMwMDD8Z2BgYPgPAOeyD/Hzuv2cAAAAAElFTkSuQmCC";

struct Pick {
  std::int64_t rid = 0;
  std::string id;
};

std::vector<Pick> accounts(store::Db& db, const char* status, int n) {
  std::vector<Pick> out;
  auto st = query(db,
                  "SELECT rid, id FROM game_accounts WHERE tenant_id = 't_xinghe' AND status = ? AND account_status = "
                  "'正常' AND recovery_status <> '回收中' AND data_source = 'manual' AND EXISTS (SELECT 1 FROM "
                  "game_account_credentials c WHERE c.account_rid = game_accounts.rid) ORDER BY number",
                  std::string(status));
  while (st.executeStep() && static_cast<int>(out.size()) < n) out.push_back({st.getColumn(0).getInt64(), st.getColumn(1).getString()});
  return out;
}

ListingInput listing(const char* channel, const char* store, const char* state, std::string goodsNo, json extra) {
  ListingInput l;
  l.channelId = channel;
  l.storeId = store;  // a demo store of channels
  l.state = state;
  l.goodsNo = std::move(goodsNo);
  l.extra = std::move(extra);
  const std::string st = state;
  if (st == "上架中" || st == "交易中" || st == "待发布") l.reviewResult = "审核通过";
  return l;
}

}  // namespace

void seedListingSituations(store::Db& db, std::int64_t now) {
  const auto iso = [](std::int64_t t) { return util::isoTime(t); };
  const auto listed = accounts(db, "已上架", 4);
  const auto selling = accounts(db, "出售中", 1);
  if (listed.size() < 4 || selling.empty()) return;
  auto replace = [&](const Pick& a, const std::vector<std::pair<ListingInput, std::int64_t>>& ls) {
    exec(db, "DELETE FROM game_account_listings WHERE account_rid = ?", a.rid);
    int k = 0;
    for (auto& [l, age] : ls) addListing(db, "t_xinghe", a.rid, a.id + "-L" + std::to_string(++k), l, now - age);
    indexSearch(db, a.rid);  // the product numbers are searched for
    // the account's price stands in for the store quote until the stores are linked; the
    // platform shows it once the product is on sale
    exec(db,
         "UPDATE game_account_listings SET listing_price_cents = (SELECT price_cents FROM game_accounts WHERE rid = ?), "
         "platform_price_cents = CASE WHEN sync_status IN ('上架中', '交易中') THEN (SELECT price_cents FROM "
         "game_accounts WHERE rid = ?) ELSE NULL END WHERE account_rid = ? AND withdrawn_at IS NULL",
         a.rid, a.rid, a.rid);
  };
  const std::int64_t h = 3600;

  // Waiting for QR log-ins: a screenshot publish on 螃蟹, 盼之 asking to log in.
  replace(listed[0],
          {{listing("pangxie", "st_xh_px", "导入成功", "",
                    {{"auth", {{"kind", "publish"}, {"status", "待扫码"}, {"qrCode", kQr}, {"qrExpiresAt", iso(now + 600)},
                               {"qrPlatform", "手机QQ"}, {"message", "请用手机QQ扫码登录游戏"}, {"updatedAt", iso(now - 60)}}},
                     {"submittedAt", now - 2 * h}}),
            2 * h},
           {listing("panzhi", "st_xh_pz", "待发布", "PZ-D1001",
                    {{"publishStep", "授权上号"}, {"submittedAt", now - h}, {"lastSyncAt", now - 600}}),
            h}});
  // Verified on 螃蟹 five minutes ago, awaiting review; 盼之 wants a manual step; an older 螃蟹 listing
  // failed to list again.
  replace(listed[1],
          {{listing("pangxie", "st_xh_px", "重新上架失败", "PX-D2000",
                    {{"withdrawReason", "单独下架"}, {"relistError", "店铺登录已失效"}, {"submittedAt", now - 30 * h}}),
            30 * h},
           {listing("pangxie", "st_xh_px", "待审核", "PX-D2001",
                    {{"platformCanAuth", true}, {"lastSyncAt", now - 600},
                     {"auth", {{"kind", "verify"}, {"status", "授权成功"}, {"message", "验号完成"}, {"updatedAt", iso(now - 300)}}},
                     {"submittedAt", now - 3 * h}}),
            3 * h},
           {listing("panzhi", "st_xh_pz", "待发布", "PZ-D2002",
                    {{"publishStep", "人工处理"}, {"syncError", "平台要求补充资料"}, {"submittedAt", now - 2 * h}}),
            2 * h}});
  // On sale with figures; 盼之's publish query gave up; an earlier push to the store failed twice.
  replace(listed[2],
          {{listing("pangxie", "st_xh_px", "推送失败", "",
                    {{"pushError", "平台返回：商品标题含敏感词"},
                     {"lastFailure", {{"attempt", 2}, {"step", "提交商品"}, {"at", iso(now - 1800)}, {"message", "商品标题含敏感词"},
                                      {"request", "POST /goods/create"}, {"httpStatus", 400}, {"response", "{\"code\":4001}"},
                                      {"history", json::array({{{"attempt", 1}, {"step", "提交商品"}, {"at", iso(now - 3600)},
                                                                {"message", "连接超时"}, {"request", "POST /goods/create"},
                                                                {"response", ""}}})}}}}),
            2 * h},
           {listing("panzhi", "st_xh_pz", "待发布", "PZ-D3002",
                    {{"publishStep", "平台处理中"}, {"publishWatch", {{"status", "查询超时"}, {"message", "30 分钟内未查到发布结果"}}}}),
            4 * h},
           {listing("pangxie", "st_xh_px", "上架中", "PX-D3001",
                    {{"externalCode", "PX8K2Q"}, {"externalUrl", "https://pangxie.example.com/goods/PX-D3001"},
                     {"platformViews", 128}, {"platformFavorites", 9}, {"listedAt", now - 20 * h},
                     {"renovatedAt", now - 5 * h}, {"lastSyncAt", now - 900}, {"submittedAt", now - 21 * h}}),
            21 * h}});
  // Refused by the review.
  replace(listed[3], {{listing("pangxie", "st_xh_px", "审核被拒", "PX-D4001",
                               {{"rejectReason", "截图与描述不符"}, {"platformMessage", "请补充角色截图后重新提交"},
                                {"submittedAt", now - 6 * h}}),
                       6 * h}});
  // Being sold on 螃蟹: 盼之 still has to be withdrawn, and its automatic withdrawal failed.
  const Pick& s = selling[0];
  replace(s, {{listing("pangxie", "st_xh_px", "交易中", "PX-D5001",
                       {{"listedAt", now - 48 * h},
                        {"sale", {{"salePrice", "888.00"}, {"priceStatus", "待确认"}, {"orderNo", "PXO-20261201"},
                                  {"installment", false}, {"soldAt", iso(now - 5 * h)}, {"platformFee", "44.40"},
                                  {"insured", true}, {"insuranceFee", "20.00"}, {"insurancePayer", "买家"},
                                  {"orderNotes", "买家要求当天换绑"}, {"refunds", json::array()}}}}),
               50 * h},
              {listing("panzhi", "st_xh_pz", "上架中", "PZ-D5002",
                       {{"listedAt", now - 40 * h}, {"delistError", "店铺登录已失效"}, {"delistFailedAt", now - 4 * h}}),
               40 * h}});
  exec(db, "UPDATE game_accounts SET sale_listing_id = ?, sale_channel_id = 'pangxie' WHERE rid = ?", s.id + "-L1", s.rid);
}

}  // namespace qc::inventory
