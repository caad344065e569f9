// Conventions every endpoint shares: the error envelope, input checks, idempotent writes,
// registration rules, the test control, and malformed input that must never bring the service down.
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "fixture.h"

namespace qc::test {
namespace {

// Adds nothing to ServiceTest. It groups these tests under one name, and client(), signedIn(),
// sql() and svc() come from the base.
class Conventions : public ServiceTest {};

TEST_F(Conventions, ErrorAnswersShareOneEnvelope) {
  auto anon = client();
  auto clerk = signedIn("clerk");
  auto merchant = signedIn("merchant");
  // 1 << 21 is 2,097,152 bytes, which has to stay above the service's body limit. The text is not
  // JSON either, so the expected 413 also shows that size is judged before parsing; otherwise this
  // row would answer 400.
  const std::string big(1 << 21, 'x');
  struct Case {
    const char* name;
    // The calls are stored here and run in the loop below, so each request is sent while its own
    // trace name is active. The lambdas hold references to the clients and to big, which must
    // outlive the table.
    std::function<Reply()> call;
    int status;
    const char* code;
  } cases[] = {
      {"malformed JSON", [&] { return merchant.send("POST", "/api/v1/auth/tenant", "{\"tenantId\":", "application/json"); },
       400, "INVALID_JSON"},
      {"missing field", [&] { return merchant.postJson("/api/v1/auth/tenant", json::object()); }, 422, "VALIDATION_ERROR"},
      {"mistyped field", [&] { return merchant.postJson("/api/v1/auth/tenant", {{"tenantId", 7}}); }, 422,
       "VALIDATION_ERROR"},
      {"not an object", [&] { return merchant.postJson("/api/v1/auth/tenant", json::array()); }, 400, "INVALID_BODY"},
      {"signed out", [&] { return anon.get("/api/v1/auth/me"); }, 401, "UNAUTHORIZED"},
      {"no permission", [&] { return clerk.get("/api/v1/agents/current"); }, 403, "FORBIDDEN"},
      {"unknown endpoint", [&] { return anon.get("/api/v1/no/such/thing"); }, 404, "NOT_FOUND"},
      {"wrong method", [&] { return anon.get("/api/v1/auth/login"); }, 405, "METHOD_NOT_ALLOWED"},
      {"reused idempotency key",
       [&] {
         // This answer is dropped, but the call has to succeed: a failed first attempt does not
         // pin its key, and the second call would then switch tenant instead of answering 409.
         merchant.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}, {{"Idempotency-Key", "k-1"}});
         return merchant.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}, {{"Idempotency-Key", "k-1"}});
       },
       409, "IDEMPOTENCY_KEY_REUSED"},
      {"body over the limit", [&] { return merchant.send("POST", "/api/v1/auth/tenant", big, "application/json"); }, 413,
       "PAYLOAD_TOO_LARGE"},
      {"wrong content type",
       [&] { return merchant.send("POST", "/api/v1/auth/tenant", "tenantId=t_xinghe", "application/x-www-form-urlencoded"); },
       415, "UNSUPPORTED_MEDIA_TYPE"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto r = k.call();
    expectError(r, k.status, k.code);
    // The comparison is exact, so even a charset suffix on the content type would fail the row.
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
}

TEST_F(Conventions, IdempotencyKeyReplaysTheFirstAnswerForTheSameOpenedBody) {
  auto c = client();
  const json form = {{"companyName", "回声工作室"}, {"contactName", "赵一"}, {"phone", "13700137000"},
                     {"username", "echo.admin"},   {"password", "Echo-pass-1"}};
  auto first = c.postSealed("/api/v1/public/register", form, {{"Idempotency-Key", "reg-1"}});
  ASSERT_EQ(first.status, 201) << first.raw;
  // A new token (new jti, new ciphertext) of the same body is the same submission.
  auto again = c.postSealed("/api/v1/public/register", form, {{"Idempotency-Key", "reg-1"}});
  EXPECT_EQ(again.status, 201);
  // The whole raw body is compared. A second real run would have met its own username and answered
  // 409, so equal bytes with a 201 mean the stored answer came back.
  EXPECT_EQ(again.raw, first.raw);
  EXPECT_EQ(again.header("Idempotent-Replayed"), "true");
  // The answers alone cannot show what was written, so the rows are counted in the database: two
  // submissions must leave one company.
  int tenants = 0;
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM tenants WHERE name = '回声工作室'");
    st.executeStep();
    tenants = st.getColumn(0).getInt();
  });
  EXPECT_EQ(tenants, 1);

  // echo.two is still free, so without the key this form could register. The 409 therefore comes
  // from the key being tied to the earlier body.
  json other = form;
  other["username"] = "echo.two";
  expectError(c.postSealed("/api/v1/public/register", other, {{"Idempotency-Key", "reg-1"}}), 409,
              "IDEMPOTENCY_KEY_REUSED");
  // Without the key the same body is a new registration, refused on its own merits.
  expectError(c.postSealed("/api/v1/public/register", form), 409, "USERNAME_TAKEN");
}

TEST_F(Conventions, IdempotencyKeysAreBoundToTheCaller) {
  auto multi = signedIn("multi");
  auto op = signedIn("operator");
  // The two callers send different tenants under one key. If keys were shared between callers, the
  // operator's request below would be refused as a reused key.
  ASSERT_EQ(multi.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}, {{"Idempotency-Key", "same"}}).status, 200);
  // Another caller using the same key with another body is unaffected.
  auto r = op.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}, {{"Idempotency-Key", "same"}});
  EXPECT_EQ(r.status, 200) << r.raw;
  // Status 200 alone could also be a replay of the other caller's answer. The tenant in the body
  // shows that the operator's own request ran.
  EXPECT_EQ(r.body["tenantId"], "t_xinghe");
  // A failed first attempt does not pin the key: the retry runs for real.
  auto clerk = signedIn("clerk");
  // The two attempts under key x differ in their body. Had the 403 been stored with the key, the
  // second would answer 409 instead of 200.
  EXPECT_EQ(clerk.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}, {{"Idempotency-Key", "x"}}).status, 403);
  EXPECT_EQ(clerk.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}, {{"Idempotency-Key", "x"}}).status, 200);
}

TEST_F(Conventions, SignInIsNeverReplayedWithoutItsSession) {
  auto a = client();
  auto b = client();
  ASSERT_EQ(a.postSealed("/api/v1/auth/login",
                         {{"username", "merchant"}, {"password", kDemoPassword}, {"rememberAccount", false}},
                         {{"Idempotency-Key", "login-1"}})
                .status,
            200);
  // Same credentials and same key, but from a client with no session yet. A replayed body would
  // also be a 200, so the status proves little and the two checks below carry the test.
  ASSERT_EQ(b.postSealed("/api/v1/auth/login",
                         {{"username", "merchant"}, {"password", kDemoPassword}, {"rememberAccount", false}},
                         {{"Idempotency-Key", "login-1"}})
                .status,
            200);
  // Different cookies rule out a shared session, but an empty cookie in b would pass here too. The
  // /auth/me call closes that gap, since it answers 401 when signed out.
  EXPECT_NE(a.cookie, b.cookie);
  EXPECT_EQ(b.get("/api/v1/auth/me").status, 200);
}

TEST_F(Conventions, RegistrationCreatesTheCompanyAndItsAdministrator) {
  auto c = client();
  // The spaces around the company name are deliberate: the name read back after sign-in must be
  // the trimmed one.
  const json form = {{"companyName", "  新月网络  "}, {"contactName", "周新"}, {"phone", "15912345678"},
                     {"username", "xinyue"},          {"password", "Xinyue-pass-1"}};
  // Each row replaces one field of a valid form, so the message can be traced to that field. The
  // long name is cut from 153 letters to 51, one past the limit of 50, and the name made of spaces
  // counts as empty.
  struct Case {
    const char* field;
    json value;
    const char* message;
  } bad[] = {
      {"companyName", "   ", "请输入公司名称"},
      {"companyName", std::string(51 * 3, 'a').substr(0, 51), "公司名称最多 50 字"},
      {"contactName", "", "请输入联系人"},
      {"phone", "12912345678", "请输入 11 位手机号"},
      {"username", "9lives", "4–32 位，字母开头，可含字母、数字和 . _ -"},
      {"password", "short", "密码需为 8–72 字节"},
  };
  for (auto& k : bad) {
    SCOPED_TRACE(k.field);
    json f = form;
    f[k.field] = k.value;
    auto r = c.postSealed("/api/v1/public/register", f);
    expectError(r, 422, "VALIDATION_ERROR");
    EXPECT_EQ(r.body["message"], k.message);
  }
  // The refused tries above mostly used this same username. A 201 here shows that none of them
  // left it taken.
  auto ok = c.postSealed("/api/v1/public/register", form);
  ASSERT_EQ(ok.status, 201) << ok.raw;
  auto admin = client();
  ASSERT_EQ(admin.login("xinyue", "Xinyue-pass-1").status, 200);
  auto me = admin.get("/api/v1/auth/me").body;
  EXPECT_EQ(me["workspace"], "tenant");
  EXPECT_TRUE(me["isAdmin"].get<bool>());
  EXPECT_EQ(me["tenantName"], "新月网络");
  EXPECT_EQ(me["company"]["contact"], "周新");
  // The new company sees only itself.
  EXPECT_EQ(admin.get("/api/v1/auth/workspaces").body["items"].size(), 1u);
  expectError(admin.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}), 403, "TENANT_FORBIDDEN");

  // The switch is flipped straight in the database, and both the public profile and the register
  // endpoint must follow it without a restart.
  sql([](store::Db& db) { store::exec(db, "UPDATE platform_profile SET registration_open = 0"); });
  EXPECT_FALSE(c.get("/api/v1/public/platform-profile").body["registrationOpen"].get<bool>());
  // xinyue is taken by now, so a new username keeps USERNAME_TAKEN from being a possible reason
  // for the refusal.
  json another = form;
  another["username"] = "xinyue2";
  expectError(c.postSealed("/api/v1/public/register", another), 403, "REGISTRATION_CLOSED");
}

TEST_F(Conventions, TestControlFaultsCountersAndClock) {
  auto c = client();
  // Clears the counts first, so that the 3 expected below is exact: two requests answered by the
  // fault and one answered normally. Requests that hit a fault are counted too.
  ASSERT_EQ(c.send("DELETE", "/__test/counters").status, 204);
  ASSERT_EQ(c.postJson("/__test/faults", {{"path", "/api/v1/auth/status"}, {"method", "GET"}, {"count", 2}, {"status", 503}})
                .status,
            204);
  expectError(c.get("/api/v1/auth/status"), 503, "INJECTED_FAULT");
  expectError(c.get("/api/v1/auth/status"), 503, "INJECTED_FAULT");
  EXPECT_EQ(c.get("/api/v1/auth/status").status, 200);
  EXPECT_EQ(c.get("/__test/counters").body["counts"]["GET /api/v1/auth/status"], 3);

  // A stall delays the request but lets it finish with its normal answer, hence the 200 below.
  ASSERT_EQ(c.postJson("/__test/faults", {{"path", "/api/v1/auth/status"}, {"mode", "stall"}, {"stallMs", 300}}).status, 204);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(c.get("/api/v1/auth/status").status, 200);
  // 250 ms is asked for a 300 ms stall, which leaves room for timer differences. The steady clock
  // measures real time and is untouched by the test clock.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(250));

  auto set = c.postJson("/__test/clock", {{"now", "2026-12-20T10:00:00Z"}});
  ASSERT_EQ(set.status, 200);
  // The first 16 characters reach down to the minute, so a few seconds passing between calls do
  // not matter. The check on serverTime below keeps 13, down to the hour.
  EXPECT_EQ(set.body["now"].get<std::string>().substr(0, 16), "2026-12-20T10:00");
  // The advance counts from the time set above: 10:00 plus 3600 seconds is 11:00.
  auto later = c.postJson("/__test/clock", {{"advanceSeconds", 3600}});
  EXPECT_EQ(later.body["now"].get<std::string>().substr(0, 16), "2026-12-20T11:00");
  EXPECT_EQ(c.get("/api/v1/auth/status").body["serverTime"].get<std::string>().substr(0, 13), "2026-12-20T11");
  expectError(c.postJson("/__test/clock", {{"now", "yesterday"}}), 422, "VALIDATION_ERROR");
  EXPECT_EQ(c.postJson("/__test/clock", {{"now", nullptr}}).status, 200);
}

TEST(TestControl, AbsentWithoutTheFlag) {
  // A plain TEST with its own Service, because the flag is part of the configuration handed over
  // at construction. The client is declared after the service and so is destroyed before it.
  Service plain([](app::Config& c) { c.testControl = false; });
  Client c(plain);
  EXPECT_EQ(c.send("POST", "/__test/reset").status, 404);
  EXPECT_EQ(c.get("/__test/counters").status, 404);
}

// Sends raw bytes on a fresh connection; returns what came back (possibly nothing).
std::string rawExchange(int port, const std::string& bytes, bool halfClose = true) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    // An empty result can thus mean no connection as well as no answer. Callers that ignore the
    // result need a separate request to learn whether the service still runs.
    return {};
  }
  // Two seconds without data end the read loop, so a connection the server keeps open cannot hang
  // the test. MSG_NOSIGNAL on the send matters because the server may close early, and SIGPIPE
  // would then kill the test process.
  timeval tv{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Closing the write side tells the server that no more bytes will come, so an unfinished request
  // ends instead of waiting for its rest. The read side stays open for the answer.
  if (halfClose) ::shutdown(fd, SHUT_WR);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

TEST_F(Conventions, MalformedInputNeverBringsTheServiceDown) {
  auto c = signedIn("merchant");
  // 400,000 bytes of correctly nested arrays. The syntax is valid, but a parser that recurses once
  // per level could run out of stack.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  // The bytes 0xff and 0xfe never occur in valid UTF-8, while the JSON around them is well formed.
  const std::string badUtf8 = "{\"tenantId\":\"\xff\xfe\"}";
  // The jose rows aim at the sealed-body path: a.b.c.d.e has the five parts of a compact encrypted
  // token but no usable content, and 5000 dots split into 5001 empty parts.
  const std::vector<std::pair<std::string, std::string>> bodies = {
      {deep, "application/json"}, {badUtf8, "application/json"}, {"\x00\x01\x02", "application/json"},
      {"null", "application/json"}, {"{\"tenantId\":null}", "application/json"}, {deep, "application/jose"},
      {"a.b.c.d.e", "application/jose"}, {std::string(5000, '.'), "application/jose"},
  };
  for (auto& [b, type] : bodies) {
    for (const char* path : {"/api/v1/auth/tenant", "/api/v1/auth/login", "/api/v1/public/register"}) {
      auto r = c.send("POST", path, b, type);
      // Eight bodies on three paths give 24 requests. The exact code differs by endpoint and body,
      // so any 4xx passes, while a 5xx would mean the input reached code that did not expect it.
      EXPECT_GE(r.status, 400) << path;
      EXPECT_LT(r.status, 500) << path << " " << r.raw;
    }
  }
  // Chunked bodies are refused (they would bypass the size limit), as are broken request lines.
  auto chunked = rawExchange(svc().port(),
                             "POST /api/v1/auth/tenant HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Type: "
                             "application/json\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n",
                             false);
  // rawExchange does not parse the answer, so the status and the error code are searched for in
  // the raw text.
  EXPECT_NE(chunked.find("411"), std::string::npos) << chunked;
  EXPECT_NE(chunked.find("LENGTH_REQUIRED"), std::string::npos);
  rawExchange(svc().port(), "GARBAGE\r\n\r\n");
  // 100,000 bytes without a line break, so the request line never ends.
  rawExchange(svc().port(), std::string(100000, 'G'));
  rawExchange(svc().port(), "GET /api/v1/auth/me HTTP/1.1\r\nHost: x\r\nCookie: qc_session=" + std::string(20000, 'a') + "\r\n\r\n");
  // Announces almost 100 GB but sends two bytes and closes its side. A service that believed the
  // header would reserve memory or wait for a body that never comes.
  rawExchange(svc().port(), "POST /api/v1/auth/tenant HTTP/1.1\r\nHost: x\r\nContent-Length: 99999999999\r\n\r\n{}");
  // The raw answers above were ignored, so this is where survival is checked: once over a new
  // client, and once with the session opened before the malformed input.
  EXPECT_EQ(client().get("/api/v1/auth/status").status, 200);
  EXPECT_EQ(c.get("/api/v1/auth/me").status, 200);
}

}  // namespace
}  // namespace qc::test
