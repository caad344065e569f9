#include "app/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "auth/jwe.h"
#include "auth/password.h"
#include "util/encoding.h"
#include "util/files.h"

namespace qc::app {

namespace fs = std::filesystem;
using store::exec;
using store::query;

namespace {

// A random secret (for fingerprints) kept in the data directory with mode 0600.
std::string loadOrCreateSecret(const std::string& dir) {
  const std::string path = dir + "/service-secret";
  if (fs::exists(path)) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    if (s.size() >= 32) return s;
  }
  std::string s = util::randomBytes(32);
  util::writeFileAtomic(path, s);
  return s;
}

bool isWrite(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE"; }

}  // namespace

std::string SeedContext::demoPasswordHash(const std::string& userId, const std::string& username) {
  return app_.demoPasswordHash(db_, userId, username);
}

App::App(Config config, std::vector<Module> modules) : config_(std::move(config)), modules_(std::move(modules)) {
  if (config_.dataDir.empty()) throw std::invalid_argument("a data directory is required (--data DIR)");
  util::makePrivateDir(config_.dataDir);
  key_ = std::make_unique<auth::SealingKey>(auth::SealingKey::loadOrCreate(config_.dataDir, config_.rsaBits));
  secret_ = loadOrCreateSecret(config_.dataDir);
  pool_ = std::make_unique<store::Pool>(config_.dataDir + "/service.db", static_cast<std::size_t>(config_.poolSize));

  store::Migrations migrations;
  for (auto& m : modules_)
    if (m.migrations) m.migrations(migrations);
  {
    auto l = pool_->lease();
    migrations.apply(l.db());
  }
  for (auto& m : modules_) {
    if (m.routes) m.routes(api_);
    if (config_.testControl && m.testRoutes) m.testRoutes(testApi_);
  }
  if (!config_.staticDir.empty()) site_ = std::make_unique<StaticSite>(config_.staticDir);

  pool_->write([&](store::Db& db) {
    if (config_.demoPassword) {
      // The given password applies to every demo account, also in an existing data directory.
      const std::string h = auth::hashPassword(*config_.demoPassword);
      demoHashCache_ = h;
      exec(db, "UPDATE demo_credentials SET password_hash = ?", h);
      exec(db, "UPDATE users SET password_hash = ? WHERE id IN (SELECT user_id FROM demo_credentials)", h);
    }
    auto st = query(db, "SELECT COUNT(*) FROM users");
    st.executeStep();
    if (st.getColumn(0).getInt64() == 0) seedAll(db);
  });
}

App::~App() = default;

std::vector<DemoAccount> App::takeGeneratedPasswords() {
  std::lock_guard g(seedMu_);
  return std::exchange(generated_, {});
}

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

void App::extendIdentity(store::Db& db, const auth::Principal& p, json& identity) const {
  for (auto& m : modules_)
    if (m.identityFields) m.identityFields(db, p, identity);
}

void App::seedAll(store::Db& db) {
  SeedContext ctx(*this, db, clock_.now());
  for (auto& m : modules_)
    if (m.seed) m.seed(ctx);
}

void App::resetToDemo() {
  auto l = pool_->lease();
  auto& db = l.db();
  db.exec("PRAGMA foreign_keys=OFF");
  try {
    SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
    store::clearAllTables(db, {"schema_migrations", "demo_credentials"});
    seedAll(db);
    tx.commit();
  } catch (...) {
    db.exec("PRAGMA foreign_keys=ON");
    throw;
  }
  db.exec("PRAGMA foreign_keys=ON");
  controls_.clearFaults();
  controls_.clearCounters();
  clock_.useReal();
}

http::Response App::handle(http::Request& req) {
  static const std::string apiPrefix = "/api/v1";
  static const std::string testPrefix = "/__test";
  auto under = [&](const std::string& prefix) {
    return req.path == prefix || req.path.rfind(prefix + "/", 0) == 0;
  };
  if (config_.testControl && under(testPrefix)) return handleApi(req, req.path.substr(testPrefix.size()), testApi_, true);
  if (config_.testControl) {
    auto handle = [&] {
      return under(apiPrefix) ? handleApi(req, req.path.substr(apiPrefix.size()), api_, false) : http::Response{};
    };
    if (auto injected = controls_.onCall(req, handle)) return *injected;
  }
  if (under(apiPrefix)) return handleApi(req, req.path.substr(apiPrefix.size()), api_, false);
  if ((req.method == "GET" || req.method == "HEAD") && site_) return site_->serve(req);
  return http::errorResponse(404, "NOT_FOUND", "请求的内容不存在", req.requestId);
}

namespace {

// Replays an earlier answer, refuses a reused key, or reserves the key for this call.
struct IdempotencySlot {
  bool reserved = false;
  std::string actor, key;
};

}  // namespace

http::Response App::handleApi(http::Request& req, const std::string& subPath, Api& api, bool testApi) {
  auto m = api.match(req.method, subPath.empty() ? "/" : subPath);
  if (!m.route) {
    if (m.pathKnown) return http::errorResponse(405, "METHOD_NOT_ALLOWED", "该接口不支持此请求方法", req.requestId);
    return http::errorResponse(404, "NOT_FOUND", "接口不存在", req.requestId);
  }
  const Route& route = *m.route;
  const RouteOptions& o = route.options;
  req.pathParams = std::move(m.params);
  Call call(*this, req);

  auto finish = [&](http::Response r) {
    for (auto& h : call.extraHeaders) r.headers.push_back(h);
    if (r.header("Cache-Control").empty()) r.addHeader("Cache-Control", "no-store");
    return r;
  };

  try {
    // Body: size, media type, then JSON or a sealed token.
    if (req.body.size() > o.maxBody) throw http::ApiError(413, "PAYLOAD_TOO_LARGE", "请求内容过大，请缩小后重试");
    const std::string media = req.mediaType();
    if (o.sealed) {
      if (media != "application/jose")
        throw http::badRequest("SEALED_BODY_REQUIRED", "该请求必须加密提交，请刷新页面后重试");
      auth::SealPolicy policy;
      policy.serviceNow = [this] { return clock_.now(); };
      policy.remember = [this](const std::string& jti, std::int64_t until) {
        return pool_->write([&](store::Db& db) {
          exec(db, "DELETE FROM sealed_jti WHERE expires_at < ?", util::Clock::realNow() - 3600);
          auto st = query(db, "INSERT OR IGNORE INTO sealed_jti (jti, expires_at) VALUES (?, ?)", jti, until);
          return st.exec() == 1;
        });
      };
      std::string token = util::trim(req.body);
      call.body_ = auth::openSealedJson(*key_, token, policy);
    } else if (!req.body.empty()) {
      if (media != "application/json")
        throw http::ApiError(415, "UNSUPPORTED_MEDIA_TYPE", "请求内容类型必须是 application/json");
      if (!util::validUtf8(req.body)) throw http::badRequest("INVALID_JSON", "请求内容不是有效的 JSON");
      call.body_ = http::parseJsonBody(req.body);
    }

    // Session.
    if (!testApi) {
      if (auto token = req.cookie(config_.cookieName))
        call.principal_ = auth::resolveSession(*pool_, *token, clock_.now(), config_.sessions);
    }
    if (o.auth) {
      if (!call.principal_) throw http::unauthorized();
      const auto& p = *call.principal_;
      if (p.mustChangeCredentials && !o.allowPendingCredentials)
        throw http::ApiError(403, "CREDENTIALS_CHANGE_REQUIRED", "请先设置新的登录账号和密码");
      if (o.workspace == Workspace::Tenant && p.workspace != "tenant") throw http::forbidden("请先进入租户工作台");
      if (o.workspace == Workspace::Platform && p.workspace != "platform") throw http::forbidden("请先进入平台后台");
      if (!o.permission.empty() && !p.can(o.permission)) throw http::forbidden();
      if (!o.anyOf.empty()) {
        bool any = false;
        for (auto& k : o.anyOf) any = any || p.can(k);
        if (!any) throw http::forbidden();
      }
    }

    // Idempotent writes: the key is bound to the caller and to a fingerprint of the (opened) body.
    const std::string idemKey = req.header("Idempotency-Key");
    IdempotencySlot slot;
    if (!testApi && o.replayable && isWrite(req.method) && !idemKey.empty()) {
      if (idemKey.size() > 200) throw http::invalidField("Idempotency-Key", "Idempotency-Key 过长");
      slot.actor = call.principal_ ? "user:" + call.principal_->userId : "anon:" + req.remoteAddr;
      slot.key = idemKey;
      const std::string routeId = req.method + " " + req.path;
      const std::string fp = util::hmacSha256Hex(secret_, routeId + "\n" + call.body_.dump());
      const std::int64_t now = clock_.now();
      std::optional<http::Response> replay;
      pool_->write([&](store::Db& db) {
        exec(db, "DELETE FROM idempotency_keys WHERE created_at < ?", now - 24 * 3600);
        auto st = query(db, "SELECT fingerprint, state, status, body FROM idempotency_keys WHERE actor = ? AND key = ?",
                        slot.actor, slot.key);
        if (st.executeStep()) {
          if (st.getColumn(0).getString() != fp)
            throw http::conflict("IDEMPOTENCY_KEY_REUSED", "该提交标识已用于其他内容，请重新打开表单后提交");
          if (st.getColumn(1).getString() != "done")
            throw http::conflict("IDEMPOTENCY_IN_PROGRESS", "相同的提交正在处理中，请稍候");
          http::Response r;
          r.status = st.getColumn(2).getInt();
          r.body = st.getColumn(3).getString();
          if (r.status == 204) r.contentType.clear();
          r.addHeader("Idempotent-Replayed", "true");
          replay = std::move(r);
          return;
        }
        exec(db,
             "INSERT INTO idempotency_keys (actor, key, route, fingerprint, state, created_at) VALUES (?, ?, ?, ?, "
             "'pending', ?)",
             slot.actor, slot.key, routeId, fp, now);
        slot.reserved = true;
      });
      if (replay) return finish(*replay);
    }

    http::Response r;
    try {
      r = route.handler(call);
    } catch (...) {
      if (slot.reserved)
        pool_->write([&](store::Db& db) {
          exec(db, "DELETE FROM idempotency_keys WHERE actor = ? AND key = ?", slot.actor, slot.key);
        });
      throw;
    }
    if (slot.reserved) {
      pool_->write([&](store::Db& db) {
        if (r.status >= 200 && r.status < 300)
          exec(db, "UPDATE idempotency_keys SET state = 'done', status = ?, body = ? WHERE actor = ? AND key = ?",
               r.status, r.body, slot.actor, slot.key);
        else
          exec(db, "DELETE FROM idempotency_keys WHERE actor = ? AND key = ?", slot.actor, slot.key);
      });
    }
    return finish(std::move(r));
  } catch (const http::ApiError& e) {
    return finish(http::errorResponse(e.status(), e.code(), e.message(), req.requestId));
  } catch (const SQLite::Exception& e) {
    std::cerr << "[" << req.requestId << "] " << req.method << " " << req.path << ": database: " << e.what() << std::endl;
    const bool busy = e.getErrorCode() == SQLITE_BUSY || e.getErrorCode() == SQLITE_LOCKED;
    return finish(busy ? http::errorResponse(503, "SERVICE_BUSY", "服务繁忙，请稍后重试", req.requestId)
                       : http::errorResponse(500, "INTERNAL_ERROR", "服务内部错误，请稍后重试", req.requestId));
  } catch (const std::exception& e) {
    std::cerr << "[" << req.requestId << "] " << req.method << " " << req.path << ": " << e.what() << std::endl;
    return finish(http::errorResponse(500, "INTERNAL_ERROR", "服务内部错误，请稍后重试", req.requestId));
  }
}

}  // namespace qc::app
