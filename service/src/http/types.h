#pragma once
// The HTTP vocabulary of the service, independent of the server library.
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qc::http {

using json = nlohmann::json;

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const;
};

struct Request {
  std::string method;
  std::string path;  // decoded path without the query
  std::multimap<std::string, std::string, CaseInsensitiveLess> headers;
  std::multimap<std::string, std::string> query;
  std::string body;
  std::string remoteAddr;
  std::map<std::string, std::string> pathParams;  // filled by the router
  std::string requestId;

  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  std::optional<std::string> queryValue(const std::string& name) const;
  std::optional<std::string> cookie(const std::string& name) const;
  // The media type of Content-Type, lower case, without parameters.
  std::string mediaType() const;
};

struct Response {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // Called by the server once the answer's last byte is written, with the milliseconds since the
  // request had fully arrived; never for an answer that was not written out.
  std::function<void(double ms)> onWritten;

  static Response json(int status, const nlohmann::json& body);
  static Response ok(const nlohmann::json& body) { return json(200, body); }
  static Response created(const nlohmann::json& body) { return json(201, body); }
  static Response noContent();
  void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
  std::string header(const std::string& name) const;
};

// A refusal that reaches the caller as { code, message, requestId } with its status.
class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string code, std::string message)
      : std::runtime_error(code), status_(status), code_(std::move(code)), message_(std::move(message)) {}
  int status() const { return status_; }
  const std::string& code() const { return code_; }
  const std::string& message() const { return message_; }

 private:
  int status_;
  std::string code_;
  std::string message_;
};

// Common refusals with messages a user can act on.
ApiError badRequest(std::string code, std::string message);
// A field refused (422, see http/fields.h for the readers that name fields by their labels).
ApiError invalidField(const std::string& field, std::string message = {});
ApiError unauthorized(std::string message = "登录已失效，请重新登录");
ApiError forbidden(std::string message = "没有权限执行此操作，请联系管理员开通权限");
ApiError notFound(std::string message = "请求的内容不存在或已被删除");
ApiError conflict(std::string code, std::string message);

// Parses a request body; refuses invalid UTF-8, malformed JSON and nesting deeper than maxDepth.
json parseJsonBody(const std::string& text, int maxDepth = 64);

Response errorResponse(int status, const std::string& code, const std::string& message, const std::string& requestId);

// Reading fields of a body named only by their key (the tool and sign-in routes); the checks
// are those of http/fields.h, where fields with labels are read.
namespace body {
const json& object(const json& body);
std::string str(const json& body, const std::string& field);                 // required string
std::optional<std::string> optStr(const json& body, const std::string& field);  // absent or null → none
bool boolean(const json& body, const std::string& field, std::optional<bool> fallback = std::nullopt);
std::int64_t integer(const json& body, const std::string& field, std::optional<std::int64_t> fallback = std::nullopt);
}  // namespace body

}  // namespace qc::http
