// The trading platforms' game catalogue: the snapshot comparison, syncs through the platform login
// machine, enable / adapt, imports into the catalogue, the closed games and the catalogue lock.
#include "catalogue/platform_compare.h"
#include "catalogue_helpers.h"

namespace qc::test {
namespace {

using store::exec;
using store::query;

// ---- the comparison ----

json page(json fields, json servers = json::array(), json shots = json::array()) {
  return {{"fields", std::move(fields)}, {"servers", std::move(servers)}, {"shots", std::move(shots)}};
}
// The options hold only their text, with no id of their own, so a test that edits an option has to
// reach it by its position in the list.
json fieldOf(const std::string& key, const std::string& label, const std::string& control, std::vector<std::string> opts = {}) {
  // Starting from an explicit array keeps a field without options at an empty list; a default json
  // value would be null.
  json o = json::array();
  for (auto& t : opts) o.push_back({{"text", t}});
  return {{"key", key}, {"label", label}, {"control", control}, {"options", o}};
}
// The label is the same for every server built here, so two of them differ only in id and path.
// The comparison reports a path joined with slashes, as in "QQ区/一区".
json serverOf(const std::string& id, std::vector<std::string> path) { return {{"id", id}, {"label", "区服"}, {"path", path}}; }

// Compares a small base page with copies that differ from it by a single edit, and expects exactly
// one difference per edit, with the right kind and the right values before and after.
TEST(ConfigComparison, EachKindOfDifference) {
  const json base = page({fieldOf("rank", "段位", "single", {"钻石", "星耀"})}, {serverOf("11", {"QQ区", "一区"})},
                         {{{"text", "自助截图"}}});
  struct Case {
    const char* kind;
    json after;
    std::string before, now;
  };
  // Takes a fresh copy of the base for each case, so edits never pile up. The parameter is auto
  // because every lambda in the table has its own type.
  auto with = [&](auto change) {
    json p = base;
    change(p);
    return p;
  };
  // The pairs that could be mistaken for a removal plus an addition matter most. Changing the text
  // of option 0 from 钻石 to 璀璨钻石 must give one option-renamed, and changing a server's id from 11
  // to 99 under an unchanged path must give one server-id-changed whose values are the ids, not
  // the paths.
  const std::vector<Case> cases = {
      {"field-added", with([](json& p) { p["fields"].push_back(fieldOf("vip", "贵族", "input")); }), "", "贵族"},
      {"field-removed", with([](json& p) { p["fields"] = json::array(); }), "段位", ""},
      {"field-renamed", with([](json& p) { p["fields"][0]["label"] = "最高段位"; }), "段位", "最高段位"},
      {"field-control-changed", with([](json& p) { p["fields"][0]["control"] = "multi"; }), "single", "multi"},
      {"option-added", with([](json& p) { p["fields"][0]["options"].push_back({{"text", "王者"}}); }), "", "王者"},
      {"option-removed", with([](json& p) { p["fields"][0]["options"].erase(1); }), "星耀", ""},
      {"option-renamed", with([](json& p) { p["fields"][0]["options"][0]["text"] = "璀璨钻石"; }), "钻石", "璀璨钻石"},
      {"server-added", with([](json& p) { p["servers"].push_back(serverOf("12", {"QQ区", "二区"})); }), "", "QQ区/二区"},
      {"server-removed", with([](json& p) { p["servers"] = json::array(); }), "QQ区/一区", ""},
      {"server-id-changed", with([](json& p) { p["servers"][0]["id"] = "99"; }), "11", "99"},
      {"shot-added", with([](json& p) { p["shots"].push_back({{"text", "录屏"}}); }), "", "录屏"},
      {"shot-removed", with([](json& p) { p["shots"] = json::array(); }), "自助截图", ""},
  };
  for (auto& c : cases) {
    auto diffs = catalogue::compareSnapshots(base, c.after);
    // A fatal check, because the next lines read diffs[0], which does not exist when the
    // comparison finds nothing. The exact count also catches an edit that is reported twice under
    // different kinds.
    ASSERT_EQ(diffs.size(), 1u) << c.kind;
    EXPECT_EQ(diffs[0].kind, c.kind);
    EXPECT_EQ(diffs[0].before, c.before) << c.kind;
    EXPECT_EQ(diffs[0].after, c.now) << c.kind;
  }
  // Two equal pages must yield nothing, otherwise every capture of an unchanged page would report
  // changes.
  EXPECT_TRUE(catalogue::compareSnapshots(base, base).empty());
}

// ---- through the service ----

class PlatformCatalogue : public CatalogueTest {
 protected:
  // Drives the service's test hooks through client() and not through the session under test. A
  // failed hook is recorded with its raw answer, and the body is returned so that a caller can
  // check what the hook reports.
  json control(const std::string& path, const json& body) {
    auto r = client().postJson("/__test" + path, body);
    EXPECT_LT(r.status, 300) << path << ": " << r.raw;
    return r.body;
  }
  // Looks a record up by name. The keyword only narrows the list and may match other records too,
  // so the exact name is compared afterwards.
  json find(Client& op, const std::string& name) {
    auto r = op.get("/api/v1/saas/platform-games?pageSize=100&keyword=" + enc(name));
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& g : r.body["items"])
      if (g["name"] == name) return g;
    // ASSERT macros work only in functions returning void, so a miss is recorded here and the test
    // runs on with an empty object.
    ADD_FAILURE() << "no platform game " << name;
    return json::object();
  }
  // Percent-encodes every byte, plain ASCII included, which is longer than necessary but always
  // valid in a query. For example 王 is the bytes E7 8E 8B in UTF-8 and becomes %E7%8E%8B.
  std::string enc(const std::string& s) {
    std::string out;
    // The bytes must be unsigned. Where char is signed, E7 would be widened to a negative int and
    // printed as FFFFFFE7, which the four-byte buffer would cut to the wrong code.
    for (unsigned char ch : s) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", ch);
      out += buf;
    }
    return out;
  }
  // Returns the first column of the first row, or 0 when the query gives no row. A missing row and
  // a stored zero therefore look the same to the caller.
  std::int64_t scalar(const std::string& sql) {
    std::int64_t v = 0;
    // The parameter hides the fixture's method of the same name, hence the explicit this.
    this->sql([&](store::Db& db) {
      auto st = query(db, sql);
      if (st.executeStep()) v = st.getColumn(0).getInt64();
    });
    return v;
  }
  // Collects the ids of the changes still waiting for a decision, as an array that can be posted
  // unchanged as the ids of an apply or ignore call. It reads the current state each time, so call
  // it again after a new capture.
  json pending(Client& op, const std::string& game, const std::string& platform) {
    json ids = json::array();
    // Kept in a named value because the loop below iterates over a part of it; before C++23,
    // looping over a part of a temporary would read an object already destroyed.
    const json detail = op.get("/api/v1/saas/game-configs/" + game + "/" + platform).body;
    for (auto& c : detail["state"]["changes"])
      if (c["status"] == "pending") ids.push_back(c["id"]);
    return ids;
  }
  json schemaOf(Client& op, const std::string& game) { return op.get("/api/v1/games/" + game + "/attribute-form").body; }
  // Searches the options of all the game's fields, not of one field, and returns json null when no
  // label matches, so callers test the result with is_null().
  json optionLabeled(const json& schema, const std::string& label) {
    for (auto& o : schema["options"])
      if (o["label"] == label) return o;
    return nullptr;
  }
};

// Requests a sync while the login machine is offline, brings it online, and follows the sync from
// queued through running to finished. The test hooks move the clock and end the run, so nothing
// here waits for real time.
TEST_F(PlatformCatalogue, AQueuedSyncRunsOnceWhenTheMachineComesOnline) {
  auto op = signedIn("operator");
  // Drops the disabled records, so the sync has to put records back before the list can be whole
  // again. Records in the other states stay, which lets the test check later that a sync does not
  // reset them.
  sql([](store::Db& db) { exec(db, "DELETE FROM platform_games WHERE status = 'disabled'"); });
  control("/login-machine", {{"platform", true}, {"online", false}});
  auto r = op.postJson("/api/v1/saas/platform-games/actions/sync", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["queued"], true);
  EXPECT_EQ(op.get("/api/v1/saas/platform-agent").body["queued"], true);
  EXPECT_EQ(op.postJson("/api/v1/saas/platform-games/actions/sync", json::object()).body["queued"], true) << "asked twice";
  // Read after both requests, while the machine is still offline. The comparison below thus counts
  // only what happens once it is online.
  const auto runsBefore = scalar("SELECT runs FROM platform_syncs WHERE kind = 'catalogue'");

  control("/login-machine", {{"platform", true}, {"online", true}});
  // The clock moves in two steps with the machine online. The first one that starts the queued
  // sync must also clear the queue, or the second step could start it again and the run count
  // would rise by 2.
  control("/clock", {{"advanceSeconds", 3}});
  control("/clock", {{"advanceSeconds", 3}});
  EXPECT_EQ(scalar("SELECT runs FROM platform_syncs WHERE kind = 'catalogue'"), runsBefore + 1);
  // Queued and syncing are separate states: once the run has started the queue is empty, while the
  // list shows syncing until the run is ended below.
  EXPECT_EQ(op.get("/api/v1/saas/platform-agent").body["queued"], false);
  auto list = op.get("/api/v1/saas/platform-games");
  EXPECT_EQ(list.body["syncing"], true);
  // The hook ends the run that is in progress. Until this call the list cannot show the result of
  // the sync.
  control("/platform-syncs", {{"kind", "catalogue"}, {"outcome", "finish"}});
  list = op.get("/api/v1/saas/platform-games?pageSize=100");
  EXPECT_EQ(list.body["syncing"], false);
  // The total in the list and the count stored with the sync must agree, so all records the sync
  // read are also listed.
  EXPECT_EQ(list.body["total"], 45);
  EXPECT_EQ(list.body["sync"]["pangxie"]["count"], 45);
  EXPECT_EQ(list.body["sync"]["pangxie"]["error"], "");
  // The enabled records kept their state through the sync.
  EXPECT_EQ(find(op, "王者荣耀")["status"], "adapted");

  // Both syncs read the platform through the platform login machine: communication records of
  // their own categories, with no tenant or store (盼之's demo account has expired: no 盼之 read).
  ASSERT_EQ(op.postJson("/api/v1/saas/game-configs/actions/sync", json::object()).status, 200);
  // The configuration sync is a second kind with its own run. It has to be finished before the log
  // is read, or its page records might not be there yet.
  control("/platform-syncs", {{"kind", "configs"}, {"outcome", "finish"}});
  auto catalog = op.get("/api/v1/system-logs/platform-push?operation=catalog&pageSize=100");
  ASSERT_EQ(catalog.status, 200) << catalog.raw;
  // Exactly one record, although the sync was requested twice, which confirms from the log that
  // the two requests shared a single run.
  ASSERT_EQ(catalog.body["total"], 1) << catalog.raw;
  EXPECT_EQ(catalog.body["items"][0]["platform"], "pangxie");
  EXPECT_EQ(catalog.body["items"][0]["tenantId"], "");
  EXPECT_EQ(catalog.body["items"][0]["path"], "/seller/games");
  auto pages = op.get("/api/v1/system-logs/platform-push?operation=template&pageSize=100");
  // The number of template pages depends on the demo data, so only its being above zero is
  // checked. Without that check the loop below would pass on an empty list.
  ASSERT_GT(pages.body["total"].get<int>(), 0) << pages.raw;
  for (auto& r : pages.body["items"]) {
    EXPECT_EQ(r["path"], "/seller/publish/template") << r.dump();
    EXPECT_NE(r["note"].get<std::string>().find("发布页"), std::string::npos) << r.dump();
  }
}

// The missing account does not make the request itself fail. The sync is accepted, and the reason
// appears in the list as the platform's error once the run has ended.
TEST_F(PlatformCatalogue, ASyncWithoutAVerifiedAccountEndsWithAnError) {
  auto op = signedIn("operator");
  // The account has to expire before the sync is requested, since this state is what the run is
  // meant to meet.
  sql([](store::Db& db) { exec(db, "UPDATE sync_accounts SET connection_status = 'expired' WHERE channel_code = 'pangxie'"); });
  ASSERT_EQ(op.postJson("/api/v1/saas/platform-games/actions/sync", json::object()).body["queued"], false);
  // The hook asks for a normal finish, and the run still ends with the error, so the error comes
  // from the account check and not from the chosen outcome.
  control("/platform-syncs", {{"kind", "catalogue"}, {"outcome", "finish"}});
  auto list = op.get("/api/v1/saas/platform-games");
  EXPECT_EQ(list.body["syncing"], false);
  EXPECT_NE(list.body["sync"]["pangxie"]["error"].get<std::string>().find("同步账号未验证"), std::string::npos) << list.raw;
}

// Counts the expected totals from the unfiltered list and compares them with the filtered ones, so
// the filter checks do not depend on how many games the demo data holds.
TEST_F(PlatformCatalogue, FiltersAndMatchesOfTheList) {
  auto op = signedIn("operator");
  auto all = op.get("/api/v1/saas/platform-games?pageSize=100").body;
  int opened = 0, batch = 0, nulls = 0;
  for (auto& g : all["items"]) {
    opened += g["opened"] == true;
    batch += g["batchImport"] == true;
    // batchImport has three states. A null compares unequal to true, so such a game is counted
    // here and not in batch, and the filter for batchImport=1 must leave it out too.
    nulls += g["batchImport"].is_null();
  }
  EXPECT_GT(nulls, 0) << "some games leave batch import unsaid";
  EXPECT_EQ(op.get("/api/v1/saas/platform-games?opened=1").body["total"], opened);
  EXPECT_EQ(op.get("/api/v1/saas/platform-games?batchImport=1").body["total"], batch);
  EXPECT_EQ(op.get("/api/v1/saas/platform-games?status=adapted").body["total"], all["counts"]["adapted"]);
  const json delta = find(op, "三角洲行动");
  EXPECT_EQ(delta["status"], "disabled");
  EXPECT_EQ(delta["gameName"], "三角洲行动") << "a catalogue game of the same name";
  // The keyword also searches the platform's own game id, not just the name, and this id has to
  // single out one record.
  EXPECT_EQ(op.get("/api/v1/saas/platform-games?keyword=" + delta["platformGameId"].get<std::string>()).body["total"], 1);

  auto m = op.get("/api/v1/saas/platform-games/" + find(op, "王者荣耀")["id"].get<std::string>() + "/panzhi-matches").body;
  EXPECT_EQ(m["ready"], true);
  // Fatal, because items 0 and 1 are read next. The match with the same name comes first and is
  // marked exact; the one after it is only similar.
  ASSERT_GE(m["items"].size(), 2u);
  // The extra parentheses are needed: the preprocessor would otherwise split the braces at their
  // commas and pass too many arguments to the macro.
  EXPECT_EQ(m["items"][0], (json{{"id", "1001"}, {"name", "王者荣耀"}, {"exact", true}}));
  EXPECT_EQ(m["items"][1]["exact"], false);
}

// Follows a game with no catalogue entry through enable, which creates the entry in a waiting
// state, and adapt, which opens it. Then it enables one whose catalogue entry already exists,
// which is linked instead.
TEST_F(PlatformCatalogue, EnableCreatesOrLinksAndAdaptNeedsAnEnabledAccountType) {
  auto op = signedIn("operator");
  const json fresh = find(op, "第五人格");
  // The id is sent with a space on both sides and must come back as 1010, so it is trimmed before
  // it is stored, and the matching name is filled in by the service.
  auto r = op.postJson("/api/v1/saas/platform-games/" + fresh["id"].get<std::string>() + "/actions/enable",
                       {{"panzhiGameId", " 1010 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["status"], "enabled");
  EXPECT_EQ(r.body["panzhiGameId"], "1010");
  EXPECT_EQ(r.body["panzhiGameName"], "第五人格");
  const std::string gameId = r.body["gameId"];
  auto game = op.get("/api/v1/games/" + gameId).body;
  EXPECT_EQ(game["name"], "第五人格");
  // The new catalogue entry takes its icon from the platform record as well as its name.
  EXPECT_EQ(game["iconUrl"], fresh["iconUrl"]);
  EXPECT_EQ(game["awaitingAdaptation"], true);
  // Enabling is not repeatable. The second call gets a conflict, so it cannot create a second
  // catalogue game for the same record.
  expectError(op.postJson("/api/v1/saas/platform-games/" + fresh["id"].get<std::string>() + "/actions/enable", json::object()),
              409, "ALREADY_ENABLED");

  const std::string adapt = "/api/v1/saas/platform-games/" + fresh["id"].get<std::string>() + "/actions/adapt";
  // The new game has no account type yet, so it cannot be adapted. The call is made three times in
  // this test, and only the last one finds the condition met.
  expectError(op.postJson(adapt, json::object()), 409, "NOT_READY");
  ASSERT_EQ(patchJson(op, "/api/v1/games/" + gameId,
                      {{"accountTypes", {{{"code", "QQ"}, {"name", "QQ"}, {"enabled", false}}}}}).status, 200);
  expectError(op.postJson(adapt, json::object()), 409, "NOT_READY");  // a disabled type is not enough
  ASSERT_EQ(patchJson(op, "/api/v1/games/" + gameId,
                      {{"accountTypes", {{{"code", "QQ"}, {"name", "QQ"}, {"enabled", true}}}}}).status, 200);
  r = op.postJson(adapt, json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["status"], "adapted");
  // Just the one type added above is counted.
  EXPECT_EQ(r.body["readiness"]["accountTypes"], 1);
  EXPECT_EQ(op.get("/api/v1/games/" + gameId).body["awaitingAdaptation"], false);

  // A catalogue game of the same name that is open already stays open.
  r = op.postJson("/api/v1/saas/platform-games/" + find(op, "三角洲行动")["id"].get<std::string>() + "/actions/enable",
                  {{"panzhiGameId", ""}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The record is linked to the existing game, and goes straight to adapted without a separate
  // adapt call.
  EXPECT_EQ(r.body["gameId"], "g_delta");
  EXPECT_EQ(r.body["status"], "adapted");
  // An id with a letter in it is refused as invalid, so the link made above is not overwritten by
  // it.
  expectError(op.postJson("/api/v1/saas/platform-games/" + r.body["id"].get<std::string>() + "/actions/panzhi",
                          {{"panzhiGameId", "12a"}}),
              422, "VALIDATION_ERROR");
  // The three entries are the first enable, the successful adapt and the second game's enable. The
  // repeated enable and the two early adapt calls were refused and must leave no entry; nor may
  // the direct step to adapted add one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM operation_log WHERE action IN ('platform-game.enable', 'platform-game.adapt')"), 3);
}

// Ties a merchant's ordinary account to a platform record that is enabled but not adapted, and
// checks that both ways in are shut: listing an existing account and taking in a new one.
TEST_F(PlatformCatalogue, AnUnadaptedGameIsClosedForIntakeAndListing) {
  auto m = signedIn("merchant");
  std::string account, game;
  sql([&](store::Db& db) {
    // Picks an account that is ready to list in every other respect: waiting, normal, not being
    // recovered and priced. Otherwise other reasons could join the failures, and the count of one
    // would not hold. The ordering keeps the choice stable between runs.
    auto st = query(db,
                    "SELECT a.id, a.game_id FROM game_accounts a WHERE a.tenant_id = 't_xinghe' AND a.status = '待上架' AND "
                    "a.account_status = '正常' AND a.recovery_status <> '回收中' AND a.price_cents IS NOT NULL ORDER BY a.number "
                    "LIMIT 1");
    ASSERT_TRUE(st.executeStep());
    account = st.getColumn(0).getString();
    game = st.getColumn(1).getString();
    // First detaches whatever record the game already has, then attaches an enabled one. In the
    // opposite order this statement would also match the new link and undo it.
    exec(db, "UPDATE platform_games SET status = 'disabled', game_id = '' WHERE game_id = ?", game);
    exec(db, "UPDATE platform_games SET status = 'enabled', game_id = ? WHERE name = '第五人格'", game);
  });
  auto r = m.postJson("/api/v1/game-accounts/distribute-check", {{"accountIds", {account}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  // The check answers 200 even when an account may not be listed; the refusal is found in the
  // failures, one entry for the single account sent.
  ASSERT_EQ(r.body["failures"].size(), 1u) << r.raw;
  EXPECT_EQ(r.body["failures"][0]["reason"], "该游戏尚未完成平台适配，暂不开放入库与上架");

  json form = {{"gameId", game}, {"loginAccount", "closed-game-01"}, {"password", "pw-1"}, {"realNameStatus", "可二次"},
               {"tagIds", json::array()}, {"gameAttributes", json::object()}};
  auto created = m.postSealed("/api/v1/game-accounts", form, {{"Idempotency-Key", "closed-game-intake"}});
  // Intake, unlike the check above, refuses with an error status. The reason is looked for in the
  // raw answer, so it does not matter which part of the body carries it.
  EXPECT_EQ(created.status, 422) << created.raw;
  EXPECT_NE(created.raw.find("尚未完成平台适配"), std::string::npos) << created.raw;
  // Games without a platform record (made by hand) are open.
  sql([&](store::Db& db) { exec(db, "DELETE FROM platform_games WHERE game_id = ?", game); });
  // The account and the call are the same as before, so the record that was deleted must have been
  // the only obstacle.
  EXPECT_TRUE(m.postJson("/api/v1/game-accounts/distribute-check", {{"accountIds", {account}}}).body["failures"].empty());
}

// The first capture of a newly enabled game has nothing to be compared with, so it is stored as
// the baseline and does not report the whole page as added.
TEST_F(PlatformCatalogue, ABaselineCaptureRecordsNoChanges) {
  auto op = signedIn("operator");
  const json g = find(op, "第五人格");
  auto r = op.postJson("/api/v1/saas/platform-games/" + g["id"].get<std::string>() + "/actions/enable", json::object());
  const std::string gameId = r.body["gameId"];
  EXPECT_EQ(control("/game-configs/capture", {{"gameId", gameId}, {"platform", "pangxie"}})["changes"], 0);
  auto d = op.get("/api/v1/saas/game-configs/" + gameId + "/pangxie");
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_TRUE(d.body["state"]["changes"].empty());
  // Shows that a page was really captured. An empty change list alone would look the same if no
  // capture had taken place.
  EXPECT_FALSE(d.body["state"]["capturedAt"].is_null());
  expectError(op.get("/api/v1/saas/game-configs/" + gameId + "/panzhi"), 404, "NOT_FOUND");  // no 盼之 game
  auto overview = op.get("/api/v1/saas/game-configs").body;
  // Without this flag the check inside the loop would pass unnoticed if the game were absent from
  // the overview.
  bool seen = false;
  for (auto& i : overview["items"])
    if (i["gameId"] == gameId) {
      seen = true;
      EXPECT_FALSE(i["platforms"].contains("panzhi"));
    }
  EXPECT_TRUE(seen);
}

// Applies every pending change of one game and checks the limits of following the platform:
// additions reach the catalogue, a name edited by an administrator wins over a rename, and a field
// the platform dropped is kept.
TEST_F(PlatformCatalogue, ImportAddsAndFollowsButNeverDeletes) {
  auto op = signedIn("operator");
  // The demo's 王者荣耀 page: a new field, a renamed option, a removed field, a new server.
  json ids = pending(op, "g_wzry", "pangxie");
  ASSERT_GE(ids.size(), 4u);
  json before = schemaOf(op, "g_wzry");
  ASSERT_FALSE(optionLabeled(before, "公孙离·祈雪灵祝").is_null()) << "a new option is imported at once";
  // An administrator touched the option the platform renamed: its name stays.
  ASSERT_EQ(patchJson(op, "/api/v1/games/g_wzry/attribute-options/def-wzry-rank-diamond", {{"label", "钻石"}}).status, 200);
  // Captures the page once more with an extra field on it, which adds a new pending change to
  // those of the demo data.
  control("/game-configs/capture",
          {{"gameId", "g_wzry"},
           {"platform", "pangxie"},
           {"addFields", {fieldOf("hero_rank", "英雄战力", "multi", {"省级", "市级"})}}});
  // The list read earlier does not contain the change just captured, so it is read again; with the
  // old ids that change would stay pending and fail the check below.
  ids = pending(op, "g_wzry", "pangxie");

  auto r = op.postJson("/api/v1/saas/game-configs/g_wzry/pangxie/actions/apply", {{"ids", ids}});
  ASSERT_EQ(r.status, 200) << r.raw;
  std::map<std::string, std::string> results;
  for (auto& c : r.body["state"]["changes"]) {
    // Changes that were not followed must be settled too, with a result that says why, so none may
    // be left pending.
    if (c["status"] == "pending") ADD_FAILURE() << c.dump();
    // The key joins kind and field, for example "option-renamed:rank". Changes that share both
    // overwrite one another, which does not matter for the two keys checked below.
    results[c["kind"].get<std::string>() + ":" + c["fieldKey"].get<std::string>()] = c["result"];
  }
  EXPECT_EQ(results["option-renamed:rank"], "选项已由管理员修改，未跟随");
  EXPECT_EQ(results["field-removed:skin_shots"], "不删除属性，目录保留该字段");

  json after = schemaOf(op, "g_wzry");
  std::string heroRank;
  bool skinShots = false;
  for (auto& d : after["definitions"]) {
    if (d["code"] == "hero_rank") {
      heroRank = d["id"];
      // The platform's control name multi is translated to the catalogue's own multi_select.
      EXPECT_EQ(d["controlType"], "multi_select");
      EXPECT_EQ(d["label"], "英雄战力");
    }
    skinShots = skinShots || d["code"] == "skin_shots";
  }
  ASSERT_FALSE(heroRank.empty());
  // A set, because only the labels matter here and not the order in which they were imported.
  std::set<std::string> heroOptions;
  for (auto& o : after["options"])
    if (o["attributeId"] == heroRank) heroOptions.insert(o["label"]);
  EXPECT_EQ(heroOptions, (std::set<std::string>{"省级", "市级"}));
  EXPECT_TRUE(skinShots);
  EXPECT_FALSE(optionLabeled(after, "钻石").is_null());
  EXPECT_TRUE(optionLabeled(after, "璀璨钻石").is_null());
  // Only additions alter the number of definitions. The removed field is still counted, so the
  // total grows by exactly 2.
  EXPECT_EQ(after["definitions"].size(), before["definitions"].size() + 2) << "battle_pass and hero_rank";

  // The new server joined its region, and the captured ids are the platform's values.
  std::string added;
  const json servers = op.get("/api/v1/game-servers?gameId=g_wzry").body;
  for (auto& s : servers["items"])
    if (s["name"] == "QQ4区 云梦泽") {
      added = s["id"];
      EXPECT_EQ(s["parentId"], "srv_wzry_qq");
      EXPECT_EQ(s["platforms"]["pangxie"], true);
    }
  ASSERT_FALSE(added.empty());
  // The values are nested by platform, then by catalogue server id, then as key and value pairs.
  // The loops pick the serverId that this platform uses for the server just added.
  auto values = op.get("/api/v1/game-servers/platform-values?gameId=g_wzry").body;
  std::string valueOfAdded;
  for (auto& set : values["items"])
    if (set["platform"] == "pangxie" && set["servers"].contains(added))
      for (auto& v : set["servers"][added])
        if (v["key"] == "serverId") valueOfAdded = v["value"];
  EXPECT_EQ(valueOfAdded, "5090");
  EXPECT_GE(scalar("SELECT COUNT(*) FROM operation_log WHERE action = 'game-config.apply'"), 1);
}

// Ignoring settles the changes but must leave the schema as it was, both in the number of fields
// and in their labels.
TEST_F(PlatformCatalogue, IgnoreOnlyResolves) {
  auto op = signedIn("operator");
  const auto definitions = schemaOf(op, "g_wzry")["definitions"].size();
  json ids = pending(op, "g_wzry", "panzhi");
  // With nothing pending, the checks after the call would pass without proving anything.
  ASSERT_FALSE(ids.empty());
  auto r = op.postJson("/api/v1/saas/game-configs/g_wzry/panzhi/actions/ignore", {{"ids", ids}});
  ASSERT_EQ(r.status, 200) << r.raw;
  for (auto& c : r.body["state"]["changes"]) EXPECT_NE(c["status"], "pending");
  EXPECT_EQ(schemaOf(op, "g_wzry")["definitions"].size(), definitions);
  bool renamed = false;
  const json schema = schemaOf(op, "g_wzry");
  for (auto& d : schema["definitions"]) renamed = renamed || d["label"] == "角色昵称";
  EXPECT_FALSE(renamed);
  // An id that is not among the game's changes is refused and not silently skipped.
  expectError(op.postJson("/api/v1/saas/game-configs/g_wzry/panzhi/actions/ignore", {{"ids", {"cc_nope"}}}), 422,
              "VALIDATION_ERROR");
}

// The operator may normally write all of this, as the other tests show, so the refusals here come
// from the lock. The flag in auth/me follows the lock in both directions.
TEST_F(PlatformCatalogue, TheLockMakesTheCatalogueReadOnly) {
  auto op = signedIn("operator");
  EXPECT_EQ(op.get("/api/v1/auth/me").body["catalogLocked"], false);
  control("/catalog-lock", {{"locked", true}});
  EXPECT_EQ(op.get("/api/v1/auth/me").body["catalogLocked"], true);
  expectError(op.postJson("/api/v1/games", {{"name", "新游戏"}}), 403, "FORBIDDEN");
  expectError(patchJson(op, "/api/v1/games/g_wzry/attribute-definitions/def-wzry-nick", {{"label", "昵称"}}), 403, "FORBIDDEN");
  expectError(op.postJson("/api/v1/game-servers", {{"gameId", "g_wzry"}, {"name", "新区"}}), 403, "FORBIDDEN");
  // Starting a sync counts as a write, since it changes the platform records.
  expectError(op.postJson("/api/v1/saas/platform-games/actions/sync", json::object()), 403, "FORBIDDEN");
  EXPECT_EQ(op.get("/api/v1/games").status, 200) << "reading stays open";
  control("/catalog-lock", {{"locked", false}});
  EXPECT_EQ(op.get("/api/v1/auth/me").body["catalogLocked"], false);
}

// Runs one table of calls against three sets of rights: a merchant, a platform user who may only
// view, and the same user after losing that right. A new endpoint belongs in this table.
TEST_F(PlatformCatalogue, EveryCallNeedsItsPlatformKey) {
  const std::string id = "/api/v1/saas/platform-games/pg_20100";
  const std::vector<std::tuple<std::string, std::string, bool>> calls = {
      // method, path, whether a holder of platform.catalog.view alone may call it
      {"GET", "/api/v1/saas/platform-games", true},
      {"GET", id + "/panzhi-matches", true},
      {"GET", "/api/v1/saas/game-configs", true},
      {"GET", "/api/v1/saas/game-configs/g_wzry/pangxie", true},
      {"POST", "/api/v1/saas/platform-games/actions/sync", false},
      {"POST", id + "/actions/enable", false},
      {"POST", id + "/actions/panzhi", false},
      {"POST", id + "/actions/adapt", false},
      {"POST", "/api/v1/saas/game-configs/actions/sync", false},
      {"POST", "/api/v1/saas/game-configs/g_wzry/pangxie/actions/apply", false},
      {"POST", "/api/v1/saas/game-configs/g_wzry/pangxie/actions/ignore", false},
  };
  // The ids are placeholders that name no real change. A refusal must still be 403, so rights have
  // to be checked before the body is.
  auto send = [](Client& c, const std::string& method, const std::string& path) {
    return method == "GET" ? c.get(path) : c.postJson(path, {{"ids", {"x"}}});
  };
  auto ops = signedIn("ops");  // platform.catalog.view, not manage
  auto merchant = signedIn("merchant");
  for (auto& [method, path, viewer] : calls) {
    expectError(send(merchant, method, path), 403, "FORBIDDEN");
    auto r = send(ops, method, path);
    // Any status but 403 will do for a viewer, because this test is about rights and not about
    // what the call returns.
    if (viewer) EXPECT_NE(r.status, 403) << path;
    else expectError(r, 403, "FORBIDDEN");
  }
  // The right is removed while ops stays signed in. The refusals below therefore show that rights
  // are not fixed at sign-in.
  sql([](store::Db& db) {
    exec(db, "DELETE FROM platform_role_permissions WHERE role_id = 'pr_ops' AND permission = 'platform.catalog.view'");
  });
  for (auto& [method, path, viewer] : calls) expectError(send(ops, method, path), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
