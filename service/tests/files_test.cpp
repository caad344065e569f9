// Files at rest: everything the service keeps in its data directory is private to its user,
// whatever the umask, and the write-ahead log does not stay large.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "files_helpers.h"
#include "screenshots_helpers.h"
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

class WriteAheadLog : public ServiceTest {};

TEST_F(WriteAheadLog, IsCappedAndTruncatedWhenIdle) {
  auto& pool = svc().app().db();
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
  const std::string wal = pool.path() + "-wal";
  EXPECT_GT(fs::file_size(wal), 0u);
  EXPECT_TRUE(pool.checkpointIfIdle());
  EXPECT_EQ(fs::file_size(wal), 0u);
  EXPECT_FALSE(pool.checkpointIfIdle()) << "nothing written since";

  // Not while a connection is in use.
  sql([](store::Db& db) { store::exec(db, "DELETE FROM wal_probe"); });
  {
    auto busy = pool.lease();
    EXPECT_FALSE(pool.checkpointIfIdle());
  }
  EXPECT_TRUE(pool.checkpointIfIdle());
  sql([](store::Db& db) { store::exec(db, "DROP TABLE wal_probe"); });
}

}  // namespace
}  // namespace qc::test
