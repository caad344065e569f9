#include "catalogue/common.h"

#include <algorithm>
#include <regex>

#include "util/encoding.h"

namespace qc::catalogue {

bool has(const json& b, const char* f) { return b.is_object() && b.contains(f) && !b[f].is_null(); }

std::optional<std::string> text(const json& b, const char* f) {
  if (!has(b, f)) return std::nullopt;
  if (!b[f].is_string()) throw http::invalidField(f, std::string("字段「") + f + "」必须是文本");
  return b[f].get<std::string>();
}

std::optional<bool> flag(const json& b, const char* f) {
  if (!has(b, f)) return std::nullopt;
  if (!b[f].is_boolean()) throw http::invalidField(f, std::string("字段「") + f + "」必须是布尔值");
  return b[f].get<bool>();
}

std::optional<std::int64_t> whole(const json& b, const char* f) {
  if (!has(b, f)) return std::nullopt;
  const auto& v = b[f];
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    if (d == static_cast<double>(static_cast<std::int64_t>(d))) return static_cast<std::int64_t>(d);
  }
  throw http::invalidField(f, std::string("字段「") + f + "」必须是整数");
}

std::optional<std::int64_t> sortOrder(const json& b, const char* f, const std::string& message) {
  if (!has(b, f)) return std::nullopt;
  std::optional<std::int64_t> v;
  try {
    v = whole(b, f);
  } catch (const http::ApiError&) {
    throw http::invalidField(f, message);
  }
  if (*v < 0 || *v > 1000000000) throw http::invalidField(f, message);
  return v;
}

std::string requiredName(const std::string& value, const char* field, std::size_t maxChars, const std::string& blank,
                         const std::string& tooLong) {
  std::string t = util::trim(value);
  if (t.empty()) throw http::invalidField(field, blank);
  if (util::utf8Length(t) > maxChars) throw http::invalidField(field, tooLong);
  return t;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool upperCode(const std::string& s, std::size_t maxLength) {
  if (s.empty() || s.size() > maxLength) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool keyCode(const std::string& s) {
  static const std::regex re("^[a-z0-9][a-z0-9_-]{0,63}$", std::regex::icase);
  return std::regex_match(s, re);
}

json platformsMap(const json& b, const json& fallback) {
  if (!has(b, "platforms")) return fallback.is_object() ? fallback : json::object();
  const auto& p = b["platforms"];
  if (!p.is_object()) throw http::invalidField("platforms", "平台支持情况必须是平台到是否支持的对照");
  for (auto& [k, v] : p.items())
    if (!v.is_boolean() || k.empty() || k.size() > 32)
      throw http::invalidField("platforms", "平台支持情况必须是平台到是否支持的对照");
  return p;
}

}  // namespace qc::catalogue
