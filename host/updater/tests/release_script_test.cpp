// The release tooling and the updater must agree: what scripts/release.sh publishes installs.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "qc_updater/updater.h"
#include "test_support.h"

namespace qc::updater {
namespace {
using namespace qc::updater::test;

// Runs the release script with only the given settings and returns its exit status, 127 if bash
// could not be started, or -1 if it did not exit normally.
int runRelease(const std::string& version, const std::map<std::string, std::string>& env) {
  pid_t pid = ::fork();
  if (pid == 0) {
    // Clears settings inherited from the developer's shell, so that a case that leaves one out
    // really runs without it. This happens in the child, so the test process keeps its own
    // environment.
    for (const char* name : {"QC_RELEASE_KEY", "QC_UPDATE_PUBKEY", "QC_UPDATE_ENDPOINT", "QC_RELEASE_BASE_URL",
                             "QC_RELEASE_NOTES", "QC_RELEASE_OUT", "QC_RELEASE_EXECUTABLE", "VERSION"})
      ::unsetenv(name);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    int devnull = ::open("/dev/null", O_WRONLY);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    ::execl("/bin/bash", "bash", QC_RELEASE_SCRIPT, version.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets fresh keys, directories and a server, so files published by one test cannot
// satisfy another. `out` receives the release, `installed` holds the program to be updated, and
// `work` holds the inputs.
class ReleaseScriptTest : public ::testing::Test {
 protected:
  // A stand-in for the built program: it reports its version like the real one.
  fs::path fakeProgram(const std::string& version) {
    fs::path p = work.path / ("program-" + version);
    writeFile(p, "#!/bin/sh\necho \"晴川号商工作台 " + version + "\"\n");
    ::chmod(p.c_str(), 0755);
    return p;
  }
  std::map<std::string, std::string> env(const std::string& version) {
    // The notes end in a newline here, while the published notes are expected without it.
    writeFile(work.path / "notes.md", "## 新功能\n- 批量改价\n");
    return {{"QC_RELEASE_KEY", keys.sec.string()},
            {"QC_UPDATE_PUBKEY", keys.publicKeySetting()},
            {"QC_UPDATE_ENDPOINT", server.url("/download/console/latest.json")},
            {"QC_RELEASE_NOTES", (work.path / "notes.md").string()},
            {"QC_RELEASE_OUT", out.path.string()},
            {"QC_RELEASE_EXECUTABLE", fakeProgram(version).string()}};
  }

  KeyPair keys;
  ScratchDir work, out, installed;
  LoopbackServer server;
};

TEST_F(ReleaseScriptTest, PublishesWhatTheUpdaterInstalls) {
  ASSERT_EQ(runRelease("1.5.0", env("1.5.0")), 0);
  const std::string name = "qingchuan-workbench_1.5.0_" + currentTarget();
  // names() sorts its result, so the expected list has to be in that order too.
  EXPECT_EQ(out.names(), (std::vector<std::string>{"latest.json", name, name + ".minisig"}));

  std::string feed = readFile(out.path / "latest.json");
  auto m = parseManifest(feed);
  ASSERT_TRUE(m) << m.error().message << "\n" << feed;
  EXPECT_EQ(m->versionText, "1.5.0");
  EXPECT_EQ(m->notes, "## 新功能\n- 批量改价");
  ASSERT_TRUE(m->pubDate);
  const auto& entry = m->platforms.at(currentTarget());
  // The package address is not configured separately: it is the endpoint's directory followed by
  // the version and the file name.
  EXPECT_EQ(entry.url, server.url("/download/console/1.5.0/" + name));

  auto sig = parseSignature(entry.signature);
  ASSERT_TRUE(sig) << sig.error().message;
  // The signed comment must name the published file, which ties the signature to this version and
  // target.
  EXPECT_EQ(trustedCommentField(sig->trustedComment, "file"), name);

  // Serve the release as published and let an installed 1.4.2 update itself.
  server.set("/download/console/latest.json", {200, feed});
  server.set("/download/console/1.5.0/" + name, {200, readFile(out.path / name)});
  fs::path exe = installed.path / "qingchuan-workbench";
  writeFile(exe, "old");
  UpdaterConfig c;
  c.endpoint = server.url("/download/console/latest.json");
  c.publicKey = keys.publicKeySetting();
  c.currentVersion = "1.4.2";
  c.executable = exe;
  // With no system prefixes, the scratch directory cannot be taken for a package-managed location
  // wherever the temporary directory lies.
  c.systemPrefixes = {};
  auto u = Updater::create(c);
  ASSERT_TRUE(u) << u.error().message;
  auto release = u->check();
  // Two layers are checked: the call succeeded, and it found a newer release. The double
  // dereference below unwraps them in the same order.
  ASSERT_TRUE(release && release->has_value());
  auto done = u->downloadAndInstall(**release, {});
  ASSERT_TRUE(done) << done.error().message;
  // fakeProgram writes the same text again for the same version, so this compares the installed
  // file with what was released.
  EXPECT_EQ(readFile(exe), readFile(fakeProgram("1.5.0")));
}

TEST_F(ReleaseScriptTest, RefusesWhatWouldBreakUpdates) {
  KeyPair other;
  // Each case starts from settings that would publish successfully and spoils one thing, either
  // the version or an environment entry.
  struct Case {
    const char* why;
    std::string version;
    std::function<void(std::map<std::string, std::string>&)> change;
  } cases[] = {
      {"not semver", "1.5", [](auto&) {}},
      {"no key", "1.5.0", [](auto& e) { e.erase("QC_RELEASE_KEY"); }},
      {"no public key", "1.5.0", [](auto& e) { e.erase("QC_UPDATE_PUBKEY"); }},
      {"public key of another pair", "1.5.0", [&](auto& e) { e["QC_UPDATE_PUBKEY"] = other.publicKeySetting(); }},
      {"program reports another version", "1.5.0",
       [&](auto& e) { e["QC_RELEASE_EXECUTABLE"] = fakeProgram("1.4.0").string(); }},
      {"no package address", "1.5.0", [](auto& e) { e.erase("QC_UPDATE_ENDPOINT"); }},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so an entry erased or changed by one does not carry over. For
    // "1.5" the program reports 1.5 as well, so a version mismatch is not what causes the refusal.
    auto e = env(c.version);
    c.change(e);
    EXPECT_NE(runRelease(c.version, e), 0) << c.why;
    // A failing exit status is not enough: nothing may be left in the output directory, or a
    // partial release could be uploaded. It also keeps the next case starting from an empty
    // directory.
    EXPECT_TRUE(out.names().empty()) << c.why;
  }
}

}  // namespace
}  // namespace qc::updater
