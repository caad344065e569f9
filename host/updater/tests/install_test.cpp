/*
 * Exercises replacing and restarting the program against real files and processes. The canReplace
 * cases check both the verdict and the wording of the reason. The StagedFile tests follow a staged
 * file through install, abandonment and a failed rename, listing the directory afterwards to find
 * leftovers. The restart test runs restartInto in a forked child, because a successful exec
 * replaces the calling process.
 */
#include "qc_updater/install.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "test_support.h"

namespace qc::updater {
namespace {
using namespace qc::updater::test;

TEST(Replaceability, SaysWhyNot) {
  ScratchDir dir;
  fs::path exe = dir.path / "qingchuan-workbench";
  writeFile(exe, "old");
  fs::create_symlink(exe, dir.path / "link");

  EXPECT_TRUE(canReplace(exe, {}).possible);
  // The listing must hold just the two entries made above, so whatever canReplace does to test the
  // directory has to be undone before it returns.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "qingchuan-workbench"})) << "probe file left behind";

  // Each case must be refused with a reason containing the given fragment. The first two differ
  // only in a trailing slash on the prefix, which must not matter.
  struct Case {
    fs::path exe;
    std::vector<fs::path> prefixes;
    const char* mentions;
  } cases[] = {
      {exe, {dir.path}, "系统软件包"},
      {exe, {dir.path.string() + "/"}, "系统软件包"},
      {"/usr/bin/qingchuan-workbench", defaultSystemPrefixes(), "系统软件包"},
      {dir.path / "missing", {}, "找不到"},
      {dir.path / "link", {}, "不是普通文件"},
      {dir.path / "no-such-dir" / "qingchuan-workbench", {}, "找不到"},
      {"", {}, "无法确定"},
  };
  for (const auto& c : cases) {
    auto r = canReplace(c.exe, c.prefixes);
    EXPECT_FALSE(r.possible) << c.exe;
    EXPECT_NE(r.reason.find(c.mentions), std::string::npos) << c.exe << ": " << r.reason;
  }
  // A prefix that only shares leading characters does not count.
  EXPECT_TRUE(canReplace(exe, {dir.path.string().substr(0, dir.path.string().size() - 2)}).possible);
  EXPECT_TRUE(canReplace(exe, {"/usr/bin"}).possible);
}

// The mode is set to 0750 so that a replacement that kept the staged file's own default
// permissions would show up in the check below.
TEST(StagedFile, InstallsAtomicallyKeepingModeAndTheOldImage) {
  ScratchDir dir;
  fs::path exe = dir.path / "qingchuan-workbench";
  writeFile(exe, "old program");
  ::chmod(exe.c_str(), 0750);
  int running = ::open(exe.c_str(), O_RDONLY);  // stands for the running process's image

  auto staged = StagedFile::createBeside(exe);
  ASSERT_TRUE(staged) << staged.error().message;
  EXPECT_EQ(staged->path().parent_path(), dir.path);
  ASSERT_EQ(::write(staged->fd(), "new program", 11), 11);
  ASSERT_TRUE(staged->installOver(exe));

  EXPECT_EQ(readFile(exe), "new program");
  struct stat st{};
  ::stat(exe.c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0750u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"qingchuan-workbench"});
  char buf[32] = {0};
  // The descriptor opened before the install must still read the old 11 bytes. This holds when the
  // new file takes over the name, and would fail if the old file were overwritten in place.
  EXPECT_EQ(::pread(running, buf, sizeof buf, 0), 11);
  EXPECT_STREQ(buf, "old program");
  ::close(running);
}

TEST(StagedFile, AbandonedOrFailedStagingLeavesNothingBehind) {
  ScratchDir dir;
  fs::path exe = dir.path / "qingchuan-workbench";
  writeFile(exe, "old program");
  {
    auto staged = StagedFile::createBeside(exe);
    ASSERT_TRUE(staged);
    ASSERT_EQ(::write(staged->fd(), "half", 4), 4);
  }
  // Leaving the scope destroyed the staged file object without installOver, which must delete the
  // half-written file.
  EXPECT_EQ(dir.names(), std::vector<std::string>{"qingchuan-workbench"});

  // The target cannot be renamed over (it became a non-empty directory): refused, nothing changed.
  fs::path blocked = dir.path / "blocked";
  fs::create_directories(blocked / "inside");
  auto staged = StagedFile::createBeside(blocked);
  ASSERT_TRUE(staged);
  auto r = staged->installOver(blocked);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Install);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  // The staged file is gone although `staged` is still in scope, so a failed installOver has to
  // clean up itself rather than wait for the destructor.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"blocked", "qingchuan-workbench"}));
  EXPECT_EQ(readFile(exe), "old program");
}

TEST(Restart, ExecsWithTheGivenArgumentsAndClosesInheritedDescriptors) {
  pid_t pid = ::fork();
  // In the child, sh takes "a" as $0 and "b c" as $1, so the joined text matches only if the space
  // inside the second argument survived. Exit 3 means the exec itself failed, and 1 that a
  // condition did not hold.
  if (pid == 0) {
    int leaked = ::open("/dev/null", O_RDONLY);  // no close-on-exec, as GTK leaves some
    ::dup2(leaked, 57);
    // Exit 42 only if the arguments arrived intact and descriptor 57 did not survive the exec.
    restartInto("/bin/sh", {"sh", "-c", "[ \"$0 $1\" = \"a b c\" ] && [ ! -e /proc/self/fd/57 ] && exit 42; exit 1",
                            "a", "b c"});
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);

  // restartInto returns only when the exec fails, so this call can run in the test process itself.
  Error e = restartInto("/nonexistent/qingchuan-workbench", {"x"});
  EXPECT_EQ(e.kind, ErrorKind::Install);
}

TEST(Restart, ReadsOwnArguments) {
  auto args = currentArguments();
  ASSERT_FALSE(args.empty());
  EXPECT_NE(args[0].find("qc_updater_tests"), std::string::npos);
}

}  // namespace
}  // namespace qc::updater
