#include "inventory/credentials.h"

#include <sodium.h>

#include <stdexcept>

#include "util/files.h"

namespace qc::inventory {

Sealed sealSecret(const std::string& key, const std::string& plain) {
  Sealed s;
  s.nonce.resize(crypto_secretbox_NONCEBYTES);
  randombytes_buf(s.nonce.data(), s.nonce.size());
  s.box.resize(plain.size() + crypto_secretbox_MACBYTES);
  crypto_secretbox_easy(reinterpret_cast<unsigned char*>(s.box.data()),
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                        reinterpret_cast<const unsigned char*>(s.nonce.data()),
                        reinterpret_cast<const unsigned char*>(key.data()));
  return s;
}

std::optional<std::string> openSecret(const std::string& key, const std::string& nonce, const std::string& box) {
  if (nonce.size() != crypto_secretbox_NONCEBYTES || box.size() < crypto_secretbox_MACBYTES) return std::nullopt;
  std::string plain(box.size() - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                 reinterpret_cast<const unsigned char*>(box.data()), box.size(),
                                 reinterpret_cast<const unsigned char*>(nonce.data()),
                                 reinterpret_cast<const unsigned char*>(key.data())) != 0)
    return std::nullopt;
  return plain;
}

}  // namespace qc::inventory
