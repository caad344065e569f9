// The request pipeline: each step on its own, the route table's rules, the idempotency slot around
// the handler (also across a crash and restart), and the page's own request shape.

#include <filesystem>
#include <iostream>

#include "app/pipeline.h"
#include "fixture.h"
#include "util/encoding.h"

namespace qc::test {
namespace {

namespace step = app::pipeline;

// A data directory that outlives one service: a restart opens it again.
struct DataDir {
  std::string path;
  // The directory is removed with the object, so a test declares its DataDir before the services
  // that use it: locals are destroyed in reverse order, and the services close before their files
  // go.
  DataDir() {
    // mkdtemp writes the name it picks over the X characters, so the template has to be a writable
    // local array and not a pointer to a literal.
    char tmpl[] = "/tmp/qc-pipeline-test-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~DataDir() { std::filesystem::remove_all(path); }
};

// A module with one write: POST /probe stores { name } and answers 201; `fail` makes it throw after
// its write, `refuse` makes it answer 422 after its write.
app::Module probeModule() {
  app::Module m;
  m.name = "probe";
  m.migrations = [](store::Migrations& mig) {
    // The name column is not unique, so a handler that runs twice leaves two rows. The idempotency
    // tests count rows to tell a second run from a replay.
    mig.add("probe", 1, "CREATE TABLE probe_rows (name TEXT NOT NULL, at INTEGER NOT NULL)");
  };
  m.routes = [](app::Api& api) {
    // Public, so the tests can call it without signing in, and the Idempotency-Key is what ties a
    // retry to the first call.
    api.post("/probe", {.auth = false}, [](app::Call& c) {
      const std::string name = c.body().value("name", "");
      // The insert must take part in the transaction the pipeline holds around the handler. If it
      // committed on its own, the row would survive the throw below and probeRows would find it.
      c.app().db().write([&](store::Db& db) { store::exec(db, "INSERT INTO probe_rows VALUES (?, 0)", name); });
      c.audit("probe.create", name, {{"name", name}});
      if (c.body().value("fail", false)) throw std::runtime_error("handler failed after its write");
      // This refusal is returned, not thrown, so it takes the other path through the pipeline: the
      // row stays, but the answer is not kept for the key.
      if (c.body().value("refuse", false))
        return http::errorResponse(422, "REFUSED", "拒绝", c.requestId());
      // The random n differs from run to run, so two equal bodies mean the stored answer was sent
      // again and not that the handler ran twice with the same result.
      return http::Response::created({{"name", name}, {"n", util::randomHex(4)}});
    });
  };
  return m;
}

std::vector<app::Module> withProbe() {
  auto mods = testModules();
  mods.push_back(probeModule());
  return mods;
}

// Reads through the service's own pool after the call was answered. COUNT(*) yields one row even
// when nothing matches, so the result of executeStep needs no check.
int probeRows(Service& s, const std::string& name) {
  return s.app().db().read([&](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM probe_rows WHERE name = ?", name);
    st.executeStep();
    return st.getColumn(0).getInt();
  });
}

TEST(RouteTable, EveryRouteNamesWhoMayCallIt) {
  Service s;
  const auto& routes = s.app().api().routes();
  // Guards the loop below, which would pass without checking anything if the modules had
  // registered no routes.
  ASSERT_GT(routes.size(), 40u);
  for (const auto& r : routes) {
    const std::string rule = app::describeRule(r.options);
    // The printed line puts the whole access table in the test log, where a changed rule can be
    // read.
    std::cout << r.method << " " << r.pattern << "  —  " << (rule.empty() ? "NO RULE" : rule) << "\n";
    EXPECT_FALSE(rule.empty()) << r.method << " " << r.pattern;
  }
}

TEST(RouteTable, ARouteWithoutARuleOrRegisteredTwiceStopsStartUp) {
  const auto h = [](app::Call&) { return http::Response::noContent(); };
  // Each case registers its routes on the Api it is handed, and the registration itself must throw
  // std::logic_error, before any request is served.
  struct Case {
    const char* what;
    std::function<void(app::Api&)> add;
  } cases[] = {
      {"no rule", [&](app::Api& a) { a.get("/x", {}, h); }},
      {"public with a permission", [&](app::Api& a) { a.get("/x", {.auth = false, .permission = "account.view"}, h); }},
      {"public in a workspace", [&](app::Api& a) { a.get("/x", {.auth = false, .workspace = app::Workspace::Tenant}, h); }},
      {"a permission and any member", [&](app::Api& a) { a.get("/x", {.permission = "account.view", .anyMember = true}, h); }},
      {"twice", [&](app::Api& a) {
         // The parameter names differ, but both patterns match the same paths, such as /x/42, so
         // the second registration counts as a repeat although its rule is another one.
         a.get("/x/{id}", {.anyMember = true}, h);
         a.get("/x/{other}", {.permission = "account.view"}, h);
       }},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A new Api for each case, because several of them register GET /x and would otherwise be
    // refused as repeats and not for the rule under test.
    app::Api api;
    EXPECT_THROW(k.add(api), std::logic_error);
  }
  // The same path under another method is another route.
  app::Api api;
  api.get("/x/{id}", {.anyMember = true}, h);
  EXPECT_NO_THROW(api.del("/x/{id}", {.permission = "account.edit"}, h));

  // A module with such a route keeps the service from starting.
  DataDir dir;
  auto mods = testModules();
  app::Module bad;
  bad.name = "bad";
  // The path is one the service's own modules already serve, so the clash is between two modules
  // and shows only once all of them are put together.
  bad.routes = [&](app::Api& a) { a.get("/auth/me", {.anyMember = true}, h); };
  mods.push_back(bad);
  // The App is built directly, without the Service helper, so the settings it needs are filled in
  // here. A tick of 0 leaves the jobs without a timer.
  app::Config c;
  c.dataDir = dir.path;
  c.demoPassword = kDemoPassword;
  c.jobTickMillis = 0;
  EXPECT_THROW({ app::App refused(c, mods); }, std::logic_error);
}

TEST(PipelineSteps, MatchFindsTheRouteAndItsParameters) {
  app::Api api;
  const auto h = [](app::Call&) { return http::Response::noContent(); };
  api.get("/things/{id}", {.anyMember = true}, h);
  // Registered after the parameter route, so the literal can win below only by being more
  // specific, not by coming first.
  api.get("/things/new", {.anyMember = true}, h);
  http::Request req;
  req.method = "GET";
  EXPECT_EQ(step::match(api, req, "/things/42").pattern, "/things/{id}");
  // match also writes to the request it is given: the values taken from the path land in
  // pathParams, where the handler would read them.
  EXPECT_EQ(req.pathParams.at("id"), "42");
  EXPECT_EQ(step::match(api, req, "/things/new").pattern, "/things/new");  // a literal beats a parameter
  // The path is known but not under POST, which gives 405. A path that no method knows gives 404
  // further down.
  req.method = "POST";
  try {
    step::match(api, req, "/things/42");
    // Reached only if match returns. Without it a missing refusal would pass unnoticed, since the
    // check sits in the catch block.
    ADD_FAILURE() << "no refusal";
  } catch (const http::ApiError& e) {
    EXPECT_EQ(e.status(), 405);
  }
  req.method = "GET";
  try {
    step::match(api, req, "/nothing");
    ADD_FAILURE() << "no refusal";
  } catch (const http::ApiError& e) {
    EXPECT_EQ(e.status(), 404);
  }
}

// The status a step answers with, or 0 when it lets the call pass.
template <class Fn>
int refusal(Fn&& fn) {
  // Only ApiError is turned into a status. Another exception type leaves this function and fails
  // the test, so a crash inside a step is not mistaken for a refusal.
  try {
    fn();
    return 0;
  } catch (const http::ApiError& e) {
    return e.status();
  }
}

TEST(PipelineSteps, BodyStepChecksSizeMediaTypeAndJson) {
  // The order of the checks shows in the numbers: 101 blanks against a limit of 100 are not a JSON
  // document either, yet the answer is 413 and not 400, so size comes before parsing. The token
  // "a.b.c.d.e" passes with 0 although it could not be opened, because this step looks at the
  // media type and leaves opening to a later one.
  struct Case {
    const char* what;
    std::string body, type;
    app::RouteOptions o;
    int status;
  } cases[] = {
      {"JSON", R"({"a":1})", "application/json", {.anyMember = true}, 0},
      {"JSON with a charset", R"({"a":1})", "application/json; charset=utf-8", {.anyMember = true}, 0},
      {"empty", "", "", {.anyMember = true}, 0},
      {"over the limit", std::string(101, ' '), "application/json", {.anyMember = true, .maxBody = 100}, 413},
      {"a form", "a=1", "application/x-www-form-urlencoded", {.anyMember = true}, 415},
      {"malformed", "{", "application/json", {.anyMember = true}, 400},
      {"invalid UTF-8", "\"\xff\"", "application/json", {.anyMember = true}, 400},
      {"plain JSON on a sealed route", R"({"a":1})", "application/json", {.anyMember = true, .sealed = true}, 400},
      {"a token on a sealed route", "a.b.c.d.e", "application/jose", {.anyMember = true, .sealed = true}, 0},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    http::Request req;
    req.method = "POST";
    req.body = k.body;
    // An empty type sends no Content-Type header at all, so the "empty" case has neither a body
    // nor a type and must still pass.
    if (!k.type.empty()) req.headers.emplace("Content-Type", k.type);
    EXPECT_EQ(refusal([&] { step::readBody(req, k.o); }), k.status);
  }
}

TEST(PipelineSteps, AccessStepChecksSignInWorkspaceAndPermission) {
  auth::Principal member;
  member.userId = "u1";
  member.workspace = "tenant";
  member.tenantId = "t1";
  member.grants.keys = {"account.view"};
  // Copied once member is complete, so the flag is the only difference between the two and a 403
  // for pending can come from nothing else.
  auth::Principal pending = member;
  pending.mustChangeCredentials = true;
  const std::optional<auth::Principal> nobody;
  // 401 means nobody is signed in. 403 means somebody is, but the permission, the workspace or the
  // credentials still to be replaced stand in the way. For anyOf one match is enough: account.view
  // passes although account.edit is not held.
  struct Case {
    const char* what;
    app::RouteOptions o;
    std::optional<auth::Principal> p;
    int status;
  } cases[] = {
      {"public, signed out", {.auth = false}, nobody, 0},
      {"any member, signed out", {.anyMember = true}, nobody, 401},
      {"any member", {.anyMember = true}, member, 0},
      {"the permission", {.permission = "account.view"}, member, 0},
      {"without the permission", {.permission = "account.edit"}, member, 403},
      {"one of", {.anyOf = {"account.edit", "account.view"}}, member, 0},
      {"none of", {.anyOf = {"account.edit", "account.void"}}, member, 403},
      {"the platform's route", {.anyMember = true, .workspace = app::Workspace::Platform}, member, 403},
      {"the tenant's route", {.anyMember = true, .workspace = app::Workspace::Tenant}, member, 0},
      {"credentials to replace", {.anyMember = true}, pending, 403},
      {"allowed before replacing", {.anyMember = true, .allowPendingCredentials = true}, pending, 0},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(refusal([&] { step::checkAccess(k.o, k.p); }), k.status);
  }
}

TEST(PipelineSteps, ErrorsMapToTheEnvelopeWithoutInternalText) {
  http::Request req;
  req.requestId = "rid-1";
  // The parameter is taken by value with its own type, so make_exception_ptr keeps the concrete
  // class and mapError can tell an ApiError, a store error and any other exception apart.
  auto ofThrow = [&](auto e) { return step::mapError(std::make_exception_ptr(e), req); };
  auto refused = ofThrow(http::conflict("X_TAKEN", "已被占用"));
  EXPECT_EQ(refused.status, 409);
  // The whole object is compared, so an additional field in the envelope fails here too.
  EXPECT_EQ(json::parse(refused.body), json({{"code", "X_TAKEN"}, {"message", "已被占用"}, {"requestId", "rid-1"}}));
  auto failed = ofThrow(std::runtime_error("secret internal detail"));
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body.find("secret internal detail"), std::string::npos);
  // A busy database is a passing state, so it answers 503 and not the 500 of an unexpected
  // failure. The caller may try again.
  EXPECT_EQ(ofThrow(store::Error("database is locked", store::Error::Kind::Busy)).status, 503);
}

// The tests in this suite share one service and its database, so each needs row names and keys of
// its own. A reused key would replay another test's answer.
class Idempotency : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new Service({}, withProbe()); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static inline Service* service_ = nullptr;
  Service& svc() { return *service_; }
  Reply probe(const json& body, const std::string& key) {
    Client c(svc());
    return c.postJson("/api/v1/probe", body, {{"Idempotency-Key", key}});
  }
};

TEST_F(Idempotency, AThrownHandlerLeavesNeitherItsWritesNorTheKey) {
  auto failed = probe({{"name", "thrown"}, {"fail", true}}, "k-thrown");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(probeRows(svc(), "thrown"), 0);
  // The retry runs for real, not "in progress".
  auto retry = probe({{"name", "thrown"}, {"fail", true}}, "k-thrown");
  EXPECT_EQ(retry.status, 500) << retry.raw;
  EXPECT_EQ(probeRows(svc(), "thrown"), 0);
}

TEST_F(Idempotency, OnlyA2xxAnswerIsReplayed) {
  // A refusal the handler answers keeps its writes but not the key: the same call runs again.
  EXPECT_EQ(probe({{"name", "refused"}, {"refuse", true}}, "k-refused").status, 422);
  EXPECT_EQ(probe({{"name", "refused"}, {"refuse", true}}, "k-refused").status, 422);
  // One row from each of the two calls: the 422 kept the insert both times, and the second call
  // was not answered from a stored reply.
  EXPECT_EQ(probeRows(svc(), "refused"), 2);

  auto first = probe({{"name", "made"}}, "k-made");
  ASSERT_EQ(first.status, 201) << first.raw;
  auto again = probe({{"name", "made"}}, "k-made");
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.raw, first.raw);
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  EXPECT_EQ(probeRows(svc(), "made"), 1);
}

TEST_F(Idempotency, ConcurrentCallsWithOneKeyWriteOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and needs no lock. Growing
  // the vector meanwhile would move the elements under them.
  std::vector<Reply> replies(6);
  for (int i = 0; i < 6; ++i) threads.emplace_back([&, i] { replies[i] = probe({{"name", "raced"}}, "k-raced"); });
  for (auto& t : threads) t.join();
  // The five calls that do not get to write must also answer 201: they wait for the outcome and
  // replay it, where an "in progress" refusal would fail here.
  for (auto& r : replies) EXPECT_EQ(r.status, 201) << r.raw;
  EXPECT_EQ(probeRows(svc(), "raced"), 1);
}

// What a restart after a crash finds, for an account creation cut off at each point.
TEST(IdempotencyAcrossACrash, TheRetryOnAFreshServiceReplaysWhatCommittedOrRunsAsNew) {
  // Not an ApiError, so the pipeline treats it as an unexpected failure and answers 500, as the
  // check on the cut-off call expects.
  struct SimulatedCrash : std::runtime_error {
    SimulatedCrash() : std::runtime_error("simulated crash") {}
  };
  // A cut at "handler" comes before the commit: the account and the key are both undone, and the
  // retry runs as new. A cut at "committed" comes after it: both are stored and only the answer is
  // lost, so the retry replays.
  struct Case {
    const char* crashAt;
    bool replayed;
  } cases[] = {{"handler", false}, {"committed", true}};
  for (auto& k : cases) {
    SCOPED_TRACE(k.crashAt);
    DataDir dir;
    const auto sameDir = [&](app::Config& c) { c.dataDir = dir.path; };
    const json form = {{"gameId", "g_wzry"}, {"accountType", "AZQQ"}, {"serverId", "srv_wzry_qq1"},
                       {"loginAccount", std::string("crash-") + k.crashAt}, {"uid", ""}, {"password", "pw-crash"},
                       {"realNameStatus", "可二次"}, {"costPrice", ""}, {"sellingPrice", ""}, {"negotiable", true},
                       {"recoveryEmployeeId", ""}, {"recoveryChannelId", "__none"}, {"recoveryPaidAt", ""},
                       {"distributionTagId", ""}, {"tagIds", json::array()}, {"boundPhone", ""}, {"rebindAt", ""},
                       {"sellerPhone", ""}, {"notes", ""}, {"productTitle", ""}, {"productDescription", ""},
                       {"gameAttributes", {{"def-wzry-vip", 3}}}};
    const std::string key = util::uuid4();
    std::string cutOffAnswer;
    {
      // Lives in its own block, so the service has closed the directory before the next one opens
      // it.
      Service before(sameDir);
      Client m(before);
      ASSERT_EQ(m.login("merchant").status, 200);
      before.app().setStepHook([&](std::string_view s) {
        if (s == k.crashAt) throw SimulatedCrash();
      });
      auto cut = m.postSealed("/api/v1/game-accounts", form, {{"Idempotency-Key", key}});
      EXPECT_EQ(cut.status, 500) << cut.raw;
      before.app().setStepHook({});
      cutOffAnswer = cut.raw;
    }
    Service after(sameDir);
    Client m(after);
    // The restarted service gets a new sign-in, so the replay must not depend on the session the
    // first call was made in.
    ASSERT_EQ(m.login("merchant").status, 200);
    // The form is sealed anew for each call, since a token is accepted once. The key has to be
    // recognised although the bytes sent differ.
    auto retry = m.postSealed("/api/v1/game-accounts", form, {{"Idempotency-Key", key}});
    ASSERT_EQ(retry.status, 201) << retry.raw;
    // For a call that ran as new the header is missing, which reads as an empty string.
    EXPECT_EQ(retry.header("Idempotent-Replayed"), k.replayed ? "true" : "");
    const int made = after.app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT COUNT(*) FROM game_accounts WHERE login_account = ?",
                             form["loginAccount"].get<std::string>());
      st.executeStep();
      return st.getColumn(0).getInt();
    });
    EXPECT_EQ(made, 1);
    // A second retry replays the one account.
    auto third = m.postSealed("/api/v1/game-accounts", form, {{"Idempotency-Key", key}});
    EXPECT_EQ(third.raw, retry.raw);
  }
}

// Keys and caches belong to one service: two in one process share nothing, a restart keeps its own.
TEST(ServiceState, KeysAndModuleStateArePerService) {
  DataDir dir;
  std::string key;
  {
    // Service a opens the directory that outlives it, while b starts on the default settings, so
    // the two have no stored key in common.
    Service a([&](app::Config& c) { c.dataDir = dir.path; });
    Service b;
    key = a.app().credentialKey();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_NE(key, b.app().credentialKey());
    // State is looked up by type within one App: the first use makes a default Counter, and later
    // uses return the same object, so the 5 set on a is read back there while b still has 0.
    struct Counter {
      int n = 0;
    };
    a.app().state<Counter>().n = 5;
    EXPECT_EQ(a.app().state<Counter>().n, 5);
    EXPECT_EQ(b.app().state<Counter>().n, 0);
  }
  // Opened after a has closed. The same key must come from the directory, or credentials stored
  // before a restart could not be read after it.
  Service again([&](app::Config& c) { c.dataDir = dir.path; });
  EXPECT_EQ(again.app().credentialKey(), key);
}

class RequestShape : public ServiceTest {};

TEST_F(RequestShape, StateChangesNeedThePagesOwnShapeAndOrigin) {
  // The origin includes the port, which belongs to this one service, so it is put together at run
  // time.
  const std::string own = "http://127.0.0.1:" + std::to_string(svc().port());
  // Two conditions show in the cases. A foreign or opaque Origin refuses a state change even when
  // the client header is there. Without an Origin, the call needs either that header or a JSON or
  // JOSE body type, which a plain HTML form cannot send. A GET changes nothing and passes from
  // anywhere.
  struct Case {
    const char* what;
    std::string method, path, body, type, origin;
    bool clientHeader;
    bool refused;
  } cases[] = {
      {"empty POST without the header", "POST", "/api/v1/notifications/actions/read-all", "", "", "", false, true},
      {"a text body without the header", "POST", "/api/v1/notifications/actions/read-all", "x", "text/plain", "", false,
       true},
      {"a form without the header", "PUT", "/api/v1/navigation/account-views", "a=1",
       "application/x-www-form-urlencoded", "", false, true},
      {"DELETE without the header", "DELETE", "/api/v1/phone-uploads/nope", "", "", "", false, true},
      {"empty POST with the header", "POST", "/api/v1/notifications/actions/read-all", "", "", "", true, false},
      {"JSON without the header", "POST", "/api/v1/notifications/actions/read-all", "{}", "application/json", "", false,
       false},
      {"JOSE without the header", "PATCH", "/api/v1/game-accounts/x", "a.b.c.d.e", "application/jose", "", false, false},
      {"DELETE with the header", "DELETE", "/api/v1/phone-uploads/nope", "", "", "", true, false},
      {"another site's origin", "POST", "/api/v1/notifications/actions/read-all", "{}", "application/json",
       "https://evil.example", true, true},
      {"an opaque origin", "PATCH", "/api/v1/game-accounts/batch", "{}", "application/json", "null", true, true},
      {"the service's own origin", "POST", "/api/v1/notifications/actions/read-all", "", "", own, true, false},
      {"the desktop host", "POST", "/api/v1/notifications/actions/read-all", "{}", "application/json", "app://main",
       false, false},
      {"a read from another site", "GET", "/api/v1/notifications", "", "", "https://evil.example", false, false},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    Client c = signedIn("merchant");
    c.sendsClientHeader = k.clientHeader;
    httplib::Headers extra;
    // An empty origin sends no header. The "null" case is different: there the text null is sent,
    // as browsers do for an opaque origin.
    if (!k.origin.empty()) extra.emplace("Origin", k.origin);
    auto r = c.send(k.method, k.path, k.body, k.type, extra);
    if (k.refused) {
      expectError(r, 403, "CROSS_SITE_REFUSED");
    } else {
      // A call that is let through may still fail for its own reasons, such as an upload that does
      // not exist, so only this one code is ruled out. A status above 0 shows that an answer
      // arrived.
      EXPECT_NE(r.body.is_object() ? r.body.value("code", "") : "", "CROSS_SITE_REFUSED") << r.raw;
      EXPECT_GT(r.status, 0);
    }
  }
  // Signing out from another site leaves the session alive.
  Client c = signedIn("merchant");
  c.sendsClientHeader = false;
  expectError(c.send("POST", "/api/v1/auth/logout", "", "", {{"Origin", "https://evil.example"}}), 403,
              "CROSS_SITE_REFUSED");
  // The client still sends no header of its own here. The read passes because it changes nothing,
  // and 200 shows that the refused sign-out never reached the session.
  EXPECT_EQ(c.get("/api/v1/auth/me").status, 200);
}

}  // namespace
}  // namespace qc::test
