// The updater's operations and the process restart.
//
// The update library (host/updater, target qc_updater) plugs in here: `updater.check` and
// `updater.downloadAndInstall` run on a worker thread, answer through their Reply and report the download
// through bridge.emit("updater.progress", {phase, chunkLength, contentLength}). Until it is linked in,
// both operations reject, and the interface treats that as "update not available".
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host_ops.h"

namespace qc {

namespace {

// The installed executable's path, taken at start: after an update has replaced the file,
// /proc/self/exe still names the old, unlinked image, but this path names the new one.
std::string executablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "/proc/self/exe";
  buf[n] = '\0';
  return buf;
}

void closeInheritedDescriptors() {
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    int fd = std::atoi(e.path().filename().c_str());
    if (fd > 2) fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

}  // namespace

Status registerUpdater(Bridge& bridge, const Config& config) {
  (void)config;  // config.updateEndpoint and config.updatePubkey feed the updater
  for (const char* op : {"updater.check", "updater.downloadAndInstall"}) {
    auto s = bridge.add(op, [](const Json&, Reply reply) { reply.fail("更新服务不可用"); });
    if (!s) return s;
  }
  return bridge.addSync("resources.release", [](const Json& args) -> Result<Json> {
    if (!args.contains("rid") || !args["rid"].is_number_integer()) return Error{"missing number argument: rid"};
    return Json(nullptr);
  });
}

Status registerProcess(Bridge& bridge, const std::vector<std::string>& argv) {
  std::string exe = executablePath();
  return bridge.addSync("process.restart", [exe, argv](const Json&) -> Result<Json> {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    closeInheritedDescriptors();
    std::string path = access(exe.c_str(), X_OK) == 0 ? exe : "/proc/self/exe";
    execv(path.c_str(), args.data());
    return Error{std::string("无法重新启动：") + std::strerror(errno)};
  });
}

}  // namespace qc
