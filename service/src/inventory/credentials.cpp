#include "inventory/credentials.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include "util/files.h"

namespace qc::inventory {

namespace {

std::string readKey(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string credentialKey(const std::string& dataDir) {
  static std::mutex mu;
  static std::map<std::string, std::string> cache;
  std::lock_guard g(mu);
  auto it = cache.find(dataDir);
  if (it != cache.end()) return it->second;
  const std::string path = dataDir + "/credential-key";
  std::string key = readKey(path);
  if (key.empty()) {
    key.resize(crypto_secretbox_KEYBYTES);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    util::writeFileAtomic(path, key);
  }
  if (key.size() != crypto_secretbox_KEYBYTES) throw std::runtime_error("credential key has the wrong size");
  cache[dataDir] = key;
  return key;
}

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
