// The operator's view of every company's platform tasks, and the reissue of failed work: the task
// (or item) goes back to the queue marked with who reissued it, for the company's login machine.
#include <map>

#include "tasks/records.h"
#include "tasks/routes.h"
#include "util/clock.h"

namespace qc::tasks {

using app::Call;
using http::Response;
using store::exec;
using store::query;

namespace {

const char* kView = "platform.tasks.view";
const char* kManage = "platform.tasks.manage";

// Text of nothing but whitespace gives an empty string, which the keyword search treats as no
// keyword.
std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Builds the condition shared by the page query and the total, so both cover the same tasks.
// Request values go only into binds, whose order must follow the question marks in the text. Tasks
// of deleted tenants are left out whatever the parameters.
Filter crossFilter(const Call& c) {
  Filter f{"t.tenant_id IN (SELECT id FROM tenants WHERE deleted_at IS NULL)", {}};
  // An absent or empty parameter adds no condition. The last argument must equal the number of
  // question marks in the condition, or all later binds shift.
  auto add = [&](const char* param, const std::string& cond, int times) {
    const std::string v = c.query(param).value_or("");
    if (v.empty()) return;
    f.where += " AND " + cond;
    for (int i = 0; i < times; ++i) f.binds.push_back(v);
  };
  add("tenantId", "t.tenant_id = ?", 1);
  add("type", "t.type = ?", 1);
  add("status", "t.status = ?", 1);
  // Matches a task's own store as well as the stores of its items, since a task may name its store
  // in either place. The value is therefore bound twice.
  add("storeId", "(t.store_id = ? OR EXISTS (SELECT 1 FROM platform_task_items s WHERE s.task_id = t.id AND s.store_id = ?))", 2);
  const std::string keyword = trimmed(c.query("keyword").value_or(""));
  if (keyword.size() > 100) throw http::invalidField("keyword", "搜索内容最多 100 个字符");
  if (!keyword.empty()) {
    // Both spellings are looked up, so "ab12" finds a key stored as "ab12" or "AB12". Only ASCII
    // letters are raised; the bytes of Chinese text pass through unchanged.
    std::string upper = keyword;
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    f.where += " AND t.id IN (SELECT task_id FROM platform_task_keys WHERE key IN (?, ?))";
    f.binds.push_back(keyword);
    f.binds.push_back(upper);
  }
  return f;
}

// Holds only tenants that are not deleted, so detailOf can also use a missing name as its
// existence check.
std::map<std::string, std::string> tenantNames(store::Db& db) {
  std::map<std::string, std::string> out;
  auto st = query(db, "SELECT id, name FROM tenants WHERE deleted_at IS NULL");
  while (st.executeStep()) out[st.getColumn(0).getString()] = st.getColumn(1).getString();
  return out;
}

// Limits an answer to the named fields. A key the source lacks appears as null, so the shape of
// the answer stays the same.
json pick(const json& from, std::initializer_list<const char*> keys) {
  json out = json::object();
  for (const char* k : keys) out[k] = from.contains(k) ? from[k] : json(nullptr);
  return out;
}

json rowOf(const json& t, const std::string& tenantId, const std::string& tenantName, bool waitingAgent) {
  json r = pick(t, {"id", "code", "type", "channelName", "status", "counts", "summary", "error", "waitingLoginStores",
                    "reissuedBy", "reissuedAt", "createdAt"});
  r["tenantId"] = tenantId;
  r["tenantName"] = tenantName;
  r["waitingAgent"] = waitingAgent;
  return r;
}

// Finds the page of ids across all tenants first, then loads the tasks tenant by tenant, because
// loadTasks works on one tenant at a time. The saved order then puts the rows back in sequence.
Response listAll(Call& c) {
  const auto page = c.page(20, 100);
  const Filter f = crossFilter(c);
  return Response::ok(c.app().db().read([&](store::Db& db) {
    const auto names = tenantNames(db);
    // The id breaks ties between tasks created in the same second, which keeps pages from
    // repeating or skipping rows.
    store::Statement st(db, "SELECT t.id, t.tenant_id FROM platform_tasks t WHERE " + f.where +
                                " ORDER BY t.created_at DESC, t.id DESC LIMIT ? OFFSET ?");
    bindList(st, f.binds);
    // Placeholders count from 1 and these two follow the filter's: with three filter binds, the
    // limit is number 4 and the offset number 5.
    st.bind(int(f.binds.size()) + 1, page.pageSize);
    st.bind(int(f.binds.size()) + 2, page.offset());
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::string, std::vector<std::string>> byTenant;
    while (st.executeStep()) {
      order.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
      byTenant[order.back().second].push_back(order.back().first);
    }
    std::map<std::string, json> rows;
    for (auto& [tenant, ids] : byTenant) {
      // Asked once per tenant, as the answer holds for all its tasks on the page.
      const bool waiting = waitingForMachine(db, tenant);
      const auto it = names.find(tenant);
      for (auto& t : loadTasks(db, tenant, ids, {}))
        rows[t["id"].get<std::string>()] = rowOf(t, tenant, it == names.end() ? tenant : it->second, waiting);
    }
    json items = json::array();
    // Follows the page order, not the map's order by id. An id that loadTasks did not return is
    // skipped.
    for (auto& [id, tenant] : order)
      if (rows.count(id)) items.push_back(std::move(rows[id]));
    // The tenant and store lists ignore the filter and the page, so the choices stay complete
    // while a filter is active.
    json tenants = json::array();
    {
      auto ts = query(db, "SELECT id, name FROM tenants WHERE deleted_at IS NULL ORDER BY code, id");
      while (ts.executeStep()) tenants.push_back({{"id", ts.getColumn(0).getString()}, {"name", ts.getColumn(1).getString()}});
    }
    json stores = json::array();
    {
      auto ss = query(db,
                      "SELECT s.id, s.tenant_id, s.store_name, s.notes, s.external_user_id, p.name FROM channel_accounts s "
                      "JOIN trading_platforms p ON p.id = s.channel_code JOIN tenants t ON t.id = s.tenant_id WHERE "
                      "t.deleted_at IS NULL ORDER BY s.tenant_id, s.id");
      while (ss.executeStep()) {
        // The label falls back from the store name to the notes and then to the external user id.
        // If all three are empty, the platform's name stands on both sides of the dot.
        std::string name = ss.getColumn(2).getString();
        if (name.empty()) name = ss.getColumn(3).getString();
        if (name.empty()) name = ss.getColumn(4).getString();
        const std::string platform = ss.getColumn(5).getString();
        stores.push_back({{"id", ss.getColumn(0).getString()},
                          {"name", platform + "·" + (name.empty() ? platform : name)},
                          {"tenantId", ss.getColumn(1).getString()}});
      }
    }
    return json{{"items", items}, {"total", countWhere(db, f)}, {"page", page.page}, {"pageSize", page.pageSize},
                {"tenants", tenants}, {"stores", stores}};
  }));
}

// Checks the tenant before loading, so a deleted company's task is not shown even if its rows
// remain. Both the task and its items are cut down to named fields.
json detailOf(store::Db& db, const std::string& tenant, const std::string& id) {
  const auto names = tenantNames(db);
  const auto name = names.find(tenant);
  if (name == names.end()) throw http::notFound("租户不存在");
  auto rows = loadTasks(db, tenant, {id}, {.detail = true});
  if (rows.empty()) throw http::notFound("任务不存在或已被删除");
  const json& t = rows[0];
  json d = pick(t, {"id", "code", "channelName", "type", "status", "createdAt", "reissuedBy", "reissuedAt", "error", "summary"});
  d["tenantId"] = tenant;
  d["tenantName"] = name->second;
  d["items"] = json::array();
  for (auto& i : t["items"])
    d["items"].push_back(pick(i, {"taskId", "accountId", "number", "channelName", "status", "message", "externalId",
                                  "reissuedBy", "failures", "updatedAt"}));
  return d;
}

Response detail(Call& c) {
  return Response::ok(c.app().db().read([&](store::Db& db) { return detailOf(db, c.param("tenantId"), c.param("taskId")); }));
}

// Puts failed work back in the queue in one of three ways: a whole sync task, one item, or all
// failed and 待人工 items of a task. The audit entry is written after the write has returned, so a
// refused reissue leaves none.
Response reissue(Call& c) {
  const std::string tenant = c.param("tenantId"), id = c.param("taskId");
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  const auto& p = c.principal();
  const std::string who = p.displayName.empty() ? p.username : p.displayName;
  // One item: its per-store id and its one account, as the task center sends them.
  std::optional<ItemKey> item;
  // The body's id is the task id, a dot and the store: for task "T1", "T1.st_a" yields store
  // "st_a". The dot is part of the prefix so that "T12.st_a" does not pass as belonging to "T1".
  if (const auto sub = http::body::optStr(b, "taskId")) {
    const std::string prefix = id + ".";
    if (sub->rfind(prefix, 0) != 0 || sub->size() == prefix.size()) throw http::invalidField("taskId", "任务明细不属于该任务");
    // Exactly one account, since task, store and account together name a single item.
    if (!b.contains("accountIds") || !b["accountIds"].is_array() || b["accountIds"].size() != 1 || !b["accountIds"][0].is_string())
      throw http::invalidField("accountIds", "请指定一个账号");
    item = ItemKey{id, sub->substr(prefix.size()), b["accountIds"][0].get<std::string>()};
  }
  // The state checks and the updates share one write, and each refusal is thrown before a row has
  // changed.
  const std::int64_t count = c.app().db().write([&](store::Db& db) -> std::int64_t {
    auto st = query(db,
                    "SELECT t.type, t.status FROM platform_tasks t JOIN tenants n ON n.id = t.tenant_id WHERE t.tenant_id = "
                    "? AND t.id = ? AND n.deleted_at IS NULL",
                    tenant, id);
    if (!st.executeStep()) throw http::notFound("任务不存在或已被删除");
    const std::string type = st.getColumn(0).getString(), status = st.getColumn(1).getString();
    std::int64_t n = 0;
    if (type == "同步账号") {
      if (item) throw http::conflict("TASK_NOT_REISSUABLE", "同步账号任务只能整条重新发起");
      if (status != kFailed) throw http::conflict("TASK_NOT_REISSUABLE", "只有失败的同步账号任务可以重新发起");
      // Clears the results of the failed run along with the started mark and finish time, so the
      // task queues again as if it had not run.
      exec(db,
           "UPDATE platform_tasks SET status = '排队', error = '', summary = '', progress = '', unmatched = '[]', "
           "stop_requested = 0, started = 0, finished_at = NULL WHERE tenant_id = ? AND id = ?",
           tenant, id);
      n = 1;
    } else if (item) {
      // Reading the item first lets a missing one answer "not found" and one in another state
      // answer "conflict".
      auto is = query(db,
                      "SELECT status FROM platform_task_items WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND "
                      "account_id = ?",
                      tenant, id, item->storeId, item->accountId);
      if (!is.executeStep()) throw http::notFound("任务明细不存在");
      const std::string s = is.getColumn(0).getString();
      if (s != kFailed && s != kNeedsPerson) throw http::conflict("ITEM_NOT_REISSUABLE", "只有失败或待人工的明细可以重新发起");
      // The failures column is not touched, so the history of earlier attempts survives the
      // reissue.
      n = exec(db,
               "UPDATE platform_task_items SET status = '排队', message = '', reissued_by = ?, updated_at = ? WHERE "
               "tenant_id = ? AND task_id = ? AND store_id = ? AND account_id = ?",
               who, now, tenant, id, item->storeId, item->accountId);
    } else {
      // Other items keep their state: of 成功, 失败 and 待人工, the last two are queued again and the
      // count is 2.
      n = exec(db,
               "UPDATE platform_task_items SET status = '排队', message = '', reissued_by = ?, updated_at = ? WHERE "
               "tenant_id = ? AND task_id = ? AND status IN ('失败', '待人工')",
               who, now, tenant, id);
      if (n == 0) throw http::conflict("TASK_NOT_REISSUABLE", "没有失败或待人工的明细可以重新发起");
    }
    // Comes before touch or rollUp, so the version they give the task already covers the reissue
    // mark.
    exec(db, "UPDATE platform_tasks SET reissued_by = ?, reissued_at = ? WHERE tenant_id = ? AND id = ?", who, now, tenant, id);
    // A sync task's state was set directly above and only needs a new version. For the others the
    // state has to be derived from the items just queued.
    if (type == "同步账号") touch(db, tenant, id);
    else rollUp(db, tenant, id, now);
    return n;
  });
  json detail = {{"tenantId", tenant}, {"count", count}};
  if (item) detail["accountId"] = item->accountId;
  c.audit("tenant-task.reissue", id, detail);
  return Response::ok({{"count", count}});
}

}  // namespace

// Both reads need the view permission, while the reissue needs the separate manage permission.
void tenantTaskRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  api.get("/saas/tenant-tasks", {.permission = kView, .workspace = P}, listAll);
  api.get("/saas/tenant-tasks/{tenantId}/{taskId}", {.permission = kView, .workspace = P}, detail);
  api.post("/saas/tenant-tasks/{tenantId}/{taskId}/reissue", {.permission = kManage, .workspace = P}, reissue);
}

}  // namespace qc::tasks
