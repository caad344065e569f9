/*
 * Turns a sealed request into a JSON object. openSealedJson hands the token to openCompact, which
 * checks the header and the part sizes before unwrapKey recovers the content key and gcmOpen
 * decrypts and authenticates. Only then are iat and jti judged, since until the tag has matched
 * they are just the sender's claims. The body is parsed last.
 */
#include "auth/jwe.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>

#include <memory>
#include <vector>

#include "http/types.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::auth {

namespace {

http::ApiError invalid() { return http::badRequest("JWE_INVALID", "加密请求无法解密，请刷新页面后重试"); }

// Keeps empty parts, so "a..b" gives "a", "" and "b", and a string with no dot gives one part;
// openCompact relies on that to count exactly five.
std::vector<std::string> splitDots(const std::string& s) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return parts;
}

std::string unwrapKey(const SealingKey& key, const std::string& ek) {
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> c(EVP_PKEY_CTX_new_from_pkey(nullptr, key.pkey(), nullptr),
                                                                 &EVP_PKEY_CTX_free);
  if (!c || EVP_PKEY_decrypt_init(c.get()) != 1 || EVP_PKEY_CTX_set_rsa_padding(c.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
      EVP_PKEY_CTX_set_rsa_oaep_md(c.get(), EVP_sha256()) != 1 || EVP_PKEY_CTX_set_rsa_mgf1_md(c.get(), EVP_sha256()) != 1)
    throw invalid();
  std::size_t n = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(ek.data());
  // With no output buffer this call only reports the largest possible size; the second call sets n
  // to the true length, hence the resize.
  if (EVP_PKEY_decrypt(c.get(), nullptr, &n, in, ek.size()) != 1) throw invalid();
  std::string out(n, '\0');
  if (EVP_PKEY_decrypt(c.get(), reinterpret_cast<unsigned char*>(out.data()), &n, in, ek.size()) != 1) throw invalid();
  out.resize(n);
  return out;
}

std::string gcmOpen(const std::string& cek, const std::string& iv, const std::string& aad, const std::string& ct,
                    const std::string& tag) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> x(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  std::string pt(ct.size() + 16, '\0');
  int len = 0, fin = 0;
  auto* out = reinterpret_cast<unsigned char*>(pt.data());
  // The order matters: cipher, IV length, key and IV, associated data (null output), ciphertext,
  // tag. The tag is compared in EVP_DecryptFinal_ex, so nothing in pt may be used until the whole
  // chain has succeeded.
  const bool ok =
      x && EVP_DecryptInit_ex(x.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
      EVP_DecryptInit_ex(x.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(cek.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) == 1 &&
      EVP_DecryptUpdate(x.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                        static_cast<int>(aad.size())) == 1 &&
      EVP_DecryptUpdate(x.get(), out, &len, reinterpret_cast<const unsigned char*>(ct.data()), static_cast<int>(ct.size())) == 1 &&
      EVP_CIPHER_CTX_ctrl(x.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<char*>(tag.data())) == 1 &&
      EVP_DecryptFinal_ex(x.get(), out + len, &fin) == 1;
  if (!ok) throw invalid();
  pt.resize(static_cast<std::size_t>(len + fin));
  return pt;
}

}  // namespace

Opened openCompact(const SealingKey& key, const std::string& token) {
  // The 8 MiB cap also keeps the part sizes within the int that gcmOpen casts them to.
  if (token.size() > (8u << 20)) throw invalid();
  auto parts = splitDots(token);
  if (parts.size() != 5) throw invalid();
  auto headerBytes = util::fromBase64url(parts[0]);
  if (!headerBytes) throw invalid();
  nlohmann::json header;
  try {
    header = http::parseJsonBody(*headerBytes, 8);
  } catch (const http::ApiError&) {
    throw invalid();
  }
  if (!header.is_object()) throw invalid();
  // A missing or non-string field reads as empty, which matches none of the expected values and so
  // is refused like a wrong one.
  auto strField = [&](const char* name) -> std::string {
    auto it = header.find(name);
    return it != header.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  if (strField("alg") != "RSA-OAEP-256" || strField("enc") != "A256GCM" || header.contains("zip") ||
      header.contains("crit"))
    throw http::badRequest("JWE_UNSUPPORTED", "加密请求的算法不受支持，请刷新页面后重试");
  if (strField("kid") != key.kid()) throw http::badRequest("JWE_KEY_MISMATCH", "加密公钥已更新，请刷新页面后重试");
  auto ek = util::fromBase64url(parts[1]);
  auto iv = util::fromBase64url(parts[2]);
  auto ct = util::fromBase64url(parts[3]);
  auto tag = util::fromBase64url(parts[4]);
  if (!ek || !iv || !ct || !tag) throw invalid();
  // gcmOpen reads 12 IV bytes and 16 tag bytes by fixed length, so shorter parts must be stopped
  // here.
  if (ek->size() != key.modulusBytes() || iv->size() != 12 || tag->size() != 16) throw invalid();
  std::string cek = unwrapKey(key, *ek);
  if (cek.size() != 32) throw invalid();
  Opened o;
  // The associated data is the header as it arrived, still encoded; serialising the parsed JSON
  // again could change bytes and break the tag.
  o.plaintext = gcmOpen(cek, *iv, parts[0], *ct, *tag);
  o.header = std::move(header);
  return o;
}

nlohmann::json openSealedJson(const SealingKey& key, const std::string& token, const SealPolicy& policy) {
  Opened o = openCompact(key, token);
  auto iat = o.header.find("iat");
  if (iat == o.header.end() || !iat->is_number_integer())
    throw http::badRequest("JWE_STALE", "加密请求缺少签发时间，请刷新页面后重试");
  const std::int64_t t = iat->get<std::int64_t>();
  // Both ends count: with a window of 300 and now = 1000, an iat from 700 to 1300 passes.
  auto near = [&](std::int64_t now) { return t >= now - policy.windowSeconds && t <= now + policy.windowSeconds; };
  const std::int64_t serviceNow = policy.serviceNow ? policy.serviceNow() : util::Clock::realNow();
  if (!near(util::Clock::realNow()) && !near(serviceNow))
    throw http::badRequest("JWE_STALE", "加密请求已过期，请检查电脑时间后重试");
  auto jti = o.header.find("jti");
  if (jti == o.header.end() || !jti->is_string() || jti->get<std::string>().size() < 16 ||
      jti->get<std::string>().size() > 128)
    throw http::badRequest("JWE_INVALID", "加密请求缺少唯一标识，请刷新页面后重试");
  // An iat may lie one window ahead and stays fresh for one window after itself: at now = 1000
  // with 300 seconds, iat 1300 passes until 1600, which is 1000 + 2 × 300. Forgetting the jti
  // sooner would let the token in again.
  const std::int64_t keepUntil = std::max(serviceNow, util::Clock::realNow()) + 2 * policy.windowSeconds;
  // Runs before the body is parsed, so a token whose content turns out malformed has still spent
  // its jti.
  if (policy.remember && !policy.remember(jti->get<std::string>(), keepUntil))
    throw http::badRequest("JWE_REPLAYED", "该加密请求已被使用，请重新提交");
  if (!util::validUtf8(o.plaintext)) throw http::badRequest("INVALID_JSON", "加密内容不是有效的 JSON");
  nlohmann::json body = http::parseJsonBody(o.plaintext);
  if (!body.is_object()) throw http::badRequest("INVALID_BODY", "请求内容必须是 JSON 对象");
  return body;
}

}  // namespace qc::auth
