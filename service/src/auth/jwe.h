#pragma once
// Opening sealed request bodies: compact JWE, RSA-OAEP-256 key wrapping, A256GCM content.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

#include "auth/keys.h"

namespace qc::auth {

struct Opened {
  nlohmann::json header;
  std::string plaintext;
};

// Checks the header (alg, enc, kid, no zip/crit), the sizes and the authentication tag.
// Throws http::ApiError (400) with a code naming the refusal.
Opened openCompact(const SealingKey& key, const std::string& token);

// Freshness and single use on top of openCompact: iat within `window` seconds of now (either the
// service clock or the wall clock), and a jti never seen before, recorded only after the token
// authenticated. `remember` returns false when the jti was already recorded.
struct SealPolicy {
  std::int64_t windowSeconds = 300;
  std::function<std::int64_t()> serviceNow;
  std::function<bool(const std::string& jti, std::int64_t expiresAt)> remember;
};
nlohmann::json openSealedJson(const SealingKey& key, const std::string& token, const SealPolicy& policy);

}  // namespace qc::auth
