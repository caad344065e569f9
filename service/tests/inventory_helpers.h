/*
 * Fills two tenants with nine accounts whose amounts, states and times are known, so that tests
 * can assert exact totals and filters. Set-up reads the service clock once into a shared `now`;
 * the account builder derives its times from that, and the fixture varies the built accounts, then
 * replaces both tenants' stock. A test therefore calls the fixture itself, after set-up, and may
 * widen a role's permissions before signing in. The free functions build encoded query strings and
 * send JSON bodies for the calls under test.
 */
#pragma once
// A small stock with known answers, written straight to storage in place of the demo stock of
// 星河数码, plus request helpers for the inventory's calls.
#include "fixture.h"
#include "inventory/credentials.h"
#include "inventory/store.h"
#include "util/clock.h"

namespace qc::test {

// Works byte by byte, so each byte of a UTF-8 character gets its own escape: "全" becomes
// %E5%85%A8. The loop variable is unsigned because a negative char would be invalid for isalnum
// and would index outside the hex table.
inline std::string enc(const std::string& s) {
  std::string out;
  const char* hex = "0123456789ABCDEF";
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
    else {
      out += '%';
      // High half first, then the low half: a comma is 0x2C and gives "2" and "C".
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// "a=1&b=2" from pairs, values encoded.
inline std::string qs(const std::vector<std::pair<std::string, std::string>>& kv) {
  // An empty `s` means the first pair, which takes no "&". Keys are encoded too, and no pairs give
  // an empty string.
  std::string s;
  for (auto& [k, v] : kv) s += (s.empty() ? "" : "&") + enc(k) + "=" + enc(v);
  return s;
}

// Keeps the order of the reply, so a test can check sorting as well as membership.
inline std::vector<std::string> numbers(const json& list) {
  std::vector<std::string> out;
  for (auto& a : list["items"]) out.push_back(a["number"]);
  return out;
}

inline Reply patchJson(Client& c, const std::string& path, const json& body) {
  return c.send("PATCH", path, body.dump(), "application/json");
}
inline Reply putJson(Client& c, const std::string& path, const json& body) {
  return c.send("PUT", path, body.dump(), "application/json");
}

// Base for the inventory tests. Nothing is seeded by set-up; a test that wants the known stock
// calls useFixture, and one that does not works on the demo stock.
class InventoryTest : public ServiceTest {
 protected:
  static constexpr std::int64_t kDay = 86400;
  // In seconds, like kDay. Read once per test, so the ages of the accounts stay exact relative to
  // each other.
  std::int64_t now = 0;

  void SetUp() override {
    ServiceTest::SetUp();
    now = svc().app().clock().now();
  }

  void clearStock(store::Db& db, const std::string& tenant) {
    // The search rows go first: they are found through the accounts' rid values, which the next
    // statement removes.
    store::exec(db, "DELETE FROM game_accounts_search WHERE rowid IN (SELECT rid FROM game_accounts WHERE tenant_id = ?)",
                tenant);
    store::exec(db, "DELETE FROM game_accounts WHERE tenant_id = ?", tenant);
  }

  // An ordinary account that the fixture then varies. Times step back from `now`: with daysAgo 10,
  // it is created and stocked 10 days ago and acquired 11 days ago.
  inventory::AccountInput base(const std::string& number, const std::string& game, int daysAgo) {
    inventory::AccountInput a;
    a.id = "fx-" + number;
    a.tenantId = "t_xinghe";
    a.number = number;
    a.createdBy = "u_merchant";
    a.gameId = game;
    a.createdAt = now - daysAgo * kDay;
    a.updatedAt = a.createdAt;
    a.acquiredAt = a.createdAt - kDay;
    a.stockedAt = a.createdAt;
    a.realNameStatus = "可二次";
    // Takes the digits after the letter: "A2" gives 13900000002. A number with two digits would
    // make the phone one digit too long.
    a.boundPhone = "1390000000" + number.substr(1);
    return a;
  }

  // Eight accounts of 星河数码 (A1…A8) and one of 云帆 that shares a number.
  void useFixture() {
    using inventory::ListingInput;
    std::vector<inventory::AccountInput> all;
    auto a1 = base("A1", "g_wzry", 10);
    a1.accountType = "AZQQ";
    a1.serverId = "srv_wzry_qq1";
    a1.loginAccount = "qq111";
    a1.boundPhone = "13800000001";
    // Money is in cents: 10000 is 100.00.
    a1.price = 10000;
    a1.cost = 8000;
    a1.distributionTagId = "premium";
    a1.recoveryEmployeeId = "u_merchant";
    a1.tagIds = {"hot"};
    a1.attributes = {{"def-wzry-rank", "def-wzry-rank-king"}, {"def-wzry-skins", 120}, {"def-wzry-nick", "清风徐来"}};
    a1.listings = {ListingInput{"pangxie", "店", "审核被拒", "图片不清晰", "审核被拒", "PX-9000", 10000, 10000}};
    a1.password = "secret-a1";
    a1.screenshotCount = 2;
    all.push_back(a1);

    auto a2 = base("A2", "g_wzry", 9);
    a2.accountType = "AZWX";
    a2.serverId = "srv_wzry_qq2";
    a2.status = "已上架";
    a2.createdBy = "u_multi";
    a2.price = 50000;
    a2.cost = 30000;
    a2.tagIds = {"hot", "low-price"};
    a2.attributes = {{"def-wzry-rank", "def-wzry-rank-glory"}, {"def-wzry-skins", 300}};
    a2.listings = {ListingInput{"pangxie", "店", "审核通过", "", "审核通过", "PX-9001", 50000, 50000},
                   ListingInput{"panzhi", "店", "已撤下", "", "审核通过", "PZ-9002", std::nullopt, 50000}};
    // 15000 of a cost of 30000, half of it, whereas A3 and A4 each have an entry equal to their
    // full cost.
    a2.settlements = {{15000, "u_merchant", "王海", "", now - kDay}};
    all.push_back(a2);

    auto a3 = base("A3", "g_delta", 8);
    a3.accountType = "AZQQ";
    a3.status = "出售中";
    a3.price = 100000;
    // Costs more than its price, so this sale would be at a loss.
    a3.cost = 120000;
    a3.attributes = {{"def-delta-skins", {"def-delta-skins-op-redwolf", "def-delta-skins-gun-ak"}}};
    a3.listings = {ListingInput{"pangxie", "店", "交易中", "", "审核通过", "PX-9003", 100000, 100000}};
    a3.saleListingId = "fx-A3-L1";
    a3.saleChannelId = "pangxie";
    a3.settlements = {{120000, "u_merchant", "王海", "", now - kDay}, {500, "system", "", "", now}};
    all.push_back(a3);

    auto a4 = base("A4", "g_delta", 7);
    a4.status = "已售出";
    a4.price = 95000;
    a4.cost = 70000;
    a4.salePrice = 90000;
    // Kept apart from salePrice, so that a test can tell the full 900.00 from the 890.00 left
    // after the refund.
    a4.saleRefunded = 1000;
    a4.saleOrderNo = "SO-4";
    a4.saleChannelId = "pangxie";
    a4.saleListingId = "fx-A4-L1";
    a4.soldAt = now - kDay;
    a4.listings = {ListingInput{"pangxie", "店", "已售出", "", "审核通过", "PX-9004", 95000, 95000}};
    a4.settlements = {{70000, "u_merchant", "王海", "", now - kDay}};
    all.push_back(a4);

    auto a5 = base("A5", "g_mhxy", 6);
    a5.status = "售后中";
    a5.price = 20000;
    a5.cost = 15000;
    a5.organizeTypes = {"缺少截图"};
    a5.afterSaleOrder = {{"id", "AS-5"}};
    all.push_back(a5);

    auto a6 = base("A6", "g_mhxy", 5);
    a6.accountStatus = "问题号";
    a6.problemReason = "疑似找回";
    a6.price = 5000;
    a6.dataSource = "sync";
    a6.syncSource = "pangxie";
    a6.rebindAt = now - 5 * kDay;
    a6.realNameStatus = "包人脸";
    all.push_back(a6);

    auto a7 = base("A7", "g_wzry", 4);
    a7.status = "已上架";
    // The status stays 已上架, which lets tests see that a voided account is left out even when its
    // status matches the filter.
    a7.accountStatus = "作废号";
    a7.voidReason = "封号";
    a7.price = 7000;
    a7.cost = 1000;
    a7.attributes = {{"def-wzry-skins", 50}};
    all.push_back(a7);

    auto a8 = base("A8", "g_delta", 3);
    // Has a cost but no price, so it counts in one total and not in the other.
    a8.cost = 1000;
    a8.dataSource = "cs";
    a8.recoveryStatus = "回收中";
    a8.boundPhone = "";
    // Undoes the date that base() filled in, leaving an account without an acquisition time.
    a8.acquiredAt.reset();
    a8.realNameStatus = "不可二次";
    a8.rebindAt = now - 40 * kDay;
    all.push_back(a8);

    auto y1 = base("A1", "g_wzry", 2);
    // base() would give "fx-A1" again, the id that the first A1 already has.
    y1.id = "fy-A1";
    y1.tenantId = "t_yunfan";
    y1.createdBy = "u_multi";
    y1.price = 123400;
    y1.cost = 100000;
    y1.password = "secret-yunfan";
    all.push_back(y1);

    const std::string key = svc().app().credentialKey();
    // Both tenants are emptied before the first insert, so calling the fixture again does not pile
    // up a second stock.
    sql([&](store::Db& db) {
      clearStock(db, "t_xinghe");
      clearStock(db, "t_yunfan");
      for (auto& a : all) inventory::insertAccount(db, a, key);
    });
  }

  // Gives a tenant role more keys (the demo roles are narrow).
  void grant(const std::string& role, std::initializer_list<const char*> keys) {
    // The role row supplies the tenant id. A role id that does not exist selects nothing and so
    // inserts nothing, without an error; a key the role already has is passed over.
    sql([&](store::Db& db) {
      for (auto k : keys)
        store::exec(db,
                    "INSERT INTO tenant_role_permissions (tenant_id, role_id, permission) SELECT tenant_id, "
                    "id, ? FROM tenant_roles WHERE id = ? ON CONFLICT DO NOTHING",
                    std::string(k), role);
    });
  }

  // A failed status is recorded with its query and the body is still returned.
  json list(Client& c, const std::string& query) {
    auto r = c.get("/api/v1/game-accounts?" + query);
    EXPECT_EQ(r.status, 200) << query << ": " << r.raw;
    return r.body;
  }
};

}  // namespace qc::test
