/*
 * Makes keys for the open interface and checks them on each call. makeApiKey pairs the token with
 * its digest, and useApiKey digests the presented token the same way, so the lookup goes by hash.
 * Every refusal before the scope test gives the same 401.
 */
#include "auth/api_keys.h"

#include <sstream>

#include "http/types.h"
#include "util/encoding.h"

namespace qc::auth {

using store::exec;
using store::query;

namespace {
constexpr const char* kTokenStart = "qck_";
// Counts the four characters of "qck_", so eight characters of the random part stay visible.
constexpr std::size_t kPrefixChars = 12;

http::ApiError invalidKey() { return http::ApiError(401, "API_KEY_INVALID", "API 密钥无效、已停用或已过期"); }
}  // namespace

NewApiKey makeApiKey() {
  NewApiKey k;
  k.token = kTokenStart + util::randomToken(24);
  k.prefix = k.token.substr(0, kPrefixChars);
  k.hash = hashApiKey(k.token);
  return k;
}

// The token carries 192 random bits, so a plain digest is as good as a slow hash here.
std::string hashApiKey(const std::string& token) { return util::sha256Hex(token); }

std::string useApiKey(store::Pool& pool, const std::string& authorization, const std::string& scope, std::int64_t now) {
  static const std::string bearer = "Bearer ";
  if (authorization.rfind(bearer, 0) != 0) throw invalidKey();
  const std::string token = util::trim(authorization.substr(bearer.size()));
  if (token.rfind(kTokenStart, 0) != 0 || token.size() > 200) throw invalidKey();
  return pool.write([&](store::Db& db) {
    auto st = query(db, "SELECT id, scopes, enabled, expires_at FROM api_keys WHERE token_hash = ?", hashApiKey(token));
    if (!st.executeStep()) throw invalidKey();
    const std::string id = st.getColumn(0).getString();
    const std::string scopes = st.getColumn(1).getString();
    const std::int64_t expires = st.getColumn(3).getInt64();
    // An expiry of 0 means the key does not expire; otherwise it fails from the very second it
    // names, so 1000 is refused at now = 1000.
    if (st.getColumn(2).getInt() == 0 || (expires != 0 && expires <= now)) throw invalidKey();
    bool held = false;
    std::stringstream in(scopes);
    // Scopes are compared whole: with "a,b" stored, "b" is held but "ab" is not.
    for (std::string s; std::getline(in, s, ',');) held = held || s == scope;
    if (!held) throw http::ApiError(403, "API_KEY_SCOPE", "该 API 密钥未获授权调用此接口");
    exec(db, "UPDATE api_keys SET last_used_at = ? WHERE id = ?", now, id);
    return id;
  });
}

}  // namespace qc::auth
