#pragma once
// Permission keys and the test of whether a session's grants cover a key.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qc::auth {

const std::vector<std::string>& tenantPermissionKeys();
const std::vector<std::string>& platformPermissionKeys();
bool isPlatformKey(std::string_view key);

struct Grants {
  bool platformWorkspace = false;
  bool superAdmin = false;
  bool catalogLocked = false;
  std::set<std::string> keys;
};

// Same rules the interface applies, so a button it shows is a call the service allows.
bool can(const Grants& g, std::string_view key);

}  // namespace qc::auth
