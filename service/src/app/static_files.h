#pragma once
// Serves the built interface: files from a directory, index.html for every path that names
// no file (client-side routes), long caching for hashed assets, none for index.html.
#include <optional>
#include <string>

#include "http/types.h"

namespace qc::app {

class StaticSite {
 public:
  explicit StaticSite(std::string root);
  // Answers GET/HEAD for a path outside the API, or none when this site has nothing for it.
  http::Response serve(const http::Request& req) const;

 private:
  std::string root_;
};

std::string mediaTypeFor(const std::string& path);

}  // namespace qc::app
