// The connection layer: slow and idle clients, per-address caps, deadlines and the refusals it
// answers itself. A bare server with a small dispatcher, talked to over raw sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "http/server.h"

namespace qc::test {
namespace {

using namespace std::chrono_literals;

// Runs a server on its own thread for the life of a test. The constructor returns only once
// running() is true, so a test can connect straight away.
struct Running {
  explicit Running(http::ServerOptions o, http::Dispatcher d = {}) {
    // An empty std::function means the test does not care about routing, so an echo stands in. The
    // path, address and body size it returns are what the tests compare.
    if (!d)
      d = [](http::Request& r) {
        return http::Response::ok({{"path", r.path}, {"from", r.remoteAddr}, {"bodyBytes", r.body.size()}});
      };
    server = std::make_unique<http::Server>(o, std::move(d));
    // Binding happens here, before the thread starts, so `port` is already set when the
    // constructor returns.
    port = server->bind();
    thread = std::thread([this] { server->serve(); });
    while (!server->running()) std::this_thread::sleep_for(1ms);
  }
  ~Running() {
    // The order matters: join() waits for serve() to return, which needs stop() first. Destroying
    // a std::thread that is still joinable would end the process.
    server->stop();
    thread.join();
  }
  std::unique_ptr<http::Server> server;
  std::thread thread;
  int port = 0;
};

// A client socket from a chosen loopback address (every 127.x.y.z is this machine).
struct Sock {
  Sock(int port, const char* from = "127.0.0.1") {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &a.sin_addr);
    // The port in `a` is still zero, so the kernel picks a free source port and only the address
    // is fixed. The same struct is then refilled as the destination.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    connected = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Sock() { ::close(fd); }
  Sock(const Sock&) = delete;
  // MSG_NOSIGNAL turns a write to a connection the server has already closed into an error instead
  // of a SIGPIPE that would kill the test run. The result is dropped because some tests expect to
  // be cut off while sending.
  void send(const std::string& s) { [[maybe_unused]] auto n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL); }
  // Reads until the server closes or `limit` passes; `trickle` sends one byte each quiet 100 ms.
  std::string readToClose(std::chrono::seconds limit = 10s, bool trickle = false) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      pollfd p{fd, POLLIN, 0};
      // Zero means 100 ms without data or a close. The short wait lets the loop recheck `end` and
      // sets the pace of the trickle.
      if (::poll(&p, 1, 100) == 0) {
        if (trickle) send("X");
        continue;
      }
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      // Zero is an orderly close and a negative value a reset; both count as the server ending the
      // connection. If the limit passes first, closedByServer stays false, which is how a caller
      // tells the two apart.
      if (n <= 0) {
        closedByServer = true;
        break;
      }
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // One answer with a Content-Length body, waiting at most `limit`; what follows it is kept.
  std::string readAnswer(std::chrono::seconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // The buffer is searched before the socket is polled, because an earlier read may already
      // have brought in the whole next answer.
      const auto head = pending.find("\r\n\r\n");
      if (head != std::string::npos) {
        const auto cl = pending.find("Content-Length: ");
        // A Content-Length found beyond `head` belongs to a later answer or to a body, so this one
        // counts as having no body. The offset 16 skips the header name, colon and space, and
        // stoul stops at the carriage return.
        const std::size_t len = cl == std::string::npos || cl > head ? 0 : std::stoul(pending.substr(cl + 16));
        // The 4 is the blank line's CRLF pair. With `head` at 100 and a 20-byte body, the answer
        // is complete at 124 bytes, and byte 125 onward stays in `pending` for the next call.
        if (pending.size() >= head + 4 + len) {
          std::string one = pending.substr(0, head + 4 + len);
          pending.erase(0, head + 4 + len);
          return one;
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) == 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
    }
    // Reached on a close or when time runs out. The partial bytes are returned so that a failed
    // expectation can print them, and `pending` is left empty.
    return std::exchange(pending, {});
  }
  bool stillOpen() {
    char c;
    // MSG_PEEK leaves the byte in place and MSG_DONTWAIT keeps the call from blocking. Only
    // "nothing to read yet" counts as open: a close gives 0, and waiting bytes such as a refusal
    // give 1, so both report false.
    const ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  int fd = -1;
  bool connected = false;
  bool closedByServer = false;
  std::string pending;
};

// `extra` has to be whole header lines, each with its own CRLF, since the blank line that ends the
// head follows it directly.
std::string get(const std::string& path, const std::string& extra = {}) {
  return "GET " + path + " HTTP/1.1\r\nHost: t\r\n" + extra + "\r\n";
}

nlohmann::json bodyOf(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing. An
  // answer without a complete head gives null.
  return at == std::string::npos ? nlohmann::json() : nlohmann::json::parse(answer.substr(at + 4), nullptr, false);
}

// Unfinished requests must not hold workers, and the per-address cap must make room for new
// clients by dropping old slow ones, not by turning the new ones away.
TEST(Connections, HundredsOfSlowClientsFromOneAddressLeaveTheServiceAnswering) {
  http::ServerOptions o;
  o.threads = 4;  // far fewer workers than slow connections
  o.connectionsPerAddress = 64;
  Running s(o);
  std::vector<std::unique_ptr<Sock>> slow;
  for (int i = 0; i < 300; ++i) {
    slow.push_back(std::make_unique<Sock>(s.port));
    // The kernel completes the handshake by itself, so connecting succeeds even for a connection
    // the server sheds a moment later.
    ASSERT_TRUE(slow.back()->connected) << i;
    // The head stops in the middle of a header value, with no blank line, so the request stays
    // incomplete.
    slow.back()->send("GET /slow HTTP/1.1\r\nHost: t\r\nX-Slow: ");
  }
  for (auto& k : slow) k->send("a");  // still trickling

  // More slow connections arrive after the normal one has connected and before it sends.
  Sock same(s.port);
  for (int i = 0; i < 20; ++i) {
    slow.push_back(std::make_unique<Sock>(s.port));
    slow.back()->send("GET /slow HTTP/1.1\r\nX-Slow: ");
  }
  // By now 20 newer connections have arrived from the same address, so this one must have survived
  // the shedding they caused, although it had sent nothing yet.
  same.send(get("/normal"));
  const std::string a = same.readAnswer();
  // rfind with start position 0 can match only at index 0, which makes it a starts-with test.
  EXPECT_EQ(a.rfind("HTTP/1.1 200", 0), 0u) << a;
  EXPECT_EQ(bodyOf(a)["path"], "/normal");

  Sock other(s.port, "127.0.0.2");
  other.send(get("/other"));
  const std::string b = other.readAnswer();
  EXPECT_EQ(b.rfind("HTTP/1.1 200", 0), 0u) << b;
  EXPECT_EQ(bodyOf(b)["from"], "127.0.0.2");

  int open = 0;
  for (auto& k : slow) open += k->stillOpen() ? 1 : 0;
  // 320 slow connections were opened from this address against a cap of 64.
  EXPECT_LE(open, o.connectionsPerAddress) << "the per-address cap sheds the oldest slow connections";
  // Guards against passing the check above by dropping every slow connection.
  EXPECT_GT(open, 0);
}

TEST(Connections, BusyConnectionsAreNeverShedAndTheAddressOverItsCapIsRefused) {
  std::mutex mu;
  std::condition_variable cv;
  // The handler captures these by reference and runs on the server's side, so they are declared
  // before `s` and outlive it.
  bool release = false;
  int inside = 0;
  http::ServerOptions o;
  o.connectionsPerAddress = 2;
  Running s(o, [&](http::Request& r) {
    if (r.path == "/wait") {
      std::unique_lock lk(mu);
      ++inside;
      cv.notify_all();
      cv.wait(lk, [&] { return release; });
    }
    return http::Response::ok({{"path", r.path}});
  });
  Sock a(s.port), b(s.port);
  a.send(get("/wait"));
  b.send(get("/wait"));
  {
    std::unique_lock lk(mu);
    // Waits until both requests are inside the handler. If the third client came while one of them
    // was still unread, that connection would not yet count as busy and could be shed.
    ASSERT_TRUE(cv.wait_for(lk, 10s, [&] { return inside == 2; }));
  }
  Sock third(s.port);
  third.send(get("/now"));
  // The refusal ends the connection, so reading to the close collects the whole answer.
  const std::string refused = third.readToClose();
  EXPECT_EQ(refused.rfind("HTTP/1.1 503", 0), 0u) << refused;
  EXPECT_EQ(bodyOf(refused)["code"], "TOO_MANY_CONNECTIONS");

  // The cap is counted per address: a second address gets its answer while both slots of the first
  // are taken.
  Sock elsewhere(s.port, "127.0.0.3");
  elsewhere.send(get("/now"));
  EXPECT_EQ(elsewhere.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
  {
    std::lock_guard g(mu);
    release = true;
  }
  cv.notify_all();
  EXPECT_EQ(a.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(b.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
}

// Each deadline is one second while the reader waits up to ten, so a close seen here comes from
// the server's deadline and not from the test giving up.
TEST(Connections, DeadlinesEndSlowSilentAndIdleConnections) {
  http::ServerOptions o;
  o.headSeconds = 1;
  o.bodySeconds = 1;
  o.keepAliveSeconds = 1;
  Running s(o);
  struct Case {
    const char* name;
    std::string sent;
    bool trickle;
    const char* answer;  // the start of what comes back before the close; empty: nothing
  } cases[] = {
      {"head trickled a byte at a time", "GET /x HTTP/1.1\r\nX-Slow: ", true, "HTTP/1.1 408"},
      {"body never completes", "POST /x HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789", false, "HTTP/1.1 408"},
      {"connected and silent", "", false, ""},
      {"idle after an answer", get("/x"), false, "HTTP/1.1 200"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Sock c(s.port);
    if (!k.sent.empty()) c.send(k.sent);
    // Trickled bytes lengthen the X-Slow value every quiet 100 ms, well inside the one-second
    // limit. A 408 therefore shows that the limit covers the whole head and is not restarted by
    // each byte.
    const std::string got = c.readToClose(10s, k.trickle);
    EXPECT_TRUE(c.closedByServer);
    EXPECT_EQ(got.rfind(k.answer, 0), 0u) << got;
    if (std::string(k.answer) == "HTTP/1.1 408") EXPECT_EQ(bodyOf(got)["code"], "REQUEST_TIMEOUT");
  }
}

// These answers come from the connection layer before the dispatcher runs, and each one closes the
// connection. The limits are small so that a case can pass them cheaply: 1025 declared bytes
// against 1024, and a 5000-byte header value against 4096.
TEST(Connections, RequestsTheLayerRefusesItself) {
  http::ServerOptions o;
  o.maxPayload = 1024;
  o.maxHead = 4096;
  Running s(o);
  struct Case {
    const char* name;
    std::string sent;
    int status;
    const char* code;
  } cases[] = {
      {"chunked body", "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411,
       "LENGTH_REQUIRED"},
      // Refused from the head alone: the body is never waited for.
      {"body over the cap", "POST /x HTTP/1.1\r\nContent-Length: 1025\r\n\r\n", 413, "PAYLOAD_TOO_LARGE"},
      {"compressed body", "POST /x HTTP/1.1\r\nContent-Encoding: gzip\r\nContent-Length: 2\r\n\r\nxx", 415,
       "UNSUPPORTED_CONTENT_ENCODING"},
      {"two different lengths", "POST /x HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nxxx", 400,
       "BAD_REQUEST"},
      {"length not a number", "POST /x HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400, "BAD_REQUEST"},
      {"folded header line", "GET /x HTTP/1.1\r\nX-A: 1\r\n  2\r\n\r\n", 400, "BAD_REQUEST"},
      {"not HTTP/1.x", "GET /x HTTP/2.0\r\n\r\n", 400, "BAD_REQUEST"},
      {"head over the cap", "GET /x HTTP/1.1\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n", 431,
       "REQUEST_HEADER_TOO_LARGE"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    Sock c(s.port);
    c.send(k.sent);
    const std::string got = c.readToClose();
    EXPECT_TRUE(c.closedByServer);
    EXPECT_EQ(got.rfind("HTTP/1.1 " + std::to_string(k.status), 0), 0u) << got;
    // After a refusal the rest of the request may still be unread, so the connection cannot carry
    // another one and the answer has to say so.
    EXPECT_NE(got.find("Connection: close"), std::string::npos);
    auto body = bodyOf(got);
    EXPECT_EQ(body["code"], k.code);
    // The id in the body must equal the one in the header, so either can be used to find a
    // request. The 14 skips "X-Request-Id: ", and the length of the body's id decides how much of
    // the header is compared.
    EXPECT_EQ(body["requestId"], got.substr(got.find("X-Request-Id: ") + 14, body["requestId"].get<std::string>().size()));
  }
}

TEST(Connections, KeepAlivePipeliningAndExpectContinue) {
  Running s(http::ServerOptions{});
  Sock c(s.port);
  // Two requests in one write come back in order on the same connection.
  c.send(get("/one") + "POST /two HTTP/1.1\r\nContent-Length: 3\r\nContent-Type: text/plain\r\n\r\nabc");
  const std::string first = c.readAnswer();
  EXPECT_EQ(bodyOf(first)["path"], "/one") << first;
  EXPECT_NE(first.find("Keep-Alive: "), std::string::npos) << first;
  // Both answers may have arrived in one read; readAnswer kept this one in `pending`.
  const std::string second = c.readAnswer();
  EXPECT_EQ(bodyOf(second)["path"], "/two") << second;
  EXPECT_EQ(bodyOf(second)["bodyBytes"], 3);

  // A client that waits for "100 Continue" gets it before it sends the body.
  c.send("POST /three HTTP/1.1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n\r\n");
  std::string cont;
  for (int i = 0; i < 100 && cont.find("\r\n\r\n") == std::string::npos; ++i) {
    pollfd p{c.fd, POLLIN, 100};
    if (::poll(&p, 1, 100) > 0) {
      char buf[256];
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      cont.append(buf, static_cast<std::size_t>(n));
    }
  }
  // An exact match, so it also shows that no final answer was sent ahead of the body.
  EXPECT_EQ(cont, "HTTP/1.1 100 Continue\r\n\r\n");
  c.send("hello");
  const std::string third = c.readAnswer();
  EXPECT_EQ(third.rfind("HTTP/1.1 200", 0), 0u) << third;
  EXPECT_EQ(bodyOf(third)["bodyBytes"], 5);

  // Connection: close is honoured.
  c.send(get("/last", "Connection: close\r\n"));
  const std::string last = c.readToClose();
  EXPECT_TRUE(c.closedByServer);
  EXPECT_EQ(bodyOf(last)["path"], "/last");
}

TEST(Connections, IdleWorkRunsOnceEachTimeRequestsStop) {
  // Atomic because the callback runs on the server's side while the test thread reads the count.
  std::atomic<int> ran{0};
  http::ServerOptions o;
  o.idleSeconds = 1;
  o.onIdle = [&] { ++ran; };
  Running s(o);
  auto waitFor = [&](int n) {
    // Up to 200 waits of 50 ms, about ten seconds, ending as soon as the count is reached. The
    // real count is returned, so an extra run shows up as a mismatch.
    for (int i = 0; i < 200 && ran < n; ++i) std::this_thread::sleep_for(50ms);
    return ran.load();
  };
  EXPECT_EQ(waitFor(1), 1) << "once after start";
  Sock c(s.port);
  c.send(get("/x"));
  EXPECT_EQ(c.readAnswer().rfind("HTTP/1.1 200", 0), 0u);
  EXPECT_EQ(waitFor(2), 2) << "once after the request";
  // Longer than the one-second idle period, so a timer that simply repeated would have fired again
  // by now.
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(ran.load(), 2) << "not again without a request";
}

}  // namespace
}  // namespace qc::test
