// The platform-wide settings: each read and written as a whole, with its defaults until saved.
#include <string>
#include <vector>

#include "app/audit.h"
#include "channels/channels.h"
#include "channels/routes.h"
#include "http/fields.h"
#include "navigation/navigation.h"
#include "util/encoding.h"

namespace qc::channels {

using app::Call;
using http::json;
using http::Response;
using http::fields::Field;
using store::exec;
using store::query;

namespace {

// One whole number of a setting. The key names it in the request body and in the stored JSON, the
// label appears in error messages, and min and max are both allowed values. The fallback is what
// read gives while nothing valid is saved.
struct Number {
  const char* key;
  const char* label;
  std::int64_t min, max, fallback;
};
// The path serves both reading and saving. Changing a name leaves the row saved under the old one
// unread, so the defaults would apply again.
struct Setting {
  const char* name;  // row of platform_settings and the operation-log action
  const char* path;
  std::vector<Number> numbers;
};

// named returns references into this list and the route handlers keep them, so it has to stay
// static and unchanged after it is built.
const std::vector<Setting>& numberSettings() {
  static const std::vector<Setting> all = {
      {"renovate", "/saas/renovate-settings",
       {{"delaySeconds", "下架后等待", 0, 300, 15},
        {"accountGapSeconds", "每个号间隔", 0, 600, 0},
        {"batchGapMinutes", "两批翻新间隔", 0, 1440, 0}}},
      {"session-check", "/saas/session-check-settings", {{"intervalMinutes", "巡检间隔", 1, 60, 3}}},
      {"sync", "/saas/sync-settings", {{"intervalMinutes", "同步间隔", 1, 1440, 20}}},
  };
  return all;
}

// No row, text that is not JSON and JSON that is not an object all come back as none, which
// callers turn into defaults. The false argument makes parse return a discarded value instead of
// throwing.
std::optional<json> stored(store::Db& db, const std::string& name) {
  auto st = query(db, "SELECT value FROM platform_settings WHERE name = ?", name);
  if (!st.executeStep()) return std::nullopt;
  json v = json::parse(st.getColumn(0).getString(), nullptr, false);
  if (!v.is_object()) return std::nullopt;
  return v;
}

// Replaces the whole value. A caller that wants to keep some fields has to start from what stored
// returns, as the callback route does.
void store(store::Db& db, const std::string& name, const json& value) {
  exec(db,
       "INSERT INTO platform_settings (name, value) VALUES (?, ?) ON CONFLICT (name) DO UPDATE SET value = "
       "excluded.value",
       name, value.dump());
}

// The saved values, each falling back to its default when missing or out of range.
json read(store::Db& db, const Setting& s) {
  const json saved = stored(db, s.name).value_or(json::object());
  json out = json::object();
  for (const auto& n : s.numbers) {
    // A missing key becomes null, which is no integer, and so takes the fallback. For "sync", a
    // saved 0 lies below the minimum of 1 and reads as 20, while a saved 1440 is kept.
    const auto v = saved.value(n.key, json());
    out[n.key] = v.is_number_integer() && v.get<std::int64_t>() >= n.min && v.get<std::int64_t>() <= n.max
                     ? v.get<std::int64_t>()
                     : n.fallback;
  }
  return out;
}

// The names come from the code and not from a request, so an unknown one is a programming error
// and not a bad input.
const Setting& named(const char* name) {
  for (const auto& s : numberSettings())
    if (std::string(s.name) == name) return s;
  throw std::logic_error("unknown setting");
}

// Unlike read, this does not fall back: saving a setting needs each of its numbers in the body.
std::int64_t requiredWhole(const json& b, const Number& n) {
  const auto v = http::fields::whole(b, Field(n.key, n.label), {.min = n.min, .max = n.max});
  if (!v) throw http::fields::invalid(std::string("请输入") + n.label);
  return *v;
}

// A callback address: empty, or a whole http or https address without blanks.
std::string callbackUrl(const json& b) {
  const std::string url = http::fields::text(b, Field("url", "回调地址"), {.maxChars = 500}).value_or("");
  if (url.empty()) return url;
  const auto scheme = url.find("://");
  const std::string head = scheme == std::string::npos ? "" : url.substr(0, scheme);
  std::string lower;
  for (char ch : head) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::string rest = scheme == std::string::npos ? "" : url.substr(scheme + 3);
  const bool blanks = url.find_first_of(" \t\r\n") != std::string::npos;
  if ((lower != "http" && lower != "https") || rest.empty() || rest[0] == '/' || blanks)
    throw http::fields::invalid("回调地址须为 http 或 https 开头的完整网址");
  return url;
}

// With nothing saved, both fields are empty strings. A sealed secret that openText yields nothing
// for also shows as empty.
json callbackAnswer(store::Db& db, const std::string& key, bool fullSecret) {
  const json saved = stored(db, "cs-callback").value_or(json::object());
  std::string secret;
  if (auto sealed = saved.value("secret", std::string()); !sealed.empty())
    secret = openText(key, sealed).value_or("");
  // Nine characters are the "qcs_" prefix and five more, enough to tell one secret from another.
  // The min covers an empty secret.
  if (!fullSecret) secret = secret.substr(0, std::min<std::size_t>(9, secret.size()));
  return {{"url", saved.value("url", std::string())}, {"secret", secret}};
}

// The handlers hold s by reference and run long after this returns, so s must come from
// numberSettings and not from a local copy.
void numberRoutes(app::Api& api, const Setting& s) {
  const auto P = app::Workspace::Platform;
  api.get(s.path, {.permission = "platform.settings.view", .workspace = P}, [&s](Call& c) {
    return Response::ok(c.app().db().read([&](store::Db& db) { return read(db, s); }));
  });
  api.put(s.path, {.permission = "platform.settings.manage", .workspace = P}, [&s](Call& c) {
    const json& b = http::body::object(c.body());
    json value = json::object();
    // The numbers are all checked before the write starts, so one bad field saves nothing. Fields
    // the setting does not know are left out of the stored value.
    for (const auto& n : s.numbers) value[n.key] = requiredWhole(b, n);
    return c.app().db().write([&](store::Db& db) {
      store(db, s.name, value);
      c.audit(std::string("settings.") + s.name, s.name, value);
      return Response::ok(read(db, s));
    });
  });
}

}  // namespace

// Carries the full secret, whoever is asking, so it must not go into an answer to a client. Both
// members are empty until the callback is set up.
CallbackTarget callbackTarget(store::Db& db, const std::string& key) {
  const json a = callbackAnswer(db, key, true);
  return {a["url"].get<std::string>(), a["secret"].get<std::string>()};
}

// Looks the value up on each call, so a saved change counts from the next call on. The range of 1
// to 60 fits an int.
int sessionCheckMinutes(store::Db& db) {
  return static_cast<int>(read(db, named("session-check"))["intervalMinutes"].get<std::int64_t>());
}
int syncIntervalMinutes(store::Db& db) {
  return static_cast<int>(read(db, named("sync"))["intervalMinutes"].get<std::int64_t>());
}
Renovation renovation(store::Db& db) {
  const json v = read(db, named("renovate"));
  // The values fill Renovation by position: seconds, seconds, then minutes.
  return {v["delaySeconds"].get<int>(), v["accountGapSeconds"].get<int>(), v["batchGapMinutes"].get<int>()};
}

void settingsRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  for (const auto& s : numberSettings()) numberRoutes(api, s);

  api.get("/saas/recent-navigation-settings", {.permission = "platform.settings.view", .workspace = P}, [](Call& c) {
    return Response::ok(c.app().db().read([](store::Db& db) { return json{{"limit", navigation::recentLimit(db)}}; }));
  });
  api.put("/saas/recent-navigation-settings", {.permission = "platform.settings.manage", .workspace = P}, [](Call& c) {
    // Borrows Number for its label and range. requiredWhole does not use the fallback, which only
    // completes the struct here.
    const Number n{"limit", "保留数量", 1, navigation::kMaxRecentLimit, navigation::kDefaultRecentLimit};
    const auto limit = requiredWhole(http::body::object(c.body()), n);
    return c.app().db().write([&](store::Db& db) {
      navigation::setRecentLimit(db, static_cast<int>(limit));
      c.audit("settings.recent-navigation", "recent-navigation", {{"limit", limit}});
      return Response::ok({{"limit", navigation::recentLimit(db)}});
    });
  });

  // Viewers see the secret's first characters only; the whole secret is for those who may change it.
  api.get("/saas/cs-callback", {.permission = "platform.settings.view", .workspace = P}, [](Call& c) {
    const std::string key = c.app().credentialKey();
    const bool full = c.can("platform.settings.manage");
    return Response::ok(c.app().db().read([&](store::Db& db) { return callbackAnswer(db, key, full); }));
  });
  api.put("/saas/cs-callback", {.permission = "platform.settings.manage", .workspace = P}, [](Call& c) {
    const json& b = http::body::object(c.body());
    const std::string url = callbackUrl(b);
    const bool regenerate = http::fields::flag(b, Field("regenerateSecret", "重新生成签名密钥")).value_or(false);
    const std::string key = c.app().credentialKey();
    return c.app().db().write([&](store::Db& db) {
      // Starts from the saved object so that changing the address alone keeps the secret.
      json saved = stored(db, "cs-callback").value_or(json::object());
      // The first save creates a secret even when none was asked for. A new one overwrites the
      // old, so the receiving side then needs the new one to go on checking signatures.
      const bool fresh = regenerate || saved.value("secret", std::string()).empty();
      if (fresh) saved["secret"] = sealText(key, "qcs_" + util::randomHex(24));
      saved["url"] = url;
      store(db, "cs-callback", saved);
      c.audit("settings.cs-callback", "cs-callback", {{"url", url}, {"regenerated", fresh}});
      // The whole secret may be shown here, as this route already requires the permission that the
      // read route asks for it.
      return Response::ok(callbackAnswer(db, key, true));
    });
  });
}

}  // namespace qc::channels
