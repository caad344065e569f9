/*
 * Fills the inventory with made-up stock, either a fixed demo set for two tenants or any number of
 * accounts for one tenant. Both ways read the tenant's members and dictionary entries into a
 * TenantShape, then build each account from a running index and a seeded generator and insert it.
 * The index decides the states through remainders, so rare cases turn up at known positions, while
 * the generator fills in the values. The caller has to set the creators before the first account
 * is built, and adding or removing a draw changes the values that follow for the same seed.
 */
#include "inventory/seed.h"

#include <cstdio>
#include <functional>

#include "util/clock.h"

#include "inventory/credentials.h"
#include "inventory/inventory.h"
#include "inventory/store.h"

namespace qc::inventory {

using store::exec;

namespace {

// A small deterministic generator: the same seed gives the same stock.
class Rng {
 public:
  // The added constant keeps the state from being zero for seed 0. A zero state would stay zero in
  // next(), as shifting and xoring zero gives zero.
  explicit Rng(std::uint64_t seed) : s_(seed * 6364136223846793005ULL + 1442695040888963407ULL) {}
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  // Gives 0 to n - 1, so 10 + below(51) lies between 10 and 60. n must be above zero, since it is
  // the divisor; for the same reason pick() needs a list that is not empty.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& v) { return v[static_cast<std::size_t>(below(static_cast<int>(v.size())))]; }

 private:
  std::uint64_t s_;
};

// What sets one game apart when stock is made up. An empty servers list leaves the account's
// server unset, and rebind gives each account of the game a rebind time instead of only some.
struct GameShape {
  std::string id;
  std::vector<std::string> types, servers;
  std::function<json(Rng&)> attributes;
  bool rebind = false;
};

// Built once and then shared, so references into it stay valid. The order matters: makeAccount
// uses the first games entries, and the demo stock takes three, so a game put in front of the last
// one changes the demo stock.
const std::vector<GameShape>& shapes() {
  static const std::vector<GameShape> g = {
      {"g_delta", {"AZQQ", "AZWX", "PGQQ", "PGWX"}, {},
       [](Rng& r) {
         json a = {{"def-delta-level", 10 + r.below(51)},
                   {"def-delta-rank", r.pick<std::string>({"def-delta-rank-gold", "def-delta-rank-platinum",
                                                           "def-delta-rank-diamond", "def-delta-rank-blackhawk",
                                                           "def-delta-rank-major", "def-delta-rank-general"})},
                   {"def-delta-hafcoin", 100 + r.below(9000)},
                   {"def-delta-banned", r.chance(10)}};
         json skins = json::array();
         for (auto s : {"def-delta-skins-op-redwolf", "def-delta-skins-op-wolf", "def-delta-skins-gun-ak",
                        "def-delta-skins-knife-gold"})
           if (r.chance(35)) skins.push_back(s);
         a["def-delta-skins"] = skins;
         return a;
       }},
      {"g_wzry", {"AZQQ", "AZWX", "PGQQ", "PGWX"}, {"srv_wzry_qq1", "srv_wzry_qq2", "srv_wzry_wx1", "srv_wzry_wx2"},
       [](Rng& r) {
         json a = {{"def-wzry-vip", r.below(11)},
                   {"def-wzry-rank", r.pick<std::string>({"def-wzry-rank-diamond", "def-wzry-rank-star",
                                                          "def-wzry-rank-king", "def-wzry-rank-glory"})},
                   {"def-wzry-heroes", 40 + r.below(80)},
                   {"def-wzry-skins", 20 + r.below(400)},
                   {"def-wzry-nick", r.pick<std::string>({"清风徐来", "峡谷之巅", "一念成神", "夜雨听风"})}};
         json legend = json::array();
         for (auto s : {"def-wzry-legend-libai-fenghuang", "def-wzry-legend-hanxin-wuxia", "def-wzry-legend-diaochan-yue"})
           if (r.chance(30)) legend.push_back(s);
         a["def-wzry-legend"] = legend;
         return a;
       }},
      {"g_mhxy", {"WYZH", "SJZH"}, {"srv_mhxy_dx1", "srv_mhxy_dx2", "srv_mhxy_lt1"},
       [](Rng& r) {
         return json{{"def-mhxy-school", r.pick<std::string>({"def-mhxy-school-dt", "def-mhxy-school-lg",
                                                              "def-mhxy-school-pt", "def-mhxy-school-hs"})},
                     {"def-mhxy-level", 69 + r.below(107)},
                     {"def-mhxy-score", 5000 + r.below(40000)}};
       },
       true},
      {"g_genshin", {"GF", "BF", "GJF"}, {"srv_ys_tkd", "srv_ys_sjs"},
       [](Rng& r) {
         json five = json::array();
         for (auto s : {"def-ys-five-venti", "def-ys-five-zhongli", "def-ys-five-raiden", "def-ys-five-nahida",
                        "def-ys-five-furina"})
           if (r.chance(40)) five.push_back(s);
         return json{{"def-ys-ar", 30 + r.below(31)}, {"def-ys-five", five}, {"def-ys-primo", r.below(20000)},
                     {"def-ys-initial", r.chance(20)}};
       }},
  };
  return g;
}

// The ids an account of this tenant may refer to. makeAccount copes with any of these lists being
// empty except creators, whose size it divides by.
struct TenantShape {
  std::string id;
  std::vector<std::string> creators, employees, channels, distribution, tags;
};

// Leaves creators empty for the caller to fill. Both queries are sorted because employees and
// distribution tags are picked by position, so another order would give the same account other
// ones.
TenantShape tenantShape(store::Db& db, const std::string& tenant) {
  TenantShape t;
  t.id = tenant;
  // Administrators are not employees: only members can be an account's recovery employee.
  auto members = store::query(
      db, "SELECT user_id FROM memberships WHERE tenant_id = ? AND is_admin = 0 ORDER BY created_at", tenant);
  while (members.executeStep()) t.employees.push_back(members.getColumn(0).getString());
  auto dict = store::query(db,
                           "SELECT type, id FROM dictionary_items WHERE tenant_id = ? AND enabled = 1 AND deleted_at IS "
                           "NULL ORDER BY created_at",
                           tenant);
  while (dict.executeStep()) {
    const std::string type = dict.getColumn(0).getString(), id = dict.getColumn(1).getString();
    if (type == "recovery_channel") t.channels.push_back(id);
    else if (type == "distribution_tag") t.distribution.push_back(id);
    else if (type == "account_tag") t.tags.push_back(id);
  }
  return t;
}

const std::vector<std::string> kFlow = {"待上架", "已上架", "出售中", "已售出", "售后中"};

// One account of the demo or generated stock; i decides the cases so every one of them occurs.
// games: how many of shapes() to use (the demo stock leaves 原神 to the catalogue's own examples).
AccountInput makeAccount(Rng& r, const TenantShape& t, std::int64_t i, const std::string& number, std::int64_t now,
                         std::int64_t games) {
  AccountInput a;
  const auto& g = shapes()[static_cast<std::size_t>(i % games)];
  // Drops the two characters of the "t_" prefix: tenant t_xinghe and number A00001 give
  // xinghe-A00001. The tenant id must have at least two characters, or substr throws.
  a.id = t.id.substr(2) + "-" + number;
  a.tenantId = t.id;
  a.number = number;
  // Dividing by 3 first keeps the creator for three accounts in a row, so the creator does not
  // simply follow the game and real name status, which go by i itself. With two creators, i 0 to 2
  // get the first and 3 to 5 the second.
  a.createdBy = t.creators[static_cast<std::size_t>(i / 3 % static_cast<std::int64_t>(t.creators.size()))];
  a.gameId = g.id;
  a.accountType = r.pick(g.types);
  if (!g.servers.empty()) a.serverId = r.pick(g.servers);
  a.uid = std::to_string(100000000 + r.below(900000000));
  a.loginAccount = (r.chance(50) ? "qq" : "wx") + std::to_string(10000000 + r.below(90000000));
  a.realNameStatus = std::vector<std::string>{"可二次", "不可二次", "包人脸"}[static_cast<std::size_t>(i % 3)];
  // 7 and 120 share no factor, so 120 accounts in a row fall on 120 different days: i = 0 lies 1
  // day back, i = 1 lies 8 and i = 18 lies 7, each plus up to a day.
  a.createdAt = now - 86400LL * (1 + (i * 7) % 120) - r.below(86400);
  a.updatedAt = a.createdAt + r.below(86400 * 5);
  // An account created a day or two ago could otherwise get an update time in the future.
  if (a.updatedAt > now) a.updatedAt = now;
  // Leaves some accounts without one or both of these times, so that each fallback of the stock
  // age occurs. i = 83 has neither (83 % 13 is 5, 83 % 19 is 7) and is left with its creation
  // time.
  if (i % 13 != 5) a.acquiredAt = a.createdAt - r.below(86400 * 3);
  if (i % 19 != 7) a.stockedAt = a.createdAt + 600;
  a.cost = (50 + r.below(3000)) * 100 + (r.chance(30) ? 50 : 0);
  a.price = *a.cost + (r.chance(10) ? -r.below(3000) * 10 : r.below(200000));
  if (i % 37 == 3) a.price.reset();
  a.negotiable = r.chance(40);
  if (r.chance(80)) a.boundPhone = "1" + std::to_string(3000000000LL + r.below(999999999));
  if (r.chance(60)) a.sellerPhone = "1" + std::to_string(5000000000LL + r.below(999999999));
  if (g.rebind || i % 15 == 0) a.rebindAt = now - 86400LL * r.below(60);
  if (!t.employees.empty()) a.recoveryEmployeeId = t.employees[static_cast<std::size_t>(i % static_cast<std::int64_t>(t.employees.size()))];
  if (!t.channels.empty()) a.recoveryChannelId = r.pick(t.channels);
  if (!t.distribution.empty() && i % 4 != 1) a.distributionTagId = t.distribution[static_cast<std::size_t>(i % static_cast<std::int64_t>(t.distribution.size()))];
  for (auto& tag : t.tags)
    if (r.chance(30)) a.tagIds.push_back(tag);
  a.attributes = g.attributes(r);
  // Fewer games than shapes() holds means demo stock. The value is removed after it was drawn, so
  // the draws that follow are the same either way, and for other games the key is absent and
  // nothing happens.
  if (games < static_cast<std::int64_t>(shapes().size())) a.attributes.erase("def-delta-banned");
  a.productTitle = "【" + number + "】" + std::vector<std::string>{"高配好号", "性价比首选", "满皮肤", "初始号可改绑"}[static_cast<std::size_t>(i % 4)];
  a.productDescription = "账号资料齐全，支持验号。";
  if (i % 6 == 0) a.notes = std::vector<std::string>{"号主急出", "已验号", "周末前上架", "价格可谈"}[static_cast<std::size_t>(i / 6 % 4)];
  // Four accounts in a row share a state and the cycle repeats after 20: i 0 to 3 are 待上架, 4 to 7
  // 已上架, 16 to 19 售后中. The 200 demo accounts hold 40 of each.
  a.status = kFlow[static_cast<std::size_t>((i / 4) % 5)];
  if (i % 17 == 2) {
    a.accountStatus = "问题号";
    a.problemReason = "号主疑似找回";
  } else if (i % 23 == 4) {
    a.accountStatus = "作废号";
    a.voidReason = "账号被封禁";
    if (i % 46 == 4) a.voidSource = "after-sale";
  } else if (i % 97 == 9) {
    a.accountStatus = "作废号";
    a.voidReason = "合并到其他账号";
    a.mergedInto = "merged";
  }
  if (i % 9 == 1 && (a.status == "待上架" || a.status == "已上架")) a.recoveryStatus = "回收中";
  else if (i % 31 == 8) {
    // returned to its owner: the recovery order 已退还 and the account voided with the reason 还号
    a.recoveryStatus = "已退还";
    a.accountStatus = "作废号";
    // An earlier case may have set these. i = 70 is first made a 问题号 (70 % 17 is 2) and then
    // returned (70 % 31 is 8), so the problem reason has to go.
    a.problemReason.clear();
    a.voidReason = "还号";
    a.voidSource = "return";
    a.mergedInto.clear();
  }
  // Settlements: none, partial, full and over.
  const std::string by = t.employees.empty() ? "system" : t.employees.front();
  // Remainders 0 and 4 leave the account unpaid. At a cost of 100000, case 1 pays 50000, case 2
  // pays 100000 and case 3 pays 101000 in two parts. The cost is read here, so this has to run
  // before synchronised accounts lose theirs.
  switch (i % 5) {
    case 1: a.settlements.push_back({*a.cost / 2, by, "", "首付一半", a.createdAt + 3600}); break;
    case 2: a.settlements.push_back({*a.cost, by, "", "", a.createdAt + 3600}); break;
    case 3:
      a.settlements.push_back({*a.cost, by, "", "", a.createdAt + 3600});
      a.settlements.push_back({1000, "system", "系统", "运费补贴", a.createdAt + 7200});
      break;
    default: break;
  }
  if (!a.settlements.empty()) a.recoveryPaidAt = a.settlements.back().at;
  // Synchronised from a platform: no cost, a masked login.
  if (i % 11 == 6) {
    a.dataSource = "sync";
    a.syncSource = "pangxie";
    // The settlements and the paid time were worked out from the cost, so they are cleared along
    // with it.
    a.cost.reset();
    a.settlements.clear();
    a.recoveryPaidAt.reset();
    a.loginAccount = "***";
  } else if (i % 29 == 10) {
    a.dataSource = "cs";
  }
  if (i % 7 != 3) a.password = "Pw-" + std::to_string(100000 + r.below(900000));
  if (i % 8 == 5) a.organizeTypes = {"缺少截图"};
  // A remainder of 13 by 24 is also 5 by 8, so these accounts carry both entries: i = 5 has one, i
  // = 13 has two.
  if (i % 24 == 13) a.organizeTypes.push_back("区服待确认");

  const bool onShelf = a.status == "已上架" || a.status == "出售中";
  const std::string prefix = std::to_string(1000000 + i);
  if (onShelf || a.status == "已售出" || a.status == "售后中") {
    a.listedAt = a.createdAt + 86400;
    // The demo tenant's two named stores (seeded by channels) hold its listings.
    const std::string pxStore = t.id == "t_xinghe" ? "st_xh_px" : "", pzStore = t.id == "t_xinghe" ? "st_xh_pz" : "";
    ListingInput px{"pangxie", pxStore, "审核通过", "", "审核通过", "PX" + prefix, a.price, a.price};
    if (i % 10 == 1) px = {"pangxie", pxStore, "审核被拒", "图片不清晰", "审核被拒", "PX" + prefix, a.price, a.price};
    if (a.status == "出售中") px.state = "交易中";
    if (a.status == "已售出") px.state = "已售出";
    a.listings.push_back(px);
    if (i % 2 == 0) {
      ListingInput pz{"panzhi", pzStore, "上架中", "", "审核通过", "PZ" + prefix, a.price, a.price};
      // Still under review, so there is no platform price yet. The next case cannot overwrite this
      // one: a multiple of 8 never leaves 6 when divided by 12.
      if (i % 8 == 0) pz = {"panzhi", pzStore, "待审核", "", "", "PZ" + prefix, std::nullopt, a.price};
      if (i % 12 == 6) pz = {"panzhi", pzStore, "已撤下", "卖家撤下", "审核通过", "PZ" + prefix, a.price, a.price};
      a.listings.push_back(pz);
    }
  } else if (a.status == "待上架" && i % 10 == 3) {
    a.scheduledListing = {{"at", util::isoTime(now + 3600 * (1 + i % 48))}, {"stores", {"星河旗舰店"}}};
  }
  if (a.status == "出售中" || a.status == "已售出" || a.status == "售后中") {
    a.saleListingId = a.id + "-L1";
    a.saleChannelId = "pangxie";
    // Accounts already sold get the sale figures in every case, those still in sale only for every
    // third i. Without a price the sale falls back to 88800 cents.
    if (a.status != "出售中" || i % 3 == 0) {
      a.salePrice = a.price ? *a.price - 500 : 88800;
      a.saleOrderNo = "SO" + prefix;
      a.soldAt = a.createdAt + 86400 * 3;
    }
    if (a.status == "已售出" && i % 6 == 0) a.saleRefunded = 2000;
    // Within 已售出 this holds only where i % 20 is 12, so i is even and the account does have a
    // panzhi listing to take down.
    if (a.status == "已售出" && i % 5 == 2) a.pendingDelist = {"panzhi"};
  }
  if (a.status == "售后中") a.afterSaleOrder = {{"id", "AS" + prefix}, {"status", "处理中"}, {"reason", "账号被找回"}};
  return a;
}

// Plain INSERTs, so a second run fails on the primary key. The ids are the ones makeAccount writes
// into listings and sale channels.
void seedPlatforms(store::Db& db) {
  exec(db, "INSERT INTO trading_platforms (id, name, enabled, sort_order) VALUES ('pangxie', '螃蟹', 1, 0)");
  exec(db, "INSERT INTO trading_platforms (id, name, enabled, sort_order) VALUES ('panzhi', '盼之', 1, 1)");
}


}  // namespace

void seedInventory(app::SeedContext& ctx) {
  auto& db = ctx.db();
  seedPlatforms(db);
  const std::string key = ctx.app().credentialKey();
  struct Demo {
    const char* tenant;
    std::vector<std::string> creators;
  };
  const Demo demos[] = {{"t_xinghe", {"u_merchant", "u_multi"}}, {"t_yunfan", {"u_multi", "system"}}};
  std::uint64_t seed = 7;
  for (auto& d : demos) {
    TenantShape t = tenantShape(db, d.tenant);
    // Must come before the loop, as makeAccount picks the creator by the size of this list.
    t.creators = d.creators;
    Rng r(seed++);
    for (std::int64_t i = 0; i < 200; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "A%05lld", static_cast<long long>(i + 1));
      insertAccount(db, makeAccount(r, t, i, number, ctx.now(), 3), key);
    }
  }
  // Logins bought more than once, so the intake warnings can be tried by hand (王者荣耀 of 星河数码):
  // wx-repeat-01 is in stock again after an earlier sale; qq-repeat-02 was sold once and voided
  // once, and is held by no account now.
  auto relogin = [&](const std::string& where, const std::string& login) {
    // The prefix and digit test skips masked logins and those already renamed here, since
    // wx-repeat-01 has a dash in third place. The lowest number wins, so the choice is repeatable.
    // where becomes part of the SQL text and must be a fixed condition.
    auto st = store::query(db,
                           "SELECT rid FROM game_accounts WHERE tenant_id = 't_xinghe' AND game_id = 'g_wzry' AND "
                           "data_source = 'manual' AND substr(login_account, 1, 2) IN ('qq', 'qx', 'wq', 'wx') AND "
                           "substr(login_account, 3, 1) BETWEEN '0' AND '9' AND " + where +
                               " ORDER BY number LIMIT 1");
    if (!st.executeStep()) return;
    const std::int64_t rid = st.getColumn(0).getInt64();
    exec(db, "UPDATE game_accounts SET login_account = ? WHERE rid = ?", login, rid);
    // The login was changed by a plain UPDATE, so the search entry is renewed afterwards, when the
    // row holds the new value.
    indexSearch(db, rid);
  };
  relogin("status = '已售出' AND account_status = '正常'", "wx-repeat-01");
  relogin("status = '待上架' AND account_status = '正常'", "wx-repeat-01");
  // The same condition as the first call, but it finds the next sold account, because the first
  // one no longer passes the digit test.
  relogin("status = '已售出' AND account_status = '正常'", "qq-repeat-02");
  relogin("account_status = '作废号'", "qq-repeat-02");
  seedListingSituations(db, ctx.now());
}

std::int64_t generateAccounts(app::App& app, const std::string& tenantId, std::int64_t n, std::uint64_t seed) {
  const std::string key = app.credentialKey();
  const auto now = app.clock().now();
  std::int64_t written = 0;
  TenantShape t;
  app.db().read([&](store::Db& db) {
    t = tenantShape(db, tenantId);
    auto st = store::query(db, "SELECT COUNT(*) FROM tenants WHERE id = ?", tenantId);
    st.executeStep();
    if (st.getColumn(0).getInt64() == 0) throw std::runtime_error("unknown tenant " + tenantId);
  });
  // Generated stock is entered by the tenant's own employees; "system" stands in where there are
  // none, so the list is not empty.
  t.creators = t.employees.empty() ? std::vector<std::string>{"system"} : t.employees;
  Rng r(seed);
  std::int64_t start = 0;
  app.db().read([&](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ? AND number LIKE 'G%'", tenantId);
    st.executeStep();
    // Continues behind earlier runs: with 200 such accounts present, i starts at 200 and the first
    // new number is G0000201.
    start = st.getColumn(0).getInt64();
  });
  while (written < n) {
    // Each batch is a write of its own, so 12000 accounts go in as 5000, 5000 and 2000, and a
    // failure leaves the earlier batches in place.
    const std::int64_t batch = std::min<std::int64_t>(5000, n - written);
    app.db().write([&](store::Db& db) {
      for (std::int64_t k = 0; k < batch; ++k) {
        const std::int64_t i = start + written + k;
        char number[16];
        std::snprintf(number, sizeof number, "G%07lld", static_cast<long long>(i + 1));
        insertAccount(db, makeAccount(r, t, i, number, now, static_cast<std::int64_t>(shapes().size())), key);
      }
    });
    written += batch;
  }
  // Fresh statistics for the planner. PostgreSQL's VACUUM (outside a transaction) also marks the
  // new rows visible to all, so the list's index-only scans need not visit the table.
  if (app.db().engine() == store::Engine::PostgreSQL) app.db().lease()->exec("VACUUM ANALYZE");
  else app.db().write([](store::Db& db) { db.exec("ANALYZE"); });
  // For n of zero or less the loop is skipped and 0 is returned, though the statistics are
  // refreshed all the same.
  return written;
}

}  // namespace qc::inventory
