/*
 * Gives the catalogue handlers one way to read and check body fields, so refusals carry the same
 * labels and limits everywhere. The readers wrap http::fields with the label that field looks up,
 * and return an empty optional that callers replace with a default or the stored value. The checks
 * either answer true or false or throw the refusal themselves.
 */
#include "catalogue/common.h"

#include <algorithm>
#include <map>
#include <regex>

#include "util/encoding.h"
#include "http/fields.h"

namespace qc::catalogue {

namespace {

// The names users know the catalogue's fields by, for the refusals.
const std::map<std::string, std::string>& labels() {
  static const std::map<std::string, std::string> l = {
      {"name", "名称"}, {"code", "编码"}, {"vendor", "所属厂商"}, {"enabled", "启用"}, {"type", "类型"},
      {"label", "名称"}, {"id", "标识"}, {"valueType", "值类型"}, {"controlType", "组件类型"},
      {"parentId", "上级区服"}, {"gameId", "游戏"}, {"iconUrl", "图标"}, {"coverUrl", "封面"},
      {"groupId", "归属分组"}, {"category", "类别"}, {"attributeId", "属性"}, {"sortOrder", "排序"},
      {"requiredOnListing", "上架必填"}, {"requiredOnIntake", "入库必填"}, {"isPublic", "对外展示"},
      {"filterable", "库存列表可筛选"}, {"selectable", "可录号"}, {"unit", "单位"}, {"hint", "填写提示"},
      {"platforms", "平台支持情况"}, {"fieldSettings", "字段配置"}, {"accountTypes", "账号类型"},
      {"rules", "校验规则"}};
  return l;
}

}  // namespace

// A key without a label is shown under its own name, so a new field works before it is added to
// the table.
http::fields::Field field(const char* key) {
  auto it = labels().find(key);
  return {key, it == labels().end() ? std::string(key) : it->second};
}

bool has(const json& b, const char* f) { return b.is_object() && b.contains(f) && !b[f].is_null(); }

// Surrounding spaces are kept here; callers that need them gone trim the result themselves.
std::optional<std::string> text(const json& b, const char* f) {
  return http::fields::text(b, field(f), {.trim = false});
}

std::optional<bool> flag(const json& b, const char* f) { return http::fields::flag(b, field(f)); }

std::optional<std::int64_t> whole(const json& b, const char* f) { return http::fields::whole(b, field(f)); }

std::optional<std::int64_t> sortOrder(const json& b, const char* f, const std::string& message) {
  return http::fields::whole(b, field(f), {.min = 0, .max = 1000000000, .message = message});
}

// Trims before measuring and counts characters, not bytes, so 64 Chinese characters fit a limit of
// 64.
std::string requiredName(const std::string& value, const char* field, std::size_t maxChars, const std::string& blank,
                         const std::string& tooLong) {
  std::string t = util::trim(value);
  if (t.empty()) throw http::fields::invalid(blank);
  if (util::utf8Length(t) > maxChars) throw http::fields::invalid(tooLong);
  return t;
}

std::string upper(std::string s) {
  // The character is taken as unsigned because toupper is undefined for negative values, which
  // bytes of UTF-8 text can be.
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

// Letter case is ignored but not changed: "Rank" and "rank" both pass and remain different
// strings.
bool keyCode(const std::string& s) {
  static const std::regex re("^[a-z0-9][a-z0-9_-]{0,63}$", std::regex::icase);
  return std::regex_match(s, re);
}

// A missing or null map gives the fallback, or an empty object if that is no object. A map that
// was sent replaces the fallback whole; nothing is merged.
json platformsMap(const json& b, const json& fallback) {
  if (!has(b, "platforms")) return fallback.is_object() ? fallback : json::object();
  const auto& p = b["platforms"];
  if (!p.is_object()) throw http::fields::invalid("平台支持情况必须是平台到是否支持的对照");
  for (auto& [k, v] : p.items())
    if (!v.is_boolean() || k.empty() || k.size() > 32)
      throw http::fields::invalid("平台支持情况必须是平台到是否支持的对照");
  return p;
}

}  // namespace qc::catalogue
