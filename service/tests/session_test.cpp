// Sessions: the cookie, sign-out, time-outs, disabled users, the initial credential change and
// the slow-down of repeated failed sign-ins.
#include <set>
#include <thread>

#include "fixture.h"

namespace qc::test {
namespace {

class Sessions : public ServiceTest {
 protected:
  // Reads the expiry straight from the table. It returns 0 when the user has no session and takes
  // the first row otherwise, so the result is clear only for a user with a single session.
  std::int64_t sessionEnd(const std::string& userId) {
    std::int64_t end = 0;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT expires_at FROM sessions WHERE user_id = ?", userId);
      if (st.executeStep()) end = st.getColumn(0).getInt64();
    });
    return end;
  }
};

TEST_F(Sessions, CookieIsHttpOnlyLaxRootAndSecureOnlyOverHttps) {
  auto c = client();
  ASSERT_EQ(c.login("merchant").status, 200);
  const std::string plain = c.lastSetCookie;
  EXPECT_NE(plain.find("HttpOnly"), std::string::npos) << plain;
  EXPECT_NE(plain.find("SameSite=Lax"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Path=/"), std::string::npos) << plain;
  // Over plain HTTP the attribute must be missing, because a browser would not send a Secure
  // cookie back over such a connection.
  EXPECT_EQ(plain.find("Secure"), std::string::npos) << plain;
  // 256 random bits, base64url without padding.
  EXPECT_EQ(c.cookie.size(), 43u);

  auto s = client();
  // Posts the sign-in directly because this request needs an extra header: X-Forwarded-Proto is
  // how a proxy that ends TLS reports the scheme the browser used.
  auto r = s.postSealed("/api/v1/auth/login",
                        {{"username", "merchant"}, {"password", kDemoPassword}, {"rememberAccount", false}},
                        {{"X-Forwarded-Proto", "https"}});
  ASSERT_EQ(r.status, 200);
  EXPECT_NE(s.lastSetCookie.find("; Secure"), std::string::npos) << s.lastSetCookie;
}

TEST_F(Sessions, SessionIdIsStoredOnlyAsAHash) {
  auto c = signedIn("merchant");
  int found = 0, total = 0;
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT id_hash FROM sessions");
    while (st.executeStep()) {
      ++total;
      // A substring search, so the raw id is also noticed when it is stored inside a longer value.
      if (st.getColumn(0).getString().find(c.cookie) != std::string::npos) ++found;
    }
  });
  // Without this check an empty table would satisfy the next one.
  EXPECT_EQ(total, 1);
  EXPECT_EQ(found, 0);
}

// Two sign-ins by one user give two independent sessions. Ending `a` and then using `b` shows that
// sign-out is tied to the cookie and not to the user.
TEST_F(Sessions, EverySignInStartsANewSessionAndSignOutEndsOnlyItsOwn) {
  auto a = signedIn("merchant");
  auto b = signedIn("merchant");
  EXPECT_NE(a.cookie, b.cookie);
  EXPECT_EQ(a.send("POST", "/api/v1/auth/logout").status, 204);
  // Max-Age=0 makes the browser drop the cookie at once; the 401 that follows shows the session
  // has ended on the service too.
  EXPECT_NE(a.lastSetCookie.find("Max-Age=0"), std::string::npos);
  expectError(a.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
  EXPECT_EQ(b.get("/api/v1/auth/me").status, 200);

  // The old cookie value stays dead even when replayed by hand.
  Client replay = client();
  // The prefix is 7 characters long and replaces the first 7 of a live value. Length and alphabet
  // stay those of a real id, so the refusal comes from the lookup and not from the format.
  replay.cookie = "forged-" + b.cookie.substr(7);
  expectError(replay.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
}

TEST_F(Sessions, IdleAndAbsoluteTimeoutsEndTheSession) {
  const auto& policy = svc().app().config().sessions;
  auto& clock = svc().app().clock();

  auto idle = signedIn("merchant");
  // One second past the idle limit, with no request in between.
  clock.advance(policy.idleSeconds + 1);
  expectError(idle.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
  // Back to real time, so the next session starts from the real clock and not from the shifted
  // one.
  clock.useReal();

  // Staying active keeps a session only until its absolute end.
  auto busy = signedIn("merchant");
  // Half the idle limit, so each request arrives in time and idleness cannot be what ends the
  // session.
  const std::int64_t step = policy.idleSeconds / 2;
  std::int64_t elapsed = 0;
  // Stops short of the absolute end. With an idle limit of 100 and an absolute limit of 1000, the
  // step is 50 and the loop leaves `elapsed` at 950.
  while (elapsed + step < policy.absoluteSeconds) {
    clock.advance(step);
    elapsed += step;
    ASSERT_EQ(busy.get("/api/v1/auth/me").status, 200) << "after " << elapsed << " s";
  }
  // Lands one second past the absolute end: 51 seconds in the example above. The jump is at most
  // one step plus a second, so the idle limit is not what refuses the next request.
  clock.advance(policy.absoluteSeconds - elapsed + 1);
  expectError(busy.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
  clock.useReal();
}

TEST_F(Sessions, DisablingAUserEndsEverySessionAndRefusesSignIn) {
  auto a = signedIn("clerk");
  auto b = signedIn("clerk");
  // Written directly to the table, so no service code gets the chance to end the sessions. The
  // 401s below show that the flag is checked when a session is used.
  sql([](store::Db& db) { store::exec(db, "UPDATE users SET enabled = 0 WHERE username = 'clerk'"); });
  expectError(a.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
  expectError(b.get("/api/v1/auth/workspaces"), 401, "UNAUTHORIZED");
  auto again = client();
  // The password is right here, which is why the answer can name the real reason instead of
  // INVALID_CREDENTIALS.
  expectError(again.login("clerk"), 403, "ACCOUNT_DISABLED");
  EXPECT_TRUE(again.cookie.empty());
}

TEST_F(Sessions, WrongPasswordAndUnknownNameGiveTheSameAnswer) {
  auto c = client();
  auto wrong = c.login("merchant", "not-the-password");
  auto unknown = c.login("nobody-here", "not-the-password");
  expectError(wrong, 401, "INVALID_CREDENTIALS");
  expectError(unknown, 401, "INVALID_CREDENTIALS");
  // Status, code and message must all agree, or the answer would tell a stranger which names
  // exist.
  EXPECT_EQ(wrong.body["message"], unknown.body["message"]);
}

TEST_F(Sessions, RepeatedFailuresLockTheNameForAWhile) {
  auto c = client();
  const int allowed = svc().app().config().signInLimits.freeFailures;
  // Runs one time fewer than `allowed`, because the failure that reaches the limit is itself
  // answered with 429. With 5 allowed, four attempts give 401 and the fifth is locked.
  for (int i = 1; i < allowed; ++i) expectError(c.login("merchant", "wrong-password"), 401, "INVALID_CREDENTIALS");
  auto locked = c.login("merchant", "wrong-password");
  expectError(locked, 429, "LOGIN_LOCKED");
  EXPECT_NE(locked.body["message"].get<std::string>().find("分钟后再试"), std::string::npos);
  // Even the right password waits now; other names are unaffected.
  expectError(c.login("merchant"), 429, "LOGIN_LOCKED");
  // Changing the case of the name must not open a fresh count.
  expectError(c.login("MERCHANT"), 429, "LOGIN_LOCKED");
  EXPECT_EQ(client().login("clerk").status, 200);

  // Past the longest wait there is, so the lock is over whatever wait was given.
  svc().app().clock().advance(svc().app().config().signInLimits.maxWaitSeconds + 1);
  EXPECT_EQ(c.login("merchant").status, 200);
  svc().app().clock().useReal();
}

// Eight threads share four users, so each user signs in twice at about the same time: threads 0
// and 4 are both "merchant".
TEST_F(Sessions, ConcurrentSignInsAllSucceedWithDistinctSessions) {
  std::vector<std::thread> threads;
  // Both vectors get their full size before the threads start, and each thread writes only its own
  // index, so no lock is needed. The results are read after the joins.
  std::vector<std::string> cookies(8);
  std::vector<int> statuses(8);
  const char* users[] = {"merchant", "clerk", "multi", "operator"};
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      Client c = client();
      statuses[i] = c.login(users[i % 4]).status;
      cookies[i] = c.cookie;
    });
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  std::set<std::string> distinct(cookies.begin(), cookies.end());
  // A set drops duplicates, so fewer than 8 entries would mean two sign-ins shared a cookie.
  EXPECT_EQ(distinct.size(), 8u);
}

// The second switch starts from the token the first one issued, so a chain of switches is covered
// and not just a single one.
TEST_F(Sessions, EnteringAnotherWorkspaceIssuesANewTokenAndEndsTheOld) {
  auto c = signedIn("multi");
  const std::string userId = c.get("/api/v1/auth/me").body["userId"];
  // Taken before the first switch and compared after each one. If a new token came with a new
  // expiry, switching back and forth could keep a session alive past its absolute end.
  const std::int64_t end = sessionEnd(userId);
  std::string before = c.cookie;
  for (const char* tenant : {"t_yunfan", "t_xinghe"}) {
    SCOPED_TRACE(tenant);
    auto r = c.postJson("/api/v1/auth/tenant", {{"tenantId", tenant}});
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_NE(c.cookie, before);
    EXPECT_EQ(c.get("/api/v1/auth/me").body["tenantId"], tenant);
    Client old = client();
    old.cookie = before;
    // The replaced token is tried from a separate client, since `c` already holds the new one.
    expectError(old.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
    EXPECT_EQ(sessionEnd(userId), end) << "switching never lengthens the session";
    before = c.cookie;
  }
  // A refused switch leaves the session as it was.
  auto refused = c.postJson("/api/v1/auth/tenant", {{"tenantId", "t_nobody"}});
  expectError(refused, 403, "TENANT_FORBIDDEN");
  EXPECT_EQ(c.cookie, before);
  EXPECT_EQ(c.get("/api/v1/auth/me").status, 200);
}

TEST_F(Sessions, SigningInOverALiveSessionEndsIt) {
  auto c = signedIn("merchant");
  Client first = client();
  // Keeps the first session's id in a second client, because signing in again overwrites the
  // cookie in `c`.
  first.cookie = c.cookie;
  // A failed attempt changes nothing.
  expectError(c.login("clerk", "wrong-password"), 401, "INVALID_CREDENTIALS");
  EXPECT_EQ(first.get("/api/v1/auth/me").status, 200);

  // This sign-in sends the old cookie along, which is how the service knows which session to end.
  ASSERT_EQ(c.login("clerk").status, 200);
  EXPECT_NE(c.cookie, first.cookie);
  EXPECT_EQ(c.get("/api/v1/auth/me").body["username"], "clerk");
  expectError(first.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
}

TEST_F(Sessions, MustChangeCredentialsBlocksEverythingElse) {
  auto c = signedIn("newbie");
  // The /me request still works in this state, so a client can find out that the change is due.
  EXPECT_TRUE(c.get("/api/v1/auth/me").body["mustChangeCredentials"].get<bool>());
  expectError(c.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}), 403, "CREDENTIALS_CHANGE_REQUIRED");
}

// One session goes through every refused case and then makes the successful change, so a refusal
// must neither end the session nor use up the one permitted change.
TEST_F(Sessions, InitialCredentialChangeRulesAreCheckedOnTheService) {
  auto c = signedIn("newbie");
  const std::string path = "/api/v1/auth/change-initial-credentials";
  struct Case {
    const char* name;
    json body;
    int status;
    const char* code;
    // Empty means the text is not compared; status and code still are.
    const char* message;
  } cases[] = {
      {"same name", {{"username", "newbie"}, {"password", "Fresh-pass-1"}}, 422, "VALIDATION_ERROR",
       "请设置与初始账号不同的新账号"},
      {"name starts with a digit", {{"username", "1newbie"}, {"password", "Fresh-pass-1"}}, 422, "VALIDATION_ERROR", ""},
      {"name too short", {{"username", "abc"}, {"password", "Fresh-pass-1"}}, 422, "VALIDATION_ERROR", ""},
      {"name taken", {{"username", "merchant"}, {"password", "Fresh-pass-1"}}, 409, "USERNAME_TAKEN", ""},
      {"7 bytes", {{"username", "newbie2"}, {"password", "1234567"}}, 422, "VALIDATION_ERROR", "密码需为 8–72 字节"},
      {"73 bytes", {{"username", "newbie2"}, {"password", std::string(24 * 3, 'a') + "b"}}, 422, "VALIDATION_ERROR",
       "密码需为 8–72 字节"},
      {"25 three-byte characters", {{"username", "newbie2"}, {"password", [] {
                                      // 25 characters of three UTF-8 bytes each make 75 bytes.
                                      // That is over the limit of 72 although the character count
                                      // is small, so the rule has to count bytes.
                                      std::string s;
                                      for (int i = 0; i < 25; ++i) s += "密";
                                      return s;
                                    }()}},
       422, "VALIDATION_ERROR", "密码需为 8–72 字节"},
      {"old password", {{"username", "newbie2"}, {"password", kDemoPassword}}, 422, "VALIDATION_ERROR", ""},
      {"password missing", {{"username", "newbie2"}}, 422, "VALIDATION_ERROR", ""},
      {"password not text", {{"username", "newbie2"}, {"password", 12345678}}, 422, "VALIDATION_ERROR", ""},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = c.postSealed(path, k.body);
    expectError(r, k.status, k.code);
    if (*k.message) {
      EXPECT_EQ(r.body["message"], k.message);
    }
  }

  // Opened before the change, so that there is a second live session for the change to end.
  auto other = signedIn("newbie");
  std::string pw;
  for (int i = 0; i < 24; ++i) pw += "密";  // 72 bytes: the longest allowed
  auto ok = c.postSealed(path, {{"username", "Newcomer.1"}, {"password", pw}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["username"], "Newcomer.1");
  EXPECT_FALSE(ok.body["mustChangeCredentials"].get<bool>());
  // This browser goes on with a fresh session; every other session and the initial credentials end.
  auto me = c.get("/api/v1/auth/me");
  EXPECT_EQ(me.status, 200);
  EXPECT_EQ(me.body["username"], "Newcomer.1");
  expectError(other.get("/api/v1/auth/me"), 401, "UNAUTHORIZED");
  // The initial name is gone, so it gets the same answer as a name that never existed.
  expectError(client().login("newbie"), 401, "INVALID_CREDENTIALS");
  EXPECT_EQ(client().login("Newcomer.1", pw).status, 200);
  // The change can be made only once: a valid new name and password are refused even from the
  // session that made the first change.
  expectError(c.postSealed(path, {{"username", "Another1"}, {"password", "Another-pass"}}), 409,
              "CREDENTIALS_ALREADY_SET");
}

}  // namespace
}  // namespace qc::test
