/*
 * Serves the HTTP routes of account imports: the template's games, the template workbook, the
 * preview and the import. Both posts take the same kind of JSON body, decode its base64 file in
 * readUpload and map it in rowsOf before they open the read or write, so parsing does not hold up
 * the database. The preview only reads; the import runs in one write and is audited afterwards.
 */
#include <sodium.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/app.h"
#include "inventory/handlers.h"
#include "inventory/import/import.h"
#include "util/encoding.h"

namespace qc::inventory::import {

namespace {

struct Upload {
  std::string source, fileName, bytes;
};

// The request's file. Its body carries passwords: nothing of it is logged or audited.
Upload readUpload(const json& body) {
  if (!body.is_object()) throw http::fields::invalid("请上传表格文件");
  Upload u;
  // value() throws when the stored type is not the one asked for, so the type is tested first. A
  // missing source means the template; one that is not text becomes empty and is refused below.
  u.source = body.value("source", json("template")).is_string() ? body.value("source", std::string("template")) : "";
  if (!knownSource(u.source)) throw http::fields::invalid("不支持的导入来源");
  u.fileName = body.value("fileName", json("")).is_string() ? body.value("fileName", std::string()) : "";
  const json data = body.value("data", json());
  if (!data.is_string() || data.get_ref<const std::string&>().empty()) throw http::fields::invalid("请上传表格文件");
  const std::string& b64 = data.get_ref<const std::string&>();
  // Four base64 characters carry three bytes, so the size is bounded before anything is decoded.
  // Padding can lift the estimate by up to two bytes: a 4-byte file is 8 characters, estimated at
  // 6. The exact check follows the decoding.
  if (b64.size() / 4 * 3 > kMaxFileBytes + 3) throw http::ApiError(413, "FILE_TOO_LARGE", "文件不能超过 5MB");
  u.bytes.resize(b64.size() / 4 * 3 + 3);
  std::size_t n = 0;
  // Spaces and line breaks are skipped; with no end pointer given, text left over after the base64
  // fails the call.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(u.bytes.data()), u.bytes.size(), b64.data(), b64.size(),
                        " \r\n", &n, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
    throw http::fields::invalid("文件内容无法读取，请重新选择文件");
  u.bytes.resize(n);
  if (u.bytes.size() > kMaxFileBytes) throw http::ApiError(413, "FILE_TOO_LARGE", "文件不能超过 5MB");
  return u;
}

std::vector<SourceRow> rowsOf(app::Call& c, const Upload& u) {
  auto sheets = readWorkbook(u.bytes, c.app().config().dataDir);
  return mapRows(u.source, sheets);
}

// A large file leaves tens of MiB freed in the arena of the worker that read it; handed back
// at once, the next call (often the import after its preview, on another worker) does not add to it.
void releaseFreed() {
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
}

// Keeps the order of first mention: "a, b,,a" gives a and b, and an empty text gives none.
std::vector<std::string> codesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= text.size()) {
    auto j = text.find(',', i);
    if (j == std::string::npos) j = text.size();
    std::string code = util::trim(text.substr(i, j - i));
    if (!code.empty() && std::find(out.begin(), out.end(), code) == out.end()) out.push_back(code);
    i = j + 1;
  }
  return out;
}

}  // namespace

void routes(app::Api& api) {
  const auto tenant = app::Workspace::Tenant;
  // Base64 adds a third, so a 5 MB file arrives as about 6.7 MB of text inside the JSON.
  const std::size_t body = 8 << 20;
  api.get("/account-sync/imports/template/games", {.permission = "account.import", .workspace = tenant},
          [](app::Call& c) {
            json out;
            c.app().db().read([&](store::Db& db) { out = templateGames(db, c.tenantId()); });
            return http::Response::ok(out);
          });
  api.get("/account-sync/imports/template", {.permission = "account.import", .workspace = tenant}, [](app::Call& c) {
    return templateWorkbook(c, codesOf(c.query("games").value_or("")));
  });
  api.post("/account-sync/imports/preview", {.permission = "account.import", .workspace = tenant, .maxBody = body},
           [](app::Call& c) {
             const Viewer v = viewerOf(c);
             const Upload u = readUpload(c.body());
             http::Response r;
             {
               // The rows must be gone before releaseFreed runs, hence the inner block.
               const auto rows = rowsOf(c, u);
               c.app().db().read([&](store::Db& db) { r.body = previewText(db, v, rows); });
             }
             releaseFreed();
             return r;
           });
  api.post("/account-sync/imports", {.permission = "account.import", .workspace = tenant, .maxBody = body},
           [](app::Call& c) {
             const Viewer v = viewerOf(c);
             const Upload u = readUpload(c.body());
             const Context ctx{c.app().clock().now(), c.app().credentialKey(), operatorOf(c)};
             json out;
             std::size_t read = 0;
             {
               const auto rows = rowsOf(c, u);
               read = rows.size();
               c.app().db().write([&](store::Db& db) { out = importRows(db, v, ctx, rows, c.body()); });
             }
             releaseFreed();
             // Reached only when the write did not throw; `read` counts the rows mapped from the
             // file, whatever became of each.
             c.audit("account.import", "", {{"source", u.source}, {"rows", read}, {"counts", out["counts"]}});
             return http::Response::ok(out);
           });
}

}  // namespace qc::inventory::import
