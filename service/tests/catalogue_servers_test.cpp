// Game servers: the two-level tree, derived codes, refusals for entries accounts use, and the
// platform value sets.
#include "catalogue_helpers.h"

namespace qc::test {
namespace {

// Each test signs in by role and works mostly over HTTP against entries it does not create, such
// as srv_wzry_qq1 and srv_wzry_wx, so their ids, parents and codes must exist in the data the
// fixture starts with. Only the account that uses a server is set up directly on the service.
class CatalogueServers : public CatalogueTest {};

// Builds a create body for g_wzry. An empty parent asks for a top-level entry and an empty code
// leaves the code to the service; callers that need another game overwrite gameId afterwards.
json server(const std::string& name, const std::string& parent = "", const std::string& code = "") {
  return {{"gameId", "g_wzry"}, {"parentId", parent}, {"name", name}, {"code", code}, {"enabled", true}, {"selectable", true}};
}

TEST_F(CatalogueServers, TreeIsReadByEveryoneAndWrittenByTheOperator) {
  auto m = signedIn("clerk");
  auto r = m.get("/api/v1/game-servers");
  ASSERT_EQ(r.status, 200) << r.raw;
  // A set folds the many servers of one game into one name, so the check below does not depend on
  // row count or order.
  std::set<std::string> games;
  for (auto& s : r.body["items"]) {
    games.insert(s["gameId"].get<std::string>());
    // operator[] on a non-const json inserts null for an absent key, so is_string() fails for a
    // missing field as well as for one of the wrong type.
    for (const char* f : {"id", "gameId", "parentId", "name", "code"}) EXPECT_TRUE(s[f].is_string()) << f;
    EXPECT_TRUE(s["platforms"].is_object());
  }
  EXPECT_EQ(games, (std::set<std::string>{"g_wzry", "g_genshin", "g_mhxy"})) << "三角洲 has no servers";
  expectError(m.postJson("/api/v1/game-servers", server("X")), 403, "FORBIDDEN");
  auto merchant = signedIn("merchant");
  expectError(merchant.postJson("/api/v1/game-servers", server("X")), 403, "FORBIDDEN");
  // The same id is used as an existing server in the later tests, so the 403 comes from the role
  // and not from a missing row.
  expectError(del(merchant, "/api/v1/game-servers/srv_wzry_qq1"), 403, "FORBIDDEN");
}

TEST_F(CatalogueServers, CodesAreDerivedAndUniqueWithinTheGame) {
  auto op = signedIn("operator");
  // The derived code keeps Latin letters and takes the pinyin initial of each Chinese character:
  // QQ登录 gives QQ, D (deng) and L (lu).
  auto r = op.postJson("/api/v1/game-servers", server("QQ登录"));
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(r.body["code"], "QQDL");
  EXPECT_EQ(r.body["parentId"], "");
  // A derived code that is taken gets a number appended instead of a refusal; a typed one that is
  // taken is a 409, as the QQQ row below checks.
  EXPECT_EQ(op.postJson("/api/v1/game-servers", server("QQ登录")).body["code"], "QQDL2");
  // The same code in another game is fine.
  json other = server("紫禁城");
  other["gameId"] = "g_genshin";
  EXPECT_EQ(op.postJson("/api/v1/game-servers", other).body["code"], "ZJC");

  // A lower-case code breaks the format and is a 422, while a well-formed code already in the game
  // is a 409. An unknown game in a body is also a 422, unlike the 404 it gets as a query parameter
  // of platform-values.
  struct Bad { json body; int status; const char* code; } bad[] = {
      {server(" "), 422, "VALIDATION_ERROR"},
      {server("A", "", "qq"), 422, "VALIDATION_ERROR"},
      {server("A", "", "QQQ"), 409, "CODE_TAKEN"},
      {server("A", "srv_wzry_qq1"), 422, "VALIDATION_ERROR"},  // a server is no region
      {server("A", "srv_ys_tkd"), 422, "VALIDATION_ERROR"},    // another game's region
      {json{{"gameId", "g_nope"}, {"name", "A"}}, 422, "VALIDATION_ERROR"},
  };
  for (auto& b : bad) expectError(op.postJson("/api/v1/game-servers", b.body), b.status, b.code);
}

// The steps build on one another: srv_wzry_qq3 is moved under srv_wzry_wx, then srv_wzry_qq1 is
// put to use, and last the region srv_wzry_wx is deleted although it still has servers.
TEST_F(CatalogueServers, TwoLevelsOnlyAndEntriesInUseStay) {
  auto op = signedIn("operator");
  // A region with servers cannot move under another region.
  expectError(patchJson(op, "/api/v1/game-servers/srv_wzry_qq", {{"parentId", "srv_wzry_wx"}}), 422, "VALIDATION_ERROR");
  // A server may move to another region of its game.
  auto r = patchJson(op, "/api/v1/game-servers/srv_wzry_qq3", {{"parentId", "srv_wzry_wx"}, {"name", "微信3区"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["parentId"], "srv_wzry_wx");
  EXPECT_EQ(r.body["platforms"], json({{"pangxie", false}})) << "kept when not sent";
  // A server stays in its game: naming another one is refused, not silently ignored.
  expectError(patchJson(op, "/api/v1/game-servers/srv_wzry_qq3", {{"gameId", "g_mhxy"}}), 422, "VALIDATION_ERROR");

  // Must come before the two refusals below, because only the account's use of the server makes
  // them 409.
  useByAccount(svc(), "t_xinghe", "acc-1", {.gameId = "g_wzry", .serverId = "srv_wzry_qq1"});
  expectError(patchJson(op, "/api/v1/game-servers/srv_wzry_qq1", {{"code", "QQ1"}}), 409, "SERVER_IN_USE");
  expectError(del(op, "/api/v1/game-servers/srv_wzry_qq1"), 409, "SERVER_IN_USE");
  // Use blocks a new code and deletion, but switching the server off stays possible.
  ASSERT_EQ(patchJson(op, "/api/v1/game-servers/srv_wzry_qq1", {{"enabled", false}}).status, 200);

  // A region whose servers are unused goes; its servers then read as top-level entries.
  ASSERT_EQ(del(op, "/api/v1/game-servers/srv_wzry_wx").status, 204);
  auto list = op.get("/api/v1/game-servers?gameId=g_wzry").body["items"];
  bool orphan = false;
  // Deleting the region leaves its servers' rows alone: srv_wzry_wx1 still names the deleted
  // parent. A reader therefore has to accept a parentId that matches no entry.
  for (auto& s : list) orphan = orphan || (s["id"] == "srv_wzry_wx1" && s["parentId"] == "srv_wzry_wx");
  EXPECT_TRUE(orphan);
  // A repeated delete is a 404, not a second 204.
  expectError(del(op, "/api/v1/game-servers/srv_wzry_wx"), 404, "NOT_FOUND");
}

TEST_F(CatalogueServers, PlatformValueSets) {
  auto c = signedIn("merchant");
  auto r = c.get("/api/v1/game-servers/platform-values?gameId=g_wzry");
  ASSERT_EQ(r.status, 200) << r.raw;
  // Indexing a const json array does no bounds check, so the size is asserted before any element
  // is read.
  const auto& sets = r.body["items"];
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_EQ(sets[0]["platform"], "pangxie");
  // An empty method stands for the platform as a whole; the sets after it each name one. That is
  // how g_wzry has three sets and g_delta only two.
  EXPECT_EQ(sets[0]["method"], "");
  EXPECT_EQ(sets[0]["accountTypes"]["AZQQ"].size(), 2u);
  // servers is keyed by our server id, and each value is a list of key, label and value rows in
  // the platform's own wording.
  EXPECT_EQ(sets[0]["servers"]["srv_wzry_qq1"][0], json({{"key", "server"}, {"label", "区服"}, {"value", "手Q1区"}}));
  EXPECT_EQ(sets[1]["method"], "import");
  EXPECT_EQ(sets[1]["servers"], json::object()) << "maps no server at all";
  EXPECT_EQ(sets[2]["method"], "single");

  // A game no platform knows yet: each platform as a whole, nothing mapped.
  auto none = c.get("/api/v1/game-servers/platform-values?gameId=g_delta");
  ASSERT_EQ(none.body["items"].size(), 2u);
  EXPECT_EQ(none.body["items"][1]["platformName"], "盼之");
  // A missing gameId is a validation error, an unknown one is not found.
  expectError(c.get("/api/v1/game-servers/platform-values"), 422, "VALIDATION_ERROR");
  expectError(c.get("/api/v1/game-servers/platform-values?gameId=g_nope"), 404, "NOT_FOUND");
}

}  // namespace
}  // namespace qc::test
