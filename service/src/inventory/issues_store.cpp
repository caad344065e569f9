// The issue store: raising, refreshing and closing issues, and the account's organize_types kept
// in step in the same write.
#include <algorithm>
#include <set>

#include "inventory/accounts.h"
#include "inventory/issues_parts.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::inventory {

namespace issues {

using store::exec;
using store::query;

// Keeps account issues in their table and mirrors the open ones as marks on the account.
// raiseIssue either refreshes an open issue, returns one a person has settled, or adds a new one;
// resolve closes an issue and writes its history. Adding and closing both end in refreshOrganize,
// which works out the account's marks again from the open rows, so it has to run after the row is
// written. The list of types fixes which marks belong to issues and in what order they are
// written.
const std::vector<std::string>& types() {
  static const std::vector<std::string> t = {"信息冲突", "改价未同步", "撤下后在售", "疑似重复", "多店在售", "待关联", "待补录"};
  return t;
}

bool knownType(std::string_view t) { return std::find(types().begin(), types().end(), t) != types().end(); }

// The field, channel, game and source value are copied out of the data when an issue is raised, so
// they can be filtered and compared in SQL. The index on dedupe_key is not unique on purpose:
// closed issues may share a key with a later open one, and raiseIssue keeps it to one open row by
// looking first.
std::string migration() {
  return R"SQL(
CREATE TABLE account_issues (
  id TEXT PRIMARY KEY,
  tenant_id TEXT NOT NULL,
  account_id TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL,
  status TEXT NOT NULL,
  resolution TEXT NOT NULL DEFAULT '',
  resolved_by_person INTEGER NOT NULL DEFAULT 0,
  dedupe_key TEXT NOT NULL DEFAULT '',
  source_value TEXT NOT NULL DEFAULT '',
  field TEXT NOT NULL DEFAULT '',
  channel TEXT NOT NULL DEFAULT '',
  game_id TEXT NOT NULL DEFAULT '',
  sync_task_id TEXT NOT NULL DEFAULT '',
  started_by TEXT NOT NULL DEFAULT '',
  data TEXT NOT NULL DEFAULT '{}',
  history TEXT NOT NULL DEFAULT '[]',
  created_at INTEGER NOT NULL,
  updated_at INTEGER NOT NULL,
  resolved_at INTEGER
);
CREATE INDEX account_issues_open ON account_issues (tenant_id, status, type, updated_at);
CREATE INDEX account_issues_account ON account_issues (tenant_id, account_id, status);
CREATE INDEX account_issues_key ON account_issues (tenant_id, type, dedupe_key);
CREATE TABLE account_sync_starters (
  tenant_id TEXT NOT NULL,
  task_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  PRIMARY KEY (tenant_id, task_id)
);
CREATE TABLE account_sync_product_facts (
  tenant_id TEXT NOT NULL,
  store_id TEXT NOT NULL,
  product_id TEXT NOT NULL,
  facts TEXT NOT NULL DEFAULT '{}',
  PRIMARY KEY (tenant_id, store_id, product_id)
);
)SQL";
}

namespace {
// load reads these by position, 0 to 13, so a column added or moved here must be matched there.
constexpr const char* kColumns =
    "id, tenant_id, account_id, type, status, resolution, dedupe_key, sync_task_id, started_by, data, history, "
    "created_at, updated_at, resolved_at";

// Parses without throwing; text that is not valid JSON gives the fallback, so one damaged row does
// not stop a whole list.
json parsed(const std::string& text, json fallback) {
  json j = json::parse(text, nullptr, false);
  return j.is_discarded() ? fallback : j;
}
}  // namespace

// The tenant is part of the lookup, so an id from another tenant finds nothing.
std::optional<Issue> load(store::Db& db, const std::string& tenantId, const std::string& id) {
  auto st = query(db, std::string("SELECT ") + kColumns + " FROM account_issues WHERE tenant_id = ? AND id = ?", tenantId, id);
  if (!st.executeStep()) return std::nullopt;
  Issue i;
  i.id = st.getColumn(0).getString();
  i.tenantId = st.getColumn(1).getString();
  i.accountId = st.getColumn(2).getString();
  i.type = st.getColumn(3).getString();
  i.status = st.getColumn(4).getString();
  i.resolution = st.getColumn(5).getString();
  i.dedupeKey = st.getColumn(6).getString();
  i.syncTaskId = st.getColumn(7).getString();
  i.startedBy = st.getColumn(8).getString();
  i.data = parsed(st.getColumn(9).getString(), json::object());
  i.history = parsed(st.getColumn(10).getString(), json::array());
  i.createdAt = st.getColumn(11).getInt64();
  i.updatedAt = st.getColumn(12).getInt64();
  if (!st.getColumn(13).isNull()) i.resolvedAt = st.getColumn(13).getInt64();
  return i;
}

// Changes the caller's issue and its row together. The data is written too, so edits a caller made
// to it before settling are kept. Only the action "auto" counts as not done by a person, and
// raiseIssue relies on that mark to decide whether a finding may open again.
void resolve(store::Db& db, Issue& i, std::string_view status, const std::string& action, const std::string& resolution,
             const std::string& operatorName, const std::string& note, std::int64_t now) {
  i.history.push_back({{"action", action}, {"operator", operatorName}, {"at", now}, {"note", note}});
  i.status = status;
  i.resolution = resolution;
  i.resolvedAt = now;
  exec(db,
       "UPDATE account_issues SET status = ?, resolution = ?, resolved_by_person = ?, history = ?, data = ?, "
       "updated_at = ?, resolved_at = ? WHERE tenant_id = ? AND id = ?",
       std::string(status), resolution, action == "auto" ? 0 : 1, i.history.dump(), i.data.dump(), now, now, i.tenantId,
       i.id);
  // Runs after the update because it reads the open rows: the type's mark goes only if no other
  // open issue of that type is left on the account.
  if (!i.accountId.empty()) refreshOrganize(db, i.tenantId, i.accountId, now);
}

// Writes only the data and the time; the copied columns, such as source_value, keep what
// raiseIssue put there. The new time also moves the issue to the top of the list.
void saveData(store::Db& db, const Issue& i, std::int64_t now) {
  exec(db, "UPDATE account_issues SET data = ?, updated_at = ? WHERE tenant_id = ? AND id = ?", i.data.dump(), now,
       i.tenantId, i.id);
}

// Rebuilds the marks from the open issues instead of adding or removing one. With marks "x" and
// 待补录 on the account and only 信息冲突 open, the result is "x", 信息冲突. An account that is gone is
// passed over.
void refreshOrganize(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t now) {
  auto acc = loadAccount(db, tenantId, accountId);
  if (!acc) return;
  std::set<std::string> open;
  auto st = query(db, "SELECT DISTINCT type FROM account_issues WHERE tenant_id = ? AND account_id = ? AND status = ?",
                  tenantId, accountId, std::string(kOpen));
  while (st.executeStep()) open.insert(st.getColumn(0).getString());
  std::vector<std::string> next;
  for (auto& t : acc->record.organizeTypes)  // marks that are not issue types stay as they are
    if (!knownType(t)) next.push_back(t);
  // Walks the fixed type list, not the query's rows, so the order is stable and the comparison
  // below does not see a change where there is none.
  for (auto& t : types())
    if (open.count(t)) next.push_back(t);
  // Nothing is written when the marks are the same, so the account is not updated without need.
  if (next == acc->record.organizeTypes) return;
  acc->record.organizeTypes = next;
  updateColumns(db, acc->rid, acc->record, {"organize_types"}, now);
}

// Appends conditions on the alias i, which the caller's query must use, and pushes their values in
// the same order. Call it when the binds already hold exactly the values of the placeholders
// before it.
std::string scopeWhere(const Scope& s, std::vector<std::string>& binds) {
  std::string w;
  if (!s.accountId.empty()) {
    w += " AND i.account_id = ?";
    binds.push_back(s.accountId);
  }
  if (s.scope == "sync" || s.scope == "own-sync") w += " AND i.sync_task_id <> ''";
  // Narrows the sync condition further: the issue must come from a sync and that sync must have
  // been started by this user.
  if (s.scope == "own-sync") {
    w += " AND i.started_by = ?";
    binds.push_back(s.userId);
  }
  return w;
}

// Gives the latest 50 issues of one account, open or closed, found by the account's rid while
// issues hold its id, hence the join.
json accountIssueLog(store::Db& db, const std::string& tenantId, std::int64_t rid, bool cost) {
  std::vector<std::string> ids;
  auto st = query(db,
                  "SELECT i.id FROM account_issues i JOIN game_accounts a ON a.tenant_id = i.tenant_id AND a.id = "
                  "i.account_id WHERE i.tenant_id = ? AND a.rid = ? ORDER BY i.updated_at DESC, i.id LIMIT 50",
                  tenantId, rid);
  while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  json out = json::array();
  for (auto& id : ids) {
    auto i = load(db, tenantId, id);
    if (!i) continue;
    json h = json::array();
    for (auto& e : i->history) {
      json x = e;
      if (e.contains("at") && e["at"].is_number_integer()) x["at"] = util::isoTime(e["at"].get<std::int64_t>());
      h.push_back(x);
    }
    json item = {{"id", i->id}, {"type", i->type}, {"status", i->status}, {"history", h}};
    for (auto* k : {"fieldLabel", "channelName"})
      if (i->data.contains(k)) item[k] = i->data[k];
    // Without the cost permission both sides of a cost conflict become null, while the issue and
    // its history stay visible.
    const bool hidden = !cost && i->data.value("field", "") == "costPrice";
    // Values that are not text are given as their JSON text, so a reader gets a string or null:
    // the number 5 becomes "5".
    for (auto* k : {"localValue", "sourceValue"}) {
      if (hidden) item[k] = nullptr;
      else if (i->data.contains(k)) item[k] = i->data[k].is_string() ? i->data[k] : json(i->data[k].dump());
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace issues

using namespace issues;

// Returns the id of the issue that stands for the finding, which may be refreshed, already settled
// or new. Tenant, type, account and dedupe key together identify a finding.
std::string raiseIssue(store::Db& db, const IssueRaise& r, std::int64_t now) {
  // Kept as JSON text, so a string is stored with its quotes and compared in the same form later.
  // Without a source value it is empty, and the check for settled issues then rests on the key
  // alone.
  const std::string sourceValue = r.data.contains("sourceValue") ? r.data["sourceValue"].dump() : "";
  const std::string field = r.data.value("field", ""), channel = r.data.value("channel", ""),
                    gameId = r.data.value("gameId", "");
  auto open = store::query(db,
                           "SELECT id FROM account_issues WHERE tenant_id = ? AND type = ? AND account_id = ? AND "
                           "dedupe_key = ? AND status = ?",
                           r.tenantId, r.type, r.accountId, r.dedupeKey, std::string(kOpen));
  // An open issue takes the new facts but keeps its id, creation time and history. The task and
  // its starter are replaced together, and only if the new finding names a task, so a finding
  // outside a sync does not wipe them. The marks need no refresh, as the type was open already.
  if (open.executeStep()) {
    const std::string id = open.getColumn(0).getString();
    store::exec(db,
                "UPDATE account_issues SET data = ?, source_value = ?, field = ?, channel = ?, game_id = ?, "
                "sync_task_id = CASE WHEN ? <> '' THEN ? ELSE sync_task_id END, started_by = CASE WHEN ? <> '' THEN ? "
                "ELSE started_by END, updated_at = ? WHERE tenant_id = ? AND id = ?",
                r.data.dump(), sourceValue, field, channel, gameId, r.syncTaskId, r.syncTaskId, r.syncTaskId,
                r.startedBy, now, r.tenantId, id);
    return id;
  }
  // A finding a person already settled is not raised again while its facts stay the same.
  auto settled = store::query(db,
                              "SELECT id FROM account_issues WHERE tenant_id = ? AND type = ? AND account_id = ? AND "
                              "dedupe_key = ? AND status <> ? AND resolved_by_person <> 0 AND source_value = ?",
                              r.tenantId, r.type, r.accountId, r.dedupeKey, std::string(kOpen), sourceValue);
  // The id returned here belongs to a closed issue. Had the source value changed since, say from
  // "a-px" to "b-px", the query would find nothing and a new issue would open. Issues closed by
  // "auto" do not hold a finding back.
  if (settled.executeStep()) return settled.getColumn(0).getString();
  const std::string id = "iss_" + util::uuid4();
  store::exec(db,
              "INSERT INTO account_issues (id, tenant_id, account_id, type, status, dedupe_key, source_value, field, "
              "channel, game_id, sync_task_id, started_by, data, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
              "?, ?, ?, ?, ?, ?, ?)",
              id, r.tenantId, r.accountId, r.type, std::string(kOpen), r.dedupeKey, sourceValue, field, channel, gameId,
              r.syncTaskId, r.startedBy, r.data.dump(), now, now);
  if (!r.accountId.empty()) refreshOrganize(db, r.tenantId, r.accountId, now);
  return id;
}

// Closes the open issues of one type on an account. An empty dedupeKey takes them all, a given one
// only its own.
int closeIssues(store::Db& db, const std::string& tenantId, const std::string& accountId, std::string_view type,
                std::string_view dedupeKey, std::int64_t now) {
  // The ids are collected and the query ended before anything is settled, since resolve updates
  // the very rows the query selects by status.
  std::vector<std::string> ids;
  {
    auto st = store::query(db,
                           "SELECT id FROM account_issues WHERE tenant_id = ? AND account_id = ? AND type = ? AND status = "
                           "? AND (? = '' OR dedupe_key = ?)",
                           tenantId, accountId, std::string(type), std::string(kOpen), std::string(dedupeKey),
                           std::string(dedupeKey));
    while (st.executeStep()) ids.push_back(st.getColumn(0).getString());
  }
  for (auto& id : ids) {
    auto i = load(db, tenantId, id);
    // "auto" marks the closing as not a person's, so the same finding can be raised again if it
    // comes back.
    if (i) resolve(db, *i, kDone, "auto", "自动处理", "系统", "", now);
  }
  return static_cast<int>(ids.size());
}

}  // namespace qc::inventory
