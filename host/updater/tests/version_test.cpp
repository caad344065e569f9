/*
 * Pins down which version texts Version::parse accepts, how they are written back and how they
 * compare. The first test covers the grammar, the second walks an ascending list and the last
 * shows what comparison ignores.
 */
#include "qc_updater/version.h"

#include <gtest/gtest.h>

namespace qc::updater {
namespace {

TEST(Version, ParsesTheGrammarAndRefusesTheRest) {
  // `canonical` is compared for valid texts alone. It drops a leading v or V but keeps the
  // pre-release and the build metadata.
  struct Case {
    const char* text;
    bool valid;
    const char* canonical;
  } cases[] = {
      {"1.2.3", true, "1.2.3"},
      {"v1.2.3", true, "1.2.3"},
      {"V0.0.1-alpha.1", true, "0.0.1-alpha.1"},
      {"1.0.0-rc.1+build.5", true, "1.0.0-rc.1+build.5"},
      {"1.0.0+20261220", true, "1.0.0+20261220"},
      {"10.20.30-x-y.0", true, "10.20.30-x-y.0"},
      {"", false, ""},
      {"1.2", false, ""},
      {"1.2.3.4", false, ""},
      {"01.2.3", false, ""},          // leading zero
      {"1.2.3-01", false, ""},        // numeric pre-release with a leading zero
      {"1.2.3-", false, ""},
      {"1.2.3-alpha..1", false, ""},
      {"1.2.3+", false, ""},
      {"1.2.x", false, ""},
      {"vv1.2.3", false, ""},
      {" 1.2.3", false, ""},
      {"1.2.3-beta_1", false, ""},
      {"99999999999999999999.0.0", false, ""},  // does not fit
  };
  for (const auto& c : cases) {
    auto v = Version::parse(c.text);
    EXPECT_EQ(v.has_value(), c.valid) << c.text;
    if (v && c.valid) {
      EXPECT_EQ(v->toString(), c.canonical) << c.text;
    }
  }
}

// Numeric parts compare as numbers, so alpha.2 comes before alpha.10 and 1.9.3 before 1.10.0. A
// numeric part ranks below a textual one, and a pre-release below its release.
TEST(Version, OrdersByPrecedence) {
  // Each is lower than the next.
  const char* ascending[] = {
      "0.0.1-alpha.1", "0.0.1-alpha.2", "0.0.1-alpha.10", "0.0.1-alpha.beta", "0.0.1-beta", "0.0.1-beta.2",
      "0.0.1-beta.11", "0.0.1-rc.1",    "0.0.1",          "0.1.0",            "1.4.2",      "1.5.0",
      "1.9.3",         "1.10.0",        "2.0.0-alpha",    "2.0.0",            "10.0.0",
  };
  // Neighbours are checked in both directions; the bound `i + 1` keeps the last pair inside the
  // array.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = Version::parse(ascending[i]), b = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_TRUE(*a < *b) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(*b > *a) << ascending[i + 1] << " > " << ascending[i];
  }
}

TEST(Version, BuildMetadataAndPrefixDoNotChangePrecedence) {
  auto a = Version::parse("1.2.3+linux"), b = Version::parse("v1.2.3"), c = Version::parse("1.2.3-alpha+x");
  EXPECT_TRUE(samePrecedence(*a, *b));
  EXPECT_TRUE(*c < *a);
}

}  // namespace
}  // namespace qc::updater
