/*
 * Turns raw bytes into text and back, hashes and authenticates data, makes random values and
 * checks text, with libsodium doing the encoding, hashing, random and constant-time work. Raw
 * bytes travel in std::string, printable or not, so what randomBytes and sha256 return goes
 * straight into hex or base64url for the text forms. No function here keeps state of its own
 * between calls.
 */
#include "util/encoding.h"

#include <sodium.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace qc::util {

std::string base64url(std::string_view bytes) {
  const std::size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(len - 1);  // drop the terminating NUL
  return out;
}

std::optional<std::string> fromBase64url(std::string_view text) {
  // Four characters carry three bytes; the extra 3 covers the rounding down of the division and
  // keeps the buffer from being empty for empty text.
  std::string out(text.size() * 3 / 4 + 3, '\0');
  std::size_t binLen = 0;
  const char* end = nullptr;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), nullptr,
                        &binLen, &end, sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
    return std::nullopt;
  // Given an end pointer, libsodium reports success even when it stops at a foreign character, so
  // a partly decoded input is caught here.
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(binLen);
  return out;
}

std::string hex(std::string_view bytes) {
  // sodium_bin2hex also writes a terminating NUL, hence the extra byte that is cut off again
  // below.
  std::string out(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  out.resize(bytes.size() * 2);
  return out;
}

std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  randombytes_buf(out.data(), n);
  return out;
}

std::string randomHex(std::size_t nBytes) { return hex(randomBytes(nBytes)); }
std::string randomToken(std::size_t nBytes) { return base64url(randomBytes(nBytes)); }

std::string uuid4() {
  auto b = randomBytes(16);
  // The high bits mark a version 4 UUID and its variant while the rest stays random: 0xAB in byte
  // 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  b[6] = static_cast<char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<char>((b[8] & 0x3f) | 0x80);
  const std::string h = hex(b);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string sha256(std::string_view data) {
  std::string out(crypto_hash_sha256_BYTES, '\0');
  crypto_hash_sha256(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(data.data()),
                     data.size());
  return out;
}

std::string sha256Hex(std::string_view data) { return hex(sha256(data)); }

std::string hmacSha256Hex(std::string_view key, std::string_view data) {
  crypto_auth_hmacsha256_state st;
  // The init, update, final form takes a key of any length, where the one-call form wants a fixed
  // size.
  crypto_auth_hmacsha256_init(&st, reinterpret_cast<const unsigned char*>(key.data()), key.size());
  crypto_auth_hmacsha256_update(&st, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&st, reinterpret_cast<unsigned char*>(out.data()));
  return hex(out);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  // sodium_memcmp reads the same number of bytes from both sides, so the sizes must match before
  // it runs.
  if (a.size() != b.size()) return false;
  return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool validUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    int n = 0;
    unsigned cp = 0;
    if (c < 0x80) { ++i; continue; }
    if ((c & 0xE0) == 0xC0) { n = 1; cp = c & 0x1F; }
    else if ((c & 0xF0) == 0xE0) { n = 2; cp = c & 0x0F; }
    else if ((c & 0xF8) == 0xF0) { n = 3; cp = c & 0x07; }
    else return false;
    for (int k = 1; k <= n; ++k) {
      if (i + k >= s.size()) return false;
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Each length must be needed for its code point: C0 AF decodes to 0x2F, which fits in one
    // byte, and is refused. C3 A9 gives 0xE9 and passes.
    if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

// Counts the bytes that are not continuation bytes, so C3 A9 31 has length 2. The count means
// characters only for text that validUtf8 accepts.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Strips ASCII white space alone; wider Unicode spaces stay, and text made of white space gives an
// empty string.
std::string trim(std::string_view s) {
  auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = s.size();
  while (b < e && isSpace(s[b])) ++b;
  while (e > b && isSpace(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

}  // namespace qc::util
