/*
 * Creates, stores and loads the RSA pair that request bodies are sealed to, and derives its public
 * form. generate and load both end in derive, which fills n_, e_ and kid_ from the key; kid() and
 * publicJwk() depend on that. loadOrCreate joins the two through the file on disk.
 */
#include "auth/keys.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "util/encoding.h"
#include "util/files.h"

namespace qc::auth {

void SealingKey::Free::operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }

SealingKey SealingKey::generate(int bits) {
  if (bits < 2048) throw std::invalid_argument("RSA keys below 2048 bits are refused");
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  if (!ctx) throw std::runtime_error("RSA context");
  EVP_PKEY* raw = nullptr;
  const bool ok = EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, bits) == 1 &&
                  EVP_PKEY_generate(ctx, &raw) == 1;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) throw std::runtime_error("RSA key generation failed");
  SealingKey k;
  k.key_.reset(raw, Free{});
  k.derive();
  return k;
}

SealingKey SealingKey::loadOrCreate(const std::string& dataDir, int bits) {
  const std::string path = dataDir + "/sealing-key.pem";
  // Processes starting together on one data directory keep the key the first of them wrote.
  if (!std::filesystem::exists(path)) generate(bits).save(path, true);
  // Loads even after generating: a process that lost the race must use the key on disk, not its
  // own discarded one.
  return load(path);
}

SealingKey SealingKey::load(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) throw std::runtime_error("cannot open " + path);
  EVP_PKEY* raw = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  if (!raw) throw std::runtime_error("cannot read the sealing key " + path);
  SealingKey k;
  k.key_.reset(raw, Free{});
  // raw already belongs to k, so throwing here still frees it.
  if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_RSA || EVP_PKEY_get_bits(raw) < 2048)
    throw std::runtime_error("the sealing key must be RSA of 2048 bits or more");
  ::chmod(path.c_str(), 0600);
  k.derive();
  return k;
}

bool SealingKey::save(const std::string& path, bool onlyIfAbsent) const {
  std::unique_ptr<BIO, decltype(&BIO_free)> mem(BIO_new(BIO_s_mem()), BIO_free);
  if (!mem || PEM_write_bio_PrivateKey(mem.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("cannot encode the sealing key");
  char* data = nullptr;
  const long len = BIO_get_mem_data(mem.get(), &data);
  // data points into memory the BIO owns, hence the copy.
  std::string pem(data, static_cast<std::size_t>(len));
  bool written = true;
  if (onlyIfAbsent)
    written = util::createFileOnce(path, pem);
  else
    util::writeFileAtomic(path, pem);
  OPENSSL_cleanse(pem.data(), pem.size());
  return written;
}

// 256 for a 2048-bit key; openCompact demands a wrapped key of exactly this length.
std::size_t SealingKey::modulusBytes() const { return static_cast<std::size_t>(EVP_PKEY_get_size(key_.get())); }

void SealingKey::derive() {
  auto bnB64 = [this](const char* name) {
    // Left null so that OpenSSL allocates the number, which the lambda must then free.
    BIGNUM* bn = nullptr;
    if (EVP_PKEY_get_bn_param(key_.get(), name, &bn) != 1) throw std::runtime_error("RSA parameter");
    // Big-endian without leading zero bytes, as a JWK wants: an exponent of 65537 becomes the
    // bytes 1, 0, 1 and encodes as "AQAB".
    std::string bytes(static_cast<std::size_t>(BN_num_bytes(bn)), '\0');
    BN_bn2bin(bn, reinterpret_cast<unsigned char*>(bytes.data()));
    BN_free(bn);
    return util::base64url(bytes);
  };
  n_ = bnB64(OSSL_PKEY_PARAM_RSA_N);
  e_ = bnB64(OSSL_PKEY_PARAM_RSA_E);
  // RFC 7638 thumbprint: members in lexicographic order, no spaces.
  const std::string canonical = "{\"e\":\"" + e_ + "\",\"kty\":\"RSA\",\"n\":\"" + n_ + "\"}";
  // Depends on the public key alone, so the same key file gives the same kid after a restart,
  // while a new key makes openCompact refuse tokens sealed to the old one.
  kid_ = util::base64url(util::sha256(canonical));
}

nlohmann::json SealingKey::publicJwk() const {
  return {{"kty", "RSA"}, {"use", "enc"}, {"alg", "RSA-OAEP-256"}, {"kid", kid_}, {"n", n_}, {"e", e_}};
}

}  // namespace qc::auth
