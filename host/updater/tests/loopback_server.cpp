/*
 * Serves canned HTTP answers to the tests from one background thread. The constructor binds and
 * listens before starting that thread, so a client can connect as soon as the object exists. run
 * accepts clients one at a time and serve answers a single request on each connection. The mutex
 * guards the answer and hit maps, which the test thread and the server thread share.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qc::updater::test {

LoopbackServer::LoopbackServer() {
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port is left at 0, so the kernel picks a free one; getsockname then reads it back for url.
  if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listenFd_, 16) != 0 || ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("loopback server: cannot listen");
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
}

LoopbackServer::~LoopbackServer() {
  // The flag must be set before the join, or run would never leave its loop. The listening socket
  // is closed only after the thread has stopped using it.
  stop_ = true;
  thread_.join();
  ::close(listenFd_);
}

void LoopbackServer::set(const std::string& path, Answer answer) {
  std::lock_guard lock(mu_);
  answers_[path] = std::move(answer);
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int LoopbackServer::hits(const std::string& path) const {
  std::lock_guard lock(mu_);
  auto it = hits_.find(path);
  return it == hits_.end() ? 0 : it->second;
}

void LoopbackServer::run() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms timeout lets an idle loop notice stop_ without needing a connection to wake it.
    if (::poll(&p, 1, 50) <= 0) continue;
    int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serve(client);
    ::close(client);
  }
}

namespace {
bool sendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that hung
    // up into an error return instead of a SIGPIPE that would end the test process.
    ssize_t w = ::send(fd, data, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}
}  // namespace

void LoopbackServer::serve(int client) {
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd p{client, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return;
    ssize_t n = ::recv(client, buf, sizeof buf, 0);
    if (n <= 0) return;
    request.append(buf, static_cast<std::size_t>(n));
  }
  // "GET /path HTTP/1.1"
  std::size_t sp1 = request.find(' '), sp2 = request.find(' ', sp1 + 1);
  std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);

  Answer answer{404, "not found"};
  {
    std::lock_guard lock(mu_);
    // Requests for unknown paths are counted too, though they get the 404. The answer is copied
    // out so that the lock is not held while sending.
    ++hits_[path];
    if (auto it = answers_.find(path); it != answers_.end()) answer = it->second;
  }
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " X\r\nConnection: close\r\n";
  head += "Content-Type: application/octet-stream\r\n" + answer.headers;
  // The length announced is that of the full body even when cutAfter shortens it: a 100-byte body
  // cut after 40 promises 100 and delivers 40, which the client should see as a broken download.
  if (answer.sendLength) head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  head += "\r\n";
  if (!sendAll(client, head.data(), head.size())) return;
  std::size_t n = std::min(answer.body.size(), answer.cutAfter);
  sendAll(client, answer.body.data(), n);
  ::shutdown(client, SHUT_WR);
}

}  // namespace qc::updater::test
