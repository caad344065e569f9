// The selection storefront: settings and entry limits, what the public page shows (never logins,
// passwords, costs or private values; never another tenant's stock), links after re-keying and
// deleting, the counters, and sales attributed through copied codes.
#include "fixture.h"
#include "inventory_helpers.h"
#include "selection/common.h"

using namespace qc::test;
using qc::store::exec;
using qc::store::query;

namespace {

// Keeps a signed-in merchant for the settings side, while storefront() reads as a buyer through a
// new client on each call. The helpers fetch afresh and cache nothing, so a test sees the state
// left by its last PUT.
class Selection : public ServiceTest {
 protected:
  void SetUp() override {
    // The base set-up goes first, because signing in needs the service that it prepares.
    ServiceTest::SetUp();
    merchant = signedIn("merchant");
  }
  // Initialised when the fixture is constructed, before SetUp runs, and replaced there by the
  // signed-in client.
  Client merchant = client();

  json settings() { return merchant.get("/api/v1/company/selection").body; }
  // Opens the storefront with every status it may show, through the settings screen's PUT.
  std::string open(json extra = json::object()) {
    json body = {{"enabled", true}, {"statuses", {"待上架", "已上架", "出售中"}}};
    // Members of extra win over the defaults, so open({{"priceMode", "show"}}) adds a price mode
    // and a "statuses" member would replace the three above.
    body.update(extra);
    auto r = putJson(merchant, "/api/v1/company/selection", body);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns one.
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("code", "");
  }
  json entries() { return merchant.get("/api/v1/selection/entries").body["entries"]; }
  // Sends the whole list, not a change to it: an entry with an empty id is added and a stored
  // entry that is left out is deleted. Start from entries() to keep the others.
  Reply putEntries(const json& list) { return putJson(merchant, "/api/v1/selection/entries", {{"entries", list}}); }
  std::string accessCode(const std::string& name) {
    for (auto& e : entries())
      if (e["name"] == name) return e["accessCode"];
    ADD_FAILURE() << "no entry " << name;
    return "";
  }
  // Without an access code the storefront's own link is read, at stock prices; with one, the
  // prices follow that entry's rate.
  json storefront(const std::string& code, const std::string& access = "") {
    auto r = client().get("/api/v1/public/selection/" + code + (access.empty() ? "" : "?entry=" + access));
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }
  // Every shown account of a storefront answer: id → its card.
  static std::map<std::string, json> cards(const json& answer) {
    std::map<std::string, json> out;
    for (auto& g : answer["games"])
      for (auto& a : g["accounts"]) out[a["id"]] = a;
    return out;
  }
  // Gives the first column of the first row as text, or an empty string when no row matches, so a
  // caller can't tell a missing row from an empty value.
  std::string dbText(const std::string& statement, const std::string& bind) {
    std::string out;
    sql([&](qc::store::Db& db) {
      auto st = query(db, statement, bind);
      if (st.executeStep()) out = st.getColumn(0).getString();
    });
    return out;
  }
};

TEST_F(Selection, CardAttributesAreEnabledPublicOnesOfTheirGameAtMostFour) {
  std::string privateAttr, disabledAttr;
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT id FROM attribute_definitions WHERE game_id = 'g_wzry' AND is_public = 0 ORDER BY id");
    ASSERT_TRUE(st.executeStep());
    privateAttr = st.getColumn(0).getString();
    // Written straight to the database, leaving a definition that is still public but no longer
    // enabled; the second row below needs this state.
    exec(db, "UPDATE attribute_definitions SET enabled = 0 WHERE id = 'def-delta-banned'");
  });
  disabledAttr = "def-delta-banned";
  const json four = {"def-delta-level", "def-delta-rank", "def-delta-hafcoin", "def-delta-skins"};
  // Each refused row breaks one rule. The accepted one picks four attributes for g_delta and three
  // for g_genshin, seven in all, which shows that the limit of four is counted per game.
  struct Case {
    const char* what;
    json cardAttrs;
    int status;
  } cases[] = {
      {"a private attribute", {{"g_wzry", {privateAttr}}}, 422},
      {"a disabled public attribute", {{"g_delta", {disabledAttr}}}, 422},
      {"another game's attribute", {{"g_wzry", {"def-delta-level"}}}, 422},
      {"a fifth", {{"g_delta", {"def-delta-level", "def-delta-rank", "def-delta-hafcoin", "def-delta-skins", "def-delta-remark"}}}, 422},
      {"four for two games each", {{"g_delta", four}, {"g_genshin", {"def-ys-ar", "def-ys-five", "def-ys-primo"}}}, 200},
  };
  // The accepted row comes last, and its choice is what the settings read after the loop must
  // show.
  for (auto& k : cases) {
    auto r = putJson(merchant, "/api/v1/company/selection", {{"cardAttrs", k.cardAttrs}});
    EXPECT_EQ(r.status, k.status) << k.what << ": " << r.raw;
  }
  json saved = settings();
  for (auto& g : saved["games"])
    if (g["id"] == "g_delta") {
      EXPECT_EQ(g["cardAttrs"], four);
      // A disabled attribute is not offered for choosing either, so the screen and the PUT agree.
      for (auto& a : g["attributes"]) EXPECT_NE(a["id"], disabledAttr);
    } else if (g["id"] == "g_hpjy") {
      EXPECT_TRUE(g["attributes"].empty());
    }
  // never sold, problem or void
  EXPECT_EQ(saved["statusOptions"], json({"待上架", "已上架", "出售中"}));
  // A status outside the options is refused, and so is an empty list: at least one status has to
  // be chosen.
  expectError(putJson(merchant, "/api/v1/company/selection", {{"statuses", {"已售出"}}}), 422, "VALIDATION_ERROR");
  expectError(putJson(merchant, "/api/v1/company/selection", {{"statuses", json::array()}}), 422, "VALIDATION_ERROR");
}

TEST_F(Selection, SettingsLimitsAndTheirRefusals) {
  // Lengths and counts go one over their limit: 21 characters for 20, 41 for 40, 31 for 30 and six
  // contacts for five. Status and error code are the same for all rows, so the message is what
  // tells which rule refused the body.
  struct Case {
    json body;
    const char* message;
  } cases[] = {
      {{{"shopName", "一二三四五六七八九十一二三四五六七八九十一"}}, "店铺名称最多20字"},
      {{{"bannerSubtitle", std::string(41, 'a')}}, "副标题最多40字"},
      {{{"contacts", json::array({{{"name", ""}, {"wechat", "w"}}})}}, "请填写称呼"},
      {{{"contacts", json::array({{{"name", "小林"}, {"wechat", std::string(31, 'w')}}})}}, "微信号最多30字"},
      {{{"contacts", json(std::vector<json>(6, {{"name", "小林"}, {"wechat", "w"}}))}}, "最多设置 5 个客服"},
      {{{"banner", "data:image/svg+xml;base64,PHN2ZyB4bWxucz0iaHR0cDovL3d3dy53My5vcmcvMjAwMC9zdmciLz4="}},
       "请选择3MiB以内的PNG、JPEG或WebP图片"},
      {{{"banner", "https://elsewhere.example/banner.png"}}, "横幅图必须是新选择的图片或原有地址"},
  };
  for (auto& k : cases) {
    auto r = putJson(merchant, "/api/v1/company/selection", k.body);
    expectError(r, 422, "VALIDATION_ERROR");
    EXPECT_EQ(r.body.value("message", ""), k.message) << k.body.dump();
  }
  auto clerk = signedIn("clerk");
  // The merchant may send this very setting, as open() does, so the refusal comes from the clerk's
  // grants and not from the body.
  expectError(putJson(clerk, "/api/v1/company/selection", {{"enabled", true}}), 403, "FORBIDDEN");
}

TEST_F(Selection, EntryLimitsAndTheWholeListPut) {
  const json base = entries();
  ASSERT_EQ(base.size(), 2u);
  // Copies the seeded list and adds one entry, so each row is a complete PUT in which just the new
  // entry can be at fault.
  auto with = [&](json e) {
    json list = base;
    list.push_back(e);
    return list;
  };
  // Starts from a valid new entry, marked as new by its empty id, and lets over replace single
  // members, so a row names just what it changes.
  auto entry = [](const json& over) {
    json e = {{"id", ""}, {"name", "新入口"}, {"accessCode", ""}, {"rate", 100}, {"gameIds", json::array()}, {"defaultGameId", ""}};
    if (over.is_object()) e.update(over);
    return e;
  };
  // Rates are whole percentages: 0 and 501 fall outside the range and 85.5 is not whole. A default
  // game must be among the chosen ones, but with none chosen any game will do, as the last row
  // shows.
  struct Case {
    const char* what;
    json list;
    int status;
  } cases[] = {
      {"rate 0", with(entry(json{{"rate", 0}})), 422},
      {"rate 501", with(entry(json{{"rate", 501}})), 422},
      {"rate 85.5", with(entry(json{{"rate", 85.5}})), 422},
      {"a default game outside the chosen games", with(entry(json{{"gameIds", {"g_delta"}}, {"defaultGameId", "g_wzry"}})), 422},
      {"an empty name", with(entry(json{{"name", " "}})), 422},
      {"any default game when no games are chosen", with(entry(json{{"defaultGameId", "g_wzry"}})), 200},
  };
  // The refused rows leave the list alone and the last one is saved, so the service holds three
  // entries afterwards.
  for (auto& k : cases) EXPECT_EQ(putEntries(k.list).status, k.status) << k.what;

  // rate 150 raises the price; the list grows to ten and no further
  json list = entries();
  while (list.size() < qc::selection::kMaxEntries) list.push_back(entry(json{{"name", "入口" + std::to_string(list.size())}, {"rate", 150}}));
  // The three stored entries plus 入口3 to 入口9 make ten. The PUT adds seven at once, so the limit
  // applies to the resulting list.
  auto ten = putEntries(list);
  ASSERT_EQ(ten.status, 200) << ten.raw;
  ASSERT_EQ(ten.body["entries"].size(), 10u);
  // Built from the service's own answer, whose entries already have their ids, so the eleventh
  // entry is the one thing wrong with it.
  json eleven = ten.body["entries"];
  eleven.push_back(entry(json::object()));
  expectError(putEntries(eleven), 422, "VALIDATION_ERROR");

  // an id the service does not know is refused with the list as it stands; nothing changes
  json unknown = ten.body["entries"];
  unknown[0]["id"] = "se_gone";
  auto r = putEntries(unknown);
  expectError(r, 409, "SELECTION_ENTRY_GONE");
  // The conflict answer carries the current list, so a caller can go on from it without another
  // request; the read after it shows that nothing was saved.
  EXPECT_EQ(r.body["current"]["entries"], ten.body["entries"]);
  EXPECT_EQ(entries(), ten.body["entries"]);
  auto clerk = signedIn("clerk");
  expectError(putJson(clerk, "/api/v1/selection/entries", {{"entries", json::array()}}), 403, "FORBIDDEN");
}

TEST_F(Selection, BuyerPricesRoundHalfUpToWholeYuan) {
  // The price in yuan is cents × rate / 10000, rounded once at the end. 9950 at 85 gives 84.575,
  // so 85; 100 at 150 gives 1.5, so 2; 1010 at 150 gives 15.15, so 15. 99 at 50 gives 0.495, so 0,
  // whereas rounding to 50 cents first would make it 1.
  struct Case {
    std::int64_t cents, rate, yuan;
  } cases[] = {{10000, 100, 100}, {10000, 85, 85}, {9950, 85, 85}, {100, 150, 2}, {1010, 150, 15},
               {99, 50, 0},       {150, 100, 2},   {149, 100, 1},   {123456, 500, 6173}, {1, 1, 0}};
  for (auto& k : cases) EXPECT_EQ(qc::selection::buyerYuan(k.cents, k.rate), k.yuan) << k.cents << " × " << k.rate;

  // through the links: the storefront's own at stock price, 抖音推广 at 85 %, 高价渠道 at 150 %
  const std::string code = open({{"priceMode", "show"}});
  std::string id;
  sql([&](qc::store::Db& db) {
    // The account must be one that the opened storefront shows, hence the status and 正常; ordering
    // by number makes the choice the same on each run.
    auto st = query(db, "SELECT id FROM game_accounts WHERE tenant_id = 't_xinghe' AND status = '已上架' AND "
                        "account_status = '正常' AND game_id = 'g_delta' ORDER BY number LIMIT 1");
    ASSERT_TRUE(st.executeStep());
    id = st.getColumn(0).getString();
    // 99.50 yuan tells the three links apart and has a fraction on each: 99.5 rounds to 100,
    // 84.575 to 85 and 149.25 to 149.
    exec(db, "UPDATE game_accounts SET price_cents = 9950 WHERE id = ?", id);
  });
  EXPECT_EQ(cards(storefront(code))[id]["price"], 100);
  EXPECT_EQ(cards(storefront(code, accessCode("抖音推广")))[id]["price"], 85);
  EXPECT_EQ(cards(storefront(code, accessCode("高价渠道")))[id]["price"], 149);
  // A PUT with one setting leaves the storefront's code as it was, so the same link can be read
  // again.
  putJson(merchant, "/api/v1/company/selection", {{"priceMode", "hide"}});
  EXPECT_TRUE(cards(storefront(code))[id]["price"].is_null());
}

TEST_F(Selection, PublicAnswersCarryNoLoginPasswordCostOrPrivateValue) {
  const std::string code = open();
  // every attribute card-eligible or not: choose four public ones where a game has them
  putJson(merchant, "/api/v1/company/selection",
          {{"cardAttrs", {{"g_delta", {"def-delta-level", "def-delta-rank", "def-delta-hafcoin", "def-delta-remark"}}}}});
  // Collects the list answer and the detail answer of each shown account, so one search below
  // covers both.
  std::string text;
  const json front = storefront(code);
  text += front.dump();
  const auto shown = cards(front);
  // Makes sure that enough accounts are shown for the searches below to mean something.
  ASSERT_GT(shown.size(), 5u);
  for (auto& [id, _] : shown) {
    auto r = client().get("/api/v1/public/selection/" + code + "/accounts/" + id);
    ASSERT_EQ(r.status, 200) << r.raw;
    text += r.raw;
  }
  // Gathers the values of all the tenant's accounts, shown or not, so a leak from a hidden account
  // is found too.
  std::vector<std::string> secrets;
  sql([&](qc::store::Db& db) {
    std::map<std::string, bool> isPublic;
    auto d = query(db, "SELECT id, is_public FROM attribute_definitions");
    while (d.executeStep()) isPublic[d.getColumn(0).getString()] = d.getColumn(1).getInt64() != 0;
    auto st = query(db, "SELECT login_account, bound_phone, seller_phone, uid, attributes, cost_cents FROM game_accounts "
                        "WHERE tenant_id = 't_xinghe'");
    while (st.executeStep()) {
      // Columns 0 to 3 are the login, the two phones and the uid. Values under four bytes are
      // skipped, since they could turn up in the answers by chance. The size is in bytes, so two
      // Chinese characters, six bytes in UTF-8, are long enough.
      for (int i = 0; i < 4; ++i)
        if (st.getColumn(i).getString().size() >= 4) secrets.push_back(st.getColumn(i).getString());
      // Parsing with exceptions off turns bad JSON into a discarded value, which is not an object
      // and is passed over.
      json values = json::parse(st.getColumn(4).getString(), nullptr, false);
      // An attribute whose definition is unknown reads as false from the map and so counts as
      // private.
      if (values.is_object())
        for (auto& [def, v] : values.items())
          if (!isPublic[def] && v.is_string() && v.get<std::string>().size() >= 4) secrets.push_back(v.get<std::string>());
    }
  });
  // An empty list would let the loop below pass without comparing anything.
  ASSERT_FALSE(secrets.empty());
  for (auto& s : secrets) EXPECT_EQ(text.find(s), std::string::npos) << "shown: " << s;
  // The quotes and the colon restrict the match to whole member names: "number": is found, while a
  // longer name that ends in it, or the word inside a text, is not.
  for (const char* key : {"loginAccount", "password", "cost", "login_account", "uid", "phone", "number"})
    EXPECT_EQ(text.find(std::string("\"") + key + "\":"), std::string::npos) << key;
}

TEST_F(Selection, ACodeShowsOnlyItsOwnTenantsShownStock) {
  const std::string code = open();
  const auto shown = cards(storefront(code));
  // others takes everything that must stay hidden: the other tenants' accounts and also 星河's own
  // that are in a state not to be shown.
  std::set<std::string> xinghe, others;
  std::string yunfanId, yunfanShot;
  sql([&](qc::store::Db& db) {
    auto st = query(db, "SELECT id, tenant_id, status, account_status FROM game_accounts");
    while (st.executeStep()) {
      const std::string id = st.getColumn(0).getString();
      // The three statuses are joined into one string and searched, so a status counts when it
      // occurs in it: 出售中 does, 已售出 does not.
      const bool shownState = st.getColumn(3).getString() == "正常" &&
                              std::string("待上架已上架出售中").find(st.getColumn(2).getString()) != std::string::npos;
      (st.getColumn(1).getString() == "t_xinghe" && shownState ? xinghe : others).insert(id);
      if (st.getColumn(1).getString() == "t_yunfan" && yunfanId.empty()) yunfanId = id;
    }
    // The data may hold no screenshot of another tenant; the id then stays empty and the check at
    // the end is left out.
    auto s = query(db, "SELECT id FROM account_screenshots WHERE tenant_id <> 't_xinghe' LIMIT 1");
    if (s.executeStep()) yunfanShot = s.getColumn(0).getString();
  });
  // Checks one direction: what is shown may be shown. It does not ask for all permitted accounts
  // to appear.
  for (auto& [id, _] : shown) {
    EXPECT_TRUE(xinghe.contains(id)) << id;
    EXPECT_FALSE(others.contains(id)) << id;
  }
  ASSERT_FALSE(yunfanId.empty());
  auto buyer = client();
  // A foreign account answers 404, not 403, so the reply does not confirm that the id exists.
  EXPECT_EQ(buyer.get("/api/v1/public/selection/" + code + "/accounts/" + yunfanId).status, 404);
  EXPECT_EQ(buyer.postJson("/api/v1/public/selection/" + code + "/copy", {{"accountId", yunfanId}}).status, 404);
  if (!yunfanShot.empty()) {
    EXPECT_EQ(buyer.get("/api/v1/public/selection/" + code + "/shots/" + yunfanShot).status, 404);
  }
}

TEST_F(Selection, LinksAfterClosingReKeyingAndDeleting) {
  auto page = [&](const std::string& path) { return client().get(path); };
  // the seeded storefront is closed
  const std::string closedCode = settings()["code"];
  auto closed = page("/s/" + closedCode);
  EXPECT_EQ(closed.status, 200);
  EXPECT_NE(closed.raw.find("选号页已关闭"), std::string::npos);

  const std::string code = open();
  auto r = page("/s/" + code);
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.header("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(r.raw.find("/s/assets/app.js"), std::string::npos);
  EXPECT_EQ(r.raw.find("id=\"app\""), std::string::npos) << "the interface's index.html";
  EXPECT_NE(r.header("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(page("/s/UNKNOWN2345").status, 404);
  // The storefront's code is right here, so the 404 comes from the access code alone.
  EXPECT_EQ(page("/s/" + code + "/NOSUCHCODE").status, 404);
  EXPECT_EQ(page("/s/assets/app.js").status, 200);
  auto banner = page("/selection/banner.webp");
  EXPECT_EQ(banner.status, 200);
  EXPECT_EQ(banner.header("Content-Type"), "image/webp");

  // re-keying an entry: the old link shows stock prices, the new one the entry's
  json list = entries();
  const std::string oldAccess = list[0]["accessCode"];
  // The flag travels with the entry in the ordinary whole-list PUT; the entry keeps its place, so
  // index 0 is read again for the new code.
  list[0]["regenerateCode"] = true;
  ASSERT_EQ(putEntries(list).status, 200);
  const std::string newAccess = entries()[0]["accessCode"];
  EXPECT_NE(newAccess, oldAccess);
  EXPECT_GE(newAccess.size(), 10u);
  EXPECT_EQ(page("/s/" + code + "/" + oldAccess).status, 200);
  auto id = cards(storefront(code)).begin()->first;
  EXPECT_EQ(cards(storefront(code, oldAccess))[id]["price"], cards(storefront(code))[id]["price"]);

  // deleting it: both its links stop working
  json rest = entries();
  // Removes the entry that was just re-keyed, so both the retired and the current access code
  // belong to it.
  rest.erase(rest.begin());
  ASSERT_EQ(putEntries(rest).status, 200);
  // The retired code still answered 200 before this deletion, so its 404 comes from the entry
  // being gone and not from the re-keying.
  EXPECT_EQ(page("/s/" + code + "/" + oldAccess).status, 404);
  EXPECT_EQ(page("/s/" + code + "/" + newAccess).status, 404);

  // a new storefront code: the old link is dead at once
  auto again = putJson(merchant, "/api/v1/company/selection", {{"regenerateCode", true}});
  ASSERT_EQ(again.status, 200);
  EXPECT_NE(again.body["code"], code);
  // There is no grace for a replaced storefront code, whereas an entry's retired code went on
  // opening the page at stock prices.
  EXPECT_EQ(page("/s/" + code).status, 404);
  EXPECT_EQ(page("/s/" + again.body["code"].get<std::string>()).status, 200);
}

TEST_F(Selection, VisitsCopiesAndSearchesAreCounted) {
  const std::string code = open();
  const std::string access = accessCode("抖音推广");
  // The statistics are asked for by position and the access code was found by name, so the test
  // relies on 抖音推广 being the first entry.
  const json before = merchant.get("/api/v1/selection/stats?entry=" + entries()[0]["id"].get<std::string>()).body;
  const std::string cookie = "qc_sv=buyer-one";
  auto buyer = client();
  // Both visits carry the same cookie: they count as two visits but one visitor.
  for (int i = 0; i < 2; ++i) buyer.send("GET", "/s/" + code + "/" + access, "", "", {{"Cookie", cookie}});
  // Reading the storefront's data is not itself a visit: the total below grows by exactly the two
  // page loads.
  const std::string id = cards(storefront(code, access)).begin()->first;
  const std::string api = "/api/v1/public/selection/" + code;
  EXPECT_EQ(buyer.send("GET", api + "/accounts/" + id + "?entry=" + access, "", "", {{"Cookie", cookie}}).status, 200);
  auto copied = buyer.postJson(api + "/copy?entry=" + access, {{"accountId", id}}, {{"Cookie", cookie}});
  ASSERT_EQ(copied.status, 200) << copied.raw;
  const std::string copiedCode = copied.body["code"];
  EXPECT_EQ(copiedCode.size(), 10u);
  EXPECT_NE(copied.body["text"].get<std::string>().find(copiedCode), std::string::npos);
  // the same entry and account always give the same code; another link another one
  EXPECT_EQ(buyer.postJson(api + "/copy?entry=" + access, {{"accountId", id}}).body["code"], copiedCode);
  // This copy goes through the storefront's own link, so it gets another code and is not counted
  // for the entry.
  EXPECT_NE(buyer.postJson(api + "/copy", {{"accountId", id}}).body["code"], copiedCode);
  // The term is sent with spaces around it and must come back in the statistics without them.
  buyer.postJson(api + "/events?entry=" + access, {{"kind", "search"}, {"term", " 红狼测试 "}, {"gameId", "g_delta"}});

  const json after = merchant.get("/api/v1/selection/stats?entry=" + entries()[0]["id"].get<std::string>()).body;
  // Differences are compared because the seeded data already has counts. The two copies made with
  // the entry's access code both count, although they gave the same code and the second sent no
  // cookie.
  EXPECT_EQ(after["total"].get<int>() - before["total"].get<int>(), 2);
  EXPECT_EQ(after["visitors"].get<int>() - before["visitors"].get<int>(), 1);
  EXPECT_EQ(after["detail"].get<int>() - before["detail"].get<int>(), 1);
  EXPECT_EQ(after["copy"].get<int>() - before["copy"].get<int>(), 2);
  bool found = false;
  for (auto& s : after["searches"])
    if (s["term"] == "红狼测试") {
      found = true;
      // The trend has seven slots, and a search made just now falls in the last one.
      EXPECT_EQ(s["trend"], json({0, 0, 0, 0, 0, 0, 1}));
      EXPECT_EQ(s["gameName"], "三角洲行动");
    }
  EXPECT_TRUE(found);
  // the ranking and the global search find the copied code
  bool ranked = false;
  for (auto& a : after["accounts"]) ranked = ranked || a["id"] == id;
  EXPECT_TRUE(ranked);
  auto search = merchant.get("/api/v1/search?q=" + copiedCode);
  EXPECT_NE(search.raw.find(copiedCode), std::string::npos) << search.raw;
}

TEST_F(Selection, ASaleWithACopiedCodeCountsForItsEntryAndStaysAfterItsDeletion) {
  const std::string code = open();
  const json list = entries();
  const std::string entryId = list[0]["id"], access = list[0]["accessCode"];
  std::string id;
  // Looks for a card that is not being traded and whose stored status is 已上架, so that it can be
  // sold below. The loop runs to the end, so the last match is kept.
  for (auto& [k, card] : cards(storefront(code, access)))
    if (!card["trading"].get<bool>() && dbText("SELECT status FROM game_accounts WHERE id = ?", k) == "已上架") id = k;
  ASSERT_FALSE(id.empty());
  const std::string copied =
      client().postJson("/api/v1/public/selection/" + code + "/copy?entry=" + access, {{"accountId", id}}).body["code"];
  // Reads the entry's deals from the overall statistics. An entry that is not listed gives -1,
  // which can't be mistaken for one without deals.
  auto deals = [&](const std::string& entry) {
    const json stats = merchant.get("/api/v1/selection/stats").body;
    for (auto& e : stats["entries"])
      if (e["id"] == entry) return e["deals"].get<int>();
    return -1;
  };
  const int before = deals(entryId);
  // The copied code sent with the sale is what ties it to the entry; the sell request names no
  // entry itself.
  auto sold = merchant.postJson("/api/v1/game-accounts/" + id + "/actions/sell", {{"via", "selection"}, {"selectionCode", copied}});
  ASSERT_EQ(sold.status, 200) << sold.raw;
  EXPECT_EQ(deals(entryId), before + 1);
  // Gives a null json when no sale carries the code, so the name comparisons below then fail as
  // ordinary checks.
  auto saleOf = [&](const json& stats) {
    for (auto& s : stats["sales"])
      if (s["code"] == copied) return s;
    return json();
  };
  json sale = saleOf(merchant.get("/api/v1/selection/stats?entry=" + entryId).body);
  EXPECT_EQ(sale["entryName"], list[0]["name"]);
  // The sale is recorded but not completed, and the deal count has already gone up: deals are
  // counted at the sale, not at completion.
  EXPECT_TRUE(sale["completedAt"].is_null());
  // the order answers its entry too
  auto orders = merchant.get("/api/v1/sales-orders?keyword=" + dbText("SELECT number FROM game_accounts WHERE id = ?", id));
  EXPECT_NE(orders.raw.find(list[0]["name"].get<std::string>()), std::string::npos) << orders.raw;

  json rest = list;
  rest.erase(rest.begin());
  ASSERT_EQ(putEntries(rest).status, 200);
  // Asked without an entry this time, since the one it belonged to has been deleted; the sale is
  // found by its code.
  sale = saleOf(merchant.get("/api/v1/selection/stats").body);
  // The sale outlives the entry and shows a fixed label in place of the name.
  EXPECT_EQ(sale["entryName"], qc::selection::kDeletedEntry);
}

TEST_F(Selection, DemoData) {
  const json s = merchant.get("/api/v1/selection/stats").body;
  EXPECT_GT(s["total"].get<int>(), 20);
  EXPECT_GT(s["copy"].get<int>(), 0);
  EXPECT_FALSE(s["searches"].empty());
  // Comparing whole maps also fails on an entry too many, not just on a wrong rate.
  std::map<std::string, int> rates;
  for (auto& e : s["entries"]) rates[e["name"]] = e["rate"];
  EXPECT_EQ(rates, (std::map<std::string, int>{{"抖音推广", 85}, {"高价渠道", 150}}));
  int completed = 0, selling = 0, deleted = 0;
  for (auto& x : s["sales"]) {
    // A deleted entry's sale is counted first and just there, so the three numbers don't overlap
    // and together cover all sales.
    if (x["entryName"] == qc::selection::kDeletedEntry) ++deleted;
    else (x["completedAt"].is_null() ? selling : completed)++;
  }
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(selling, 1);
  EXPECT_EQ(deleted, 1);
  std::map<std::string, std::size_t> publicCount;
  // Copied into a variable because the answer of settings() is a temporary, which a loop straight
  // over its "games" member could outlive.
  const json games = settings()["games"];
  for (auto& g : games) publicCount[g["id"]] = g["attributes"].size();
  EXPECT_EQ(publicCount["g_hpjy"], 0u);
  EXPECT_EQ(publicCount["g_genshin"], 3u);
  // Six here, because def-delta-banned is enabled in the seeded data; the card attribute test
  // disables it and then expects it to be missing from this list.
  EXPECT_EQ(publicCount["g_delta"], 6u);
}

}  // namespace
