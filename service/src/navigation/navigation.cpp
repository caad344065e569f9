/*
 * Records the pages a user visits and answers with the newest of them, using one table for the
 * visits and a one-row table for the limit. A POST checks the path, upserts the visit, trims the
 * list and builds its answer inside one write, while a GET runs just the last of these steps.
 * Lists are keyed by user and scope, and trimming and answering use the same sort order, so what
 * is kept is what is shown. Changing the limit trims the stored lists at once.
 */
#include "navigation/navigation.h"

#include "store/locks.h"
#include "util/encoding.h"

namespace qc::navigation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// The tenant of the workspace, or '' in the platform's: an operator's pages inside a tenant are
// not mixed with those of the platform workspace.
std::string scopeOf(const auth::Principal& p) { return p.workspace == "tenant" ? p.tenantId : std::string(); }

// The inner SELECT names the newest `limit` paths and the rest are deleted: with a limit of 8 and
// 9 rows, the oldest goes. Comparing by path is enough because the primary key allows a path once
// per user and scope. The ORDER BY must stay equal to the one in answer(), or pages still shown
// could be deleted.
void trim(store::Db& db, const std::string& user, const std::string& scope, int limit) {
  exec(db,
       "DELETE FROM recent_pages WHERE user_id = ? AND scope = ? AND path NOT IN (SELECT path FROM recent_pages WHERE "
       "user_id = ? AND scope = ? ORDER BY visited_at DESC, seq DESC LIMIT ?)",
       user, scope, user, scope, limit);
}

json answer(store::Db& db, const std::string& user, const std::string& scope) {
  const int limit = recentLimit(db);
  // Starts as an explicit array so that a user without visits gets [] and not null.
  json paths = json::array();
  auto st = query(db, "SELECT path FROM recent_pages WHERE user_id = ? AND scope = ? ORDER BY visited_at DESC, seq DESC LIMIT ?",
                  user, scope, limit);
  while (st.executeStep()) paths.push_back(st.getColumn(0).getString());
  return {{"paths", std::move(paths)}, {"limit", limit}};
}

// A page path as the interface records it: absolute, local, without query or fragment.
std::string checkedPath(const json& body) {
  const std::string path = http::body::str(body, "path");
  auto bad = [] { return http::invalidField("path", "页面路径无效"); };
  // A leading "//" is refused because browsers read it as the start of another host. The empty
  // test has to stay first, as path[0] is read next.
  if (path.empty() || path[0] != '/' || path.rfind("//", 0) == 0) throw bad();
  // The limit is 200 characters, not bytes, so validity is tested before the length is counted.
  if (!util::validUtf8(path) || util::utf8Length(path) > 200) throw bad();
  // unsigned char matters: with a signed char the bytes of Chinese text would be negative and fall
  // under the 0x20 test.
  for (unsigned char ch : path)
    if (ch < 0x20 || ch == 0x7f || ch == '\\' || ch == '?' || ch == '#') throw bad();
  return path;
}

void routes(app::Api& api) {
  api.get("/navigation/recent", {.anyMember = true}, [](Call& c) {
    const auto& p = c.principal();
    return Response::ok(c.app().db().read([&](store::Db& db) { return answer(db, p.userId, scopeOf(p)); }));
  });
  api.post("/navigation/recent",
           {.anyMember = true, .auditExempt = "the user's own list of recent pages, which only they see"},
           [](Call& c) {
    const auto& p = c.principal();
    // The path is checked before write() is entered, so a bad request fails without waiting for
    // the user's write lock.
    const std::string path = checkedPath(http::body::object(c.body()));
    const auto now = c.app().clock().nowMillis();
    return Response::ok(c.app().db().write([&](store::Db& db) {
      const std::string scope = scopeOf(p);
      // One user's visits at once would otherwise each lock a row the other's trim deletes.
      store::serialiseWrites(db, "recent-pages\n" + p.userId);
      // seq orders visits within the same millisecond.
      exec(db,
           "INSERT INTO recent_pages (user_id, scope, path, visited_at, seq) VALUES (?, ?, ?, ?, (SELECT COALESCE(MAX(seq), "
           "0) + 1 FROM recent_pages)) ON CONFLICT(user_id, scope, path) DO UPDATE SET visited_at = excluded.visited_at, "
           "seq = excluded.seq",
           p.userId, scope, path, now);
      // Trimming follows the insert so that the new visit counts towards the limit. A repeated
      // page hits the conflict clause and moves to the front instead of adding a row.
      trim(db, p.userId, scope, recentLimit(db));
      return answer(db, p.userId, scope);
    }));
  });
}

void seed(app::SeedContext& ctx) {
  auto& db = ctx.db();
  exec(db, "INSERT INTO navigation_settings (id, recent_limit) VALUES (1, ?)", kDefaultRecentLimit);
  // The seed clock counts seconds, visited_at milliseconds.
  const std::int64_t at = ctx.now() * 1000;
  int seq = 0;
  auto visit = [&](const char* user, const char* scope, const char* path, int minutesAgo) {
    exec(db, "INSERT INTO recent_pages (user_id, scope, path, visited_at, seq) VALUES (?, ?, ?, ?, ?)", std::string(user),
         std::string(scope), std::string(path), at - std::int64_t(minutesAgo) * 60000, ++seq);
  };
  visit("u_merchant", "t_xinghe", "/accounts", 30);
  visit("u_merchant", "t_xinghe", "/stores", 20);
  visit("u_merchant", "t_xinghe", "/workbench", 10);
  visit("u_operator", "", "/games", 15);
  visit("u_operator", "", "/tenants", 5);
}

}  // namespace

// Falls back to the default while the settings row does not exist, so callers need not handle that
// case.
int recentLimit(store::Db& db) {
  auto st = query(db, "SELECT recent_limit FROM navigation_settings WHERE id = 1");
  if (!st.executeStep()) return kDefaultRecentLimit;
  return st.getColumn(0).getInt();
}

// Runs inside the caller's write. A lower limit deletes pages for good; raising it later does not
// bring them back, the lists just grow again with new visits.
void setRecentLimit(store::Db& db, int limit) {
  if (limit < 1 || limit > kMaxRecentLimit)
    throw http::invalidField("recentLimit", "最近访问条数须在 1 到 " + std::to_string(kMaxRecentLimit) + " 之间");
  exec(db,
       "INSERT INTO navigation_settings (id, recent_limit) VALUES (1, ?) ON CONFLICT(id) DO UPDATE SET recent_limit = "
       "excluded.recent_limit",
       limit);
  // The lists are collected first, so no rows are deleted from recent_pages while this SELECT is
  // still stepping through it.
  auto st = query(db, "SELECT DISTINCT user_id, scope FROM recent_pages");
  std::vector<std::pair<std::string, std::string>> lists;
  while (st.executeStep()) lists.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
  for (auto& [u, s] : lists) trim(db, u, s, limit);
}

// CHECK (id = 1) holds the settings to one row, which the upsert in setRecentLimit() and the fixed
// id in recentLimit() build on. The index has the columns and order of the queries in trim() and
// answer().
app::Module module() {
  app::Module m;
  m.name = "navigation";
  m.migrations = [](store::Migrations& mig) {
    mig.add("navigation", 1, R"SQL(
CREATE TABLE navigation_settings (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  recent_limit INTEGER NOT NULL
);
CREATE TABLE recent_pages (
  user_id TEXT NOT NULL,
  scope TEXT NOT NULL,       -- a tenant id, or '' for the platform workspace
  path TEXT NOT NULL,
  visited_at INTEGER NOT NULL,  -- milliseconds
  seq INTEGER NOT NULL,
  PRIMARY KEY (user_id, scope, path)
);
CREATE INDEX recent_pages_newest ON recent_pages (user_id, scope, visited_at DESC, seq DESC);
)SQL");
  };
  m.routes = routes;
  m.seed = seed;
  return m;
}

}  // namespace qc::navigation
