/*
 * Drives Updater end to end against a loopback HTTP server and a scratch directory, so checks,
 * downloads and file replacement really run. An installation test publishes a feed and a package
 * under two fixed paths, builds an Updater, calls check() and hands the resulting Release to
 * downloadAndInstall(). It then compares the error kind, the recorded events and the bytes on
 * disk. One key pair signs the packages for the whole suite. Publishing has to come before the
 * check, because the feed carries the signature of the exact bytes to be served.
 */
#include "qc_updater/updater.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "loopback_server.h"
#include "qc_updater/install.h"
#include "test_support.h"

namespace qc::updater {
namespace {
using namespace qc::updater::test;

const std::string kFeed = "/download/console/latest.json";
// Stays the same whatever version a test signs or offers, so the path plays no part in the version
// mismatch cases.
const std::string kPackagePath = "/download/console/1.5.0/qingchuan-workbench_1.5.0_linux-x86_64";

// Describes exactly one platform. Passing another target gives a well-formed feed that simply has
// no entry for the machine under test.
std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                     const std::string& target = "linux-x86_64") {
  nlohmann::json doc = {{"version", version},
                        {"notes", "## 新功能\n- 批量改价"},
                        {"pub_date", "2026-12-01T08:00:00Z"},
                        {"platforms", {{target, {{"url", url}, {"signature", signature}}}}}};
  return doc.dump();
}

// An installed "program" in a scratch directory, a feed on loopback and a key pair for this run.
class UpdaterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { keys = new KeyPair(); }
  static void TearDownTestSuite() { delete keys; }

  // The replacement is 300,009 bytes (300,000 fill bytes plus nine of text), so a cut at 150,000
  // lands well inside the body.
  void SetUp() override {
    exe = dir.path / "qingchuan-workbench";
    writeFile(exe, oldProgram);
    ::chmod(exe.c_str(), 0755);
    newProgram = std::string(300000, 'N') + "new build";
  }

  // Signs `bytes` as the release tooling does and publishes it with a manifest offering `offered`.
  void publish(const std::string& bytes, const std::string& signedVersion, const std::string& offered,
               Answer packageAnswer = {}) {
    // A scratch directory of its own keeps the package and its signature out of `dir`, whose
    // listing the tests compare with the installed program alone.
    ScratchDir work;
    writeFile(work.path / "pkg", bytes);
    // The signed comment carries `signedVersion` while the manifest carries `offered`. Passing
    // different values builds a genuine signature for the wrong version.
    std::string sig = keys->sign(work.path / "pkg", releaseComment("qingchuan-workbench", signedVersion));
    // Only the body is replaced here. The status, length and cut-off settings chosen by the caller
    // stay in force.
    packageAnswer.body = bytes;
    server.set(kPackagePath, packageAnswer);
    server.set(kFeed, {200, manifest(offered, server.url(kPackagePath), base64Encode(sig))});
  }

  // A non-empty `systemPrefixes` marks directories as belonging to system packages. The timeouts
  // bound how long a stalled transfer can hold up the suite.
  Updater makeUpdater(const std::string& current = "1.4.2", std::vector<fs::path> systemPrefixes = {}) {
    UpdaterConfig c;
    c.endpoint = server.url(kFeed);
    c.publicKey = keys->publicKeySetting();
    c.currentVersion = current;
    c.executable = exe;
    c.systemPrefixes = std::move(systemPrefixes);
    c.http.connectTimeout = std::chrono::seconds(5);
    c.http.stallTimeout = std::chrono::seconds(5);
    auto u = Updater::create(c);
    EXPECT_TRUE(u) << u.error().message;
    return std::move(u).value();
  }

  // check() has two layers: an error, or a success that may hold no release. Both must be passed
  // to get a Release; otherwise the failure is recorded and an empty one returned, so nothing
  // empty is dereferenced.
  Release checkOffered(const Updater& u) {
    auto r = u.check();
    EXPECT_TRUE(r) << r.error().message;
    EXPECT_TRUE(r && r->has_value());
    return r && r->has_value() ? **r : Release{};
  }

  // The installed file is exactly as before and no staging file is left beside it.
  void expectUntouched() {
    EXPECT_EQ(readFile(exe), oldProgram);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"qingchuan-workbench"});
  }

  // The callbacks capture `this`, so a Recorder must stay alive and in place for as long as the
  // download uses its events.
  struct Recorder {
    std::vector<std::string> log;
    std::optional<std::uint64_t> announced;
    std::uint64_t received = 0;
    DownloadEvents events() {
      return {[this](std::optional<std::uint64_t> n) {
                log.push_back("started");
                announced = n;
              },
              [this](std::size_t n) {
                // Runs of progress calls collapse into one entry, because the number of chunks
                // depends on the transfer. Three chunks still log as started, progress, finished,
                // while `received` adds up all their sizes.
                if (log.empty() || log.back() != "progress") log.push_back("progress");
                received += n;
              },
              [this] { log.push_back("finished"); }};
    }
  };

  // Shared by the tests of the suite and created before the first of them; each Updater gets its
  // public half through makeUpdater().
  static inline KeyPair* keys = nullptr;
  ScratchDir dir;
  fs::path exe;
  LoopbackServer server;
  const std::string oldProgram = "#!/bin/sh\necho old\n";
  std::string newProgram;
};

// A feed that offers nothing newer is a success with an empty optional, not an error. Build
// metadata does not make a release newer, so 1.4.2+rebuild is not offered to 1.4.2.
TEST_F(UpdaterTest, CheckOffersOnlyANewerRelease) {
  struct Case {
    const char* current;
    const char* offered;
    bool offers;
  } cases[] = {
      {"1.4.2", "1.5.0", true},  {"1.4.2", "1.4.2", false},          {"1.4.2", "1.4.1", false},
      {"1.4.2", "2.0.0", true},  {"0.0.1-alpha.1", "0.0.1", true},   {"0.0.1-alpha.1", "0.0.1-alpha.1", false},
      {"0.0.1", "0.0.1-rc.9", false}, {"1.4.2", "v1.4.3", true},     {"1.4.2", "1.4.2+rebuild", false},
  };
  for (const auto& c : cases) {
    // The package address is never contacted, since this test stops at check(). The signature just
    // needs the right form.
    server.set(kFeed, {200, manifest(c.offered, "https://h/p", kWellFormedSignature)});
    auto r = makeUpdater(c.current).check();
    ASSERT_TRUE(r) << c.offered << ": " << r.error().message;
    EXPECT_EQ(r->has_value(), c.offers) << c.current << " -> " << c.offered;
    if (r->has_value()) {
      // The offered text is reported as the feed wrote it: v1.4.3 keeps its prefix.
      EXPECT_EQ((*r)->version, c.offered);
      EXPECT_EQ((*r)->currentVersion, c.current);
      EXPECT_TRUE((*r)->installable) << (*r)->reason;
    }
  }
}

// A broken feed must not pass for "up to date". The 502 answer carries a valid 9.0.0 manifest, so
// the status has to be judged before the body. The "invalid older" entry offers 1.0.0, below the
// installed 1.4.2, yet must still fail, so the manifest is validated before versions are compared.
TEST_F(UpdaterTest, CheckFailuresAreErrorsNotNoUpdate) {
  struct Case {
    const char* why;
    Answer feed;
    ErrorKind kind;
  } cases[] = {
      {"404", {404, "not found"}, ErrorKind::Http},
      {"502", {502, manifest("9.0.0", "https://h/p", kWellFormedSignature)}, ErrorKind::Http},
      {"not json", {200, "<html>"}, ErrorKind::InvalidManifest},
      {"invalid older", {200, R"({"version":"1.0.0","platforms":{}})"}, ErrorKind::InvalidManifest},
      {"signature not minisign", {200, manifest("1.5.0", "https://h/p", "c2lnbmF0dXJl")}, ErrorKind::InvalidManifest},
      {"no entry for us", {200, manifest("1.5.0", "https://h/p", kWellFormedSignature, "windows-x86_64")}, ErrorKind::NoTarget},
      {"cut off", {200, manifest("1.5.0", "https://h/p", kWellFormedSignature), true, 20}, ErrorKind::Network},
  };
  for (const auto& c : cases) {
    server.set(kFeed, c.feed);
    auto r = makeUpdater().check();
    ASSERT_FALSE(r) << c.why;
    EXPECT_EQ(r.error().kind, c.kind) << c.why << ": " << r.error().message;
  }

  // Built by hand because makeUpdater() would point at the running server. Nothing is expected to
  // listen on loopback port 1, so the connection itself fails and must be reported as Network.
  UpdaterConfig refused;
  refused.endpoint = "http://127.0.0.1:1/download/console/latest.json";
  refused.publicKey = keys->publicKeySetting();
  refused.currentVersion = "1.4.2";
  refused.executable = exe;
  auto r = Updater::create(refused)->check();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Network);
}

TEST_F(UpdaterTest, SettingsAreChecked) {
  UpdaterConfig c;
  c.endpoint = server.url(kFeed);
  c.publicKey = keys->publicKeySetting();
  c.currentVersion = "0.0.1-alpha.1";
  // Proves the base settings are accepted, so each refusal below comes from the single field
  // changed in its copy.
  EXPECT_TRUE(Updater::create(c));
  for (auto change : std::vector<std::function<void(UpdaterConfig&)>>{
           [](UpdaterConfig& x) { x.endpoint = ""; }, [](UpdaterConfig& x) { x.endpoint = "ftp://h/latest.json"; },
           [](UpdaterConfig& x) { x.publicKey = ""; }, [](UpdaterConfig& x) { x.publicKey = "RWQ="; },
           [](UpdaterConfig& x) { x.currentVersion = "dev"; }}) {
    UpdaterConfig bad = c;
    change(bad);
    auto u = Updater::create(bad);
    ASSERT_FALSE(u);
    EXPECT_EQ(u.error().kind, ErrorKind::Config);
  }
}

TEST_F(UpdaterTest, DownloadsVerifiesAndInstalls) {
  // Runs the whole installation with and without an announced length; progress and the result must
  // be the same either way.
  for (bool sendLength : {true, false}) {
    SCOPED_TRACE(sendLength ? "with length" : "without length");
    // The first round has replaced the program, so the old one is put back before the second.
    writeFile(exe, oldProgram);
    publish(newProgram, "1.5.0", "1.5.0", Answer{200, {}, sendLength});
    Updater u = makeUpdater();
    Release release = checkOffered(u);
    // Fixes the JSON field names: `pub_date` becomes `date`, `notes` becomes `body`, and an
    // installable release has a null reason rather than an empty string.
    EXPECT_EQ(toJson(release),
              nlohmann::json::parse(R"({"version":"1.5.0","currentVersion":"1.4.2","date":"2026-12-01T08:00:00Z",
                "body":"## 新功能\n- 批量改价","target":"linux-x86_64","installable":true,"reason":null})"));

    Recorder rec;
    auto r = u.downloadAndInstall(release, rec.events());
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(readFile(exe), newProgram);
    // The single name shows that no staging file is left beside the new program.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"qingchuan-workbench"});
    EXPECT_EQ(rec.log, (std::vector<std::string>{"started", "progress", "finished"}));
    EXPECT_EQ(rec.received, newProgram.size());
    EXPECT_EQ(rec.announced, sendLength ? std::optional<std::uint64_t>(newProgram.size()) : std::nullopt);
    // The mode set in SetUp must survive the replacement, or the new program could not be started.
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0755));
  }
}

TEST_F(UpdaterTest, FollowsARedirectToThePackage) {
  publish(newProgram, "1.5.0", "1.5.0");
  const std::string mirror = "/mirror/pkg";
  server.set(mirror, {200, newProgram});
  // Replaces the package answer that publish() set. The npos value means the body is not cut, and
  // the last field adds the Location header.
  server.set(kPackagePath, {302, "moved", true, std::string::npos, "Location: " + server.url(mirror) + "\r\n"});
  Updater u = makeUpdater();
  Recorder rec;
  auto r = u.downloadAndInstall(checkOffered(u), rec.events());
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(readFile(exe), newProgram);
  // The total equals the package alone, so the body of the redirect must not be counted as
  // progress.
  EXPECT_EQ(rec.received, newProgram.size());
  EXPECT_EQ(server.hits(mirror), 1);
}

TEST_F(UpdaterTest, EveryFailedInstallationLeavesTheProgramAsItWas) {
  std::string tampered = newProgram;
  // One byte changes and the length does not, so a size comparison could not catch it.
  tampered[1000] = 'X';
  std::string halfCut = newProgram.substr(0, newProgram.size() / 2);
  // `arrange` is a function because every case reuses the same server paths and must publish just
  // before its own run. The two version cases serve correctly signed bytes whose signed version,
  // 1.4.0 or 1.5.0-rc.1, differs from the offered 1.5.0; the signature check must refuse both.
  struct Case {
    const char* why;
    std::function<void()> arrange;
    ErrorKind kind;
  } cases[] = {
      {"download cut off", [&] { publish(newProgram, "1.5.0", "1.5.0", Answer{200, {}, true, 150000}); },
       ErrorKind::Network},
      // Without a length a cut-off body looks complete; the signature catches it.
      {"cut off, no length", [&] { publish(newProgram, "1.5.0", "1.5.0", Answer{200, {}, false, 150000}); },
       ErrorKind::Signature},
      {"package missing", [&] { publish(newProgram, "1.5.0", "1.5.0", Answer{404, {}}); }, ErrorKind::Http},
      {"changed byte",
       [&] {
         publish(newProgram, "1.5.0", "1.5.0");
         server.set(kPackagePath, {200, tampered});
       },
       ErrorKind::Signature},
      {"old signed package replayed",
       [&] { publish(newProgram, "1.4.0", "1.5.0"); }, ErrorKind::Signature},
      {"pre-release signed, release offered",
       [&] { publish(newProgram, "1.5.0-rc.1", "1.5.0"); }, ErrorKind::Signature},
      {"signed by another key",
       [&] {
         // Bytes, signed comment and manifest are all in order here; the key is the one thing that
         // differs from a good release.
         KeyPair other;
         ScratchDir work;
         writeFile(work.path / "pkg", newProgram);
         std::string sig = other.sign(work.path / "pkg", releaseComment("qingchuan-workbench", "1.5.0"));
         server.set(kPackagePath, {200, newProgram});
         server.set(kFeed, {200, manifest("1.5.0", server.url(kPackagePath), base64Encode(sig))});
       },
       ErrorKind::Signature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    c.arrange();
    Updater u = makeUpdater();
    // Every case passes the check and fails during installation, so a bad package is not noticed
    // until it is fetched.
    Release release = checkOffered(u);
    Recorder rec;
    auto r = u.downloadAndInstall(release, rec.events());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().message;
    expectUntouched();
  }
}

TEST_F(UpdaterTest, ACancelledDownloadLeavesTheProgramAsItWas) {
  publish(newProgram, "1.5.0", "1.5.0");
  Updater u = makeUpdater();
  Release release = checkOffered(u);
  std::atomic<bool> cancel{false};
  // The flag is raised from inside the first progress call, so some bytes have already arrived
  // when the download stops. The null start and finish callbacks also require the updater to
  // accept missing ones.
  DownloadEvents events{nullptr, [&](std::size_t) { cancel = true; }, nullptr};
  auto r = u.downloadAndInstall(release, events, &cancel);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Cancelled);
  expectUntouched();
}

TEST_F(UpdaterTest, ACopyThatCannotReplaceItselfSaysSoAndDownloadsNothing) {
  publish(newProgram, "1.5.0", "1.5.0");
  // Naming the scratch directory as a system prefix puts the installed program under it, which
  // makes this copy one that may not replace itself.
  Updater u = makeUpdater("1.4.2", {dir.path});
  Release release = checkOffered(u);
  EXPECT_FALSE(release.installable);
  EXPECT_NE(release.reason.find("系统软件包"), std::string::npos) << release.reason;
  EXPECT_EQ(toJson(release)["reason"], release.reason);

  Recorder rec;
  auto r = u.downloadAndInstall(release, rec.events());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::NotInstallable);
  // The refusal must come before any network traffic for the package, and before the started
  // event.
  EXPECT_EQ(server.hits(kPackagePath), 0);
  EXPECT_TRUE(rec.log.empty());
  expectUntouched();
}

}  // namespace
}  // namespace qc::updater
