// The storefront's public pages: "/s/{code}" and "/s/{code}/{accessCode}" answer the page (which
// reads /api/v1/public/selection/…), "/s/assets/…" its script and style, and
// "/selection/banner.webp" the default banner. Opening a page counts a visit.
#include "selection/routes.h"
#include "util/encoding.h"

namespace qc::selection {

// Returns a view of data built into the program; fileResponse copies it into the response body.
std::string_view publicFile(std::string_view name);  // compiled in from public/

namespace {

// Scripts and styles may come only from this origin and never inline, so page code has to live in
// the asset files. Images may also be data: URLs.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The default no-cache lets a browser keep the file but makes it ask again before use, so a new
// script or style is picked up after an update.
http::Response fileResponse(std::string_view name, const std::string& type, const std::string& cache = "no-cache") {
  http::Response r;
  r.body = std::string(publicFile(name));
  r.contentType = type;
  r.addHeader("Cache-Control", cache);
  r.addHeader("X-Content-Type-Options", "nosniff");
  return r;
}

// The title and text go into the HTML as they are, so pass fixed wording and no request data.
http::Response message(int status, const std::string& title, const std::string& text) {
  http::Response r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = "<!doctype html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width, initial-scale=1\"><title>" + title +
           "</title><link rel=\"stylesheet\" href=\"/s/assets/style.css\"></head><body><main class=\"message\"><h1>" +
           title + "</h1><p>" + text + "</p></main></body></html>";
  r.addHeader("Content-Security-Policy", kPagePolicy);
  r.addHeader("Cache-Control", "no-store");
  return r;
}

http::Response storefrontPage(app::App& app, const http::Request& req, const std::string& rest) {
  // The assets are matched first; otherwise "/assets/app.js" would be read as code "assets" with
  // access code "app.js".
  if (rest == "/assets/app.js") return fileResponse("app.js", "text/javascript; charset=utf-8");
  if (rest == "/assets/style.css") return fileResponse("style.css", "text/css; charset=utf-8");
  // "/{code}" or "/{code}/{accessCode}"
  std::string code = rest.size() > 1 ? rest.substr(1) : std::string(), access;
  // "/AB12/XY9" splits into AB12 and XY9. "/AB12" and "/AB12/" both leave the access code empty,
  // and a third segment stays in access, where the check below refuses it.
  if (auto slash = code.find('/'); slash != std::string::npos) {
    access = code.substr(slash + 1);
    code = code.substr(0, slash);
  }
  if (code.empty() || code.size() > 32 || access.size() > 32 || access.find('/') != std::string::npos)
    return message(404, "页面不存在", "链接不完整或已失效，请向客服索取新的链接。");
  // A cookie of 1 to 64 bytes is taken over as the visitor's id; anything else is replaced by a
  // new random one.
  std::string visitor = req.cookie(kVisitorCookie).value_or("");
  const bool fresh = visitor.empty() || visitor.size() > 64;
  if (fresh) visitor = util::randomToken(16);
  Opened opened = Opened::Unknown;
  // The link is resolved and the visit counted in the same write. Only a GET of a storefront that
  // is shown counts, so closed or unknown links leave no trace in the statistics.
  app.db().write([&](store::Db& db) {
    View v;
    opened = openView(db, code, access, v);
    if (opened == Opened::Shown && req.method == "GET") countEvent(db, v, "visit", visitor, "", app.clock().now());
  });
  if (opened == Opened::Unknown) return message(404, "页面不存在", "链接不完整或已失效，请向客服索取新的链接。");
  // A closed storefront answers 200 because the link itself is still valid.
  if (opened == Opened::Closed) return message(200, "选号页已关闭", "店铺暂时关闭了选号页，请联系客服了解在售账号。");
  // With no-store each opening reaches the server, so visits are counted and a closure takes
  // effect at once.
  http::Response r = fileResponse("index.html", "text/html; charset=utf-8", "no-store");
  r.addHeader("Content-Security-Policy", kPagePolicy);
  // The cookie is set only with a new id, so its 31536000 seconds (365 days) run from the first
  // visit and are not extended.
  if (fresh)
    r.addHeader("Set-Cookie", std::string(kVisitorCookie) + "=" + visitor +
                                  "; Path=/; Max-Age=31536000; HttpOnly; SameSite=Lax" +
                                  (app.config().secureCookies ? "; Secure" : ""));
  return r;
}

}  // namespace

std::vector<app::PageRoute> publicPages() {
  return {{"/s", storefrontPage},
          {"/selection/banner.webp", [](app::App&, const http::Request&, const std::string& rest) {
             // Only the exact path serves the banner, which browsers may cache for 86400 seconds,
             // one day.
             if (!rest.empty()) return message(404, "页面不存在", "");
             return fileResponse("banner.webp", "image/webp", "public, max-age=86400");
           }}};
}

}  // namespace qc::selection
