// Serving the built interface beside the API.
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace qc::test {
namespace {

class StaticSite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/qc-ui-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/assets");
    write("index.html", "<!doctype html><title>晴川号商工作台</title>");
    std::string js;
    for (int i = 0; i < 400; ++i) js += "export const line" + std::to_string(i) + " = 'the same text again';\n";
    write("assets/index-3f9a1c.js", js);
    // The sibling differs from the plain file so the test can tell which one was served.
    write("assets/index-3f9a1c.css", "body{margin:1}");
    EXPECT_EQ(std::system(("gzip -nf9 " + root_ + "/assets/index-3f9a1c.css").c_str()), 0);
    write("assets/index-3f9a1c.css", "body{margin:0}");
    write("favicon.ico", "ico");
    service_ = new Service([](app::Config& c) { c.staticDir = root_; });
  }
  static void TearDownTestSuite() {
    delete service_;
    std::filesystem::remove_all(root_);
  }
  static void write(const std::string& rel, const std::string& content) { std::ofstream(root_ + "/" + rel) << content; }
  static inline std::string root_;
  static inline Service* service_ = nullptr;
};

TEST_F(StaticSite, ClientRoutesLoadTheInterfaceAndAssetsAreCachedLong) {
  Client c(*service_);
  for (const char* path : {"/", "/tenants", "/m/upload/abc123", "/settings/profile"}) {
    SCOPED_TRACE(path);
    auto r = c.get(path);
    EXPECT_EQ(r.status, 200);
    EXPECT_NE(r.raw.find("晴川号商工作台"), std::string::npos);
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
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

TEST_F(StaticSite, TextIsCompressedAndPrecompressedSiblingsWin) {
  Client c(*service_);
  auto js = c.send("GET", "/assets/index-3f9a1c.js", {}, {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(js.header("Content-Encoding"), "gzip");
  auto css = c.send("GET", "/assets/index-3f9a1c.css", {}, {}, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(css.header("Content-Encoding"), "gzip");
  std::ifstream gz(root_ + "/assets/index-3f9a1c.css.gz", std::ios::binary);
  EXPECT_EQ(css.raw, std::string((std::istreambuf_iterator<char>(gz)), {}));
  auto plain = c.send("GET", "/assets/index-3f9a1c.css", {}, {}, {{"Accept-Encoding", "identity"}});
  EXPECT_EQ(plain.raw, "body{margin:0}");
}

}  // namespace
}  // namespace qc::test
