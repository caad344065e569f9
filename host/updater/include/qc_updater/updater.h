// The self-updater: check the feed, then download, verify and install the offered package.
//
// An Updater is immutable once made; check() and downloadAndInstall() may run on any thread (each
// call uses its own connection) and report progress through plain callbacks on that thread, so a
// host posts them to its main loop itself.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "qc_updater/http.h"
#include "qc_updater/install.h"
#include "qc_updater/manifest.h"
#include "qc_updater/minisign.h"
#include "qc_updater/result.h"
#include "qc_updater/version.h"

namespace qc::updater {

struct UpdaterConfig {
  std::string endpoint;        // address of latest.json
  std::string publicKey;       // base64 of the whole minisign public-key file
  std::string currentVersion;  // the running program's version
  std::string target = currentTarget();
  std::filesystem::path executable;  // the installed program; empty = the running one
  std::vector<std::filesystem::path> systemPrefixes = defaultSystemPrefixes();
  HttpOptions http;
};

struct Release {
  std::string version;         // as the feed wrote it
  std::string currentVersion;
  std::optional<std::string> date;
  std::optional<std::string> notes;
  std::string target;
  std::string url;
  std::string signature;
  bool installable = false;    // this copy can replace itself
  std::string reason;          // why not, when it cannot
};

// The answer shape the interface reads: { version, currentVersion, date, body, target, installable, reason }
// with null for an absent date, body or reason.
nlohmann::json toJson(const Release& release);

class Updater {
 public:
  // Checks the settings: the endpoint must be http(s), the key must parse, the version must be semantic.
  static Result<Updater> create(UpdaterConfig config);

  // Fetches and validates the whole manifest, then: none when it offers nothing newer, else the release
  // for this machine's target (its absence is an error, as is any failure to fetch or validate).
  Result<std::optional<Release>> check() const;

  // Streams the package to a file beside the executable, verifies it against the key (key id, file
  // signature, trusted comment, and that the trusted comment names release.version), then installs it
  // atomically. On any failure the installed executable is left as it was.
  Status downloadAndInstall(const Release& release, const DownloadEvents& events,
                            const std::atomic<bool>* cancel = nullptr) const;

  const std::filesystem::path& executable() const { return config_.executable; }
  const UpdaterConfig& config() const { return config_; }

 private:
  Updater(UpdaterConfig config, PublicKey key, Version current)
      : config_(std::move(config)), key_(key), current_(std::move(current)) {}
  UpdaterConfig config_;
  PublicKey key_;
  Version current_;
};

}  // namespace qc::updater
