/*
 * The constructor binds a loopback port and starts an accept thread, which gives each connection a
 * worker. A worker reads requests one after another, calls the handler and sends its answer,
 * keeping the connection open until the peer leaves or the handler asks for drop or hang. Handlers
 * may run on several workers at once, so state they share needs its own lock. The destructor shuts
 * the sockets down to wake blocked threads, then joins them.
 */
#pragma once
// A tiny HTTP/1.1 server on loopback for tests: one thread per connection, a handler per request.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qctest {

// target is kept as sent; path and query are its parts around the first "?", and nothing is
// percent-decoded.
struct HttpRequest {
  std::string method, target, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // Pass the name in lower case, as the map's keys are. A missing header gives "".
  std::string header(const std::string& n) const {
    auto it = headers.find(n);
    return it == headers.end() ? std::string() : it->second;
  }
};

// Leave Content-Length out of headers, since the server adds its own. If both flags are set, drop
// wins.
struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool hang = false;   // never answer
  bool drop = false;   // close without answering
};

class TestServer {
 public:
  using Handler = std::function<HttpResponse(const HttpRequest&)>;

  explicit TestServer(Handler h) : handler_(std::move(h)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays 0, so the system picks a free one; getsockname reads it back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 64);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    // Started in the body, not the initializer list: the mutex and lists the thread uses are
    // declared after acceptor_ and would not exist yet.
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~TestServer() {
    // Set before the shutdown, so that the failing accept ends the loop instead of trying again.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Joined first: after this no new client or worker can be added to the lists emptied below.
    acceptor_.join();
    std::vector<std::thread> workers;
    {
      std::lock_guard lock(mu_);
      for (int c : clients_)
        if (c >= 0) ::shutdown(c, SHUT_RDWR);
      workers.swap(workers_);
    }
    for (auto& t : workers) t.join();  // outside the lock: a worker takes it to close its socket
  }

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Counts requests read in full, before the handler runs, so dropped and hanging ones are
  // included.
  int requests() const { return count_; }

  // A port on which nothing listens.
  static int closedPort() {
    // Binds without listening, notes the port the system chose and releases it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
  }

 private:
  void acceptLoop() {
    while (!stop_) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) {
        if (stop_) return;
        continue;
      }
      int one = 1;
      ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lock(mu_);
      // Recorded before its worker starts, so closeClient finds the entry.
      clients_.push_back(c);
      workers_.emplace_back([this, c] { serve(c); });
    }
  }

  static std::string lower(std::string s) {
    // The cast matters because tolower is undefined for negative char values.
    for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  }

  void serve(int c) {
    // Lives as long as the connection: bytes received beyond one request are the start of the
    // next.
    std::string buf;
    char tmp[65536];
    for (;;) {
      std::size_t end;
      while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
        ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
        // Zero means that the peer closed or the destructor shut the socket down; below zero is an
        // error.
        if (n <= 0) return closeClient(c);
        buf.append(tmp, static_cast<std::size_t>(n));
      }
      HttpRequest req;
      std::string head = buf.substr(0, end);
      buf.erase(0, end + 4);
      auto lineEnd = head.find("\r\n");
      std::string first = head.substr(0, lineEnd);
      // The target lies between the first and last space: in "GET /a?x=1 HTTP/1.1" they are at 3
      // and 10, which leaves 6 characters.
      auto s1 = first.find(' '), s2 = first.rfind(' ');
      req.method = first.substr(0, s1);
      req.target = first.substr(s1 + 1, s2 - s1 - 1);
      auto q = req.target.find('?');
      req.path = req.target.substr(0, q);
      req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
      std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
      while (pos < head.size()) {
        auto e = head.find("\r\n", pos);
        if (e == std::string::npos) e = head.size();
        std::string line = head.substr(pos, e - pos);
        auto colon = line.find(':');
        if (colon != std::string::npos) {
          std::string v = line.substr(colon + 1);
          while (!v.empty() && v.front() == ' ') v.erase(0, 1);
          auto& slot = req.headers[lower(line.substr(0, colon))];
          // Values of a repeated header are joined with ", ".
          slot = slot.empty() ? v : slot + ", " + v;
        }
        pos = e + 2;
      }
      // Only Content-Length announces a body; without it the body is taken as empty.
      std::size_t len = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
      while (buf.size() < len) {
        ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
        if (n <= 0) return closeClient(c);
        buf.append(tmp, static_cast<std::size_t>(n));
      }
      req.body = buf.substr(0, len);
      buf.erase(0, len);
      ++count_;
      HttpResponse resp = handler_(req);
      if (resp.drop) return closeClient(c);
      if (resp.hang) {
        // Discards input until the client gives up or the destructor shuts the socket down, so the
        // worker can still be joined.
        while (::recv(c, tmp, sizeof tmp, 0) > 0) {
        }
        return closeClient(c);
      }
      std::string out = "HTTP/1.1 " + std::to_string(resp.status) + " " + resp.reason + "\r\n";
      for (auto& [k, v] : resp.headers) out += k + ": " + v + "\r\n";
      // The length tells the client where the body ends, as the connection stays open.
      out += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n\r\n" + resp.body;
      ::send(c, out.data(), out.size(), MSG_NOSIGNAL);
    }
  }

  void closeClient(int c) {
    // Marks the entry before closing, under the lock: the system may reuse the number for a new
    // connection, which must not be mistaken for this one.
    std::lock_guard lock(mu_);
    for (auto& k : clients_)
      if (k == c) k = -1;
    ::close(c);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread acceptor_;
  std::mutex mu_;
  std::vector<int> clients_;
  std::vector<std::thread> workers_;
};

}  // namespace qctest
