// Files at rest: everything the service keeps in its data directory is private to its user,
// whatever the umask, and the write-ahead log does not stay large.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "files_helpers.h"
#include "screenshots_helpers.h"
#include "app/file_store.h"
#include "auth/keys.h"
#include "syslogs/queue.h"
#include "util/files.h"

namespace qc::test {
namespace {

namespace fs = std::filesystem;

TEST(FilesAtRest, PrivateAfterStartAndAfterTheFirstScreenshot) {
  Umask open(0);  // nothing may rely on the umask
  Service svc;
  const std::string dir = svc.dataDir();
  for (const char* f : {"service.db", "service.db-wal", "service.db-shm", "sealing-key.pem", "service-secret"})
    EXPECT_TRUE(fs::exists(fs::path(dir) / f)) << f;
  EXPECT_EQ(notPrivate(dir), std::vector<std::string>{});

  std::string account;
  svc.app().db().read([&](store::Db& db) {
    auto st = store::query(db, "SELECT id FROM game_accounts WHERE tenant_id = 't_xinghe' ORDER BY rid LIMIT 1");
    if (st.executeStep()) account = st.getColumn(0).getString();
  });
  Client c(svc);
  ASSERT_EQ(c.login("merchant").status, 200);
  auto r = c.postJson("/api/v1/game-accounts/" + account + "/screenshots", image(pngBytes(), "image/png", "cover"));
  ASSERT_EQ(r.status, 201) << r.raw;
  EXPECT_TRUE(fs::exists(fs::path(dir) / "screenshots" / "t_xinghe" / (r.body["id"].get<std::string>() + ".png")));
  EXPECT_EQ(notPrivate(dir), std::vector<std::string>{});
}

TEST(FilesAtRest, AtomicWriteReplacesWholeFilesWithTheModeAsked) {
  Umask open(0);
  char tmpl[] = "/tmp/qc-files-test-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  const std::string nested = dir + "/a/b";
  util::makePrivateDir(nested);
  util::writeFileAtomic(nested + "/f", "first");
  util::writeFileAtomic(nested + "/f", "second, longer");
  std::ifstream in(nested + "/f");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second, longer");
  ::chmod(dir.c_str(), 0700);
  EXPECT_EQ(notPrivate(dir), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(nested), fs::directory_iterator()), 1) << "no temporary left";
  EXPECT_THROW(util::writeFileAtomic(dir + "/missing/f", "x"), std::runtime_error);
  fs::remove_all(dir);
}

TEST(FileStore, KeepsTheLayoutPrivateAndReplacesWholeFiles) {
  Umask open(0);
  char tmpl[] = "/tmp/qc-file-store-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ::chmod(dir.c_str(), 0700);
  app::DirectoryFileStore files(dir);
  files.put("screenshots/t_a/ss_1.png", "first");
  files.put("screenshots/t_a/ss_1.png", "second");
  files.put("screenshots/t_a/ss_2.png", "abc");
  files.put("catalogue-images/x.png", "image");
  // The paths the service has always used, so existing data directories stay readable.
  std::ifstream in(dir + "/screenshots/t_a/ss_1.png");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "second");
  EXPECT_EQ(files.get("catalogue-images/x.png"), "image");
  EXPECT_EQ(files.folderBytes("screenshots/t_a"), 9);
  EXPECT_EQ(files.folderBytes("screenshots/t_none"), 0);
  EXPECT_EQ(notPrivate(dir), std::vector<std::string>{});
  files.remove("screenshots/t_a/ss_1.png");
  files.remove("screenshots/t_a/never-there.png");
  EXPECT_EQ(files.get("screenshots/t_a/ss_1.png"), std::nullopt);
  EXPECT_EQ(files.get("screenshots/t_a/ss_2.png"), "abc");
  fs::remove_all(dir);
}

TEST(FileStore, NamesThatLeaveTheDirectoryAreRefused) {
  char tmpl[] = "/tmp/qc-file-store-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  app::DirectoryFileStore files(dir + "/store");
  for (const char* name : {"../escaped", "a/../../escaped", "/tmp/escaped", "a//b", "", "a/./b", "a/", "a\\..\\b", ".."}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(files.put(name, "x"), std::invalid_argument);
    EXPECT_THROW(files.get(name), std::invalid_argument);
    EXPECT_THROW(files.remove(name), std::invalid_argument);
  }
  EXPECT_FALSE(fs::exists(dir + "/escaped"));
  EXPECT_FALSE(fs::exists(dir + "/store"));
  fs::remove_all(dir);
}

// Service processes that start together on one data directory must end with the same keys.
TEST(KeyFiles, ProcessesRacingToMakeAKeyAllKeepTheFirstOne) {
  char tmpl[] = "/tmp/qc-key-race-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  std::vector<std::string> secrets(8), kids(4);
  std::vector<std::thread> starts;
  for (std::size_t i = 0; i < secrets.size(); ++i)
    starts.emplace_back([&, i] { secrets[i] = util::loadOrCreateKeyFile(dir + "/credential-key", 32); });
  for (std::size_t i = 0; i < kids.size(); ++i)
    starts.emplace_back([&, i] { kids[i] = auth::SealingKey::loadOrCreate(dir).kid(); });
  for (auto& t : starts) t.join();
  EXPECT_EQ(std::set<std::string>(secrets.begin(), secrets.end()).size(), 1u);
  EXPECT_EQ(std::set<std::string>(kids.begin(), kids.end()).size(), 1u);
  EXPECT_EQ(util::readFileIfAny(dir + "/credential-key"), secrets[0]);
  EXPECT_EQ(auth::SealingKey::loadOrCreate(dir).kid(), kids[0]);
  EXPECT_EQ(notPrivate(dir), std::vector<std::string>{});
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2) << "no temporary left";
  fs::remove_all(dir);
}

class WriteAheadLog : public ServiceTest {};

TEST_F(WriteAheadLog, IsCappedAndTruncatedWhenIdle) {
  auto& pool = svc().app().db();
  // The service's jobs and its log queue write now and then; idle here means nobody but this test.
  svc().app().jobs().setPaused(true);
  const auto settle = [&] { svc().app().state<syslogs::LogQueue>().flush(); };
  std::int64_t limit = 0;
  pool.read([&](store::Db& db) {
    auto st = store::query(db, "PRAGMA journal_size_limit");
    if (st.executeStep()) limit = st.getColumn(0).getInt64();
  });
  EXPECT_GT(limit, 0);
  EXPECT_LE(limit, 64 << 20);

  sql([](store::Db& db) {
    store::exec(db, "CREATE TABLE IF NOT EXISTS wal_probe (x TEXT)");
    for (int i = 0; i < 200; ++i) store::exec(db, "INSERT INTO wal_probe (x) VALUES (?)", std::string(1000, 'x'));
  });
  settle();
  const std::string wal = pool.path() + "-wal";
  EXPECT_GT(fs::file_size(wal), 0u);
  EXPECT_TRUE(pool.checkpointIfIdle());
  EXPECT_EQ(fs::file_size(wal), 0u);
  EXPECT_FALSE(pool.checkpointIfIdle()) << "nothing written since";

  // Not while a connection is in use.
  sql([](store::Db& db) { store::exec(db, "DELETE FROM wal_probe"); });
  settle();
  {
    auto busy = pool.lease();
    EXPECT_FALSE(pool.checkpointIfIdle());
  }
  EXPECT_TRUE(pool.checkpointIfIdle());
  sql([](store::Db& db) { store::exec(db, "DROP TABLE wal_probe"); });
  svc().app().jobs().setPaused(false);
}

}  // namespace
}  // namespace qc::test
