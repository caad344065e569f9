// Semantic versions (MAJOR.MINOR.PATCH[-pre][+build]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qc::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers, empty for a release
  std::string build;                    // ignored by precedence

  // One leading "v"/"V" is tolerated; anything else outside the grammar is refused.
  static std::optional<Version> parse(std::string_view text);
  std::string toString() const;  // canonical form, without "v"
};

// Precedence: numeric triple, then a pre-release orders below its release; identifiers compare
// numerically when both are numeric, numeric below alphanumeric, else by ASCII; a longer list wins a tie.
std::strong_ordering compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator>(const Version& a, const Version& b) { return compare(a, b) > 0; }
inline bool samePrecedence(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace qc::updater
