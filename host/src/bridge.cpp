/*
 * Routes the page's named operations to registered handlers and gives each call at most one
 * answer. dispatch checks the message's shape, call checks the allow-list and finds the handler,
 * and the handler answers through a Reply whose copies share one state. Registration takes no
 * lock, so finish it before another thread dispatches. The argument helpers at the end return an
 * error text that a handler can pass on.
 */
#include "bridge.h"

namespace qc {

bool Reply::done() const {
  std::lock_guard lock(state_->mu);
  return state_->done;
}

// Marks the answer as given and takes the sink out under the lock, then runs it after the lock is
// released, so a sink that calls done() on the same Reply does not deadlock.
void Reply::finish(bool ok, Json v) const {
  Sink sink;
  {
    std::lock_guard lock(state_->mu);
    if (state_->done) return;
    state_->done = true;
    sink = std::move(state_->sink);
  }
  if (sink) sink(ok, std::move(v));
}

const std::set<std::string>& Bridge::defaultAllowList() {
  static const std::set<std::string> ops = {
      "window.unmaximize", "window.maximize", "window.toggleMaximize", "window.center", "window.show",
      "window.setMinSize", "window.setSize", "window.setResizable", "window.setMaximizable",
      "window.startDragging", "window.innerSize", "window.outerPosition", "window.isMaximized",
      "window.isVisible", "window.isResizable", "window.isMaximizable",
      "app.name", "app.version", "app.identifier",
      "os.platform", "os.arch", "os.locale",
      "opener.open",
      "updater.check", "updater.downloadAndInstall",
      "process.restart",
      "resources.release",
  };
  return ops;
}

Status Bridge::add(const std::string& op, AsyncHandler handler) {
  if (op.empty() || !handler) return Error{"无效的原生操作注册"};
  if (!handlers_.emplace(op, std::move(handler)).second) return Error{"原生操作重复注册：" + op};
  return okStatus();
}

Status Bridge::addSync(const std::string& op, SyncHandler handler) {
  // An empty function has to be caught here: wrapped in the lambda below, it would look like a
  // valid handler to add().
  if (!handler) return Error{"无效的原生操作注册"};
  return add(op, [h = std::move(handler)](const Json& args, Reply reply) {
    auto r = h(args);
    if (r) reply.ok(std::move(*r));
    else reply.fail(r.error());
  });
}

void Bridge::dispatch(const Json& message, Reply reply) const {
  if (!message.is_object() || !message.contains("op") || !message["op"].is_string()) {
    reply.fail("invalid message: expected { op, args }");
    return;
  }
  Json args = message.value("args", Json(nullptr));
  if (!args.is_null() && !args.is_object()) {
    reply.fail("invalid arguments: expected an object");
    return;
  }
  call(message["op"].get<std::string>(), args, std::move(reply));
}

void Bridge::call(const std::string& op, const Json& args, Reply reply) const {
  if (!allowed(op)) {
    reply.fail("operation not allowed: " + op);
    return;
  }
  auto it = handlers_.find(op);
  if (it == handlers_.end()) {
    reply.fail("operation not available: " + op);
    return;
  }
  try {
    // The handler gets a copy of the Reply, so the catch below can still answer. If the handler
    // answered before it threw, that failure is ignored.
    it->second(args.is_null() ? Json::object() : args, reply);
  } catch (const std::exception& e) {
    reply.fail(std::string("operation failed: ") + op + ": " + e.what());
  }
}

Result<int> intArg(const Json& args, const char* key, int min, int max) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_number())
    return Error{std::string("missing number argument: ") + key};
  // Read as a double so that a value like 1e12 is range-checked before the cast. The cast cuts the
  // fraction: 3.7 becomes 3.
  double v = args[key].get<double>();
  if (v < min || v > max) return Error{std::string("argument out of range: ") + key};
  return static_cast<int>(v);
}

Result<bool> boolArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean())
    return Error{std::string("missing boolean argument: ") + key};
  return args[key].get<bool>();
}

Result<std::string> stringArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string())
    return Error{std::string("missing string argument: ") + key};
  return args[key].get<std::string>();
}

}  // namespace qc
