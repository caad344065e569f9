/*
 * Checks the bridge on its own, with no window or web view. Each test registers handlers,
 * dispatches a JSON message and reads the outcome from an Answer that records what the reply
 * delivered. Together they cover the order of refusal (allow list, registration, message shape),
 * the one-answer rule for replies, and events sent before and after a sink is attached.
 */
#include <gtest/gtest.h>

#include <thread>

#include "bridge.h"

namespace {

// Starts as not called, so a reply that never came differs from a refusal. The callback writes
// through a pointer to this object, which must therefore outlive every copy of the reply.
struct Answer {
  bool called = false, ok = false;
  qc::Json value;
  qc::Reply reply() {
    return qc::Reply([this](bool k, qc::Json v) {
      called = true;
      ok = k;
      value = std::move(v);
    });
  }
};

// Samples names on both sides of the list and does not compare the whole set, so a newly allowed
// operation needs its own entry here.
TEST(Bridge, AllowListIsThePermissionSet) {
  const auto& allowed = qc::Bridge::defaultAllowList();
  for (const char* op : {"window.setSize", "window.maximize", "window.startDragging", "window.isMaximizable",
                         "app.version", "os.platform", "opener.open", "updater.check",
                         "updater.downloadAndInstall", "process.restart", "resources.release"})
    EXPECT_TRUE(allowed.count(op)) << op;
  // Operations a window could have but this one is not granted.
  for (const char* op : {"process.exit", "window.close", "window.setTitle", "fs.readFile", "shell.execute",
                         "test.report", "window.setPosition"})
    EXPECT_FALSE(allowed.count(op)) << op;
}

TEST(Bridge, RefusesOperationsOutsideTheAllowListEvenWhenRegistered) {
  qc::Bridge bridge;
  bool ran = false;
  // Registration itself succeeds for a name outside the list; the refusal comes at dispatch,
  // before the handler can run.
  ASSERT_TRUE(bridge.addSync("process.exit", [&](const qc::Json&) -> qc::Result<qc::Json> {
    ran = true;
    return qc::Json(nullptr);
  }));
  Answer a;
  bridge.dispatch({{"op", "process.exit"}}, a.reply());
  EXPECT_TRUE(a.called);
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "operation not allowed: process.exit");
  EXPECT_FALSE(ran);
}

// The name is on the allow list but has no handler, and the different message tells this apart
// from a forbidden operation.
TEST(Bridge, AllowedButUnregisteredIsNotAvailable) {
  qc::Bridge bridge;
  Answer a;
  bridge.dispatch({{"op", "window.show"}}, a.reply());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "operation not available: window.show");
}

TEST(Bridge, MalformedMessagesReject) {
  qc::Bridge bridge;
  // The null value is also what the web view passes on when a message is not an object or does not
  // parse.
  for (const qc::Json& m : {qc::Json(), qc::Json("window.show"), qc::Json{{"op", 3}},
                            qc::Json{{"op", "app.name"}, {"args", "x"}}, qc::Json::array()}) {
    Answer a;
    bridge.dispatch(m, a.reply());
    EXPECT_TRUE(a.called && !a.ok) << m.dump();
  }
}

TEST(Bridge, SyncHandlersAnswerWithValueOrErrorAndArgsDefaultToObject) {
  qc::Bridge bridge;
  ASSERT_TRUE(bridge.addSync("window.setSize", [](const qc::Json& args) -> qc::Result<qc::Json> {
    auto w = qc::intArg(args, "width", 1, 10000);
    if (!w) return qc::Error{w.error()};
    return qc::Json(*w * 2);
  }));
  Answer good, missing, wrongType;
  // The width of 400 is doubled to 800, which shows that the handler's value reaches the reply.
  // The extra height is ignored.
  bridge.dispatch({{"op", "window.setSize"}, {"args", {{"width", 400}, {"height", 3}}}}, good.reply());
  // With no args member the handler still receives an object, so the error is about the missing
  // width and not the message's shape.
  bridge.dispatch({{"op", "window.setSize"}}, missing.reply());
  // A number written as a string is rejected, not converted.
  bridge.dispatch({{"op", "window.setSize"}, {"args", {{"width", "400"}}}}, wrongType.reply());
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.value, 800);
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "missing number argument: width");
  EXPECT_FALSE(wrongType.ok);
}

TEST(Bridge, AsyncHandlersReplyLaterFromAnotherThreadExactlyOnce) {
  qc::Bridge bridge;
  std::thread worker;
  ASSERT_TRUE(bridge.add("updater.check", [&](const qc::Json&, qc::Reply reply) {
    // The reply is copied into the thread because the handler returns before it is used.
    worker = std::thread([reply] {
      reply.ok(qc::Json{{"version", "0.2.0"}});
      reply.fail("too late");  // ignored
    });
  }));
  Answer a;
  bridge.dispatch({{"op", "updater.check"}}, a.reply());
  // The join makes the answer complete and visible before it is read, and a thread still joinable
  // at destruction would end the program. The late failure must have changed nothing, so ok stays
  // true.
  worker.join();
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.value["version"], "0.2.0");
}

// The exception must not leave dispatch, and its text has to survive in the error that the caller
// sees.
TEST(Bridge, ThrowingHandlerRejectsInsteadOfEscaping) {
  qc::Bridge bridge;
  ASSERT_TRUE(bridge.add("app.name", [](const qc::Json&, qc::Reply) { throw std::runtime_error("boom"); }));
  Answer a;
  bridge.dispatch({{"op", "app.name"}}, a.reply());
  EXPECT_FALSE(a.ok);
  EXPECT_NE(a.value.get<std::string>().find("boom"), std::string::npos);
}

// A second handler under the same name is an error, not a replacement, so MainWindow::registerOps
// fails when run twice on one bridge.
TEST(Bridge, DuplicateRegistrationFails) {
  qc::Bridge bridge;
  auto h = [](const qc::Json&) -> qc::Result<qc::Json> { return qc::Json(1); };
  EXPECT_TRUE(bridge.addSync("app.name", h));
  EXPECT_FALSE(bridge.addSync("app.name", h));
}

TEST(Bridge, EventsReachTheSinkOnceAttached) {
  qc::Bridge bridge;
  bridge.emit("updater.progress", {{"phase", "started"}});  // no sink yet: dropped
  std::vector<std::pair<std::string, qc::Json>> seen;
  bridge.setEventSink([&](const std::string& e, const qc::Json& p) { seen.emplace_back(e, p); });
  bridge.emit("updater.progress", {{"phase", "progress"}, {"chunkLength", 10}, {"contentLength", nullptr}});
  // Only the second event is seen, so events sent without a sink are lost and not queued for later
  // delivery.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, "updater.progress");
  EXPECT_EQ(seen[0].second["chunkLength"], 10);
}

}  // namespace
