// Public page routes: a path under a claimed prefix is answered by its page, never by the
// interface's index.html, while every other path still falls back to it.
#include <filesystem>
#include <fstream>

#include "harness.h"

namespace qc::test {
namespace {

TEST(PageRoutes, AClaimedPageRouteNeverAnswersIndexHtml) {
  char tmpl[] = "/tmp/qc-pages-XXXXXX";
  const std::string root = ::mkdtemp(tmpl);
  std::ofstream(root + "/index.html") << "<!doctype html><title>INTERFACE</title>";
  {
    Service svc([&](app::Config& c) { c.staticDir = root; });
    Client c(svc);
    struct Case {
      std::string path;
      int status;
      std::string contains;
    };
    const Case cases[] = {
        {"/platforms/pangxie", 200, "螃蟹"},
        {"/platforms/panzhi/", 200, "盼之"},
        {"/platforms/panzhi/account/sellerDetails?goodsNo=%3Cb%3EPZ1", 200, "&lt;b&gt;PZ1"},
        {"/platforms/pangxie/no/such/page", 404, "页面不存在"},
        {"/platforms/panzhi/account/sellerDetails/extra", 404, "页面不存在"},
    };
    for (auto& k : cases) {
      auto r = c.get(k.path);
      EXPECT_EQ(r.status, k.status) << k.path;
      EXPECT_EQ(r.raw.find("INTERFACE"), std::string::npos) << k.path << " answered the interface";
      EXPECT_NE(r.raw.find(k.contains), std::string::npos) << k.path << ": " << r.raw;
      EXPECT_EQ(r.raw.find("<b>"), std::string::npos) << "outside input is escaped";
    }
    // Unclaimed paths, including a prefix that only looks alike, still get the interface.
    for (const char* path : {"/accounts", "/platformsx", "/platforms"})
      EXPECT_NE(c.get(path).raw.find("INTERFACE"), std::string::npos) << path;
  }
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qc::test
