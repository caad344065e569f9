/*
 * Gives requests their lookups, builds JSON answers and refusals, and reads typed fields out of a
 * parsed body. parseJsonBody turns raw text into a value; the body helpers take such a value,
 * insist that it is an object and leave the check of each field to the readers in fields. The
 * refusal builders return an ApiError without throwing it, so a caller has to write throw itself.
 * Nothing here keeps state between calls.
 */
#include "http/types.h"

#include "http/fields.h"

#include <algorithm>
#include <cctype>

namespace qc::http {

// Keys that differ only in case are equal, since neither sorts before the other. The unsigned char
// parameters are needed because tolower is undefined for negative values.
bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) < std::tolower(y);
  });
}

// A missing header and an empty one both give an empty string; hasHeader tells them apart. For a
// repeated header, the multimap doesn't promise which value is found.
std::string Request::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

bool Request::hasHeader(const std::string& name) const { return headers.find(name) != headers.end(); }

std::optional<std::string> Request::queryValue(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Names match case-sensitively and the first match wins. Only the first '=' splits a pair: in
// "a=1; sid=x=y", sid gives "x=y".
std::optional<std::string> Request::cookie(const std::string& name) const {
  auto [b, e] = headers.equal_range("Cookie");
  for (auto it = b; it != e; ++it) {
    std::string_view s = it->second;
    while (!s.empty()) {
      auto semi = s.find(';');
      std::string_view part = s.substr(0, semi);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      auto eq = part.find('=');
      if (eq != std::string_view::npos && part.substr(0, eq) == name) {
        std::string_view v = part.substr(eq + 1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        return std::string(v);
      }
      // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
      // never end.
      if (semi == std::string_view::npos) break;
      s.remove_prefix(semi + 1);
    }
  }
  return std::nullopt;
}

// "Text/HTML ; charset=utf-8" is cut to "Text/HTML ", trimmed and lowered to "text/html". A
// missing header gives an empty string.
std::string Request::mediaType() const {
  std::string ct = header("Content-Type");
  auto semi = ct.find(';');
  if (semi != std::string::npos) ct.resize(semi);
  while (!ct.empty() && ct.back() == ' ') ct.pop_back();
  while (!ct.empty() && ct.front() == ' ') ct.erase(ct.begin());
  std::transform(ct.begin(), ct.end(), ct.begin(), [](unsigned char c) { return std::tolower(c); });
  return ct;
}

Response Response::json(int status, const nlohmann::json& body) {
  Response r;
  r.status = status;
  // The replace handler swaps invalid UTF-8 for U+FFFD; the default one would throw while the
  // answer is being built.
  r.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return r;
}

Response Response::noContent() {
  Response r;
  r.status = 204;
  r.contentType.clear();
  return r;
}

std::string Response::header(const std::string& name) const {
  CaseInsensitiveLess less;
  for (auto& [k, v] : headers)
    if (!less(k, name) && !less(name, k)) return v;
  return {};
}

ApiError badRequest(std::string code, std::string message) { return ApiError(400, std::move(code), std::move(message)); }
ApiError invalidField(const std::string& field, std::string message) {
  if (message.empty()) message = "字段「" + field + "」缺失或格式不正确";
  return fields::invalid(std::move(message));
}
ApiError unauthorized(std::string message) { return ApiError(401, "UNAUTHORIZED", std::move(message)); }
ApiError forbidden(std::string message) { return ApiError(403, "FORBIDDEN", std::move(message)); }
ApiError notFound(std::string message) { return ApiError(404, "NOT_FOUND", std::move(message)); }
ApiError conflict(std::string code, std::string message) { return ApiError(409, std::move(code), std::move(message)); }

json parseJsonBody(const std::string& text, int maxDepth) {
  struct TooDeep {};
  json out;
  try {
    // The outermost value has depth 0. With maxDepth 1, [1] passes but [[1]] is refused, its
    // number being at depth 2. Throwing stops the parse at once.
    out = json::parse(text, [maxDepth](int depth, json::parse_event_t, json&) {
      if (depth > maxDepth) throw TooDeep{};
      return true;
    }, false);
  } catch (const TooDeep&) {
    throw badRequest("INVALID_JSON", "请求内容嵌套层级过深");
  }
  // With exceptions turned off, a syntax error comes back as a discarded value.
  if (out.is_discarded()) throw badRequest("INVALID_JSON", "请求内容不是有效的 JSON");
  return out;
}

Response errorResponse(int status, const std::string& code, const std::string& message, const std::string& requestId) {
  return Response::json(status, {{"code", code}, {"message", message}, {"requestId", requestId}});
}

namespace body {

const json& object(const json& b) {
  if (!b.is_object()) throw badRequest("INVALID_BODY", "请求内容必须是 JSON 对象");
  return b;
}

std::string str(const json& b, const std::string& field) {
  auto v = fields::text(object(b), fields::Field(field, field), {.trim = false});
  if (!v) throw fields::invalid("缺少字段「" + field + "」");
  return *v;
}

std::optional<std::string> optStr(const json& b, const std::string& field) {
  return fields::text(object(b), fields::Field(field, field), {.trim = false});
}

// Tests whether a value is present, not whether it is true, so a sent false is returned and
// doesn't give way to the fallback.
bool boolean(const json& b, const std::string& field, std::optional<bool> fallback) {
  auto v = fields::flag(object(b), fields::Field(field, field));
  if (v) return *v;
  if (fallback) return *fallback;
  throw fields::invalid("缺少字段「" + field + "」");
}

std::int64_t integer(const json& b, const std::string& field, std::optional<std::int64_t> fallback) {
  auto v = fields::whole(object(b), fields::Field(field, field));
  if (v) return *v;
  if (fallback) return *fallback;
  throw fields::invalid("缺少字段「" + field + "」");
}

}  // namespace body
}  // namespace qc::http
