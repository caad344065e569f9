/*
 * Turns a name suggested for a download into a plain file name, then into a path that the caller's
 * exists check reports as free.
 */
#include "downloads.h"

namespace qc {

std::string safeFileName(const std::string& suggested) {
  std::string name = suggested;
  // Both kinds of separator count, so "C:\tmp\a.csv" and "../a.csv" each give "a.csv".
  if (auto slash = name.find_last_of("/\\"); slash != std::string::npos) name = name.substr(slash + 1);
  std::string out;
  for (unsigned char c : name)
    if (c >= 0x20 && c != 0x7f) out.push_back(static_cast<char>(c));
  while (!out.empty() && (out.front() == '.' || out.front() == ' ')) out.erase(0, 1);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 200) out = out.substr(out.size() - 200);
  return out.empty() ? "下载" : out;
}

std::string uniquePath(const std::string& dir, const std::string& name,
                       const std::function<bool(const std::string&)>& exists) {
  std::string first = dir + "/" + name;
  if (!exists(first)) return first;
  auto dot = name.rfind('.');
  // The last dot starts the extension: "a.tar.gz" becomes "a.tar (1).gz". A dot in first place
  // does not count, so ".env" becomes ".env (1)".
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1;; ++n) {
    std::string candidate = dir + "/" + stem + " (" + std::to_string(n) + ")" + ext;
    if (!exists(candidate)) return candidate;
  }
}

}  // namespace qc
