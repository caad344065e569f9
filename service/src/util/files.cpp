/*
 * Writes files so that a reader or a racing process finds whole content under the final name, and
 * gives files and directories owner-only modes. Both writers fill and sync a temporary file first;
 * writeFileAtomic then renames it over the target, while createFileOnce links it so that the first
 * maker wins. The directory is synced last, once the new name exists. loadOrCreateKeyFile builds
 * on the second way.
 */
#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/encoding.h"

namespace qc::util {

namespace fs = std::filesystem;

namespace {

// A new temporary file beside `path` holding the bytes, synced; its name.
std::string writeTemporary(const std::string& path, std::string_view bytes, mode_t mode) {
  // The temporary file sits in the target's directory because rename() and link() do not work
  // across file systems; the random part keeps concurrent writers apart.
  const std::string tmp = path + "." + randomHex(6) + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) throw std::runtime_error("cannot create " + tmp);
  ::fchmod(fd, mode);  // the umask may have taken bits away; never adds any beyond `mode`
  bool ok = true;
  for (std::size_t done = 0; ok && done < bytes.size();) {
    // A write may take fewer bytes than asked, so the loop goes on from done; an interrupted call
    // is simply repeated.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  // close() comes first in the expression so that the descriptor is released even after a failed
  // write, and its own error counts too.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
  return tmp;
}

// A new name in the directory survives a crash only once the directory is synced.
void syncDirectoryOf(const std::string& path) {
  const std::string dir = fs::path(path).parent_path().string();
  const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

void writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string tmp = writeTemporary(path, bytes, mode);
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
  syncDirectoryOf(path);
}

bool createFileOnce(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string tmp = writeTemporary(path, bytes, mode);
  // link() never replaces an existing name, unlike rename().
  const bool made = ::link(tmp.c_str(), path.c_str()) == 0;
  // Kept before unlink(), which may overwrite errno.
  const int err = errno;
  ::unlink(tmp.c_str());
  if (!made && err != EEXIST) throw std::runtime_error("cannot write " + path);
  if (made) syncDirectoryOf(path);
  return made;
}

std::string readFileIfAny(const std::string& path) {
  // A file that cannot be opened for whatever reason reads as empty, just like one with no
  // content.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string loadOrCreateKeyFile(const std::string& path, std::size_t size) {
  std::string key = readFileIfAny(path);
  if (key.empty()) {
    key = randomBytes(size);
    if (!createFileOnce(path, key, 0600)) key = readFileIfAny(path);  // another process made it first
  }
  // An existing empty file also goes through the creation branch above, but is left in place and
  // ends here when size is not zero.
  if (key.size() != size) throw std::runtime_error(path + " has the wrong size");
  return key;
}

void makePrivateDir(const std::string& dir) {
  std::error_code ec;
  fs::path p(dir);
  fs::path built;
  for (const auto& part : p) {
    built /= part;
    if (fs::exists(built, ec)) continue;
    // EEXIST means that another process made the directory since the check. Parents that were
    // already there keep their mode; the chmod below touches the last directory alone.
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("cannot create " + built.string());
  }
  if (::chmod(dir.c_str(), 0700) != 0) throw std::runtime_error("cannot protect " + dir);
}

void makePrivateFile(const std::string& path) {
  // Without O_TRUNC an existing file keeps its content. The mode given here applies only on
  // creation, so fchmod() sets it for a file that was there before.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  const bool ok = ::fchmod(fd, 0600) == 0;
  ::close(fd);
  if (!ok) throw std::runtime_error("cannot protect " + path);
}

}  // namespace qc::util
