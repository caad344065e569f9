#include "testctl/routes.h"

#include "util/clock.h"

namespace qc::testctl {

using app::Call;
using http::json;
using http::Response;
namespace body = http::body;

app::Module module() {
  app::Module m;
  m.name = "testctl";
  m.testRoutes = [](app::Api& api) {
    const app::RouteOptions open{.auth = false};
    api.post("/reset", open, [](Call& c) {
      c.app().resetToDemo();
      return Response::noContent();
    });
    api.post("/clock", open, [](Call& c) {
      const json& b = body::object(c.body());
      auto& clock = c.app().clock();
      if (b.contains("now")) {
        if (b["now"].is_null()) {
          clock.useReal();
        } else {
          auto t = util::parseIsoTime(body::str(b, "now"));
          if (!t) throw http::invalidField("now", "时间格式应为 ISO 8601，例如 2026-12-20T10:00:00Z");
          clock.set(*t);
        }
      }
      if (b.contains("advanceSeconds")) clock.advance(body::integer(b, "advanceSeconds"));
      // What became due by the move has run when the move is answered.
      const auto ran = c.app().jobs().runDue();
      return Response::ok({{"now", util::isoTime(clock.now())}, {"ran", ran}});
    });
    // { paused }: a paused ticker runs nothing by itself; clock moves still run what became due.
    api.post("/jobs", open, [](Call& c) {
      const json& b = body::object(c.body());
      auto& jobs = c.app().jobs();
      if (b.contains("paused")) jobs.setPaused(body::boolean(b, "paused"));
      return Response::ok({{"paused", jobs.paused()}, {"jobs", jobs.names()}});
    });
    // { path, method?, count = 1, mode, status, stallMs }: the next `count` calls of the path
    //   "fail":  answer `status` (500) at once, nothing handled;
    //   "stall": wait `stallMs` (35000, ended early by DELETE /faults), then handle normally;
    //   "lose":  handle and commit the call, then answer `status` (502) in place of its answer,
    //            so a retry with the same Idempotency-Key shows whether the write happened once.
    api.post("/faults", open, [](Call& c) {
      const json& b = body::object(c.body());
      Fault f;
      f.path = body::str(b, "path");
      f.method = body::optStr(b, "method").value_or("");
      f.remaining = static_cast<int>(body::integer(b, "count", 1));
      const std::string mode = body::optStr(b, "mode").value_or("fail");
      if (mode != "fail" && mode != "stall" && mode != "lose")
        throw http::invalidField("mode", "mode 只能是 fail、stall 或 lose");
      f.stall = mode == "stall";
      f.lose = mode == "lose";
      f.status = static_cast<int>(body::integer(b, "status", f.lose ? 502 : 500));
      f.stallMs = static_cast<int>(body::integer(b, "stallMs", 35000));
      if (f.remaining < 1 || f.status < 400 || f.status > 599 || f.stallMs < 0)
        throw http::invalidField("count", "count 至少为 1，status 在 400–599 之间");
      c.app().controls().addFault(f);
      return Response::noContent();
    });
    api.del("/faults", open, [](Call& c) {
      c.app().controls().clearFaults();
      return Response::noContent();
    });
    api.get("/counters", open, [](Call& c) {
      json counts = json::object();
      for (auto& [k, v] : c.app().controls().counters()) counts[k] = v;
      return Response::ok({{"counts", counts}});
    });
    api.del("/counters", open, [](Call& c) {
      c.app().controls().clearCounters();
      return Response::noContent();
    });
  };
  return m;
}

}  // namespace qc::testctl
