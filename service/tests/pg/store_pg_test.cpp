// The storage seam on PostgreSQL: values, binds, transactions, errors and migrations behave as on SQLite.
#include <gtest/gtest.h>

#include "pg.h"
#include "store/db.h"

namespace qc::test {
namespace {

// Exercises the storage layer on a real PostgreSQL database through the calls the service uses:
// pool, statements, transactions, errors and migrations. The suite shares one pool of four
// connections, and SetUp rebuilds the probe table so that each test starts with it empty. Tables
// made by a migration are not reset there.
class PgStore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { pool_ = new store::Pool(pgDatabase(), 4); }
  static void TearDownTestSuite() {
    delete pool_;
    pool_ = nullptr;
  }
  void SetUp() override {
    pool_->write([](store::Db& db) {
      db.exec("DROP TABLE IF EXISTS probe; CREATE TABLE probe (id TEXT PRIMARY KEY, n BIGINT, x DOUBLE PRECISION, "
              "t TEXT, b BYTEA)");
    });
  }
  store::Pool& pool() { return *pool_; }
  static inline store::Pool* pool_ = nullptr;
};

TEST_F(PgStore, ValuesRoundTripThroughTheSameCalls) {
  // The length is given because the first byte is zero and would otherwise end the string. The
  // blob must come back with all 5 bytes, including 0xff, which is not valid UTF-8.
  const std::string bytes("\0\x01\xff z", 5);
  pool().write([&](store::Db& db) {
    EXPECT_EQ(db.engine(), store::Engine::PostgreSQL);
    // A question mark inside a literal is text, not a parameter.
    EXPECT_EQ(store::exec(db, "INSERT INTO probe (id, n, x, t) VALUES (?, ?, ?, '是?')", "a", std::int64_t{1} << 40, 2.5), 1);
    store::Statement st(db, "INSERT INTO probe (id, n, t, b) VALUES (?, ?, ?, ?)");
    st.bind(1, "b");
    st.bind(3, std::string("中文"));
    st.bind(4, bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(st.exec(), 1);  // parameter 2 left unbound is NULL, as on SQLite
  });
  pool().read([&](store::Db& db) {
    auto st = store::query(db, "SELECT id, n, x, t, b, n IS NULL FROM probe ORDER BY id");
    ASSERT_TRUE(st.executeStep());
    // 2 to the power of 40 does not fit in 32 bits, so a narrower bind or read would show.
    EXPECT_EQ(st.getColumn(1).getInt64(), std::int64_t{1} << 40);
    EXPECT_TRUE(st.getColumn(1).isInteger());
    EXPECT_DOUBLE_EQ(st.getColumn(2).getDouble(), 2.5);
    EXPECT_EQ(st.getColumn(3).getString(), "是?");
    EXPECT_TRUE(st.getColumn(4).isNull());
    EXPECT_EQ(st.getColumn(5).getInt(), 0);  // a boolean reads as 0/1
    ASSERT_TRUE(st.executeStep());
    EXPECT_TRUE(st.getColumn(1).isNull());
    EXPECT_FALSE(st.getColumn(1).isInteger());
    // A NULL reads as 0 and as the empty string, so only isNull() tells it from a stored value.
    EXPECT_EQ(st.getColumn(1).getInt64(), 0);
    EXPECT_EQ(st.getColumn(2).getString(), "");
    EXPECT_EQ(std::string(st.getColumn(3).getText()), "中文");
    const auto blob = st.getColumn(4);
    EXPECT_EQ(std::string(static_cast<const char*>(blob.getBlob()), static_cast<std::size_t>(blob.getBytes())), bytes);
    EXPECT_EQ(st.getColumn(5).getInt(), 1);
    // Asked twice because a finished statement must stay finished and not start over from the
    // first row.
    EXPECT_FALSE(st.executeStep());
    EXPECT_FALSE(st.executeStep());
    // Numbered parameters, reused, and a number bound where only its type tells it apart.
    auto named = store::query(db, "SELECT id FROM probe WHERE t = ?2 OR (id = ?1 AND ?3 IS NOT NULL) ORDER BY id", "a",
                              "中文", 7);
    std::vector<std::string> ids;
    while (named.executeStep()) ids.push_back(named.getColumn(0).getString());
    // Row a matches through ?1 together with the 7 that is not null, row b through the text in ?2.
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
  });
}

TEST_F(PgStore, WritesRollBackOnThrowAndJoinedWritesAreSavepoints) {
  // That the row is really gone is checked at the end, where "kept" is the only id left.
  EXPECT_THROW(pool().write([](store::Db& db) {
    store::exec(db, "INSERT INTO probe (id) VALUES (?)", "gone");
    throw std::runtime_error("refused");
  }),
               std::runtime_error);
  {
    auto l = pool().lease();
    store::Transaction tx(l.db(), store::Transaction::Write);
    // While join lives, the pool's writes run inside tx on the leased connection. It is declared
    // after tx and so ends before it.
    store::Pool::Join join(pool(), l.db());
    pool().write([](store::Db& db) { store::exec(db, "INSERT INTO probe (id) VALUES (?)", "kept"); });
    // A failed statement inside a joined write leaves the outer transaction usable.
    EXPECT_THROW(pool().write([](store::Db& db) { store::exec(db, "INSERT INTO probe (id) VALUES (?)", "kept"); }),
                 store::Error);
    // After a failed statement PostgreSQL refuses further work in a transaction until it is rolled
    // back, at least to a savepoint. The commit can keep the first row only if the failed write
    // was undone by itself.
    tx.commit();
  }
  const auto ids = pool().read([](store::Db& db) {
    std::vector<std::string> out;
    auto st = store::query(db, "SELECT id FROM probe ORDER BY id");
    while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    return out;
  });
  EXPECT_EQ(ids, std::vector<std::string>{"kept"});
}

TEST_F(PgStore, FailuresSayTheirKind) {
  pool().write([](store::Db& db) { store::exec(db, "INSERT INTO probe (id) VALUES (?)", "a"); });
  // A plain try is used because the kind has to be read from the exception.
  try {
    pool().write([](store::Db& db) { store::exec(db, "INSERT INTO probe (id) VALUES (?)", "a"); });
    ADD_FAILURE() << "a second row with the same key was accepted";
  } catch (const store::Error& e) {
    EXPECT_EQ(e.kind(), store::Error::Kind::Constraint) << e.what();
  }
  EXPECT_THROW(pool().read([](store::Db& db) { return store::query(db, "SELECT nothing FROM probe").executeStep(); }),
               store::Error);
  // The failure must come from connect itself, not from the first statement.
  EXPECT_THROW(store::connect("postgresql://postgres@/absent_db?host=/nonexistent"), store::Error);
}

TEST_F(PgStore, ALostConnectionIsReplacedNotLentAgain) {
  {
    auto l = pool().lease();
    auto st = store::query(l.db(), "SELECT pg_backend_pid()");
    ASSERT_TRUE(st.executeStep());
    // A second connection ends the backend of the leased one by its process id, so the pool is not
    // told that its connection has died.
    store::connect(pgDatabase())->exec("SELECT pg_terminate_backend(" + st.getColumn(0).getString() + ")");
    EXPECT_THROW(store::query(l.db(), "SELECT 1").executeStep(), store::Error);
  }
  // The lease has ended by now. Six reads are more than the pool's four connections, and none of
  // them may meet the dead one.
  for (int i = 0; i < 6; ++i)
    EXPECT_TRUE(pool().read([](store::Db& db) { return store::query(db, "SELECT 1").executeStep(); }));
}

TEST_F(PgStore, MigrationsInSqliteWordsRunOnceAndClearKeepsNamedTables) {
  store::Migrations mig;
  // PostgreSQL has no unixepoch() and no BLOB type, and an INTEGER PRIMARY KEY does not number
  // rows by itself there, so this step works only once translated.
  mig.add("probe", 1, R"SQL(
CREATE TABLE counted (id INTEGER PRIMARY KEY, at INTEGER NOT NULL DEFAULT (unixepoch()), data BLOB, note TEXT DEFAULT 'INTEGER');
CREATE TABLE kept (n INTEGER);
)SQL");
  mig.add("probe", 2, "INSERT INTO kept VALUES (1)", "INSERT INTO kept VALUES (2)");
  auto l = pool().lease();
  mig.apply(l.db());
  // A second run of the steps would fail on the existing tables, so passing here shows that
  // applied steps are skipped.
  mig.apply(l.db());
  for (int i = 0; i < 2; ++i) store::exec(l.db(), "INSERT INTO counted (data) VALUES (?)", "x");
  // The large value needs at to be a 64-bit column, though the step calls it INTEGER. The explicit
  // id 100 must be accepted beside the counted 1 and 2.
  store::exec(l.db(), "INSERT INTO counted (id, at) VALUES (?, ?)", 100, std::int64_t{1} << 40);
  auto st = store::query(l.db(), "SELECT id, at, note FROM counted ORDER BY id");
  std::vector<std::int64_t> ids;
  while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2, 100}));
  auto kept = store::query(l.db(), "SELECT n FROM kept");
  ASSERT_TRUE(kept.executeStep());
  EXPECT_EQ(kept.getColumn(0).getInt(), 2);  // the step's PostgreSQL form ran
  EXPECT_FALSE(kept.executeStep());

  // schema_migrations is among the tables kept because it records which steps have run; without it
  // they would count as not yet applied.
  store::clearAllTables(l.db(), {"schema_migrations", "kept"});
  EXPECT_FALSE(store::query(l.db(), "SELECT 1 FROM counted").executeStep());
  EXPECT_TRUE(store::query(l.db(), "SELECT 1 FROM kept").executeStep());
  EXPECT_TRUE(store::query(l.db(), "SELECT 1 FROM schema_migrations WHERE module = 'probe'").executeStep());
  store::exec(l.db(), "INSERT INTO counted (data) VALUES (?)", "x");  // counting starts again
  auto again = store::query(l.db(), "SELECT id FROM counted");
  ASSERT_TRUE(again.executeStep());
  // The new row gets 1 although 1, 2 and 100 were in use before the clearing.
  EXPECT_EQ(again.getColumn(0).getInt64(), 1);
}

}  // namespace
}  // namespace qc::test
