// Every tenant's game accounts for the operator, and the reset that returns one to how it came in.
#include <set>

#include "catalogue/images.h"
#include "http/fields.h"
#include "inventory/sales.h"
#include "operator/platform.h"
#include "operator/tenants.h"
#include "screenshots/screenshots.h"
#include "search/search.h"
#include "tasks/tasks.h"
#include "util/clock.h"

namespace qc::operator_ {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

// Tasks still at work keep their items: the executor is holding them.
const char* kActive = "('排队', '执行中', '等待平台')";

// Column order is a contract with rowJson, which reads positions 0 to 16: put a new column at the
// end, or renumber every read after it. Tasks are counted as distinct ids because one task can
// hold several items of the same account; three items spread over two tasks count as 2.
const std::string kColumns = std::string() +
    "a.tenant_id, t.name, a.id, a.number, a.game_id, COALESCE(g.name, ''), COALESCE(g.icon_file, ''), "
    "COALESCE(ty.name, a.account_type), COALESCE(s.name, ''), a.login_account, a.status, a.account_status, "
    "(SELECT COUNT(*) FROM game_account_listings l WHERE l.account_rid = a.rid), "
    "(SELECT COUNT(DISTINCT i.task_id) FROM platform_task_items i WHERE i.tenant_id = a.tenant_id AND i.account_id = a.id), "
    "(SELECT COUNT(DISTINCT i.task_id) FROM platform_task_items i JOIN platform_tasks k ON k.id = i.task_id WHERE "
    "i.tenant_id = a.tenant_id AND i.account_id = a.id AND k.status IN " + kActive + "), "
    "(SELECT COUNT(*) FROM account_screenshots p WHERE p.tenant_id = a.tenant_id AND p.account_id = a.id AND p.purpose "
    "= 'platform_profile'), a.updated_at";
// Shared by the count and the page query, so the total speaks of the same rows. The inner join
// drops accounts of deleted tenants, while the left joins keep an account whose game, type or
// server row is absent; the COALESCE calls in kColumns then fill the gaps.
const char* kFrom =
    " FROM game_accounts a JOIN tenants t ON t.id = a.tenant_id AND t.deleted_at IS NULL LEFT JOIN games g ON g.id = "
    "a.game_id LEFT JOIN game_account_types ty ON ty.game_id = a.game_id AND ty.code = a.account_type LEFT JOIN "
    "game_servers s ON s.id = a.server_id";

// Reads by position, so it fits only a statement that selects kColumns and stands on a row.
json rowJson(store::Statement& st) {
  return {{"tenantId", st.getColumn(0).getString()},
          {"tenantName", st.getColumn(1).getString()},
          {"id", st.getColumn(2).getString()},
          {"number", st.getColumn(3).getString()},
          {"gameId", st.getColumn(4).getString()},
          {"gameName", st.getColumn(5).getString()},
          {"gameIconUrl", catalogue::imageUrl(st.getColumn(6).getString())},
          {"accountTypeName", st.getColumn(7).getString()},
          {"serverName", st.getColumn(8).getString()},
          {"loginAccount", st.getColumn(9).getString()},
          {"status", st.getColumn(10).getString()},
          {"accountStatus", st.getColumn(11).getString()},
          {"listingCount", st.getColumn(12).getInt64()},
          {"taskCount", st.getColumn(13).getInt64()},
          {"activeTaskCount", st.getColumn(14).getInt64()},
          {"profileScreenshotCount", st.getColumn(15).getInt64()},
          {"updatedAt", util::isoTime(st.getColumn(16).getInt64())}};
}

// Expects the id first and the name second. The text runs as given with nothing bound, so pass
// fixed SQL and never a request value. No rows give an empty array, not null.
json choices(store::Db& db, const std::string& sql) {
  json out = json::array();
  auto st = query(db, sql);
  while (st.executeStep()) out.push_back({{"id", st.getColumn(0).getString()}, {"name", st.getColumn(1).getString()}});
  return out;
}

// Builds one WHERE text and a parallel list of values that serves both statements. Each ? added to
// the text needs its value pushed at the same moment, because binding goes strictly by position.
Response listAccounts(Call& c) {
  const auto page = c.page();
  // The neutral condition lets each filter append its own AND without asking whether it is the
  // first.
  std::string where = " WHERE 1 = 1";
  std::vector<std::string> binds;
  const std::string keyword = fields::keyword(c.query("keyword").value_or(""));
  if (!keyword.empty()) {
    where += " AND (LOWER(a.number) LIKE LOWER(?) ESCAPE '\\' OR LOWER(a.login_account) LIKE LOWER(?) ESCAPE '\\')";
    // Pushed twice because the condition has two placeholders, one for the number and one for the
    // login account.
    binds.push_back(search::likePattern(keyword));
    binds.push_back(search::likePattern(keyword));
  }
  // The column name is spliced into the SQL, so it must be a literal from this code; only the
  // value is bound. A parameter that is missing or empty adds no condition.
  auto equal = [&](const char* key, const char* column) {
    const std::string v = c.query(key).value_or("");
    if (v.empty()) return;
    where += std::string(" AND ") + column + " = ?";
    binds.push_back(v);
  };
  equal("tenantId", "a.tenant_id");
  equal("gameId", "a.game_id");
  equal("status", "a.status");
  return c.app().db().read([&](store::Db& db) {
    // Returns the next free position, where LIMIT and OFFSET go. With a keyword and a status, the
    // two patterns and the status take 1 to 3, so LIMIT is 4 and OFFSET 5; without filters they
    // are 1 and 2.
    auto bindAll = [&](store::Statement& st) {
      int i = 1;
      for (auto& b : binds) st.bind(i++, b);
      return i;
    };
    store::Statement count(db, std::string("SELECT COUNT(*)") + kFrom + where);
    bindAll(count);
    count.executeStep();
    const std::int64_t total = count.getColumn(0).getInt64();
    // Many accounts can share one updated_at, so rid breaks the tie; without it such rows could
    // change places between pages and be shown twice or missed.
    store::Statement st(db, "SELECT " + kColumns + kFrom + where +
                                " ORDER BY a.updated_at DESC, a.rid DESC LIMIT ? OFFSET ?");
    const int next = bindAll(st);
    store::bindAll(st, next, static_cast<std::int64_t>(page.pageSize), static_cast<std::int64_t>(page.offset()));
    json items = json::array();
    while (st.executeStep()) items.push_back(rowJson(st));
    // The two choice lists ignore the filters, so picking one tenant does not empty the menu.
    // Tenants without accounts are offered too, but games only when some account refers to them.
    return Response::ok(
        {{"items", items},
         {"total", total},
         {"page", page.page},
         {"pageSize", page.pageSize},
         {"tenants", choices(db, "SELECT id, name FROM tenants WHERE deleted_at IS NULL ORDER BY created_at, id")},
         {"games", choices(db, "SELECT id, name FROM games WHERE id IN (SELECT DISTINCT game_id FROM game_accounts) "
                               "ORDER BY name, id")}});
  });
}

// The account's items leave every task that is done with; a task left without items goes. Answers the tasks.
std::int64_t clearTasks(store::Db& db, const std::string& tenantId, const std::string& accountId,
                        const std::string& number) {
  // The ids are gathered before anything is deleted, so the loop does not change the rows this
  // query is still stepping through.
  std::vector<std::string> ids;
  auto st = query(db,
                  std::string("SELECT DISTINCT i.task_id FROM platform_task_items i JOIN platform_tasks k ON k.id = "
                              "i.task_id WHERE i.tenant_id = ? AND i.account_id = ? AND k.status NOT IN ") +
                      kActive + " ORDER BY i.task_id",
                  tenantId, accountId);
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  // Say a finished task holds items of accounts A and B. Clearing A leaves one item, so the task
  // stays and loses only A's key; clearing B later leaves none, and the task goes with its
  // remaining keys.
  for (auto& id : ids) {
    exec(db, "DELETE FROM platform_task_items WHERE task_id = ? AND account_id = ?", id, accountId);
    auto left = query(db, "SELECT COUNT(*) FROM platform_task_items WHERE task_id = ?", id);
    left.executeStep();
    if (left.getColumn(0).getInt64() == 0) {
      exec(db, "DELETE FROM platform_task_keys WHERE tenant_id = ? AND task_id = ?", tenantId, id);
      exec(db, "DELETE FROM platform_tasks WHERE id = ? AND tenant_id = ?", id, tenantId);
    } else {
      // These keys are matched by the account's number, not its id, which is why the caller passes
      // both.
      exec(db, "DELETE FROM platform_task_keys WHERE tenant_id = ? AND task_id = ? AND key = ?", tenantId, id, number);
      tasks::touch(db, tenantId, id);
    }
  }
  // Counts trimmed tasks and deleted ones alike.
  return static_cast<std::int64_t>(ids.size());
}

// The tenant check, the reset, the optional task clearing and the audit entry share one write, so
// an exception in any of them stops the rest. Leaving clearTasks out of the body counts as false.
Response resetAccount(Call& c) {
  const std::string tenantId = c.param("tenantId");
  const std::string accountId = c.param("id");
  const bool withTasks = fields::flag(http::body::object(c.body()), fields::Field{"clearTasks", "清空任务"}).value_or(false);
  const auto now = c.app().clock().now();
  // Both outlive the write: the file names are needed for the removal after it, the answer for the
  // response.
  std::vector<std::string> files;
  json answer;
  c.app().db().write([&](store::Db& db) {
    requireLiveTenant(db, tenantId);
    auto st = query(db, "SELECT number FROM game_accounts WHERE tenant_id = ? AND id = ?", tenantId, accountId);
    if (!st.executeStep()) throw http::notFound("账号不存在或已被删除");
    const std::string number = st.getColumn(0).getString();
    const std::int64_t listings = inventory::resetToInitial(db, tenantId, accountId, now);
    files = screenshots::removeImages(db, tenantId, accountId, "platform_profile");
    const std::int64_t tasks = withTasks ? clearTasks(db, tenantId, accountId, number) : 0;
    answer = {{"listings", listings},
              {"screenshots", static_cast<std::int64_t>(files.size())},
              {"tasks", tasks},
              {"clearTasks", withTasks}};
    // A copy, so the tenant and the number reach the audit log without being added to the
    // response.
    json detail = answer;
    detail["tenantId"] = tenantId;
    detail["number"] = number;
    c.audit("platform-account.reset", accountId, detail);
  });
  // The rows went first: a failure here leaves an unreachable file, never a row without its file.
  for (auto& f : files) c.app().files().remove("screenshots/" + tenantId + "/" + f);
  return Response::ok(answer);
}

}  // namespace

// Viewing and resetting take separate permissions, so a role can be given the list without the
// reset.
void platformAccountRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/platform-accounts", {.permission = "platform.accounts.view", .workspace = P}, listAccounts);
  api.post("/saas/platform-accounts/{tenantId}/{id}/actions/reset",
           {.permission = "platform.accounts.manage", .workspace = P}, resetAccount);
}

// Finds accounts by number or login account, under the same live-tenant join as the list. A hit
// opens that list, filtered by the account's number and its tenant.
void addPlatformAccountSearch(app::SearchGroups& groups) {
  groups.add({"accounts", "租户账号", app::Workspace::Platform,
              [](const auth::Principal& p) { return p.can("platform.accounts.view"); },
              [](store::Db& db, const app::SearchQuery& q) {
                return search::group(
                    db, "a.id, a.number, a.login_account, a.tenant_id, t.name",
                    "game_accounts a JOIN tenants t ON t.id = a.tenant_id AND t.deleted_at IS NULL", "1 = 1", {},
                    search::termsWhere(q.terms, {"a.number", "a.login_account"}), "a.number, a.tenant_id, a.id",
                    [](store::Statement& st) {
                      // Positions follow the column list passed above: account id, number, login
                      // account, tenant id, tenant name.
                      const std::string number = st.getColumn(1).getString();
                      const std::string tenant = st.getColumn(3).getString();
                      // The tenant is part of the id because accounts are addressed by tenant and
                      // id together, as in the reset route.
                      return json{{"id", tenant + ":" + st.getColumn(0).getString()},
                                  {"label", number},
                                  {"description", search::joinDot({st.getColumn(4).getString(), st.getColumn(2).getString()})},
                                  {"path", "/platform-accounts?keyword=" + search::urlEncode(number) +
                                               "&tenantId=" + search::urlEncode(tenant)},
                                  {"match", search::joinDot({number, st.getColumn(2).getString()})}};
                    });
              }});
}

}  // namespace qc::operator_
