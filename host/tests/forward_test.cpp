/*
 * Runs qc::Forwarder against loopback servers and checks both ends of an exchange: what the server
 * received and what the caller got back. The handlers run on server threads and copy what they see
 * into locals of the test, which reads them after forward has returned. Any HTTP answer counts as
 * success, even 418 or 302; a failed result means that no answer came or the path was refused. The
 * cookie tests build a second Forwarder on the same jar file to act out a restart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "forward.h"
#include "test_server.h"

namespace {

using qctest::HttpRequest;
using qctest::HttpResponse;
using namespace std::chrono_literals;

// Finds the first header with this name, ignoring case. The "(absent)" marker tells a missing
// header from an empty one, which HttpRequest::header cannot do because it gives "" for both.
std::string header(const qc::HeaderList& h, const std::string& name) {
  for (auto& [k, v] : h)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "(absent)";
}

// Declare it before the server and forwarders of a test: locals are destroyed in reverse order, so
// the directory then outlives everything that may still touch the jar.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // A writable array, since mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qc-forward-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
};

TEST(Forward, PassesMethodHeadersBodyAndTheAnswerThrough) {
  HttpRequest seen;
  qctest::TestServer server([&](const HttpRequest& r) {
    seen = r;
    HttpResponse resp;
    resp.status = 418;
    resp.reason = "I'm a Teapot";
    // X-Backend appears twice on purpose, to see whether repeated headers survive as separate
    // entries.
    resp.headers = {{"Content-Type", "application/json"}, {"X-Backend", "one"}, {"X-Backend", "two"}};
    resp.body = R"({"message":"服务说：不"})";
    return resp;
  });
  qc::Forwarder f(server.url(), "", 5s);
  // The explicit length keeps the leading NUL; built from the bare literal, the string would end
  // there and be empty.
  std::string binary("\0\x01\xff\xfe 晴川", 10);
  // Mixes headers that must arrive unchanged with Cookie, Origin and Host, which must not. The %2C
  // in the query has to reach the server still encoded, so the raw target is compared below.
  auto r = f.forward({"PATCH", "/api/v1/accounts/7?fields=a%2Cb&x=1",
                      {{"Content-Type", "application/octet-stream"}, {"X-Test", "yes"}, {"Cookie", "forged=1"},
                       {"Origin", "app://main"}, {"Host", "evil"}, {"Accept", "application/json"}},
                      binary});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(seen.method, "PATCH");
  EXPECT_EQ(seen.target, "/api/v1/accounts/7?fields=a%2Cb&x=1");
  EXPECT_EQ(seen.body, binary);
  EXPECT_EQ(seen.header("x-test"), "yes");
  EXPECT_EQ(seen.header("accept"), "application/json");
  EXPECT_EQ(seen.header("content-type"), "application/octet-stream");
  EXPECT_EQ(seen.header("cookie"), "") << "the page never sends cookies of its own";
  EXPECT_EQ(seen.header("origin"), "");
  // Host must follow from the server address, not from the "evil" value passed in.
  EXPECT_EQ(seen.header("host"), "127.0.0.1:" + std::to_string(server.port()));

  EXPECT_EQ(r->status, 418);
  EXPECT_EQ(r->reason, "I'm a Teapot");
  EXPECT_EQ(r->body, R"({"message":"服务说：不"})");
  EXPECT_EQ(header(r->headers, "content-type"), "application/json");
  int backends = 0;
  // Counted by hand because header() stops at the first match and would not notice a lost or
  // merged second value.
  for (auto& [k, v] : r->headers) backends += k == "X-Backend";
  EXPECT_EQ(backends, 2);
  // TestServer puts a Content-Length on every answer it sends, so its absence here shows that the
  // forwarder removed it.
  EXPECT_EQ(header(r->headers, "content-length"), "(absent)");
}

TEST(Forward, AddsNoBodyTypeOfItsOwnAndHandlesBodilessMethods) {
  std::vector<HttpRequest> seen;
  // Guards the list because handlers run on connection threads. The checks below read it without
  // the lock, after all three calls have returned.
  std::mutex mu;
  qctest::TestServer server([&](const HttpRequest& r) {
    std::lock_guard lock(mu);
    seen.push_back(r);
    HttpResponse resp;
    resp.status = r.method == "DELETE" ? 204 : 200;
    resp.reason = "X";
    resp.body = r.method == "HEAD" || r.method == "DELETE" ? "" : "ok";
    return resp;
  });
  qc::Forwarder f(server.url() + "/", "", 5s);  // a trailing "/" on the base is harmless
  auto post = f.forward({"POST", "/api/v1/auth/logout", {}, ""});
  auto del = f.forward({"DELETE", "/api/v1/items/3", {}, ""});
  auto get = f.forward({"GET", "/api/v1/items", {}, ""});
  // Checked before anything is dereferenced or indexed, as a failed call has no answer to look at.
  ASSERT_TRUE(post && del && get);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].header("content-type"), "") << "curl must not invent a form content type";
  // An empty POST still has to announce a length of zero; a missing header would read as "".
  EXPECT_EQ(seen[0].header("content-length"), "0");
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(del->status, 204);
  EXPECT_EQ(seen[2].method, "GET");
  // Also shows that base and path are joined with a single slash: "/api/v1/items", not
  // "//api/v1/items".
  EXPECT_EQ(seen[2].path, "/api/v1/items");
  EXPECT_EQ(get->body, "ok");
}

TEST(Forward, KeepsTheSessionCookieInItsOwnJar) {
  TempDir dir;
  std::string jar = (dir.path / "cookies.txt").string();
  std::string lastCookie;
  auto handler = [&](const HttpRequest& r) {
    // Overwritten on each request, so it holds the cookies of the latest one, or "" when none were
    // sent.
    lastCookie = r.header("cookie");
    HttpResponse resp;
    resp.headers.emplace_back("Content-Type", "application/json");
    // Only the login answer sets the cookie, so whatever /me receives must come from the
    // forwarder's own store.
    if (r.path == "/api/v1/auth/login")
      resp.headers.emplace_back("Set-Cookie", "qc_session=abc123; Path=/; HttpOnly; Max-Age=3600");
    resp.body = "{}";
    return resp;
  };
  qctest::TestServer server(handler);
  {
    // The inner block ends this forwarder before the jar is examined, so the later one can only
    // learn the cookie from the file.
    qc::Forwarder f(server.url(), jar, 5s);
    auto login = f.forward({"POST", "/api/v1/auth/login", {{"Content-Type", "application/json"}}, "{}"});
    ASSERT_TRUE(login);
    EXPECT_EQ(header(login->headers, "set-cookie"), "(absent)") << "the page never sees the session cookie";
    auto me = f.forward({"GET", "/api/v1/auth/me", {}, ""});
    ASSERT_TRUE(me);
    EXPECT_EQ(lastCookie, "qc_session=abc123");
  }
  struct stat st {};
  ASSERT_EQ(::stat(jar.c_str(), &st), 0);
  // The mask leaves the permission bits; 0600 lets only the owner read the session token.
  EXPECT_EQ(st.st_mode & 0777, 0600);

  // A new start reads the jar back.
  qc::Forwarder again(server.url(), jar, 5s);
  auto me = again.forward({"GET", "/api/v1/auth/me", {}, ""});
  ASSERT_TRUE(me);
  EXPECT_EQ(lastCookie, "qc_session=abc123");
}

TEST(Forward, AReplacedSessionCookieIsTheOneSentAndKept) {
  TempDir dir;
  std::string jar = (dir.path / "cookies.txt").string();
  std::string lastCookie;
  qctest::TestServer server([&](const HttpRequest& r) {
    lastCookie = r.header("cookie");
    HttpResponse resp;
    if (r.path == "/api/v1/auth/login")
      resp.headers.emplace_back("Set-Cookie", "qc_session=first; Path=/; HttpOnly; SameSite=Lax; Max-Age=3600");
    // Entering another workspace answers with a new token for the same cookie.
    if (r.path == "/api/v1/auth/tenant")
      resp.headers.emplace_back("Set-Cookie", "qc_session=second; Path=/; HttpOnly; SameSite=Lax; Max-Age=3000");
    return resp;
  });
  {
    qc::Forwarder f(server.url(), jar, 5s);
    ASSERT_TRUE(f.forward({"POST", "/api/v1/auth/login", {}, ""}));
    ASSERT_TRUE(f.forward({"POST", "/api/v1/auth/tenant", {}, ""}));
    // The tenant request itself still carries "first", because the replacement arrives only in its
    // answer. The next request is the first that can send "second".
    EXPECT_EQ(lastCookie, "qc_session=first");
    ASSERT_TRUE(f.forward({"GET", "/api/v1/auth/me", {}, ""}));
    EXPECT_EQ(lastCookie, "qc_session=second");
  }
  qc::Forwarder again(server.url(), jar, 5s);
  ASSERT_TRUE(again.forward({"GET", "/api/v1/auth/me", {}, ""}));
  EXPECT_EQ(lastCookie, "qc_session=second") << "the jar keeps the new token, not the ended one";
}

TEST(Forward, ExpiredCookieIsForgottenAcrossTheJar) {
  TempDir dir;
  std::string jar = (dir.path / "cookies.txt").string();
  std::string lastCookie;
  qctest::TestServer server([&](const HttpRequest& r) {
    lastCookie = r.header("cookie");
    HttpResponse resp;
    // This cookie names no lifetime, so within the first forwarder only the Max-Age=0 of the
    // logout answer can make it disappear.
    if (r.path == "/api/v1/auth/login") resp.headers.emplace_back("Set-Cookie", "qc_session=abc; Path=/");
    if (r.path == "/api/v1/auth/logout")
      resp.headers.emplace_back("Set-Cookie", "qc_session=; Path=/; Max-Age=0");
    return resp;
  });
  {
    qc::Forwarder f(server.url(), jar, 5s);
    ASSERT_TRUE(f.forward({"POST", "/api/v1/auth/login", {}, ""}));
    ASSERT_TRUE(f.forward({"POST", "/api/v1/auth/logout", {}, ""}));
    ASSERT_TRUE(f.forward({"GET", "/api/v1/auth/me", {}, ""}));
    // An empty string is what the handler records when the request had no Cookie header.
    EXPECT_EQ(lastCookie, "");
  }
  qc::Forwarder again(server.url(), jar, 5s);
  ASSERT_TRUE(again.forward({"GET", "/api/v1/auth/me", {}, ""}));
  EXPECT_EQ(lastCookie, "") << "a signed-out session must not come back after a restart";
}

TEST(Forward, FollowsNoRedirect) {
  qctest::TestServer server([](const HttpRequest& r) {
    HttpResponse resp;
    if (r.path == "/api/v1/old") {
      resp.status = 302;
      resp.reason = "Found";
      resp.headers.emplace_back("Location", "/api/v1/new");
    }
    return resp;
  });
  qc::Forwarder f(server.url(), "", 5s);
  auto r = f.forward({"GET", "/api/v1/old", {}, ""});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(header(r->headers, "location"), "/api/v1/new");
  // One request in total proves that the Location was handed to the caller and not fetched.
  EXPECT_EQ(server.requests(), 1);
}

TEST(Forward, UnreachableOrSilentServiceIsANetworkError) {
  {
    // Nothing listens on this port, so the connection is refused at once, well before the 5 s
    // limit.
    qc::Forwarder refused("http://127.0.0.1:" + std::to_string(qctest::TestServer::closedPort()), "", 5s);
    auto r = refused.forward({"GET", "/api/v1/auth/me", {}, ""});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("无法连接服务"), std::string::npos);
  }
  {
    // Here the connection succeeds and the request is read, but the socket closes without a single
    // byte of answer.
    qctest::TestServer dropper([](const HttpRequest&) {
      HttpResponse resp;
      resp.drop = true;
      return resp;
    });
    qc::Forwarder f(dropper.url(), "", 5s);
    EXPECT_FALSE(f.forward({"GET", "/api/v1/auth/me", {}, ""}));
  }
  {
    qctest::TestServer silent([](const HttpRequest&) {
      HttpResponse resp;
      resp.hang = true;
      return resp;
    });
    // The limit is short because the test has to wait it out in full.
    qc::Forwarder f(silent.url(), "", 1s);
    auto start = std::chrono::steady_clock::now();
    auto r = f.forward({"POST", "/api/v1/items", {{"Content-Type", "application/json"}}, "{}"});
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r);
    // The lower bound shows that the call really waited, with 100 ms of slack under the 1 s limit;
    // the upper one shows that it gave up by itself.
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 5s);
  }
}

TEST(Forward, OnlyServiceInterfacePaths) {
  EXPECT_TRUE(qc::isApiPath("/api/v1/x"));
  EXPECT_TRUE(qc::isApiPath("/api/v1"));
  // The prefix has to end at a path segment: "/api/v10/x" begins with the same characters as
  // "/api/v1" but is another version.
  EXPECT_FALSE(qc::isApiPath("/api/v10/x"));
  EXPECT_FALSE(qc::isApiPath("/api/v2/x"));
  EXPECT_FALSE(qc::isApiPath("/assets/api/v1/x"));
  qc::Forwarder f("http://127.0.0.1:1", "", 1s);
  EXPECT_FALSE(f.forward({"GET", "/index.html", {}, ""}));
}

}  // namespace
