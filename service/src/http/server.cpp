// The connection layer: one poller owning every socket (accept, per-address cap and shedding,
// head and body deadlines, framing checks, writing answers) in front of the library's parser.
// Long because it is one state machine over one set of connections; split, its pieces would
// share every field of `Conn` and the poller.
#include "http/server.h"

#include <functional>
#include <utility>
#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "util/encoding.h"

namespace qc::http {

namespace {

using Clock = std::chrono::steady_clock;

// The library parses and routes; it is handed one complete request at a time.
// The library treats a server without a listening socket as shutting down and then writes no
// streamed body (the stored compressed files), so it is given a socket of its own that it never uses.
struct LibServer : httplib::Server {
  // The socket is neither bound nor listening; it exists so that svr_sock_ holds a valid
  // descriptor.
  LibServer() { svr_sock_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0); }
  ~LibServer() override {
    if (svr_sock_ != INVALID_SOCKET) ::close(svr_sock_);
  }
  bool answer(httplib::Stream& s, bool closeAfter, bool& closed) { return process_request(s, closeAfter, closed, nullptr); }
};

// Both ends of a connection as text, copied into each job so a worker can report them without
// touching the socket.
struct Peer {
  std::string ip, localIp;
  int port = 0, localPort = 0;
};

// One buffered request in, the whole answer out: the library never waits on a socket.
class MemoryStream final : public httplib::Stream {
 public:
  // Keeps references only, so the request, the output string and the peer must outlive the stream.
  MemoryStream(const std::string& in, std::string& out, const Peer& peer) : in_(in), out_(out), peer_(peer) {}
  bool is_readable() const override { return pos_ < in_.size(); }
  bool is_writable() const override { return true; }
  // Returns 0 once the buffer is used up, which the library takes as end of input. It never
  // blocks.
  ssize_t read(char* ptr, size_t size) override {
    const size_t n = std::min(size, in_.size() - pos_);
    std::memcpy(ptr, in_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t write(const char* ptr, size_t size) override {
    out_.append(ptr, size);
    return static_cast<ssize_t>(size);
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.ip;
    port = peer_.port;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = peer_.localIp;
    port = peer_.localPort;
  }
  socket_t socket() const override { return INVALID_SOCKET; }

 private:
  const std::string& in_;
  std::string& out_;
  const Peer& peer_;
  size_t pos_ = 0;
};

// Copies our Response into the library's, replacing headers set there before. Answers of the
// dispatcher and error envelopes both pass through here, so both carry the request id and nosniff.
void writeOut(const Response& from, httplib::Response& to, const std::string& requestId) {
  to.status = from.status;
  to.headers.clear();
  for (auto& [k, v] : from.headers) to.headers.emplace(k, v);
  to.set_header("X-Request-Id", requestId);
  to.set_header("X-Content-Type-Options", "nosniff");
  const std::string type = from.contentType.empty() ? "application/octet-stream" : from.contentType;
  // HTTP allows no body with these two statuses, so whatever the response holds is dropped.
  if (from.status == 204 || from.status == 304) {
    to.body.clear();
  } else if (!from.header("Content-Encoding").empty()) {
    // Already compressed (stored static files): a provider keeps the library from compressing again.
    auto body = std::make_shared<std::string>(from.body);
    // The provider runs after the handler has returned and its Response is gone, so the lambda
    // shares ownership of a copy of the body.
    to.set_content_provider(body->size(), type, [body](size_t offset, size_t length, httplib::DataSink& sink) {
      return sink.write(body->data() + offset, length);
    });
  } else {
    to.set_content(from.body, type);
  }
}

void writeError(httplib::Response& to, int status, const std::string& code, const std::string& message) {
  const std::string id = newRequestId();
  writeOut(errorResponse(status, code, message, id), to, id);
}

const char* reason(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// A refusal the connection layer answers itself, before any worker sees the request.
struct Refusal {
  int status;
  const char* code;
  const char* message;
};
const Refusal kBadRequest{400, "BAD_REQUEST", "请求无效，请检查后重试"};
const Refusal kTimeout{408, "REQUEST_TIMEOUT", "请求发送超时，请检查网络后重试"};
const Refusal kLengthRequired{411, "LENGTH_REQUIRED", "请求需要携带 Content-Length，请勿使用分块传输"};
const Refusal kTooLarge{413, "PAYLOAD_TOO_LARGE", "请求内容过大，请缩小后重试"};
const Refusal kEncoded{415, "UNSUPPORTED_CONTENT_ENCODING", "请求内容不能压缩传输，请直接提交"};
const Refusal kHeadTooLarge{431, "REQUEST_HEADER_TOO_LARGE", "请求头过大，请清理浏览器数据后重试"};
const Refusal kBusy{503, "TOO_MANY_CONNECTIONS", "连接数过多，请稍后重试"};

// Writes the whole answer by hand because the library is not involved. The length is in bytes, as
// HTTP requires, not in characters, which matters for the Chinese messages. It announces
// Connection: close, so a caller has to close the connection after sending it.
std::string refusalBytes(const Refusal& r) {
  const std::string id = newRequestId();
  const std::string body = errorResponse(r.status, r.code, r.message, id).body;
  return "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Request-Id: " + id +
         "\r\n\r\n" + body;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

bool tokenChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

// Where one request ends: the head up to its blank line and the body its Content-Length names.
struct Framing {
  // headLen measures the head as received, blank line included. The forwarded head can be shorter,
  // so cutting the request out of the input buffer must use headLen and not the size of forward.
  std::size_t headLen = 0, bodyLen = 0;
  bool expectContinue = false;
  std::string forward;  // the head handed on (the 100-continue expectation is answered here)
  std::optional<Refusal> refusal;
};

// Expects a head that ends with its blank line, which advance() ensures; the line searches below
// rely on it. Returns either a refusal or the lengths and the head to pass on.
Framing frame(std::string_view head, std::size_t maxPayload) {
  Framing f;
  f.headLen = head.size();
  auto bad = [&](const Refusal& r) {
    f.refusal = r;
    return f;
  };
  const std::size_t lineEnd = head.find("\r\n");
  const std::string_view line = head.substr(0, lineEnd);
  const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
  // Needs a method, a target and a version: the first and last space must differ, and the line may
  // not start with a space.
  if (sp1 == 0 || sp1 == std::string_view::npos || sp2 == sp1) return bad(kBadRequest);
  if (!std::all_of(line.begin(), line.begin() + static_cast<long>(sp1), tokenChar)) return bad(kBadRequest);
  const std::string_view version = line.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return bad(kBadRequest);

  std::optional<std::uint64_t> length;
  f.forward.assign(head.substr(0, lineEnd + 2));
  std::size_t pos = lineEnd + 2;
  // Stops at the final blank line, which takes the last two bytes. A head without header lines
  // starts the loop at exactly that position and skips it.
  while (pos < head.size() - 2) {
    const std::size_t end = head.find("\r\n", pos);
    const std::string_view h = head.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t colon = h.find(':');
    // No folded lines, no space before the colon: the library must read the same head as this layer.
    if (colon == 0 || colon == std::string_view::npos ||
        !std::all_of(h.begin(), h.begin() + static_cast<long>(colon), tokenChar))
      return bad(kBadRequest);
    const std::string_view name = h.substr(0, colon);
    std::string_view value = h.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // A chunked body has no length known in advance, and this layer finds the end of a request
    // only by Content-Length.
    if (iequals(name, "Transfer-Encoding")) return bad(kLengthRequired);
    // The library would inflate a compressed body without any limit.
    if (iequals(name, "Content-Encoding") && !iequals(value, "identity")) return bad(kEncoded);
    if (iequals(name, "Content-Length")) {
      // At most 18 digits fit easily into 64 bits, so stoull can't overflow and throw. Signs,
      // inner spaces and lists such as "5, 5" fail the digit test.
      if (value.empty() || value.size() > 18 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return bad(kBadRequest);
      const std::uint64_t n = std::stoull(std::string(value));
      // Repeated headers that agree are accepted. Two different lengths would leave the end of the
      // request ambiguous, so the request is refused.
      if (length && *length != n) return bad(kBadRequest);
      length = n;
    }
    if (iequals(name, "Expect") && iequals(value, "100-continue")) {
      // The header is left out of the forwarded head, because the body is already complete when
      // the library sees the request and a second interim answer would end up in the output.
      f.expectContinue = true;
      continue;
    }
    f.forward.append(h).append("\r\n");
  }
  f.forward.append("\r\n");
  f.bodyLen = length.value_or(0);
  // Decided from the announced length, before the body is buffered. It also keeps headLen +
  // bodyLen from overflowing later.
  if (f.bodyLen > maxPayload) return bad(kTooLarge);
  return f;
}

// An IPv4 client reaching an IPv6 socket appears as a mapped address. Its last four bytes are
// printed as plain IPv4, so one client counts under one key in the per-address limit.
Peer peerOf(int fd, const sockaddr_storage& ss) {
  auto text = [](const sockaddr_storage& a, int& port) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (a.ss_family == AF_INET) {
      auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
      inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf);
      port = ntohs(v4->sin_port);
    } else if (a.ss_family == AF_INET6) {
      auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
      port = ntohs(v6->sin6_port);
      if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], buf, sizeof buf);
      else inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf);
    }
    return std::string(buf);
  };
  Peer p;
  p.ip = text(ss, p.port);
  sockaddr_storage local{};
  socklen_t len = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) == 0) p.localIp = text(local, p.localPort);
  return p;
}

// State of one client socket, owned by the poller thread. Workers get copies of what they need and
// refer to the connection by id.
struct Conn {
  // Idle: between requests. Head, Body: reading a request. Busy: a worker has it.
  // Writing: the answer goes out. Draining: answered and closing; what still arrives is dropped.
  enum class Phase { Idle, Head, Body, Busy, Writing, Draining };
  std::uint64_t id = 0;
  int fd = -1;
  Peer peer;
  Phase phase = Phase::Idle;
  // May hold more than the current request: bytes of the next one stay here until the present
  // answer is written.
  std::string in;
  std::size_t scanned = 0;  // bytes of `in` already searched for the end of the head
  Framing framing;
  std::string out;
  std::size_t sent = 0;
  bool closeAfterWrite = false;
  // Bytes discarded while draining; past kReadBudget the connection is closed without waiting for
  // the deadline.
  std::size_t dropped = 0;
  int served = 0;
  std::uint32_t events = 0;  // what the poller watches for
  // since orders connections for eviction; deadline is what sweep() enforces. Phase changes that
  // start a new wait set the deadline anew.
  Clock::time_point since, deadline;
  Clock::time_point received;               // when the request being answered had fully arrived
  std::function<void(double)> onWritten;    // the answer's own, once its last byte is out
};

// The answer's write-end callback, handed from the library's handler to the worker that ran it.
thread_local std::function<void(double)> tlOnWritten;

// Ids 0 and 1 mark the listening socket and the wake-up descriptor in epoll events, so connection
// ids start at 2.
constexpr std::uint64_t kListenId = 0, kWakeId = 1;
constexpr auto kDrainTime = std::chrono::seconds(2);
// Limits what one connection may read in one turn, so a fast sender can't hold up the others, and
// also what is discarded while draining.
constexpr std::size_t kReadBudget = 1 << 20;

}  // namespace

std::string newRequestId() { return "req_" + util::randomHex(12); }

// Shared state of the server. The thread inside serve() owns the connections, counters and times.
// Workers use the options, the dispatcher and the library, and hand results back through done,
// guarded by doneMu, followed by a write to wakeFd.
struct Server::Impl {
  // A finished answer on its way from a worker to the poller. It names the connection by id, so no
  // worker holds a pointer to a Conn.
  struct Done {
    std::uint64_t id;
    std::string out;
    bool keep;
    Clock::time_point received;
    std::function<void(double)> onWritten;
  };

  ServerOptions options;
  Dispatcher dispatcher;
  LibServer lib;
  int listenFd = -1, epollFd = -1, wakeFd = -1;
  // Set by bind() from the configured maximum and the descriptor limit.
  std::size_t connectionLimit = 0;
  std::atomic<bool> stopping{false}, serving{false};
  std::unique_ptr<httplib::ThreadPool> workers;
  std::mutex doneMu;
  std::vector<Done> done;
  std::unordered_map<std::uint64_t, std::unique_ptr<Conn>> conns;
  std::unordered_map<std::string, int> perAddress;
  std::uint64_t nextId = 2;
  std::optional<Clock::time_point> acceptPausedUntil;
  Clock::time_point now, lastAnswer = Clock::now();
  std::size_t inFlight = 0;
  // Ensures that idle work runs once per quiet spell; dispatch() resets it with the next request.
  bool idleRan = false;

  ~Impl() {
    for (int fd : {listenFd, epollFd, wakeFd})
      if (fd >= 0) ::close(fd);
  }

  // Sets what epoll reports for this connection. Zero takes the descriptor out entirely, because
  // epoll reports errors and hang-ups even for an empty mask and would wake the loop again and
  // again while a worker is busy.
  void watch(Conn& c, std::uint32_t events) {
    if (c.events == events) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.u64 = c.id;
    if (events == 0) ::epoll_ctl(epollFd, EPOLL_CTL_DEL, c.fd, nullptr);
    else ::epoll_ctl(epollFd, c.events == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, c.fd, &ev);
    c.events = events;
  }

  // Destroys the Conn, so the reference is dead on return. flush(), refuse(), advance() and
  // onReadable() can all end here; code calling them must not touch the connection afterwards.
  void close(Conn& c) {
    ::close(c.fd);
    if (auto it = perAddress.find(c.peer.ip); it != perAddress.end() && --it->second <= 0) perAddress.erase(it);
    conns.erase(c.id);
  }

  // Sheds the connection that costs least to lose: answered and closing, then idle between
  // requests, then the one that has been sending its request longest (a new connection counts
  // from its accept, so a steady stream of slow ones sheds its oldest, not the newcomer). A
  // connection with a worker or an answer on its way stays.
  bool evict(const std::string* ip) {
    Conn* victim = nullptr;
    auto rank = [](const Conn& c) {
      switch (c.phase) {
        case Conn::Phase::Draining: return 0;
        // A connection that has never completed a request ranks with those still sending one, so
        // an idle keep-alive connection is dropped before it.
        case Conn::Phase::Idle: return c.served > 0 ? 1 : 2;
        case Conn::Phase::Head:
        case Conn::Phase::Body: return 2;
        default: return 9;
      }
    };
    for (auto& [id, c] : conns) {
      if (ip && c->peer.ip != *ip) continue;
      const int r = rank(*c);
      if (r == 9) continue;
      if (!victim || r < rank(*victim)) {
        victim = c.get();
        continue;
      }
      // Connections accepted in one turn share their time; the earlier accepted (lower id) goes first.
      if (r == rank(*victim) && (c->since < victim->since || (c->since == victim->since && c->id < victim->id)))
        victim = c.get();
    }
    if (!victim) return false;
    // Done after the scan, because close() erases from the map the loop was walking.
    close(*victim);
    return true;
  }

  // Accepts until the queue is empty, which shows as EAGAIN and ends the loop through the return
  // below.
  void acceptAll() {
    for (;;) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          // Out of descriptors: make room from idle connections, or pause accepting briefly.
          if (evict(nullptr)) continue;
          ::epoll_ctl(epollFd, EPOLL_CTL_DEL, listenFd, nullptr);
          // The listening socket leaves epoll for the pause. It would otherwise stay readable and
          // make the loop spin without being able to accept.
          acceptPausedUntil = now + std::chrono::milliseconds(100);
        }
        return;
      }
      const int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      Peer peer = peerOf(fd, ss);
      // Each limit can be met by evicting one connection: first one from the same address, then
      // one from anywhere. Short-circuiting means nobody is evicted while there is room.
      const bool room = (perAddress[peer.ip] < options.connectionsPerAddress || evict(&peer.ip)) &&
                        (conns.size() < connectionLimit || evict(nullptr));
      if (!room) {
        const std::string bytes = refusalBytes(kBusy);
        // A single attempt without waiting; if it fails the connection is closed all the same,
        // since the poller must not block on one client.
        [[maybe_unused]] auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        // The lookup above created a zero entry for an address with no connections; removing it
        // keeps the map from growing with each refused address.
        if (perAddress[peer.ip] == 0) perAddress.erase(peer.ip);
        continue;
      }
      auto c = std::make_unique<Conn>();
      c->id = nextId++;
      c->fd = fd;
      c->peer = std::move(peer);
      c->since = now;
      // A connection that never starts a request gets no longer than a request head would.
      c->deadline = now + std::chrono::seconds(options.headSeconds);
      ++perAddress[c->peer.ip];
      Conn& ref = *c;
      conns.emplace(c->id, std::move(c));
      watch(ref, EPOLLIN);
    }
  }

  // Drops the buffered input, since after a refusal the start of the next request is no longer
  // known, and answers with a closing connection. The Conn may already be gone on return.
  void refuse(Conn& c, const Refusal& r) {
    c.in.clear();
    c.out = refusalBytes(r);
    c.sent = 0;
    c.closeAfterWrite = true;
    c.phase = Conn::Phase::Writing;
    c.deadline = now + std::chrono::seconds(std::min(options.writeSeconds, 10));
    flush(c);
  }

  void onReadable(Conn& c) {
    char buf[64 << 10];
    std::size_t budget = kReadBudget;
    for (;;) {
      const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
      if (n == 0) return close(c);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        return close(c);
      }
      if (c.phase == Conn::Phase::Draining) {
        c.dropped += static_cast<std::size_t>(n);
        if (c.dropped > kReadBudget) return close(c);
        continue;
      }
      c.in.append(buf, static_cast<std::size_t>(n));
      // Data left in the kernel is not lost: epoll is level-triggered here and reports the socket
      // again on the next turn.
      if (static_cast<std::size_t>(n) >= budget) break;
      budget -= static_cast<std::size_t>(n);
    }
    if (c.phase != Conn::Phase::Draining) advance(c);
  }

  // Moves a connection as far as its bytes allow: a complete request goes to a worker.
  void advance(Conn& c) {
    if (c.phase == Conn::Phase::Idle) {
      while (c.in.size() >= 2 && c.in.compare(0, 2, "\r\n") == 0) c.in.erase(0, 2);  // blank lines between requests
      if (c.in.empty()) return;
      c.phase = Conn::Phase::Head;
      c.scanned = 0;
      // A new connection's head deadline runs from its accept: waiting before the first byte buys nothing.
      if (c.served > 0) {
        c.since = now;
        c.deadline = now + std::chrono::seconds(options.headSeconds);
      }
    }
    if (c.phase == Conn::Phase::Head) {
      // Resumes where the last search ended, minus three bytes, as the four-byte end may be split.
      // With 100 bytes ending in "\r\n\r", the search restarts at 97 and finds the end once the
      // last byte arrives.
      const std::size_t end = c.in.find("\r\n\r\n", c.scanned > 3 ? c.scanned - 3 : 0);
      // Also taken when the head is complete but too long; the buffer then exceeds maxHead as
      // well, so the refusal below follows.
      if (end == std::string::npos || end + 4 > options.maxHead) {
        c.scanned = c.in.size();
        if (c.in.size() > options.maxHead) refuse(c, kHeadTooLarge);
        return;
      }
      c.framing = frame(std::string_view(c.in).substr(0, end + 4), options.maxPayload);
      if (c.framing.refusal) return refuse(c, *c.framing.refusal);
      c.phase = Conn::Phase::Body;
      // A fixed allowance plus time in proportion to the announced size. With 100000 bytes per
      // second, a body of 1000000 bytes gets 10 extra seconds. The max() guards against dividing
      // by zero.
      const auto allowance = std::chrono::seconds(options.bodySeconds) +
                             std::chrono::seconds(c.framing.bodyLen / std::max<std::size_t>(1, options.bodyBytesPerSecond));
      c.deadline = now + allowance;
      // The interim answer is sent only while part of the body is still missing; a client that
      // sent it all needs no go-ahead.
      if (c.framing.expectContinue && c.in.size() < c.framing.headLen + c.framing.bodyLen) {
        static const std::string cont = "HTTP/1.1 100 Continue\r\n\r\n";
        if (::send(c.fd, cont.data(), cont.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(cont.size()))
          return close(c);
      }
    }
    if (c.phase == Conn::Phase::Body && c.in.size() >= c.framing.headLen + c.framing.bodyLen) dispatch(c);
  }

  // Cuts one complete request from the buffer and queues it for a worker. Bytes beyond it stay in
  // the buffer as the start of the next request.
  void dispatch(Conn& c) {
    const std::size_t total = c.framing.headLen + c.framing.bodyLen;
    std::string request = std::move(c.framing.forward);
    request.append(c.in, c.framing.headLen, c.framing.bodyLen);
    c.in.erase(0, total);
    c.phase = Conn::Phase::Busy;
    // Nothing is read while the worker runs, so a connection has one request in progress at a time
    // and its answers keep their order.
    watch(c, 0);
    ++inFlight;
    idleRan = false;
    // Counts the present request: with keepAliveMax 100, the hundredth arrives with served at 99
    // and is answered with a close.
    const bool closeAfter = c.served + 1 >= options.keepAliveMax;
    // The job captures copies rather than the Conn, which belongs to the poller thread. received
    // is fixed here, so the time measured later includes the wait for a free worker.
    workers->enqueue([this, id = c.id, peer = c.peer, closeAfter, received = now, request = std::move(request)] {
      Done d{id, {}, false, received, {}};
      try {
        MemoryStream s(request, d.out, peer);
        bool closed = false;
        // The connection survives only if the library succeeded, did not ask to close and the
        // request limit is not reached.
        d.keep = lib.answer(s, closeAfter, closed) && !closed && !closeAfter;
        // The handler ran on this same thread inside answer(), so its callback is waiting here.
        // Taking it out leaves the slot empty for the next request on this thread.
        d.onWritten = std::exchange(tlOnWritten, {});
      } catch (...) {
        // Clears a callback left by the failed request, which would otherwise be attached to a
        // later answer from this thread.
        tlOnWritten = {};
        d.out = refusalBytes({500, "INTERNAL_ERROR", "服务内部错误，请稍后重试"});
        d.keep = false;
      }
      {
        std::lock_guard g(doneMu);
        done.push_back(std::move(d));
      }
      // Written after the result is in the list, so the poller finds it when it wakes.
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wakeFd, &one, sizeof one);
    });
  }

  void takeDone() {
    std::vector<Done> ready;
    {
      std::lock_guard g(doneMu);
      // Swaps the whole list out, so the lock is held only briefly and workers don't wait while
      // answers are sent.
      ready.swap(done);
    }
    for (auto& d : ready) {
      --inFlight;
      lastAnswer = now;
      auto it = conns.find(d.id);
      // Ids are not reused, so an answer whose connection has gone can't reach another client; it
      // is dropped.
      if (it == conns.end()) continue;
      Conn& c = *it->second;
      c.out = std::move(d.out);
      c.sent = 0;
      ++c.served;
      c.closeAfterWrite = !d.keep || stopping;
      c.received = d.received;
      c.onWritten = std::move(d.onWritten);
      c.phase = Conn::Phase::Writing;
      c.deadline = now + std::chrono::seconds(options.writeSeconds);
      flush(c);
    }
  }

  // Sends as much as the socket takes. When it is full, epoll watches for EPOLLOUT and the loop
  // calls again, continuing at sent. Only once all bytes are out does the connection drain or
  // return to idle.
  void flush(Conn& c) {
    while (c.sent < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      // Watching EPOLLOUT alone also stops reading, so a client that sends requests but doesn't
      // take its answers can't fill the input buffer.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return watch(c, EPOLLOUT);
      return close(c);
    }
    // Swapping with an empty string frees the memory; clear() would keep a large answer's buffer
    // for the life of the connection.
    std::string().swap(c.out);
    if (c.onWritten) {
      // Runs on the poller thread, so a slow callback delays all connections. It is skipped when
      // the connection closes before the last byte. The real clock is used because now dates from
      // the start of the turn.
      auto done = std::exchange(c.onWritten, {});
      done(std::chrono::duration<double, std::milli>(Clock::now() - c.received).count());
    }
    if (c.closeAfterWrite) {
      // Close gently: a peer still sending would otherwise get a reset that can swallow the answer.
      ::shutdown(c.fd, SHUT_WR);
      c.phase = Conn::Phase::Draining;
      c.since = now;
      c.deadline = now + kDrainTime;
      c.in.clear();
      return watch(c, EPOLLIN);
    }
    c.phase = Conn::Phase::Idle;
    c.since = now;
    c.deadline = now + std::chrono::seconds(options.keepAliveSeconds);
    watch(c, EPOLLIN);
    // A following request may already be in the buffer, and epoll would not announce bytes that
    // have been read, so it has to be taken up here.
    advance(c);
  }

  // Ids are collected first because closing erases from the map. A connection with a worker has no
  // deadline here, however long the worker takes.
  void sweep() {
    std::vector<std::uint64_t> due;
    for (auto& [id, c] : conns)
      if (c->phase != Conn::Phase::Busy && now >= c->deadline) due.push_back(id);
    for (auto id : due) {
      auto it = conns.find(id);
      if (it == conns.end()) continue;
      Conn& c = *it->second;
      // A request cut short is told so with a 408. An idle, stalled or draining connection is
      // closed without a message.
      if (c.phase == Conn::Phase::Head || c.phase == Conn::Phase::Body) refuse(c, kTimeout);
      else close(c);
    }
  }

  // One turn handles socket events, then finished answers, then timers. The 100 ms wait limits how
  // late a deadline, an accept pause or idle work is noticed when nothing else happens.
  void loop() {
    epoll_event events[256];
    auto nextSweep = Clock::now();
    while (!stopping) {
      const int n = ::epoll_wait(epollFd, events, 256, 100);
      // Taken once per turn; deadlines set and compared during the turn use this value. When
      // epoll_wait fails, n is -1 and the event loop is skipped.
      now = Clock::now();
      for (int i = 0; i < n; ++i) {
        const std::uint64_t id = events[i].data.u64;
        if (id == kListenId) {
          acceptAll();
        } else if (id == kWakeId) {
          std::uint64_t count;
          // Resets the counter before takeDone() empties the list. A result added after that
          // raises the counter again and wakes the next turn.
          [[maybe_unused]] auto r = ::read(wakeFd, &count, sizeof count);
        } else if (auto it = conns.find(id); it != conns.end()) {
          Conn& c = *it->second;
          // Looked up by id because an earlier event of the same batch may have evicted this
          // connection. Errors and hang-ups also come through here and surface as a failing send
          // or recv.
          if (c.phase == Conn::Phase::Writing) flush(c);
          else if (c.phase != Conn::Phase::Busy) onReadable(c);
        }
      }
      takeDone();
      if (acceptPausedUntil && now >= *acceptPausedUntil) {
        acceptPausedUntil.reset();
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.u64 = kListenId;
        ::epoll_ctl(epollFd, EPOLL_CTL_ADD, listenFd, &ev);
      }
      if (now >= nextSweep) {
        sweep();
        nextSweep = now + std::chrono::milliseconds(100);
      }
      // lastAnswer starts at construction, so a server that has had no request yet also counts as
      // idle after idleSeconds.
      if (options.onIdle && !idleRan && inFlight == 0 && now - lastAnswer >= std::chrono::seconds(options.idleSeconds)) {
        idleRan = true;
        // Runs on a worker so the poller keeps serving. It is not counted in inFlight.
        workers->enqueue([this] {
          try {
            options.onIdle();
          } catch (const std::exception& e) {
            std::cerr << "idle work failed: " << e.what() << std::endl;
          }
        });
      }
    }
  }
};

// Sets up the library's handlers and the wake-up descriptor; the listening socket comes with
// bind() and the threads with serve(). Requests take the path dispatcher, Response, writeOut, and
// errors from the library are given the same envelope.
Server::Server(ServerOptions options, Dispatcher dispatcher) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->dispatcher = std::move(dispatcher);
  impl_->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  auto& svr = impl_->lib;
  svr.set_payload_max_length(impl_->options.maxPayload);
  svr.set_keep_alive_max_count(static_cast<size_t>(impl_->options.keepAliveMax));
  svr.set_keep_alive_timeout(impl_->options.keepAliveSeconds);

  // Never let an exception's text reach the answer.
  svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::cerr << "unhandled error on " << req.method << " " << req.path << ": " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "unhandled error on " << req.method << " " << req.path << std::endl;
    }
    // Reached by what the handler below doesn't catch itself. The details go to the log and the
    // client gets a fixed message.
    writeError(res, 500, "INTERNAL_ERROR", "服务内部错误，请稍后重试");
  });

  // The library's own refusals (bad request line, body over the cap, …) get the JSON envelope.
  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
        // An answer that already has a body is left alone, so error envelopes from the dispatcher
        // keep their own code and message.
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (res.status) {
          case 413: writeError(res, 413, "PAYLOAD_TOO_LARGE", "请求内容过大，请缩小后重试"); break;
          case 414: writeError(res, 414, "URI_TOO_LONG", "请求地址过长"); break;
          case 404: writeError(res, 404, "NOT_FOUND", "请求的内容不存在或已被删除"); break;
          case 405: writeError(res, 405, "METHOD_NOT_ALLOWED", "不支持的请求方法"); break;
          case 500: writeError(res, 500, "INTERNAL_ERROR", "服务内部错误，请稍后重试"); break;
          default:
            writeError(res, res.status, res.status >= 500 ? "INTERNAL_ERROR" : "BAD_REQUEST",
                       res.status >= 500 ? "服务内部错误，请稍后重试" : "请求无效，请检查后重试");
        }
        return httplib::Server::HandlerResponse::Handled;
      }));

  // Copies the library's request into our own type, so the dispatcher doesn't depend on the
  // library.
  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    for (auto& [k, v] : in.headers) r.headers.emplace(k, v);
    for (auto& [k, v] : in.params) r.query.emplace(k, v);
    r.body = in.body;
    r.remoteAddr = in.remote_addr;
    // The same id goes into the log line, the error envelope and the X-Request-Id header, so a
    // report from a client can be matched to the log.
    r.requestId = newRequestId();
    Response resp;
    try {
      resp = impl_->dispatcher(r);
    } catch (const ApiError& e) {
      resp = errorResponse(e.status(), e.code(), e.message(), r.requestId);
    } catch (const std::exception& e) {
      std::cerr << "[" << r.requestId << "] " << r.method << " " << r.path << ": " << e.what() << std::endl;
      resp = errorResponse(500, "INTERNAL_ERROR", "服务内部错误，请稍后重试", r.requestId);
    }
    writeOut(resp, out, r.requestId);
    // The library's response has no place for the callback, so it travels in the thread-local slot
    // that the worker job empties once answer() returns.
    tlOnWritten = std::move(resp.onWritten);
  };
  const std::string any = ".*";
  // The library sends HEAD requests to the GET handlers too, so the dispatcher sees both and tells
  // them apart by method.
  svr.Get(any, handler);
  svr.Post(any, httplib::Server::Handler(handler));
  svr.Put(any, httplib::Server::Handler(handler));
  svr.Patch(any, httplib::Server::Handler(handler));
  svr.Delete(any, httplib::Server::Handler(handler));
  svr.Options(any, handler);
}

// Only signals the loop and doesn't wait for it; serve() must have returned before the object is
// destroyed, since it works on impl_.
Server::~Server() { stop(); }

// Call before serve(). Returns the port actually bound, read back from the socket so that port 0
// yields the one the system chose, or -1 on failure.
int Server::bind() {
  auto& o = impl_->options;
  // Every connection is a descriptor: take the hard limit and stay below it.
  rlimit rl{};
  if (::getrlimit(RLIMIT_NOFILE, &rl) == 0) {
    if (rl.rlim_cur < rl.rlim_max) {
      rl.rlim_cur = std::min<rlim_t>(rl.rlim_max, 65536);
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    // Keeps descriptors free for the rest of the process: a limit of 1024 leaves 768 for
    // connections, and a small one of 400 leaves half, 200.
    const rlim_t spare = rl.rlim_cur > 512 ? rl.rlim_cur - 256 : rl.rlim_cur / 2;
    impl_->connectionLimit = std::min<std::size_t>(static_cast<std::size_t>(o.maxConnections), spare);
  } else {
    impl_->connectionLimit = static_cast<std::size_t>(o.maxConnections);
  }

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(o.host.c_str(), std::to_string(o.port).c_str(), &hints, &found) != 0) return port_ = -1;
  // Takes the first resolved address that can be both bound and listened on, and skips those that
  // fail.
  for (addrinfo* a = found; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 512) == 0) {
      sockaddr_storage ss{};
      socklen_t len = sizeof ss;
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
      port_ = ss.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
      impl_->listenFd = fd;
      break;
    }
    ::close(fd);
  }
  ::freeaddrinfo(found);
  if (impl_->listenFd < 0) port_ = -1;
  return port_;
}

// Runs the poller on the calling thread until stop(). Returns false at once when bind() has not
// succeeded or stop() was already called; as stopping is never reset, a stopped server can't be
// started again.
bool Server::serve() {
  auto& s = *impl_;
  if (s.listenFd < 0 || s.wakeFd < 0 || s.stopping) return false;
  s.epollFd = ::epoll_create1(EPOLL_CLOEXEC);
  if (s.epollFd < 0) return false;
  for (auto [fd, id] : {std::pair{s.listenFd, kListenId}, std::pair{s.wakeFd, kWakeId}}) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = id;
    ::epoll_ctl(s.epollFd, EPOLL_CTL_ADD, fd, &ev);
  }
  // At least one thread, because with none the queued requests would never be answered.
  s.workers = std::make_unique<httplib::ThreadPool>(static_cast<size_t>(std::max(1, s.options.threads)));
  s.serving = true;
  s.loop();
  // Requests already with a worker finish; their answers are dropped with the connections.
  s.workers->shutdown();
  // Closes the descriptors directly, since Impl::close() would erase from the map during the walk.
  // It comes after the shutdown, when no job is left to report a result.
  for (auto& [id, c] : s.conns) ::close(c->fd);
  s.conns.clear();
  s.perAddress.clear();
  s.serving = false;
  return true;
}

// May be called from another thread: it sets an atomic flag and writes to wakeFd, which ends the
// poller's wait at once rather than at its timeout.
void Server::stop() {
  impl_->stopping = true;
  const std::uint64_t one = 1;
  if (impl_->wakeFd >= 0) {
    [[maybe_unused]] auto n = ::write(impl_->wakeFd, &one, sizeof one);
  }
}

// Turns false as soon as stop() is called, even while serve() is still waiting for its workers.
bool Server::running() const { return impl_->serving && !impl_->stopping; }

}  // namespace qc::http
