#pragma once
// Keys of the open interface: made once, kept as a hash with a visible prefix, checked on every
// call against the database (so a disabled, expired or deleted key stops on every process at once).
#include <cstdint>
#include <string>

#include "store/db.h"

namespace qc::auth {

struct NewApiKey {
  std::string token;   // the full key, answered once
  std::string prefix;  // what the list shows
  std::string hash;    // what is stored
};

NewApiKey makeApiKey();
std::string hashApiKey(const std::string& token);

// The id of the key an "Authorization: Bearer …" value names when it is enabled, unexpired and
// holds the scope; records its use. Refuses with 401 (no or no valid key) or 403 (scope).
std::string useApiKey(store::Pool& pool, const std::string& authorization, const std::string& scope, std::int64_t now);

}  // namespace qc::auth
