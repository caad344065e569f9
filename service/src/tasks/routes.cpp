// The task center's calls: the list, its change feed, the detail and the task and item actions.
#include "tasks/routes.h"

#include "http/fields.h"
#include "inventory/accounts.h"
#include "tasks/records.h"
#include "util/clock.h"

namespace qc::tasks {

using app::Call;
using http::Response;
using store::exec;
using store::query;

namespace {

// Text made only of whitespace comes back as "". Once a first other character is found, a last one
// must exist too, so the length is at least 1: "  ab " gives a start of 2 and an end of 3, hence 2
// characters.
std::string trimmed(std::string s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

Filter filterOf(const Call& c, const std::string& tenant) {
  View view = View::All;
  if (c.query("pending").value_or("") == "1" || c.query("active").value_or("") == "1") view = View::Active;
  // Tested last, so a query that asks for both the scheduled and the active view gets the
  // scheduled one.
  if (c.query("scheduled").value_or("") == "1") view = View::Scheduled;
  const std::string keyword = trimmed(c.query("keyword").value_or(""));
  if (keyword.size() > 100) throw http::invalidField("keyword", "搜索内容最多 100 个字符");
  return listFilter(tenant, view, keyword, c.query("type").value_or(""), c.query("status").value_or(""),
                    c.query("channelId").value_or(""));
}

// Unmasked login accounts depend on the caller's own permission, so two users can get different
// records for the same task.
ReadOptions optionsOf(const Call& c, bool detail) { return {.detail = detail, .credentials = c.can("account.credentials")}; }

// What every list answer carries besides its rows. The cursor is read first: whatever it covers has
// committed, so the rows read after it are at least as new.
json listHead(store::Db& db, const std::string& tenant) {
  json h;
  // Sent as text; the client hands it back as `since`, which listChanges parses into a number
  // again.
  h["cursor"] = std::to_string(currentCursor(db, tenant));
  h["waitingAgent"] = waitingForMachine(db, tenant);
  // Counted over the whole tenant, whatever keyword, type or status the caller filters by. The
  // hand-built Filter keeps the usual shape: tenant condition first, with its bind in the same
  // position.
  h["scheduled"] = countWhere(db, {"t.tenant_id = ? AND " + scheduledCondition(), {tenant}});
  return h;
}

std::vector<std::string> pageIds(store::Db& db, const Filter& f, const store::Page& page) {
  // The id breaks ties between equal creation times. Without it, tasks made at the same moment
  // could swap places between two requests and show up on two pages or on none.
  store::Statement st(db, "SELECT t.id FROM platform_tasks t WHERE " + f.where +
                              " ORDER BY t.created_at DESC, t.id DESC LIMIT ? OFFSET ?");
  bindList(st, f.binds);
  // The filter's binds take positions 1 to n, so the limit is n + 1 and the offset n + 2; with 3
  // binds they are 4 and 5.
  st.bind(int(f.binds.size()) + 1, page.pageSize);
  st.bind(int(f.binds.size()) + 2, page.offset());
  std::vector<std::string> ids;
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  return ids;
}

Response listTasks(Call& c) {
  const std::string tenant = c.tenantId();
  const auto page = c.page(20, 100);
  const Filter f = filterOf(c, tenant);
  json out = c.app().db().read([&](store::Db& db) {
    json h = listHead(db, tenant);
    // Uses the same filter as pageIds but no limit, so it is the size of the whole result rather
    // than of this page.
    h["total"] = countWhere(db, f);
    h["items"] = loadTasks(db, tenant, pageIds(db, f, page), optionsOf(c, false));
    return h;
  });
  out["page"] = page.page;
  out["pageSize"] = page.pageSize;
  return Response::ok(out);
}

// known: "id:version,…" (the rows shown); since: the cursor of the last answer.
Response listChanges(Call& c) {
  // Compares what the client shows with what the list's filter matches now. Known rows that no
  // longer match become "remove", those with another version "update", and matching tasks created
  // after the cursor "new". The client must send the same filter as for its list, or rows will be
  // reported as removed merely because the filter differs.
  const std::string tenant = c.tenantId();
  const auto page = c.page(20, 100);
  const Filter f = filterOf(c, tenant);
  std::map<std::string, std::int64_t> known;
  const std::string knownText = c.query("known").value_or("");
  // Stops at 200 distinct ids; known rows past that are not compared. A repeated id keeps its last
  // readable version.
  for (std::size_t pos = 0; pos < knownText.size() && known.size() < 200;) {
    auto comma = knownText.find(',', pos);
    if (comma == std::string::npos) comma = knownText.size();
    const std::string part = knownText.substr(pos, comma - pos);
    pos = comma + 1;
    // Splits at the last colon, so an id may itself contain colons: "a:b:7" is id "a:b" at version
    // 7. Parts with no colon or an empty id are skipped.
    const auto colon = part.rfind(':');
    if (colon == std::string::npos || colon == 0) continue;
    try {
      // The right side of an assignment is evaluated first, so a version that does not parse
      // throws before operator[] can insert the id. The entry is dropped rather than kept with
      // version 0.
      known[part.substr(0, colon)] = std::stoll(part.substr(colon + 1));
    } catch (...) {
    }
  }
  std::int64_t since = 0;
  try {
    since = std::stoll(c.query("since").value_or("0"));
  } catch (...) {
    // A missing or unreadable cursor counts as 0, so the query for new tasks then starts from the
    // lowest change numbers above 0, still limited to one page.
    since = 0;
  }
  json out = c.app().db().read([&](store::Db& db) {
    json h = listHead(db, tenant);
    json changes = json::array();
    std::vector<std::string> updated;
    std::set<std::string> matching;
    if (!known.empty()) {
      std::vector<Bind> binds = f.binds;
      // The ids follow the filter's binds because the IN list follows the filter's text; one is
      // pushed for each placeholder.
      for (auto& [id, v] : known) binds.push_back(id);
      store::Statement st(db, "SELECT t.id, t.version FROM platform_tasks t WHERE " + f.where + " AND t.id IN (" +
                                  placeholders(known.size()) + ")");
      bindList(st, binds);
      while (st.executeStep()) {
        const std::string id = st.getColumn(0).getString();
        matching.insert(id);
        // Any difference counts, not just a higher number. With known A:3 and B:5, and the query
        // returning only A at version 4, A is loaded as an update and B is left out of `matching`,
        // so it is removed below.
        if (st.getColumn(1).getInt64() != known[id]) updated.push_back(id);
      }
    }
    // A deleted task and one that merely left the filter look the same here: the client drops the
    // row in both cases.
    for (auto& [id, v] : known)
      if (!matching.count(id)) changes.push_back({{"key", id}, {"type", "remove"}, {"data", nullptr}});
    for (auto& t : loadTasks(db, tenant, updated, optionsOf(c, false)))
      changes.push_back({{"key", t["id"]}, {"type", "update"}, {"data", t}});
    // Tasks made since the cursor that the list would show, newest first, at most a page.
    std::vector<Bind> binds = f.binds;
    // Must come right after the filter's binds, since its placeholder follows the filter's text.
    // The limit is then one past the enlarged list: with 2 filter binds, `since` is 3 and the
    // limit 4.
    binds.push_back(since);
    // By the change number's index: a quiet poll finds nothing there at once.
    store::Statement st(db, "SELECT t.id FROM platform_tasks t WHERE " + f.where +
                                " AND t.created_seq > ? ORDER BY t.created_seq DESC LIMIT ?");
    bindList(st, binds);
    st.bind(int(binds.size()) + 1, page.pageSize);
    std::vector<std::string> fresh;
    // A task the client already shows was dealt with above and must not arrive a second time as
    // new. The limit applies before this skip, so fewer than a page may remain.
    while (st.executeStep())
      if (!known.count(st.getColumn(0).getString())) fresh.push_back(st.getColumn(0).getString());
    for (auto& t : loadTasks(db, tenant, fresh, optionsOf(c, false)))
      changes.push_back({{"key", t["id"]}, {"type", "new"}, {"data", t}});
    h["total"] = countWhere(db, f);
    h["items"] = std::move(changes);
    return h;
  });
  return Response::ok(out);
}

// Shared by the detail call and the actions. Another tenant's task yields no row and so gets the
// same 404 as a missing one.
json detailOr404(store::Db& db, const Call& c, const std::string& tenant, const std::string& id) {
  auto rows = loadTasks(db, tenant, {id}, optionsOf(c, true));
  if (rows.empty()) throw http::notFound("任务不存在或已被删除");
  return rows[0];
}

Response taskDetail(Call& c) {
  const std::string tenant = c.tenantId();
  return Response::ok(c.app().db().read([&](store::Db& db) { return detailOr404(db, c, tenant, c.param("id")); }));
}

// The key that acts on a task of this type.
std::string actionKey(const std::string& type) {
  // Account sync and withdrawal have their own permissions; every other type, including one not
  // known here, needs the listing permission.
  if (type == "同步账号") return "platforms.sync";
  if (type == "下架") return "account.listing-withdraw";
  return "account.listing-create";
}

// An empty `item` means the action is for the whole task.
struct Target {
  std::optional<ItemKey> item;
};

// Reads which item the body names. The body's `taskId` is the per-store id, so for task "T1" the
// value "T1.S9" means store "S9". The dot in the prefix keeps "T12.S9" from passing as part of
// "T1", and the size check refuses "T1." with no store.
Target targetOf(const json& b, const std::string& taskId) {
  Target t;
  const auto sub = http::body::optStr(b, "taskId");
  if (!sub) return t;
  const std::string prefix = taskId + ".";
  if (sub->rfind(prefix, 0) != 0 || sub->size() == prefix.size()) throw http::invalidField("taskId", "任务明细不属于该任务");
  if (!b.contains("accountIds") || !b["accountIds"].is_array() || b["accountIds"].size() != 1 ||
      !b["accountIds"][0].is_string())
    throw http::invalidField("accountIds", "请指定一个账号");
  t.item = ItemKey{taskId, sub->substr(prefix.size()), b["accountIds"][0].get<std::string>()};
  return t;
}

std::string itemStatus(store::Db& db, const std::string& tenant, const ItemKey& k) {
  auto st = query(db,
                  "SELECT status FROM platform_task_items WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND "
                  "account_id = ?",
                  tenant, k.taskId, k.storeId, k.accountId);
  if (!st.executeStep()) throw http::notFound("任务明细不存在");
  return st.getColumn(0).getString();
}

// `set` and `states` become part of the SQL text, so pass fixed fragments only, without
// placeholders: `now` is bound first and would land in the wrong place. Callers take a result of 0
// as "no item was in a fitting state".
int itemsWhere(store::Db& db, const std::string& tenant, const std::string& taskId, const std::string& set,
               const std::string& states, std::int64_t now) {
  return exec(db,
              "UPDATE platform_task_items SET " + set + ", updated_at = ? WHERE tenant_id = ? AND task_id = ? AND status IN (" +
                  states + ")",
              now, tenant, taskId);
}

}  // namespace

void taskRoutes(app::Api& api, std::shared_ptr<const std::vector<TaskKind>> kinds) {
  const auto T = app::Workspace::Tenant;
  api.get("/platform-tasks", {.permission = "account.view", .workspace = T}, listTasks);
  api.get("/platform-tasks/changes", {.permission = "account.view", .workspace = T}, listChanges);
  api.get("/platform-tasks/{id}", {.permission = "account.view", .workspace = T}, taskDetail);
  // The route asks only for the view permission because the one that counts depends on the task's
  // type, which is known only after its row is read. The handler holds its own reference to
  // `kinds`, keeping the list alive as long as the route.
  api.post("/platform-tasks/{id}/actions/{action}", {.permission = "account.view", .workspace = T}, [kinds](Call& c) {
    const std::string tenant = c.tenantId(), id = c.param("id"), action = c.param("action");
    if (action != "retry" && action != "cancel" && action != "complete") throw http::notFound("不支持的任务操作");
    const json& b = http::body::object(c.body());
    const auto now = c.app().clock().now();
    const std::string who = c.principal().displayName.empty() ? c.principal().username : c.principal().displayName;
    return Response::ok(c.app().db().write([&](store::Db& db) {
      auto st = query(db, "SELECT type, status, scheduled_at, released FROM platform_tasks WHERE tenant_id = ? AND id = ?",
                      tenant, id);
      if (!st.executeStep()) throw http::notFound("任务不存在或已被删除");
      const std::string type = st.getColumn(0).getString(), status = st.getColumn(1).getString();
      c.need(actionKey(type));
      // Completing by hand needs the review permission on top of the one for the task's type.
      if (action == "complete") c.need("account.listing-review");
      const Target target = targetOf(b, id);
      const bool sync = type == "同步账号";
      if (action == "retry") {
        if (sync) {
          if (status != kFailed && status != kPartlyFailed && status != kCanceled)
            throw http::conflict("TASK_NOT_RETRYABLE", "同步任务未结束，不能重试");
          // A sync is restarted as a whole on the task's row, even if the body names an item.
          // Clearing stop_requested matters: a stop asked of the earlier run would otherwise still
          // be set for the new one.
          exec(db,
               "UPDATE platform_tasks SET status = '排队', error = '', summary = '', progress = '', unmatched = '[]', "
               "stop_requested = 0, started = 0, finished_at = NULL WHERE tenant_id = ? AND id = ?",
               tenant, id);
          touch(db, tenant, id);
        } else if (target.item) {
          const std::string s = itemStatus(db, tenant, *target.item);
          if (s != kFailed && s != kNeedsPerson) throw http::conflict("ITEM_NOT_RETRYABLE", "只有失败或待人工的明细可以重试");
          setItemState(db, tenant, *target.item, kQueued, "", now);
        } else {
          if (itemsWhere(db, tenant, id, "status = '排队', message = ''", "'失败', '待人工'", now) == 0)
            throw http::conflict("TASK_NOT_RETRYABLE", "没有失败或待人工的明细可以重试");
          // The bulk update writes the items directly instead of through setItemState, so the
          // roll-up is called here; the single-item branch makes no such call.
          rollUp(db, tenant, id, now);
        }
        c.audit("task.retry", id, target.item ? json{{"accountId", target.item->accountId}} : json::object());
      } else if (action == "cancel") {
        if (sync) {
          // A queued sync is canceled at once. A running one only gets its stop flag set and keeps
          // its status here; any other status is a conflict.
          if (status == kQueued) changeTask(db, tenant, id, {.status = std::string(kCanceled)}, now);
          else if (status == kRunning) {
            exec(db, "UPDATE platform_tasks SET stop_requested = 1 WHERE tenant_id = ? AND id = ?", tenant, id);
            touch(db, tenant, id);
          } else throw http::conflict("TASK_FINISHED", "任务已结束，不能取消");
        } else if (target.item) {
          const std::string s = itemStatus(db, tenant, *target.item);
          if (s != kQueued && s != kWaiting && s != kNeedsPerson)
            throw http::conflict("ITEM_NOT_CANCELABLE", "只有排队、等待平台或待人工的明细可以取消");
          setItemState(db, tenant, *target.item, kCanceled, "已取消", now);
        } else {
          // Items in other states stay as they are, so a task can be canceled in part; only when
          // none could be canceled is it a conflict.
          if (itemsWhere(db, tenant, id, "status = '已取消', message = '已取消'", "'排队', '等待平台', '待人工'", now) == 0)
            throw http::conflict("TASK_FINISHED", "没有可以取消的明细");
          rollUp(db, tenant, id, now);
        }
        // Runs after the states are changed, for single items and whole tasks alike, and also when
        // a running sync was only asked to stop. The hook gets the task's id but not the item's.
        for (auto& k : *kinds)
          if (k.type == type && k.canceled) k.canceled(db, tenant, id, now);
        c.audit("task.cancel", id, target.item ? json{{"accountId", target.item->accountId}} : json::object());
      } else {
        if (!target.item) throw http::invalidField("taskId", "请指定要完成的明细");
        if (type != "上架") throw http::conflict("ITEM_NOT_COMPLETABLE", "只有上架明细可以手动完成");
        const std::string externalId = trimmed(http::body::optStr(b, "externalId").value_or(""));
        const std::string externalCode = trimmed(http::body::optStr(b, "externalCode").value_or(""));
        if (externalId.empty()) throw http::invalidField("externalId", "请填写平台商品编号");
        if (externalId.size() > 100) throw http::invalidField("externalId", "平台商品编号最多 100 个字符");
        if (externalCode.size() > 100) throw http::invalidField("externalCode", "平台商品编码最多 100 个字符");
        const std::string s = itemStatus(db, tenant, *target.item);
        auto signedIn = query(db, "SELECT connection_status FROM channel_accounts WHERE tenant_id = ? AND id = ?", tenant,
                              target.item->storeId);
        // The item's store id is the id of the channel account. If that row does not exist this is
        // false, so a queued item cannot be completed by hand.
        const bool waitsLogin = signedIn.executeStep() && signedIn.getColumn(0).getString() != "verified";
        // A queued item qualifies only while its store is not signed in; with a "verified" store
        // it is refused.
        if (s != kNeedsPerson && !(s == kQueued && waitsLogin))
          throw http::conflict("ITEM_NOT_COMPLETABLE", "只有待人工或等待店铺登录的明细可以手动完成");
        exec(db,
             "UPDATE platform_task_items SET external_code = ? WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND "
             "account_id = ?",
             externalCode, tenant, id, target.item->storeId, target.item->accountId);
        addKey(db, tenant, id, externalCode);
        // The store's listing is on the shelf with the product the person named.
        auto l = query(db,
                       "SELECT l.id, l.account_rid, l.channel_id FROM platform_task_items i JOIN game_account_listings l "
                       "ON l.id = i.listing_id AND l.tenant_id = i.tenant_id WHERE i.tenant_id = ? AND i.task_id = ? AND "
                       "i.store_id = ? AND i.account_id = ?",
                       tenant, id, target.item->storeId, target.item->accountId);
        // An item without a linked listing skips this block and is still marked as succeeded
        // below.
        if (l.executeStep()) {
          const std::string listingId = l.getColumn(0).getString(), channel = l.getColumn(2).getString();
          const auto rid = l.getColumn(1).getInt64();
          exec(db, "UPDATE game_account_listings SET goods_no = ? WHERE id = ?", externalId, listingId);
          inventory::setListingState(db, tenant, rid, channel, "上架中", "", now);
        }
        setItemState(db, tenant, *target.item, kSucceeded, "手动完成（" + who + "）", now, externalId);
        c.audit("task.complete", id, {{"accountId", target.item->accountId}, {"externalId", externalId}});
      }
      // Read within the same write call, so the answer already shows the change just made.
      return detailOr404(db, c, tenant, id);
    }));
  });
}

}  // namespace qc::tasks
