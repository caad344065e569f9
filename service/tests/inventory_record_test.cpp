// The account record as one column table: every column written and read back through it, the
// named changes other subsystems make, and the stock rules as the list applies them.
#include "inventory/accounts.h"
#include "inventory/states.h"
#include "inventory_helpers.h"

namespace qc::test {
namespace {

using inventory::AccountInput;
using inventory::accountColumns;

class InventoryRecord : public InventoryTest {
 protected:
  // A record whose every column holds a value of its own, unlike any default.
  AccountInput distinct(const std::string& id, int salt) {
    AccountInput a;
    int n = salt;
    for (auto& c : accountColumns()) {
      ++n;
      std::visit(
          [&](auto member) {
            auto& v = a.*member;
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::string>) v = std::string(c.name) + "-" + std::to_string(n);
            else if constexpr (std::is_same_v<V, std::optional<std::int64_t>>) v = 1000 * n;
            else if constexpr (std::is_same_v<V, bool>) v = salt % 2 == 0;
            else if constexpr (std::is_same_v<V, json>) v = {{"k", std::string(c.name) + "-" + std::to_string(n)}};
            else if constexpr (std::is_same_v<V, std::vector<std::string>>) v = {c.name, std::to_string(n)};
            else v = static_cast<V>(1000 * n + 1);
          },
          c.member);
    }
    a.id = id;
    a.tenantId = "t_xinghe";
    a.status = salt % 2 ? "出售中" : "已上架";
    a.accountStatus = salt % 2 ? "问题号" : "正常";
    a.listings = {inventory::ListingInput{"pangxie", "店", "审核通过", "", "", "PX-" + id, std::nullopt, std::nullopt}};
    a.settlements = {{1500 + salt, "u_merchant", "王海", "", 42}};
    inventory::deriveColumns(a);
    return a;
  }

  static void expectSameColumns(const AccountInput& got, const AccountInput& want) {
    for (auto& c : accountColumns())
      std::visit(
          [&](auto member) {
            if constexpr (std::is_same_v<std::decay_t<decltype(got.*member)>, json>)
              EXPECT_EQ((got.*member).dump(), (want.*member).dump()) << c.name;
            else
              EXPECT_TRUE(got.*member == want.*member) << c.name;
          },
          c.member);
  }
};

TEST_F(InventoryRecord, EveryColumnIsWrittenAndReadBack) {
  const AccountInput a = distinct("rt-1", 1);
  EXPECT_EQ(a.listState, "问题号");
  EXPECT_EQ(a.onlineChannels, ",pangxie,");
  EXPECT_EQ(a.recoveryPaidCents, 1501);
  std::optional<inventory::StoredAccount> back;
  sql([&](store::Db& db) {
    inventory::insertAccount(db, a, svc().app().credentialKey());
    back = inventory::loadAccount(db, "t_xinghe", "rt-1");
  });
  ASSERT_TRUE(back);
  EXPECT_EQ(back->version, 1);
  expectSameColumns(back->record, a);

  // The UPDATE of every column but the identity binds each value to its own column.
  AccountInput b = distinct("rt-1", 2);
  b.createdAt = a.createdAt;
  std::vector<std::string_view> columns;
  for (auto& c : accountColumns())
    if (std::string_view(c.name) != "id" && std::string_view(c.name) != "tenant_id" &&
        std::string_view(c.name) != "updated_at")
      columns.push_back(c.name);
  sql([&](store::Db& db) {
    inventory::updateColumns(db, back->rid, b, columns, 777);
    back = inventory::loadAccount(db, "t_xinghe", "rt-1");
  });
  b.updatedAt = 777;
  EXPECT_EQ(back->version, 2);
  expectSameColumns(back->record, b);
}

TEST_F(InventoryRecord, NamedChangesKeepTheVersionAndTheDerivedColumns) {
  useFixture();
  auto m = signedIn("merchant");
  auto account = [&](const char* id) { return m.get(std::string("/api/v1/game-accounts/") + id).body["account"]; };
  auto listed = [&](const std::string& query) { return numbers(m.get("/api/v1/game-accounts?" + query).body); };
  auto stored = [&](const char* id) {
    std::optional<inventory::StoredAccount> s;
    sql([&](store::Db& db) { s = inventory::loadAccount(db, "t_xinghe", id); });
    return *s;
  };
  const auto a3 = stored("fx-A3");  // 出售中 on pangxie
  sql([&](store::Db& db) {
    inventory::markSold(db, a3.rid, {"fx-A3-L1", "SO-3", "pangxie", 99000, now}, now);
  });
  const auto sold = stored("fx-A3");
  EXPECT_EQ(sold.record.status, "已售出");
  EXPECT_EQ(sold.record.listState, "已售出");
  EXPECT_EQ(sold.version, a3.version + 1);
  EXPECT_EQ(account("fx-A3")["sale"]["salePrice"], "990.00");
  EXPECT_EQ(listed("statuses=已售出"), (std::vector<std::string>{"A4", "A3"}));

  const auto a1 = stored("fx-A1");
  sql([&](store::Db& db) { inventory::setCondition(db, a1.rid, inventory::states::kProblem, "密码错误", now); });
  EXPECT_EQ(stored("fx-A1").record.listState, "问题号");
  EXPECT_EQ(account("fx-A1")["problemReason"], "密码错误");
  sql([&](store::Db& db) { inventory::setCondition(db, a1.rid, inventory::states::kNormal, "", now); });
  EXPECT_EQ(stored("fx-A1").record.listState, "待上架");
  EXPECT_EQ(account("fx-A1")["problemReason"], "");

  // A1's listing on pangxie was refused; approving it puts A1 on that shelf.
  auto onPangxie = [&] {
    const json body = m.get("/api/v1/game-accounts").body;
    for (auto& o : body["stats"]["online"])
      if (o["channelId"] == "pangxie") return o["count"].get<int>();
    return -1;
  };
  const int before = onPangxie();
  sql([&](store::Db& db) { inventory::setListingState(db, "t_xinghe", a1.rid, "pangxie", "审核通过", "", now); });
  EXPECT_EQ(stored("fx-A1").record.onlineChannels, ",pangxie,");
  EXPECT_EQ(onPangxie(), before + 1);
  EXPECT_EQ(account("fx-A1")["channelStates"][0]["state"], "审核通过");
  sql([&](store::Db& db) { inventory::setListingState(db, "t_xinghe", a1.rid, "panzhi", "待审核", "", now); });
  EXPECT_EQ(account("fx-A1")["channelStates"].size(), 2u) << "a listing made on a new platform";
  EXPECT_EQ(stored("fx-A1").record.onlineChannels, ",pangxie,");
}

// Whoever writes an account, also in SQL of its own, the list state and the stock age follow,
// and every committed change renews the tenant's stock stamp, so the statistics are counted again.
TEST_F(InventoryRecord, DerivedColumnsAndTheStockStampFollowEveryWrite) {
  useFixture();
  auto m = signedIn("merchant");
  const std::int64_t created = now - 10 * kDay, acquired = created - kDay;  // A1's times
  auto derived = [&] {
    std::pair<std::string, std::int64_t> out;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT list_state, stock_since FROM game_accounts WHERE id = 'fx-A1'");
      EXPECT_TRUE(st.executeStep());
      out = {st.getColumn(0).getString(), st.getColumn(1).getInt64()};
    });
    return out;
  };
  auto stamp = [&] {
    std::int64_t gen = 0;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT gen FROM inventory_generations WHERE tenant_id = 't_xinghe'");
      EXPECT_TRUE(st.executeStep());
      gen = st.getColumn(0).getInt64();
    });
    return gen;
  };
  auto total = [&](const std::string& query) {
    return m.get("/api/v1/game-accounts?" + query).body["total"].get<std::int64_t>();
  };
  EXPECT_EQ(derived(), std::make_pair(std::string("待上架"), acquired));
  EXPECT_EQ(total("status=已上架"), 1);  // counted once, kept under the stamp
  const struct Case {
    const char* sql;
    const char* state;
    std::int64_t stockSince;
    const char* counted;  // a filter whose count the change moves
    std::int64_t count;
  } cases[] = {
      {"UPDATE game_accounts SET status = '已上架' WHERE id = 'fx-A1'", "已上架", acquired, "status=已上架", 2},
      {"UPDATE game_accounts SET account_status = '问题号' WHERE id = 'fx-A1'", "问题号", acquired, "statuses=问题号", 2},
      {"UPDATE game_accounts SET acquired_at = NULL WHERE id = 'fx-A1'", "问题号", created, "statuses=问题号", 2},
      {"UPDATE game_accounts SET account_status = '正常', stocked_at = NULL WHERE id = 'fx-A1'", "已上架", created,
       "statuses=问题号", 1},
      {"UPDATE game_accounts SET created_at = created_at + 86400 WHERE id = 'fx-A1'", "已上架", created + kDay,
       "status=已上架", 2},
      // a row of the indexed copies only, and several accounts in one statement
      {"DELETE FROM game_account_tags WHERE account_rid = (SELECT rid FROM game_accounts WHERE id = 'fx-A1')",
       "已上架", created + kDay, "tagId=hot", 1},
      {"UPDATE game_accounts SET status = '待上架' WHERE tenant_id = 't_xinghe' AND status = '已上架'", "待上架",
       created + kDay, "status=已上架", 0},
  };
  for (auto& c : cases) {
    total(c.counted);  // the figures before, kept under the stamp
    const std::int64_t before = stamp();
    sql([&](store::Db& db) { store::exec(db, c.sql); });
    EXPECT_EQ(derived(), std::make_pair(std::string(c.state), c.stockSince)) << c.sql;
    EXPECT_NE(stamp(), before) << c.sql;
    EXPECT_EQ(total(c.counted), c.count) << c.sql;
  }
}

// The summary counts the stock's value over waiting, listed and selling accounts (problem ones
// included), while the duplicate refusal holds every account that is neither sold nor void.
TEST_F(InventoryRecord, EachStockRuleIsAppliedWhereItBelongs) {
  useFixture();
  auto m = signedIn("merchant");
  const json all = m.get("/api/v1/game-accounts").body;
  // A1 100 + A2 500 + A3 1000 + A6 50 (problem) + A8 none; not A4 (sold), A5 (after-sale), A7 (void).
  EXPECT_EQ(all["totalSellingPrice"], "1650.00");
  EXPECT_EQ(all["totalCost"], "1590.00");

  // A5 is in after-sale: its login stays held; A4 is sold: its login is free again.
  sql([&](store::Db& db) {
    store::exec(db, "UPDATE game_accounts SET login_account = 'held-5' WHERE id = 'fx-A5'");
    store::exec(db, "UPDATE game_accounts SET login_account = 'free-4' WHERE id = 'fx-A4'");
  });
  auto check = [&](const char* game, const char* login) {
    return m.get("/api/v1/game-accounts/intake-check?" + qs({{"gameId", game}, {"loginAccount", login}})).body;
  };
  EXPECT_EQ(check("g_mhxy", "held-5")["active"]["number"], "A5");
  EXPECT_TRUE(check("g_delta", "free-4")["active"].is_null());
  EXPECT_EQ(check("g_delta", "free-4")["history"][0]["number"], "A4");
}

}  // namespace
}  // namespace qc::test
