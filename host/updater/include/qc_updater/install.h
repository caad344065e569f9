// Replacing the program's own executable, and starting it again.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "qc_updater/result.h"

namespace qc::updater {

// The running executable's path. Read it once at start: after the file is replaced, the kernel's
// link names the old, deleted file.
Result<std::filesystem::path> runningExecutable();

struct Replaceability {
  bool possible = false;
  std::string reason;  // why not, in Chinese; empty when possible
};

// Directories whose programs belong to the system's package manager; such a copy is updated by it.
std::vector<std::filesystem::path> defaultSystemPrefixes();

// Whether `executable` can be replaced by this process: not managed by the system, a regular file,
// and its directory accepts a new file (tested by creating one, which also catches read-only mounts).
Replaceability canReplace(const std::filesystem::path& executable,
                          const std::vector<std::filesystem::path>& systemPrefixes = defaultSystemPrefixes());

// A file created beside the executable to receive the download; removed on destruction unless it
// has been installed.
class StagedFile {
 public:
  static Result<StagedFile> createBeside(const std::filesystem::path& executable);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  StagedFile(const StagedFile&) = delete;
  ~StagedFile();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // Gives the file the executable's mode (and owner when allowed), flushes it to disk, renames it over
  // the executable and flushes the directory. The old file stays in place until the rename; on any
  // failure it is untouched and this file is removed.
  Status installOver(const std::filesystem::path& executable);

 private:
  StagedFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  void discard();
  int fd_ = -1;
  std::filesystem::path path_;
  bool installed_ = false;
};

// Replaces this process with `executable`, passing `args` (args[0] included) and the current
// environment. Descriptors other than 0-2 are closed on exec. Returns only on failure.
Error restartInto(const std::filesystem::path& executable, const std::vector<std::string>& args);

// This process's own arguments, from /proc/self/cmdline.
std::vector<std::string> currentArguments();

}  // namespace qc::updater
