#pragma once
// The service as one object: configuration, storage, keys, clock, the registered subsystems
// and the request pipeline. main() and the tests both build one.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "app/api.h"
#include "app/audit.h"
#include "app/file_store.h"
#include "app/hooks.h"
#include "app/jobs.h"
#include "app/static_files.h"
#include "auth/access.h"
#include "auth/keys.h"
#include "auth/throttle.h"
#include "store/db.h"
#include "store/locks.h"
#include "testctl/controls.h"
#include "util/clock.h"

namespace qc::app {

struct Config {
  std::string host = "127.0.0.1";
  int port = 16580;
  std::string dataDir;
  // A PostgreSQL address (postgresql://…); empty: the SQLite file DIR/service.db.
  std::string database;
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
  int jobTickMillis = 1000;                   // the jobs' ticker; 0: none (runs only on clock moves)
  std::int64_t localUtcOffset = 8 * 3600;     // the business's local time (daily jobs, business days)
  // The service's own logs: request timing, slow statements, the platform trail (off: none of them).
  bool requestLogs = true;
  double slowRequestMs = 1000;
  double slowSqlMs = 200;
  int logRetentionHours = 72;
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
  App& app() { return app_; }
  std::int64_t now() const { return now_; }
  // The password hash of a demo user: kept from an earlier seed, the --demo-password, or generated.
  std::string demoPasswordHash(const std::string& userId, const std::string& username);

 private:
  App& app_;
  store::Db& db_;
  std::int64_t now_;
};

class App;

// Public pages the service serves outside the API (the simulated platforms, the storefront): a
// path under a claimed prefix is answered by its page, never by the interface's index.html.
struct PageRoute {
  std::string prefix;  // "/platforms/pangxie"
  std::function<http::Response(App&, const http::Request&, const std::string& rest)> serve;
};

// A call of /api/v1 once its answer is written out (request timing): the route's template, never
// its query.
struct AnsweredCall {
  std::string method, route, path;
  int status = 0;
  std::int64_t atMillis = 0;  // service clock when the call was answered
  std::string userId;
};

struct Module {
  std::string name;
  std::vector<PageRoute> pages;
  std::function<void(store::Migrations&)> migrations;
  std::function<void(Api&)> routes;
  std::function<void(SeedContext&)> seed;
  std::function<void(Api&)> testRoutes;  // under /__test, only with --test-control
  // Adds fields to the identity answer of GET /auth/me (usage figures of `tenantUsage`, locks, …).
  std::function<void(App&, store::Db&, const auth::Principal&, json&)> identityFields;
  std::function<void(Jobs&)> jobs;                      // timed work on the service clock
  std::function<void(SearchGroups&)> searchGroups;      // groups of the global search
  std::function<void(store::Db&, const auth::Principal&, json& todos)> todos;  // the bell's to-do items
  // The same for items that age: `now` is the service clock.
  std::function<void(store::Db&, const auth::Principal&, std::int64_t now, json& todos)> todosAt;
  // After every API answer (slow-request logs, figures); never changes the answer.
  std::function<void(const Call&, const http::Response&)> afterResponse;
  // Once the answer's last byte is written, with the milliseconds from the request's arrival.
  std::function<void(App&, const AnsweredCall&, double ms)> afterWritten;
  // Once the routes are registered and the database migrated (background writers and the like).
  std::function<void(App&)> start;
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
  Jobs& jobs() { return *jobs_; }
  const Api& api() const { return api_; }
  const SearchGroups& searchGroups() const { return searchGroups_; }
  void collectTodos(store::Db& db, const auth::Principal& p, json& todos) const;

  // Stored files (screenshots, catalogue images): the data directory, shared by every process.
  FileStore& files() { return *files_; }

  // The key that seals stored game passwords (DIR/credential-key, mode 0600).
  const std::string& credentialKey() const { return credentialKey_; }

  // State a module keeps for this service (caches and the like), made on first use. Never keep state
  // in a function's static: two services in one process (the tests) would share it.
  template <class T>
  T& state() {
    std::lock_guard g(stateMu_);
    auto& slot = states_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

  // Tests see the pipeline's steps here ("handler": the handler answered inside its idempotency slot;
  // "committed": the slot committed); a hook that throws stands for a process dying at that point.
  void setStepHook(std::function<void(std::string_view)> hook) { stepHook_ = std::move(hook); }
  void stepReached(std::string_view step) {
    if (stepHook_) stepHook_(step);
  }

  // Lines to print after the listening line (generated demo passwords, first start only).
  std::vector<DemoAccount> takeGeneratedPasswords();

  // Wipes the data and seeds the demo data again (same demo passwords).
  void resetToDemo();

  http::Response handle(http::Request& req);
  void extendIdentity(store::Db& db, const auth::Principal& p, json& identity);

  // Used by SeedContext.
  std::string demoPasswordHash(store::Db& db, const std::string& userId, const std::string& username);

 private:
  void seedAll(store::Db& db);
  static void addAppMigrations(store::Migrations& mig);
  http::Response handleApi(http::Request& req, const std::string& subPath, Api& api, bool testApi);
  http::Response runRoute(Call& call, const Route& route, bool testApi);

  Config config_;
  std::vector<Module> modules_;
  util::Clock clock_;
  std::unique_ptr<auth::SealingKey> key_;
  std::string secret_;
  std::unique_ptr<store::Pool> pool_;
  Api api_;
  Api testApi_;
  std::unique_ptr<StaticSite> site_;
  std::vector<PageRoute> pages_;
  bool anyAfterWritten_ = false;
  testctl::Controls controls_;
  std::mutex seedMu_;
  std::optional<std::string> demoHashCache_;
  std::vector<DemoAccount> generated_;
  std::string credentialKey_;
  SearchGroups searchGroups_;
  std::function<void(std::string_view)> stepHook_;
  std::mutex stateMu_;
  std::map<std::type_index, std::shared_ptr<void>> states_;
  std::unique_ptr<FileStore> files_;
  std::unique_ptr<store::LeaderLock> leader_;  // PostgreSQL: who runs the jobs (outlives the ticker)
  std::unique_ptr<Jobs> jobs_;  // last: its ticker stops before the rest goes
};

}  // namespace qc::app
