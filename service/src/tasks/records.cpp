/*
 * Defines the task tables and turns their rows into the JSON that callers show. The filter
 * functions build a WHERE text together with its binds, and bindList and countWhere apply them;
 * the text expects platform_tasks under the alias t. loadTasks reads tasks, stores, items and, for
 * a detailed read, listings and games in separate queries and joins them in memory by id. Item
 * rows also feed the counts and the state of each store within a task.
 */
#include "tasks/records.h"

#include <map>

#include "catalogue/images.h"
#include "channels/channels.h"
#include "inventory/money.h"
#include "util/clock.h"

namespace qc::tasks {

using store::query;

// The script ends by carrying over the rows of store_sync_tasks, so that table must exist before
// this step runs. The copy comes before the delete, which would otherwise lose them. Old rows get
// a code made from their id, so id 7 becomes PT7, and 已完成 becomes 成功; other statuses are taken as
// they are.
const char* migration() {
  return R"SQL(
CREATE TABLE task_sequences (      -- per tenant: the last change number and the last task code
  tenant_id TEXT PRIMARY KEY,
  seq INTEGER NOT NULL DEFAULT 0,
  codes INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE platform_tasks (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  code TEXT NOT NULL,
  type TEXT NOT NULL,
  status TEXT NOT NULL,
  store_id TEXT NOT NULL DEFAULT '',       -- a single-store task (同步账号)
  channel_id TEXT NOT NULL DEFAULT '',
  version INTEGER NOT NULL DEFAULT 1,
  change_seq INTEGER NOT NULL DEFAULT 0,   -- the change number of the last change
  created_seq INTEGER NOT NULL DEFAULT 0,  -- the change number it was created with
  scheduled_at INTEGER,
  released INTEGER NOT NULL DEFAULT 0,     -- a schedule whose time came
  started INTEGER NOT NULL DEFAULT 0,
  stop_requested INTEGER NOT NULL DEFAULT 0,
  next_run_at INTEGER,
  error TEXT NOT NULL DEFAULT '',
  summary TEXT NOT NULL DEFAULT '',        -- JSON, 同步账号
  progress TEXT NOT NULL DEFAULT '',       -- JSON, while a sync runs
  unmatched TEXT NOT NULL DEFAULT '[]',    -- JSON, products that matched no stock
  created_by TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  finished_at INTEGER,
  reissued_by TEXT NOT NULL DEFAULT '',
  reissued_at INTEGER
);
CREATE INDEX platform_tasks_list ON platform_tasks (tenant_id, created_at, id);
CREATE INDEX platform_tasks_status ON platform_tasks (tenant_id, status, created_at);
CREATE INDEX platform_tasks_created_seq ON platform_tasks (tenant_id, created_seq);
CREATE INDEX platform_tasks_store ON platform_tasks (tenant_id, store_id, created_at);
CREATE TABLE platform_task_items (
  task_id TEXT NOT NULL,
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  listing_id TEXT NOT NULL DEFAULT '',
  number TEXT NOT NULL DEFAULT '',
  game_id TEXT NOT NULL DEFAULT '',
  game_name TEXT NOT NULL DEFAULT '',
  account_type_name TEXT NOT NULL DEFAULT '',
  login_account TEXT NOT NULL DEFAULT '',
  channel_id TEXT NOT NULL DEFAULT '',
  channel_name TEXT NOT NULL DEFAULT '',   -- "<platform>·<store>"
  status TEXT NOT NULL,
  message TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  relist INTEGER NOT NULL DEFAULT 0,
  external_id TEXT NOT NULL DEFAULT '',
  external_code TEXT NOT NULL DEFAULT '',
  failures TEXT NOT NULL DEFAULT '[]',     -- JSON, secrets taken out
  reissued_by TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (task_id, store_id, account_id)
);
CREATE INDEX platform_task_items_number ON platform_task_items (tenant_id, number);
CREATE INDEX platform_task_items_external ON platform_task_items (tenant_id, external_id);
CREATE TABLE platform_task_keys (  -- what the keyword finds a task by: its code, account numbers, platform products
  tenant_id TEXT NOT NULL,
  key TEXT NOT NULL,
  task_id TEXT NOT NULL,
  PRIMARY KEY (tenant_id, key, task_id)
);
CREATE TABLE simulated_store_products (  -- what the simulated platforms list in a store
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  code TEXT NOT NULL DEFAULT '',
  merchant_code TEXT NOT NULL DEFAULT '',
  game TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL DEFAULT '',
  status TEXT NOT NULL DEFAULT '上架中',
  price_cents INTEGER,
  PRIMARY KEY (tenant_id, store_id, product_id)
);
INSERT INTO platform_tasks (id, tenant_id, code, type, status, store_id, created_by, created_at)
  SELECT id, tenant_id, 'PT' || id, '同步账号', CASE WHEN status IN ('已完成') THEN '成功' ELSE status END, store_id, '',
         created_at FROM store_sync_tasks;
DELETE FROM store_sync_tasks;
)SQL";
}

// Gives the value at index i to parameter first + i, so the list must be in the order of the
// question marks. A later start leaves room for parameters bound by other means.
void bindList(store::Statement& st, const std::vector<Bind>& binds, int first) {
  for (std::size_t i = 0; i < binds.size(); ++i) {
    if (binds[i].isInt) st.bind(first + int(i), binds[i].number);
    else st.bind(first + int(i), binds[i].text);
  }
}

// Three gives "?, ?, ?". Zero gives an empty text, so callers check for an empty list before
// building an IN condition.
std::string placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ", ?" : "?";
  return s;
}

// A queued task with a schedule is left out until it is released. One without a schedule is active
// at once, since the inner condition is then false.
std::string activeCondition() {
  return "(t.status IN ('排队', '执行中', '等待平台') AND NOT (t.status = '排队' AND t.scheduled_at IS NOT NULL AND "
         "t.released = 0))";
}
// The same condition that activeCondition negates. The two must change together, or a queued task
// could show up in both views or in neither.
std::string scheduledCondition() { return "(t.status = '排队' AND t.scheduled_at IS NOT NULL AND t.released = 0)"; }

// Each part adds its question marks and its binds in the same step, which keeps the two in order.
// Empty arguments add nothing, and a view other than Active and Scheduled adds no condition.
Filter listFilter(const std::string& tenantId, View view, const std::string& keyword, const std::string& type,
                  const std::string& status, const std::string& channelId) {
  Filter f{"t.tenant_id = ?", {tenantId}};
  if (view == View::Active) f.where += " AND " + activeCondition();
  if (view == View::Scheduled) f.where += " AND " + scheduledCondition();
  if (!type.empty()) {
    f.where += " AND t.type = ?";
    f.binds.push_back(type);
  }
  if (!status.empty()) {
    f.where += " AND t.status = ?";
    f.binds.push_back(status);
  }
  if (!channelId.empty()) {
    // A task matches through its own channel or through one of its items, since a task can span
    // several channels. The value is needed twice, hence two binds.
    f.where += " AND (t.channel_id = ? OR EXISTS (SELECT 1 FROM platform_task_items c WHERE c.task_id = t.id AND "
               "c.channel_id = ?))";
    f.binds.push_back(channelId);
    f.binds.push_back(channelId);
  }
  if (!keyword.empty()) {
    // A whole code or number, as it is copied from a row or a product page: the indexes answer it.
    std::string upper = keyword;
    // Changes only the letters a to z, so the bytes of Chinese text stay whole. A keyword typed as
    // pt12 is looked up both as pt12 and as PT12.
    for (char& ch : upper) ch = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
    // The key has to match in full, not in part. The subquery needs the tenant again, as it reads
    // a table of its own.
    f.where += " AND t.id IN (SELECT task_id FROM platform_task_keys WHERE tenant_id = ? AND key IN (?, ?))";
    f.binds.insert(f.binds.end(), {tenantId, keyword, upper});
  }
  return f;
}

// Works with whatever listFilter returns, as the table carries the alias t that the filter's
// conditions use.
std::int64_t countWhere(store::Db& db, const Filter& f) {
  store::Statement st(db, "SELECT COUNT(*) FROM platform_tasks t WHERE " + f.where);
  bindList(st, f.binds);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

bool waitingForMachine(store::Db& db, const std::string& tenantId) {
  auto st = query(db, "SELECT online, required FROM login_machines WHERE scope = ?", tenantId);
  if (!st.executeStep()) return false;  // no machine on record: nothing requires one
  // Tasks are held back only when the machine is both required and offline; an offline machine
  // that is not required stops nothing.
  return st.getColumn(1).getInt64() != 0 && st.getColumn(0).getInt64() == 0;
}

std::int64_t currentCursor(store::Db& db, const std::string& tenantId) {
  auto st = query(db, "SELECT seq FROM task_sequences WHERE tenant_id = ?", tenantId);
  // A tenant without a row has had no numbered change yet, so its cursor is 0.
  return st.executeStep() ? st.getColumn(0).getInt64() : 0;
}

void addKey(store::Db& db, const std::string& tenantId, const std::string& taskId, const std::string& key) {
  // An empty key would tie the task to an empty keyword, and many items have no product id yet.
  if (key.empty()) return;
  // The primary key covers tenant, key and task, so adding the same key again does nothing and
  // callers need not check first.
  store::exec(db, "INSERT INTO platform_task_keys (tenant_id, key, task_id) VALUES (?, ?, ?) ON CONFLICT DO NOTHING", tenantId, key, taskId);
}

// Names one store's part of a task: task T1 and store S2 give T1.S2. loadTasks uses the same text
// to put items under their store's entry.
std::string storeTaskId(const std::string& taskId, const std::string& storeId) { return taskId + "." + storeId; }

namespace {

// Empty and unreadable text both give the fallback, so one bad column does not make the whole read
// throw.
json parsedOr(const std::string& text, json fallback) {
  if (text.empty()) return fallback;
  auto j = json::parse(text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}

// Keeps a time that was never set apart from a real one: NULL becomes a JSON null and is not
// formatted as a date.
json timeOr(const store::Column& c) { return c.isNull() ? json(nullptr) : json(util::isoTime(c.getInt64())); }

// What the item rows need to know about a store. signedIn is true only for the connection status
// "verified".
struct StoreInfo {
  std::string name, channelId;
  bool signedIn = false;
};

}  // namespace

// Reads any number of tasks with a fixed set of queries instead of several per task. The result
// follows the order of ids, and an id that does not exist or belongs to another tenant is left out
// without an error.
std::vector<json> loadTasks(store::Db& db, const std::string& tenantId, const std::vector<std::string>& ids,
                            const ReadOptions& o) {
  std::vector<json> out;
  // Also keeps the IN lists below from being empty.
  if (ids.empty()) return out;
  // Tenant first, then the ids. The task query and the item query place their question marks in
  // this same order, so both use this list.
  std::vector<Bind> binds{tenantId};
  for (auto& id : ids) binds.push_back(id);
  std::map<std::string, json> tasks;
  std::map<std::string, std::string> taskStore;
  {
    store::Statement st(db,
                        "SELECT t.id, t.code, t.version, t.type, t.status, t.store_id, t.scheduled_at, t.next_run_at, "
                        "t.error, t.summary, t.created_by, t.created_at, t.finished_at, t.reissued_by, t.reissued_at, "
                        "t.progress, t.unmatched, t.channel_id FROM platform_tasks t WHERE t.tenant_id = ? AND t.id IN (" +
                            placeholders(ids.size()) + ")");
    bindList(st, binds);
    while (st.executeStep()) {
      const std::string id = st.getColumn(0).getString();
      // The fields that start empty or at zero are filled from the item rows later, so a task
      // without items still has the full shape.
      json t = {{"id", id},
                {"code", st.getColumn(1).getString()},
                {"version", st.getColumn(2).getInt64()},
                {"type", st.getColumn(3).getString()},
                {"status", st.getColumn(4).getString()},
                {"scheduledAt", timeOr(st.getColumn(6))},
                {"nextRunAt", timeOr(st.getColumn(7))},
                {"error", st.getColumn(8).getString()},
                {"summary", parsedOr(st.getColumn(9).getString(), nullptr)},
                {"createdBy", st.getColumn(10).getString()},
                {"createdAt", util::isoTime(st.getColumn(11).getInt64())},
                {"finishedAt", timeOr(st.getColumn(12))},
                {"reissuedBy", st.getColumn(13).getString()},
                {"reissuedAt", timeOr(st.getColumn(14))},
                {"channelName", ""},
                {"channels", json::array()},
                {"counts", json::object()},
                {"accountTotal", 0},
                {"items", json::array()},
                {"pendingAuth", 0},
                {"waitingLoginStores", json::array()}};
      // Progress appears only when there is some, while unmatched and games are present in every
      // detailed read, if need be as empty lists.
      if (o.detail) {
        const json progress = parsedOr(st.getColumn(15).getString(), nullptr);
        if (!progress.is_null()) t["progress"] = progress;
        t["unmatched"] = parsedOr(st.getColumn(16).getString(), json::array());
        t["games"] = json::array();
      }
      // Kept aside, because storeId is put out only for tasks that have a store of their own.
      taskStore[id] = st.getColumn(5).getString();
      tasks[id] = std::move(t);
    }
  }
  // The stores the tasks name, with their sign-in state.
  std::map<std::string, StoreInfo> stores;
  {
    // Loads all stores of the tenant, not just those in use. The inner join drops a store whose
    // platform is not found; its items then show the channel name saved with them.
    auto st = query(db,
                    "SELECT s.id, s.store_name, s.notes, s.external_user_id, p.name, s.channel_code, "
                    "s.connection_status FROM channel_accounts s JOIN trading_platforms p ON p.id = s.channel_code "
                    "WHERE s.tenant_id = ?",
                    tenantId);
    while (st.executeStep()) {
      std::string name = st.getColumn(1).getString();
      // The first text that is not empty wins: store name, notes, then the external user id. If
      // all are empty, the platform's name is used on both sides of the dot.
      if (name.empty()) name = st.getColumn(2).getString();
      if (name.empty()) name = st.getColumn(3).getString();
      stores[st.getColumn(0).getString()] = {st.getColumn(4).getString() + "·" + (name.empty() ? st.getColumn(4).getString() : name),
                                             st.getColumn(5).getString(), st.getColumn(6).getString() == "verified"};
    }
  }
  // Sets, so an account that appears in two stores counts once towards accountTotal.
  std::map<std::string, std::set<std::string>> accounts;
  std::set<std::string> gameIds;
  std::vector<std::string> listingIds;
  {
    store::Statement st(db,
                        "SELECT i.task_id, i.store_id, i.account_id, i.listing_id, i.number, i.game_id, i.game_name, "
                        "i.account_type_name, i.login_account, i.channel_id, i.channel_name, i.status, i.message, "
                        "i.reason, i.relist, i.external_id, i.external_code, i.failures, i.reissued_by, i.updated_at "
                        "FROM platform_task_items i WHERE i.tenant_id = ? AND i.task_id IN (" +
                            placeholders(ids.size()) + ") ORDER BY i.task_id, i.number, i.store_id");
    bindList(st, binds);
    while (st.executeStep()) {
      const std::string taskId = st.getColumn(0).getString(), storeId = st.getColumn(1).getString();
      json& t = tasks[taskId];
      const std::string status = st.getColumn(11).getString();
      const std::string login = st.getColumn(8).getString();
      auto si = stores.find(storeId);
      // The store's present name goes first, so a renamed store shows its new name on old tasks
      // too. The name saved with the item serves when the store is gone.
      const std::string channelName = si != stores.end() ? si->second.name : st.getColumn(10).getString();
      // The login account is masked unless the caller asked for credentials in the read options.
      json item = {{"taskId", storeTaskId(taskId, storeId)},
                   {"storeId", storeId},
                   {"accountId", st.getColumn(2).getString()},
                   {"listingId", st.getColumn(3).getString()},
                   {"number", st.getColumn(4).getString()},
                   {"gameId", st.getColumn(5).getString()},
                   {"gameName", st.getColumn(6).getString()},
                   {"accountTypeName", st.getColumn(7).getString()},
                   {"loginAccount", o.credentials ? login : channels::maskAccount(login)},
                   {"channelId", st.getColumn(9).getString()},
                   {"channelName", channelName},
                   {"status", status},
                   {"message", st.getColumn(12).getString()},
                   {"reason", st.getColumn(13).getString()},
                   {"relist", st.getColumn(14).getInt64() != 0},
                   {"externalId", st.getColumn(15).getString()},
                   {"externalCode", st.getColumn(16).getString()},
                   {"reissuedBy", st.getColumn(18).getString()},
                   {"updatedAt", util::isoTime(st.getColumn(19).getInt64())},
                   {"listing", nullptr}};
      if (o.detail) item["failures"] = parsedOr(st.getColumn(17).getString(), json::array());
      const std::string sub = storeTaskId(taskId, storeId);
      // Points into the channels array. Adding an entry may move the array's contents, so the
      // pointer is taken again after push_back and is not kept beyond this row.
      json* ch = nullptr;
      for (auto& c : t["channels"])
        if (c["taskId"] == sub) ch = &c;
      if (!ch) {
        // A store that was not found counts as signed in, so the task does not ask for a login at
        // a store that is no longer there.
        const bool waits = si != stores.end() && !si->second.signedIn;
        // signedIn is a working value for the queued check below and is erased before the result
        // is returned.
        t["channels"].push_back({{"taskId", sub},
                                 {"storeId", storeId},
                                 {"channelId", st.getColumn(9).getString()},
                                 {"channelName", channelName},
                                 {"status", ""},
                                 {"counts", json::object()},
                                 {"waitingLogin", false},
                                 {"signedIn", !waits}});
        ch = &t["channels"].back();
      }
      (*ch)["counts"][status] = (*ch)["counts"].value(status, 0) + 1;
      // Counted a second time for the task as a whole. A store with two failed items and another
      // with one give 2 and 1 on the stores and 3 here.
      t["counts"][status] = t["counts"].value(status, 0) + 1;
      // Only queued items wait for a login. Those already running, waiting or finished do not mark
      // the store.
      if (status == kQueued && !(*ch)["signedIn"].get<bool>()) {
        (*ch)["waitingLogin"] = true;
        // Several queued items of one store put its name in the list once.
        bool listed = false;
        for (auto& n : t["waitingLoginStores"]) listed = listed || n == channelName;
        if (!listed) t["waitingLoginStores"].push_back(channelName);
      }
      accounts[taskId].insert(item["accountId"].get<std::string>());
      gameIds.insert(item["gameId"].get<std::string>());
      if (!item["listingId"].get<std::string>().empty()) listingIds.push_back(item["listingId"].get<std::string>());
      // Comes last, because the move empties item and the lines above still read from it.
      t["items"].push_back(std::move(item));
    }
  }
  // Each store's own state, by the same roll-up as the task's.
  for (auto& [id, t] : tasks) {
    t["accountTotal"] = accounts[id].size();
    for (auto& c : t["channels"]) {
      const json& n = c["counts"];
      auto has = [&](const char* s) { return n.value(s, 0) > 0; };
      // While anything is open, the store shows the most active state: running before queued,
      // queued before waiting. One queued item among ten succeeded ones makes the store queued.
      std::string s = has(kRunning) ? kRunning : has(kQueued) ? kQueued : has(kWaiting) ? kWaiting : "";
      if (s.empty()) {
        // Reached when nothing is open. Items that need a person count as failed here. Three
        // succeeded and one failed give partly failed, none succeeded and two failed give failed,
        // and cancelled items alone give cancelled.
        const int ok = n.value(kSucceeded, 0), bad = n.value(kFailed, 0) + n.value(kNeedsPerson, 0);
        s = bad == 0 ? (ok > 0 ? kSucceeded : kCanceled) : ok == 0 ? kFailed : kPartlyFailed;
      }
      c["status"] = s;
      c.erase("signedIn");
    }
    // A task in exactly one store takes that store's name. With several stores the name stays
    // empty here, and channels tells them apart.
    if (t["channels"].size() == 1) t["channelName"] = t["channels"][0]["channelName"];
    const std::string store = taskStore[id];
    // The task's own store overrides the name found through items. This is what names a sync task,
    // which can have a store without having items.
    if (!store.empty()) {
      auto si = stores.find(store);
      if (si != stores.end()) t["channelName"] = si->second.name;
      t["storeId"] = store;
    }
  }
  if (o.detail && !listingIds.empty()) {
    // The listings the items concern, as far as this engine knows them.
    std::map<std::string, json> listings;
    // An id may occur more than once in this list; the IN condition still returns its listing
    // once.
    std::vector<Bind> lb{tenantId};
    for (auto& l : listingIds) lb.push_back(l);
    store::Statement st(db,
                        "SELECT id, store_id, channel_id, goods_no, state, review_result, listing_price_cents, "
                        "platform_price_cents, created_at, reason FROM game_account_listings WHERE tenant_id = ? AND id "
                        "IN (" + placeholders(listingIds.size()) + ")");
    bindList(st, lb);
    // A price that was never set stays a JSON null, apart from a price of zero.
    auto money = [](const store::Column& c) { return c.isNull() ? json(nullptr) : json(inventory::formatCents(c.getInt64())); };
    while (st.executeStep())
      listings[st.getColumn(0).getString()] = {{"id", st.getColumn(0).getString()},
                                               {"storeId", st.getColumn(1).getString()},
                                               {"channelId", st.getColumn(2).getString()},
                                               {"externalId", st.getColumn(3).getString()},
                                               {"syncStatus", st.getColumn(4).getString()},
                                               {"reviewResult", st.getColumn(5).getString()},
                                               {"listingPrice", money(st.getColumn(6))},
                                               {"platformPrice", money(st.getColumn(7))},
                                               {"createdAt", util::isoTime(st.getColumn(8).getInt64())},
                                               {"withdrawReason", st.getColumn(9).getString()}};
    // One listing can serve items of several tasks, so it is copied and not moved. Items whose
    // listing was not found keep the null set earlier.
    for (auto& [id, t] : tasks)
      for (auto& item : t["items"]) {
        auto it = listings.find(item["listingId"].get<std::string>());
        if (it != listings.end()) item["listing"] = it->second;
      }
  }
  if (o.detail && !gameIds.empty()) {
    // The ids come from a set, so each game is asked for once, however many items use it.
    std::vector<Bind> gb;
    for (auto& g : gameIds) gb.push_back(g);
    store::Statement st(db, "SELECT id, icon_file FROM games WHERE id IN (" + placeholders(gb.size()) + ")");
    bindList(st, gb);
    json games = json::array();
    while (st.executeStep())
      games.push_back({{"id", st.getColumn(0).getString()}, {"iconUrl", catalogue::imageUrl(st.getColumn(1).getString())}});
    // The games of all loaded tasks are looked up together, and each task gets the whole list.
    for (auto& [id, t] : tasks) t["games"] = games;
  }
  // The map is sorted by id, so the caller's order is restored here. Each entry is moved out,
  // which means that ids should name a task once.
  for (auto& id : ids) {
    auto it = tasks.find(id);
    if (it != tasks.end()) out.push_back(std::move(it->second));
  }
  return out;
}

}  // namespace qc::tasks
