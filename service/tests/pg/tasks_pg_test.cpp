// The task change numbers on PostgreSQL, where a transaction may commit after a later one began:
// a writer waits for the tenant's number until the one before it committed, so a poll in between
// never moves past a change still to come.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "pg.h"
#include "store/db.h"
#include "tasks/records.h"

namespace qc::test {
namespace {

std::int64_t cursor(store::Pool& pool) {
  return pool.read([](store::Db& db) { return tasks::currentCursor(db, "t1"); });
}

std::set<std::string> changedSince(store::Pool& pool, std::int64_t since) {
  return pool.read([&](store::Db& db) {
    std::set<std::string> ids;
    auto st = store::query(db, "SELECT id FROM platform_tasks WHERE tenant_id = 't1' AND change_seq > ?", since);
    while (st.executeStep()) ids.insert(st.getColumn(0).getString());
    return ids;
  });
}

TEST(PgTasks, ALateCommitIsNotSkippedByAPollInBetween) {
  store::Pool pool(pgDatabase(), 4);
  pool.write([](store::Db& db) {
    // What the tasks' schema moves its rows from.
    db.exec("CREATE TABLE IF NOT EXISTS store_sync_tasks (id TEXT, tenant_id TEXT, store_id TEXT, title TEXT, status TEXT, "
            "created_at BIGINT)");
  });
  store::Migrations mig;
  mig.add("tasks", 1, tasks::migration());
  {
    auto l = pool.lease();
    mig.apply(l.db());
  }
  const std::string first = pool.write([](store::Db& db) {
    return tasks::createTask(db, {.tenantId = "t1", .type = "同步账号", .createdBy = "测试"}, 1000).id;
  });
  const auto before = cursor(pool);

  std::promise<void> holding;
  std::atomic<bool> release{false};
  auto a = std::async(std::launch::async, [&] {
    pool.write([&](store::Db& db) {
      tasks::touch(db, "t1", first);
      holding.set_value();
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
  });
  holding.get_future().wait();
  std::atomic<bool> bDone{false};
  std::string second;
  auto b = std::async(std::launch::async, [&] {
    pool.write([&](store::Db& db) {
      second = tasks::createTask(db, {.tenantId = "t1", .type = "同步账号", .createdBy = "测试"}, 1001).id;
    });
    bDone = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(bDone) << "the second writer took a number while the first had not committed";
  const auto between = cursor(pool);
  EXPECT_EQ(between, before);
  release = true;
  a.get();
  b.get();
  const auto seen = changedSince(pool, between);
  EXPECT_TRUE(seen.count(first));
  EXPECT_TRUE(seen.count(second));
  EXPECT_EQ(cursor(pool), before + 2);
  // Another tenant's writer does not wait for this one.
  pool.write([](store::Db& db) { tasks::createTask(db, {.tenantId = "t2", .type = "同步账号", .createdBy = "测试"}, 1002); });
}

}  // namespace
}  // namespace qc::test
