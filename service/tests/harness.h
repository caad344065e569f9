#pragma once
// A real service on an ephemeral loopback port, a small HTTP client with a cookie, and a JWE
// encoder written against OpenSSL directly (independent of the service's own code).
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app/app.h"
#include "http/server.h"

namespace qc::test {

using nlohmann::json;

inline const std::string kDemoPassword = "Demo-pass-2026";

struct Reply {
  int status = 0;
  std::string raw;
  json body;
  httplib::Headers headers;
  std::string header(const std::string& k) const {
    auto it = headers.find(k);
    return it == headers.end() ? std::string() : it->second;
  }
  std::vector<std::string> headerAll(const std::string& k) const {
    std::vector<std::string> out;
    auto [b, e] = headers.equal_range(k);
    for (auto it = b; it != e; ++it) out.push_back(it->second);
    return out;
  }
};

// The service's subsystems under test: all of them; on PostgreSQL those that run there so far.
std::vector<app::Module> testModules();

class Service {
 public:
  explicit Service(std::function<void(app::Config&)> tweak = {}, std::vector<app::Module> modules = testModules());
  ~Service();
  app::App& app() { return *app_; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::string& dataDir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<app::App> app_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  int port_ = 0;
};

// A JWE compact token sealed to a JWK with RSA-OAEP-256 + A256GCM.
struct SealOptions {
  std::optional<std::string> alg, enc, kid;
  std::optional<std::int64_t> iat;
  std::optional<std::string> jti;
};
std::string sealTo(const json& jwk, const std::string& plaintext, const SealOptions& o = {});
std::string b64url(const std::string& bytes);
std::string unb64url(const std::string& text);

class Client {
 public:
  explicit Client(const Service& s) : port_(s.port()) {}
  Reply send(const std::string& method, const std::string& path, const std::string& body = {},
             const std::string& contentType = {}, httplib::Headers extra = {});
  Reply get(const std::string& path) { return send("GET", path); }
  Reply postJson(const std::string& path, const json& body, httplib::Headers extra = {}) {
    return send("POST", path, body.dump(), "application/json", std::move(extra));
  }
  Reply postSealed(const std::string& path, const json& body, httplib::Headers extra = {}, const SealOptions& o = {});
  std::string seal(const json& body, const SealOptions& o = {});
  Reply login(const std::string& username, const std::string& password = kDemoPassword);
  json jwk();

  std::string cookie;  // the session cookie value, kept like a browser would
  bool sendsClientHeader = true;  // false: a caller that is not the interface (another site's page)
  std::string from;    // a loopback source address other than 127.0.0.1, to be another client address
  std::string lastSetCookie;

 private:
  int port_;
};

}  // namespace qc::test
