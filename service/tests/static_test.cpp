// Serving the built interface beside the API.
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace qc::test {
namespace {

// All tests share one directory and one running service, so a file that a test writes stays there
// for the tests after it.
class StaticSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/qc-ui-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/assets");
    write("index.html", "<!doctype html><title>晴川号商工作台</title>");
    std::string js;
    for (int i = 0; i < 400; ++i) js += "export const line" + std::to_string(i) + " = 'the same text again';\n";
    write("assets/index-3f9a1c.js", js);
    // The sibling differs from the plain file so the test can tell which one was served.
    write("assets/index-3f9a1c.css", css(1));
    // gzip removes its input and leaves only index-3f9a1c.css.gz, holding css(1). The plain file
    // therefore has to be written again afterwards, this time with css(0).
    EXPECT_EQ(std::system(("gzip -nf9 " + root_ + "/assets/index-3f9a1c.css").c_str()), 0);
    write("assets/index-3f9a1c.css", css(0));
    write("favicon.ico", "ico");
    service_ = new Service([](app::Config& c) { c.staticDir = root_; });
  }
  static void TearDownTestSuite() {
    // The service goes first, so that it is not running while its directory is removed.
    delete service_;
    std::filesystem::remove_all(root_);
  }
  // css(0) starts ".c0{margin:0}.c1{margin:0}". css(1) has the same length and differs only in the
  // margin digit, so only the content tells the two apart.
  static std::string css(int margin) {
    std::string out;
    for (int i = 0; i < 50; ++i) out += ".c" + std::to_string(i) + "{margin:" + std::to_string(margin) + "}";
    return out;
  }
  // The temporary stream is flushed and closed at the end of the statement, so the content is on
  // disk before gzip or a request reads it. The parent directory must already exist.
  static void write(const std::string& rel, const std::string& content) { std::ofstream(root_ + "/" + rel) << content; }
  static inline std::string root_;
  static inline Service* service_ = nullptr;
};

TEST_F(StaticSite, ClientRoutesLoadTheInterfaceAndAssetsAreCachedLong) {
  Client c(*service_);
  // Apart from "/", none of these names a file in root_. Finding the title in the answer proves
  // that index.html was sent.
  for (const char* path : {"/", "/tenants", "/m/upload/abc123", "/settings/profile"}) {
    SCOPED_TRACE(path);
    auto r = c.get(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.raw.find("晴川号商工作台"), std::string::npos);
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    // rfind with position 0 is a prefix test, so a charset after the type is accepted.
    EXPECT_EQ(r.header("Content-Type").rfind("text/html", 0), 0u);
  }
  auto js = c.get("/assets/index-3f9a1c.js");
  EXPECT_EQ(js.status, 200);
  EXPECT_EQ(js.header("Content-Type"), "text/javascript");
  EXPECT_NE(js.header("Cache-Control").find("immutable"), std::string::npos);
  EXPECT_EQ(c.get("/favicon.ico").header("Cache-Control"), "no-cache");
}

TEST_F(StaticSite, MissingFilesAndEscapesAreNotFoundAndApiStaysJson) {
  Client c(*service_);
  for (const char* path : {"/assets/missing.js", "/nope.css", "/../etc/passwd", "/assets/../../etc/passwd"}) {
    SCOPED_TRACE(path);
    auto r = c.get(path);
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.header("Content-Type"), "application/json");
  }
  EXPECT_EQ(c.get("/api/v1/unknown").body["code"], "NOT_FOUND");
}

// The bytes as they travel, not decoded by the client.
Reply fetchRaw(const Service& s, const std::string& path, const std::string& acceptEncoding) {
  httplib::Client cli("127.0.0.1", s.port());
  cli.set_decompress(false);
  auto res = cli.Get(path, {{"Accept-Encoding", acceptEncoding}});
  Reply r;
  // Without a response the Reply goes back with its defaults, and the caller's check of the status
  // reports it.
  if (!res) return r;
  r.status = res->status;
  r.raw = res->body;
  r.headers = res->headers;
  return r;
}

TEST_F(StaticSite, StoredCompressedBytesAreServedOnceEncoded) {
  std::ifstream gz(root_ + "/assets/index-3f9a1c.css.gz", std::ios::binary);
  const std::string sibling((std::istreambuf_iterator<char>(gz)), {});
  struct Case {
    const char* path;
    const char* accept;
    const char* encoding;
  };
  // The first case lists gzip before br and still expects br, so the order in the header does not
  // decide.
  for (const Case& k : {Case{"/assets/index-3f9a1c.js", "gzip, deflate, br", "br"},
                        Case{"/assets/index-3f9a1c.js", "gzip", "gzip"},
                        Case{"/assets/index-3f9a1c.css", "gzip", "gzip"},
                        Case{"/assets/index-3f9a1c.css", "identity", ""}}) {
    SCOPED_TRACE(std::string(k.path) + " " + k.accept);
    auto r = fetchRaw(*service_, k.path, k.accept);
    ASSERT_EQ(r.status, 200);
    // An empty encoding stands for no header at all. Otherwise exactly one is expected, which
    // catches a body labelled as encoded twice.
    EXPECT_EQ(r.headerAll("Content-Encoding").size(), *k.encoding ? 1u : 0u);
    EXPECT_EQ(r.header("Content-Encoding"), k.encoding);
    EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
    EXPECT_NE(r.header("Cache-Control").find("immutable"), std::string::npos);
  }
  // The build's sibling is sent byte for byte; without one the text is compressed by the service.
  EXPECT_EQ(fetchRaw(*service_, "/assets/index-3f9a1c.css", "gzip").raw, sibling);
  EXPECT_EQ(fetchRaw(*service_, "/assets/index-3f9a1c.css", "identity").raw, css(0));
  Client c(*service_);
  auto js = c.send("GET", "/assets/index-3f9a1c.js", {}, {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_NE(js.raw.find("export const line399"), std::string::npos);
  // The client has decoded js.raw, so it is the full script: 400 lines of 43 characters plus the
  // digits of the index, 18290 bytes. The br body must stay below 4572.
  EXPECT_LT(fetchRaw(*service_, "/assets/index-3f9a1c.js", "br").raw.size(), js.raw.size() / 4);
}

TEST_F(StaticSite, AFileChangedOnDiskIsServedAnew) {
  write("late.txt", "first");
  Client c(*service_);
  EXPECT_EQ(c.get("/late.txt").raw, "first");
  // The new text also differs in length, 14 bytes against 5, so the change shows even if both
  // writes get the same timestamp.
  write("late.txt", "second, longer");
  EXPECT_EQ(c.get("/late.txt").raw, "second, longer");
}

TEST_F(StaticSite, ThePageSendsItsSecurityPolicyAndNothingIsSniffed) {
  Client c(*service_);
  const std::string csp = c.get("/login").header("Content-Security-Policy");
  for (const char* part : {"script-src 'self'", "img-src 'self' data:", "frame-ancestors 'none'", "object-src 'none'"})
    EXPECT_NE(csp.find(part), std::string::npos) << part;
  for (const char* path : {"/", "/assets/index-3f9a1c.js", "/favicon.ico", "/assets/missing.js", "/api/v1/unknown"}) {
    SCOPED_TRACE(path);
    auto r = c.get(path);
    // Comparing the whole list also fails when the header is sent twice.
    EXPECT_EQ(r.headerAll("X-Content-Type-Options"), std::vector<std::string>{"nosniff"});
  }
}

}  // namespace
}  // namespace qc::test
