// The signed-in user's own profile, avatar, password and sign-ins.
#include <regex>

#include "auth/password.h"
#include "catalogue/images.h"
#include "http/fields.h"
#include "identity/identity.h"
#include "identity/rules.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::identity {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// A session counts as online while it was seen within this time.
constexpr std::int64_t kOnlineSeconds = 5 * 60;

// Reads through the caller's connection, so inside a write it returns the values just stored. The
// tenant name comes from the principal, not the row. A user whose row is gone gets a 401.
json profileJson(store::Db& db, const auth::Principal& p) {
  auto st = query(db, "SELECT display_name, username, email, phone, avatar FROM users WHERE id = ?", p.userId);
  if (!st.executeStep()) throw http::unauthorized();
  return {{"displayName", st.getColumn(0).getString()}, {"username", st.getColumn(1).getString()},
          {"email", st.getColumn(2).getString()},       {"phone", st.getColumn(3).getString()},
          {"avatar", st.getColumn(4).getString()},      {"tenantName", p.tenantName}};
}

// Accepts builtin:01 to builtin:12, always with two digits: builtin:1 and builtin:13 don't match.
bool builtinAvatar(const std::string& v) {
  static const std::regex re("^builtin:(0[1-9]|1[0-2])$");
  return std::regex_match(v, re);
}

// 2097152 is 2 MiB, the picture size that the avatar route's body limit allows for; change the two
// together.
const catalogue::ImageRule& avatarRule() {
  static const catalogue::ImageRule r{{"png", "jpg"}, 2097152, 4096, "头像", "头像只支持 PNG 或 JPEG 图片"};
  return r;
}

// Replaces all three fields at once: an email or phone left out of the body is stored as an empty
// string, so a client must send back the values it wants to keep.
Response putProfile(Call& c) {
  const auto& p = c.principal();
  const json& b = http::body::object(c.body());
  using http::fields::Field;
  const std::string name = http::fields::text(b, Field{"displayName", "显示名称"}, {.maxChars = 80, .required = true}).value_or("");
  const std::string email = http::fields::text(b, Field{"email", "邮箱"}, {.maxChars = 254}).value_or("");
  const std::string phone = http::fields::text(b, Field{"phone", "联系电话"}, {.maxChars = 32}).value_or("");
  static const std::regex mail(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)");
  if (!email.empty() && !std::regex_match(email, mail)) throw http::invalidField("email", "请输入有效的邮箱地址");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    exec(db, "UPDATE users SET display_name = ?, email = ?, phone = ?, updated_at = ? WHERE id = ?", name, email, phone, now,
         p.userId);
    c.audit("profile.update", p.userId, {{"fields", app::fieldNames(b)}});
    return Response::ok(profileJson(db, p));
  });
}

// Takes either a built-in avatar's name, stored as it is, or image data, which goes to
// acceptImageUrl together with the current avatar. That step runs between the read and the write,
// so image work doesn't lengthen the write.
Response putAvatar(Call& c) {
  const auto& p = c.principal();
  const json& b = http::body::object(c.body());
  // Base64 turns 3 bytes into 4 characters, so a 2 MiB picture takes 2796204 characters and fits
  // within the 4194304 allowed here, with room for a prefix.
  const std::string sent = http::fields::text(b, {"data", "头像"}, {.maxChars = 4 << 20, .required = true}).value_or("");
  std::string current;
  c.app().db().read([&](store::Db& db) { current = profileJson(db, p)["avatar"]; });
  const std::string avatar = builtinAvatar(sent) ? sent : catalogue::acceptImageUrl(c.app().files(), current, sent, avatarRule());
  return c.app().db().write([&](store::Db& db) {
    exec(db, "UPDATE users SET avatar = ?, updated_at = ? WHERE id = ?", avatar, c.app().clock().now(), p.userId);
    // Records the name of a built-in avatar; for an uploaded one the entry stays empty and leaves
    // out the stored value.
    c.audit("profile.avatar", p.userId, {{"builtin", builtinAvatar(avatar) ? avatar : ""}});
    return Response::ok(profileJson(db, p));
  });
}

// Checks that need only the request come first, then the stored hash is read and verified, and
// only then is anything written. Both passwords are read untrimmed, because spaces at either end
// are part of them.
Response changePassword(Call& c) {
  auto& app = c.app();
  const auto& p = c.principal();
  const json& b = http::body::object(c.body());
  const std::string current = http::fields::text(b, {"currentPassword", "当前密码"}, {.maxChars = 1024, .trim = false}).value_or("");
  const std::string next = http::fields::text(b, {"newPassword", "新密码"}, {.maxChars = 200, .trim = false}).value_or("");
  if (current.empty()) throw http::invalidField("currentPassword", "请输入当前密码");
  if (next.empty()) throw http::invalidField("newPassword", "请输入新密码");
  // A true result from checkPassword means refusal. The message counts bytes, not characters: 25
  // Chinese characters of 3 bytes each in UTF-8 make 75, over the stated 72.
  if (checkPassword(next)) throw http::invalidField("newPassword", "新密码需为8–72字节");
  // Compares the two values as sent. It proves that the password really changes only because
  // current is verified against the stored hash further down.
  if (next == current) throw http::invalidField("newPassword", "新密码不能与当前密码相同");
  std::string hash;
  app.db().read([&](store::Db& db) {
    auto st = query(db, "SELECT password_hash FROM users WHERE id = ?", p.userId);
    if (st.executeStep()) hash = st.getColumn(0).getString();
  });
  if (!auth::verifyPassword(hash, current)) throw http::invalidField("currentPassword", "当前密码不正确");
  // Password hashing is slow by design, so it is done before the write begins.
  const std::string fresh = auth::hashPassword(next);
  const auto now = app.clock().now();
  app.db().write([&](store::Db& db) {
    exec(db, "UPDATE users SET password_hash = ?, password_changed_at = ?, updated_at = ? WHERE id = ?", fresh, now, now, p.userId);
    // Every sign-in ends, this one too: the user signs in again with the new password.
    auth::endUserSessions(db, p.userId);
    c.audit("profile.password", p.userId, json::object());
  });
  // Comes after the write, so if that throws, the user keeps the cookie along with the old
  // password.
  c.clearSessionCookie();
  return Response::noContent();
}

std::string browserOf(const std::string& ua) {
  struct Mark { const char* token; const char* name; };
  // Order matters: Edge and Opera also say Chrome, Chrome also says Safari.
  static const Mark marks[] = {{"Edg/", "Edge"}, {"OPR/", "Opera"}, {"Firefox/", "Firefox"},
                               {"Chrome/", "Chrome"}, {"Safari/", "Safari"}};
  // The first mark found wins: an agent with "Chrome/", "Safari/" and "Edg/" gives Edge. An
  // unknown agent gives an empty string.
  for (auto& m : marks)
    if (ua.find(m.token) != std::string::npos) return m.name;
  return {};
}

std::string osOf(const std::string& ua) {
  struct Mark { const char* token; const char* name; };
  // Order matters here too: iPhone and iPad agents also say "like Mac OS X", and Android ones also
  // say Linux, so the narrower names must be tried first.
  static const Mark marks[] = {{"Windows", "Windows"}, {"iPhone", "iOS"}, {"iPad", "iPadOS"}, {"Android", "Android"},
                               {"Mac OS X", "macOS"}, {"Macintosh", "macOS"}, {"Linux", "Linux"}};
  for (auto& m : marks)
    if (ua.find(m.token) != std::string::npos) return m.name;
  return {};
}

// Lists the user's unexpired sessions, the most recently seen first. Expired rows still in the
// table are left out by the query.
Response devices(Call& c) {
  const auto& p = c.principal();
  const auto now = c.app().clock().now();
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    auto st = query(db,
                    "SELECT id_hash, client, user_agent, ip, created_at, last_seen_at FROM sessions WHERE user_id = ? "
                    "AND expires_at > ? ORDER BY last_seen_at DESC, created_at DESC",
                    p.userId, now);
    while (st.executeStep()) {
      const std::string hash = st.getColumn(0).getString();
      const std::string ua = st.getColumn(2).getString();
      const std::int64_t seen = st.getColumn(5).getInt64();
      // The session making this request is shown as active now and online, whatever its
      // last_seen_at says. For the others the limit is inclusive: seen 300 seconds ago is online,
      // 301 is not.
      const bool current = hash == p.sessionHash;
      // The client gets an id derived with the server's secret, not the session hash itself. It
      // stays the same between calls while the secret does; 16 hex digits keep 64 bits of the
      // HMAC.
      items.push_back({{"id", util::hmacSha256Hex(c.app().secret(), "device:" + hash).substr(0, 16)},
                       {"client", st.getColumn(1).getString()},
                       {"browser", browserOf(ua)},
                       {"os", osOf(ua)},
                       {"ip", st.getColumn(3).getString()},
                       {"loginAt", util::isoTime(st.getColumn(4).getInt64())},
                       {"lastActiveAt", util::isoTime(current ? now : seen)},
                       {"online", current || now - seen <= kOnlineSeconds},
                       {"current", current}});
    }
    return Response::ok({{"items", std::move(items)}});
  });
}

}  // namespace

// Each handler takes the user id from the principal and never from the request, which is what
// keeps users to their own rows; a new route here must do the same.
void profileRoutes(app::Api& api) {
  api.get("/auth/profile", {.anyMember = true},
          [](Call& c) { return Response::ok(c.app().db().read([&](store::Db& db) { return profileJson(db, c.principal()); })); });
  api.put("/auth/profile", {.anyMember = true}, putProfile);
  // An uploaded picture of 2 MiB travels as Base64 in the JSON body.
  api.put("/auth/avatar", {.anyMember = true, .maxBody = 4 << 20}, putAvatar);
  // Logs the same action name as an avatar change; the removed flag tells the two apart.
  api.del("/auth/avatar", {.anyMember = true}, [](Call& c) {
    const auto& p = c.principal();
    return c.app().db().write([&](store::Db& db) {
      exec(db, "UPDATE users SET avatar = '', updated_at = ? WHERE id = ?", c.app().clock().now(), p.userId);
      c.audit("profile.avatar", p.userId, {{"removed", true}});
      return Response::ok(profileJson(db, p));
    });
  });
  api.post("/auth/password", {.anyMember = true, .sealed = true, .replayable = false}, changePassword);
  api.get("/auth/devices", {.anyMember = true}, devices);
}

}  // namespace qc::identity
