#include "harness.h"

#ifdef QC_TEST_ON_POSTGRES
#include "pg/pg.h"
#endif

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace qc::test {

namespace {
struct SodiumInit {
  SodiumInit() {
    if (sodium_init() < 0) std::abort();
  }
} sodiumInit;
}  // namespace

std::vector<app::Module> testModules() {
  auto all = app::allModules();
#ifdef QC_TEST_ON_POSTGRES
  // Not yet written for PostgreSQL: these and what needs their tables.
  const std::vector<std::string> notYet = {"inventory", "screenshots", "search", "tasks", "distribution"};
  std::erase_if(all, [&](const app::Module& m) { return std::find(notYet.begin(), notYet.end(), m.name) != notYet.end(); });
#endif
  return all;
}

Service::Service(std::function<void(app::Config&)> tweak, std::vector<app::Module> modules) {
  char tmpl[] = "/tmp/qc-service-test-XXXXXX";
  dir_ = ::mkdtemp(tmpl);
  app::Config c;
  c.dataDir = dir_;
  c.demoPassword = kDemoPassword;
  c.testControl = true;
  c.threads = 16;
#ifdef QC_TEST_ON_POSTGRES
  c.database = pgDatabase();
#endif
  if (tweak) tweak(c);
  app_ = std::make_unique<app::App>(c, std::move(modules));
  http::ServerOptions o;
  o.port = 0;
  o.threads = c.threads;
  server_ = std::make_unique<http::Server>(o, [this](http::Request& r) { return app_->handle(r); });
  port_ = server_->bind();
  thread_ = std::thread([this] { server_->serve(); });
  for (int i = 0; i < 200 && !server_->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

Service::~Service() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
  server_.reset();
  app_.reset();
  std::filesystem::remove_all(dir_);
}

std::string b64url(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  for (auto& ch : out) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string unb64url(const std::string& text) {
  std::string s = text;
  for (auto& ch : s) ch = ch == '-' ? '+' : ch == '_' ? '/' : ch;
  while (s.size() % 4) s += '=';
  std::string out(s.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(s.data()),
                          static_cast<int>(s.size()));
  if (n < 0) return {};
  std::size_t pad = 0;
  for (auto it = s.rbegin(); it != s.rend() && *it == '='; ++it) ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

std::string sealTo(const json& jwk, const std::string& plaintext, const SealOptions& o) {
  const std::string n = unb64url(jwk.at("n").get<std::string>());
  const std::string e = unb64url(jwk.at("e").get<std::string>());
  BIGNUM* bn = BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr);
  BIGNUM* be = BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr);
  OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
  OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
  EVP_PKEY_CTX* fctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* pub = nullptr;
  EVP_PKEY_fromdata_init(fctx);
  EVP_PKEY_fromdata(fctx, &pub, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(fctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(bld);
  BN_free(bn);
  BN_free(be);

  std::string jti = o.jti.value_or("");
  if (!o.jti) {
    unsigned char r[16];
    RAND_bytes(r, sizeof r);
    static const char* hexd = "0123456789abcdef";
    for (unsigned char c : r) jti += std::string{hexd[c >> 4], hexd[c & 15]};
  }
  const std::int64_t iat = o.iat.value_or(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  // Members in the order the interface writes them.
  const std::string header = "{\"alg\":\"" + o.alg.value_or("RSA-OAEP-256") + "\",\"enc\":\"" + o.enc.value_or("A256GCM") +
                             "\",\"kid\":\"" + o.kid.value_or(jwk.at("kid").get<std::string>()) + "\",\"iat\":" +
                             std::to_string(iat) + ",\"jti\":\"" + jti + "\"}";
  const std::string h64 = b64url(header);

  unsigned char cek[32], iv[12];
  RAND_bytes(cek, sizeof cek);
  RAND_bytes(iv, sizeof iv);
  EVP_PKEY_CTX* c = EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr);
  EVP_PKEY_encrypt_init(c);
  EVP_PKEY_CTX_set_rsa_padding(c, RSA_PKCS1_OAEP_PADDING);
  EVP_PKEY_CTX_set_rsa_oaep_md(c, EVP_sha256());
  EVP_PKEY_CTX_set_rsa_mgf1_md(c, EVP_sha256());
  std::size_t eklen = 0;
  EVP_PKEY_encrypt(c, nullptr, &eklen, cek, sizeof cek);
  std::string ek(eklen, '\0');
  EVP_PKEY_encrypt(c, reinterpret_cast<unsigned char*>(ek.data()), &eklen, cek, sizeof cek);
  ek.resize(eklen);
  EVP_PKEY_CTX_free(c);
  EVP_PKEY_free(pub);

  EVP_CIPHER_CTX* x = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(x, EVP_aes_256_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr);
  EVP_EncryptInit_ex(x, nullptr, nullptr, cek, iv);
  int len = 0;
  EVP_EncryptUpdate(x, nullptr, &len, reinterpret_cast<const unsigned char*>(h64.data()), static_cast<int>(h64.size()));
  std::string ct(plaintext.size() + 16, '\0');
  EVP_EncryptUpdate(x, reinterpret_cast<unsigned char*>(ct.data()), &len,
                    reinterpret_cast<const unsigned char*>(plaintext.data()), static_cast<int>(plaintext.size()));
  int fin = 0;
  EVP_EncryptFinal_ex(x, reinterpret_cast<unsigned char*>(ct.data()) + len, &fin);
  ct.resize(static_cast<std::size_t>(len + fin));
  std::string tag(16, '\0');
  EVP_CIPHER_CTX_ctrl(x, EVP_CTRL_GCM_GET_TAG, 16, tag.data());
  EVP_CIPHER_CTX_free(x);
  return h64 + "." + b64url(ek) + "." + b64url(std::string(reinterpret_cast<char*>(iv), 12)) + "." + b64url(ct) + "." +
         b64url(tag);
}

Reply Client::send(const std::string& method, const std::string& path, const std::string& body,
                   const std::string& contentType, httplib::Headers extra) {
  httplib::Client cli("127.0.0.1", port_);
  cli.set_read_timeout(20, 0);
  if (!from.empty()) cli.set_interface(from);
  httplib::Request req;
  req.method = method;
  req.path = path;
  req.headers = std::move(extra);
  if (!cookie.empty()) req.headers.emplace("Cookie", "qc_session=" + cookie);
  if (!contentType.empty()) req.headers.emplace("Content-Type", contentType);
  // Like the interface, which sends it with every call.
  if (sendsClientHeader && !req.headers.count("X-QC-Client")) req.headers.emplace("X-QC-Client", "workbench");
  req.body = body;
  if (body.empty() && (method == "POST" || method == "PUT" || method == "PATCH"))
    req.headers.emplace("Content-Length", "0");
  auto res = cli.send(req);
  Reply r;
  if (!res) return r;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  r.body = json::parse(r.raw, nullptr, false);
  for (auto& sc : r.headerAll("Set-Cookie")) {
    lastSetCookie = sc;
    const std::string prefix = "qc_session=";
    if (sc.rfind(prefix, 0) == 0) cookie = sc.substr(prefix.size(), sc.find(';') - prefix.size());
  }
  return r;
}

json Client::jwk() { return get("/api/v1/common/jwe/public_keys").body.at("keys").at(0); }

std::string Client::seal(const json& body, const SealOptions& o) { return sealTo(jwk(), body.dump(), o); }

Reply Client::postSealed(const std::string& path, const json& body, httplib::Headers extra, const SealOptions& o) {
  return send("POST", path, seal(body, o), "application/jose", std::move(extra));
}

Reply Client::login(const std::string& username, const std::string& password) {
  return postSealed("/api/v1/auth/login",
                    {{"username", username}, {"password", password}, {"rememberAccount", false}, {"client", "web"}});
}

}  // namespace qc::test
