/*
 * Holds the inventory schema as SQL text: six numbered steps for SQLite, and PostgreSQL forms of
 * steps 1, 2 and 4. The functions only return text and run nothing themselves. The steps build on
 * each other and must be applied in number order: step 2 replaces the indexes of step 1, step 3
 * the statistics index of step 2, step 4 the state triggers of step 2, and step 6 moves and drops
 * a table of step 1. The PostgreSQL forms of steps 1 and 2 are cut from the SQLite text by fixed
 * phrases, so rewording it, even in an SQL comment, affects them too.
 */
#include <string>
#include <utility>
#include <vector>

#include "inventory/store.h"

namespace qc::inventory {

// Times are seconds since the epoch, money integer cents (NULL: not set).
const char* migrationV1() {
  // Child tables point at the integer rid and go with their account through ON DELETE CASCADE;
  // credential_reveals holds account_id as plain text, so its rows outlive the account.
  // settle_status tests in order: at a cost of 10000, paid 0 gives 待结算, 5000 部分结算, 10000 已结算 and
  // 11000 超额结算. With no cost set, anything paid counts as 部分结算, since there is nothing to compare
  // it with. age_from ends at created_at, which is NOT NULL, so it has a value.
  // migrationV1Postgres searches this text for ") VIRTUAL," and for the whole FTS5 statement:
  // change those spellings in both places.
  return R"SQL(
CREATE TABLE trading_platforms (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  sort_order INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE game_accounts (
  rid INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  number TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  created_by TEXT NOT NULL,
  game_id TEXT NOT NULL,
  account_type TEXT NOT NULL DEFAULT '',
  server_id TEXT NOT NULL DEFAULT '',
  login_account TEXT NOT NULL DEFAULT '',
  uid TEXT NOT NULL DEFAULT '',
  real_name_status TEXT NOT NULL DEFAULT '',
  cost_cents INTEGER,
  price_cents INTEGER,
  negotiable INTEGER NOT NULL DEFAULT 0,
  bound_phone TEXT NOT NULL DEFAULT '',
  seller_phone TEXT NOT NULL DEFAULT '',
  rebind_at INTEGER,
  recovery_employee_id TEXT NOT NULL DEFAULT '',
  recovery_channel_id TEXT NOT NULL DEFAULT '',
  recovery_paid_at INTEGER,
  distribution_tag_id TEXT NOT NULL DEFAULT '',
  tag_ids TEXT NOT NULL DEFAULT '[]',
  product_title TEXT NOT NULL DEFAULT '',
  product_description TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  attributes TEXT NOT NULL DEFAULT '{}',
  status TEXT NOT NULL DEFAULT '待上架',
  account_status TEXT NOT NULL DEFAULT '正常',
  problem_reason TEXT NOT NULL DEFAULT '',
  void_reason TEXT NOT NULL DEFAULT '',
  void_source TEXT NOT NULL DEFAULT '',
  merged_into TEXT NOT NULL DEFAULT '',
  recovery_status TEXT NOT NULL DEFAULT '已完成',
  recovery_paid_cents INTEGER NOT NULL DEFAULT 0,
  sale_listing_id TEXT NOT NULL DEFAULT '',
  sale_price_cents INTEGER,
  sale_order_no TEXT NOT NULL DEFAULT '',
  sale_channel_id TEXT NOT NULL DEFAULT '',
  sale_refunded_cents INTEGER,
  sold_at INTEGER,
  after_sale_order TEXT,              -- JSON of the open after-sale order
  pending_delist TEXT NOT NULL DEFAULT '[]',
  scheduled_listing TEXT,             -- JSON { at, stores }
  online_channels TEXT NOT NULL DEFAULT ',',  -- ",pangxie,panzhi,": platforms where it is approved and on the shelf
  listed_at INTEGER,
  acquired_at INTEGER,
  stocked_at INTEGER,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  data_source TEXT NOT NULL DEFAULT 'manual',
  sync_source TEXT NOT NULL DEFAULT '',
  organize_types TEXT NOT NULL DEFAULT '[]',
  cover_screenshot_id TEXT NOT NULL DEFAULT '',
  screenshot_count INTEGER NOT NULL DEFAULT 0,
  -- The state the list filters on: an abnormal condition counts as a further flow state.
  eff_state TEXT GENERATED ALWAYS AS (
    CASE WHEN account_status IN ('问题号', '作废号') THEN account_status ELSE status END) VIRTUAL,
  settle_status TEXT GENERATED ALWAYS AS (
    CASE WHEN recovery_paid_cents <= 0 THEN '待结算'
         WHEN cost_cents IS NULL OR recovery_paid_cents < cost_cents THEN '部分结算'
         WHEN recovery_paid_cents = cost_cents THEN '已结算' ELSE '超额结算' END) VIRTUAL,
  age_from INTEGER GENERATED ALWAYS AS (COALESCE(acquired_at, stocked_at, created_at)) VIRTUAL,
  UNIQUE (tenant_id, number)
);
-- One index per sort key: equality, the sort column, then the state tested inside the index, so
-- deep pages are skipped without touching the table.
CREATE INDEX game_accounts_created ON game_accounts (tenant_id, created_at, rid, eff_state);
CREATE INDEX game_accounts_updated ON game_accounts (tenant_id, updated_at, rid, eff_state);
CREATE INDEX game_accounts_acquired ON game_accounts (tenant_id, acquired_at, rid, eff_state);
CREATE INDEX game_accounts_number ON game_accounts (tenant_id, number, rid, eff_state);
CREATE INDEX game_accounts_status ON game_accounts (tenant_id, status, rid, eff_state);
CREATE INDEX game_accounts_condition ON game_accounts (tenant_id, account_status, rid, eff_state);
CREATE INDEX game_accounts_realname ON game_accounts (tenant_id, real_name_status, rid, eff_state);
CREATE INDEX game_accounts_game ON game_accounts (tenant_id, game_id, created_at, rid, eff_state);
CREATE INDEX game_accounts_tag ON game_accounts (tenant_id, distribution_tag_id, eff_state);
-- The statistics read only this index for the common lists.
CREATE INDEX game_accounts_stats ON game_accounts (tenant_id, eff_state, status, account_status, cost_cents,
  price_cents, age_from, online_channels);

CREATE VIRTUAL TABLE game_accounts_search USING fts5 (body, tokenize = 'trigram');

-- Indexed copies of values the list filters on.
CREATE TABLE game_account_attrs (
  tenant_id TEXT NOT NULL,
  def_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  value_text TEXT,
  value_num REAL
);
CREATE INDEX game_account_attrs_text ON game_account_attrs (tenant_id, def_id, value_text, account_rid);
CREATE INDEX game_account_attrs_num ON game_account_attrs (tenant_id, def_id, value_num, account_rid);
CREATE INDEX game_account_attrs_account ON game_account_attrs (account_rid);
CREATE TABLE game_account_tags (
  tenant_id TEXT NOT NULL,
  tag_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  PRIMARY KEY (tenant_id, tag_id, account_rid)
) WITHOUT ROWID;
CREATE INDEX game_account_tags_account ON game_account_tags (account_rid);

-- Where an account is listed: one row per trading platform listing.
CREATE TABLE game_account_listings (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  channel_id TEXT NOT NULL,
  store_name TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL,
  reason TEXT NOT NULL DEFAULT '',
  review_result TEXT NOT NULL DEFAULT '',
  goods_no TEXT NOT NULL DEFAULT '',
  platform_price_cents INTEGER,
  listing_price_cents INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX game_account_listings_account ON game_account_listings (account_rid);
CREATE INDEX game_account_listings_channel ON game_account_listings (tenant_id, channel_id, state, account_rid);
CREATE INDEX game_account_listings_state ON game_account_listings (tenant_id, state, account_rid);
CREATE INDEX game_account_listings_goods ON game_account_listings (tenant_id, goods_no);
CREATE INDEX game_account_listings_review ON game_account_listings (tenant_id, review_result, account_rid);

CREATE TABLE recovery_settlements (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_rid INTEGER NOT NULL REFERENCES game_accounts(rid) ON DELETE CASCADE,
  amount_cents INTEGER NOT NULL,
  by_id TEXT NOT NULL,
  by_name TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL,
  notes TEXT NOT NULL DEFAULT ''
);
CREATE INDEX recovery_settlements_account ON recovery_settlements (account_rid, at);

-- Game passwords, sealed with the credential key of the data directory.
CREATE TABLE game_account_credentials (
  account_rid INTEGER PRIMARY KEY REFERENCES game_accounts(rid) ON DELETE CASCADE,
  tenant_id TEXT NOT NULL,
  nonce BLOB NOT NULL,
  sealed BLOB NOT NULL
);
CREATE TABLE credential_reveals (
  seq INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  ip TEXT NOT NULL DEFAULT '',
  request_id TEXT NOT NULL DEFAULT '',
  at INTEGER NOT NULL
);
CREATE INDEX credential_reveals_account ON credential_reveals (tenant_id, account_id, at);

CREATE TABLE account_views (
  user_id TEXT NOT NULL,
  tenant_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  id TEXT NOT NULL,
  name TEXT NOT NULL,
  tab TEXT NOT NULL,
  filters TEXT NOT NULL,
  columns TEXT,
  PRIMARY KEY (user_id, tenant_id, position)
);
)SQL";
}

// SQLite reads a virtual generated column from the table row even when an index holds it, so
// the list state and the stock age become ordinary columns kept by triggers (whoever writes the
// account), and the indexes that page and count read them without touching the table.
const char* migrationV2() {
  // The backfill handles the rows already there, since triggers see only later writes; it runs
  // before they are created and so does not set them off. The update trigger names its five source
  // columns, so its own UPDATE of list_state and stock_since does not fire it again. Status 已上架
  // with account_status 问题号 gives list_state 问题号; back at 正常 it gives 已上架. The old indexes are
  // dropped first because the new ones reuse their names. A tenant's first change inserts its
  // stamp row, later ones take the ON CONFLICT branch. migrationV2Postgres cuts this text at three
  // phrases.
  return R"SQL(
ALTER TABLE game_accounts ADD COLUMN list_state TEXT NOT NULL DEFAULT '';
ALTER TABLE game_accounts ADD COLUMN stock_since INTEGER NOT NULL DEFAULT 0;
UPDATE game_accounts SET
  list_state = CASE WHEN account_status IN ('问题号', '作废号') THEN account_status ELSE status END,
  stock_since = COALESCE(acquired_at, stocked_at, created_at);
CREATE TRIGGER game_accounts_state_insert AFTER INSERT ON game_accounts BEGIN
  UPDATE game_accounts SET
    list_state = CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END,
    stock_since = COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
  WHERE rid = NEW.rid;
END;
CREATE TRIGGER game_accounts_state_update AFTER UPDATE OF status, account_status, acquired_at, stocked_at, created_at
ON game_accounts BEGIN
  UPDATE game_accounts SET
    list_state = CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END,
    stock_since = COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
  WHERE rid = NEW.rid;
END;
DROP INDEX game_accounts_created;
DROP INDEX game_accounts_updated;
DROP INDEX game_accounts_acquired;
DROP INDEX game_accounts_number;
DROP INDEX game_accounts_status;
DROP INDEX game_accounts_condition;
DROP INDEX game_accounts_realname;
DROP INDEX game_accounts_game;
DROP INDEX game_accounts_tag;
DROP INDEX game_accounts_stats;
CREATE INDEX game_accounts_created ON game_accounts (tenant_id, created_at, rid, list_state);
CREATE INDEX game_accounts_updated ON game_accounts (tenant_id, updated_at, rid, list_state);
CREATE INDEX game_accounts_acquired ON game_accounts (tenant_id, acquired_at, rid, list_state);
CREATE INDEX game_accounts_number ON game_accounts (tenant_id, number, rid, list_state);
CREATE INDEX game_accounts_status ON game_accounts (tenant_id, status, rid, list_state);
CREATE INDEX game_accounts_condition ON game_accounts (tenant_id, account_status, rid, list_state);
CREATE INDEX game_accounts_realname ON game_accounts (tenant_id, real_name_status, rid, list_state);
CREATE INDEX game_accounts_game ON game_accounts (tenant_id, game_id, created_at, rid, list_state);
CREATE INDEX game_accounts_tag ON game_accounts (tenant_id, distribution_tag_id, list_state);
-- A random stamp per tenant, renewed by every change of its stock: the statistics of a filter are
-- kept while the stamp stays (paging through a list does not count it again). Random, so a stamp
-- never comes back after the data was reset.
CREATE TABLE inventory_generations (
  tenant_id TEXT PRIMARY KEY,
  gen INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TRIGGER game_accounts_gen_insert AFTER INSERT ON game_accounts BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_accounts_gen_update AFTER UPDATE ON game_accounts BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_accounts_gen_delete AFTER DELETE ON game_accounts BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (OLD.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_tags_gen_insert AFTER INSERT ON game_account_tags BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_tags_gen_update AFTER UPDATE ON game_account_tags BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_tags_gen_delete AFTER DELETE ON game_account_tags BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (OLD.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_attrs_gen_insert AFTER INSERT ON game_account_attrs BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_attrs_gen_update AFTER UPDATE ON game_account_attrs BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_attrs_gen_delete AFTER DELETE ON game_account_attrs BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (OLD.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_listings_gen_insert AFTER INSERT ON game_account_listings BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_listings_gen_update AFTER UPDATE ON game_account_listings BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (NEW.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
CREATE TRIGGER game_account_listings_gen_delete AFTER DELETE ON game_account_listings BEGIN
  INSERT INTO inventory_generations (tenant_id, gen) VALUES (OLD.tenant_id, random())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = random();
END;
-- Groups of the statistics are consecutive in this index: one pass, no sorting.
CREATE INDEX game_accounts_stats ON game_accounts (tenant_id, list_state, status, account_status, online_channels,
  cost_cents, price_cents, stock_since);
)SQL";
}

// The game is part of the statistics index, so a game's figures are counted from the index alone.
const char* migrationV3() {
  // An index cannot gain a column in place, so it is dropped and built again under the same name.
  // game_id goes last: the order of the columns before it stays as it was, so the groups of the
  // statistics remain consecutive, and the game is tested on the index entries themselves. Placed
  // earlier, it would split each group by game when the figures cover all games.
  return R"SQL(
DROP INDEX game_accounts_stats;
CREATE INDEX game_accounts_stats ON game_accounts (tenant_id, list_state, status, account_status, online_channels,
  cost_cents, price_cents, stock_since, game_id);
)SQL";
}

// The triggers write only when a writer left the state or the stock age wrong: an UPDATE from a
// trigger rewrites every index holding the state.
const char* migrationV4() {
  // IS NOT compares NULL like a value, so the WHEN test yields true or false and not NULL. An
  // INSERT that leaves list_state at its default '' differs from the derived state and is
  // corrected; one that already brings 待上架 and the right stock_since costs no second write. The
  // CASE and COALESCE expressions stand both in the test and in the UPDATE and must stay the same:
  // if they differed, rows would be rewritten without need or left with the wrong value.
  return R"SQL(
DROP TRIGGER game_accounts_state_insert;
DROP TRIGGER game_accounts_state_update;
CREATE TRIGGER game_accounts_state_insert AFTER INSERT ON game_accounts
WHEN NEW.list_state IS NOT (CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END)
  OR NEW.stock_since IS NOT COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
BEGIN
  UPDATE game_accounts SET
    list_state = CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END,
    stock_since = COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
  WHERE rid = NEW.rid;
END;
CREATE TRIGGER game_accounts_state_update AFTER UPDATE OF status, account_status, acquired_at, stocked_at, created_at
ON game_accounts
WHEN NEW.list_state IS NOT (CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END)
  OR NEW.stock_since IS NOT COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
BEGIN
  UPDATE game_accounts SET
    list_state = CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END,
    stock_since = COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at)
  WHERE rid = NEW.rid;
END;
)SQL";
}

// The intake check and the duplicate refusal look accounts up by game login; stock numbers are
// counted per tenant so concurrent entries never take the same one.
const char* migrationV5() {
  // With created_at last in the index, the accounts that share one login of a game come out in
  // order of time without sorting. inventory_numbers holds one counter row per tenant and starts
  // empty: this step writes no row for tenants that already have stock, so a missing row has to be
  // expected by whoever takes a number.
  return R"SQL(
CREATE INDEX game_accounts_login ON game_accounts (tenant_id, game_id, login_account, created_at);
CREATE TABLE inventory_numbers (
  tenant_id TEXT PRIMARY KEY,
  last INTEGER NOT NULL
) WITHOUT ROWID;
)SQL";
}

// Reveals are operation-log entries now; the ones recorded before are carried over, not lost.
const char* migrationV6() {
  // The copy has to come before the DROP, and operation_log and users must exist when it runs.
  // Seconds become milliseconds, so at 1700000000 turns into at_ms 1700000000000. The id is built
  // from the primary key of the old row, seq 12 giving 'reveal-12', which keeps the carried
  // entries distinct from each other. The LEFT JOIN with COALESCE keeps a reveal whose user no
  // longer exists and gives it an empty username; an inner join would drop that entry.
  return R"SQL(
INSERT INTO operation_log (id, at_ms, user_id, username, workspace, tenant_id, action, target, detail, status,
                           error_code, request_id, client_ip, method, path)
SELECT 'reveal-' || CAST(r.seq AS TEXT), r.at * 1000, r.user_id, COALESCE(u.username, ''), 'tenant', r.tenant_id,
       'account.credentials.reveal', r.account_id, '{}', 200, '', r.request_id, r.ip, 'POST',
       '/api/v1/game-accounts/' || r.account_id || '/credentials/reveal'
FROM credential_reveals r LEFT JOIN users u ON u.id = r.user_id;
DROP TABLE IF EXISTS credential_reveals;
)SQL";
}

namespace {
// Takes the text by value and edits that copy, so the SQLite text it was made from stays as it is.
// The pairs are applied one after the other in the order given, and a later pair also sees what an
// earlier one inserted.
std::string replaced(std::string sql, const std::vector<std::pair<std::string, std::string>>& changes) {
  // The search goes on behind the inserted text, at + to.size(), so a replacement that contains
  // its own pattern is not replaced again and the loop ends. The pattern must not be empty,
  // because an empty one matches at every position.
  for (auto& [from, to] : changes)
    for (std::size_t at = sql.find(from); at != std::string::npos; at = sql.find(from, at + to.size()))
      sql.replace(at, from.size(), to);
  // A pattern that occurs nowhere changes nothing and raises no error. A caller's pattern
  // therefore has to match the SQL letter for letter, with its spaces and punctuation; otherwise
  // the SQLite spelling goes through to PostgreSQL.
  return sql;
}
}  // namespace

// PostgreSQL keeps generated columns stored (it has no virtual ones), and the search text is a
// table of its own with a trigram index (pg_trgm), which answers ILIKE '%…%' as FTS5 answers a
// trigram phrase.
std::string migrationV1Postgres() {
  // The first pair catches all three generated columns because each definition ends in a bracket
  // and is followed by a comma; one placed last in its table would have no comma and be missed.
  // The second swaps the FTS5 table for an ordinary one whose rowid is a declared column, since
  // FTS5 supplies a rowid by itself and PostgreSQL does not. The extension comes first of the
  // three statements because gin_trgm_ops belongs to it.
  const std::string sql =
      replaced(migrationV1(), {{") VIRTUAL,", ") STORED,"},
                               {"CREATE VIRTUAL TABLE game_accounts_search USING fts5 (body, tokenize = 'trigram');",
                                "CREATE EXTENSION IF NOT EXISTS pg_trgm;\n"
                                "CREATE TABLE game_accounts_search (rowid INTEGER PRIMARY KEY, body TEXT NOT NULL);\n"
                                "CREATE INDEX game_accounts_search_body ON game_accounts_search USING gin (body gin_trgm_ops);"}});
  // The replacements are done before the dialect gets the text, so no FTS5 statement or virtual
  // column reaches it. migrationV2Postgres returns its text without this call and therefore writes
  // its PostgreSQL types, such as BIGINT, out itself.
  return store::Dialect{store::Engine::PostgreSQL}.ddl(sql);
}

// The list state and the stock age are set on the row before it is written (no second write),
// and the stock stamp once per transaction at its commit: a bulk write renews it once, and the
// stamp row is locked last, after every account row the transaction takes.
std::string migrationV2Postgres() {
  // Only the index statements are shared with the SQLite step. They are cut out of its text, so a
  // changed index in migrationV2 is picked up here, while the columns, triggers and stamp table
  // are written separately below and have to be changed in both places.
  const std::string v2 = migrationV2();
  // Starts at the first DROP INDEX, which leaves out the SQLite columns, backfill and state
  // triggers before it. If the phrase were not in the text, find would return npos and substr
  // would throw std::out_of_range, so a rewording there shows up at once.
  const std::string indexes = v2.substr(v2.find("DROP INDEX game_accounts_created;"));
  // Ends before the comment that introduces the stamp table, so common holds just the DROP INDEX
  // statements and the new list indexes. This cut fails silently: without the phrase, substr(0,
  // npos) keeps the whole rest, SQLite triggers included. That SQL comment is a marker and must
  // stay in its place in migrationV2.
  const std::string common = indexes.substr(0, indexes.find("-- A random stamp per tenant"));
  // The BEFORE trigger overwrites whatever the writer put into list_state and stock_since, so the
  // two cannot drift from their sources. In the renew function the tx column holds the transaction
  // that last renewed the stamp. If transaction 500 writes 200 accounts of one tenant, the first
  // deferred call stores tx 500 and the other 199 find the same number, so their WHERE is false
  // and gen stays. NEW is not set for a DELETE, hence the choice by TG_OP. The result of an AFTER
  // trigger is ignored, so NULL is returned.
  std::string sql = R"SQL(
ALTER TABLE game_accounts ADD COLUMN list_state TEXT NOT NULL DEFAULT '';
ALTER TABLE game_accounts ADD COLUMN stock_since BIGINT NOT NULL DEFAULT 0;
UPDATE game_accounts SET
  list_state = CASE WHEN account_status IN ('问题号', '作废号') THEN account_status ELSE status END,
  stock_since = COALESCE(acquired_at, stocked_at, created_at);
CREATE FUNCTION game_accounts_derive() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  NEW.list_state := CASE WHEN NEW.account_status IN ('问题号', '作废号') THEN NEW.account_status ELSE NEW.status END;
  NEW.stock_since := COALESCE(NEW.acquired_at, NEW.stocked_at, NEW.created_at);
  RETURN NEW;
END $$;
CREATE TRIGGER game_accounts_derive BEFORE INSERT OR UPDATE ON game_accounts
  FOR EACH ROW EXECUTE FUNCTION game_accounts_derive();
CREATE TABLE inventory_generations (
  tenant_id TEXT PRIMARY KEY,
  gen BIGINT NOT NULL,
  tx BIGINT NOT NULL DEFAULT 0
);
CREATE FUNCTION inventory_generation_renew() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE
  t TEXT;
BEGIN
  IF TG_OP = 'DELETE' THEN t := OLD.tenant_id; ELSE t := NEW.tenant_id; END IF;
  INSERT INTO inventory_generations AS g (tenant_id, gen, tx)
    VALUES (t, floor(random() * 9007199254740992)::bigint, txid_current())
    ON CONFLICT (tenant_id) DO UPDATE SET gen = excluded.gen, tx = excluded.tx WHERE g.tx <> excluded.tx;
  RETURN NULL;
END $$;
)SQL";
  // NULL sorts first, as in SQLite, and the index keeps that order for the list.
  sql += replaced(common, {{"(tenant_id, acquired_at, rid,", "(tenant_id, acquired_at NULLS FIRST, rid,"}});
  // One trigger per table covers all three operations, where the SQLite step needs twelve triggers
  // for the same four tables. PostgreSQL can defer only constraint triggers, and those have to be
  // FOR EACH ROW; the function keeps the many calls of a bulk write down to one renewal. A table
  // added here must have a tenant_id column, because the function reads it from the row.
  for (const char* table : {"game_accounts", "game_account_tags", "game_account_attrs", "game_account_listings"})
    sql += std::string("CREATE CONSTRAINT TRIGGER ") + table + "_gen AFTER INSERT OR UPDATE OR DELETE ON " + table +
           " DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION inventory_generation_renew();\n";
  // Takes the rest of the SQLite step, which is the statistics index. Its name is free by now, as
  // the DROP for the old one is in common, and the list_state and stock_since columns it needs
  // were added at the top. Anything appended to migrationV2 after this phrase ends up here as well
  // and has to be valid PostgreSQL.
  sql += v2.substr(v2.find("-- Groups of the statistics"));
  return sql;
}

// The triggers this step rewrites are written once, already so, in the PostgreSQL form of step 2.
std::string migrationV4Postgres() { return "SELECT 1"; }

}  // namespace qc::inventory
