// The user's own profile, avatar, password and sign-ins; the company profile; API keys and the
// open interface they call.
#include "fixture.h"

namespace qc::test {
namespace {

// A 1×1 PNG.
const std::string kPng = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";

// Adds the request shapes these tests need: PUT and PATCH with a JSON body, sent through a client
// the test already holds, and a GET that identifies itself by bearer token alone. The tests mix
// both kinds, so that what a session may do and what a key may do are checked apart.
class AdminSelf : public ServiceTest {
 protected:
  Reply put(Client& c, const std::string& path, const json& body) { return c.send("PUT", path, body.dump(), "application/json"); }
  Reply patch(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, body.dump(), "application/json");
  }
  // The two empty arguments are the body and the content type, the places put and patch fill, so
  // the Authorization entry lands in the header list.
  Reply open(const std::string& path, const std::string& token) {
    return client().send("GET", path, {}, {}, {{"Authorization", "Bearer " + token}});
  }
};

TEST_F(AdminSelf, ProfileAndAvatarAreCheckedAndReachTheIdentity) {
  auto c = signedIn("clerk");
  // An empty email is accepted here while a malformed one is refused below: the field is optional
  // but checked once filled.
  auto r = put(c, "/api/v1/auth/profile", {{"displayName", "李查查"}, {"email", ""}, {"phone", "0571-1234"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["username"], "clerk");
  // Read back through a second endpoint, so the change has to reach the signed-in identity and not
  // just the reply.
  EXPECT_EQ(c.get("/api/v1/auth/me").body["displayName"], "李查查");
  expectError(put(c, "/api/v1/auth/profile", {{"displayName", "李"}, {"email", "not-an-address"}}), 422, "VALIDATION_ERROR");
  expectError(put(c, "/api/v1/auth/profile", {{"displayName", " "}}), 422, "VALIDATION_ERROR");

  struct Case { const char* what; std::string data; int status; };
  // The order matters: the PNG is the last accepted value, so after the two refusals behind it the
  // stored avatar must still be that PNG. The reads after the loop depend on this.
  const Case cases[] = {
      {"built-in", "builtin:07", 200},
      {"built-in out of range", "builtin:13", 422},
      {"PNG", kPng, 200},
      {"text posing as PNG", "data:image/png;base64,PGh0bWw+PC9odG1sPg==", 422},
      {"an outside address", "https://example.com/a.png", 422},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto a = put(c, "/api/v1/auth/avatar", {{"data", k.data}});
    EXPECT_EQ(a.status, k.status) << a.raw;
  }
  const std::string stored = c.get("/api/v1/auth/me").body["avatar"];
  // rfind with position 0 tries only the start of the string, so 0 means the value begins with the
  // prefix and npos means it doesn't.
  EXPECT_EQ(stored.rfind("/api/v1/catalogue/images/", 0), 0u) << stored;
  EXPECT_EQ(c.get(stored).status, 200);
  EXPECT_EQ(c.send("DELETE", "/api/v1/auth/avatar").body["avatar"], "");
}

// The same user signs in twice, so the end of the test can tell the session that made the change
// from one that merely existed.
TEST_F(AdminSelf, ChangingThePasswordEndsEverySignIn) {
  auto a = signedIn("clerk");
  auto b = signedIn("clerk");
  auto devices = a.get("/api/v1/auth/devices").body["items"];
  ASSERT_EQ(devices.size(), 2u) << devices.dump();
  int current = 0;
  // Each flag adds 0 or 1, so a sum of 1 means exactly one of the two sign-ins is marked as the
  // caller's own; two marked entries would give 2.
  for (auto& d : devices) current += d["current"].get<bool>();
  EXPECT_EQ(current, 1);

  // The current password is right here, so the 400 comes from the unsealed body alone.
  expectError(a.postJson("/api/v1/auth/password", {{"currentPassword", kDemoPassword}, {"newPassword", "全新的密码"}}), 400,
              "SEALED_BODY_REQUIRED");
  expectError(a.postSealed("/api/v1/auth/password", {{"currentPassword", "wrong-password"}, {"newPassword", "全新的密码"}}), 422,
              "VALIDATION_ERROR");
  EXPECT_EQ(a.get("/api/v1/auth/me").status, 200) << "a wrong current password keeps the user signed in";
  // The current password is right, so the new one is the reason: two characters are refused, while
  // the five characters sent next are accepted.
  expectError(a.postSealed("/api/v1/auth/password", {{"currentPassword", kDemoPassword}, {"newPassword", "密码"}}), 422,
              "VALIDATION_ERROR");
  // This still gives the demo password as the current one, which also shows that the refused
  // attempts above changed nothing.
  ASSERT_EQ(a.postSealed("/api/v1/auth/password", {{"currentPassword", kDemoPassword}, {"newPassword", "全新的密码"}}).status, 204);
  EXPECT_EQ(a.get("/api/v1/auth/me").status, 401);
  EXPECT_EQ(b.get("/api/v1/auth/me").status, 401);
  EXPECT_EQ(client().login("clerk", "全新的密码").status, 200);
}

TEST_F(AdminSelf, CompanyProfileAndAccountSettings) {
  auto m = signedIn("merchant");
  // The whole profile is fetched, edited and sent back, so fields the test doesn't touch carry
  // their stored values.
  json company = m.get("/api/v1/company").body;
  company["shortName"] = "星河";
  company["logo"] = kPng;
  auto r = put(m, "/api/v1/company", company);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(m.get("/api/v1/auth/me").body["company"]["shortName"], "星河");
  EXPECT_EQ(m.get("/api/v1/auth/me").body["company"]["logo"], r.body["logo"]);
  // Sending the stored address again keeps it.
  EXPECT_EQ(put(m, "/api/v1/company", r.body).body["logo"], r.body["logo"]);
  company["logo"] = "data:image/png;base64,R0lGODlhAQABAAAAACw=";  // a GIF
  expectError(put(m, "/api/v1/company", company), 422, "VALIDATION_ERROR");
  // Clearing the logo removes the cause of the previous refusal, which leaves the 51-character
  // name as the only thing to reject.
  company["logo"] = "";
  company["name"] = std::string(51, 'x');
  expectError(put(m, "/api/v1/company", company), 422, "VALIDATION_ERROR");

  EXPECT_EQ(m.get("/api/v1/company/account-settings").body["saleWaitReminderDays"], 7);
  // 0 and 366 lie outside the accepted range, whose upper end 365 is stored below; 1.5 and "x" are
  // not whole numbers.
  for (json bad : {json(0), json(366), json(1.5), json("x")})
    expectError(put(m, "/api/v1/company/account-settings", {{"saleWaitReminderDays", bad}}), 422, "VALIDATION_ERROR");
  EXPECT_EQ(put(m, "/api/v1/company/account-settings", {{"saleWaitReminderDays", 365}}).body["saleWaitReminderDays"], 365);
  auto clerk = signedIn("clerk");
  // 3 days lies within the range the merchant may set, so the refusal comes from the clerk's
  // rights and not from the value.
  expectError(put(clerk, "/api/v1/company/account-settings", {{"saleWaitReminderDays", 3}}), 403, "FORBIDDEN");
}

TEST_F(AdminSelf, AnApiKeyWorksUntilDisabledExpiredOrDeleted) {
  auto op = signedIn("operator");
  expectError(op.postJson("/api/v1/saas/api-keys", {{"name", "过去"}, {"scopes", {"catalog.read"}}, {"expiresAt", "2020-01-01T00:00:00Z"}}),
              422, "VALIDATION_ERROR");
  expectError(op.postJson("/api/v1/saas/api-keys", {{"name", "无范围"}, {"scopes", json::array()}, {"expiresAt", ""}}), 422,
              "VALIDATION_ERROR");
  // An empty expiresAt makes a key without an end date, unlike the past date refused above.
  auto created = op.postJson("/api/v1/saas/api-keys", {{"name", "模板导入"}, {"scopes", {"catalog.read"}}, {"expiresAt", ""}});
  ASSERT_EQ(created.status, 201) << created.raw;
  // The token has to be kept from this reply, since the list below doesn't give it again.
  const std::string token = created.body["token"], id = created.body["id"];
  EXPECT_EQ(token.rfind(created.body["prefix"].get<std::string>(), 0), 0u);

  auto listed = op.get("/api/v1/saas/api-keys").body;
  ASSERT_EQ(listed["items"].size(), 1u);
  EXPECT_FALSE(listed["items"][0].contains("token")) << "the key is answered once";
  EXPECT_EQ(listed["items"][0]["lastUsedAt"], "");

  auto good = open("/api/v1/open/games", token);
  ASSERT_EQ(good.status, 200) << good.raw;
  EXPECT_FALSE(good.body["items"].empty());
  // The field was empty before the accepted call, so it is the use of the key that filled it.
  EXPECT_NE(op.get("/api/v1/saas/api-keys").body["items"][0]["lastUsedAt"], "");
  // A valid key that lacks the needed scope gets 403, whereas an unknown or missing key gets 401.
  expectError(open("/api/v1/open/tenants", token), 403, "API_KEY_SCOPE");
  expectError(open("/api/v1/open/games", token + "x"), 401, "API_KEY_INVALID");
  expectError(client().get("/api/v1/open/games"), 401, "API_KEY_INVALID");
  // A session is no key.
  expectError(op.get("/api/v1/open/games"), 401, "API_KEY_INVALID");

  ASSERT_EQ(patch(op, "/api/v1/saas/api-keys/" + id, {{"enabled", false}}).status, 200);
  expectError(open("/api/v1/open/games", token), 401, "API_KEY_INVALID");
  ASSERT_EQ(patch(op, "/api/v1/saas/api-keys/" + id, {{"enabled", true}}).status, 200);
  // The API refuses a past date, so the expiry is written straight into the table. The key was
  // enabled again just before, which leaves expiry as the only reason for the 401.
  sql([&](store::Db& db) { store::exec(db, "UPDATE api_keys SET expires_at = 1 WHERE id = ?", id); });
  expectError(open("/api/v1/open/games", token), 401, "API_KEY_INVALID");
  // 0 stands for no expiry. The key works again at once, so the 401 after the delete can't be left
  // over from the expired state.
  sql([&](store::Db& db) { store::exec(db, "UPDATE api_keys SET expires_at = 0 WHERE id = ?", id); });
  EXPECT_EQ(open("/api/v1/open/games", token).status, 200);
  ASSERT_EQ(op.send("DELETE", "/api/v1/saas/api-keys/" + id).status, 204);
  expectError(open("/api/v1/open/games", token), 401, "API_KEY_INVALID");

  sql([&](store::Db& db) {
    // A table name can't be bound as a parameter, so it is joined in from this fixed list, and the
    // column to search follows from it. The token itself is bound.
    for (const char* table : {"operation_log", "idempotency_keys"}) {
      auto st = store::query(db, std::string("SELECT COUNT(*) FROM ") + table + " WHERE " +
                                     (std::string(table) == "operation_log" ? "detail" : "body") + " LIKE ?",
                             "%" + token.substr(4) + "%");
      // The count can be read only after stepping to the one row the query returns.
      st.executeStep();
      EXPECT_EQ(st.getColumn(0).getInt64(), 0) << table;
    }
  });
  expectError(signedIn("ops").get("/api/v1/saas/api-keys"), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
