// A tiny HTTP/1.1 server on 127.0.0.1 for the tests: fixed answers per path, with the faults a
// download can meet (no length, cut off mid-body).
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace qc::updater::test {

struct Answer {
  int status = 200;
  std::string body;
  bool sendLength = true;                 // else the body ends when the connection closes
  std::size_t cutAfter = std::string::npos;  // close after this many body bytes
  std::string headers;                       // extra header lines, each ending "\r\n"
};

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  void set(const std::string& path, Answer answer);
  std::string url(const std::string& path) const;
  int hits(const std::string& path) const;

 private:
  void run();
  void serve(int client);

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mu_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, int> hits_;
  std::thread thread_;
};

}  // namespace qc::updater::test
