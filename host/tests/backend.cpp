// A loopback stand-in for the service, for the host's smoke test: echoes requests, sets a session cookie,
// and misbehaves on purpose on a few paths. Prints "listening on URL" first.
#include <csignal>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "test_server.h"

namespace {
// Hashes the body so that a test can compare what arrived with what it sent. Each byte is mixed in
// before the multiplication, and the unsigned product wraps at 32 bits by design. Reading bytes as
// unsigned char keeps values above 127 from being sign-extended.
std::uint32_t fnv1a(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}
}  // namespace

int main() {
  qctest::TestServer server([](const qctest::HttpRequest& r) {
    qctest::HttpResponse resp;
    resp.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    nlohmann::json j;
    if (r.path == "/api/v1/login") {
      resp.headers.emplace_back("Set-Cookie", "qc_session=s3cret; Path=/; HttpOnly; Max-Age=3600");
      j = {{"ok", true}};
    } else if (r.path == "/api/v1/whoami") {
      // Shows which cookie came back, so a test can tell whether the one set by the login path was
      // kept.
      j = {{"cookie", r.header("cookie")}};
    } else if (r.path == "/api/v1/teapot") {
      resp.status = 418;
      resp.reason = "I'm a Teapot";
      resp.headers.emplace_back("X-Backend", "loopback");
      j = {{"code", "teapot"}};
    } else if (r.path == "/api/v1/drop") {
      resp.drop = true;
    } else {
      std::string ct = r.header("content-type");
      // Length and hash are given for every body, which makes binary uploads checkable without
      // echoing them.
      j = {{"method", r.method},
           {"path", r.path},
           {"query", r.query},
           {"contentType", ct},
           {"xTest", r.header("x-test")},
           {"origin", r.header("origin")},
           {"cookie", r.header("cookie")},
           {"length", r.body.size()},
           {"hash", fnv1a(r.body)}};
      if (ct.rfind("multipart/", 0) == 0 || ct.rfind("application/json", 0) == 0 || ct.rfind("text/", 0) == 0)
        j["body"] = r.body;
    }
    // A body may hold bytes that are not valid UTF-8, on which dump would throw by default. They
    // are replaced instead, so the hash is the exact check.
    resp.body = j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return resp;
  });
  std::printf("listening on %s\n", server.url().c_str());
  // Output to a pipe is buffered, so without the flush a parent process would keep waiting for the
  // address.
  std::fflush(stdout);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_BLOCK, &set, nullptr);
  int sig = 0;
  sigwait(&set, &sig);
  return 0;
}
