/*
 * Decides whether a program file may be replaced, swaps in a new one by rename, and restarts into
 * it. A StagedFile owns a temporary file in the executable's directory: createBeside makes it, the
 * caller fills it through its descriptor, and installOver gives it the old file's mode and moves
 * it into place. Until that rename succeeds the old executable is untouched, and a staged file
 * that is dropped early removes itself.
 */
#include "qc_updater/install.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace qc::updater {
namespace fs = std::filesystem;

namespace {

std::string errnoText(int e) { return std::strerror(e); }

Error installError(const std::string& what, int e) {
  return makeError(ErrorKind::Install, "安装更新失败：" + what + "（" + errnoText(e) + "）");
}

// Flushing the directory makes the renamed entry itself durable; fsync on the file covers its
// contents, not its name.
bool fsyncDir(const fs::path& dir) {
  int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return false;
  bool ok = ::fsync(d) == 0;
  ::close(d);
  return ok;
}

// Compares whole path components, so "/usr/bin" covers "/usr/bin/app" but not "/usr/binary/app",
// which a plain string prefix test would accept. It works on the text of the paths and resolves no
// links.
bool underPrefix(const fs::path& file, const fs::path& prefix) {
  auto f = file.begin();
  for (auto p = prefix.begin(); p != prefix.end(); ++p, ++f) {
    if (p->empty()) continue;  // a trailing "/" in the prefix
    if (f == file.end() || *f != *p) return false;
  }
  return true;
}

}  // namespace

Result<fs::path> runningExecutable() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return makeError(ErrorKind::NotInstallable, "无法确定程序所在位置：" + ec.message());
  return p;
}

std::vector<fs::path> defaultSystemPrefixes() { return {"/usr/bin", "/usr/lib", "/usr/libexec", "/usr/sbin", "/usr/share", "/bin", "/sbin", "/lib", "/snap", "/nix/store"}; }

Replaceability canReplace(const fs::path& executable, const std::vector<fs::path>& systemPrefixes) {
  if (executable.empty() || !executable.is_absolute()) return {false, "无法确定程序所在位置，不能自动更新"};
  for (const auto& prefix : systemPrefixes)
    if (underPrefix(executable, prefix))
      return {false, "程序由系统软件包安装（" + executable.string() + "），请通过系统的软件包管理器更新"};
  // lstat, not stat, so that a symbolic link is seen as a link: a rename onto it would replace the
  // link and leave its target unchanged.
  struct stat st{};
  if (::lstat(executable.c_str(), &st) != 0) return {false, "找不到程序文件 " + executable.string()};
  if (!S_ISREG(st.st_mode)) return {false, "程序文件 " + executable.string() + " 不是普通文件（可能是链接），不能自动更新"};
  // Tries the real operation rather than reading permission bits, which also catches read-only
  // file systems. The probe file is deleted when staged goes out of scope.
  auto staged = StagedFile::createBeside(executable);
  if (!staged) return {false, "程序所在目录 " + executable.parent_path().string() + " 不可写，不能自动更新"};
  return {true, {}};
}

Result<StagedFile> StagedFile::createBeside(const fs::path& executable) {
  // It has to share the executable's directory because rename() cannot cross file systems. For
  // "/opt/app/qc" the template is "/opt/app/.qc.update-XXXXXX", and mkostemp overwrites the X's in
  // place, so tmpl then holds the real name.
  std::string tmpl = (executable.parent_path() / ("." + executable.filename().string() + ".update-XXXXXX")).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return installError("无法在 " + executable.parent_path().string() + " 创建临时文件", errno);
  return StagedFile(fd, fs::path(tmpl));
}

// The source is left with fd_ -1 and installed_ true, so its destructor neither closes the
// descriptor nor unlinks the file that now belongs to the new object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)), installed_(std::exchange(other.installed_, true)) {}

StagedFile::~StagedFile() { discard(); }

// May be called repeatedly. installed_ also serves as "nothing left to remove", which keeps a
// second call from unlinking a path it no longer owns.
void StagedFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!installed_ && !path_.empty()) ::unlink(path_.c_str());
  installed_ = true;
}

// The order matters: mode and owner are set while the descriptor is open, the data is flushed
// before the name points to it, and the rename comes last. A crash in between then leaves the
// complete old program.
Status StagedFile::installOver(const fs::path& executable) {
  if (installed_ || fd_ < 0) return installError("临时文件已失效", EBADF);
  struct stat old{};
  if (::stat(executable.c_str(), &old) != 0) {
    int e = errno;
    discard();
    return installError("找不到原程序文件", e);
  }
  // mkostemp creates the file with mode 0600, so the old mode is copied, and owner read and
  // execute are forced on: 0755 stays 0755, while 0644 becomes 0744.
  mode_t mode = (old.st_mode & 07777) | S_IRUSR | S_IXUSR;
  if (::fchmod(fd_, mode) != 0) {
    int e = errno;
    discard();
    return installError("无法设置文件权限", e);
  }
  if (::geteuid() == 0) (void)!::fchown(fd_, old.st_uid, old.st_gid);  // keep the owner when we may
  if (::fsync(fd_) != 0) {
    int e = errno;
    discard();
    return installError("写入磁盘失败", e);
  }
  // fd_ is cleared before the result is known, so discard() cannot close the same number again
  // after a failed close, when another thread may already have reused it.
  if (::close(std::exchange(fd_, -1)) != 0) {
    int e = errno;
    discard();
    return installError("写入磁盘失败", e);
  }
  if (::rename(path_.c_str(), executable.c_str()) != 0) {
    int e = errno;
    discard();
    return installError("无法替换程序文件", e);
  }
  installed_ = true;
  fsyncDir(executable.parent_path());  // the rename is done; a failed directory flush cannot undo it
  return Ok{};
}

// Returns only when the restart failed, as a successful execv replaces the process. The strings in
// args must live until then, because argv points into them.
Error restartInto(const fs::path& executable, const std::vector<std::string>& args) {
  // GTK, WebKit and curl leave descriptors without close-on-exec; the new program must not inherit them.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    if (DIR* d = ::opendir("/proc/self/fd")) {
      int self = ::dirfd(d);
      while (dirent* e = ::readdir(d)) {
        int fd = std::atoi(e->d_name);
        // Marks descriptors instead of closing them, so the program keeps working if execv fails.
        // Skipping 0 to 2 keeps the standard streams and also passes over "." and "..", which atoi
        // turns into 0.
        if (fd > 2 && fd != self) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      }
      ::closedir(d);
    }
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(executable.c_str()));
  argv.push_back(nullptr);
  ::execv(executable.c_str(), argv.data());
  return makeError(ErrorKind::Install, "重启失败：" + errnoText(errno));
}

// The kernel ends each argument with a NUL, so "qc\0\0-v\0" yields "qc", "" and "-v"; empty
// arguments are kept. An unreadable file gives an empty list, for which restartInto substitutes
// the executable's path.
std::vector<std::string> currentArguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

}  // namespace qc::updater
