// The business dictionary: each tenant's own items, chosen ids, paging by type, and deletes that
// keep the links of earlier records.
#include "catalogue_helpers.h"

namespace qc::test {
namespace {

// Adds a client working inside a second tenant, so a test can hold it beside the merchant's client
// and compare what each one sees of the dictionary.
class CatalogueDictionary : public CatalogueTest {
 protected:
  // Signs in a user who can change tenant and moves the session to t_yunfan. EXPECT is used
  // because ASSERT returns without a value and so can't stand in a function that returns a Client;
  // a failed switch is reported, but the test runs on.
  Client yunfan() {
    auto c = signedIn("multi");
    EXPECT_EQ(c.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
    return c;
  }
};

json item(const std::string& id, const std::string& label, const std::string& type = "recovery_channel") {
  return {{"id", id}, {"label", label}, {"enabled", true}, {"type", type}};
}

TEST_F(CatalogueDictionary, ListsByTypeWithPaging) {
  auto m = signedIn("merchant");
  auto r = m.get("/api/v1/dictionary-items?type=recovery_channel&page=1&pageSize=2");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The total counts the whole type and not the page: 4 items at 2 a page fill exactly two pages.
  EXPECT_EQ(r.body["total"], 4);
  ASSERT_EQ(r.body["items"].size(), 2u);
  // The whole object is compared, so an additional field in the reply would fail as well.
  EXPECT_EQ(r.body["items"][0], json({{"id", "wechat-group"}, {"type", "recovery_channel"}, {"label", "微信群收号"}, {"enabled", true}}));
  // Index 1 of page 2 is the fourth item. It is disabled and still listed, so disabling alone
  // hides nothing here.
  EXPECT_EQ(m.get("/api/v1/dictionary-items?type=recovery_channel&page=2&pageSize=2").body["items"][1]["enabled"], false);

  // All seven types have demo items.
  auto all = m.get("/api/v1/dictionary-items?page=1&pageSize=100&includeDeleted=true").body["items"];
  std::set<std::string> types;
  for (auto& i : all) types.insert(i["type"].get<std::string>());
  EXPECT_EQ(types.size(), 7u);
  // An unknown type is an error rather than an empty list.
  expectError(m.get("/api/v1/dictionary-items?type=colour"), 422, "VALIDATION_ERROR");
}

TEST_F(CatalogueDictionary, EachTenantSeesAndChangesOnlyItsOwn) {
  auto m = signedIn("merchant");
  auto y = yunfan();
  auto ids = [](Client& c) {
    std::set<std::string> out;
    // The reply needs a name of its own: looping straight over a part of a temporary reply could
    // leave the loop reading a destroyed object.
    const auto r = c.get("/api/v1/dictionary-items?pageSize=100");
    for (auto& i : r.body["items"]) out.insert(i["id"].get<std::string>());
    return out;
  };
  EXPECT_TRUE(ids(m).count("xianyu"));
  EXPECT_FALSE(ids(y).count("xianyu"));
  EXPECT_TRUE(ids(y).count("tieba"));

  // The other tenant's item is out of reach, like one that does not exist.
  expectError(patchJson(y, "/api/v1/dictionary-items/xianyu", {{"id", "xianyu"}, {"label", "改"}, {"enabled", true}}), 404,
              "NOT_FOUND");
  expectError(del(y, "/api/v1/dictionary-items/xianyu"), 404, "NOT_FOUND");
  // The same id may be chosen by each tenant.
  ASSERT_EQ(y.postJson("/api/v1/dictionary-items", item("xianyu", "云帆闲鱼")).status, 201);
  // Both tenants now hold the id xianyu, and the merchant's label must still be the old one. The
  // item is looked up by id, so its place in the list doesn't matter.
  auto mine = m.get("/api/v1/dictionary-items?type=recovery_channel&pageSize=100").body["items"];
  for (auto& i : mine) {
    if (i["id"] == "xianyu") {
      EXPECT_EQ(i["label"], "闲鱼");
    }
  }

  // The platform workspace has no dictionary.
  auto op = signedIn("operator");
  expectError(op.get("/api/v1/dictionary-items"), 403, "FORBIDDEN");
}

TEST_F(CatalogueDictionary, WritesNeedTheManageRight) {
  auto clerk = signedIn("clerk");
  ASSERT_EQ(clerk.get("/api/v1/dictionary-items?type=guarantee").status, 200) << "account.view reads it";
  // The item is well formed, so the 403 comes from the missing right and not from the body.
  expectError(clerk.postJson("/api/v1/dictionary-items", item("new-one", "新的")), 403, "FORBIDDEN");
  expectError(patchJson(clerk, "/api/v1/dictionary-items/xianyu", {{"label", "x"}}), 403, "FORBIDDEN");
  expectError(del(clerk, "/api/v1/dictionary-items/xianyu"), 403, "FORBIDDEN");
}

TEST_F(CatalogueDictionary, CreateUpdateAndDelete) {
  auto m = signedIn("merchant");
  // Each row breaks one rule and keeps the rest valid, so the expected code points to that rule.
  // The 81-character label is cut from a longer run of the same letter.
  struct Bad { json body; int status; const char* code; const char* why; } bad[] = {
      {item("a b", "空格"), 422, "VALIDATION_ERROR", "space in id"},
      {item("a/b", "斜杠"), 422, "VALIDATION_ERROR", "slash in id"},
      {item("收号", "中文"), 422, "VALIDATION_ERROR", "non-Latin id"},
      {item("%2e%2e", "编码"), 422, "VALIDATION_ERROR", "percent in id"},
      {item(std::string(65, 'a'), "长"), 422, "VALIDATION_ERROR", "id of 65"},
      {item("", "空"), 422, "VALIDATION_ERROR", "empty id"},
      {item("ok-id", " "), 422, "VALIDATION_ERROR", "blank label"},
      {item("ok-id", std::string(81 * 3, 'a').substr(0, 81)), 422, "VALIDATION_ERROR", "label of 81"},
      {item("ok-id", "类型", "colour"), 422, "VALIDATION_ERROR", "unknown type"},
      {item("xianyu", "重复"), 409, "ID_TAKEN", "taken id"},
  };
  for (auto& b : bad) {
    auto r = m.postJson("/api/v1/dictionary-items", b.body);
    EXPECT_EQ(r.status, b.status) << b.why << ": " << r.raw;
    // value gives "" when the reply has no code, so such a row fails with its reason instead of
    // throwing.
    EXPECT_EQ(r.body.value("code", ""), b.code) << b.why;
  }

  // Mixed case, an underscore, a hyphen and a digit are all allowed in an id, in contrast to the
  // characters refused above.
  auto r = m.postJson("/api/v1/dictionary-items", item("Douyin_live-2", "抖音直播", "sales_type"));
  ASSERT_EQ(r.status, 201) << r.raw;
  // Repeating the item's own id is accepted; a different id is refused below, because an id can't
  // change once chosen. The type isn't sent and must stay as it was.
  r = patchJson(m, "/api/v1/dictionary-items/Douyin_live-2", {{"id", "Douyin_live-2"}, {"label", "抖音直播间"}, {"enabled", true}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, json({{"id", "Douyin_live-2"}, {"type", "sales_type"}, {"label", "抖音直播间"}, {"enabled", true}}));
  expectError(patchJson(m, "/api/v1/dictionary-items/Douyin_live-2", {{"id", "other"}}), 422, "VALIDATION_ERROR");

  ASSERT_EQ(del(m, "/api/v1/dictionary-items/Douyin_live-2").status, 204);
  auto live = m.get("/api/v1/dictionary-items?type=sales_type").body;
  // Two items of this type remain in the normal list; the deleted one makes three when asked for.
  EXPECT_EQ(live["total"], 2);
  // Kept for the records that link to it: listed with includeDeleted, and its id stays taken.
  auto kept = m.get("/api/v1/dictionary-items?type=sales_type&includeDeleted=true").body["items"];
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[2]["deleted"], true);
  EXPECT_EQ(kept[2]["enabled"], false) << "never offered again";
  expectError(m.postJson("/api/v1/dictionary-items", item("Douyin_live-2", "again", "sales_type")), 409, "ID_TAKEN");
  // For changes and deletes a deleted item counts as missing, while creating it again finds the id
  // taken: 404 here against 409 above.
  expectError(del(m, "/api/v1/dictionary-items/Douyin_live-2"), 404, "NOT_FOUND");
  expectError(patchJson(m, "/api/v1/dictionary-items/Douyin_live-2", {{"label", "x"}}), 404, "NOT_FOUND");
}

}  // namespace
}  // namespace qc::test
