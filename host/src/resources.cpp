/*
 * Turns request paths into embedded files and their bytes. A path is decoded and matched against a
 * sorted table, with fallbacks ending at index.html; the entry found is then read from the blob,
 * decompressed if needed, and cached. The cache is keyed by the entry's address and guarded by a
 * mutex, so the table must stay in place as long as the object lives. Content types are worked out
 * separately, from the extension alone.
 */
#include "resources.h"

#include <brotli/decode.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace qc {

namespace {
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only the last path segment is searched, so "v1.2/readme" has no extension.
std::string_view extensionOf(std::string_view path) {
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  return name.substr(dot + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // The casts matter because tolower is undefined for negative char values.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}
}  // namespace

std::string percentDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Both digits must be present: "%41" gives 4 * 16 + 1 = 65, "A", while a trailing "%4" or a
    // "%zz" is copied as it stands.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string_view contentTypeFor(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> types[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"ico", "image/x-icon"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"},
      {"txt", "text/plain; charset=utf-8"},
      {"xml", "application/xml"},
      {"pdf", "application/pdf"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  auto ext = extensionOf(path);
  for (auto& [e, t] : types)
    if (iequals(e, ext)) return t;
  return "application/octet-stream";
}

const ResourceEntry* Resources::find(std::string_view path) const {
  auto begin = table_.entries, end = table_.entries + table_.count;
  // string_view compares bytes as unsigned values, the same order as strcmp. A table sorted any
  // other way would make the search miss entries.
  auto it = std::lower_bound(begin, end, path, [](const ResourceEntry& e, std::string_view p) {
    return std::string_view(e.path) < p;
  });
  if (it != end && std::string_view(it->path) == path) return it;
  return nullptr;
}

// "/docs/" is reduced to "docs", then tried as "docs", "docs.html" and "docs/index.html" before
// index.html. The result is null only when the table has no index.html either.
const ResourceEntry* Resources::resolve(std::string_view requestPath) const {
  std::string_view p = requestPath;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = percentDecode(p);
  if (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = "index.html";
  if (auto e = find(path)) return e;
  if (auto e = find(path + ".html")) return e;
  if (auto e = find(path + "/index.html")) return e;
  return find("index.html");
}

Result<std::shared_ptr<const std::string>> Resources::load(const ResourceEntry& e) const {
  {
    // The lock is released while decompressing, so one large file does not hold up other readers.
    // Two threads may decode the same entry at once; emplace keeps the first result and both
    // return that one.
    std::lock_guard lock(mu_);
    if (auto it = cache_.find(&e); it != cache_.end()) return it->second;
  }
  const auto* src = table_.blob + e.offset;
  auto data = std::make_shared<std::string>();
  if (!e.compressed) {
    data->assign(reinterpret_cast<const char*>(src), e.storedSize);
  } else {
    data->resize(e.size);
    std::size_t outSize = e.size;
    auto rc = BrotliDecoderDecompress(e.storedSize, src, &outSize, reinterpret_cast<std::uint8_t*>(data->data()));
    // A stream that decodes to fewer bytes than the table promises is rejected as well, and
    // nothing is cached for it.
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || outSize != e.size)
      return Error{std::string("内置资源损坏：") + e.path};
  }
  std::lock_guard lock(mu_);
  auto [it, inserted] = cache_.emplace(&e, std::move(data));
  return it->second;
}

// A missing entry and one that fails to decode both give an empty string.
std::string Resources::text(std::string_view path) const {
  auto e = find(path);
  if (!e) return {};
  auto r = load(*e);
  return r ? **r : std::string();
}

}  // namespace qc
