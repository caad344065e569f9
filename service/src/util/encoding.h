#pragma once
// Small encoding and hashing helpers over libsodium.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qc::util {

std::string base64url(std::string_view bytes);
// Strict: unpadded URL-safe alphabet only, the whole input must be consumed.
std::optional<std::string> fromBase64url(std::string_view text);
std::string hex(std::string_view bytes);
std::string randomBytes(std::size_t n);
std::string randomHex(std::size_t nBytes);
std::string randomToken(std::size_t nBytes);  // base64url of n random bytes
std::string uuid4();
std::string sha256(std::string_view data);     // raw 32 bytes
std::string sha256Hex(std::string_view data);
std::string hmacSha256Hex(std::string_view key, std::string_view data);
bool constantTimeEqual(std::string_view a, std::string_view b);

// UTF-8 helpers for length rules stated in characters.
bool validUtf8(std::string_view s);
std::size_t utf8Length(std::string_view s);
std::string trim(std::string_view s);

}  // namespace qc::util
