// The release manifest of the update feed:
//   { "version": "1.5.0", "notes": "...", "pub_date": "2026-12-01T08:00:00Z",
//     "platforms": { "linux-x86_64": { "url": "https://...", "signature": "<base64 of the .minisig text>" } } }
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "qc_updater/result.h"
#include "qc_updater/version.h"

namespace qc::updater {

struct PlatformEntry {
  std::string url;        // http(s) address of the package
  std::string signature;  // base64 of the whole minisign signature file
};

struct Manifest {
  Version version;
  std::string versionText;              // as published (the trusted comment must name this version)
  std::optional<std::string> notes;
  std::optional<std::string> pubDate;   // RFC 3339
  std::map<std::string, PlatformEntry> platforms;
};

// Checks the whole document: every field that is present, every platform entry, not just ours.
Result<Manifest> parseManifest(std::string_view json);

// "linux-x86_64", "linux-aarch64", "darwin-aarch64", "windows-x86_64", ... for the machine this was built for.
std::string currentTarget();

// RFC 3339 date-time such as "2026-12-01T08:00:00Z" or "2026-12-01T08:00:00.123+08:00".
bool isRfc3339(std::string_view text);

}  // namespace qc::updater
