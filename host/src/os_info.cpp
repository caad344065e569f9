/*
 * Describes the system the host runs on: the platform is fixed at compile time, the architecture
 * is asked of the kernel, and the locale comes from the environment, rewritten as a language tag.
 */
#include "os_info.h"

#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>

namespace qc {

std::string osPlatform() {
#if defined(__linux__)
  return "linux";
#elif defined(__APPLE__)
  return "macos";
#elif defined(_WIN32)
  return "windows";
#else
  return "unknown";
#endif
}

std::string osArch() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  std::string m = u.machine;
  if (m == "amd64") return "x86_64";
  if (m == "arm64") return "aarch64";
  return m;
}

std::string localeTag(const std::string& posix) {
  // Drops encoding and modifier: "de_DE@euro" becomes "de_DE" here and "de-DE" below.
  std::string s = posix.substr(0, posix.find_first_of(".@"));
  if (s.empty() || s == "C" || s == "POSIX") return "en-US";
  for (auto& c : s)
    if (c == '_') c = '-';
  return s;
}

std::string osLocale() {
  // The first non-empty variable wins, in POSIX order of precedence.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) return localeTag(v);
  return "en-US";
}

}  // namespace qc
