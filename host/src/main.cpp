// qingchuan-workbench: the desktop host.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bridge.h"
#include "config.h"
#include "embedded.h"
#include "forward.h"
#include "host_ops.h"
#include "scheme.h"
#include "webview.h"
#include "window.h"

namespace {

// Returns 1 so that main can leave with `return fatal(...)`. The message goes to stderr, which
// keeps stdout for the help, version and self-test lines.
int fatal(const std::string& message) {
  std::fprintf(stderr, "qingchuan-workbench: %s\n", message.c_str());
  return 1;
}

// Missing parents are created too, with mode 0700, so only the user can enter them. A directory
// that already exists counts as success and keeps its mode.
bool makeDirs(const std::string& dir) { return g_mkdir_with_parents(dir.c_str(), 0700) == 0; }

// State shared between main and the GLib callbacks, which get its raw address; it must therefore
// outlive the loop. Exit codes set through it are 0 or 1 for the self-test verdict, 3 for a
// timeout and 4 for a lost web process during a self-test.
struct Run {
  GMainLoop* loop = nullptr;
  int exitCode = 0;
  bool reported = false;
  bool hold = false;
  // Callers that only want to stop pass the current exitCode, so a verdict already stored is kept.
  void quit(int code) {
    exitCode = code;
    g_main_loop_quit(loop);
  }
};

// The self-test page reports its checks here; the harness reads these lines.
qc::Status registerSelftest(qc::Bridge& bridge, Run& run) {
  bridge.allow("test.report");
  bridge.allow("test.emit");
  auto s = bridge.addSync("test.emit", [&bridge](const qc::Json& a) -> qc::Result<qc::Json> {
    bridge.emit(a.value("event", std::string("test")), a.value("payload", qc::Json(nullptr)));
    return qc::Json(nullptr);
  });
  if (!s) return s;
  return bridge.addSync("test.report", [&run](const qc::Json& a) -> qc::Result<qc::Json> {
    // A malformed report is answered with an error and leaves `reported` false, so the run does
    // not count as finished.
    if (!a.contains("results") || !a["results"].is_array()) return qc::Error{"missing results"};
    int passed = 0, failed = 0;
    for (auto& r : a["results"]) {
      bool ok = r.value("ok", false);
      std::string name = r.value("name", std::string("?"));
      // A string detail is printed bare and any other non-null value as its JSON text; a missing
      // or null one also drops the ": " separator.
      std::string detail = r.contains("detail") && !r["detail"].is_null()
                               ? (r["detail"].is_string() ? r["detail"].get<std::string>() : r["detail"].dump())
                               : std::string();
      std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : ": ", detail.c_str());
      (ok ? passed : failed)++;
    }
    std::printf("selftest: %d passed, %d failed\n", passed, failed);
    // Output to a pipe is block-buffered, so without the flush a harness waiting for the summary
    // could see nothing while the program is held open.
    std::fflush(stdout);
    run.reported = true;
    // An empty report is a failure: 3 passed and 0 failed gives 0, but 0 passed and 0 failed gives
    // 1.
    run.exitCode = (failed == 0 && passed > 0) ? 0 : 1;
    // Quit after this answer has gone back to the page; with --hold the harness ends the program.
    if (!run.hold)
      g_idle_add_full(G_PRIORITY_LOW, [](gpointer p) -> gboolean {
        static_cast<Run*>(p)->quit(static_cast<Run*>(p)->exitCode);
        return G_SOURCE_REMOVE;
      }, &run, nullptr);
    return qc::Json(nullptr);
  });
}

// Offers GTK several sizes to choose from. An icon that is missing or cannot be decoded is
// skipped, and with none left the default stays untouched.
void setWindowIcons(const qc::Resources& icons) {
  GList* list = nullptr;
  for (const char* name : {"32x32.png", "128x128.png", "256x256.png"}) {
    std::string png = icons.text(name);
    if (png.empty()) continue;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The loader must be closed before its pixbuf is complete. The loader owns that pixbuf, so the
    // list takes its own reference before the loader is released.
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr))
      if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) list = g_list_append(list, g_object_ref(p));
    g_object_unref(loader);
  }
  if (list) gtk_window_set_default_icon_list(list);
  // GTK keeps its own copy of the list, so the references taken above are dropped here.
  g_list_free_full(list, g_object_unref);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Copied before gtk_init_check, which may remove options from argv; the restart operation needs
  // the complete original command line.
  std::vector<std::string> fullArgv(argv, argv + argc);
  // A variable that is set but empty is passed on as an empty string, distinct from one that is
  // unset.
  auto parsed = qc::parseConfig(args, [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  if (!parsed) return fatal(parsed.error());
  qc::Config config = *parsed;
  auto id = qc::appIdentity();
  // Help and version are answered before GTK starts, so both work without a display.
  if (config.showHelp) {
    std::fputs(qc::usageText().c_str(), stdout);
    return 0;
  }
  if (config.showVersion) {
    std::printf("%s %s\n", id.name.c_str(), id.version.c_str());
    return 0;
  }

  // The DMA-BUF renderer fails on many virtual and older GPUs; the user's own choice wins.
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  g_set_prgname("qingchuan-workbench");
  g_set_application_name(id.name.c_str());

  // 1. The application, with the operating-system information service.
  if (!gtk_init_check(&argc, &argv)) return fatal("运行应用失败：无法打开图形显示（DISPLAY 未设置？）");
  qc::Resources icons(qc::embedded::icons);
  setWindowIcons(icons);
  qc::Bridge bridge;
  if (auto s = qc::registerAppInfo(bridge); !s) return fatal("启动失败：" + s.error());

  // 2. Configuration (above) and the embedded resources.
  if (!makeDirs(config.dataDir) || !makeDirs(config.cacheDir))
    return fatal("无法创建数据目录：" + config.dataDir);
  // The scheme handler keeps a reference to `ui` and a pointer to `selftestPages`, so these tables
  // must stay alive until it is destroyed.
  qc::Resources ui(qc::embedded::ui);
  qc::Resources scripts(qc::embedded::scripts);
  qc::Resources selftestPages(qc::embedded::selftest);
  // index.html is also the fallback for unmatched request paths, so its absence is reported before
  // any window is made.
  if (!ui.find("index.html")) return fatal("内置界面缺少 index.html");

  Run run;
  run.hold = config.hold;
  run.loop = g_main_loop_new(nullptr, FALSE);

  // 3. Setup: the updater, the process service, the link opener. Any failure ends the start-up here.
  for (auto s : {qc::registerUpdater(bridge, config), qc::registerProcess(bridge, fullArgv),
                 qc::registerOpener(bridge, config)})
    if (!s) return fatal("启动失败：" + s.error());
  if (config.selftest)
    if (auto s = registerSelftest(bridge, run); !s) return fatal("启动失败：" + s.error());

  // 4. The window `main`, hidden, loading the entry document.
  auto forwarder = std::make_shared<qc::Forwarder>(config.serviceUrl, config.dataDir + "/cookies.txt",
                                                   std::chrono::seconds(config.forwardTimeoutSeconds));
  // Outside a self-test the pointer is null, and self-test paths are then resolved against the
  // interface like any other path.
  auto scheme = std::make_unique<qc::SchemeHandler>(ui, config.selftest ? &selftestPages : nullptr, forwarder);
  auto view = std::make_unique<qc::WebView>(config, bridge, scripts);
  // Must come before the first load below, so that the context already knows the scheme.
  scheme->registerOn(view->context());
  auto window = std::make_unique<qc::MainWindow>(id.name, view->widget());
  if (auto s = window->registerOps(bridge); !s) return fatal("启动失败：" + s.error());

  // Returning TRUE keeps GTK from destroying the window itself; the loop ends first and
  // window.reset() below does the teardown.
  g_signal_connect(window->gtk(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer p) -> gboolean {
                     static_cast<Run*>(p)->quit(static_cast<Run*>(p)->exitCode);
                     return TRUE;
                   }),
                   &run);
  // A lost web process can never deliver a report, so a self-test ends with 4; in normal use the
  // start page is loaded again.
  view->onWebProcessGone = [&run, &config, &view] {
    if (config.selftest) run.quit(4);
    else view->load(config.startUrl);
  };
  // GLib runs this from the main loop and not inside the signal handler, so it may call ordinary
  // functions such as quit.
  auto onSignal = +[](gpointer p) -> gboolean {
    static_cast<Run*>(p)->quit(static_cast<Run*>(p)->exitCode);
    return G_SOURCE_REMOVE;
  };
  g_unix_signal_add(SIGTERM, onSignal, &run);
  g_unix_signal_add(SIGINT, onSignal, &run);
  // Zero or a negative value means no limit. Without a report the limit ends the run with 3; after
  // one, as with --hold, it ends with the verdict's code.
  if (config.timeoutSeconds > 0)
    g_timeout_add_seconds(static_cast<guint>(config.timeoutSeconds), +[](gpointer p) -> gboolean {
      auto* r = static_cast<Run*>(p);
      if (!r->reported) {
        std::fprintf(stderr, "qingchuan-workbench: timed out\n");
        r->quit(3);
      } else {
        r->quit(r->exitCode);
      }
      return G_SOURCE_REMOVE;
    }, &run);

  view->load(config.startUrl);

  // 5. The event loop.
  g_main_loop_run(run.loop);

  // Torn down in reverse order of creation: the window holds the view's widget, and the view's
  // context holds a raw pointer to the scheme handler.
  window.reset();
  view.reset();
  scheme.reset();
  g_main_loop_unref(run.loop);
  // Closing the window or a signal before the report leaves exitCode at 0, which would look like a
  // pass; codes 3 and 4 are kept.
  if (config.selftest && !run.reported && run.exitCode == 0) run.exitCode = 1;
  return run.exitCode;
}
