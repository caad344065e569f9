// The listing fields and the account change log on PostgreSQL: the schema step's own form runs
// over the columns it builds on, and the trigger logs what every writer of the record changes.
#include <gtest/gtest.h>

#include <algorithm>

#include "inventory/listings.h"
#include "pg.h"
#include "store/db.h"

namespace qc::test {
namespace {

// Only the columns the step reads or the log watches.
constexpr const char* kBefore = R"SQL(
DROP TABLE IF EXISTS game_account_changes, account_write_context, game_account_listings, game_accounts CASCADE;
DROP FUNCTION IF EXISTS game_accounts_log_changes() CASCADE;
CREATE TABLE game_accounts (
  rid BIGINT PRIMARY KEY, tenant_id TEXT NOT NULL, version BIGINT NOT NULL DEFAULT 1,
  game_id TEXT NOT NULL DEFAULT '', account_type TEXT NOT NULL DEFAULT '', server_id TEXT NOT NULL DEFAULT '',
  login_account TEXT NOT NULL DEFAULT '', uid TEXT NOT NULL DEFAULT '', real_name_status TEXT NOT NULL DEFAULT '',
  cost_cents BIGINT, price_cents BIGINT, negotiable BIGINT NOT NULL DEFAULT 0, bound_phone TEXT NOT NULL DEFAULT '',
  seller_phone TEXT NOT NULL DEFAULT '', rebind_at BIGINT, recovery_employee_id TEXT NOT NULL DEFAULT '',
  recovery_channel_id TEXT NOT NULL DEFAULT '', recovery_paid_at BIGINT, distribution_tag_id TEXT NOT NULL DEFAULT '',
  tag_ids TEXT NOT NULL DEFAULT '[]', product_title TEXT NOT NULL DEFAULT '', product_description TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '', attributes TEXT NOT NULL DEFAULT '{}', status TEXT NOT NULL DEFAULT '待上架',
  account_status TEXT NOT NULL DEFAULT '正常', acquired_at BIGINT, updated_at BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE game_account_listings (
  id TEXT PRIMARY KEY, tenant_id TEXT NOT NULL, account_rid BIGINT NOT NULL, channel_id TEXT NOT NULL,
  state TEXT NOT NULL, reason TEXT NOT NULL DEFAULT '', review_result TEXT NOT NULL DEFAULT '',
  created_at BIGINT NOT NULL
);
INSERT INTO game_accounts (rid, tenant_id, price_cents) VALUES (1, 't', 10000);
INSERT INTO game_account_listings (id, tenant_id, account_rid, channel_id, state, reason, created_at)
  VALUES ('w', 't', 1, 'panzhi', '已撤下', '单独下架', 5), ('r', 't', 1, 'pangxie', '审核被拒', '图片不清晰', 6);
)SQL";

// Builds the old tables with rows in them, runs the schema step over them, and then writes to the
// account with and without a ChangeContext. The log is read back at the end, so it must hold the
// rows of these writes and no others.
TEST(PgInventoryChanges, TheStepRunsAndTheLogFollowsEveryWriter) {
  store::Pool pool(pgDatabase(), 2);
  pool.write([](store::Db& db) {
    // The rows go in before the step runs, so the step has to carry existing listings over, and
    // the insert of the account itself leaves nothing in the log.
    db.exec(kBefore);
    db.exec(inventory::migrationV7Postgres());
  });
  pool.read([](store::Db& db) {
    // Ordering by id puts the rejected listing 'r' before the withdrawn 'w'.
    auto st = store::query(db, "SELECT id, withdrawn_at, withdraw_reason, reject_reason, sync_status FROM game_account_listings ORDER BY id");
    ASSERT_TRUE(st.executeStep());
    EXPECT_EQ(st.getColumn(0).getString(), "r");
    // A rejected listing was not withdrawn, so it gets no time; its old reason moves to
    // reject_reason.
    EXPECT_TRUE(st.getColumn(1).isNull());
    EXPECT_EQ(st.getColumn(3).getString(), "图片不清晰");
    ASSERT_TRUE(st.executeStep());
    // The withdrawn listing takes its created_at, 5, as the time of withdrawal, and its old reason
    // becomes withdraw_reason.
    EXPECT_EQ(st.getColumn(1).getInt64(), 5);
    EXPECT_EQ(st.getColumn(2).getString(), "单独下架");
    EXPECT_EQ(st.getColumn(4).getString(), "");
  });
  pool.write([](store::Db& db) {
    // Has to exist before the UPDATE and on the same db, because the trigger fires within that
    // statement and takes the source and operator from it.
    inventory::ChangeContext ctx(db, 1, "账号编辑", "", "王海");
    // One statement that changes two watched fields gives two log rows. Both carry the new
    // updated_at, 100, as their time, and updated_at itself is not logged as a change.
    store::exec(db, "UPDATE game_accounts SET price_cents = 12300, notes = '急出', updated_at = 100 WHERE rid = 1");
  });
  pool.write([](store::Db& db) {
    // Written without a context, so source and operator must be empty; the label of the write
    // before must not carry over.
    store::exec(db, "UPDATE game_accounts SET status = '已上架', updated_at = 200 WHERE rid = 1");
    store::exec(db, "UPDATE game_accounts SET version = version + 1 WHERE rid = 1");  // nothing logged changes
  });
  pool.read([](store::Db& db) {
    auto st = store::query(db,
                           "SELECT field, before_value, after_value, source, operator, created_at FROM "
                           "game_account_changes ORDER BY id");
    std::vector<std::vector<std::string>> rows;
    while (st.executeStep())
      rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                      st.getColumn(3).getString(), st.getColumn(4).getString(), std::to_string(st.getColumn(5).getInt64())});
    // Sorts by time and then field, so the test does not depend on the order in which the trigger
    // logs the fields of one UPDATE. The keys are text, such as "100notes" before "100price_cents"
    // before "200status", which works while the times have equally many digits.
    std::sort(rows.begin(), rows.end(), [](auto& a, auto& b) { return a[5] + a[0] < b[5] + b[0]; });
    const std::vector<std::vector<std::string>> expected = {
        {"notes", "", "急出", "账号编辑", "王海", "100"},
        {"price_cents", "10000", "12300", "账号编辑", "王海", "100"},
        {"status", "待上架", "已上架", "", "", "200"},
    };
    EXPECT_EQ(rows, expected);
    // The log alone would not show a label left behind after its write, so the context table is
    // counted as well.
    auto left = store::query(db, "SELECT COUNT(*) FROM account_write_context");
    left.executeStep();
    EXPECT_EQ(left.getColumn(0).getInt64(), 0) << "the writer's label ends with its write";
  });
}

}  // namespace
}  // namespace qc::test
