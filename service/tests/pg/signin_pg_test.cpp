// Sign-in, the identity answer and sign-out on PostgreSQL, end to end over HTTP.
#include "fixture.h"
#include "auth/schema.h"
#include "identity/identity.h"
#include "pg.h"
#include "seed/demo.h"

namespace qc::test {
namespace {

// Signs in, asks for the identity and signs out against a service running on PostgreSQL. The
// service gets only the auth, identity and demo data modules listed here, and one instance is
// shared by the tests of the suite. Each test uses a client of its own.
std::vector<app::Module> identityModules() {
  app::Module auth;
  auth.name = "auth";
  auth.migrations = auth::addMigrations;
  return {auth, identity::module(), seed::module()};
}

class PgSignIn : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    service_ = new Service([](app::Config& c) { c.database = pgDatabase(); }, identityModules());
  }
  static void TearDownTestSuite() {
    delete service_;
    service_ = nullptr;
  }
  static inline Service* service_ = nullptr;
};

TEST_F(PgSignIn, DemoUserSignsInSeesItsIdentityAndSignsOut) {
  Client c(*service_);
  auto r = c.login("merchant");
  ASSERT_EQ(r.status, 200) << r.raw;
  auto id = c.get("/api/v1/auth/me");
  ASSERT_EQ(id.status, 200) << id.raw;
  EXPECT_EQ(id.body.value("username", ""), "merchant");
  EXPECT_EQ(id.body.value("workspace", ""), "tenant");
  // Dividing by 100 accepts any 2xx status, with or without a body.
  EXPECT_EQ(c.postJson("/api/v1/auth/logout", json::object()).status / 100, 2);
  // The same client asks again, so the 401 shows that its session has ended.
  EXPECT_EQ(c.get("/api/v1/auth/me").status, 401);
}

TEST_F(PgSignIn, WrongPasswordIsRefused) {
  Client c(*service_);
  expectError(c.login("merchant", "not-the-password"), 401, "INVALID_CREDENTIALS");
}

}  // namespace
}  // namespace qc::test
