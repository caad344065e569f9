#include "qc_updater/manifest.h"

#include <gtest/gtest.h>

namespace qc::updater {
namespace {

const char* kGood = R"({
  "version": "1.5.0",
  "notes": "## 新功能\n- 批量改价",
  "pub_date": "2026-12-01T08:00:00Z",
  "platforms": {
    "linux-x86_64": { "url": "https://updates.example.com/download/console/1.5.0/qingchuan-workbench", "signature": "dW50cnVzdGVk" },
    "darwin-aarch64": { "url": "https://updates.example.com/a.tar.gz", "signature": "c2ln" }
  }
})";

TEST(Manifest, ReadsEveryField) {
  auto m = parseManifest(kGood);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->versionText, "1.5.0");
  EXPECT_EQ(m->notes, "## 新功能\n- 批量改价");
  EXPECT_EQ(m->pubDate, "2026-12-01T08:00:00Z");
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("linux-x86_64").signature, "dW50cnVzdGVk");
}

TEST(Manifest, OptionalFieldsMayBeAbsentOrNull) {
  auto m = parseManifest(R"({"version":"v2.0.0","notes":null,
    "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:8080/p","signature":"x"}}})");
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pubDate);
  EXPECT_EQ(m->version.major, 2u);
}

TEST(Manifest, RefusesAnyInvalidPartOfTheDocument) {
  const std::string entry = R"({"url":"https://h/p","signature":"s"})";
  const std::string plat = R"("platforms":{"linux-x86_64":)" + entry + "}";
  struct Case {
    const char* why;
    std::string doc;
  } cases[] = {
      {"not json", "<html>502</html>"},
      {"truncated", R"({"version":"1.5.0",)"},
      {"array", "[]"},
      {"no version", "{" + plat + "}"},
      {"numeric version", R"({"version":150,)" + plat + "}"},
      {"not semver", R"({"version":"1.5",)" + plat + "}"},
      {"notes not text", R"({"version":"1.5.0","notes":["a"],)" + plat + "}"},
      {"bad date", R"({"version":"1.5.0","pub_date":"2026-13-01T00:00:00Z",)" + plat + "}"},
      {"date without zone", R"({"version":"1.5.0","pub_date":"2026-12-01T08:00:00",)" + plat + "}"},
      {"no platforms", R"({"version":"1.5.0"})"},
      {"empty platforms", R"({"version":"1.5.0","platforms":{}})"},
      {"entry not object", R"({"version":"1.5.0","platforms":{"linux-x86_64":"https://h/p"}})"},
      {"missing url", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"signature":"s"}}})"},
      {"file url", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"s"}}})"},
      {"url with space", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://h/a b","signature":"s"}}})"},
      {"empty signature", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":""}}})"},
      // Ours is fine, another target's entry is broken: the document as a whole is refused.
      {"other target broken", R"({"version":"1.5.0","platforms":{"linux-x86_64":)" + entry +
                                  R"(,"windows-x86_64":{"url":"https://h/p"}}})"},
  };
  for (const auto& c : cases) {
    auto m = parseManifest(c.doc);
    ASSERT_FALSE(m) << c.why;
    EXPECT_EQ(m.error().kind, ErrorKind::InvalidManifest) << c.why;
    EXPECT_TRUE(m.error().message.starts_with("更新清单无效")) << c.why;
  }
}

TEST(Manifest, Rfc3339Dates) {
  for (const char* ok : {"2026-12-01T08:00:00Z", "2026-12-01t08:00:00z", "2026-12-01 08:00:00+08:00",
                         "2026-12-01T08:00:00.123456-05:30"})
    EXPECT_TRUE(isRfc3339(ok)) << ok;
  for (const char* bad : {"2026-12-01", "2026-12-01T08:00Z", "2026-12-01T24:00:00Z", "2026-12-01T08:00:00+0800",
                          "2026-12-01T08:00:00.Z", "2026-00-01T08:00:00Z"})
    EXPECT_FALSE(isRfc3339(bad)) << bad;
}

TEST(Manifest, TargetNamesThisMachine) {
  std::string t = currentTarget();
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(t, "linux-x86_64");
#else
  EXPECT_NE(t.find('-'), std::string::npos);
#endif
}

}  // namespace
}  // namespace qc::updater
