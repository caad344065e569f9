/*
 * Hashes and checks passwords with libsodium, holding one of three slots around each argon2id run
 * so that concurrent calls take about 57 MiB at most. Further callers wait in Slot, whose
 * destructor gives the slot back even when hashing throws.
 */
#include "auth/password.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

#include "util/encoding.h"

namespace qc::auth {

namespace {
constexpr unsigned long long kOps = 2;
constexpr std::size_t kMem = 19456u * 1024u;
std::counting_semaphore<64> gSlots(3);

struct Slot {
  Slot() { gSlots.acquire(); }
  ~Slot() { gSlots.release(); }
};
}  // namespace

// Counts bytes, not characters: three 3-byte characters already pass with 9.
bool passwordLengthOk(std::string_view p) { return p.size() >= 8 && p.size() <= 72 && util::validUtf8(p); }

std::string hashPassword(std::string_view password) {
  Slot slot;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), kOps, kMem, crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool verifyPassword(std::string_view hash, std::string_view password) {
  if (hash.empty() || hash.size() >= crypto_pwhash_STRBYTES) return false;
  // libsodium needs a NUL-terminated string, which a string_view does not promise.
  std::string h(hash);
  Slot slot;
  return crypto_pwhash_str_verify(h.c_str(), password.data(), password.size()) == 0;
}

void verifyDummy(std::string_view password) {
  static const std::string dummy = hashPassword(util::randomHex(16));
  (void)verifyPassword(dummy, password);
}

std::string generatePassword() {
  // Leaves out characters that are easily confused, such as 0, O, 1, l and I.
  static const char alphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 14; ++i) out += alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
  return out;
}

}  // namespace qc::auth
