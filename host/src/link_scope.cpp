/*
 * Decides by scheme whether an address may be handed on, by matching it against fixed '*'
 * patterns.
 */
#include "link_scope.h"

#include <cctype>

namespace qc {

bool globMatch(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a '*', that star swallows one more character and matching resumes
      // behind it. "*ab" on "aab" fails at the second 'a', moves mark to 1 and then matches.
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool linkAllowed(std::string_view url, OpenerCaller caller) {
  static constexpr std::string_view everyone[] = {"http://*", "https://*", "mailto:*", "tel:*"};
  static constexpr std::string_view openOnly[] = {"vavidod://*"};

  // Control characters and spaces never belong in an address handed to another program.
  for (unsigned char c : url)
    if (c < 0x21 || c == 0x7f) return false;

  // Only the scheme is lowered, since the patterns are lowercase and globMatch compares exactly:
  // "HTTPS:" becomes "https:" while the rest of the address keeps its case.
  std::string normalized(url);
  auto colon = normalized.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i)
    normalized[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(normalized[i])));

  for (auto p : everyone)
    if (globMatch(p, normalized)) return true;
  if (caller == OpenerCaller::Open)
    for (auto p : openOnly)
      if (globMatch(p, normalized)) return true;
  return false;
}

}  // namespace qc
