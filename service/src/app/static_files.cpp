/*
 * Maps a request path to a file below one root directory and answers with its brotli, gzip or
 * plain bytes, in that order of preference. serve vets the path and picks the headers, while load
 * supplies the bytes from a cache or from disk. The cache map is shared between requests under a
 * mutex, but reading and compressing happen outside the lock. A stored entry is not modified
 * afterwards, so a response can go on reading one while a newer entry takes its place in the map.
 */
#include "app/static_files.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "content_security_policy.h"

namespace qc::app {

namespace fs = std::filesystem;

const char* const kContentSecurityPolicy = QC_CONTENT_SECURITY_POLICY;

namespace {

// Gives none for a directory, a missing file or one that cannot be opened; load relies on this to
// probe for compressed siblings.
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
  // A dot before the last slash belongs to a directory: "/v1.2/app" has no extension, while
  // "/a.min.js" has "js".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool acceptsEncoding(const http::Request& req, const std::string& enc) {
  const std::string ae = req.header("Accept-Encoding");
  return ae.find(enc) != std::string::npos;
}

bool worthCompressing(const std::string& type) {
  // rfind with position 0 is a prefix test, so every text type qualifies. Formats such as PNG or
  // WOFF2 are compressed already and stay out.
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "image/svg+xml" ||
         type == "application/manifest+json" || type == "application/xml" || type == "application/wasm";
}

std::string brotli(const std::string& in) {
  // The buffer starts at the encoder's worst-case size; n goes in as that capacity and comes back
  // as the length written.
  std::string out(BrotliEncoderMaxCompressedSize(in.size()), '\0');
  std::size_t n = out.size();
  // Quality 9 is nearly as small as 11 at a tenth of the time; builds ship their own q11 siblings.
  if (!BrotliEncoderCompress(9, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &n,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return {};
  out.resize(n);
  return out;
}

std::string gzip(const std::string& in) {
  z_stream z{};
  // Adding 16 to the window bits of 15 makes zlib write a gzip header and trailer instead of its
  // own wrapper.
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  // deflateBound leaves room for the whole output, which lets the single Z_FINISH call below
  // complete the stream.
  std::string out(deflateBound(&z, in.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
  out.resize(z.total_out);
  deflateEnd(&z);
  // An unfinished stream becomes an empty string, which keepIfSmaller treats as having no
  // compressed form.
  return done ? out : std::string();
}

// A compressed form is kept only when it saves something.
std::string keepIfSmaller(std::string packed, const std::string& plain) {
  // Equal size counts as no gain, so the plain bytes are served then.
  return !packed.empty() && packed.size() < plain.size() ? std::move(packed) : std::string();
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
  // serve also uses this fallback as the sign that an extension is unknown.
  return it == types.end() ? "application/octet-stream" : it->second;
}

// Resolved once here, because serve compares it as a string prefix with resolved file paths.
StaticSite::StaticSite(std::string root) : root_(fs::weakly_canonical(fs::path(root)).string()) {}

std::shared_ptr<const StaticSite::Entry> StaticSite::load(const fs::path& file) const {
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return nullptr;
  const auto mtime = fs::last_write_time(file, ec);
  const auto size = fs::file_size(file, ec);
  if (ec) return nullptr;
  const std::string key = file.string();
  {
    std::lock_guard g(mu_);
    auto it = cache_.find(key);
    // Both stamps must match the disk; otherwise the file is read again and its entry replaced.
    if (it != cache_.end() && it->second->mtime == mtime && it->second->size == size) return it->second;
  }
  // The lock is released here, so two requests may load the same file at once; each builds a full
  // entry and the later one stays in the map.
  auto plain = readFile(file);
  if (!plain) return nullptr;
  auto e = std::make_shared<Entry>();
  e->plain = std::move(*plain);
  // These stamps were taken before the read. If the file changed in between, they no longer match
  // at the next request and it is loaded again.
  e->mtime = mtime;
  e->size = size;
  if (worthCompressing(mediaTypeFor(key))) {
    // A build's siblings are compressed harder than we would here; take them as they are.
    auto br = readFile(key + ".br");
    auto gz = readFile(key + ".gz");
    e->br = keepIfSmaller(br ? std::move(*br) : brotli(e->plain), e->plain);
    e->gzip = keepIfSmaller(gz ? std::move(*gz) : gzip(e->plain), e->plain);
  }
  std::lock_guard g(mu_);
  cache_[key] = e;
  return e;
}

http::Response StaticSite::serve(const http::Request& req) const {
  const std::string& path = req.path;
  // No parent steps, no backslashes, no NULs: anything like that names no file of ours.
  const bool suspicious = path.find("..") != std::string::npos || path.find('\\') != std::string::npos ||
                          path.find('\0') != std::string::npos || path.empty() || path[0] != '/';
  fs::path file;
  std::shared_ptr<const Entry> entry;
  if (!suspicious && path != "/") {
    file = fs::path(root_) / path.substr(1);
    std::error_code ec;
    auto canon = fs::weakly_canonical(file, ec);
    // Links are resolved by now, so one that leads out of the root fails this test. The added
    // slash keeps a root "/srv/ui" from matching "/srv/ui-old/x".
    if (!ec && canon.string().rfind(root_ + "/", 0) == 0) {
      file = canon;
      entry = load(file);
    }
  }
  bool isIndex = false;
  if (!entry) {
    // A missing asset is a 404, not the interface page (a script tag must not receive HTML).
    const std::string ext = extensionOf(path);
    // "/orders/7" has no extension and gets the page, and so does "/orders/v1.2", whose "2" is no
    // known type. A missing "/logo.png" is a 404.
    if (suspicious || (!ext.empty() && mediaTypeFor(path) != "application/octet-stream") ||
        path.rfind("/assets/", 0) == 0)
      return http::errorResponse(404, "NOT_FOUND", "请求的文件不存在", req.requestId);
    file = fs::path(root_) / "index.html";
    entry = load(file);
    isIndex = true;
    if (!entry) return http::errorResponse(404, "NOT_FOUND", "界面文件不存在，请先构建界面", req.requestId);
  }
  http::Response r;
  r.status = 200;
  r.contentType = mediaTypeFor(file.string());
  // An HTML file asked for by its own name gets the same caching rule and policy as the index
  // page.
  if (r.contentType == "text/html") isIndex = true;
  if (isIndex) {
    r.addHeader("Cache-Control", "no-store");
    r.addHeader("Content-Security-Policy", kContentSecurityPolicy);
  } else if (path.rfind("/assets/", 0) == 0) {
    // One year in seconds, and no revalidation meanwhile: a changed asset has to come under a new
    // name to be seen.
    r.addHeader("Cache-Control", "public, max-age=31536000, immutable");
  } else {
    // The browser may store the file but has to ask again before reusing it.
    r.addHeader("Cache-Control", "no-cache");
  }
  // Sent with plain answers too, so that a shared cache keeps the encodings apart and does not
  // hand brotli to a client that cannot read it.
  r.addHeader("Vary", "Accept-Encoding");
  if (!entry->br.empty() && acceptsEncoding(req, "br")) {
    r.body = entry->br;
    r.addHeader("Content-Encoding", "br");
  } else if (!entry->gzip.empty() && acceptsEncoding(req, "gzip")) {
    r.body = entry->gzip;
    r.addHeader("Content-Encoding", "gzip");
  } else {
    r.body = entry->plain;
  }
  return r;
}

}  // namespace qc::app
