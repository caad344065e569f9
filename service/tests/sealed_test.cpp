// Sealed request bodies: accepted when made by an independent encoder, refused when plain,
// tampered, stale, replayed or made for another key.
#include <filesystem>
#include <fstream>

#include "auth/jwe.h"
#include "auth/keys.h"
#include "fixture.h"
#include "util/clock.h"

namespace qc::test {
namespace {

class Sealed : public ServiceTest {};

const json kLogin = {{"username", "merchant"}, {"password", kDemoPassword}, {"rememberAccount", true}, {"client", "web"}};

TEST_F(Sealed, PublicKeySetHoldsExactlyOneEncryptionKey) {
  auto c = client();
  auto r = c.get("/api/v1/common/jwe/public_keys");
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body["keys"].size(), 1u);
  const json& k = r.body["keys"][0];
  EXPECT_EQ(k["alg"], "RSA-OAEP-256");
  EXPECT_EQ(k["kty"], "RSA");
  EXPECT_EQ(k["use"], "enc");
  EXPECT_FALSE(k["kid"].get<std::string>().empty());
  EXPECT_EQ(k["e"], "AQAB");
  EXPECT_GE(unb64url(k["n"].get<std::string>()).size(), 256u);  // 2048 bits or more

  auto mode = std::filesystem::status(svc().dataDir() + "/sealing-key.pem").permissions();
  // Masking with perms::all drops any setuid, setgid or sticky bit, so what is compared is the
  // plain rwx set: read and write for the owner, nothing for group or others.
  EXPECT_EQ(mode & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(Sealed, SignInWithIndependentlySealedBody) {
  auto c = client();
  auto r = c.postSealed("/api/v1/auth/login", kLogin);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["username"], "merchant");
  EXPECT_FALSE(c.cookie.empty());
  // This request sends no credentials of its own; it is answered as merchant through the cookie
  // that the sign-in left in c.
  EXPECT_EQ(c.get("/api/v1/auth/me").body["username"], "merchant");
}

TEST_F(Sealed, PlainJsonAndOtherMediaTypesAreRefusedOnSealedEndpoints) {
  auto c = client();
  // The same login body goes to all three paths, although its fields suit just the first: the
  // refusal concerns how the body is wrapped, not its fields. The second request carries a
  // properly sealed token, so the media type alone is enough to refuse it.
  for (const char* path : {"/api/v1/auth/login", "/api/v1/auth/change-initial-credentials", "/api/v1/public/register"}) {
    expectError(c.postJson(path, kLogin), 400, "SEALED_BODY_REQUIRED");
    expectError(c.send("POST", path, c.seal(kLogin), "text/plain"), 400, "SEALED_BODY_REQUIRED");
  }
  EXPECT_TRUE(c.cookie.empty());
}

// Replaces one of the five parts of a token.
std::string withPart(const std::string& token, int index, const std::function<std::string(std::string)>& change) {
  // Cuts at the dots, so "a.b.c.d.e" gives indexes 0 to 4: header, encrypted key, IV, ciphertext
  // and tag in a compact JWE.
  std::vector<std::string> parts;
  std::size_t start = 0, dot;
  while ((dot = token.find('.', start)) != std::string::npos) {
    parts.push_back(token.substr(start, dot - start));
    start = dot + 1;
  }
  // The last part has no dot after it, so the loop never reaches it.
  parts.push_back(token.substr(start));
  // index is not checked here; the token must have more than index parts.
  parts[index] = change(parts[index]);
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "." : "") + parts[i];
  return out;
}

// Decodes the part before changing it, so the result is still well-formed base64url of the same
// length and the refusal has to come from the cryptographic check. The part must decode to at
// least one byte.
std::string flipFirstByte(const std::string& part) {
  std::string raw = unb64url(part);
  raw[0] = static_cast<char>(raw[0] ^ 0x01);
  return b64url(raw);
}

TEST_F(Sealed, BrokenTokensAreRefusedWithClearCodes) {
  auto c = client();
  const json jwk = c.jwk();
  const std::int64_t now = util::Clock::realNow();
  const std::string good = sealTo(jwk, kLogin.dump());
  // The code shows how far a token gets. The last two rows are sealed correctly and open, so their
  // codes concern the content: an array where an object is needed, and cut-off JSON. The "short
  // tag" row keeps the first 12 bytes of the right tag, as a matching prefix must not pass for the
  // whole.
  struct Case {
    const char* name;
    std::string token;
    const char* code;
  } cases[] = {
      {"tampered tag", withPart(good, 4, flipFirstByte), "JWE_INVALID"},
      {"tampered ciphertext", withPart(good, 3, flipFirstByte), "JWE_INVALID"},
      {"tampered header", withPart(good, 0, [](std::string h) {
         std::string raw = unb64url(h);
         // Inserts before the closing brace, so the header stays valid JSON with one more member.
         // The encoded header is authenticated together with the ciphertext, so the old tag no
         // longer fits.
         raw.insert(raw.size() - 1, ",\"x\":1");
         return b64url(raw);
       }), "JWE_INVALID"},
      {"short tag", withPart(good, 4, [](std::string t) { return b64url(unb64url(t).substr(0, 12)); }), "JWE_INVALID"},
      {"four parts", good.substr(0, good.rfind('.')), "JWE_INVALID"},
      {"trailing part", good + ".AA", "JWE_INVALID"},
      {"not base64url", withPart(good, 2, [](std::string) { return std::string("***"); }), "JWE_INVALID"},
      {"stale iat", sealTo(jwk, kLogin.dump(), {.iat = now - 3600}), "JWE_STALE"},
      {"future iat", sealTo(jwk, kLogin.dump(), {.iat = now + 3600}), "JWE_STALE"},
      {"other kid", sealTo(jwk, kLogin.dump(), {.kid = "another-key"}), "JWE_KEY_MISMATCH"},
      {"RSA-OAEP (SHA-1)", sealTo(jwk, kLogin.dump(), {.alg = "RSA-OAEP"}), "JWE_UNSUPPORTED"},
      {"A128GCM", sealTo(jwk, kLogin.dump(), {.enc = "A128GCM"}), "JWE_UNSUPPORTED"},
      {"empty body", "", "JWE_INVALID"},
      {"sealed non-object", sealTo(jwk, "[1,2]"), "INVALID_BODY"},
      {"sealed garbage", sealTo(jwk, "{\"username\":"), "INVALID_JSON"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.name);
    expectError(c.send("POST", "/api/v1/auth/login", k.token, "application/jose"), 400, k.code);
  }
  // One client makes all the requests, so a cookie set by any of the rows would still be here.
  EXPECT_TRUE(c.cookie.empty());
}

TEST_F(Sealed, TokenFromAnotherKeyIsRefused) {
  auto other = auth::SealingKey::generate(2048);
  auto c = client();
  json jwk = other.publicJwk();
  jwk["kid"] = c.jwk()["kid"];  // right kid, wrong key: the unwrap must fail
  expectError(c.send("POST", "/api/v1/auth/login", sealTo(jwk, kLogin.dump()), "application/jose"), 400, "JWE_INVALID");
}

TEST_F(Sealed, ReplayedJtiIsRefusedButOnlyAuthenticTokensSpendIt) {
  auto c = client();
  const json jwk = c.jwk();
  const std::string jti = "0123456789abcdef0123456789abcdef";
  // One token is sent three times: forged, then intact, then intact again. The order matters,
  // since the success in the middle shows that the forged one spent nothing.
  const std::string token = sealTo(jwk, kLogin.dump(), {.jti = jti});
  // A forged token carrying the jti must not burn it.
  expectError(c.send("POST", "/api/v1/auth/login", withPart(token, 4, flipFirstByte), "application/jose"), 400,
              "JWE_INVALID");
  EXPECT_EQ(c.send("POST", "/api/v1/auth/login", token, "application/jose").status, 200);
  expectError(c.send("POST", "/api/v1/auth/login", token, "application/jose"), 400, "JWE_REPLAYED");
  // Same jti in a freshly made token is a replay too.
  expectError(c.send("POST", "/api/v1/auth/login", sealTo(jwk, kLogin.dump(), {.jti = jti}), "application/jose"), 400,
              "JWE_REPLAYED");
}

TEST_F(Sealed, IatFollowsAMovedServiceClockAsWellAsTheWallClock) {
  auto c = client();
  // Thirty days ahead in seconds, far enough for a token dated by one clock to be stale by the
  // other.
  const std::int64_t future = util::Clock::realNow() + 30 * 24 * 3600;
  svc().app().clock().set(future);
  // The browser seals with its own (real) time; a token dated by the moved clock is fine too.
  EXPECT_EQ(c.postSealed("/api/v1/auth/login", kLogin).status, 200);
  EXPECT_EQ(c.postSealed("/api/v1/auth/login", kLogin, {}, {.iat = future}).status, 200);
  // Three days behind the moved clock and 27 days ahead of the wall clock, so neither of them
  // accepts it.
  expectError(c.postSealed("/api/v1/auth/login", kLogin, {}, {.iat = future - 3 * 24 * 3600}), 400, "JWE_STALE");
}

// Tokens made by the interface's own sealing code (Web Crypto and its software fallback) for a
// throw-away key pair: { "privateKeyPem", "kid", "payload", "tokens": [{ "path", "token" }] }.
// fixtures/make-ui-sealed-login.sh regenerates it.
TEST(SealedFixture, InterfaceMadeTokensOpen) {
  const std::string path = std::string(QC_SERVICE_FIXTURES) + "/ui-sealed-login.json";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "no fixture from the interface at " << path;
  std::ifstream in(path);
  json fx = json::parse(in);
  // mkdtemp writes the chosen name over the X's, so it needs a writable array and not a string
  // literal.
  char tmpl[] = "/tmp/qc-fixture-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  {
    // The inner block closes the stream, which flushes the key to disk before loadOrCreate reads
    // it.
    std::ofstream pem(dir + "/sealing-key.pem");
    pem << fx.at("privateKeyPem").get<std::string>();
  }
  auto key = auth::SealingKey::loadOrCreate(dir);
  std::filesystem::remove_all(dir);
  // Equal kids show that the fixture's key was loaded and that no new one was created in its
  // place.
  EXPECT_EQ(key.kid(), fx.at("kid"));
  // With an empty list the loop below would pass without checking anything.
  ASSERT_FALSE(fx.at("tokens").empty());
  for (auto& t : fx["tokens"]) {
    SCOPED_TRACE(t.at("path").get<std::string>());
    const std::string token = t.at("token");
    auto opened = auth::openCompact(key, token);
    EXPECT_EQ(json::parse(opened.plaintext), fx.at("payload"));
    // The protected header's members come in the interface's order.
    const std::string header = unb64url(token.substr(0, token.find('.')));
    // The order is read from the decoded text, because a parsed json object sorts its members by
    // name. A missing member gives npos, the greatest value, so it fails where it stands on the
    // left; jti, which never does, is caught by at() below.
    EXPECT_LT(header.find("\"alg\""), header.find("\"enc\""));
    EXPECT_LT(header.find("\"enc\""), header.find("\"kid\""));
    EXPECT_LT(header.find("\"kid\""), header.find("\"iat\""));
    EXPECT_LT(header.find("\"iat\""), header.find("\"jti\""));
    EXPECT_EQ(opened.header.at("jti").get<std::string>().size(), 32u);
  }
}

}  // namespace
}  // namespace qc::test
