/*
 * Sends API requests to the service with libcurl and returns status, headers and body. Each call
 * gets its own easy handle, while one share object holds the cookies, so a cookie set by one
 * answer goes out with later requests. The jar file is read at construction and written after a
 * call whose answer carried a Set-Cookie header. An HTTP error status is a normal result; an Error
 * means a refused path or a failed transfer.
 */
#include "forward.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace qc {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool inList(std::string_view name, std::initializer_list<std::string_view> list) {
  auto n = lower(name);
  return std::find(list.begin(), list.end(), n) != list.end();
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return std::string(s);
}

struct Collect {
  ForwardResponse resp;
  bool sawCookie = false;
};

// curl calls this once per header line, with text that is not null-terminated, and aborts the
// transfer if the return value is not size * n. "HTTP/1.1 404 Not Found" gives the reason "Not
// Found"; a status line that ends with the code gives an empty one.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* c = static_cast<Collect*>(user);
  std::string_view line(data, size * n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line (after 100 Continue, say) starts the header set again.
    c->resp.headers.clear();
    auto sp = line.find(' ');
    if (sp != std::string_view::npos) {
      auto rest = line.substr(sp + 1);
      auto sp2 = rest.find(' ');
      c->resp.reason = sp2 == std::string_view::npos ? std::string() : trim(rest.substr(sp2 + 1));
    }
    return size * n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  auto name = trim(line.substr(0, colon));
  auto value = trim(line.substr(colon + 1));
  // Noted before the filter below drops the header, since forward() uses it to decide whether to
  // save the jar.
  if (inList(name, {"set-cookie", "set-cookie2"})) c->sawCookie = true;
  if (!dropResponseHeader(name)) c->resp.headers.emplace_back(std::move(name), std::move(value));
  return size * n;
}

size_t onBody(char* data, size_t size, size_t n, void* user) {
  static_cast<Collect*>(user)->resp.body.append(data, size * n);
  return size * n;
}

}  // namespace

// State common to all handles of one Forwarder, with one mutex per kind of shared data. curl keeps
// its address as user data, so the object must not move, and the handles must be gone before the
// share is cleaned up.
struct Forwarder::Shared {
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Shared() {
    share = curl_share_init();
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
      static_cast<Shared*>(u)->locks[d].lock();
    });
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, +[](CURL*, curl_lock_data d, void* u) {
      static_cast<Shared*>(u)->locks[d].unlock();
    });
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  }
  ~Shared() { curl_share_cleanup(share); }

  Easy handle() const {
    Easy h(curl_easy_init());
    curl_easy_setopt(h.get(), CURLOPT_SHARE, share);
    curl_easy_setopt(h.get(), CURLOPT_COOKIEFILE, "");  // cookie engine on, no file of curl's own
    return h;
  }
};

bool isApiPath(std::string_view path) { return path == "/api/v1" || path.rfind("/api/v1/", 0) == 0; }

bool dropRequestHeader(std::string_view name) {
  return inList(name, {"connection", "keep-alive", "proxy-connection", "proxy-authorization", "transfer-encoding",
                       "te", "trailer", "upgrade", "host", "content-length", "cookie", "cookie2", "origin",
                       "referer", "accept-encoding", "expect"});
}

// curl hands over the body already decoded, so the service's Content-Encoding and Content-Length
// would no longer describe it.
bool dropResponseHeader(std::string_view name) {
  return inList(name, {"set-cookie", "set-cookie2", "connection", "keep-alive", "proxy-connection",
                       "proxy-authenticate", "transfer-encoding", "te", "trailer", "upgrade", "content-encoding",
                       "content-length"});
}

Forwarder::Forwarder(std::string baseUrl, std::string jarFile, std::chrono::seconds timeout)
    : base_(std::move(baseUrl)), jarFile_(std::move(jarFile)), timeout_(timeout) {
  globalInit();
  while (!base_.empty() && base_.back() == '/') base_.pop_back();
  shared_ = std::make_unique<Shared>();
  loadJar();
}

// Defined here because unique_ptr needs the complete Shared type to destroy it.
Forwarder::~Forwarder() = default;

void Forwarder::loadJar() {
  if (jarFile_.empty()) return;
  std::ifstream in(jarFile_);
  if (!in) return;
  auto h = shared_->handle();
  std::string line;
  while (std::getline(in, line)) {
    // In curl's cookie format "#HttpOnly_" begins a real cookie, not a comment. Skipping such
    // lines would lose those cookies at the next start.
    if (line.empty() || (line[0] == '#' && line.rfind("#HttpOnly_", 0) != 0)) continue;
    curl_easy_setopt(h.get(), CURLOPT_COOKIELIST, line.c_str());
  }
}

Status Forwarder::saveJar() {
  if (jarFile_.empty()) return okStatus();
  // Saves share one temporary file name, so they must run one at a time.
  std::lock_guard lock(saveMu_);
  auto h = shared_->handle();
  curl_slist* raw = nullptr;
  if (curl_easy_getinfo(h.get(), CURLINFO_COOKIELIST, &raw) != CURLE_OK) return Error{"读取 Cookie 失败"};
  Slist list(raw);
  std::string content = "# Netscape HTTP Cookie File\n";
  for (auto* p = list.get(); p; p = p->next) content += std::string(p->data) + "\n";

  std::string tmp = jarFile_ + ".tmp";
  // The mode given to open counts only when the file is created; the fchmod below also tightens a
  // leftover file.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Error{"无法写入 Cookie 文件：" + tmp};
  ::fchmod(fd, 0600);
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  // Synced before the rename, so the jar is replaced only by content already flushed. A short
  // write or a failed sync leaves the old jar in place.
  ok = ::fsync(fd) == 0 && ok;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), jarFile_.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return Error{"无法写入 Cookie 文件：" + jarFile_};
  }
  return okStatus();
}

Result<ForwardResponse> Forwarder::forward(const ForwardRequest& req) {
  if (!isApiPath(req.target.substr(0, req.target.find('?')))) return Error{"不是服务接口路径：" + req.target};
  auto h = shared_->handle();
  CURL* c = h.get();
  std::string url = base_ + req.target;
  Collect col;

  curl_slist* raw = nullptr;
  bool hasContentType = false;
  for (auto& [name, value] : req.headers) {
    if (dropRequestHeader(name)) continue;
    // A line break, or a colon in the name, would change which headers are sent, so such a pair is
    // skipped.
    if (name.find_first_of("\r\n:") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      continue;
    if (lower(name) == "content-type") hasContentType = true;
    raw = curl_slist_append(raw, (name + ": " + value).c_str());
  }
  // Stops curl from adding "Expect: 100-continue" to larger bodies and waiting for the go-ahead.
  raw = curl_slist_append(raw, "Expect:");
  if (!hasContentType) raw = curl_slist_append(raw, "Content-Type:");  // curl would add a form type itself
  // curl keeps the pointer, not a copy, so the list has to outlive curl_easy_perform.
  Slist headers(raw);

  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  // The empty string offers every encoding this curl can decode and has the body decoded on
  // arrival.
  curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  // The total time has no limit: a slow body may take longer than the timeout as long as data
  // keeps coming.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_.count()));
  // "No answer within the timeout": nothing moved for that long ends the call.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_.count()));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &col);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &col);

  std::string method = req.method.empty() ? "GET" : req.method;
  for (auto& ch : method) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  if (method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (method != "GET" || !req.body.empty()) {
    // The explicit size lets a body containing zero bytes go out whole. curl does not copy
    // req.body, so it must live until the call ends. POSTFIELDS selects POST and CUSTOMREQUEST
    // then sets the real method, so an empty DELETE is sent as DELETE with length 0.
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    // A cookie can arrive before the transfer breaks off, so the jar is saved on failure as well.
    if (col.sawCookie) saveJar();
    return Error{std::string("无法连接服务（") + base_ + "）：" + curl_easy_strerror(rc)};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  col.resp.status = static_cast<int>(status);
  if (col.sawCookie) saveJar();
  return std::move(col.resp);
}

}  // namespace qc
