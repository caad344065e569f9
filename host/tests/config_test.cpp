/*
 * Feeds argument lists and a made-up environment to parseConfig and checks the resulting fields or
 * error text. The real environment is never read, because each lookup goes through the map given
 * to the parse helper. The cases cover precedence between sources, directory choice, the limits on
 * the start page, and rejected input.
 */
#include <gtest/gtest.h>

#include <map>

#include "config.h"

namespace {

// Supplies a home directory unless the case brings its own, since the default paths are built from
// it. The lookup returns nullopt for an absent name, which keeps unset apart from set but empty.
qc::Result<qc::Config> parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  if (!env.count("HOME")) env["HOME"] = "/home/u";
  return qc::parseConfig(args, [env](const char* n) -> std::optional<std::string> {
    auto it = env.find(n);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

TEST(Config, BuildDefaultsThenEnvironmentThenFlags) {
  auto d = parse({});
  ASSERT_TRUE(d) << d.error();
  EXPECT_EQ(d->serviceUrl, qc::buildDefaults().serviceUrl);
  EXPECT_EQ(d->startUrl, "app://main/index.html");

  auto e = parse({}, {{"QINGCHUAN_SERVICE_URL", "http://10.0.0.2:9000/"}});
  ASSERT_TRUE(e);
  EXPECT_EQ(e->serviceUrl, "http://10.0.0.2:9000");  // trailing "/" dropped

  // Both sources name a service here, and the flag must win. Its path, /base, is kept; only a
  // trailing slash is dropped.
  auto f = parse({"--service", "https://svc.example/base"}, {{"QINGCHUAN_SERVICE_URL", "http://10.0.0.2:9000"}});
  ASSERT_TRUE(f);
  EXPECT_EQ(f->serviceUrl, "https://svc.example/base");

  // Flags are accepted both as one argument with an equals sign and as a name followed by its
  // value.
  auto g = parse({"--service=http://a:1", "--update-endpoint", "http://u/download/console/latest.json",
                  "--update-pubkey", "UldTa2V5", "--storefront-url", "https://s.example"});
  ASSERT_TRUE(g);
  EXPECT_EQ(g->serviceUrl, "http://a:1");
  EXPECT_EQ(g->updateEndpoint, "http://u/download/console/latest.json");
  EXPECT_EQ(g->updatePubkey, "UldTa2V5");
  EXPECT_EQ(g->storefrontUrl, "https://s.example");
}

// Without the flag, data and cache have separate roots, each ending in the program's folder name.
// The flag replaces both: /tmp/qc/ loses its slash, becomes the data directory as it stands, and
// the cache goes into a cache folder below it.
TEST(Config, DirectoriesFollowXdgOrTheDataDirFlag) {
  auto home = parse({});
  ASSERT_TRUE(home);
  EXPECT_EQ(home->dataDir, "/home/u/.local/share/qingchuan-workbench");
  EXPECT_EQ(home->cacheDir, "/home/u/.cache/qingchuan-workbench");

  auto xdg = parse({}, {{"XDG_DATA_HOME", "/x/data"}, {"XDG_CACHE_HOME", "/x/cache"}});
  ASSERT_TRUE(xdg);
  EXPECT_EQ(xdg->dataDir, "/x/data/qingchuan-workbench");
  EXPECT_EQ(xdg->cacheDir, "/x/cache/qingchuan-workbench");

  auto relative = parse({}, {{"XDG_DATA_HOME", "relative/dir"}});  // not absolute: ignored
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->dataDir, "/home/u/.local/share/qingchuan-workbench");

  auto flag = parse({"--data-dir", "/tmp/qc/"});
  ASSERT_TRUE(flag);
  EXPECT_EQ(flag->dataDir, "/tmp/qc");
  EXPECT_EQ(flag->cacheDir, "/tmp/qc/cache");
}

// A bare path is placed under the private origin with its query intact. A full address is accepted
// only with that same scheme and host, the origin that navigationAllowed lets the window load.
TEST(Config, StartUrlStaysOnThePrivateScheme) {
  auto p = parse({"--url", "/tenants?x=1"});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->startUrl, "app://main/tenants?x=1");
  auto a = parse({"--url", "app://main/__selftest/index.html"});
  ASSERT_TRUE(a);
  EXPECT_EQ(a->startUrl, "app://main/__selftest/index.html");
  EXPECT_FALSE(parse({"--url", "https://example.com/"}));
  EXPECT_FALSE(parse({"--url", "app://evil/x"}));
}

// Each row pairs bad arguments with the flag that the error must name: a wrong scheme, a missing
// value, an unknown flag, a timeout that is no number or is negative, and text that is not an
// address.
TEST(Config, RejectsBadInputWithAReason) {
  struct Case {
    std::vector<std::string> args;
    const char* mentions;
  } cases[] = {
      {{"--service", "ftp://x"}, "--service"},
      {{"--service"}, "--service"},
      {{"--bogus"}, "--bogus"},
      {{"--timeout", "abc"}, "--timeout"},
      {{"--timeout", "-1"}, "--timeout"},
      {{"--pangxie-url", "not a url"}, "--pangxie-url"},
  };
  for (auto& c : cases) {
    auto r = parse(c.args);
    // A fatal check, because the next line reads the error, which exists only on a failed result.
    ASSERT_FALSE(r) << c.args[0];
    EXPECT_NE(r.error().find(c.mentions), std::string::npos) << r.error();
  }
  // Values from the environment are validated too; a host and port without a web scheme are
  // refused.
  auto env = parse({}, {{"QINGCHUAN_SERVICE_URL", "localhost:80"}});
  ASSERT_FALSE(env);
}

TEST(Config, TestSwitches) {
  auto c = parse({"--selftest", "--hold", "--no-launch", "--no-sandbox", "--timeout", "45", "--forward-timeout=2"});
  ASSERT_TRUE(c) << c.error();
  EXPECT_TRUE(c->selftest && c->hold && c->noLaunch);
  // This switch is a negative one: passing it clears the field, while the other three set theirs.
  EXPECT_FALSE(c->sandbox);
  EXPECT_EQ(c->timeoutSeconds, 45);
  EXPECT_EQ(c->forwardTimeoutSeconds, 2);
}

}  // namespace
