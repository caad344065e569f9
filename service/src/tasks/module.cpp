// The module: tables, routes, the executor's job, the search group, demo tasks and the test control.
#include "search/search.h"
#include "tasks/executor.h"
#include "tasks/records.h"
#include "tasks/routes.h"
#include "util/clock.h"

namespace qc::tasks {

using app::Call;
using http::Response;
using store::exec;
using store::query;
namespace body = http::body;

namespace {

// Tasks by code, account number or platform product, opening the task center on the task.
json findTasks(store::Db& db, const app::SearchQuery& q) {
  // The condition and its binds are built once and used by both the count and the list, so the
  // total always speaks of the same matches as the rows.
  std::string where = "t.tenant_id = ?";
  std::vector<Bind> binds{q.tenantId};
  // Every term must match, but each may match in a different place: one in the task code, another
  // in an item's number or product id.
  for (auto& term : q.terms) {
    const std::string p = search::likePattern(term);
    where += " AND (t.code LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM platform_task_items k WHERE k.task_id = t.id AND "
             "(k.number LIKE ? ESCAPE '\\' OR k.external_id LIKE ? ESCAPE '\\')))";
    // One bind for each of the three LIKEs above. Two terms give seven binds in all, counting the
    // tenant.
    for (int i = 0; i < 3; ++i) binds.push_back(p);
  }
  // The total covers all matches, while the list below stops at the group limit.
  store::Statement count(db, "SELECT COUNT(*) FROM platform_tasks t WHERE " + where);
  bindList(count, binds);
  count.executeStep();
  const auto total = count.getColumn(0).getInt64();
  store::Statement st(db, "SELECT t.id FROM platform_tasks t WHERE " + where + " ORDER BY t.created_at DESC, t.id DESC LIMIT " +
                              std::to_string(search::kGroupLimit));
  bindList(st, binds);
  std::vector<std::string> ids;
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  json items = json::array();
  // loadTasks returns the tasks in the order of the ids, so the newest stay first.
  for (auto& t : loadTasks(db, q.tenantId, ids, {})) {
    std::string numbers;
    for (auto& i : t["items"]) {
      const std::string n = i["number"].get<std::string>();
      if (numbers.find(n) == std::string::npos) numbers += (numbers.empty() ? "" : "、") + n;
    }
    items.push_back({{"id", t["id"]},
                     {"label", t["code"].get<std::string>() + " · " + t["type"].get<std::string>()},
                     {"description", search::joinDot({t["status"].get<std::string>(), t["channelName"].get<std::string>()})},
                     {"path", "/tasks?keyword=" + search::urlEncode(t["code"].get<std::string>())},
                     {"match", search::joinDot({t["code"].get<std::string>(), numbers})}});
  }
  return {{"items", items}, {"total", total}};
}

// A missing field gives no value; a text that is there but cannot be read as a time is refused,
// not ignored.
std::optional<std::int64_t> optInstant(const json& b, const std::string& field) {
  const auto s = body::optStr(b, field);
  if (!s) return std::nullopt;
  auto t = util::parseIsoTime(*s);
  if (!t) throw http::invalidField(field, "时间格式应为 ISO 8601");
  return t;
}

// Lenient on purpose of use by test calls: a missing field or one that is not an array gives an
// empty list, and entries that are not strings are skipped.
std::vector<std::string> strings(const json& b, const std::string& field) {
  std::vector<std::string> out;
  if (b.contains(field) && b[field].is_array())
    for (auto& v : b[field])
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void testRoutes(app::Api& api, std::shared_ptr<const std::vector<TaskKind>> kinds) {
  // These routes ask for no sign-in. The module hands them over as testRoutes, apart from its
  // normal routes.
  const app::RouteOptions open{.auth = false};
  // { tenantId, type, accountIds, storeIds, storeId?, scheduledAt?, createdBy? }: a task as the
  // listing work would make it.
  api.post("/tasks", open, [](Call& c) {
    const json& b = body::object(c.body());
    NewTask t{.tenantId = body::str(b, "tenantId"),
              .type = body::str(b, "type"),
              .createdBy = body::optStr(b, "createdBy").value_or("测试"),
              .storeId = body::optStr(b, "storeId").value_or(""),
              .scheduledAt = optInstant(b, "scheduledAt")};
    // Makes one item for every pair: two accounts and three stores give six items. If either list
    // is empty, the task is created without items.
    for (auto& a : strings(b, "accountIds"))
      for (auto& s : strings(b, "storeIds")) {
        // Takes the newest listing of the account in that store and stays empty when there is
        // none; the item is created either way.
        std::string listing;
        c.app().db().read([&](store::Db& db) {
          auto st = query(db,
                          "SELECT l.id FROM game_account_listings l JOIN game_accounts a ON a.rid = l.account_rid WHERE "
                          "a.tenant_id = ? AND a.id = ? AND l.store_id = ? ORDER BY l.created_at DESC LIMIT 1",
                          t.tenantId, a, s);
          if (st.executeStep()) listing = st.getColumn(0).getString();
        });
        t.items.push_back({.accountId = a, .storeId = s, .listingId = listing});
      }
    const auto now = c.app().clock().now();
    auto made = c.app().db().write([&](store::Db& db) { return createTask(db, t, now); });
    return Response::created({{"id", made.id}, {"code", made.code}});
  });
  // { storeId?, accountId?, status, message?, externalId?, failure? }: one item, or every item.
  api.post("/tasks/{id}/items", open, [](Call& c) {
    const json& b = body::object(c.body());
    const std::string id = c.param("id"), status = body::str(b, "status");
    const auto now = c.app().clock().now();
    c.app().db().write([&](store::Db& db) {
      auto st = query(db, "SELECT tenant_id FROM platform_tasks WHERE id = ?", id);
      if (!st.executeStep()) throw http::notFound("任务不存在");
      // The body names no tenant, so it is taken from the task and passed on to every change
      // below.
      const std::string tenant = st.getColumn(0).getString();
      // The keys are collected first, so the items are not changed while the select is still
      // stepping through them.
      std::vector<ItemKey> keys;
      auto items = query(db, "SELECT store_id, account_id FROM platform_task_items WHERE task_id = ?", id);
      while (items.executeStep()) {
        ItemKey k{id, items.getColumn(0).getString(), items.getColumn(1).getString()};
        // A filter that is missing falls back to the item's own value and so compares equal. With
        // only storeId given, all accounts of that store match; with neither, every item does.
        if (body::optStr(b, "storeId").value_or(k.storeId) == k.storeId &&
            body::optStr(b, "accountId").value_or(k.accountId) == k.accountId)
          keys.push_back(k);
      }
      for (auto& k : keys) {
        // The failure is recorded before the state is set, so the status named in the request is
        // the last one written to the item.
        if (b.contains("failure") && b["failure"].is_object()) {
          const json& f = b["failure"];
          recordFailure(db, tenant, k,
                        {.step = f.value("step", "推送"),
                         .message = f.value("message", "平台返回失败"),
                         .request = f.value("request", ""),  // multi-line, as the platform saw it
                         .response = f.value("response", ""),
                         .httpStatus = f.contains("httpStatus") && f["httpStatus"].is_number_integer()
                                           ? std::optional<int>(f["httpStatus"].get<int>())
                                           : std::nullopt},
                        now);
        }
        setItemState(db, tenant, k, status, body::optStr(b, "message").value_or(""), now,
                     body::optStr(b, "externalId").value_or(""));
      }
    });
    return Response::noContent();
  });
  // { auto? }: gives the runnable tasks a turn now; `auto` switches the executor's own turns.
  api.post("/tasks/run", open, [kinds](Call& c) {
    const json& b = body::object(c.body());
    // The switch is set before the run, but does not govern it: this call passes true for execute,
    // so tasks get a turn even when auto is being turned off.
    if (b.contains("auto")) setAutoRun(c.app(), body::boolean(b, "auto"));
    runDue(c.app(), *kinds, c.app().clock().now(), true);
    return Response::ok({{"auto", autoRun(c.app())}});
  });
  // { tenantId, storeId, products: [{ productId, code, merchantCode, game, title, status, price }] }
  api.post("/tasks/store-products", open, [](Call& c) {
    const json& b = body::object(c.body());
    const std::string tenant = body::str(b, "tenantId"), store = body::str(b, "storeId");
    c.app().db().write([&](store::Db& db) {
      // The call replaces the store's whole set. A body without a products array therefore just
      // empties it, and readProducts then falls back to the store's listings.
      exec(db, "DELETE FROM simulated_store_products WHERE tenant_id = ? AND store_id = ?", tenant, store);
      if (!b.contains("products") || !b["products"].is_array()) return;
      for (auto& p : b["products"]) {
        store::Statement st(db,
                            "INSERT INTO simulated_store_products (tenant_id, store_id, product_id, code, merchant_code, "
                            "game, title, status, price_cents) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        // Fills the first eight parameters. The price is bound separately as the ninth, because it
        // may be NULL, which a Bind of text or number does not express.
        bindList(st, {tenant, store, body::str(p, "productId"), body::optStr(p, "code").value_or(""),
                      body::optStr(p, "merchantCode").value_or(""), body::optStr(p, "game").value_or(""),
                      body::optStr(p, "title").value_or(""), body::optStr(p, "status").value_or("上架中")});
        // Turns a price into cents with rounding. 19.99 times 100 can come out just under 1999;
        // adding 0.5 before the cast cuts it to 1999 and not 1998. Anything but a number is stored
        // as NULL, meaning no known price.
        if (p.contains("price") && p["price"].is_number()) st.bind(9, static_cast<std::int64_t>(p["price"].get<double>() * 100 + 0.5));
        else st.bind(9);
        st.exec();
      }
    });
    return Response::noContent();
  });
}

}  // namespace

void seedTasks(app::SeedContext& ctx);

// Tasks that wait for a person, or have not finished an hour after they were due.
void stuckTodos(store::Db& db, const auth::Principal& p, std::int64_t now, json& todos) {
  // Other workspaces, and people without the right to view accounts, get no entry at all, not one
  // with a count of zero.
  if (p.workspace != "tenant" || !p.can("account.view")) return;
  // A task that needs a person counts at once. The others count from their due time, or from
  // creation when they have no schedule: created at 1000 and scheduled for 5000, a task is counted
  // once now is past 8600.
  auto st = store::query(db,
                         "SELECT COUNT(*) FROM platform_tasks WHERE tenant_id = ? AND (status = ? OR (status IN (?, ?, ?) "
                         "AND COALESCE(scheduled_at, created_at) < ?))",
                         p.tenantId, kNeedsPerson, kQueued, kRunning, kWaiting, now - 3600);
  st.executeStep();
  // Added even when the count is 0; the count comes from an aggregate, so there is always a row to
  // read.
  todos.push_back({{"key", "stuck"}, {"label", "任务长时间未完成"}, {"path", "/tasks"}, {"count", st.getColumn(0).getInt64()}});
}

app::Module module(std::vector<TaskKind> kindList) {
  // One constant list shared by the routes, the test routes and the job. Each lambda copies the
  // pointer, so the list outlives this function and all of them see the same kinds.
  auto kinds = std::make_shared<const std::vector<TaskKind>>(std::move(kindList));
  app::Module m;
  m.name = "tasks";
  m.migrations = [](store::Migrations& mig) { mig.add("tasks", 1, migration()); };
  m.routes = [kinds](app::Api& api) { taskRoutes(api, kinds); };
  m.testRoutes = [kinds](app::Api& api) { testRoutes(api, kinds); };
  m.jobs = [kinds](app::Jobs& jobs) {
    // The job calls runDue every time, and the switch is asked anew on each run. It is passed only
    // as execute, so schedules are still released while the executor's own turns are off.
    jobs.every("platform-tasks", 15, [kinds](app::JobRun& r) { runDue(r.app, *kinds, r.now, autoRun(r.app)); });
  };
  m.searchGroups = [](app::SearchGroups& g) {
    // Uses the same right as the to-do entry above, so the task search and the count are open to
    // the same people.
    g.add({"tasks", "任务", app::Workspace::Tenant, [](const auth::Principal& p) { return p.can("account.view"); },
           findTasks});
  };
  m.seed = seedTasks;
  m.todosAt = stuckTodos;
  return m;
}

}  // namespace qc::tasks
