/*
 * Joins the selection feature to the app: its tables, API routes, public pages, demo data and a
 * group in the global search. The module object only carries functions, which the app calls when
 * it migrates, registers routes, seeds or searches. The search group reads entries and copied
 * codes through one combined query and turns each row into a hit with a link. Its SQL depends on
 * the schema defined here, so a renamed column has to be followed in both.
 */
#include "search/search.h"
#include "selection/routes.h"
#include "selection/seed.h"
#include "selection/selection.h"

namespace qc::selection {

namespace {

// Settings, entries and copied codes refer to the tenant and are deleted with it; the old codes
// and the counter tables have no foreign keys. No entry_id is a foreign key either, so copied
// codes and statistics outlive a deleted entry. The composite primary keys fix what is counted:
// selection_visitors holds a visitor once per entry and day, while selection_account_visitors has
// no day and holds a visitor once per entry and account for good.
const char* kSchema = R"SQL(
CREATE TABLE selection_settings (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  code TEXT NOT NULL UNIQUE,
  enabled INTEGER NOT NULL DEFAULT 0,
  shop_name TEXT NOT NULL DEFAULT '',
  banner_title TEXT NOT NULL DEFAULT '',
  banner_subtitle TEXT NOT NULL DEFAULT '',
  banner TEXT NOT NULL DEFAULT '',
  notice TEXT NOT NULL DEFAULT '',
  contacts TEXT NOT NULL DEFAULT '[]',
  game_ids TEXT NOT NULL DEFAULT '[]',
  statuses TEXT NOT NULL DEFAULT '[]',
  sold_mode TEXT NOT NULL DEFAULT 'grey',
  price_mode TEXT NOT NULL DEFAULT 'show',
  card_attrs TEXT NOT NULL DEFAULT '{}',
  updated_at INTEGER NOT NULL
);
CREATE TABLE selection_entries (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  access_code TEXT NOT NULL UNIQUE,
  rate INTEGER NOT NULL,
  game_ids TEXT NOT NULL DEFAULT '[]',
  default_game_id TEXT NOT NULL DEFAULT '',
  sort_order INTEGER NOT NULL DEFAULT 0,
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
CREATE INDEX selection_entries_tenant ON selection_entries (tenant_id, sort_order);
-- Access codes an entry had before a re-key: they open the storefront at stock prices.
CREATE TABLE selection_old_codes (
  access_code TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  retired_at INTEGER NOT NULL
);
-- The codes buyers copied: one per entry ('' for the storefront's own link) and account.
CREATE TABLE selection_codes (
  code TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL REFERENCES tenants(id) ON DELETE CASCADE,
  entry_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  created_at INTEGER NOT NULL,
  UNIQUE (tenant_id, entry_id, account_id)
);
CREATE INDEX selection_codes_account ON selection_codes (tenant_id, account_id);
-- Counters in local-day buckets, per entry ('' for the storefront's own link).
CREATE TABLE selection_daily (
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  visits INTEGER NOT NULL DEFAULT 0,
  list_views INTEGER NOT NULL DEFAULT 0,
  detail_views INTEGER NOT NULL DEFAULT 0,
  copies INTEGER NOT NULL DEFAULT 0,
  last_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, entry_id, day)
);
CREATE TABLE selection_visitors (
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  visitor TEXT NOT NULL,
  PRIMARY KEY (tenant_id, entry_id, day, visitor)
);
CREATE TABLE selection_account_daily (
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  day INTEGER NOT NULL,
  views INTEGER NOT NULL DEFAULT 0,
  copies INTEGER NOT NULL DEFAULT 0,
  last_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, entry_id, account_id, day)
);
CREATE TABLE selection_account_visitors (
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  visitor TEXT NOT NULL,
  PRIMARY KEY (tenant_id, entry_id, account_id, visitor)
);
CREATE TABLE selection_searches (
  tenant_id TEXT NOT NULL,
  entry_id TEXT NOT NULL,
  game_id TEXT NOT NULL,
  term TEXT NOT NULL,
  day INTEGER NOT NULL,
  count INTEGER NOT NULL DEFAULT 0,
  last_at INTEGER NOT NULL,
  PRIMARY KEY (tenant_id, entry_id, game_id, term, day)
);
)SQL";

// Entries by name or access code, and copied codes, which lead to their account.
void addSearchGroups(app::SearchGroups& groups) {
  // The group is offered in the tenant workspace and only to those who may view the selection
  // pages. The query callback receives the tenant id and the terms already split.
  groups.add({"selection", "选号页", app::Workspace::Tenant,
              [](const auth::Principal& p) { return p.can("selection.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                // Both halves of the union give the same six columns, named by the first half, so
                // one tenant condition, one term filter and one sort cover entries and codes
                // alike. The filter looks at label and detail, so a copied code is also found by
                // the name of its entry. The inner join drops codes whose account no longer
                // exists. The left join keeps codes without an entry row and names them by case:
                // an empty entry_id is the storefront's own link, anything else a deleted entry.
                return search::group(
                    db, "k.kind, k.label, k.detail, k.number", 
                    "(SELECT e.tenant_id, 'entry' AS kind, e.name AS label, e.access_code AS detail, '' AS number, "
                    "e.created_at AS at FROM selection_entries e UNION ALL SELECT c.tenant_id, 'code', c.code, "
                    "COALESCE(e.name, CASE WHEN c.entry_id = '' THEN '默认访问地址' ELSE '已删除的入口' END), a.number, "
                    "c.created_at FROM selection_codes c JOIN game_accounts a ON a.tenant_id = c.tenant_id AND a.id = "
                    "c.account_id LEFT JOIN selection_entries e ON e.id = c.entry_id) k",
                    "k.tenant_id = ?", {q.tenantId}, search::termsWhere(q.terms, {"k.label", "k.detail"}),
                    "k.at DESC, k.label", [](auto& st) {
                      // The indexes follow the column list given to the query: 0 kind, 1 label, 2
                      // detail, 3 number. The number is empty for entries.
                      const std::string kind = st.getColumn(0).getString(), label = st.getColumn(1).getString();
                      const std::string number = st.getColumn(3).getString();
                      // The prefix in the id keeps an entry and a code with the same label apart.
                      // An entry hit opens the entries page, with the access code shown in its
                      // description.
                      if (kind == "entry")
                        return json{{"id", "entry:" + label}, {"label", label},
                                    {"description", "访问入口 · 访问码 " + st.getColumn(2).getString()},
                                    {"path", "/selection/entries"}, {"match", label}};
                      // A copied code leads to the stock list filtered by the account's number,
                      // which is encoded because it becomes part of a query string. For an account
                      // numbered A100 whose entry was deleted, the description reads "选号编码 · A100
                      // · 已删除的入口".
                      return json{{"id", "code:" + label}, {"label", label},
                                  {"description", search::joinDot({"选号编码", number, st.getColumn(2).getString()})},
                                  {"path", "/accounts?q=" + search::urlEncode(number)}, {"match", label}};
                    });
              }});
}

}  // namespace

// Only fills in the hooks; no database work happens until the app calls them.
app::Module module() {
  app::Module m;
  m.name = "selection";
  m.pages = publicPages();
  // The schema is registered as step 1 under the module's name. Later table changes belong in a
  // further step, since a database that has already run this one keeps its tables.
  m.migrations = [](store::Migrations& mig) { mig.add("selection", 1, kSchema); };
  m.routes = [](app::Api& api) {
    addSettingsRoutes(api);
    addEntryRoutes(api);
    addStatsRoutes(api);
    addPublicRoutes(api);
  };
  m.seed = seedDemo;
  m.searchGroups = addSearchGroups;
  return m;
}

}  // namespace qc::selection
