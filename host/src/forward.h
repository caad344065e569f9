#pragma once
// Forwarding of the page's "/api/v1/..." requests to the service, with the session cookie kept in the
// host's own jar (a file of mode 0600). The page never sees a Set-Cookie header or sends a Cookie itself.
// No redirects are followed; a service that cannot be reached or stays silent is a network error.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "result.h"

namespace qc {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct ForwardRequest {
  std::string method = "GET";
  std::string target;  // path and query as sent, still encoded: "/api/v1/items?page=1"
  HeaderList headers;
  std::string body;
};

struct ForwardResponse {
  int status = 0;
  std::string reason;
  HeaderList headers;
  std::string body;
};

bool isApiPath(std::string_view path);

// Request headers the host never passes on (hop-by-hop, and those the host sets itself).
bool dropRequestHeader(std::string_view name);
// Answer headers the page never sees.
bool dropResponseHeader(std::string_view name);

class Forwarder {
 public:
  // `jarFile` may be empty: cookies are then kept in memory only.
  Forwarder(std::string baseUrl, std::string jarFile, std::chrono::seconds timeout);
  ~Forwarder();
  Forwarder(const Forwarder&) = delete;
  Forwarder& operator=(const Forwarder&) = delete;

  // Blocking; safe to call from several threads at once.
  Result<ForwardResponse> forward(const ForwardRequest& req);

  const std::string& baseUrl() const { return base_; }

 private:
  struct Shared;
  Status saveJar();
  void loadJar();

  std::string base_;
  std::string jarFile_;
  std::chrono::seconds timeout_;
  std::unique_ptr<Shared> shared_;
  std::mutex saveMu_;
};

}  // namespace qc
