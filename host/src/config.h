#pragma once
// The host's configuration: settings of the build, overridden for development by flags or the environment.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result.h"

namespace qc {

struct AppIdentity {
  std::string name;
  std::string version;
  std::string identifier;
};

struct Config {
  // Settings of the build.
  std::string serviceUrl;
  std::string updateEndpoint;
  std::string updatePubkey;
  std::string storefrontUrl;
  std::string pangxieUrl;
  std::string panzhiUrl;
  std::string loginMachineDownloadUrl;

  std::string dataDir;   // local storage, cookie jar
  std::string cacheDir;  // web caches
  std::string downloadDir;  // files the page downloads; empty: the user's download folder
  std::string startUrl = "app://main/index.html";

  // Development and test switches.
  bool selftest = false;     // serve the self-test page and accept its report
  bool hold = false;         // with --selftest: keep running after the report until SIGTERM
  bool noLaunch = false;     // the opener reports what it would open instead of launching it
  bool sandbox = true;       // the web process runs in its sandbox
  int timeoutSeconds = 0;    // end the program after this long (0: never)
  int forwardTimeoutSeconds = 30;
  bool showHelp = false;
  bool showVersion = false;
};

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

AppIdentity appIdentity();
Config buildDefaults();

// Parses the command line over the build defaults and the environment (flags win over the environment).
// Directories are filled from XDG_DATA_HOME / XDG_CACHE_HOME / HOME when not given.
Result<Config> parseConfig(const std::vector<std::string>& args, const EnvLookup& env);

// Turns a start path such as "/tenants" into a URL on the private scheme; refuses other schemes.
Result<std::string> normalizeStartUrl(const std::string& start);

std::string usageText();

}  // namespace qc
