// The account detail: store quotes by band, the state the list gives each platform, the detail
// answer with its listings, the change log every writer of the record leaves, masked logins and
// tenant isolation.
#include "inventory/accounts.h"
#include "inventory/listings.h"
#include "inventory_helpers.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

using inventory::ListingInput;
using inventory::storeQuote;

// Calls storeQuote directly, with no fixture or database. The first band in list order that holds
// the price supplies both ratio and markup, and the top-level values apply only when no band does.
// Amounts are worked out in cents, so 400.00 in a 110 % band with 5.00 markup is 40000 × 110 / 100
// + 500 = 44500.
TEST(StoreQuote, PriceTimesRatioPlusMarkupByTheFirstBandHoldingThePrice) {
  // The second band overlaps the first from 300.00 and also covers everything the third one holds.
  // That makes order visible: 50000 leaves the first band and takes 90 % of the second, giving
  // 45000, although the third band starts exactly at 500.00. An empty max means the band has no
  // upper end.
  const json banded = {{"ratio", 100},
                       {"markup", "-5.00"},
                       {"priceRanges",
                        {{{"min", "0.00"}, {"max", "500.00"}, {"ratio", 110}, {"markup", "5.00"}},
                         {{"min", "300.00"}, {"max", ""}, {"ratio", 90}, {"markup", "0"}},
                         {{"min", "500.00"}, {"max", ""}, {"ratio", 105}, {"markup", "-5.00"}}}}};
  // One band from 100.00 to 200.00 with nothing on either side, so prices below and above it test
  // the fallback: 5000 × 120 / 100 + 100 = 6100, and 20000, just past the exclusive max, gives
  // 24100 instead of the 10000 of the band.
  const json gap = {{"ratio", 120}, {"markup", "1.00"}, {"priceRanges", {{{"min", "100.00"}, {"max", "200.00"}, {"ratio", 50}, {"markup", "0"}}}}};
  struct Case {
    const char* what;
    json dist;
    // Both in cents, while the bands and markups above are decimal text. 999 at 133 % is 1328.67
    // and is stored as 1329; 100 at 1 % less 50.00 would be negative and is held at 0.
    std::int64_t price, quote;
  } cases[] = {
      {"defaults without bands", json::object(), 18000, 18000},
      {"first band, min inclusive", banded, 0, 500},
      {"first band wins over an overlapping later one", banded, 40000, 44500},
      {"max is exclusive: 500.00 falls to the open band", banded, 50000, 45000},
      {"no band holds the price: the store's defaults", gap, 5000, 6100},
      {"band max exclusive, then defaults again", gap, 20000, 24100},
      {"half a cent rounds away from zero", {{"ratio", 105}}, 1, 1},
      {"ratio of odd cents", {{"ratio", 133}}, 999, 1329},
      {"a markup below the price never gives a negative quote", {{"ratio", 1}, {"markup", "-50.00"}}, 100, 0},
  };
  for (auto& c : cases) EXPECT_EQ(storeQuote(c.price, c.dist), c.quote) << c.what;
}

// One listing row for the list's platform states.
inventory::ListingRow row(const char* channel, std::int64_t created, inventory::ListingFacts f) {
  // Sets only what these cases look at; every other field of the row keeps its default.
  inventory::ListingRow r;
  r.channelId = channel;
  r.createdAt = created;
  r.facts = std::move(f);
  return r;
}

// Feeds hand-made rows to channelStatesOf, so precedence can be checked without storing listings.
// A case reads as account status, id of the sold listing, then the states wanted. For example, a
// withdrawn listing that carries a relistError reports the failed re-listing and its error, not
// the withdrawal and its reason.
TEST(PlatformStates, OnePerPlatformFromItsNewestListing) {
  using F = inventory::ListingFacts;
  // Stands in for the platform name lookup; any id but pangxie is answered as 盼之, which is enough
  // for two platforms.
  auto name = [](const std::string& id) { return id == "pangxie" ? std::string("螃蟹") : std::string("盼之"); };
  struct Case {
    const char* what;
    std::vector<inventory::ListingRow> rows;
    // The account's status and the id of the listing that sold. With 出售中 the sold listing keeps
    // its own state, while an open one elsewhere turns to 待下架, or to 下架失败 once it carries a
    // delistError. A rejected listing stays 审核被拒.
    std::string status, saleListing;
    // One pair per platform, in the order the platforms first appear in rows. Rows of the same
    // platform are listed newest first, so keep that order when adding a case.
    std::vector<std::pair<std::string, std::string>> expected;  // state, reason per platform
  } cases[] = {
      {"withdrawn with a failed re-listing, else withdrawn",
       {row("pangxie", 1, F{.id = "a", .withdrawReason = "单独下架", .relistError = "登录失效", .withdrawn = true}),
        row("panzhi", 1, F{.id = "b", .withdrawReason = "单独下架", .withdrawn = true})},
       "已上架", "", {{"重新上架失败", "登录失效"}, {"已撤下", "单独下架"}}},
      {"the newest listing of a platform decides, older ones are history",
       {row("pangxie", 5, F{.id = "new", .syncStatus = "上架中"}),
        row("pangxie", 1, F{.id = "old", .withdrawn = true})},
       "已上架", "", {{"上架中", ""}}},
      {"after a sale every other open listing waits for its withdrawal",
       {row("pangxie", 1, F{.id = "sale", .syncStatus = "交易中"}),
        row("panzhi", 1, F{.id = "other", .syncStatus = "上架中", .delistError = "店铺未登录"}),
        row("panzhi", 0, F{.id = "older", .syncStatus = "上架中"})},
       "出售中", "sale", {{"交易中", ""}, {"下架失败", "店铺未登录"}}},
      {"pending without a failure; a rejected listing is never pending",
       {row("pangxie", 1, F{.id = "s", .syncStatus = "交易中"}),
        row("panzhi", 1, F{.id = "p", .syncStatus = "上架中"})},
       "出售中", "s", {{"交易中", ""}, {"待下架", ""}}},
      {"rejected with its reason; no platform state reads as approved",
       {row("pangxie", 1, F{.id = "r", .syncStatus = "待审核", .reviewResult = "审核被拒", .rejectReason = "图片不清晰"}),
        row("panzhi", 1, F{.id = "q"})},
       "出售中", "q", {{"审核被拒", "图片不清晰"}, {"审核通过", ""}}},
      {"a failed push says why", {row("pangxie", 1, F{.id = "f", .syncStatus = "推送失败", .pushError = "超时"})}, "已上架", "",
       {{"推送失败", "超时"}}},
  };
  for (auto& c : cases) {
    const json got = inventory::channelStatesOf(c.rows, c.status, c.saleListing, name);
    // Has to be an ASSERT: the loop below indexes expected by the size of got, so a longer answer
    // would read past its end.
    ASSERT_EQ(got.size(), c.expected.size()) << c.what << ": " << got.dump();
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i]["state"], c.expected[i].first) << c.what;
      EXPECT_EQ(got[i]["reason"], c.expected[i].second) << c.what;
    }
  }
}

class AccountDetail : public InventoryTest {
 protected:
  // Sends each edit under a fresh idempotency key, so two edits in one test are two requests and
  // never a replay of the first. The body is sealed by the client, hence the application/jose
  // content type.
  Reply patch(Client& c, const std::string& id, const json& body) {
    httplib::Headers h;
    h.emplace("Idempotency-Key", util::uuid4());
    return c.send("PATCH", "/api/v1/game-accounts/" + id, c.seal(body), "application/jose", h);
  }
  // Turns the public id into the internal rid that the direct storage calls take. The lookup
  // result is dereferenced unchecked and the tenant is fixed, so pass only ids that exist in
  // t_xinghe.
  std::int64_t ridOf(const std::string& id) {
    std::int64_t rid = 0;
    sql([&](store::Db& db) { rid = *inventory::findAccount(db, "t_xinghe", id); });
    return rid;
  }
  // Reads the log through the API as the given user, so the answer carries that user's masking and
  // omissions. Entries come newest first.
  json changes(Client& c, const std::string& id) {
    auto r = c.get("/api/v1/game-accounts/" + id + "/data-sources");
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body["changes"];
  }
};

TEST_F(AccountDetail, AnswersEveryListingFieldNewestFirstAndItsStoreQuoteFollowsThePrice) {
  useFixture();
  const std::int64_t rid = ridOf("fx-A2");
  // Adds the listing below the API to control every value, including its creation time. It is
  // created at now and ends up ahead of the two listings the fixture already gave the account.
  sql([&](store::Db& db) {
    ListingInput l;
    l.channelId = "pangxie";
    l.storeId = "st_xh_px";
    l.state = "待审核";
    l.goodsNo = "PX-77";
    // Optional values travel in this JSON object and are expected back as plain fields of the
    // listing. lastSyncAt goes in as a number of seconds and comes out as ISO text.
    l.extra = {{"externalCode", "K7"},
               {"platformCanAuth", true},
               {"auth", {{"kind", "verify"}, {"status", "待扫码"}}},
               {"lastSyncAt", now - 60},
               {"sale", {{"salePrice", "10.00"}, {"refunds", json::array()}}}};
    inventory::addListing(db, "t_xinghe", rid, "fx-A2-new", l, now);
  });
  auto m = signedIn("merchant");
  auto r = m.get("/api/v1/game-accounts/fx-A2");
  ASSERT_EQ(r.status, 200) << r.raw;
  const json& ls = r.body["listings"];
  ASSERT_EQ(ls.size(), 3u);
  // Refers into r.body, so r must outlive it; the later requests therefore use temporaries and
  // never reassign r.
  const json& l = ls[0];
  EXPECT_EQ(l["id"], "fx-A2-new");
  EXPECT_EQ(l["storeId"], "st_xh_px");
  EXPECT_EQ(l["storeName"], "星河旗舰店");
  EXPECT_EQ(l["channelName"], "螃蟹");
  EXPECT_EQ(l["externalId"], "PX-77");
  EXPECT_EQ(l["externalCode"], "K7");
  EXPECT_EQ(l["syncStatus"], "待审核");
  EXPECT_EQ(l["platformCanAuth"], true);
  EXPECT_EQ(l["auth"]["status"], "待扫码");
  EXPECT_EQ(l["lastSyncAt"], util::isoTime(now - 60));
  EXPECT_EQ(l["sale"]["salePrice"], "10.00");
  EXPECT_FALSE(l.contains("withdrawnAt"));
  EXPECT_EQ(ls[1]["id"], "fx-A2-L2") << "same creation time: the later id first";
  EXPECT_TRUE(ls[1].contains("withdrawnAt")) << "the fixture's withdrawn 盼之 listing: " << ls.dump();

  // 星河旗舰店: 110 % + 5.00 below 500.00, 105 % − 5.00 from there; the form's price and a batch
  // price change both reach the open listing of that store.
  ASSERT_EQ(patch(m, "fx-A2", {{"sellingPrice", "400.00"}}).status, 200);
  // 400.00 lies in the lower band: 40000 × 110 % = 44000, plus 500 is 44500 cents.
  EXPECT_EQ(m.get("/api/v1/game-accounts/fx-A2").body["listings"][0]["listingPrice"], "445.00");
  sql([&](store::Db& db) { inventory::setPrice(db, rid, 60000, now); });
  // 600.00 has moved to the upper band: 60000 × 105 % = 63000, less 500 is 62500 cents. The new
  // listing is still the newest, so index 0 still means it.
  EXPECT_EQ(m.get("/api/v1/game-accounts/fx-A2").body["listings"][0]["listingPrice"], "625.00");
}

TEST_F(AccountDetail, EveryWriterOfTheRecordLeavesItsChangesInTheLog) {
  useFixture();
  auto m = signedIn("merchant");
  const std::int64_t rid = ridOf("fx-A1");
  ASSERT_EQ(patch(m, "fx-A1", {{"sellingPrice", "123.00"}, {"notes", "急出"}}).status, 200);
  json log = changes(m, "fx-A1");
  ASSERT_EQ(log.size(), 2u) << log.dump();
  // Keyed by field because the order of two entries written by one edit is not what matters here.
  // The map is kept to the end of the test, where the batch entry's operator is compared with it.
  std::map<std::string, json> byField;
  for (auto& c : log) byField[c["field"]] = c;
  EXPECT_EQ(byField["报价"]["before"], "100.00");
  EXPECT_EQ(byField["报价"]["after"], "123.00");
  EXPECT_EQ(byField["报价"]["source"], "账号编辑");
  EXPECT_FALSE(byField["报价"]["operator"].get<std::string>().empty());
  EXPECT_EQ(byField["账号备注"]["after"], "急出");

  // named changes and even plain SQL: the UPDATE itself writes the log, without a writer's label
  sql([&](store::Db& db) {
    // Three separate writes, one logged field each, take the log from two entries to five. The
    // price now appears twice, which is why the set of names below holds only four.
    inventory::setPrice(db, rid, 15000, now);
    inventory::setStatus(db, rid, "已上架", now);
    store::exec(db, "UPDATE game_accounts SET uid = 'U-9' WHERE rid = ?", rid);
  });
  log = changes(m, "fx-A1");
  ASSERT_EQ(log.size(), 5u) << log.dump();
  std::set<std::string> fields;
  for (auto& c : log) fields.insert(c["field"]);
  EXPECT_EQ(fields, (std::set<std::string>{"报价", "账号备注", "流转状态", "UID"}));
  // Counts entries with the form's label. It must stay at the two from the first edit; three or
  // more would mean the label leaked into writes that gave none.
  int labelled = 0;
  for (auto& c : log) labelled += c["source"] == "账号编辑";
  EXPECT_EQ(labelled, 2) << "a writer that says nothing is not taken for the last editor: " << log.dump();

  // an UPDATE that changes nothing logged leaves no entry
  sql([&](store::Db& db) { store::exec(db, "UPDATE game_accounts SET version = version + 1 WHERE rid = ?", rid); });
  EXPECT_EQ(changes(m, "fx-A1").size(), 5u);

  // a batch edit names itself and who ran it
  const auto version = m.get("/api/v1/game-accounts/fx-A1").body["account"]["version"];
  auto batch = patchJson(m, "/api/v1/game-accounts/batch",
                         {{"items", {{{"id", "fx-A1"}, {"version", version}}}}, {"priceChange", {{"mode", "set"}, {"value", "77"}}}});
  ASSERT_EQ(batch.status, 200) << batch.raw;
  log = changes(m, "fx-A1");
  ASSERT_EQ(log.size(), 6u);
  EXPECT_EQ(log[0]["field"], "报价");
  EXPECT_EQ(log[0]["after"], "77.00");
  EXPECT_EQ(log[0]["source"], "批量修改");
  EXPECT_EQ(log[0]["operator"], byField["报价"]["operator"]);
}

// Compares two readers of one record: the merchant sees the login and the cost, the clerk gets
// "***" for the login and no trace of the cost. List, detail, change log and field sources are
// each asked, since every one of them could show the value on its own.
TEST_F(AccountDetail, LoginsAndCostsAreHiddenWithoutTheirKeys) {
  useFixture();
  auto m = signedIn("merchant");
  ASSERT_EQ(patch(m, "fx-A1", {{"loginAccount", "qq-new"}, {"costPrice", "90.00"}}).status, 200);
  auto clerk = signedIn("clerk");
  auto list = clerk.get("/api/v1/game-accounts?" + qs({{"q", "A1"}}));
  ASSERT_EQ(list.status, 200) << list.raw;
  // Without this flag the loop would pass silently if the search stopped finding the account.
  bool seen = false;
  for (auto& a : list.body["items"])
    if (a["id"] == "fx-A1") {
      seen = true;
      EXPECT_EQ(a["loginAccount"], "***");
    }
  EXPECT_TRUE(seen) << list.raw;
  EXPECT_EQ(clerk.get("/api/v1/game-accounts/fx-A1").body["account"]["loginAccount"], "***");
  const json log = changes(clerk, "fx-A1");
  ASSERT_EQ(log.size(), 1u) << "the cost change is left out entirely: " << log.dump();
  EXPECT_EQ(log[0]["before"], "***");
  EXPECT_EQ(log[0]["after"], "***");
  const auto sources = clerk.get("/api/v1/game-accounts/fx-A1/data-sources").body;
  for (auto& f : sources["fields"]) {
    EXPECT_NE(f["field"], "costPrice");
    if (f["field"] == "loginAccount") EXPECT_EQ(f["value"], "***");
  }

  EXPECT_EQ(m.get("/api/v1/game-accounts/fx-A1").body["account"]["loginAccount"], "qq-new");
  EXPECT_EQ(changes(m, "fx-A1").size(), 2u);

  // an editor without the key saves the form it saw: the masked login does not replace the real one
  sql([&](store::Db& db) { store::exec(db, "UPDATE game_accounts SET login_account = 'wx-a2' WHERE id = 'fx-A2'"); });
  auto multi = signedIn("multi");
  auto own = multi.get("/api/v1/game-accounts/fx-A2").body["account"];
  // Guards the premise: this user must see the mask, or sending "***" back below would not be what
  // the form does.
  ASSERT_EQ(own["loginAccount"], "***");
  ASSERT_EQ(patch(multi, "fx-A2", {{"loginAccount", "***"}, {"notes", "看不到账号"}}).status, 200);
  // Read as the merchant, who sees logins unmasked. The new note proves that the save went
  // through, so the login was left alone on purpose and not because the edit was refused.
  const auto after = m.get("/api/v1/game-accounts/fx-A2").body["account"];
  EXPECT_EQ(after["notes"], "看不到账号");
  EXPECT_EQ(after["loginAccount"], "wx-a2");
}

TEST_F(AccountDetail, AnotherTenantReachesNoneOfIt) {
  useFixture();
  auto other = signedIn("multi");
  // Must succeed before the loop: a session still in the first tenant would not show isolation.
  // The answer is 404 and not 403, so another tenant's account looks the same as one that does not
  // exist.
  ASSERT_EQ(other.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
  for (const char* path : {"", "/data-sources", "/public-product"})
    expectError(other.get(std::string("/api/v1/game-accounts/fx-A1") + path), 404, "NOT_FOUND");
}

TEST_F(AccountDetail, ThePublicProductHoldsOnlyPublicAttributesWithTheirLabels) {
  useFixture();
  sql([&](store::Db& db) {
    // Leaves exactly one definition of the game public, so the single attribute expected below
    // cannot depend on how the catalogue marks the others.
    store::exec(db, "UPDATE attribute_definitions SET is_public = CASE WHEN id = 'def-wzry-rank' THEN 1 ELSE 0 END WHERE game_id = 'g_wzry'");
    store::exec(db, "UPDATE game_accounts SET product_title = '王者好号', product_description = '全英雄' WHERE id = 'fx-A1'");
  });
  auto r = signedIn("merchant").get("/api/v1/game-accounts/fx-A1/public-product");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["productTitle"], "王者好号");
  EXPECT_EQ(r.body["productDescription"], "全英雄");
  // ASSERT because the next line takes the first element. One attribute means that the private
  // ones were left out.
  ASSERT_EQ(r.body["attributes"].size(), 1u) << r.raw;
  EXPECT_NE(r.body["attributes"][0]["displayValue"], "def-wzry-rank-king") << "an option shows its label";
  EXPECT_TRUE(r.body["screenshots"].is_array());
}

}  // namespace
}  // namespace qc::test
