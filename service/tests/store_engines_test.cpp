// The seam's promises that modules rely on, run unchanged on each engine (SQLite here, PostgreSQL
// in the pg run): a savepoint lets a write go on after a failed part, and a table made in SQLite's
// words keeps its rows' insertion order in `rowid`.
#include "fixture.h"

namespace qc::test {
namespace {

class StoreEngines : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    sql([](store::Db& db) {
      db.exec("DROP TABLE IF EXISTS sp_probe");
      db.exec(db.dialect().ddl("CREATE TABLE sp_probe (k TEXT PRIMARY KEY, n INTEGER NOT NULL DEFAULT 0)"));
    });
  }
  std::vector<std::string> keys(const std::string& order) {
    std::vector<std::string> out;
    svc().app().db().read([&](store::Db& db) {
      auto st = store::query(db, "SELECT k FROM sp_probe ORDER BY " + order);
      while (st.executeStep()) out.push_back(st.getColumn(0).getString());
    });
    return out;
  }
};

TEST_F(StoreEngines, AFailedPartInASavepointLeavesTheRestOfTheWrite) {
  auto& pool = svc().app().db();
  pool.write([](store::Db& db) {
    store::exec(db, "INSERT INTO sp_probe (k) VALUES ('a')");
    EXPECT_THROW(store::savepoint(db,
                                  [](store::Db& d) {
                                    store::exec(d, "INSERT INTO sp_probe (k) VALUES ('b')");
                                    store::exec(d, "INSERT INTO sp_probe (k) VALUES ('a')");  // taken
                                  }),
                 store::Error);
    // Without the savepoint PostgreSQL would refuse this and every later statement.
    store::exec(db, "INSERT INTO sp_probe (k) VALUES ('c')");
    EXPECT_EQ(store::savepoint(db, [](store::Db& d) { return store::exec(d, "UPDATE sp_probe SET n = 1"); }), 2);
  });
  EXPECT_EQ(keys("k"), (std::vector<std::string>{"a", "c"}));

  // A write joined to an open transaction (the idempotency slot's) is a savepoint of it.
  {
    auto lease = pool.lease();
    store::Transaction tx(lease.db(), store::Transaction::Write);
    store::Pool::Join join(pool, lease.db());
    EXPECT_THROW(pool.write([](store::Db& db) {
      store::exec(db, "INSERT INTO sp_probe (k) VALUES ('d')");
      store::exec(db, "INSERT INTO sp_probe (k) VALUES ('d')");
    }),
                 store::Error);
    pool.write([](store::Db& db) { store::exec(db, "INSERT INTO sp_probe (k) VALUES ('e')"); });
    tx.commit();
  }
  EXPECT_EQ(keys("k"), (std::vector<std::string>{"a", "c", "e"}));
}

TEST_F(StoreEngines, RowIdKeepsTheOrderOfInsertion) {
  sql([](store::Db& db) {
    for (const char* k : {"m", "z", "a", "q"}) store::exec(db, "INSERT INTO sp_probe (k) VALUES (?)", std::string(k));
    store::exec(db, "DELETE FROM sp_probe WHERE k = 'z'");
    store::exec(db, "INSERT INTO sp_probe (k) VALUES ('b')");
  });
  EXPECT_EQ(keys("n, rowid"), (std::vector<std::string>{"m", "a", "q", "b"}));
}

}  // namespace
}  // namespace qc::test
