/*
 * Turns the text of the update feed into a Manifest, or into an error that names the first rule it
 * breaks. parseManifest checks version, notes, date and then every platform entry, so a bad entry
 * for another platform rejects the whole document. The remaining code names the target this build
 * looks up among those platforms.
 */
#include "qc_updater/manifest.h"

#include <nlohmann/json.hpp>

#include "qc_updater/minisign.h"

namespace qc::updater {
namespace {

Error invalid(const std::string& why) { return makeError(ErrorKind::InvalidManifest, "更新清单无效：" + why); }

// Also does the bounds check, so it has to succeed before numberAt reads the same positions.
bool digitsAt(std::string_view s, std::size_t at, std::size_t n) {
  if (at + n > s.size()) return false;
  for (std::size_t i = at; i < at + n; ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

int numberAt(std::string_view s, std::size_t at, std::size_t n) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
  return v;
}

bool isHttpUrl(std::string_view url) {
  std::string_view rest;
  if (url.starts_with("https://"))
    rest = url.substr(8);
  else if (url.starts_with("http://"))
    rest = url.substr(7);
  else
    return false;
  std::size_t hostEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, hostEnd);
  if (authority.empty() || authority.find('@') != std::string_view::npos) return false;
  // Rejects spaces and control characters anywhere in the address. Without the cast, bytes from
  // 0x80 up would be negative where char is signed and would be refused as well.
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

// The shortest accepted form, "2024-01-02T03:04:05Z", has 20 characters. That first length test is
// what permits the fixed indexes up to 18 below.
bool isRfc3339(std::string_view s) {
  // YYYY-MM-DD[Tt ]hh:mm:ss[.frac](Z|±hh:mm)
  if (s.size() < 20 || !digitsAt(s, 0, 4) || s[4] != '-' || !digitsAt(s, 5, 2) || s[7] != '-' || !digitsAt(s, 8, 2))
    return false;
  if (s[10] != 'T' && s[10] != 't' && s[10] != ' ') return false;
  if (!digitsAt(s, 11, 2) || s[13] != ':' || !digitsAt(s, 14, 2) || s[16] != ':' || !digitsAt(s, 17, 2)) return false;
  int month = numberAt(s, 5, 2), day = numberAt(s, 8, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // Seconds may be 60 because RFC 3339 allows for leap seconds.
  if (numberAt(s, 11, 2) > 23 || numberAt(s, 14, 2) > 59 || numberAt(s, 17, 2) > 60) return false;
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    // A dot must be followed by at least one digit, so "05.Z" is refused.
    if (at == start) return false;
  }
  std::string_view zone = s.substr(at);
  if (zone == "Z" || zone == "z") return true;
  // For "+08:00" the hours are read at 1 and the minutes at 4. The exact size of 6 also rejects
  // trailing text.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && digitsAt(zone, 1, 2) && zone[3] == ':' &&
         digitsAt(zone, 4, 2) && numberAt(zone, 1, 2) <= 23 && numberAt(zone, 4, 2) <= 59;
}

Result<Manifest> parseManifest(std::string_view text) {
  // With exceptions off, malformed input comes back as a discarded value, so bad feeds follow the
  // same error path as the checks below.
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return invalid("不是合法的 JSON");
  if (!doc.is_object()) return invalid("顶层必须是对象");

  Manifest m;
  auto version = doc.find("version");
  if (version == doc.end() || !version->is_string()) return invalid("缺少版本号 version");
  auto parsed = Version::parse(version->get_ref<const std::string&>());
  if (!parsed) return invalid("版本号不是语义化版本：" + version->get<std::string>());
  m.version = *parsed;
  // Keeps the feed's own spelling beside the parsed form, since Version::parse drops a leading
  // "v": "v1.2.0" stays "v1.2.0" here.
  m.versionText = version->get<std::string>();

  // An explicit null counts as absent, for notes and for pub_date alike; another non-text type is
  // an error.
  if (auto notes = doc.find("notes"); notes != doc.end() && !notes->is_null()) {
    if (!notes->is_string()) return invalid("notes 必须是文本");
    m.notes = notes->get<std::string>();
  }
  if (auto date = doc.find("pub_date"); date != doc.end() && !date->is_null()) {
    if (!date->is_string() || !isRfc3339(date->get_ref<const std::string&>()))
      return invalid("pub_date 不是 RFC 3339 时间");
    m.pubDate = date->get<std::string>();
  }

  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return invalid("缺少 platforms");
  if (platforms->empty()) return invalid("platforms 为空");
  for (auto& [target, entry] : platforms->items()) {
    if (target.empty()) return invalid("平台名为空");
    if (!entry.is_object()) return invalid("平台 " + target + " 的条目必须是对象");
    auto url = entry.find("url");
    if (url == entry.end() || !url->is_string() || !isHttpUrl(url->get_ref<const std::string&>()))
      return invalid("平台 " + target + " 的 url 不是 http(s) 地址");
    auto sig = entry.find("signature");
    if (sig == entry.end() || !sig->is_string() || sig->get_ref<const std::string&>().empty())
      return invalid("平台 " + target + " 缺少 signature");
    // Parsed just to check its form; the result is dropped and the text is stored. Nothing is
    // verified here, as that needs the package and the key.
    if (!parseSignature(sig->get_ref<const std::string&>()))
      return invalid("平台 " + target + " 的 signature 不是 minisign 签名");
    m.platforms.emplace(target, PlatformEntry{url->get<std::string>(), sig->get<std::string>()});
  }
  return m;
}

// Chosen at compile time, so it describes the build and not the machine: a 32-bit x86 Linux build
// reports "linux-i686" even on a 64-bit system. The feed's platform names have to match this
// spelling exactly.
std::string currentTarget() {
#if defined(__linux__)
  std::string os = "linux";
#elif defined(__APPLE__)
  std::string os = "darwin";
#elif defined(_WIN32)
  std::string os = "windows";
#else
  std::string os = "unknown";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  return os + "-x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return os + "-aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return os + "-i686";
#elif defined(__arm__)
  return os + "-armv7";
#else
  return os + "-unknown";
#endif
}

}  // namespace qc::updater
