/*
 * Takes one API call from route lookup to its logged answer, with the route's RouteOptions
 * steering the body, access, replay and logging steps. A sealed body stays closed in readBody and
 * is opened by openSealed, whose single-use check is kept in the database. IdempotencySlot holds
 * one leased connection with an open write transaction from open to the end of run, so the stored
 * answer commits together with the handler's writes. noteRouteAudit has to come before
 * recordAudit, because the second empties the list the first adds to. Refusals are thrown, and
 * mapError turns them into responses.
 */
#include "app/pipeline.h"

#include <iostream>

#include "app/app.h"
#include "app/audit.h"
#include "auth/jwe.h"
#include "util/encoding.h"

namespace qc::app::pipeline {

using store::exec;
using store::query;

// A method outside these four counts as a read, so it skips the origin check, the idempotency slot
// and the default log entry.
bool isWrite(const std::string& m) { return m == "POST" || m == "PUT" || m == "PATCH" || m == "DELETE"; }

const Route& match(const Api& api, http::Request& req, const std::string& subPath) {
  // An empty subPath stands for the API root and is looked up as "/".
  auto m = api.match(req.method, subPath.empty() ? "/" : subPath);
  if (!m.route) {
    if (m.pathKnown) throw http::ApiError(405, "METHOD_NOT_ALLOWED", "该接口不支持此请求方法");
    throw http::ApiError(404, "NOT_FOUND", "接口不存在");
  }
  // Later steps read the parameters from the request; noteRouteAudit copies those other than id
  // into the log detail.
  req.pathParams = std::move(m.params);
  return *m.route;
}

void checkRequestOrigin(const App& app, const http::Request& req) {
  if (!isWrite(req.method)) return;
  const std::string origin = req.header("Origin");
  // A call without an Origin is not refused here, but it still has to pass the media type test
  // below.
  if (!origin.empty()) {
    const std::string host = req.header("Host");
    // Whole strings are compared, so the port counts: with Host "h:8080" an origin on h without
    // the port does not match by Host. An empty Host or publicUrl takes its own alternative out
    // instead of matching an empty value.
    const bool own = origin == "app://main" || (!host.empty() && (origin == "http://" + host || origin == "https://" + host)) ||
                     (!app.config().publicUrl.empty() && origin == app.config().publicUrl);
    if (!own) throw http::ApiError(403, "CROSS_SITE_REFUSED", "请求来源不被允许，请在工作台页面中操作");
  }
  const std::string media = req.mediaType();
  // A form post, or a DELETE without a body, has neither media type and passes only with the
  // client header.
  if (media != "application/json" && media != "application/jose" && !req.hasHeader(kClientHeader))
    throw http::ApiError(403, "CROSS_SITE_REFUSED", "请求来源不被允许，请在工作台页面中操作");
}

http::json readBody(const http::Request& req, const RouteOptions& o) {
  // A body of exactly maxBody bytes is still accepted, and the size is settled before any parsing.
  if (req.body.size() > o.maxBody) throw http::ApiError(413, "PAYLOAD_TOO_LARGE", "请求内容过大，请缩小后重试");
  const std::string media = req.mediaType();
  if (o.sealed) {
    // The media type is tested before emptiness, so a sealed route refuses a missing body unless
    // it is declared as JOSE. The null returned below only means that the body has not been opened
    // yet.
    if (media != "application/jose")
      throw http::badRequest("SEALED_BODY_REQUIRED", "该请求必须加密提交，请刷新页面后重试");
    return nullptr;
  }
  // Without content the media type does not matter: a bare POST or DELETE yields null instead of a
  // 415.
  if (req.body.empty()) return nullptr;
  if (media != "application/json")
    throw http::ApiError(415, "UNSUPPORTED_MEDIA_TYPE", "请求内容类型必须是 application/json");
  if (!util::validUtf8(req.body)) throw http::badRequest("INVALID_JSON", "请求内容不是有效的 JSON");
  return http::parseJsonBody(req.body);
}

// A missing cookie and a session that no longer holds both give none. The look-up can also delete
// the session row or refresh its last-seen time, so this step may write.
std::optional<auth::Principal> resolveSession(App& app, const http::Request& req) {
  auto token = req.cookie(app.config().cookieName);
  if (!token) return std::nullopt;
  return auth::resolveSession(app.db(), *token, app.clock().now(), app.config().sessions);
}

void checkAccess(const RouteOptions& o, const std::optional<auth::Principal>& principal) {
  // The order of the checks picks the refusal a caller sees: sign-in, pending credentials,
  // workspace, permission. With auth off the route's other demands are not looked at.
  if (!o.auth) return;
  if (!principal) throw http::unauthorized();
  const auto& p = *principal;
  if (p.mustChangeCredentials && !o.allowPendingCredentials)
    throw http::ApiError(403, "CREDENTIALS_CHANGE_REQUIRED", "请先设置新的登录账号和密码");
  if (o.workspace == Workspace::Tenant && p.workspace != "tenant") throw http::forbidden("请先进入租户工作台");
  if (o.workspace == Workspace::Platform && p.workspace != "platform") throw http::forbidden("请先进入平台后台");
  if (!o.permission.empty() && !p.can(o.permission)) throw http::forbidden();
  // This adds to `permission` and does not replace it: a route that sets both needs that one key
  // and at least one of these.
  if (!o.anyOf.empty()) {
    bool any = false;
    for (auto& k : o.anyOf) any = any || p.can(k);
    if (!any) throw http::forbidden();
  }
}

http::json openSealed(App& app, const http::Request& req) {
  auth::SealPolicy policy;
  policy.serviceNow = [&app] { return app.clock().now(); };
  // Answers true when the jti was stored just now. A repeated jti hits the conflict clause,
  // inserts no row and gives false.
  policy.remember = [&app](const std::string& jti, std::int64_t until) {
    return app.db().write([&](store::Db& db) {
      // Cleanup goes by the real clock, not app.clock(), and keeps rows for an hour past their
      // expiry: at 10000 it removes those that expired before 6400.
      exec(db, "DELETE FROM sealed_jti WHERE expires_at < ?", util::Clock::realNow() - 3600);
      auto st = query(db, "INSERT INTO sealed_jti (jti, expires_at) VALUES (?, ?) ON CONFLICT DO NOTHING", jti, until);
      return st.exec() == 1;
    });
  };
  return auth::openSealedJson(app.sealingKey(), util::trim(req.body), policy);
}

// ---- idempotency slot ----

struct IdempotencySlot::State {
  App& app;
  // Declared before tx so that it is destroyed after it: the transaction must end while its
  // connection is still leased.
  store::Pool::Lease lease;
  std::optional<store::Transaction> tx;
  std::string actor, key;
};

IdempotencySlot::IdempotencySlot(std::unique_ptr<State> s) : s_(std::move(s)) {}
IdempotencySlot::~IdempotencySlot() = default;  // an open transaction rolls back

std::unique_ptr<IdempotencySlot> IdempotencySlot::open(App& app, const Call& call, const RouteOptions& o) {
  const http::Request& req = call.request();
  const std::string key = req.header("Idempotency-Key");
  if (!o.replayable || !isWrite(req.method) || key.empty()) return nullptr;
  if (key.size() > 200) throw http::invalidField("Idempotency-Key", "Idempotency-Key 过长");
  // The key is bound to the caller and to a fingerprint of the (opened) body.
  std::string actor = call.signedIn() ? "user:" + call.principal().userId : "anon:" + req.remoteAddr;
  // This is the concrete path, so the same key sent for another id gives another fingerprint and
  // is refused.
  const std::string routeId = req.method + " " + req.path;
  // The body enters as dump() writes it, so whitespace between its JSON tokens makes no
  // difference.
  const std::string fp = util::hmacSha256Hex(app.secret(), routeId + "\n" + call.body().dump());
  const std::int64_t now = app.clock().now();

  auto state = std::unique_ptr<State>(new State{app, app.db().lease(), std::nullopt, std::move(actor), key});
  store::Db& db = state->lease.db();
  // Begun before the cleanup and look-up, so everything from here to the commit in run is one
  // transaction.
  state->tx.emplace(db, store::Transaction::Write);
  // Keys last 24 hours: at now = 100000, rows created before 13600 are removed and those keys can
  // be used afresh.
  exec(db, "DELETE FROM idempotency_keys WHERE created_at < ?", now - 24 * 3600);
  auto slot = std::unique_ptr<IdempotencySlot>(new IdempotencySlot(std::move(state)));
  // Called before the insert and again when the insert finds the key taken, as another process may
  // have committed it in between. A differing fingerprint throws, which destroys the slot and
  // rolls back.
  const auto replayed = [&]() -> bool {
    auto st = query(db, "SELECT fingerprint, status, body FROM idempotency_keys WHERE actor = ? AND key = ?",
                    slot->s_->actor, slot->s_->key);
    if (!st.executeStep()) return false;
    if (st.getColumn(0).getString() != fp)
      throw http::conflict("IDEMPOTENCY_KEY_REUSED", "该提交标识已用于其他内容，请重新打开表单后提交");
    http::Response r;
    r.status = st.getColumn(1).getInt();
    r.body = st.getColumn(2).getString();
    if (r.status == 204) r.contentType.clear();
    r.addHeader("Idempotent-Replayed", "true");
    slot->replay_ = std::move(r);
    return true;
  };
  if (replayed()) return slot;
  // Visible to others only once committed, together with the handler's writes. On PostgreSQL the
  // same key sent to another process meanwhile waits here for that call's outcome: committed, it
  // is replayed; rolled back, this call reserves the key.
  const int reserved = exec(db,
                            "INSERT INTO idempotency_keys (actor, key, route, fingerprint, state, created_at) VALUES (?, "
                            "?, ?, ?, 'pending', ?) ON CONFLICT (actor, key) DO NOTHING",
                            slot->s_->actor, slot->s_->key, routeId, fp, now);
  if (reserved == 0 && !replayed()) throw http::conflict("IDEMPOTENCY_KEY_BUSY", "该提交正在处理中，请稍后刷新查看结果");
  return slot;
}

http::Response IdempotencySlot::run(const std::function<http::Response()>& handler,
                                    const std::function<void(const http::Response&)>& beforeCommit) {
  store::Db& db = s_->lease.db();
  http::Response r;
  {
    // While the join lives, the handler's writes land in the slot's transaction. beforeCommit runs
    // inside the same block so that its log entries share the commit.
    store::Pool::Join join(s_->app.db(), db);
    r = handler();
    s_->app.stepReached("handler");
    // Only a 2xx answer is kept for replay. After any other status the key is free again, so a
    // retry runs the handler anew.
    if (r.status >= 200 && r.status < 300)
      exec(db, "UPDATE idempotency_keys SET state = 'done', status = ?, body = ? WHERE actor = ? AND key = ?", r.status,
           r.body, s_->actor, s_->key);
    else
      exec(db, "DELETE FROM idempotency_keys WHERE actor = ? AND key = ?", s_->actor, s_->key);
    beforeCommit(r);
  }
  // A throw from the handler or beforeCommit skips this, and the slot's destruction then undoes
  // the writes and the reservation.
  s_->tx->commit();
  s_->tx.reset();
  s_->app.stepReached("committed");
  return r;
}

// ---- operation log ----

void noteRouteAudit(Call& call, const RouteOptions& o, const http::Response& answer) {
  if (o.audit.empty()) {
    // Every committed change leaves an entry, also where the handler said nothing.
    const auto& req = call.request();
    // The default entry is for a successful write whose route is not exempt and whose handler
    // noted nothing itself.
    if (isWrite(req.method) && o.auditExempt.empty() && call.audits_.empty() && answer.status >= 200 &&
        answer.status < 300)
      call.audit(req.method + " " + req.path, call.param("id"), {{"fields", fieldNames(call.body())}});
    return;
  }
  std::string target = call.param("id");
  // A creating route has no id in its path, so the target comes from the answer, with "id" taking
  // precedence over "tenantId".
  if (target.empty() && answer.status >= 200 && answer.status < 300) {
    // The last argument turns parse errors into a discarded value, which is no object, so an
    // answer that is not JSON just leaves the target empty.
    const auto body = json::parse(answer.body, nullptr, false);
    if (body.is_object())
      for (const char* k : {"id", "tenantId"})
        if (body.contains(k) && body[k].is_string()) {
          target = body[k].get<std::string>();
          break;
        }
  }
  json detail = {{"fields", fieldNames(call.body())}};
  for (auto& [name, value] : call.request().pathParams)
    if (name != "id") detail[name] = value;
  // Unlike the default entry above, this one is noted whatever the answer's status.
  call.audit(o.audit, target, std::move(detail));
}

void recordAudit(App& app, Call& call, const http::Response& answer) {
  if (call.audits_.empty()) return;
  // Taking the notes out first means a second call finds an empty list and writes no duplicates.
  auto notes = std::exchange(call.audits_, {});
  app.db().write([&](store::Db& db) {
    for (auto& n : notes) writeAuditEntry(db, app, call, n, answer);
  });
}

// ---- errors ----

http::Response mapError(std::exception_ptr e, const http::Request& req) {
  try {
    // An exception_ptr shows its type only by being rethrown; the handlers below are tried in
    // order, so the specific types stand before std::exception.
    std::rethrow_exception(e);
  } catch (const http::ApiError& e) {
    return http::errorResponse(e.status(), e.code(), e.message(), req.requestId);
  } catch (const store::Error& e) {
    std::cerr << "[" << req.requestId << "] " << req.method << " " << req.path << ": database: " << e.what() << std::endl;
    const bool busy = e.busy();
    return busy ? http::errorResponse(503, "SERVICE_BUSY", "服务繁忙，请稍后重试", req.requestId)
                : http::errorResponse(500, "INTERNAL_ERROR", "服务内部错误，请稍后重试", req.requestId);
  } catch (const std::exception& e) {
    std::cerr << "[" << req.requestId << "] " << req.method << " " << req.path << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "[" << req.requestId << "] " << req.method << " " << req.path << ": unknown failure" << std::endl;
  }
  // Reached after the two general handlers above, which only log the cause.
  return http::errorResponse(500, "INTERNAL_ERROR", "服务内部错误，请稍后重试", req.requestId);
}

}  // namespace qc::app::pipeline
