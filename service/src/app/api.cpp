/*
 * Holds the route table and gives handlers their view of a call. Registration refuses a route
 * without exactly one caller rule or with a method and path shape already taken; matching compares
 * a request path segment by segment with the stored patterns. The Call methods read path and query
 * values, throw the HTTP refusal when identity or permission is lacking, and collect audit notes
 * and headers that are used after the handler.
 */
#include "app/api.h"

#include <charconv>
#include <stdexcept>

#include "app/app.h"

namespace qc::app {

namespace {
// Runs of slashes count as one and outer ones vanish: "/a//b/" gives {"a", "b"}, and "/" gives no
// segments.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    while (i < path.size() && path[i] == '/') ++i;
    if (i >= path.size()) break;
    auto j = path.find('/', i);
    out.push_back(path.substr(i, j == std::string::npos ? std::string::npos : j - i));
    i = j == std::string::npos ? path.size() : j;
  }
  return out;
}
bool isParam(const std::string& seg) { return seg.size() > 2 && seg.front() == '{' && seg.back() == '}'; }

// The path's shape: "/a/{id}" and "/a/{accountId}" are the same route.
std::vector<std::string> shapeOf(const std::vector<std::string>& segments) {
  std::vector<std::string> out;
  for (auto& s : segments) out.push_back(isParam(s) ? "{}" : s);
  return out;
}

std::string joinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (auto& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

}  // namespace

// Exactly one kind of rule may be set; zero or several give an empty string, which add() treats as
// a refusal. Setting both permission and anyMember makes rules 2, so the result is empty.
std::string describeRule(const RouteOptions& o) {
  const int rules =
      int(!o.auth) + int(o.anyMember) + int(!o.permission.empty()) + int(!o.anyOf.empty()) + int(!o.apiScope.empty());
  if (rules != 1) return {};
  std::string out = !o.auth              ? "public"
                    : !o.apiScope.empty() ? "api key with scope " + o.apiScope
                    : o.anyMember        ? "any member"
                    : o.anyOf.empty()    ? "permission " + o.permission
                                         : "any of " + joinKeys(o.anyOf);
  if (o.workspace == Workspace::Tenant) out += ", tenant workspace";
  if (o.workspace == Workspace::Platform) out += ", platform workspace";
  return out;
}

void Api::add(std::string method, std::string pattern, RouteOptions options, Handler handler) {
  // Built first because method and pattern are moved from below, while the later errors still need
  // the full name.
  const std::string name = method + " " + pattern;
  if (describeRule(options).empty())
    throw std::logic_error("route " + name +
                           " must name exactly one caller rule: a permission, anyOf, .anyMember, .apiScope or .auth = false");
  if (!options.auth && options.workspace != Workspace::Any)
    throw std::logic_error("route " + name + " is public but names a workspace");
  Route r;
  r.method = std::move(method);
  r.segments = split(pattern);
  for (const auto& other : routes_)
    if (other.method == r.method && shapeOf(other.segments) == shapeOf(r.segments))
      throw std::logic_error("route " + name + " is registered twice (first as " + other.pattern + ")");
  r.pattern = std::move(pattern);
  r.options = std::move(options);
  r.handler = std::move(handler);
  routes_.push_back(std::move(r));
}

Api::Match Api::match(const std::string& method, const std::string& path) const {
  Match best;
  // split() would drop a trailing slash and let "/a/" match "/a", so it is turned away on the raw
  // path.
  if (!path.empty() && path.back() == '/' && path != "/") return best;
  const auto segs = split(path);
  for (const auto& r : routes_) {
    if (r.segments.size() != segs.size()) continue;
    std::map<std::string, std::string> params;
    bool ok = true;
    for (std::size_t i = 0; i < segs.size() && ok; ++i) {
      const auto& p = r.segments[i];
      if (isParam(p)) params[p.substr(1, p.size() - 2)] = segs[i];
      else ok = p == segs[i];
    }
    if (!ok) continue;
    // Set before the method check, so a known path with the wrong method ends with pathKnown true
    // and no route.
    best.pathKnown = true;
    const bool methodOk = r.method == method || (method == "HEAD" && r.method == "GET");
    if (!methodOk) continue;
    // A literal segment beats a parameter: keep the first route with the fewest parameters.
    if (!best.route || params.size() < best.params.size()) {
      // Points into routes_, so a later add() may leave it dangling. On a tie the earlier
      // registration stays: for "/a/b/c", both "/a/{x}/c" and "/a/b/{y}" have one parameter.
      best.route = &r;
      best.params = std::move(params);
    }
  }
  return best;
}

http::Response listResponse(json items, std::int64_t total, const store::Page& page) {
  if (!items.is_array()) items = json::array();
  return http::Response::ok({{"items", std::move(items)}, {"total", total}, {"page", page.page}, {"pageSize", page.pageSize}});
}

std::string Call::param(const std::string& name) const {
  auto it = req_.pathParams.find(name);
  return it == req_.pathParams.end() ? std::string() : it->second;
}

store::Page Call::page(int defaultSize, int maxSize) const {
  store::Page p;
  p.pageSize = defaultSize;
  // The whole text must be a number that fits an int: "12x", "+3", an empty value and an overflow
  // all fail.
  auto parse = [](const std::string& s, int& out) {
    auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
  };
  if (auto v = query("page")) {
    if (!parse(*v, p.page) || p.page < 1) throw http::invalidField("page", "页码必须是从 1 开始的整数");
  }
  if (auto v = query("pageSize")) {
    if (!parse(*v, p.pageSize) || p.pageSize < 1) throw http::invalidField("pageSize", "每页条数必须是正整数");
    // An oversized page is lowered, not refused: with the default maximum, 500 becomes 200.
    if (p.pageSize > maxSize) p.pageSize = maxSize;
  }
  if (p.page > 1000000) throw http::invalidField("page", "页码过大");
  return p;
}

const auth::Principal& Call::principal() const {
  if (!principal_) throw http::unauthorized();
  return *principal_;
}

const std::string& Call::tenantId() const {
  // Runs first, so a caller who is not signed in gets 401 before the workspace can give 403.
  const auto& p = principal();
  if (p.workspace != "tenant" || p.tenantId.empty()) throw http::forbidden("请先进入租户工作台");
  return p.tenantId;
}

void Call::audit(std::string action, std::string target, json detail) {
  audits_.push_back({std::move(action), std::move(target), std::move(detail)});
}

void Call::need(std::string_view key) const {
  if (!principal().can(key)) throw http::forbidden();
}

bool Call::secureTransport() const {
  return app_.config().secureCookies || req_.header("X-Forwarded-Proto") == "https";
}

void Call::setSessionCookie(const std::string& token, std::int64_t maxAgeSeconds) {
  std::string c = app_.config().cookieName + "=" + token + "; Path=/; HttpOnly; SameSite=Lax; Max-Age=" +
                  std::to_string(maxAgeSeconds);
  if (secureTransport()) c += "; Secure";
  extraHeaders.emplace_back("Set-Cookie", c);
}

void Call::clearSessionCookie() {
  // Browsers replace a cookie only when name and path agree, so Path must stay the same as in
  // setSessionCookie().
  std::string c = app_.config().cookieName + "=; Path=/; HttpOnly; SameSite=Lax; Max-Age=0";
  if (secureTransport()) c += "; Secure";
  extraHeaders.emplace_back("Set-Cookie", c);
}

}  // namespace qc::app
