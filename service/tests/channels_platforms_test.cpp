// Trading platforms, their sync accounts and the platform-wide settings, as the operator runs them.
#include "fixture.h"

namespace qc::test {
namespace {

// Settings and platforms are changed over HTTP as the operator, then read back as other roles to
// see who is affected. The database is used directly for two things: logText() gathers the
// operation log to prove what is and is not written there, and grantOps() widens the ops role, for
// which these tests use no endpoint.
class Channels : public ServiceTest {
 protected:
  Reply put(Client& c, const std::string& path, const json& body) {
    return c.send("PUT", path, body.dump(), "application/json");
  }
  Reply patch(Client& c, const std::string& path, const json& body) {
    return c.send("PATCH", path, body.dump(), "application/json");
  }
  // Every operation-log line written so far, as one text.
  std::string logText() {
    // Action, target and detail are joined by single spaces, so a search for "channel.disable
    // panzhi" matches an action together with its target.
    std::string all;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT action, target, detail FROM operation_log");
      while (st.executeStep())
        all += st.getColumn(0).getString() + " " + st.getColumn(1).getString() + " " + st.getColumn(2).getString() + "\n";
    });
    return all;
  }
  // Adds permissions straight to the role pr_ops. Both callers do this before signing in as ops.
  void grantOps(std::initializer_list<const char*> keys) {
    sql([&](store::Db& db) {
      for (const char* k : keys)
        store::exec(db, "INSERT INTO platform_role_permissions (role_id, permission) VALUES ('pr_ops', ?)", std::string(k));
    });
  }
};

// Keeps the order of the reply, so comparing with a vector checks the sorting as well as the
// members.
std::vector<std::string> codes(const Reply& r) {
  std::vector<std::string> out;
  for (auto& i : r.body["items"]) out.push_back(i["code"]);
  return out;
}

TEST_F(Channels, DisablingAPlatformTakesItOutOfTheMerchantsChoices) {
  auto op = signedIn("operator");
  auto list = op.get("/api/v1/saas/channels");
  ASSERT_EQ(list.status, 200) << list.raw;
  // The operator sees three platforms. The merchant's choices below hold only two of them, before
  // anything is disabled.
  EXPECT_EQ(codes(list), (std::vector<std::string>{"pangxie", "panzhi", "qiyu"}));
  EXPECT_EQ(list.body["items"][0]["name"], "螃蟹");
  EXPECT_TRUE(list.body["items"][0]["iconUrl"].get<std::string>().starts_with("data:image/svg+xml;base64,"));

  auto m = signedIn("merchant");
  EXPECT_EQ(codes(m.get("/api/v1/platforms")), (std::vector<std::string>{"pangxie", "panzhi"}));
  expectError(m.get("/api/v1/saas/channels"), 403, "FORBIDDEN");
  expectError(patch(m, "/api/v1/saas/channels/panzhi", {{"enabled", false}}), 403, "FORBIDDEN");

  auto off = patch(op, "/api/v1/saas/channels/panzhi", {{"enabled", false}});
  ASSERT_EQ(off.status, 200) << off.raw;
  EXPECT_EQ(off.body["enabled"], false);
  // The merchant signed in before the change, yet the next request already leaves the platform
  // out; no new sign-in is needed.
  EXPECT_EQ(codes(m.get("/api/v1/platforms")), (std::vector<std::string>{"pangxie"}));
  EXPECT_NE(logText().find("channel.disable panzhi"), std::string::npos);

  // A patch that names no field to change is refused rather than answered as a success.
  expectError(patch(op, "/api/v1/saas/channels/panzhi", json::object()), 422, "VALIDATION_ERROR");
  expectError(patch(op, "/api/v1/saas/channels/nowhere", {{"enabled", true}}), 404, "NOT_FOUND");
}

TEST_F(Channels, SyncAccountsKeepTheirCredentialsSealedAndOnePerPlatform) {
  auto op = signedIn("operator");
  auto list = op.get("/api/v1/saas/sync-accounts");
  ASSERT_EQ(list.status, 200) << list.raw;
  ASSERT_EQ(list.body["items"].size(), 2u);
  // Copied out of the reply. The checks rely on the order of the list: pangxie first, then the
  // expired panzhi account.
  const json px = list.body["items"][0];
  EXPECT_EQ(px["channelCode"], "pangxie");
  EXPECT_EQ(px["connectionStatus"], "verified");
  EXPECT_EQ(px["credentialBound"], true);
  // The mask keeps the first three and last two characters around four asterisks, whatever the
  // length, so it does not tell how long the login is.
  EXPECT_EQ(px["loginAccountMasked"], "qc-****om");
  EXPECT_EQ(list.body["items"][1]["connectionStatus"], "expired");
  // Searches the whole raw answer, so the login would be found under any field name.
  EXPECT_EQ(list.raw.find("qc-sync-px@example.com"), std::string::npos);

  // one per platform; only the two platforms that have sync accounts
  expectError(op.postJson("/api/v1/saas/sync-accounts", {{"channelCode", "pangxie"}}), 409, "SYNC_ACCOUNT_EXISTS");
  // A platform without sync accounts is a bad value (422); one whose single place is taken is a
  // conflict (409).
  expectError(op.postJson("/api/v1/saas/sync-accounts", {{"channelCode", "qiyu"}}), 422, "VALIDATION_ERROR");
  // pangxie already has its account, yet the answer is 422 and not 409: the fields are validated
  // before the conflict is looked for.
  expectError(op.postJson("/api/v1/saas/sync-accounts", {{"channelCode", "pangxie"}, {"accountType", "boss"}}), 422,
              "VALIDATION_ERROR");

  // Frees the platform's single place, without which the create below would be a 409.
  ASSERT_EQ(op.send("DELETE", "/api/v1/saas/sync-accounts/sa_panzhi").status, 204);
  const std::string secret = "pz-Secret-Pass 1";
  auto made = op.postJson("/api/v1/saas/sync-accounts", {{"channelCode", "panzhi"},
                                                          {"notes", " 目录 "},
                                                          {"loginAccount", " 13912345678 "},
                                                          {"password", secret}});
  ASSERT_EQ(made.status, 201) << made.raw;
  // accountType was not sent, so this is the default.
  EXPECT_EQ(made.body["accountType"], "merchant");
  EXPECT_EQ(made.body["notes"], "目录");
  // Saving a login and password binds the credential but does not verify it; the two fields are
  // independent.
  EXPECT_EQ(made.body["connectionStatus"], "unverified");
  EXPECT_EQ(made.body["loginAccountMasked"], "139****78");
  EXPECT_EQ(made.body["credentialBound"], true);
  EXPECT_EQ(made.raw.find("13912345678"), std::string::npos);
  expectError(op.postJson("/api/v1/saas/sync-accounts", {{"channelCode", "panzhi"}}), 409,
              "SYNC_ACCOUNT_EXISTS");

  // a new identity signs in again; a blank password keeps the saved one
  auto edited = patch(op, "/api/v1/saas/sync-accounts/sa_pangxie", {{"accountType", "personal"}, {"password", ""}, {"notes", "x"}});
  ASSERT_EQ(edited.status, 200) << edited.raw;
  EXPECT_EQ(edited.body["connectionStatus"], "unverified");
  // Changing accountType resets the sign-in and drops the platform's user id, while the saved
  // credential stays bound.
  EXPECT_EQ(edited.body["externalUserId"], "");
  EXPECT_EQ(edited.body["credentialBound"], true);
  // The platform of a sync account is fixed once it is created.
  expectError(patch(op, "/api/v1/saas/sync-accounts/sa_pangxie", {{"channelCode", "panzhi"}}), 422, "VALIDATION_ERROR");

  // nothing typed was kept readable: neither in the database nor in the log
  const std::string log = logText();
  // Shows that the create was logged at all; otherwise finding no secret in the log would prove
  // nothing.
  EXPECT_NE(log.find("sync-account.create"), std::string::npos);
  EXPECT_EQ(log.find(secret), std::string::npos);
  EXPECT_EQ(log.find("13912345678"), std::string::npos);
  // The API answers only masked values, so the stored columns are read directly.
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT login_account_sealed, password_sealed FROM sync_accounts");
    while (st.executeStep()) {
      EXPECT_EQ(st.getColumn(0).getString().find("13912345678"), std::string::npos);
      EXPECT_EQ(st.getColumn(1).getString().find(secret), std::string::npos);
    }
  });
}

TEST_F(Channels, NumberSettingsKeepTheirRangesAndDefaults) {
  auto op = signedIn("operator");
  // These run before any save in this test, so they are the defaults.
  EXPECT_EQ(op.get("/api/v1/saas/renovate-settings").body,
            (json{{"delaySeconds", 15}, {"accountGapSeconds", 0}, {"batchGapMinutes", 0}}));
  EXPECT_EQ(op.get("/api/v1/saas/session-check-settings").body, (json{{"intervalMinutes", 3}}));
  EXPECT_EQ(op.get("/api/v1/saas/sync-settings").body, (json{{"intervalMinutes", 20}}));
  EXPECT_EQ(op.get("/api/v1/saas/recent-navigation-settings").body, (json{{"limit", 8}}));

  // The path leaves out the /api/v1 part, which the loop adds.
  struct Case {
    const char* path;
    json body;
    int status;
  };
  // Refused values sit just past a limit that is itself accepted: 61 against 60 minutes, 1441
  // against 1440, 301 against 300 seconds, 601 against 600. A fraction and a number written as
  // text are refused rather than converted. A renovate body lacking one of its three fields is
  // refused too, because PUT replaces the whole setting.
  const Case cases[] = {
      {"/saas/session-check-settings", {{"intervalMinutes", 0}}, 422},
      {"/saas/session-check-settings", {{"intervalMinutes", 61}}, 422},
      {"/saas/session-check-settings", {{"intervalMinutes", 1.5}}, 422},
      {"/saas/session-check-settings", {{"intervalMinutes", "5"}}, 422},
      {"/saas/session-check-settings", json::object(), 422},
      {"/saas/session-check-settings", {{"intervalMinutes", 60}}, 200},
      {"/saas/sync-settings", {{"intervalMinutes", 1441}}, 422},
      {"/saas/sync-settings", {{"intervalMinutes", 1440}}, 200},
      {"/saas/renovate-settings", {{"delaySeconds", 301}, {"accountGapSeconds", 0}, {"batchGapMinutes", 0}}, 422},
      {"/saas/renovate-settings", {{"delaySeconds", 0}, {"accountGapSeconds", 601}, {"batchGapMinutes", 0}}, 422},
      {"/saas/renovate-settings", {{"delaySeconds", 0}, {"accountGapSeconds", 0}}, 422},
      {"/saas/renovate-settings", {{"delaySeconds", 300}, {"accountGapSeconds", 600}, {"batchGapMinutes", 1440}}, 200},
      {"/saas/recent-navigation-settings", {{"limit", 51}}, 422},
      {"/saas/recent-navigation-settings", {{"limit", 0}}, 422},
  };
  for (const auto& k : cases) {
    auto r = put(op, std::string("/api/v1") + k.path, k.body);
    EXPECT_EQ(r.status, k.status) << k.path << " " << k.body.dump() << ": " << r.raw;
    // An accepted body must read back exactly as sent, with no field added or changed. The saved
    // values stay for later: the 1440 stored for sync-settings is what ops reads at the end.
    if (k.status == 200) EXPECT_EQ(op.get(std::string("/api/v1") + k.path).body, k.body) << k.path;
    else expectError(r, 422, "VALIDATION_ERROR");
  }

  auto m = signedIn("merchant");
  expectError(put(m, "/api/v1/saas/sync-settings", {{"intervalMinutes", 5}}), 403, "FORBIDDEN");
  // The view permission opens reading only; the PUT by the same user is still a 403.
  grantOps({"platform.settings.view"});
  auto ops = signedIn("ops");
  EXPECT_EQ(ops.get("/api/v1/saas/sync-settings").body, (json{{"intervalMinutes", 1440}}));
  expectError(put(ops, "/api/v1/saas/sync-settings", {{"intervalMinutes", 5}}), 403, "FORBIDDEN");
}

TEST_F(Channels, LoweringTheRecentLimitTrimsEveryonesList) {
  auto op = signedIn("operator");
  auto m = signedIn("merchant");
  // The trimming below needs more than two paths to start with.
  ASSERT_EQ(m.get("/api/v1/navigation/recent").body["paths"].size(), 3u);
  auto r = put(op, "/api/v1/saas/recent-navigation-settings", {{"limit", 2}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body, (json{{"limit", 2}}));
  // The list is cut at its end: the first two paths stay, in their order.
  EXPECT_EQ(m.get("/api/v1/navigation/recent").body["paths"], (json{"/workbench", "/stores"}));
  ASSERT_EQ(put(op, "/api/v1/saas/recent-navigation-settings", {{"limit", 8}}).status, 200);
  // Raising the limit again does not bring the third path back, so lowering it deletes entries and
  // does not just hide them.
  EXPECT_EQ(m.get("/api/v1/navigation/recent").body["paths"].size(), 2u);
}

TEST_F(Channels, CallbackAddressAndItsSecret) {
  auto op = signedIn("operator");
  // Before the first save there is neither an address nor a secret.
  EXPECT_EQ(op.get("/api/v1/saas/cs-callback").body, (json{{"url", ""}, {"secret", ""}}));
  // In turn: a scheme that is not web, a script, no host, an empty host before the path, no
  // scheme, and a space in the path.
  for (const char* bad : {"ftp://cs.example/hook", "javascript:alert(1)", "http://", "https:///x", "cs.example/hook",
                          "http://cs.example/a b"})
    expectError(put(op, "/api/v1/saas/cs-callback", {{"url", bad}}), 422, "VALIDATION_ERROR");
  // 19 characters before the filler and 490 of it make 509, which is over the length allowed.
  expectError(put(op, "/api/v1/saas/cs-callback", {{"url", "https://cs.example/" + std::string(490, 'a')}}), 422,
              "VALIDATION_ERROR");

  // the first save makes a secret; saving again keeps it; regenerating replaces it
  auto first = put(op, "/api/v1/saas/cs-callback", {{"url", "HTTPS://cs.example/hook"}});
  // The upper-case scheme sent above is accepted, as URL schemes ignore case.
  ASSERT_EQ(first.status, 200) << first.raw;
  const std::string secret = first.body["secret"];
  EXPECT_EQ(secret.size(), 52u);
  // An empty address is valid and switches the callback off without losing the secret, so the same
  // secret serves when an address returns.
  EXPECT_EQ(put(op, "/api/v1/saas/cs-callback", {{"url", ""}}).body, (json{{"url", ""}, {"secret", secret}}));
  auto again = put(op, "/api/v1/saas/cs-callback", {{"url", "http://127.0.0.1:9/cb"}, {"regenerateSecret", true}});
  ASSERT_EQ(again.status, 200);
  EXPECT_NE(again.body["secret"], secret);
  // Reads it back, so the new secret is known to be stored and not just answered.
  EXPECT_EQ(op.get("/api/v1/saas/cs-callback").body["secret"], again.body["secret"]);

  // viewers see only the start of it; the log never holds it
  grantOps({"platform.settings.view"});
  auto seen = signedIn("ops").get("/api/v1/saas/cs-callback");
  // With the view permission alone, the answer holds the first 9 of the 52 characters.
  EXPECT_EQ(seen.body["secret"], again.body["secret"].get<std::string>().substr(0, 9));
  // Both the replaced and the current secret must be missing from the log.
  EXPECT_EQ(logText().find(again.body["secret"].get<std::string>()), std::string::npos);
  EXPECT_EQ(logText().find(secret), std::string::npos);
}

}  // namespace
}  // namespace qc::test
