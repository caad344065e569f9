/*
 * Checks which addresses each kind of caller may open, and the wildcard matcher on its own. Every
 * address in the table is tried for both callers.
 */
#include <gtest/gtest.h>

#include "link_scope.h"

using qc::linkAllowed;
using qc::OpenerCaller;

TEST(LinkScope, AddressesForEveryCaller) {
  struct Case {
    const char* url;
    bool open, any;
  } cases[] = {
      {"https://example.com/release", true, true},
      {"http://127.0.0.1:16580/download", true, true},
      {"HTTPS://Example.com/", true, true},  // schemes are case-insensitive
      {"mailto:help@example.com", true, true},
      {"tel:+8610000", true, true},
      {"vavidod://open", true, false},        // the login machine: the open operation only
      {"vavidod://open?store=1", true, false},
      {"foo://x", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"app://main/index.html", false, false},
      {"vavidod:open", false, false},
      {"https//missing-colon", false, false},
      {"", false, false},
      {"https://example.com/a b", false, false},  // no spaces or control characters
      {"https://example.com/\n", false, false},
  };
  for (auto& c : cases) {
    EXPECT_EQ(linkAllowed(c.url, OpenerCaller::Open), c.open) << c.url;
    EXPECT_EQ(linkAllowed(c.url, OpenerCaller::Any), c.any) << c.url;
  }
}

TEST(LinkScope, GlobMatchesWholeText) {
  // A star may stand for nothing at all, so the bare prefix matches.
  EXPECT_TRUE(qc::globMatch("http://*", "http://"));
  EXPECT_TRUE(qc::globMatch("a*c*e", "abcde"));
  // The match has to use up the text: the "f" after the last "e" makes it fail.
  EXPECT_FALSE(qc::globMatch("a*c*e", "abcdef"));
  EXPECT_FALSE(qc::globMatch("http://*", "xhttp://a"));
  EXPECT_TRUE(qc::globMatch("*", ""));
}
