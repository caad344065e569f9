// Storage: migrations run once per step, a reset empties every table (virtual ones included)
// without touching the kept ones, and concurrent writers do not trip over each other.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>
#include <vector>

#include "store/db.h"

namespace qc::store {
namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qc-store-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    pool_ = std::make_unique<Pool>(dir_ + "/t.db", 8);
  }
  void TearDown() override {
    pool_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::int64_t count(const std::string& table) {
    return pool_->read([&](Db& db) {
      auto st = query(db, "SELECT COUNT(*) FROM " + table);
      st.executeStep();
      return st.getColumn(0).getInt64();
    });
  }
  std::string dir_;
  std::unique_ptr<Pool> pool_;
};

TEST_F(Store, MigrationsApplyEachStepOnceInModuleOrder) {
  Migrations m;
  m.add("a", 2, "ALTER TABLE a_items ADD COLUMN note TEXT NOT NULL DEFAULT ''");
  m.add("a", 1, "CREATE TABLE a_items (id INTEGER PRIMARY KEY)");
  m.add("b", 1, "CREATE TABLE b_items (a_id INTEGER REFERENCES a_items(id))");
  auto l = pool_->lease();
  m.apply(l.db());
  m.apply(l.db());  // a second start changes nothing
  auto st = query(l.db(), "SELECT module || ':' || version FROM schema_migrations ORDER BY rowid");
  std::vector<std::string> steps;
  while (st.executeStep()) steps.push_back(st.getColumn(0).getString());
  EXPECT_EQ(steps, (std::vector<std::string>{"a:1", "a:2", "b:1"}));
  exec(l.db(), "INSERT INTO a_items (id, note) VALUES (1, 'x')");

  Migrations broken = m;
  broken.add("b", 2, "CREATE TABLE oops (");
  EXPECT_THROW(broken.apply(l.db()), store::Error);
  auto again = query(l.db(), "SELECT COUNT(*) FROM schema_migrations WHERE module = 'b' AND version = 2");
  again.executeStep();
  EXPECT_EQ(again.getColumn(0).getInt(), 0);  // a failed step is not recorded
}

TEST_F(Store, ClearingEmptiesOrdinaryAndFullTextTablesButKeepsTheNamedOnes) {
  pool_->write([](Db& db) {
    db.exec("CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)");
    db.exec("CREATE VIRTUAL TABLE items_fts USING fts5(name, tokenize = 'trigram')");
    db.exec("CREATE TABLE kept (v TEXT)");
    db.exec("INSERT INTO items (name) VALUES ('A0123'), ('B0456')");
    db.exec("INSERT INTO items_fts (name) VALUES ('A0123'), ('B0456')");
    db.exec("INSERT INTO kept VALUES ('stay')");
  });
  pool_->write([](Db& db) { clearAllTables(db, {"kept"}); });
  EXPECT_EQ(count("items"), 0);
  EXPECT_EQ(count("items_fts"), 0);
  EXPECT_EQ(count("kept"), 1);
  // Still a working index afterwards, and ids start over.
  pool_->write([](Db& db) {
    db.exec("INSERT INTO items (name) VALUES ('C0789')");
    db.exec("INSERT INTO items_fts (name) VALUES ('C0789')");
  });
  EXPECT_EQ(count("items_fts WHERE items_fts MATCH '078'"), 1);
  EXPECT_EQ(pool_->read([](Db& db) {
    auto st = query(db, "SELECT id FROM items");
    st.executeStep();
    return st.getColumn(0).getInt64();
  }), 1);
}

TEST_F(Store, ConcurrentReadThenWriteTransactionsAllCommit) {
  pool_->write([](Db& db) { db.exec("CREATE TABLE counter (n INTEGER NOT NULL); INSERT INTO counter VALUES (0);"); });
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        try {
          pool_->write([](Db& db) {
            auto st = query(db, "SELECT n FROM counter");
            st.executeStep();
            const auto n = st.getColumn(0).getInt64();
            exec(db, "UPDATE counter SET n = ?", n + 1);
          });
        } catch (const std::exception&) {
          ++failures;
        }
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pool_->read([](Db& db) {
    auto st = query(db, "SELECT n FROM counter");
    st.executeStep();
    return st.getColumn(0).getInt64();
  }), 400);
}

// Statements are kept per connection for the next use of the same SQL: a kept one starts unbound
// and from its first row, the same text may run nested, and one that failed is usable again.
TEST_F(Store, KeptStatementsStartCleanAndMayRunNested) {
  pool_->write([](Db& db) {
    exec(db, "CREATE TABLE n (v INTEGER PRIMARY KEY)");
    for (int i = 1; i <= 3; ++i) exec(db, "INSERT INTO n (v) VALUES (?)", i);
  });
  const std::string sql = "SELECT v FROM n WHERE v >= ? ORDER BY v";
  pool_->read([&](Db& db) {
    std::vector<std::int64_t> outer, inner;
    {
      auto a = query(db, sql, 2);
      while (a.executeStep()) {
        outer.push_back(a.getColumn(0).getInt64());
        auto b = query(db, sql, 1);  // same text while the first still steps
        while (b.executeStep()) inner.push_back(b.getColumn(0).getInt64());
      }
    }
    EXPECT_EQ(outer, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(inner, (std::vector<std::int64_t>{1, 2, 3, 1, 2, 3}));
    // the kept statement comes back without the old binding: an unbound parameter is NULL
    const std::string countSql = "SELECT COUNT(*) FROM n WHERE v >= ?";
    {
      auto first = query(db, countSql, 1);
      first.executeStep();
      EXPECT_EQ(first.getColumn(0).getInt64(), 3);
    }
    auto again = query(db, countSql);
    again.executeStep();
    EXPECT_EQ(again.getColumn(0).getInt64(), 0);
  });
  pool_->write([](Db& db) {
    EXPECT_ANY_THROW(exec(db, "INSERT INTO n (v) VALUES (?)", 1));
    exec(db, "INSERT INTO n (v) VALUES (?)", 4);
  });
  EXPECT_EQ(count("n"), 4);
}

// A schema step in SQLite's words, as PostgreSQL runs it.
TEST(StoreDialect, SchemaInSqliteWordsBecomesPostgresWords) {
  const Dialect pg{Engine::PostgreSQL};
  struct Case {
    const char* sqlite;
    const char* postgres;
  } cases[] = {
      {"CREATE TABLE a (id INTEGER PRIMARY KEY, at INTEGER DEFAULT (unixepoch()), b BLOB, x REAL)",
       "CREATE TABLE a (id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, at BIGINT DEFAULT "
       "(CAST(EXTRACT(EPOCH FROM now()) AS BIGINT)), b BYTEA, x DOUBLE PRECISION)"},
      // no INTEGER PRIMARY KEY: SQLite's implicit row id becomes the last column
      {"CREATE TABLE b (k TEXT NOT NULL, v TEXT DEFAULT 'INTEGER (', PRIMARY KEY (k))",
       "CREATE TABLE b (k TEXT NOT NULL, v TEXT DEFAULT 'INTEGER (', PRIMARY KEY (k), rowid BIGINT GENERATED BY "
       "DEFAULT AS IDENTITY)"},
      {"CREATE TABLE c (\n  k TEXT PRIMARY KEY, -- a note (with a bracket\n  n INTEGER\n) WITHOUT ROWID;\nCREATE INDEX c_n ON c (n);",
       "CREATE TABLE c (\n  k TEXT PRIMARY KEY, -- a note (with a bracket\n  n BIGINT\n) ;\nCREATE INDEX c_n ON c (n);"},
      {"CREATE TABLE IF NOT EXISTS d (n INTEGER); CREATE TABLE e AS SELECT max(n) AS m FROM d;",
       "CREATE TABLE IF NOT EXISTS d (n BIGINT, rowid BIGINT GENERATED BY DEFAULT AS IDENTITY); CREATE TABLE e AS "
       "SELECT max(n) AS m FROM d;"},
      {"ALTER TABLE d ADD COLUMN big INTEGER NOT NULL DEFAULT 0", "ALTER TABLE d ADD COLUMN big BIGINT NOT NULL DEFAULT 0"},
  };
  for (auto& c : cases) {
    EXPECT_EQ(pg.ddl(c.sqlite), c.postgres);
    EXPECT_EQ(Dialect{Engine::SQLite}.ddl(c.sqlite), c.sqlite);
  }
}

}  // namespace
}  // namespace qc::store
