#pragma once
// Game passwords are sealed (XSalsa20-Poly1305 secretbox) with a key kept in the data
// directory, apart from the database.
#include <optional>
#include <string>

namespace qc::inventory {

// Loads DIR/credential-key, creating it (mode 0600) on first use.
std::string credentialKey(const std::string& dataDir);
struct Sealed {
  std::string nonce, box;
};
Sealed sealSecret(const std::string& key, const std::string& plain);
std::optional<std::string> openSecret(const std::string& key, const std::string& nonce, const std::string& box);

}  // namespace qc::inventory
