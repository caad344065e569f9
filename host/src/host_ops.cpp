/*
 * Registers operations that report application and system facts and one that opens links, and
 * hands allowed links to the desktop through GIO.
 */
#include "host_ops.h"

#include <gio/gio.h>

#include <cstdio>

#include "glib_ptr.h"
#include "link_scope.h"
#include "os_info.h"

namespace qc {

Status registerAppInfo(Bridge& bridge) {
  auto id = appIdentity();
  auto constant = [&](const char* op, std::string value) {
    // Captured by copy, because the handler outlives this function's locals.
    return bridge.addSync(op, [value](const Json&) -> Result<Json> { return Json(value); });
  };
  // All five are registered while the list is built; the loop then returns the first error.
  for (Status s : {constant("app.name", id.name), constant("app.version", id.version),
                   constant("app.identifier", id.identifier), constant("os.platform", osPlatform()),
                   constant("os.arch", osArch())})
    if (!s) return s;
  // Asked at each call, unlike the values above, which are fixed at registration.
  return bridge.addSync("os.locale", [](const Json&) -> Result<Json> { return Json(osLocale()); });
}

Status registerOpener(Bridge& bridge, const Config& config) {
  bool dryRun = config.noLaunch;
  return bridge.addSync("opener.open", [dryRun](const Json& args) -> Result<Json> {
    auto url = stringArg(args, "url");
    if (!url) return Error{url.error()};
    return openWithDesktop(*url, OpenerCaller::Open, dryRun);
  });
}

Result<Json> openWithDesktop(const std::string& url, OpenerCaller caller, bool dryRun) {
  // Checked before dryRun, so a dry run refuses the same addresses as a real one.
  if (!linkAllowed(url, caller)) return Error{"url not allowed by the link scope: " + url};
  if (dryRun) {
    std::printf("opener: %s\n", url.c_str());
    std::fflush(stdout);
    return Json(nullptr);
  }
  GError* raw = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
    GErrorPtr err(raw);
    return Error{std::string("无法打开链接：") + (err ? err->message : url.c_str())};
  }
  return Json(nullptr);
}

}  // namespace qc
