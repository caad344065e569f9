#pragma once
// The HTTP server: binds, applies limits and hands every request to one dispatcher.
#include "http/types.h"

#include <functional>
#include <memory>
#include <string>

namespace qc::http {

struct ServerOptions {
  std::string host = "127.0.0.1";
  int port = 0;
  int threads = 64;                       // an open keep-alive connection holds a thread
  std::size_t maxPayload = 16 << 20;      // hard cap; routes apply their own smaller limits
  int keepAliveSeconds = 2;
  int keepAliveMax = 100;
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
