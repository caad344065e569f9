#pragma once
// The steps a call to /api/v1 goes through, in order. App::handleApi reads as this list:
//
//   match → read the body → resolve the session → check workspace and permission → open the sealed
//   body → idempotency slot → handler → operation log → map the error → after-response hooks
//
// Each step throws http::ApiError to refuse the call; mapError turns whatever was thrown into the
// answer. The steps are free functions so that each can be tried on its own.
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api.h"
#include "http/types.h"

namespace qc::app {
class App;
}

namespace qc::app::pipeline {

// The route for the method and path (below the API prefix); 404 for an unknown path, 405 for a known
// path with another method. Fills the request's path parameters.
const Route& match(const Api& api, http::Request& req, const std::string& subPath);

// The request header the interface sends with every call. A page of another site cannot send it
// (nor a JSON or JOSE body) without the service agreeing to a preflight, which it never does.
inline constexpr const char* kClientHeader = "X-QC-Client";

// A state-changing call must come in the page's own shape: a JSON or JOSE body, or the client
// header; and an Origin, when sent, must be the service's own, its public address or the desktop
// host's scheme. Other calls are refused before anything runs.
void checkRequestOrigin(const App& app, const http::Request& req);

// Size, media type and JSON of a plain body. A sealed route's body is only size-checked here; its
// token is opened once the caller is known (openSealed).
http::json readBody(const http::Request& req, const RouteOptions& o);

// The signed-in caller of the session cookie, if any.
std::optional<auth::Principal> resolveSession(App& app, const http::Request& req);

// Refuses a caller who may not call the route: not signed in, credentials still to be replaced,
// the wrong workspace, or without the permission.
void checkAccess(const RouteOptions& o, const std::optional<auth::Principal>& p);

// The opened JSON of a sealed body ("application/jose"): alg, enc, kid, tag, iat and a single-use jti.
http::json openSealed(App& app, const http::Request& req);

// The Idempotency-Key of a write. Opening the slot either finds the first answer of the same caller
// and opened body (replay), refuses the key for another body (409), or reserves the key inside a
// write transaction that the handler's own writes join. The reservation and those writes commit
// together, with the answer, when the handler answers 2xx; any other answer commits the writes
// without the key, and a throw (or a dying process) leaves neither.
class IdempotencySlot {
 public:
  // None for a call that takes no slot: no key, a read, the test API or a route that opts out.
  static std::unique_ptr<IdempotencySlot> open(App& app, const Call& call, const RouteOptions& o);
  ~IdempotencySlot();

  const std::optional<http::Response>& replay() const { return replay_; }
  // Runs the handler inside the slot's transaction; `beforeCommit` runs with the answer just before
  // the commit (the operation log of the call).
  http::Response run(const std::function<http::Response()>& handler,
                     const std::function<void(const http::Response&)>& beforeCommit);

 private:
  struct State;
  explicit IdempotencySlot(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
  std::optional<http::Response> replay_;
};

// Notes the route's own operation-log entry (RouteOptions::audit), if it has one.
void noteRouteAudit(Call& call, const RouteOptions& o, const http::Response& answer);

// Writes the operation-log entries the handler noted (Call::audit) with the call's outcome.
void recordAudit(App& app, Call& call, const http::Response& answer);

// The answer for whatever a step threw: the ApiError's envelope, 503 for a busy database, else a
// 500 without internal text (the cause goes to the log with the request id).
http::Response mapError(std::exception_ptr e, const http::Request& req);

// True for the methods that change state.
bool isWrite(const std::string& method);

}  // namespace qc::app::pipeline
