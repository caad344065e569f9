#include "app/static_files.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace qc::app {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> readFile(const fs::path& p) {
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string extensionOf(const std::string& path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool acceptsEncoding(const http::Request& req, const std::string& enc) {
  const std::string ae = req.header("Accept-Encoding");
  return ae.find(enc) != std::string::npos;
}

}  // namespace

std::string mediaTypeFor(const std::string& path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html"},        {"js", "text/javascript"},   {"mjs", "text/javascript"},
      {"css", "text/css"},          {"json", "application/json"}, {"map", "application/json"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},        {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"gif", "image/gif"},        {"webp", "image/webp"},
      {"ico", "image/x-icon"},      {"woff2", "font/woff2"},     {"woff", "font/woff"},
      {"ttf", "font/ttf"},          {"txt", "text/plain"},       {"webmanifest", "application/manifest+json"},
      {"wasm", "application/wasm"}, {"xml", "application/xml"}};
  auto it = types.find(extensionOf(path));
  return it == types.end() ? "application/octet-stream" : it->second;
}

StaticSite::StaticSite(std::string root) : root_(fs::weakly_canonical(fs::path(root)).string()) {}

http::Response StaticSite::serve(const http::Request& req) const {
  const std::string& path = req.path;
  // No parent steps, no backslashes, no NULs: anything like that names no file of ours.
  const bool suspicious = path.find("..") != std::string::npos || path.find('\\') != std::string::npos ||
                          path.find('\0') != std::string::npos || path.empty() || path[0] != '/';
  fs::path file;
  std::optional<std::string> content;
  if (!suspicious && path != "/") {
    file = fs::path(root_) / path.substr(1);
    std::error_code ec;
    auto canon = fs::weakly_canonical(file, ec);
    if (!ec && canon.string().rfind(root_ + "/", 0) == 0) {
      file = canon;
      content = readFile(file);
    }
  }
  bool isIndex = false;
  if (!content) {
    // A missing asset is a 404, not the interface page (a script tag must not receive HTML).
    const std::string ext = extensionOf(path);
    if (suspicious || (!ext.empty() && mediaTypeFor(path) != "application/octet-stream") ||
        path.rfind("/assets/", 0) == 0)
      return http::errorResponse(404, "NOT_FOUND", "请求的文件不存在", req.requestId);
    file = fs::path(root_) / "index.html";
    content = readFile(file);
    isIndex = true;
    if (!content) return http::errorResponse(404, "NOT_FOUND", "界面文件不存在，请先构建界面", req.requestId);
  }
  http::Response r;
  r.status = 200;
  r.contentType = mediaTypeFor(file.string());
  if (r.contentType == "text/html") isIndex = true;
  if (isIndex) r.addHeader("Cache-Control", "no-store");
  else if (path.rfind("/assets/", 0) == 0) r.addHeader("Cache-Control", "public, max-age=31536000, immutable");
  else r.addHeader("Cache-Control", "no-cache");

  // Pre-compressed siblings win; otherwise the server compresses text on the fly.
  for (const auto& [enc, suffix] : {std::pair<std::string, std::string>{"br", ".br"}, {"gzip", ".gz"}}) {
    if (!acceptsEncoding(req, enc)) continue;
    if (auto packed = readFile(fs::path(file.string() + suffix))) {
      r.body = std::move(*packed);
      r.addHeader("Content-Encoding", enc);
      r.addHeader("Vary", "Accept-Encoding");
      return r;
    }
  }
  r.body = std::move(*content);
  r.addHeader("Vary", "Accept-Encoding");
  return r;
}

}  // namespace qc::app
