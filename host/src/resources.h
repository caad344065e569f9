#pragma once
// The embedded resource table and the resolver that maps a request path onto it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "result.h"

namespace qc {

struct ResourceEntry {
  const char* path;  // without the leading "/", e.g. "assets/index-abc.js"
  std::uint32_t offset;
  std::uint32_t storedSize;
  std::uint32_t size;
  bool compressed;  // brotli; stored raw when compression does not shrink it
};

struct ResourceTable {
  const ResourceEntry* entries;  // sorted by path (strcmp order)
  std::size_t count;
  const unsigned char* blob;
};

// Decodes "%XX" sequences; malformed sequences are kept literally.
std::string percentDecode(std::string_view s);

// The content type for a path, from its extension.
std::string_view contentTypeFor(std::string_view path);

class Resources {
 public:
  explicit Resources(const ResourceTable& table) : table_(table) {}

  const ResourceEntry* find(std::string_view path) const;

  // Maps a request path (as sent, still percent-encoded, without query) onto an entry:
  // the path itself, then with ".html", then "/index.html" below it, else "index.html".
  const ResourceEntry* resolve(std::string_view requestPath) const;

  // The entry's bytes, decoded once and then kept.
  Result<std::shared_ptr<const std::string>> load(const ResourceEntry& e) const;

  // Convenience for text resources (the injected scripts).
  std::string text(std::string_view path) const;

  std::size_t size() const { return table_.count; }

 private:
  ResourceTable table_;
  mutable std::mutex mu_;
  mutable std::unordered_map<const ResourceEntry*, std::shared_ptr<const std::string>> cache_;
};

}  // namespace qc
