#pragma once
// Routes of /api/v1 and what a handler sees of a call. Each subsystem registers its routes on an Api:
//
//   api.get("/auth/me", {.anyMember = true, .allowPendingCredentials = true}, [](Call& c) { ... });
//   api.post("/game-accounts", {.permission = "account.create", .sealed = true}, handler);
//
// Every route says who may call it: a permission key, `anyOf` keys, `.anyMember` (anyone signed in)
// or `.auth = false` (public). A route without a rule, or a second one for the same method and path,
// is refused when it is registered, so the service does not start.
//
// Before the handler runs, the call has been matched, its body parsed (or opened when sealed),
// its session resolved, and the permission checked.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "auth/access.h"
#include "http/types.h"
#include "store/db.h"

namespace qc::app {

class App;
using http::json;

enum class Workspace { Any, Tenant, Platform };

struct RouteOptions {
  bool auth = true;                     // false: public, nobody needs to be signed in
  std::string permission;               // checked with the interface's rules
  std::vector<std::string> anyOf;       // alternatively: one of these keys
  bool anyMember = false;               // alternatively: anyone signed in (the handler may check more)
  // Alternatively (the open interface): an API key sent as bearer token that holds this scope; no
  // session is read and nobody is signed in.
  std::string apiScope;
  Workspace workspace = Workspace::Any;
  bool sealed = false;                  // the body must be a sealed JWE ("application/jose")
  bool allowPendingCredentials = false; // callable before the initial credentials are replaced
  std::size_t maxBody = 1 << 20;
  // Writes honour Idempotency-Key by replaying the first answer. Calls whose answer carries a new
  // session cookie opt out: a replayed body without its cookie would be a lie.
  bool replayable = true;
  // An operation-log action ("game.update") to record for every call of the route, with its outcome:
  // the target is the path's {id} (or the answer's id), the detail the names of the fields sent.
  // Handlers that know more call Call::audit themselves.
  std::string audit;
  // Why a write writes no operation-log entry (a sign-in, a change only the caller sees). A write
  // without it that answers 2xx and noted nothing is logged by its method and path.
  std::string auditExempt;
};

class Call {
 public:
  Call(App& app, http::Request& req) : app_(app), req_(req) {}

  App& app() { return app_; }
  const http::Request& request() const { return req_; }
  const std::string& requestId() const { return req_.requestId; }
  const json& body() const { return body_; }
  std::string param(const std::string& name) const;
  std::optional<std::string> query(const std::string& name) const { return req_.queryValue(name); }
  store::Page page(int defaultSize = 20, int maxSize = 200) const;

  bool signedIn() const { return principal_.has_value(); }
  const auth::Principal& principal() const;  // 401 when nobody is signed in
  // The tenant of the session's workspace; 403 in the platform workspace.
  const std::string& tenantId() const;
  bool can(std::string_view key) const { return principal_ && principal_->can(key); }
  void need(std::string_view key) const;
  // The session cookie: set after a sign-in or rotation, cleared at sign-out.
  void setSessionCookie(const std::string& token, std::int64_t maxAgeSeconds);
  void clearSessionCookie();
  bool secureTransport() const;

  // Records an operation-log entry of this call; written with the call's outcome (app/audit.h).
  void audit(std::string action, std::string target, json detail = json::object());

  // Filled by the pipeline.
  json body_;
  std::optional<auth::Principal> principal_;
  std::string apiKeyId_;  // the key an open-interface call came with
  std::vector<std::pair<std::string, std::string>> extraHeaders;
  struct AuditNote {
    std::string action, target;
    json detail;
  };
  std::vector<AuditNote> audits_;
  bool handlerRan_ = false;

 private:
  App& app_;
  http::Request& req_;
};

using Handler = std::function<http::Response(Call&)>;

// The list convention: { items, total, page, pageSize }.
http::Response listResponse(json items, std::int64_t total, const store::Page& page);

// Who may call a route, in words ("permission account.view, tenant workspace"); empty: no rule.
std::string describeRule(const RouteOptions& o);

struct Route {
  std::string method;
  std::string pattern;
  std::vector<std::string> segments;  // "{id}" marks a parameter
  RouteOptions options;
  Handler handler;
};

class Api {
 public:
  void add(std::string method, std::string pattern, RouteOptions options, Handler handler);
  void get(std::string p, RouteOptions o, Handler h) { add("GET", std::move(p), std::move(o), std::move(h)); }
  void post(std::string p, RouteOptions o, Handler h) { add("POST", std::move(p), std::move(o), std::move(h)); }
  void put(std::string p, RouteOptions o, Handler h) { add("PUT", std::move(p), std::move(o), std::move(h)); }
  void patch(std::string p, RouteOptions o, Handler h) { add("PATCH", std::move(p), std::move(o), std::move(h)); }
  void del(std::string p, RouteOptions o, Handler h) { add("DELETE", std::move(p), std::move(o), std::move(h)); }

  struct Match {
    const Route* route = nullptr;
    bool pathKnown = false;  // some route has this path (for 405)
    std::map<std::string, std::string> params;
  };
  Match match(const std::string& method, const std::string& path) const;
  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace qc::app
