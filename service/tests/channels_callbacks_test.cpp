// Customer-service callbacks: status changes posted, signed, to a receiver on this machine, and
// retried from the database when it fails.
#include <httplib.h>
#include <openssl/hmac.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "fixture.h"
#include "inventory/accounts.h"
#include "inventory/states.h"

namespace qc::test {
namespace {

// A customer-service system: keeps what it received, answers 500 while told to fail.
class Receiver {
 public:
  // One received request. The body is kept as raw text because the signature covers its exact
  // bytes; parsing and dumping it again could change them.
  struct Post {
    std::string timestamp, signature, body;
  };
  // On return the port is bound and the server is running, so url() can be handed to the service
  // at once.
  Receiver() {
    server_.Post("/hook", [this](const httplib::Request& req, httplib::Response& res) {
      // The handler runs on the HTTP server's threads while the test reads from its own, hence the
      // lock. The post is stored before the answer is chosen, so posts() counts refused attempts
      // too.
      std::lock_guard g(mu_);
      posts_.push_back({req.get_header_value("X-QC-Timestamp"), req.get_header_value("X-QC-Signature"), req.body});
      // The comma expression uses up one failure and yields 500. After failNext(1) the first
      // request gets 500 and the second 204.
      res.status = failing_ > 0 ? (--failing_, 500) : 204;
    });
    // Binding comes before the thread starts, so port_ is final when url() reads it. The system
    // picks a free port, which keeps parallel runs apart.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Receiver() {
    // stop() makes listen_after_bind() return; without it join() would wait forever, and
    // destroying a joinable thread ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/hook"; }
  // Returns a copy made under the lock, so the caller can index it while further posts arrive.
  std::vector<Post> posts() {
    std::lock_guard g(mu_);
    return posts_;
  }
  // Sets the number of failures still to come; it does not add to what is left.
  void failNext(int n) {
    std::lock_guard g(mu_);
    failing_ = n;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mu_;
  std::vector<Post> posts_;
  int failing_ = 0;
};

// What a receiver computes, written apart from the service's own signing.
std::string expectedSignature(const std::string& secret, const std::string& ts, const std::string& body) {
  // The timestamp is part of the signed text, joined to the body by a dot, so changing either one
  // changes the signature.
  const std::string text = ts + "." + body;
  // SHA-256 yields 32 bytes, which become 64 hex digits below.
  unsigned char mac[32];
  unsigned int len = 0;
  HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), mac, &len);
  static const char* digits = "0123456789abcdef";
  std::string out;
  // High half first, in lower case: the byte 0xA7 becomes "a7".
  for (unsigned i = 0; i < len; ++i) out += {digits[mac[i] >> 4], digits[mac[i] & 15]};
  return out;
}

// The usual path is configure(), changeStatus(), then advance() to let the delivery come due.
// Results are read on both sides: posts at the Receiver, and state and attempts in the database
// through deliveries().
class Callbacks : public ServiceTest {
 protected:
  // Saves the address as the operator and returns the secret from the answer, or an empty string
  // if it has none.
  std::string configure(const std::string& url, bool regenerate = false) {
    auto op = signedIn("operator");
    auto r = op.send("PUT", "/api/v1/saas/cs-callback", json{{"url", url}, {"regenerateSecret", regenerate}}.dump(),
                     "application/json");
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("secret", "");
  }
  // Marks one account of the tenant a problem account, as an action of the inventory would.
  std::string changeStatus(const std::string& tenant) {
    std::string id;
    // Takes the lowest rid that is still 正常. The first call moves its account out of that status,
    // so a second call picks another one.
    sql([&](store::Db& db) {
      auto st = store::query(db,
                             "SELECT rid, id FROM game_accounts WHERE tenant_id = ? AND account_status = '正常' ORDER BY "
                             "rid LIMIT 1",
                             tenant);
      // ASSERT needs a function returning void, which the lambda is and the helper is not. On
      // failure only the lambda ends and the helper returns an empty id.
      ASSERT_TRUE(st.executeStep());
      id = st.getColumn(1).getString();
      // The time comes from the service's own clock, the one advance() moves, not from the wall
      // clock.
      inventory::setCondition(db, st.getColumn(0).getInt64(), inventory::states::kProblem, "客服核实中",
                              svc().app().clock().now());
    });
    return id;
  }
  // Callers look at posts and deliveries straight after this, so they rely on the due jobs having
  // run when the request returns.
  void advance(int seconds) {
    auto r = client().postJson("/__test/clock", {{"advanceSeconds", seconds}});
    ASSERT_LT(r.status, 300) << r.raw;
  }
  // Oldest first, with the id settling equal times, so back() is the newest delivery.
  std::vector<std::pair<std::string, int>> deliveries() {
    std::vector<std::pair<std::string, int>> out;
    sql([&](store::Db& db) {
      auto st = store::query(db, "SELECT state, attempts FROM cs_callback_deliveries ORDER BY created_at, id");
      while (st.executeStep()) out.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getInt());
    });
    return out;
  }
};

TEST_F(Callbacks, AStatusChangeIsPostedSignedAndTheOldSecretFailsAfterRegenerating) {
  Receiver rx;
  const std::string secret = configure(rx.url());
  ASSERT_FALSE(secret.empty());
  const std::string account = changeStatus("t_xinghe");
  advance(15);
  auto posts = rx.posts();
  ASSERT_EQ(posts.size(), 1u);
  // Checked against the body as received, before it is parsed.
  EXPECT_EQ(posts[0].signature, expectedSignature(secret, posts[0].timestamp, posts[0].body));
  EXPECT_NEAR(std::stoll(posts[0].timestamp), svc().app().clock().now(), 5);
  const json body = json::parse(posts[0].body);
  EXPECT_EQ(body["accountId"], account);
  EXPECT_EQ(body["accountStatus"], "问题号");
  EXPECT_EQ(body["previousAccountStatus"], "正常");
  EXPECT_EQ(body["tenantId"], "t_xinghe");

  const std::string renewed = configure(rx.url(), true);
  // If both secrets were equal, the last two checks would contradict each other, so the test stops
  // here.
  ASSERT_NE(renewed, secret);
  changeStatus("t_xinghe");
  advance(15);
  posts = rx.posts();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[1].signature, expectedSignature(renewed, posts[1].timestamp, posts[1].body));
  EXPECT_NE(posts[1].signature, expectedSignature(secret, posts[1].timestamp, posts[1].body));
}

TEST_F(Callbacks, OnlyTenantsWithTheSystemAndAnAddressAreTold) {
  Receiver rx;
  changeStatus("t_xinghe");  // no address yet
  configure(rx.url());
  changeStatus("t_yunfan");  // no customer-service system
  advance(15);
  EXPECT_TRUE(rx.posts().empty());
  // Neither change leaves even a row. The first one was made before an address existed and is not
  // sent later when one is saved.
  EXPECT_TRUE(deliveries().empty());
  // an address emptied after the change: what waits is dropped, not sent
  changeStatus("t_xinghe");
  configure("");
  advance(15);
  EXPECT_TRUE(rx.posts().empty());
  // A dropped delivery keeps its row, with 0 attempts because nothing was sent.
  EXPECT_EQ(deliveries(), (std::vector<std::pair<std::string, int>>{{"dropped", 0}}));
}

TEST_F(Callbacks, AFailedDeliveryWaitsInTheDatabaseAndIsRetriedOnSchedule) {
  Receiver rx;
  configure(rx.url());
  // Four failures cover the first attempt and all three retries.
  rx.failNext(4);
  changeStatus("t_xinghe");
  advance(15);
  EXPECT_EQ(rx.posts().size(), 1u);
  EXPECT_EQ(deliveries(), (std::vector<std::pair<std::string, int>>{{"pending", 1}}));
  // 30 s after the failed attempt is short of the one-minute wait; the 31 s of the first loop step
  // bring it to 61.
  advance(30);
  EXPECT_EQ(rx.posts().size(), 1u) << "not before a minute";
  // after 1, 5 and 30 minutes; then it is given up
  const int waits[] = {31, 5 * 60, 30 * 60};
  for (std::size_t i = 0; i < std::size(waits); ++i) {
    advance(waits[i]);
    // One post was made before the loop, so step 0 expects 2 posts and step 2 expects 4.
    EXPECT_EQ(rx.posts().size(), i + 2);
  }
  EXPECT_EQ(deliveries(), (std::vector<std::pair<std::string, int>>{{"failed", 4}}));
  advance(3600);
  EXPECT_EQ(rx.posts().size(), 4u);

  // a receiver that recovers before the last retry takes it
  rx.failNext(1);
  changeStatus("t_xinghe");
  advance(15);
  advance(61);
  // Four posts from the first delivery, plus one refused and one accepted for the second.
  EXPECT_EQ(rx.posts().size(), 6u);
  EXPECT_EQ(deliveries().back(), (std::pair<std::string, int>{"delivered", 2}));
}

TEST(CallbacksAcrossARestart, AWaitingRetryIsSentByTheNextProcess) {
  char tmpl[] = "/tmp/qc-callbacks-test-XXXXXX";
  // mkdtemp writes the final name into its argument, so tmpl has to be a writable array and not a
  // literal.
  const std::string dir = ::mkdtemp(tmpl);
  const auto sameDir = [&](app::Config& c) {
    c.dataDir = dir;
    // The tick is set to 0, and the test calls runDue() itself after each move of the clock.
    c.jobTickMillis = 0;
  };
  // Declared outside both blocks so that it outlives the two services and keeps the saved address
  // valid across the restart.
  Receiver rx;
  rx.failNext(1);
  {
    // The block ends this service before the second one opens the same directory.
    Service first(sameDir);
    Client op(first);
    ASSERT_EQ(op.login("operator").status, 200);
    ASSERT_EQ(op.send("PUT", "/api/v1/saas/cs-callback", json{{"url", rx.url()}, {"regenerateSecret", false}}.dump(),
                      "application/json").status, 200);
    first.app().db().write([&](store::Db& db) {
      auto st = store::query(db, "SELECT rid FROM game_accounts WHERE tenant_id = 't_xinghe' ORDER BY rid LIMIT 1");
      ASSERT_TRUE(st.executeStep());
      inventory::setCondition(db, st.getColumn(0).getInt64(), inventory::states::kVoid, "重复录入", first.app().clock().now());
    });
    first.app().clock().advance(15);
    first.app().jobs().runDue();
    ASSERT_EQ(rx.posts().size(), 1u);
  }
  {
    Service second(sameDir);
    // The first attempt was made 15 s in, so its retry is due at 75 s. Even counted from a fresh
    // clock, 30 falls short of that and 30 + 50 = 80 is past it.
    second.app().clock().advance(30);
    second.app().jobs().runDue();
    EXPECT_EQ(rx.posts().size(), 1u);
    second.app().clock().advance(50);
    second.app().jobs().runDue();
    ASSERT_EQ(rx.posts().size(), 2u);
    EXPECT_EQ(json::parse(rx.posts()[1].body)["accountStatus"], "作废号");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qc::test
