/*
 * Starts the service, seeds its demo data and answers its requests. The constructor prepares keys
 * and database, lets the modules register, seeds an empty database and starts the jobs last. A
 * request goes from handle() to handleApi(), which turns exceptions into answers and runs the
 * response hooks, and on to runRoute(), which makes the checks in order and calls the handler.
 * Modules take part through optional callbacks, skipped where not set. Demo password hashes live
 * in a table of their own that a reset keeps, so accounts seeded again can get the same hash.
 */
#include "app/app.h"
#include "auth/api_keys.h"

#include <sys/stat.h>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "app/audit.h"
#include "app/pipeline.h"
#include "auth/password.h"
#include "util/encoding.h"
#include "store/locks.h"
#include "util/files.h"

namespace qc::app {

namespace fs = std::filesystem;
using store::exec;
using store::query;

std::string SeedContext::demoPasswordHash(const std::string& userId, const std::string& username) {
  return app_.demoPasswordHash(db_, userId, username);
}

App::App(Config config, std::vector<Module> modules) : config_(std::move(config)), modules_(std::move(modules)) {
  // Checked before anything else because the keys, the file store and the default database are all
  // placed under this directory.
  if (config_.dataDir.empty()) throw std::invalid_argument("a data directory is required (--data DIR)");
  util::makePrivateDir(config_.dataDir);
  key_ = std::make_unique<auth::SealingKey>(auth::SealingKey::loadOrCreate(config_.dataDir, config_.rsaBits));
  secret_ = util::loadOrCreateKeyFile(config_.dataDir + "/service-secret", 32);
  credentialKey_ = util::loadOrCreateKeyFile(config_.dataDir + "/credential-key", 32);
  if (!config_.database.empty() && !store::isPostgresAddress(config_.database))
    throw std::invalid_argument("--database needs a postgresql:// address");
  pool_ = std::make_unique<store::Pool>(config_.database.empty() ? config_.dataDir + "/service.db" : config_.database,
                                        static_cast<std::size_t>(config_.poolSize));
  files_ = std::make_unique<DirectoryFileStore>(config_.dataDir);
  jobs_ = std::make_unique<Jobs>(*this, config_.localUtcOffset);
  if (pool_->engine() == store::Engine::PostgreSQL) {
    // Several processes may share the database: one of them runs the jobs at a time.
    leader_ = std::make_unique<store::LeaderLock>(config_.database, store::LockKey::Jobs);
    jobs_->setLeader([this] { return leader_->held(); });
  }

  store::Migrations migrations;
  addAppMigrations(migrations);
  for (auto& m : modules_)
    if (m.migrations) m.migrations(migrations);
  // The connection and the startup lock both live until the constructor returns, so the lock also
  // covers the start hooks and the seeding. The lock is declared second and therefore released
  // before the connection goes back.
  auto l = pool_->lease();
  // Processes starting together migrate and seed one after the other.
  store::DatabaseLock startup(l.db(), store::LockKey::Startup);
  migrations.apply(l.db());
  // A reservation of an earlier process never committed anything (see IdempotencySlot).
  exec(l.db(), "DELETE FROM idempotency_keys WHERE state <> 'done'");
  // Each registration refuses a route without a caller rule or registered twice: start-up stops.
  for (auto& m : modules_) {
    // Remembered once so that handleApi() can skip building an onWritten callback when no module
    // wants it.
    anyAfterWritten_ = anyAfterWritten_ || static_cast<bool>(m.afterWritten);
    pages_.insert(pages_.end(), m.pages.begin(), m.pages.end());
    if (m.routes) m.routes(api_);
    if (config_.testControl && m.testRoutes) m.testRoutes(testApi_);
    if (m.jobs) m.jobs(*jobs_);
    if (m.searchGroups) m.searchGroups(searchGroups_);
  }
  if (!config_.staticDir.empty()) site_ = std::make_unique<StaticSite>(config_.staticDir);
  // Start hooks run when all modules have registered and the tables exist, but before the seeding
  // below, so in a new database they cannot count on demo data.
  for (auto& m : modules_)
    if (m.start) m.start(*this);

  {
    // The password update, the user count and the seeding share one transaction. If a seed throws,
    // nothing is committed and the next start still finds no users.
    store::Transaction tx(l.db(), store::Transaction::Write);
    store::Db& db = l.db();
    if (config_.demoPassword) {
      // The given password applies to every demo account, also in an existing data directory.
      const std::string h = auth::hashPassword(*config_.demoPassword);
      // Lets demoPasswordHash() give newly seeded accounts this same hash instead of computing
      // another.
      demoHashCache_ = h;
      exec(db, "UPDATE demo_credentials SET password_hash = ?", h);
      exec(db, "UPDATE users SET password_hash = ? WHERE id IN (SELECT user_id FROM demo_credentials)", h);
    }
    auto st = query(db, "SELECT COUNT(*) FROM users");
    st.executeStep();
    if (st.getColumn(0).getInt64() == 0) seedAll(db);
    tx.commit();
  }
  // Comes last so that no job runs before the migrations and the seed data are committed.
  jobs_->start(config_.jobTickMillis);
}

// Jobs work on this App, so they are stopped while its members still exist.
App::~App() { jobs_->stop(); }

void App::addAppMigrations(store::Migrations& mig) {
  addAuditMigrations(mig);
  mig.add("jobs", 1, R"SQL(
CREATE TABLE job_runs (
  name TEXT PRIMARY KEY,
  last_run_at BIGINT,   -- service clock of the last run (every, at)
  last_day BIGINT       -- local day number of the last run (daily)
);
)SQL");
}

// An id has to be unique only within its workspace: the same id may be registered once for Tenant
// and once for Platform.
void SearchGroups::add(SearchGroup g) {
  for (auto& other : groups_)
    if (other.id == g.id && other.workspace == g.workspace)
      throw std::logic_error("search group " + g.id + " is registered twice");
  if (!g.find || !g.visible) throw std::logic_error("search group " + g.id + " needs visible and find");
  groups_.push_back(std::move(g));
}

void App::collectTodos(store::Db& db, const auth::Principal& p, json& todos) const {
  for (auto& m : modules_) {
    if (m.todos) m.todos(db, p, todos);
    if (m.todosAt) m.todosAt(db, p, clock_.now(), todos);
  }
}

// Hands the list over and leaves it empty, so a second call returns nothing unless new passwords
// were generated in between.
std::vector<DemoAccount> App::takeGeneratedPasswords() {
  std::lock_guard g(seedMu_);
  return std::exchange(generated_, {});
}

// A stored hash wins, so seeding the same user id again keeps its password. Otherwise the
// configured password is used, or a generated one whose plain text is kept in generated_ until it
// is taken. The lock is held throughout, so callers must not already hold seedMu_.
std::string App::demoPasswordHash(store::Db& db, const std::string& userId, const std::string& username) {
  std::lock_guard g(seedMu_);
  {
    auto st = query(db, "SELECT password_hash FROM demo_credentials WHERE user_id = ?", userId);
    if (st.executeStep()) return st.getColumn(0).getString();
  }
  std::string hash;
  if (config_.demoPassword) {
    if (!demoHashCache_) demoHashCache_ = auth::hashPassword(*config_.demoPassword);
    hash = *demoHashCache_;
  } else {
    const std::string pw = auth::generatePassword();
    hash = auth::hashPassword(pw);
    generated_.push_back({username, pw});
  }
  exec(db, "INSERT INTO demo_credentials (user_id, username, password_hash) VALUES (?, ?, ?)", userId, username, hash);
  return hash;
}

void App::extendIdentity(store::Db& db, const auth::Principal& p, json& identity) {
  for (auto& m : modules_)
    if (m.identityFields) m.identityFields(*this, db, p, identity);
}

void App::seedAll(store::Db& db) {
  // One context with one time for all modules, so their rows are dated from the same moment. Seeds
  // run in module order.
  SeedContext ctx(*this, db, clock_.now());
  for (auto& m : modules_)
    if (m.seed) m.seed(ctx);
}

void App::resetToDemo() {
  // the demo data is seeded at the real time, not at a clock an earlier test moved
  clock_.useReal();
  auto l = pool_->lease();
  auto& db = l.db();
  // SQLite empties table by table, so references are not checked meanwhile; PostgreSQL empties
  // them all in one statement.
  const bool sqlite = db.engine() == store::Engine::SQLite;
  if (sqlite) db.exec("PRAGMA foreign_keys=OFF");
  try {
    store::Transaction tx(db, store::Transaction::Write);
    // Keeping schema_migrations records that the tables are already migrated; keeping
    // demo_credentials lets demoPasswordHash() find the earlier hashes.
    store::clearAllTables(db, {"schema_migrations", "demo_credentials"});
    seedAll(db);
    tx.commit();
  } catch (...) {
    // The connection returns to the pool, so the checks must be on again on the failing path too.
    if (sqlite) db.exec("PRAGMA foreign_keys=ON");
    throw;
  }
  if (sqlite) db.exec("PRAGMA foreign_keys=ON");
  // Reached only after the commit: a failed reset leaves faults, counters and paused jobs as they
  // were, though the clock is already back to real time.
  controls_.clearFaults();
  controls_.clearCounters();
  jobs_->setPaused(false);
}

http::Response App::handle(http::Request& req) {
  static const std::string apiPrefix = "/api/v1";
  static const std::string testPrefix = "/__test";
  auto under = [&](const std::string& prefix) {
    // The added slash keeps "/api/v10" from counting as under "/api/v1".
    return req.path == prefix || req.path.rfind(prefix + "/", 0) == 0;
  };
  if (config_.testControl && under(testPrefix)) return handleApi(req, req.path.substr(testPrefix.size()), testApi_, true);
  if (config_.testControl) {
    auto handle = [&] {
      return under(apiPrefix) ? handleApi(req, req.path.substr(apiPrefix.size()), api_, false) : http::Response{};
    };
    // An answer from onCall ends the request here; without one, the normal dispatch below goes on.
    if (auto injected = controls_.onCall(req, handle)) return *injected;
  }
  if (under(apiPrefix)) return handleApi(req, req.path.substr(apiPrefix.size()), api_, false);
  for (auto& p : pages_)
    if (under(p.prefix)) {
      // Leaves the page loop, and since the static site takes only GET and HEAD too, a POST to a
      // page ends in the 404.
      if (req.method != "GET" && req.method != "HEAD") break;
      return p.serve(*this, req, req.path.substr(p.prefix.size()));
    }
  if ((req.method == "GET" || req.method == "HEAD") && site_) return site_->serve(req);
  return http::errorResponse(404, "NOT_FOUND", "请求的内容不存在", req.requestId);
}

http::Response App::handleApi(http::Request& req, const std::string& subPath, Api& api, bool testApi) {
  namespace step = pipeline;
  const Route* route = nullptr;
  std::optional<Call> call;
  http::Response answer;
  try {
    // When this throws, `call` is still empty, so the refusal is answered without log entries or
    // module hooks.
    route = &step::match(api, req, subPath);
    call.emplace(*this, req);
    answer = runRoute(*call, *route, testApi);
  } catch (...) {
    answer = step::mapError(std::current_exception(), req);
    if (call) {
      // A refused or failed call still leaves its operation-log entries, with the refusal (but a
      // caller refused before the handler ran has done nothing to log).
      try {
        if (call->handlerRan_ && !testApi) step::noteRouteAudit(*call, route->options, answer);
        step::recordAudit(*this, *call, answer);
      } catch (...) {
        // A log write that fails here replaces the original refusal as the answer.
        answer = step::mapError(std::current_exception(), req);
      }
    }
  }
  // Applies to failed calls too: a cookie set before the handler threw is still sent.
  if (call)
    for (auto& h : call->extraHeaders) answer.headers.push_back(h);
  if (answer.header("Cache-Control").empty()) answer.addHeader("Cache-Control", "no-store");
  if (call && route && !testApi)
    for (auto& m : modules_) {
      if (!m.afterResponse) continue;
      try {
        m.afterResponse(*call, answer);
      } catch (const std::exception& e) {
        std::cerr << "[" << req.requestId << "] after-response hook of " << m.name << ": " << e.what() << std::endl;
      } catch (...) {
        std::cerr << "[" << req.requestId << "] after-response hook of " << m.name << " failed" << std::endl;
      }
    }
  if (call && route && !testApi && anyAfterWritten_) {
    // Gathered now because `call` is local and gone by the time onWritten runs. The callback also
    // keeps `this`, so the App must outlive the writing of the answer.
    AnsweredCall done{req.method, route->pattern, req.path, answer.status, clock_.nowMillis(),
                      call->principal_ ? call->principal_->userId : std::string()};
    answer.onWritten = [this, done = std::move(done)](double ms) {
      for (auto& m : modules_) {
        if (!m.afterWritten) continue;
        try {
          m.afterWritten(*this, done, ms);
        } catch (...) {  // timing never disturbs the connection
        }
      }
    };
  }
  return answer;
}

// The steps after the match; each throws to refuse the call (app/pipeline.h).
http::Response App::runRoute(Call& call, const Route& route, bool testApi) {
  namespace step = pipeline;
  const http::Request& req = call.request();
  const RouteOptions& o = route.options;
  if (!testApi) step::checkRequestOrigin(*this, req);
  call.body_ = step::readBody(req, o);
  // An API-key route takes its caller from the Authorization header alone; principal_ stays empty
  // and checkAccess() is not run.
  if (!o.apiScope.empty())
    call.apiKeyId_ = auth::useApiKey(db(), req.header("Authorization"), o.apiScope, clock().now());
  else {
    // Test-control calls get no session, yet checkAccess() still runs for them with an empty
    // principal.
    if (!testApi) call.principal_ = step::resolveSession(*this, req);
    step::checkAccess(o, call.principal_);
  }
  // Opened only after the access check, so a refused caller causes no decryption. The result
  // replaces the body read above.
  if (o.sealed) call.body_ = step::openSealed(*this, req);

  auto slot = testApi ? nullptr : step::IdempotencySlot::open(*this, call, o);
  // A replay returns before the handler and the log, so a repeated write neither acts nor leaves
  // an entry a second time.
  if (slot && slot->replay()) return *slot->replay();
  const auto handler = [&] {
    // Set before the call, so a handler that throws still counts as having run when handleApi()
    // decides about the route's audit note.
    call.handlerRan_ = true;
    return route.handler(call);
  };
  const auto log = [&](const http::Response& r) {
    // Must come before recordAudit(), which writes out what has been noted on the call.
    if (!testApi) step::noteRouteAudit(call, o, r);
    step::recordAudit(*this, call, r);
  };
  if (slot) return slot->run(handler, log);
  http::Response r = handler();
  log(r);
  return r;
}

}  // namespace qc::app
