/*
 * Ties price reduction into the application: tables, routes, demo data, a search group over the
 * price log, a timed job and a test route. The job and the test route take the same path:
 * `dueRules` lists the due rules within a read, then `runRule` handles each in a write of its own.
 * `module()` also hands `retryPricePush` to the inventory issues, so that a price can be sent to
 * the stores again without a new reduction.
 */
#include "inventory/accounts.h"
#include "inventory/issues_pricing.h"
#include "inventory/listings.h"
#include "inventory/money.h"
#include "pricing/engine.h"
#include "pricing/pricing.h"
#include "pricing/routes.h"
#include "pricing/seed.h"
#include "search/search.h"
#include "util/clock.h"

namespace qc::pricing {

using store::exec;
using store::query;

namespace {

// Amounts are whole cents and rates hundredths of a percent, so a `percent` of 500 means 5 %. A
// mark references its account and is deleted with it. A log row has no such reference and carries
// the number and game name as text, so it stays readable without the account.
const char* kSchema = R"SQL(
CREATE TABLE pricing_rules (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  game_ids TEXT NOT NULL DEFAULT '[]',
  tag_ids TEXT NOT NULL DEFAULT '[]',
  min_price_cents INTEGER,
  max_price_cents INTEGER,
  basis TEXT NOT NULL,
  batch_type TEXT NOT NULL,
  wait_days INTEGER NOT NULL,
  percent INTEGER NOT NULL,           -- hundredths of a percent
  min_profit_rate INTEGER NOT NULL,   -- hundredths of a percent
  run_time TEXT NOT NULL,             -- "HH:MM", the tenant's local time
  run_minute INTEGER NOT NULL,
  daily_limit INTEGER NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  last_run_day INTEGER,               -- the local day last run (or passed over when saved late)
  last_run_at INTEGER,
  last_run_count INTEGER,
  created_by TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX pricing_rules_tenant ON pricing_rules (tenant_id, created_at);
CREATE INDEX pricing_rules_due ON pricing_rules (enabled, run_minute, last_run_day);
CREATE TABLE pricing_batches (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  created_at INTEGER NOT NULL,
  game_ids TEXT NOT NULL DEFAULT '[]',
  owner_ids TEXT NOT NULL DEFAULT '[]',
  tag_ids TEXT NOT NULL DEFAULT '[]',
  min_price_cents INTEGER,
  max_price_cents INTEGER,
  wait_days INTEGER NOT NULL,
  amount_cents INTEGER NOT NULL,
  min_profit_rate INTEGER NOT NULL,
  basis TEXT NOT NULL,
  batch_type TEXT NOT NULL,
  count INTEGER NOT NULL,
  operator_id TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT ''
);
CREATE INDEX pricing_batches_tenant ON pricing_batches (tenant_id, created_at);
-- The one-off quota: batches started per tenant and local day.
CREATE TABLE pricing_batch_days (
  tenant_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, day)
);
CREATE TABLE pricing_logs (
  id INTEGER PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_rid INTEGER,
  number TEXT NOT NULL,
  game_name TEXT NOT NULL DEFAULT '',
  old_price_cents INTEGER,
  new_price_cents INTEGER,
  stores TEXT NOT NULL DEFAULT '[]',  -- [{storeId, storeName, oldQuote, newQuote, error}]
  source TEXT NOT NULL,               -- rule | batch
  source_id TEXT NOT NULL DEFAULT '',
  operator TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL
);
CREATE INDEX pricing_logs_time ON pricing_logs (tenant_id, created_at);
CREATE INDEX pricing_logs_number ON pricing_logs (tenant_id, number, created_at);
-- The last reduction of an account: the batches' "today", the rolling batches' new start.
CREATE TABLE pricing_marks (
  account_rid INTEGER NOT NULL PRIMARY KEY REFERENCES game_accounts(rid) ON DELETE CASCADE,
  last_cut_at INTEGER NOT NULL,
  last_cut_day INTEGER NOT NULL
);
)SQL";

// Offers price log entries to the tenant workspace's search, for principals who hold the
// auto-pricing.view permission.
void addSearchGroups(app::SearchGroups& groups) {
  groups.add({"pricing", "改价日志", app::Workspace::Tenant,
              [](const auth::Principal& p) { return p.can("auto-pricing.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                // The row callback reads columns by position, so the select list and the indexes 0
                // to 4 must change together. All entries of one `reduce` call share the same
                // `created_at`; the descending id puts the last written first among them.
                return search::group(
                    db, "l.id, l.number, l.game_name, l.old_price_cents, l.new_price_cents", "pricing_logs l",
                    "l.tenant_id = ?", {q.tenantId}, search::termsWhere(q.terms, {"l.number", "l.game_name"}),
                    "l.created_at DESC, l.id DESC", [](auto& st) {
                      const std::string number = st.getColumn(1).getString();
                      // Both price columns may be NULL in the table, and such a price is shown as
                      // a dash instead of being formatted as a number.
                      auto money = [&](int i) {
                        return st.getColumn(i).isNull() ? std::string("—") : inventory::formatCents(st.getColumn(i).getInt64());
                      };
                      // The path opens the log tab filtered by the account number, not by this
                      // single entry; the number is URL-encoded because it becomes part of a query
                      // string.
                      return json{{"id", std::to_string(st.getColumn(0).getInt64())},
                                  {"label", number},
                                  {"description", search::joinDot({st.getColumn(2).getString(), money(3) + " → " + money(4)})},
                                  {"path", "/auto-pricing?tab=logs&keyword=" + search::urlEncode(number)},
                                  {"match", number}};
                    });
              }});
}

}  // namespace

// Quotes the account's current price to its listings again and answers how many came back with an
// error. The result 0 means either that none was refused or that the tenant has no such account.
// Unlike `reduce`, it adds no log entry and no mark here, so a retry does not restart a rolling
// wait or count as today's cut.
int retryPricePush(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t now) {
  // `rid` is always set once the block below is passed, since a missing row returns early. `price`
  // stays empty for an account without one and is handed on like that. The block also ends the
  // SELECT before the listings are quoted again.
  std::optional<std::int64_t> rid, price;
  {
    auto st = query(db, "SELECT rid, price_cents FROM game_accounts WHERE tenant_id = ? AND id = ?", tenantId, accountId);
    if (!st.executeStep()) return 0;
    rid = st.getColumn(0).getInt64();
    if (!st.getColumn(1).isNull()) price = st.getColumn(1).getInt64();
  }
  int refused = 0;
  for (auto& q : inventory::requoteListings(db, *rid, price, now))
    if (!q.error.empty()) ++refused;
  return refused;
}

app::Module module() {
  // The callback is registered as a side effect of building the module, so retries reach this code
  // only after `module()` has been called.
  inventory::issues::setPriceRetry(retryPricePush);
  app::Module m;
  m.name = "pricing";
  m.migrations = [](store::Migrations& mig) { mig.add("pricing", 1, kSchema); };
  m.routes = addRoutes;
  m.seed = seedDemo;
  m.jobs = [](app::Jobs& jobs) {
    // Each rule keeps its own day; a look every half minute runs it soon after its time.
    jobs.every("pricing-rules", 30, [](app::JobRun& r) {
      // The due rules are copied out of the read, so that no write has to start inside it.
      std::vector<DueRule> due;
      r.app.db().read([&](store::Db& db) { due = dueRules(db, r.now); });
      // Selection and run both use `r.now`, so a pass that crosses local midnight still works with
      // a single day. Separate writes keep several due rules from being held in one long write.
      for (auto& d : due) r.app.db().write([&](store::Db& db) { runRule(db, d, r.now); });
    });
  };
  m.searchGroups = addSearchGroups;
  // { at? }: runs the rules due at that instant (default: now) without moving the clock.
  m.testRoutes = [](app::Api& api) {
    api.post("/pricing/run-rules", {.auth = false}, [](app::Call& c) {
      const json& b = http::body::object(c.body());
      std::int64_t at = c.app().clock().now();
      // A missing `at` and one that does not parse both leave the clock's current time in place,
      // so a mistyped instant runs the rules due now and gives no error.
      if (auto t = http::body::optStr(b, "at")) at = util::parseIsoTime(*t).value_or(at);
      std::vector<DueRule> due;
      c.app().db().read([&](store::Db& db) { due = dueRules(db, at); });
      json ran = json::array();
      for (auto& d : due)
        c.app().db().write([&](store::Db& db) {
          // A rule for which `runRule` gives no value is left out of the answer, while one that
          // ran and reduced nothing appears with count 0.
          if (auto n = runRule(db, d, at)) ran.push_back({{"ruleId", d.ruleId}, {"count", *n}});
        });
      return http::Response::ok({{"ran", ran}});
    });
  };
  return m;
}

}  // namespace qc::pricing
