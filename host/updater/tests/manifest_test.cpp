/*
 * Feeds literal JSON documents to parseManifest and checks both what it reads and what it refuses.
 * withSig puts a real signature into each document, so a refusal comes from the part a case breaks
 * and not from a placeholder. The remaining tests cover the date check on its own and the target
 * name that the platform entries are keyed by.
 */
#include "qc_updater/manifest.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace qc::updater {
namespace {

using test::kWellFormedSignature;

// Documents below write "SIG" where a well-formed signature goes.
std::string withSig(std::string doc) {
  // Replaces the three letters between the quotes and leaves the quotes in place. The loop ends
  // because the inserted signature does not contain the quoted marker again.
  for (std::size_t at; (at = doc.find("\"SIG\"")) != std::string::npos;)
    doc.replace(at + 1, 3, kWellFormedSignature);
  return doc;
}

const std::string kGood = withSig(R"({
  "version": "1.5.0",
  "notes": "## 新功能\n- 批量改价",
  "pub_date": "2026-12-01T08:00:00Z",
  "platforms": {
    "linux-x86_64": { "url": "https://updates.example.com/download/console/1.5.0/qingchuan-workbench", "signature": "SIG" },
    "darwin-aarch64": { "url": "https://updates.example.com/a.tar.gz", "signature": "SIG" }
  }
})");

TEST(Manifest, ReadsEveryField) {
  auto m = parseManifest(kGood);
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(m->versionText, "1.5.0");
  // In the raw string above, \n is a JSON escape of two characters; the parser turns it into the
  // real newline expected here.
  EXPECT_EQ(m->notes, "## 新功能\n- 批量改价");
  EXPECT_EQ(m->pubDate, "2026-12-01T08:00:00Z");
  ASSERT_EQ(m->platforms.size(), 2u);
  EXPECT_EQ(m->platforms.at("linux-x86_64").signature, kWellFormedSignature);
}

// A null note and a missing date must both end as an empty optional. The version also carries a
// leading "v", which parsing drops, and the address is plain http, which is accepted.
TEST(Manifest, OptionalFieldsMayBeAbsentOrNull) {
  auto m = parseManifest(withSig(R"({"version":"v2.0.0","notes":null,
    "platforms":{"linux-x86_64":{"url":"http://127.0.0.1:8080/p","signature":"SIG"}}})"));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_FALSE(m->notes);
  EXPECT_FALSE(m->pubDate);
  EXPECT_EQ(m->version.major, 2u);
}

TEST(Manifest, RefusesAnyInvalidPartOfTheDocument) {
  const std::string entry = R"({"url":"https://h/p","signature":"SIG"})";
  // A valid platforms section, so that a case using it is wrong only in the field it names.
  const std::string plat = R"("platforms":{"linux-x86_64":)" + entry + "}";
  // `why` labels the failing case in the test output, since the documents themselves are hard to
  // tell apart there.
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
      {"missing url", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"signature":"SIG"}}})"},
      {"file url", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"file:///etc/passwd","signature":"SIG"}}})"},
      {"url with space", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://h/a b","signature":"SIG"}}})"},
      {"empty signature", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":""}}})"},
      {"signature not minisign", R"({"version":"1.5.0","platforms":{"linux-x86_64":{"url":"https://h/p","signature":"c2lnbmF0dXJl"}}})"},
      // Ours is fine, another target's entry is broken: the document as a whole is refused.
      {"other target broken", R"({"version":"1.5.0","platforms":{"linux-x86_64":)" + entry +
                                  R"(,"windows-x86_64":{"url":"https://h/p"}}})"},
  };
  for (const auto& c : cases) {
    auto m = parseManifest(withSig(c.doc));
    ASSERT_FALSE(m) << c.why;
    // Broken JSON and broken fields must give the same kind and message prefix, so a caller can
    // handle a bad document in one way.
    EXPECT_EQ(m.error().kind, ErrorKind::InvalidManifest) << c.why;
    EXPECT_TRUE(m.error().message.starts_with("更新清单无效")) << c.why;
  }
}

TEST(Manifest, Rfc3339Dates) {
  // Accepted forms include lower-case t and z, a space in place of the T, and fractional seconds
  // with a negative offset.
  for (const char* ok : {"2026-12-01T08:00:00Z", "2026-12-01t08:00:00z", "2026-12-01 08:00:00+08:00",
                         "2026-12-01T08:00:00.123456-05:30"})
    EXPECT_TRUE(isRfc3339(ok)) << ok;
  // Each of these breaks one rule: no time, no seconds, hour 24, an offset without its colon, a
  // point with no digits after it, and month 0.
  for (const char* bad : {"2026-12-01", "2026-12-01T08:00Z", "2026-12-01T24:00:00Z", "2026-12-01T08:00:00+0800",
                          "2026-12-01T08:00:00.Z", "2026-00-01T08:00:00Z"})
    EXPECT_FALSE(isRfc3339(bad)) << bad;
}

TEST(Manifest, TargetNamesThisMachine) {
  std::string t = currentTarget();
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(t, "linux-x86_64");
#else
  // On other machines the exact name is not pinned, only that a dash separates its parts.
  EXPECT_NE(t.find('-'), std::string::npos);
#endif
}

}  // namespace
}  // namespace qc::updater
