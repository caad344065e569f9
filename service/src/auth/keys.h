#pragma once
// The sealing key pair: RSA, created at first start, private key kept in a 0600 PEM file.
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;

namespace qc::auth {

class SealingKey {
 public:
  // Loads DIR/sealing-key.pem, or creates it (bits ≥ 2048) when absent.
  static SealingKey loadOrCreate(const std::string& dataDir, int bits = 2048);
  static SealingKey load(const std::string& path);
  static SealingKey generate(int bits = 2048);

  const std::string& kid() const { return kid_; }
  nlohmann::json publicJwk() const;  // kty, use, alg, kid, n, e
  EVP_PKEY* pkey() const { return key_.get(); }
  std::size_t modulusBytes() const;
  // Writes the private key atomically with mode 0600; onlyIfAbsent keeps an existing file
  // (answering false).
  bool save(const std::string& path, bool onlyIfAbsent = false) const;

 private:
  struct Free { void operator()(EVP_PKEY* k) const; };
  std::shared_ptr<EVP_PKEY> key_;
  std::string kid_, n_, e_;
  void derive();
};

}  // namespace qc::auth
