#include "http/server.h"

#include <httplib.h>
#include <sys/socket.h>

#include <iostream>

#include "util/encoding.h"

namespace qc::http {

namespace {

struct LibServer : httplib::Server {
  socket_t socket() const { return svr_sock_; }
};

void writeOut(const Response& from, httplib::Response& to, const std::string& requestId) {
  to.status = from.status;
  to.headers.clear();
  for (auto& [k, v] : from.headers) to.headers.emplace(k, v);
  to.set_header("X-Request-Id", requestId);
  to.set_header("X-Content-Type-Options", "nosniff");
  const std::string type = from.contentType.empty() ? "application/octet-stream" : from.contentType;
  if (from.status == 204 || from.status == 304) {
    to.body.clear();
  } else if (!from.header("Content-Encoding").empty()) {
    // Already compressed (stored static files): a provider keeps the library from compressing again.
    auto body = std::make_shared<std::string>(from.body);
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

}  // namespace

std::string newRequestId() { return "req_" + util::randomHex(12); }

struct Server::Impl {
  ServerOptions options;
  Dispatcher dispatcher;
  LibServer svr;
};

Server::Server(ServerOptions options, Dispatcher dispatcher) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->dispatcher = std::move(dispatcher);
  auto& svr = impl_->svr;
  const int threads = impl_->options.threads;
  svr.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  svr.set_payload_max_length(impl_->options.maxPayload);
  svr.set_keep_alive_max_count(static_cast<size_t>(impl_->options.keepAliveMax));
  svr.set_keep_alive_timeout(impl_->options.keepAliveSeconds);
  svr.set_tcp_nodelay(true);
  svr.set_read_timeout(10, 0);
  svr.set_write_timeout(10, 0);

  // Chunked bodies would bypass the body limit: ask for a length instead.
  svr.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (req.has_header("Transfer-Encoding")) {
      writeError(res, 411, "LENGTH_REQUIRED", "请求需要携带 Content-Length，请勿使用分块传输");
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Never let an exception's text reach the answer.
  svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
    try {
      if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
      std::cerr << "unhandled error on " << req.method << " " << req.path << ": " << e.what() << std::endl;
    } catch (...) {
      std::cerr << "unhandled error on " << req.method << " " << req.path << std::endl;
    }
    writeError(res, 500, "INTERNAL_ERROR", "服务内部错误，请稍后重试");
  });

  // The library's own refusals (bad request line, body over the cap, …) get the JSON envelope.
  svr.set_error_handler(httplib::Server::HandlerWithResponse(
      [](const httplib::Request&, httplib::Response& res) {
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

  auto handler = [this](const httplib::Request& in, httplib::Response& out) {
    Request r;
    r.method = in.method;
    r.path = in.path;
    for (auto& [k, v] : in.headers) r.headers.emplace(k, v);
    for (auto& [k, v] : in.params) r.query.emplace(k, v);
    r.body = in.body;
    r.remoteAddr = in.remote_addr;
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
  };
  const std::string any = ".*";
  svr.Get(any, handler);
  svr.Post(any, httplib::Server::Handler(handler));
  svr.Put(any, httplib::Server::Handler(handler));
  svr.Patch(any, httplib::Server::Handler(handler));
  svr.Delete(any, httplib::Server::Handler(handler));
  svr.Options(any, handler);
}

Server::~Server() { stop(); }

int Server::bind() {
  auto& svr = impl_->svr;
  if (impl_->options.port == 0) {
    port_ = svr.bind_to_any_port(impl_->options.host);
  } else {
    port_ = svr.bind_to_port(impl_->options.host, impl_->options.port) ? impl_->options.port : -1;
  }
  if (port_ > 0) ::listen(svr.socket(), 256);  // the library's backlog of 5 stalls bursts of connects
  return port_;
}

bool Server::serve() { return impl_->svr.listen_after_bind(); }
void Server::stop() {
  if (impl_->svr.is_running()) impl_->svr.stop();
}
bool Server::running() const { return impl_->svr.is_running(); }

}  // namespace qc::http
