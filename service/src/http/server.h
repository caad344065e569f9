#pragma once
// The HTTP server. One poller thread owns every socket: it accepts, reads each request head and
// body under overall deadlines, caps connections per client address and writes the answers; only
// complete requests reach the workers, which parse and route them with the HTTP library. A slow or
// silent client therefore costs a socket, never a worker.
#include "http/types.h"

#include <functional>
#include <memory>
#include <string>

namespace qc::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  int threads = 64;                    // workers run handlers only, so this is far above an office's need
  std::size_t maxPayload = 16 << 20;   // hard cap; routes apply their own smaller limits
  int keepAliveSeconds = 2;            // an idle keep-alive connection is closed after this
  int keepAliveMax = 100;
  int headSeconds = 10;                // the whole request head, from its first byte
  int bodySeconds = 30;                // the whole body, plus the time bodyBytesPerSecond gives its size
  std::size_t bodyBytesPerSecond = 64 << 10;
  int writeSeconds = 60;               // the whole answer must be taken within this
  std::size_t maxHead = 64 << 10;
  int connectionsPerAddress = 64;
  int maxConnections = 4096;           // also kept below the process's open-file limit
  // Runs on a worker once no request has come for idleSeconds (again after the next request).
  std::function<void()> onIdle;
  int idleSeconds = 5;
};

using Dispatcher = std::function<Response(Request&)>;

std::string newRequestId();

class Server {
 public:
  Server(ServerOptions options, Dispatcher dispatcher);
  ~Server();
  // Binds the socket; returns the port, or -1 when binding failed.
  int bind();
  // Serves until stop(); blocks.
  bool serve();
  void stop();
  bool running() const;
  int port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = -1;
};

}  // namespace qc::http
