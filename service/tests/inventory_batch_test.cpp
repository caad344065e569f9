// Writes on the stock: the batch edit with its per-item version check and reasons, notes in
// place (sealed), the credential reveal with its audit, and saved views per user.
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "inventory_helpers.h"

namespace qc::test {
namespace {

// Changes stock accounts over HTTP and checks both the answer and what is stored afterwards. Most
// tests call useFixture for the fx- accounts, sign in, send a change and read the account again
// through the API. Batch items carry the version the caller last saw, and a successful change
// raises it by one, so a later step must either know the new version or read it first. The item,
// batch and byId helpers build a request entry, send the batch and index its results by account
// id. Note edits, password reveals and saved views use routes of their own.
class InventoryWrites : public InventoryTest {
 protected:
  json account(Client& c, const std::string& id) { return c.get("/api/v1/game-accounts/" + id).body["account"]; }
  json item(const std::string& id, std::int64_t version) { return {{"id", id}, {"version", version}}; }
  // A batch answers 200 even when some or all of its items are refused; the refusals are in the
  // items. Another status means the request as a whole was turned down.
  json batch(Client& c, const json& body, int status = 200) {
    auto r = patchJson(c, "/api/v1/game-accounts/batch", body);
    EXPECT_EQ(r.status, status) << r.raw;
    return r.body;
  }
  // A repeated id would overwrite the earlier entry, so tests that compare the map's size also
  // notice missing or doubled ids.
  static std::map<std::string, json> byId(const json& answer) {
    std::map<std::string, json> out;
    for (auto& i : answer["items"]) out[i["id"]] = i;
    return out;
  }
};

TEST_F(InventoryWrites, BatchChecksEachItemAndGivesAReasonPerRefusal) {
  useFixture();
  auto m = signedIn("merchant");
  // One item for each outcome: a current version, a stale one, a void account and an unknown id.
  // The spaces around 123 are there to be trimmed, which gives 123.00 below.
  auto answer = byId(batch(m, {{"items", {item("fx-A1", 1), item("fx-A2", 0), item("fx-A7", 1), item("nope", 1)}},
                               {"priceChange", {{"mode", "set"}, {"value", " 123 "}}}}));
  ASSERT_EQ(answer.size(), 4u);
  EXPECT_TRUE(answer["fx-A1"]["success"]);
  EXPECT_EQ(answer["fx-A1"]["number"], "A1");
  EXPECT_FALSE(answer["fx-A2"]["success"]);
  EXPECT_EQ(answer["fx-A2"]["reason"], "账号已被他人修改，请刷新后重试");
  EXPECT_EQ(answer["fx-A2"]["number"], "A2");
  EXPECT_EQ(answer["fx-A7"]["reason"], "作废号不能修改");
  EXPECT_EQ(answer["nope"]["reason"], "账号不存在或已被删除");
  const json a1 = account(m, "fx-A1");
  EXPECT_EQ(a1["sellingPrice"], "123.00");
  // The fixture starts at version 1, so one accepted change makes it 2.
  EXPECT_EQ(a1["version"], 2);
  EXPECT_EQ(account(m, "fx-A2")["sellingPrice"], "500.00") << "a stale item is left alone";
  // Replaying the same versions now refuses the first item too.
  auto again = byId(batch(m, {{"items", {item("fx-A1", 1)}}, {"priceChange", {{"mode", "set"}, {"value", "1"}}}}));
  EXPECT_FALSE(again["fx-A1"]["success"]);
}

// Batches sent at once with the same versions: each item changes once, the others find it stale
// (PostgreSQL writes in parallel, so the version check must hold the rows it read).
TEST_F(InventoryWrites, ParallelBatchesWithOneVersionChangeEachItemOnce) {
  useFixture();
  auto m = signedIn("merchant");
  // All batches share these versions, so whichever writes an item first makes the others stale for
  // that item.
  const json items = {item("fx-A1", 1), item("fx-A3", 1), item("fx-A2", 1)};
  constexpr int kBatches = 6;
  // Sized before the threads start: each thread writes only its own slot, so no lock is needed and
  // nothing is reallocated.
  std::vector<json> answers(kBatches);
  std::vector<std::thread> threads;
  for (int i = 0; i < kBatches; ++i)
    threads.emplace_back([&, i] {
      // A Client changes its cookie fields as it works, so each thread uses its own copy of the
      // signed-in one, with the same session.
      Client c = m;
      // Each batch adds a different amount, 1 to 6, so the final price tells which one won.
      answers[i] = batch(c, {{"items", items}, {"priceChange", {{"mode", "add"}, {"value", std::to_string(i + 1)}}}});
    });
  // The answers may be read only after every writer has finished.
  for (auto& t : threads) t.join();
  std::map<std::string, int> changed;
  std::map<std::string, std::int64_t> addedCents;
  for (int i = 0; i < kBatches; ++i)
    for (auto& [id, a] : byId(answers[i])) {
      if (a["success"]) {
        ++changed[id];
        // In cents: the batch with i = 2 adds "3", which is 300.
        addedCents[id] = 100 * (i + 1);
      } else {
        EXPECT_EQ(a["reason"], "账号已被他人修改，请刷新后重试") << id;
      }
    }
  // Starting prices in cents, so 10000 is 100.00.
  const std::map<std::string, std::int64_t> before = {{"fx-A1", 10000}, {"fx-A2", 50000}, {"fx-A3", 100000}};
  for (auto& [id, price] : before) {
    // The items need not all be won by the same batch, but each must be won exactly once. An id
    // nobody changed reads as 0 here and fails.
    EXPECT_EQ(changed[id], 1) << id;
    const json a = account(m, id);
    EXPECT_EQ(a["version"], 2) << id;
    char want[32];
    // If the batch with i = 2 won fx-A1, this is (10000 + 300) / 100, printed as "103.00". A
    // second change slipping through would give another sum.
    std::snprintf(want, sizeof want, "%.2f", double(price + addedCents[id]) / 100);
    EXPECT_EQ(a["sellingPrice"], want) << id << ": only the batch that won changed it";
  }
}

TEST_F(InventoryWrites, PriceChangesComputeInCents) {
  useFixture();
  auto m = signedIn("merchant");
  // A row has either a resulting price or a reason, and the other is null. For example 500.00 plus
  // 10 percent is 550.00, and 1000.00 less 5.55 percent is 944.50. fx-A8 has no price, so there is
  // nothing to add to, but it can be set, and 0 is a valid price.
  struct Case { const char* id; const char* mode; const char* value; const char* price; const char* reason; } cases[] = {
      {"fx-A1", "add", "-50", "50.00", nullptr},
      {"fx-A2", "percent", "10", "550.00", nullptr},
      {"fx-A3", "percent", "-5.55", "944.50", nullptr},
      {"fx-A5", "add", "0.01", "200.01", nullptr},
      {"fx-A8", "add", "10", nullptr, "账号没有报价，不能按加减金额或百分比改价"},
      {"fx-A6", "add", "-50.01", nullptr, "改价后报价不能小于 0"},
      {"fx-A8", "set", "0", "0.00", nullptr},
  };
  for (auto& k : cases) {
    // Read just before the edit, so that a refusal can only come from the price rule and not from
    // a stale version.
    const auto version = account(m, k.id)["version"].get<std::int64_t>();
    auto r = batch(m, {{"items", {item(k.id, version)}}, {"priceChange", {{"mode", k.mode}, {"value", k.value}}}});
    ASSERT_EQ(r["items"].size(), 1u) << r.dump();
    if (k.reason) {
      EXPECT_FALSE(r["items"][0]["success"]) << k.id;
      EXPECT_EQ(r["items"][0]["reason"], k.reason) << k.id;
    } else {
      EXPECT_TRUE(r["items"][0]["success"]) << k.id << r.dump();
      EXPECT_EQ(account(m, k.id)["sellingPrice"], k.price) << k.id << " " << k.mode << " " << k.value;
    }
  }
  // Faults in the request itself refuse the whole batch with 422: a negative price, an unknown
  // mode, a third decimal, a cut of 100 percent and a missing value.
  for (auto bad : {json{{"mode", "set"}, {"value", "-1"}}, json{{"mode", "double"}, {"value", "1"}},
                   json{{"mode", "set"}, {"value", "1.005"}}, json{{"mode", "percent"}, {"value", "-100"}},
                   json{{"mode", "set"}}})
    batch(m, {{"items", {item("fx-A1", 9)}}, {"priceChange", bad}}, 422);
}

// A price holds at most twelve digits before the point, like the input: a result past it is
// refused for that item and the stored price stays.
TEST_F(InventoryWrites, PriceResultsPastTheInputLimitAreRefusedPerItem) {
  useFixture();
  const std::int64_t max = 99999999999999;  // 999999999999.99
  // Puts fx-A1 one yuan below the limit and fx-A2 exactly on it, written directly to the table.
  sql([&](store::Db& db) {
    store::exec(db, "UPDATE game_accounts SET price_cents = ? WHERE id = 'fx-A1'", max - 100);
    store::exec(db, "UPDATE game_accounts SET price_cents = ? WHERE id = 'fx-A2'", max);
  });
  auto m = signedIn("merchant");
  const char* tooHigh = "改价后报价超过 999999999999.99，未修改";
  // The rows build on each other: the first brings fx-A1 to the limit, which the second needs, and
  // the refused rows leave fx-A2 there for the cut of 0.01 percent. That cut takes 99999999999999
  // cents to 99989999999999.0001, stored as 999899999999.99.
  struct Case { const char* id; const char* mode; const char* value; const char* price; const char* reason; } cases[] = {
      {"fx-A1", "add", "1", "999999999999.99", nullptr},               // exactly at the limit
      {"fx-A1", "add", "0.01", nullptr, tooHigh},                      // one cent past it
      {"fx-A2", "add", "999999999999.99", nullptr, tooHigh},           // both operands at the limit
      {"fx-A2", "percent", "999999999999.99", nullptr, tooHigh},       // would overflow 64 bits
      {"fx-A2", "percent", "0.01", nullptr, tooHigh},
      {"fx-A2", "percent", "-0.01", "999899999999.99", nullptr},        // 0.01 % of the limit, rounded half up
      {"fx-A3", "set", "999999999999.99", "999999999999.99", nullptr},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(std::string(k.id) + " " + k.mode + " " + k.value);
    const json before = account(m, k.id);
    auto r = batch(m, {{"items", {item(k.id, before["version"].get<std::int64_t>())}},
                       {"priceChange", {{"mode", k.mode}, {"value", k.value}}}});
    ASSERT_EQ(r["items"].size(), 1u) << r.dump();
    const json after = account(m, k.id);
    if (k.reason) {
      EXPECT_FALSE(r["items"][0]["success"]);
      EXPECT_EQ(r["items"][0]["reason"], k.reason);
      EXPECT_EQ(after["sellingPrice"], before["sellingPrice"]);
      // A refused item must not use up a version, or the caller's next edit would be stale for no
      // change.
      EXPECT_EQ(after["version"], before["version"]);
    } else {
      EXPECT_TRUE(r["items"][0]["success"]) << r.dump();
      EXPECT_EQ(after["sellingPrice"], k.price);
    }
  }
  // A value past twelve digits is refused as input.
  batch(m, {{"items", {item("fx-A1", 9)}}, {"priceChange", {{"mode", "add"}, {"value", "1000000000000"}}}}, 422);
}

TEST_F(InventoryWrites, TagsAndDistributionTagsAreEditedAndFilterable) {
  useFixture();
  auto m = signedIn("merchant");
  // Every accepted edit raises the version, so it is fetched anew for each request.
  auto v = [&](const char* id) { return account(m, id)["version"].get<std::int64_t>(); };
  batch(m, {{"items", {item("fx-A1", v("fx-A1")), item("fx-A2", v("fx-A2"))}}, {"tagMode", "add"}, {"tagIds", {"low-price"}}});
  EXPECT_EQ(account(m, "fx-A1")["tagIds"], json({"hot", "low-price"}));
  EXPECT_EQ(account(m, "fx-A2")["tagIds"], json({"hot", "low-price"})) << "no duplicates";
  // Removing takes out only the named tag and leaves the rest.
  batch(m, {{"items", {item("fx-A2", v("fx-A2"))}}, {"tagMode", "remove"}, {"tagIds", {"hot"}}});
  EXPECT_EQ(account(m, "fx-A2")["tagIds"], json({"low-price"}));
  batch(m, {{"items", {item("fx-A1", v("fx-A1"))}}, {"tagMode", "set"}, {"tagIds", json::array()}});
  EXPECT_EQ(account(m, "fx-A1")["tagIds"], json::array()) << "replacing with nothing clears";
  EXPECT_EQ(numbers(list(m, "tagId=hot")), std::vector<std::string>{}) << "the filter follows the edits";
  EXPECT_EQ(numbers(list(m, "tagId=low-price")), std::vector<std::string>{"A2"});

  // An account holds a single distribution tag, so this replaces the old one; an empty string, as
  // below, clears it.
  batch(m, {{"items", {item("fx-A2", v("fx-A2"))}}, {"distributionTagId", "clearance"}});
  EXPECT_EQ(numbers(list(m, "distributionTagId=clearance")), std::vector<std::string>{"A2"});
  batch(m, {{"items", {item("fx-A1", v("fx-A1"))}}, {"distributionTagId", ""}});
  EXPECT_EQ(account(m, "fx-A1")["distributionTagId"], "");

  // Each body breaks one rule of the request's form, so the answer is 422 for the whole request
  // and not a reason per item.
  struct Bad { json body; const char* why; } bad[] = {
      {{{"items", {item("fx-A1", 1)}}, {"tagMode", "add"}, {"tagIds", json::array()}}, "no tags to add"},
      {{{"items", {item("fx-A1", 1)}}, {"tagMode", "add"}, {"tagIds", {"pc"}}}, "another tenant's tag"},
      {{{"items", {item("fx-A1", 1)}}, {"tagMode", "swap"}, {"tagIds", {"hot"}}}, "unknown mode"},
      {{{"items", {item("fx-A1", 1)}}, {"distributionTagId", "hot"}}, "an account tag is no distribution tag"},
      {{{"items", {item("fx-A1", 1)}}, {"distributionTagId", "premium"}, {"priceChange", {{"mode", "set"}, {"value", "1"}}}},
       "two changes at once"},
      {{{"items", json::array()}, {"distributionTagId", "premium"}}, "no items"},
      {{{"distributionTagIds", json::array()}, {"priceChange", {{"mode", "set"}, {"value", "1"}}}}, "no tag in the tag scope"},
      {{{"distributionTagIds", {"premium"}}, {"tagIds", {"hot"}}, {"tagMode", "add"}}, "the tag scope only re-prices"},
  };
  for (auto& b : bad) {
    auto r = patchJson(m, "/api/v1/game-accounts/batch", b.body);
    expectError(r, 422, "VALIDATION_ERROR");
  }
  // The clerk's role can only view, so the call is refused as a whole.
  auto clerk = signedIn("clerk");
  EXPECT_EQ(patchJson(clerk, "/api/v1/game-accounts/batch", {{"items", {item("fx-A1", 1)}}, {"distributionTagId", ""}}).status,
            403);
}

TEST_F(InventoryWrites, EmployeesChangeOnlyWhatTheyEntered) {
  useFixture();
  // Lets the sales role, which multi has, use the batch route at all. The limit to their own
  // accounts is a separate check, seen below as a reason per item.
  grant("r_xinghe_sales", {"account.batch"});
  // Direct SQL leaves the versions at 1, which the batch below relies on.
  sql([](store::Db& db) {
    store::exec(db, "UPDATE game_accounts SET distribution_tag_id = 'premium' WHERE id IN ('fx-A2', 'fx-A3', 'fx-A7')");
  });
  auto multi = signedIn("multi");
  auto answer = byId(batch(multi, {{"items", {item("fx-A1", 1), item("fx-A2", 1)}},
                                   {"priceChange", {{"mode", "set"}, {"value", "66"}}}}));
  EXPECT_EQ(answer["fx-A1"]["reason"], "只能修改自己录入的账号");
  EXPECT_TRUE(answer["fx-A2"]["success"]);

  // By distribution tag: stock not yet sold (待上架, 已上架), never void, and for an employee only their own.
  auto scoped = byId(batch(multi, {{"distributionTagIds", {"premium"}}, {"priceChange", {{"mode", "add"}, {"value", "4"}}}}));
  // A tag scope leaves out accounts that do not qualify; they are not listed as refused, unlike
  // accounts named by id.
  EXPECT_EQ(scoped.size(), 1u);
  EXPECT_TRUE(scoped["fx-A2"]["success"]);
  auto m = signedIn("merchant");
  // 66 from the first batch plus 4 from the scoped one. Both had to reach the account.
  EXPECT_EQ(account(m, "fx-A2")["sellingPrice"], "70.00");
  // A tag scope carries no versions, as the caller names no accounts.
  auto all = byId(batch(m, {{"distributionTagIds", {"premium", "clearance"}}, {"priceChange", {{"mode", "set"}, {"value", "88"}}}}));
  EXPECT_EQ(all.size(), 2u) << "A1 and A2; A3 is on sale and A7 void";
  EXPECT_EQ(account(m, "fx-A1")["sellingPrice"], "88.00");
  EXPECT_EQ(account(m, "fx-A3")["sellingPrice"], "1000.00");
  EXPECT_EQ(account(m, "fx-A7")["sellingPrice"], "70.00");
  // Tags that match no account are no error: the answer is 200 with an empty list.
  EXPECT_EQ(batch(m, {{"distributionTagIds", {"clearance"}}, {"priceChange", {{"mode", "set"}, {"value", "1"}}}})["items"],
            json::array());
}

TEST_F(InventoryWrites, NotesAreSavedThroughASealedBodyByWhoMayEdit) {
  useFixture();
  auto m = signedIn("merchant");
  // Encrypts the body as a JWE and marks it application/jose, the only form of this edit that
  // succeeds here.
  auto sealedPatch = [](Client& c, const std::string& id, const json& body) {
    return c.send("PATCH", "/api/v1/game-accounts/" + id, c.seal(body), "application/jose");
  };
  auto r = sealedPatch(m, "fx-A1", {{"notes", "  号主急出 "}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["account"]["notes"], "号主急出");
  EXPECT_EQ(r.body["account"]["version"], 2);
  EXPECT_NE(patchJson(m, "/api/v1/game-accounts/fx-A1", {{"notes", "x"}}).status, 200) << "plain bodies are refused";
  // Builds 1001 characters, one past the limit; the next line shows that exactly 1000 pass.
  expectError(sealedPatch(m, "fx-A1", {{"notes", std::string(1001 * 3, 'a').substr(0, 1001)}}), 422, "VALIDATION_ERROR");
  EXPECT_EQ(sealedPatch(m, "fx-A1", {{"notes", std::string(1000, 'a')}}).status, 200);
  // Two saves have gone through by now, so the stored version is 3 and 1 is stale. The calls above
  // sent no version and were accepted, so it is optional on this route.
  expectError(sealedPatch(m, "fx-A1", {{"notes", "x"}, {"version", 1}}), 409, "VERSION_CONFLICT");
  expectError(sealedPatch(m, "fx-A1", {{"status", "已售出"}}), 422, "VALIDATION_ERROR");  // not a form field
  expectError(sealedPatch(m, "fx-A7", {{"notes", "x"}}), 409, "ACCOUNT_VOID");
  // multi may edit (sales role) but only what they entered.
  auto multi = signedIn("multi");
  // This role may edit, so the refusal is about who entered the account; fx-A2 on the next line is
  // multi's own.
  expectError(sealedPatch(multi, "fx-A1", {{"notes", "x"}}), 403, "FORBIDDEN");
  EXPECT_EQ(sealedPatch(multi, "fx-A2", {{"notes", "自己的号"}}).status, 200);
  auto clerk = signedIn("clerk");
  EXPECT_EQ(sealedPatch(clerk, "fx-A2", {{"notes", "x"}}).status, 403);
}

TEST_F(InventoryWrites, PasswordsAreSealedAtRestAndEveryRevealIsRecorded) {
  useFixture();
  auto m = signedIn("merchant");
  // Twice, so that the count below shows a record for each reveal and not one per account.
  for (int i = 0; i < 2; ++i) {
    auto r = m.postJson("/api/v1/game-accounts/fx-A1/credentials/reveal", json::object());
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["password"], "secret-a1");
  }
  std::int64_t reveals = 0;
  std::string stored;
  sql([&](store::Db& db) {
    // Counts only successful reveals of this account by this user in this tenant, so other logged
    // calls cannot make up the number.
    auto st = store::query(db, "SELECT COUNT(*) FROM operation_log WHERE action = 'account.credentials.reveal' AND target = 'fx-A1' AND "
                                 "user_id = 'u_merchant' AND tenant_id = 't_xinghe' AND status = 200");
    st.executeStep();
    reveals = st.getColumn(0).getInt64();
    auto c = store::query(db, "SELECT sealed FROM game_account_credentials WHERE account_rid = (SELECT rid FROM game_accounts WHERE id = 'fx-A1')");
    // In a lambda, ASSERT leaves only the lambda; the test itself goes on.
    ASSERT_TRUE(c.executeStep());
    // Built with an explicit length because sealed bytes are binary and may contain zeros, which
    // would cut a C string short.
    stored = std::string(static_cast<const char*>(c.getColumn(0).getBlob()), c.getColumn(0).getBytes());
  });
  EXPECT_EQ(reveals, 2);
  EXPECT_EQ(stored.find("secret-a1"), std::string::npos);
  struct stat st{};
  ASSERT_EQ(::stat((svc().dataDir() + "/credential-key").c_str(), &st), 0);
  // st_mode also holds the file type; the mask keeps the permission bits, which must give read and
  // write to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // fx-A2 is a real account, yet there is no password to reveal for it, so the answer is 404.
  expectError(m.postJson("/api/v1/game-accounts/fx-A2/credentials/reveal", json::object()), 404, "NOT_FOUND");
  EXPECT_EQ(signedIn("clerk").postJson("/api/v1/game-accounts/fx-A1/credentials/reveal", json::object()).status, 403);
}

TEST_F(InventoryWrites, SavedViewsBelongToTheirUser) {
  auto m = signedIn("merchant");
  EXPECT_EQ(m.get("/api/v1/navigation/account-views").body["views"], json::array());
  // Both names are equal once trimmed, which is allowed because the tabs differ. The second view
  // has no columns, to show that the member stays absent in the answer.
  const json views = json::parse(R"([
    {"id":"mk1abc123456","name":"  精品王者 ","tab":"manage","filters":{"gameId":"g_wzry","statuses":"待上架"},"columns":["number","game"]},
    {"id":"mk2abc123456","name":"精品王者","tab":"recovery","filters":{}}])");
  // PUT replaces the user's whole list; an empty list, as at the end of this test, clears it.
  auto r = putJson(m, "/api/v1/navigation/account-views", {{"views", views}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["views"][0]["name"], "精品王者");
  EXPECT_EQ(r.body["views"][0]["columns"], json({"number", "game"}));
  EXPECT_FALSE(r.body["views"][1].contains("columns"));
  EXPECT_EQ(m.get("/api/v1/navigation/account-views").body, r.body);
  EXPECT_EQ(signedIn("clerk").get("/api/v1/navigation/account-views").body["views"], json::array());

  // Changes only the first view and leaves the second valid. merge_patch works member by member,
  // so {"filters":{"gameId":7}} keeps the statuses filter and spoils only gameId.
  auto with = [&](const char* patch) {
    json v = views;
    v[0].merge_patch(json::parse(patch));
    return json{{"views", v}};
  };
  // The first name has 21 characters and the second is blank after trimming. The id mk2abc123456
  // is already the second view's, and moving the first view to the recovery tab would give that
  // tab two views of the same name.
  const char* bad[] = {
      R"({"name":"一二三四五六七八九十一二三四五六七八九十一"})", R"({"name":"   "})", R"({"tab":"orders"})",
      R"({"id":"mk2abc123456"})", R"({"id":"bad id"})", R"({"filters":{"gameId":7}})", R"({"filters":[]})",
      R"({"columns":"number"})", R"({"tab":"recovery"})"};
  for (auto* b : bad) expectError(putJson(m, "/api/v1/navigation/account-views", with(b)), 422, "VALIDATION_ERROR");
  EXPECT_EQ(m.get("/api/v1/navigation/account-views").body, r.body) << "a refused list changes nothing";
  EXPECT_EQ(putJson(m, "/api/v1/navigation/account-views", {{"views", json::array()}}).body["views"], json::array());
}

}  // namespace
}  // namespace qc::test
