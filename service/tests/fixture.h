#pragma once
#include "harness.h"

namespace qc::test {

// One service per test suite, back to the demo data before every test.
class ServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new Service(); }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  void SetUp() override { service_->app().resetToDemo(); }
  Service& svc() { return *service_; }
  Client client() { return Client(*service_); }
  Client signedIn(const std::string& username) {
    Client c = client();
    auto r = c.login(username);
    EXPECT_EQ(r.status, 200) << username << ": " << r.raw;
    return c;
  }
  template <class Fn>
  void sql(Fn&& fn) {
    svc().app().db().write([&](store::Db& db) { fn(db); });
  }

  static inline Service* service_ = nullptr;
};

// Every error answer has the envelope, a Chinese message, and the request id of its header.
inline void expectError(const Reply& r, int status, const std::string& code) {
  EXPECT_EQ(r.status, status) << r.raw;
  ASSERT_TRUE(r.body.is_object()) << r.raw;
  EXPECT_EQ(r.body.value("code", ""), code) << r.raw;
  const std::string msg = r.body.value("message", "");
  bool chinese = false;
  for (std::size_t i = 0; i + 2 < msg.size(); ++i)
    if (static_cast<unsigned char>(msg[i]) >= 0xE3 && static_cast<unsigned char>(msg[i]) <= 0xE9) chinese = true;
  EXPECT_TRUE(chinese) << "message without Chinese: " << msg;
  EXPECT_FALSE(r.header("X-Request-Id").empty());
  EXPECT_EQ(r.body.value("requestId", ""), r.header("X-Request-Id"));
}

}  // namespace qc::test
