#pragma once
// The service as one object: configuration, storage, keys, clock, the registered subsystems
// and the request pipeline. main() and the tests both build one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/static_files.h"
#include "auth/access.h"
#include "auth/keys.h"
#include "auth/throttle.h"
#include "store/db.h"
#include "testctl/controls.h"
#include "util/clock.h"

namespace qc::app {

struct Config {
  std::string host = "127.0.0.1";
  int port = 16580;
  std::string dataDir;
  std::string staticDir;
  // The address under which phones reach the interface (http(s)://host[:port]); empty: none.
  std::string publicUrl;
  std::optional<std::string> demoPassword;
  bool testControl = false;
  bool secureCookies = false;
  std::string cookieName = "qc_session";
  auth::SessionPolicy sessions;
  int threads = 64;
  int poolSize = 16;
  int rsaBits = 2048;
  auth::SignInLimits signInLimits;
};

// Demo sign-in names and the passwords a first start generated (to print once).
struct DemoAccount {
  std::string username;
  std::string password;
};

class SeedContext {
 public:
  SeedContext(App& app, store::Db& db, std::int64_t now) : app_(app), db_(db), now_(now) {}
  store::Db& db() { return db_; }
  std::int64_t now() const { return now_; }
  // The password hash of a demo user: kept from an earlier seed, the --demo-password, or generated.
  std::string demoPasswordHash(const std::string& userId, const std::string& username);

 private:
  App& app_;
  store::Db& db_;
  std::int64_t now_;
};

struct Module {
  std::string name;
  std::function<void(store::Migrations&)> migrations;
  std::function<void(Api&)> routes;
  std::function<void(SeedContext&)> seed;
  std::function<void(Api&)> testRoutes;  // under /__test, only with --test-control
  // Adds fields to the identity answer of GET /auth/me (usage figures, locks, …).
  std::function<void(store::Db&, const auth::Principal&, json&)> identityFields;
};

// The subsystems, in dependency order (app/modules.cpp).
std::vector<Module> allModules();

class App {
 public:
  explicit App(Config config, std::vector<Module> modules = allModules());
  ~App();

  const Config& config() const { return config_; }
  util::Clock& clock() { return clock_; }
  store::Pool& db() { return *pool_; }
  const auth::SealingKey& sealingKey() const { return *key_; }
  const std::string& secret() const { return secret_; }
  testctl::Controls& controls() { return controls_; }

  // Lines to print after the listening line (generated demo passwords, first start only).
  std::vector<DemoAccount> takeGeneratedPasswords();

  // Wipes the data and seeds the demo data again (same demo passwords).
  void resetToDemo();

  http::Response handle(http::Request& req);
  void extendIdentity(store::Db& db, const auth::Principal& p, json& identity) const;

  // Used by SeedContext.
  std::string demoPasswordHash(store::Db& db, const std::string& userId, const std::string& username);

 private:
  void seedAll(store::Db& db);
  http::Response handleApi(http::Request& req, const std::string& subPath, Api& api, bool testApi);

  Config config_;
  std::vector<Module> modules_;
  util::Clock clock_;
  std::unique_ptr<auth::SealingKey> key_;
  std::string secret_;
  std::unique_ptr<store::Pool> pool_;
  Api api_;
  Api testApi_;
  std::unique_ptr<StaticSite> site_;
  testctl::Controls controls_;
  std::mutex seedMu_;
  std::optional<std::string> demoHashCache_;
  std::vector<DemoAccount> generated_;
};

}  // namespace qc::app
