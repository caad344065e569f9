// The updater's operations and the process restart.
//
// `updater.check` and `updater.downloadAndInstall` run on worker threads: a feed or a package may take
// long, and the window must keep drawing. Answers go back through their Reply (which finishes on the
// main loop itself); download events are queued to the main loop in order, so the page sees
// "started", every "progress" and "finished" before the call resolves.
#include <glib.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <qc_updater/install.h>
#include <qc_updater/updater.h>

#include "host_ops.h"

namespace qc {

namespace {

namespace up = qc::updater;

struct UpdaterState {
  std::optional<up::Updater> updater;
  std::string unavailable;  // why there is no updater (a setting is missing or wrong)
  Bridge* bridge = nullptr;

  std::mutex mu;
  std::optional<up::Release> offered;  // the release of the last successful check

  std::atomic<bool> installing{false};
  std::atomic<bool> stopping{false};  // the program is ending: stop downloads, drop events
};

// Owned by the registered handlers: when the bridge goes away at exit, running work is told to stop.
struct StopOnRelease {
  explicit StopOnRelease(std::shared_ptr<UpdaterState> s) : state(std::move(s)) {}
  StopOnRelease(const StopOnRelease&) = delete;
  StopOnRelease& operator=(const StopOnRelease&) = delete;
  ~StopOnRelease() { state->stopping = true; }
  std::shared_ptr<UpdaterState> state;
};

// Queues an event for the page on the main loop, unless the program is ending by then.
void postEvent(const std::shared_ptr<UpdaterState>& state, Json payload) {
  struct Pending {
    std::shared_ptr<UpdaterState> state;
    Json payload;
  };
  auto* p = new Pending{state, std::move(payload)};
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* e = static_cast<Pending*>(data);
        if (!e->state->stopping) e->state->bridge->emit("updater.progress", e->payload);
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer data) { delete static_cast<Pending*>(data); });
}

// Clears the installing flag however the worker ends.
struct InstallingGuard {
  std::atomic<bool>& flag;
  ~InstallingGuard() { flag = false; }
};

}  // namespace

Status registerUpdater(Bridge& bridge, const Config& config) {
  auto state = std::make_shared<UpdaterState>();
  state->bridge = &bridge;
  up::UpdaterConfig uc;
  uc.endpoint = config.updateEndpoint;
  uc.publicKey = config.updatePubkey;
  uc.currentVersion = appIdentity().version;
  if (config.updatePubkey.empty()) {
    state->unavailable = "未配置更新公钥，无法检查更新";
  } else if (auto made = up::Updater::create(std::move(uc)); made) {
    state->updater.emplace(std::move(*made));
  } else {
    // A wrong setting must not stop the program; the interface shows the check as failed.
    state->unavailable = made.error().message;
    std::fprintf(stderr, "qingchuan-workbench: updater unavailable: %s\n", state->unavailable.c_str());
  }
  auto owner = std::make_shared<StopOnRelease>(state);

  auto s = bridge.add("updater.check", [owner](const Json&, Reply reply) {
    auto st = owner->state;
    if (!st->updater) return reply.fail(st->unavailable);
    if (st->installing) return reply.fail("正在安装更新，请稍后再检查");
    std::thread([st, reply] {
      auto found = st->updater->check();
      if (!found) return reply.fail(found.error().message);
      std::lock_guard lock(st->mu);
      st->offered = *found;
      reply.ok(*found ? up::toJson(**found) : Json(nullptr));
    }).detach();
  });
  if (!s) return s;

  s = bridge.add("updater.downloadAndInstall", [owner](const Json&, Reply reply) {
    auto st = owner->state;
    if (!st->updater) return reply.fail(st->unavailable);
    std::optional<up::Release> release;
    {
      std::lock_guard lock(st->mu);
      release = st->offered;
    }
    if (!release) return reply.fail("没有可安装的更新，请先检查更新");
    if (!release->installable) return reply.fail(release->reason);
    if (st->installing.exchange(true)) return reply.fail("更新正在安装中");
    std::thread([st, reply, release = std::move(*release)] {
      InstallingGuard guard{st->installing};
      up::DownloadEvents events;
      events.started = [st](std::optional<std::uint64_t> length) {
        postEvent(st, {{"phase", "started"}, {"contentLength", length ? Json(*length) : Json(nullptr)}});
      };
      events.progress = [st](std::size_t chunk) { postEvent(st, {{"phase", "progress"}, {"chunkLength", chunk}}); };
      events.finished = [st] { postEvent(st, {{"phase", "finished"}}); };
      auto done = st->updater->downloadAndInstall(release, events, &st->stopping);
      if (!done) {
        std::fprintf(stderr, "qingchuan-workbench: update failed: %s\n", done.error().message.c_str());
        return reply.fail(done.error().message);
      }
      reply.ok(nullptr);
    }).detach();
  });
  if (!s) return s;

  // Kept for the permission set; update objects are not handed out as native resources here.
  return bridge.addSync("resources.release", [](const Json& args) -> Result<Json> {
    if (!args.contains("rid") || !args["rid"].is_number_integer()) return Error{"missing number argument: rid"};
    return Json(nullptr);
  });
}

Status registerProcess(Bridge& bridge, const std::vector<std::string>& argv) {
  // Read once at start: after an update has replaced the file, /proc/self/exe names the old, unlinked
  // image, while this path names the new program.
  auto exe = up::runningExecutable();
  std::string path = exe ? exe->string() : std::string("/proc/self/exe");
  return bridge.addSync("process.restart", [path, argv](const Json&) -> Result<Json> {
    std::fflush(nullptr);
    auto err = up::restartInto(path, argv);
    return Error{err.message};
  });
}

}  // namespace qc
