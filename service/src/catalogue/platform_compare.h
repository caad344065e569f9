#pragma once
// The comparison of two captures of a platform's publishing page. Fields are matched by key,
// options by text within a field, servers by their path, screenshot methods by text.
#include <string>
#include <vector>

#include "http/types.h"

namespace qc::catalogue {

using http::json;

struct ConfigDiff {
  std::string kind;  // field-added, option-renamed, server-id-changed, …
  std::string fieldKey, fieldLabel, before, after;
  json data = json::object();  // what an import needs: the field, the option text, the server
};

// Every difference from `before` to `after` (both snapshots: fields, servers, shots).
std::vector<ConfigDiff> compareSnapshots(const json& before, const json& after);

// Kinds the service applies at once, without the operator.
bool appliedAutomatically(const std::string& kind);

std::string serverPathKey(const json& server);  // its path joined by "/"

}  // namespace qc::catalogue
