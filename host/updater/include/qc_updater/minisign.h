// minisign public keys and signatures, verified with libsodium (Ed25519, BLAKE2b-512 prehash).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qc_updater/result.h"

namespace qc::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId keyId{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": signs BLAKE2b-512 of the file; "Ed": signs the file itself (legacy)
  KeyId keyId{};
  std::array<std::uint8_t, 64> signature{};
  std::string trustedComment;               // the text after "trusted comment: "
  std::array<std::uint8_t, 64> globalSignature{};  // over signature || trustedComment
};

// Both accept the base64 of the whole minisign text (as configured and as published in the feed)
// or that text itself.
Result<PublicKey> parsePublicKey(std::string_view text);
Result<Signature> parseSignature(std::string_view text);

// The key id as minisign prints it (hex, most significant byte first).
std::string keyIdHex(const KeyId& id);

// Checks the key id, the file signature (prehashed or legacy) and the global signature. On success
// yields the trusted comment.
Result<std::string> verify(std::string_view data, const Signature& sig, const PublicKey& key);
// Same, reading from an open file descriptor with pread (the file is not reopened by name).
Result<std::string> verifyFd(int fd, const Signature& sig, const PublicKey& key);

// Reads "key:value" fields separated by tabs from a trusted comment, e.g. the "version" the
// release tooling writes. Empty when absent.
std::string trustedCommentField(std::string_view comment, std::string_view field);

// Standard base64 (with padding), as used by minisign.
std::optional<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

}  // namespace qc::updater
