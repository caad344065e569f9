#pragma once
// Checks of file modes at rest: directories 0700, files 0600, whatever the umask.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace qc::test {

// Every entry under dir (dir included) whose mode is not 0700 (directories) or 0600 (files), with its mode.
inline std::vector<std::string> notPrivate(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  auto check = [&](const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    const unsigned want = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if ((st.st_mode & 0777) != want) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%o", st.st_mode & 0777);
      out.push_back(fs::relative(p, dir).string() + " " + mode);
    }
  };
  check(dir);
  for (auto& e : fs::recursive_directory_iterator(dir)) check(e.path());
  return out;
}

struct Umask {
  explicit Umask(mode_t m) : old(::umask(m)) {}
  ~Umask() { ::umask(old); }
  mode_t old;
};

}  // namespace qc::test
