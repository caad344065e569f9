#pragma once
// Small pieces the catalogue handlers share: the fields of a body read through http/fields.h
// under the catalogue's labels, and the checks of codes and lengths.
#include <optional>
#include <string>

#include "app/api.h"
#include "http/fields.h"
#include "http/types.h"

namespace qc::catalogue {

using http::json;

// A field of a catalogue body with the label its refusals name.
http::fields::Field field(const char* key);
bool has(const json& body, const char* field);  // present and not null
std::optional<std::string> text(const json& body, const char* field);
std::optional<bool> flag(const json& body, const char* field);
std::optional<std::int64_t> whole(const json& body, const char* field);
// A sort order: an integer in 0..1000000000.
std::optional<std::int64_t> sortOrder(const json& body, const char* field = "sortOrder",
                                      const std::string& message = "排序须为 0–1000000000 的整数");

// Trimmed, non-blank and at most maxChars characters; refuses with the given messages.
std::string requiredName(const std::string& value, const char* field, std::size_t maxChars, const std::string& blank,
                         const std::string& tooLong);
std::string upper(std::string s);
std::string lower(std::string s);
bool upperCode(const std::string& s, std::size_t maxLength);  // [A-Z0-9]{1,max}
// A field or option key: ^[a-z0-9][\w-]{0,63}$, case-insensitive.
bool keyCode(const std::string& s);
// platforms: a map from platform id to boolean.
json platformsMap(const json& body, const json& fallback);

// Unique code with a numeric suffix when the plain one is taken.
template <class Taken>
std::string uniqueCode(std::string base, std::size_t maxLength, const std::string& fallback, Taken taken) {
  if (base.empty()) base = fallback;
  if (base.size() > maxLength) base.resize(maxLength);
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string suffix = std::to_string(n);
    std::string c = base.substr(0, std::min(base.size(), maxLength - suffix.size())) + suffix;
    if (!taken(c)) return c;
  }
}

}  // namespace qc::catalogue
