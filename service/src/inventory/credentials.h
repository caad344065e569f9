#pragma once
// Game passwords are sealed (XSalsa20-Poly1305 secretbox) with the service's credential key
// (App::credentialKey: DIR/credential-key, mode 0600, apart from the database).
#include <optional>
#include <string>

namespace qc::inventory {

struct Sealed {
  std::string nonce, box;
};
Sealed sealSecret(const std::string& key, const std::string& plain);
std::optional<std::string> openSecret(const std::string& key, const std::string& nonce, const std::string& box);

}  // namespace qc::inventory
