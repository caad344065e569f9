#pragma once
// Serves the built interface: files from a directory, index.html for every path that names
// no file (client-side routes), long caching for hashed assets, none for index.html.
// Each file is read and compressed once (a build's .br/.gz siblings are taken as they are) and
// its stored bytes are served from memory; a file changed on disk is read again.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http/types.h"

namespace qc::app {

class StaticSite {
 public:
  explicit StaticSite(std::string root);
  // Answers GET/HEAD for a path outside the API, or none when this site has nothing for it.
  http::Response serve(const http::Request& req) const;

  struct Entry {
    std::string plain, br, gzip;  // br/gzip empty when compression does not pay
    std::filesystem::file_time_type mtime;
    std::uintmax_t size = 0;
  };

 private:
  std::shared_ptr<const Entry> load(const std::filesystem::path& file) const;

  std::string root_;
  mutable std::mutex mu_;
  mutable std::map<std::string, std::shared_ptr<const Entry>> cache_;
};

std::string mediaTypeFor(const std::string& path);
// Whether the served page may run: its own scripts and styles, images from itself and data URLs,
// never inside another site's frame.
extern const char* const kContentSecurityPolicy;

}  // namespace qc::app
