#pragma once
// The registry of native operations the page may call, checked against the window's allow-list.
// Handlers answer through a Reply, now or later (from any thread, if the adapter allows it), so
// modules such as the updater can run long operations and push events to the page meanwhile.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "result.h"

namespace qc {

using Json = nlohmann::json;

// One answer to one call; the first ok/fail wins, later ones are ignored.
class Reply {
 public:
  using Sink = std::function<void(bool ok, Json valueOrMessage)>;
  explicit Reply(Sink sink) : state_(std::make_shared<State>(std::move(sink))) {}
  void ok(Json value = nullptr) const { finish(true, std::move(value)); }
  void fail(const std::string& message) const { finish(false, message); }
  bool done() const;

 private:
  struct State {
    explicit State(Sink s) : sink(std::move(s)) {}
    std::mutex mu;
    bool done = false;
    Sink sink;
  };
  void finish(bool ok, Json v) const;
  std::shared_ptr<State> state_;
};

using AsyncHandler = std::function<void(const Json& args, Reply reply)>;
using SyncHandler = std::function<Result<Json>(const Json& args)>;
using EventSink = std::function<void(const std::string& event, const Json& payload)>;

class Bridge {
 public:
  // The window's permission set: the operations the interface may call.
  static const std::set<std::string>& defaultAllowList();

  Bridge() : allowed_(defaultAllowList()) {}
  explicit Bridge(std::set<std::string> allowList) : allowed_(std::move(allowList)) {}

  void allow(const std::string& op) { allowed_.insert(op); }
  bool allowed(const std::string& op) const { return allowed_.count(op) != 0; }

  // Registration fails for a name registered twice.
  Status add(const std::string& op, AsyncHandler handler);
  Status addSync(const std::string& op, SyncHandler handler);
  bool has(const std::string& op) const { return handlers_.count(op) != 0; }

  // Parses a page message {op, args} and runs the handler, or rejects.
  void dispatch(const Json& message, Reply reply) const;
  void call(const std::string& op, const Json& args, Reply reply) const;

  // Host -> page events; delivered once an event sink is attached.
  void setEventSink(EventSink sink) { sink_ = std::move(sink); }
  void emit(const std::string& event, const Json& payload) const {
    if (sink_) sink_(event, payload);
  }

 private:
  std::set<std::string> allowed_;
  std::map<std::string, AsyncHandler> handlers_;
  EventSink sink_;
};

// Reads an integer field of the arguments, with the operation's own error text.
Result<int> intArg(const Json& args, const char* key, int min, int max);
Result<bool> boolArg(const Json& args, const char* key);
Result<std::string> stringArg(const Json& args, const char* key);

}  // namespace qc
