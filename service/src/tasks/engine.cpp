// The writes of the engine: new tasks, item and task changes with the change number, the roll-up,
// failure histories without secrets.
#include <regex>

#include "tasks/records.h"
#include "traffic/traffic.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::tasks {

using store::exec;
using store::query;

namespace {

// The tenant's next change number. The row stays locked until the write commits, so numbers are
// handed out in commit order: a reader that saw number n has every change up to n.
std::int64_t nextSeq(store::Db& db, const std::string& tenantId) {
  // One statement creates the tenant's row or raises its counter: the first change gets 1, the
  // next 2. The same row also holds the code counter, so taking a code locks it against other
  // writers too.
  auto st = query(db,
                  "INSERT INTO task_sequences (tenant_id, seq, codes) VALUES (?, 1, 0) ON CONFLICT (tenant_id) DO "
                  "UPDATE SET seq = task_sequences.seq + 1 RETURNING seq",
                  tenantId);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

// Joins the day and the tenant's running count: count 7 on 2026-12-21 gives "PT26122100007". The
// count does not restart with the day, and from 100000 on the code simply grows by a digit.
std::string nextCode(store::Db& db, const std::string& tenantId, std::int64_t now) {
  // A row created here starts with seq 0, so the nextSeq that follows still hands out 1.
  auto st = query(db,
                  "INSERT INTO task_sequences (tenant_id, seq, codes) VALUES (?, 0, 1) ON CONFLICT (tenant_id) DO "
                  "UPDATE SET codes = task_sequences.codes + 1 RETURNING codes",
                  tenantId);
  st.executeStep();
  const std::string day = util::isoTime(now).substr(2, 8);  // "26-12-21"
  std::string n = std::to_string(st.getColumn(0).getInt64());
  while (n.size() < 5) n = "0" + n;
  return "PT" + day.substr(0, 2) + day.substr(3, 2) + day.substr(6, 2) + n;
}

// The four states in which a task is over. Waiting for a person is not among them, as that is a
// state of items which rollUp counts as a failure.
bool isEnd(const std::string& s) {
  return s == kSucceeded || s == kPartlyFailed || s == kFailed || s == kCanceled;
}

}  // namespace

// Marks a task as changed: its own version goes up by one and it takes the tenant's next change
// number. It has to run in the same transaction as the change it announces, or a reader could see
// the number without the change.
void touch(store::Db& db, const std::string& tenantId, const std::string& taskId) {
  const auto seq = nextSeq(db, tenantId);
  exec(db, "UPDATE platform_tasks SET version = version + 1, change_seq = ? WHERE tenant_id = ? AND id = ?", seq,
       tenantId, taskId);
}

// Writes the task and then its items, so it needs a surrounding transaction: an item whose account
// or store is gone throws after the task row is already inserted, and only a rollback removes that
// row.
Created createTask(store::Db& db, const NewTask& t, std::int64_t now) {
  const std::string id = "pt_" + util::randomHex(8);
  const std::string code = nextCode(db, t.tenantId, now);
  const auto seq = nextSeq(db, t.tenantId);
  std::string channel;
  // A store that is not found leaves the task's channel empty and does not stop it, unlike the
  // store of an item below.
  if (!t.storeId.empty()) {
    auto st = query(db, "SELECT channel_code FROM channel_accounts WHERE tenant_id = ? AND id = ?", t.tenantId, t.storeId);
    if (st.executeStep()) channel = st.getColumn(0).getString();
  }
  store::Statement ins(db,
                       "INSERT INTO platform_tasks (id, tenant_id, code, type, status, store_id, channel_id, version, "
                       "change_seq, created_seq, scheduled_at, created_by, created_at) VALUES (?, ?, ?, ?, '排队', ?, ?, "
                       "1, ?, ?, ?, ?, ?)");
  // Fills placeholders 1 to 8; the rest are bound by hand because scheduled_at may be NULL. `seq`
  // is bound twice: created_seq and change_seq start equal, and later touch() moves only
  // change_seq.
  bindList(ins, {id, t.tenantId, code, t.type, t.storeId, channel, seq, seq});
  if (t.scheduledAt) ins.bind(9, *t.scheduledAt);
  else ins.bind(9);
  ins.bind(10, t.createdBy);
  ins.bind(11, now);
  ins.exec();
  addKey(db, t.tenantId, id, code);
  for (const auto& item : t.items) {
    // What the row shows of the account and the store, as they were when the task was made.
    auto a = query(db,
                   "SELECT a.number, a.game_id, COALESCE(g.name, ''), COALESCE(y.name, a.account_type), a.login_account "
                   "FROM game_accounts a LEFT JOIN games g ON g.id = a.game_id LEFT JOIN game_account_types y ON "
                   "y.game_id = a.game_id AND y.code = a.account_type WHERE a.tenant_id = ? AND a.id = ?",
                   t.tenantId, item.accountId);
    // The joins are LEFT JOINs, so a missing game gives an empty name and an unnamed account type
    // shows its code. Only a missing account leaves no row and ends here.
    if (!a.executeStep()) throw http::notFound("账号不存在或已被删除");
    auto s = query(db, "SELECT channel_code FROM channel_accounts WHERE tenant_id = ? AND id = ?", t.tenantId, item.storeId);
    if (!s.executeStep()) throw http::notFound("店铺不存在或已被删除");
    exec(db,
         "INSERT INTO platform_task_items (task_id, tenant_id, store_id, account_id, listing_id, number, game_id, "
         "game_name, account_type_name, login_account, channel_id, status, reason, relist, updated_at) VALUES (?, ?, ?, "
         "?, ?, ?, ?, ?, ?, ?, ?, '排队', ?, ?, ?)",
         id, t.tenantId, item.storeId, item.accountId, item.listingId, a.getColumn(0).getString(),
         a.getColumn(1).getString(), a.getColumn(2).getString(), a.getColumn(3).getString(), a.getColumn(4).getString(),
         s.getColumn(0).getString(), item.reason, item.relist ? 1 : 0, now);
    // The account's number is added as a key of the task next to its code; setItemState later adds
    // the external id.
    addKey(db, t.tenantId, id, a.getColumn(0).getString());
  }
  return {id, code};
}

// Queues a task that has a store but no items. rollUp therefore finds nothing to count and leaves
// the status to changeTask.
std::string queueStoreSync(store::Db& db, const std::string& tenantId, const std::string& storeId,
                           const std::string& createdBy, std::int64_t now) {
  return createTask(db, {.tenantId = tenantId, .type = "同步账号", .createdBy = createdBy, .storeId = storeId}, now).id;
}

// Derives the task's status from its items and has to run after the item's own update, since it
// counts what is stored. A task that no longer exists ends it quietly, without using up a change
// number.
void rollUp(store::Db& db, const std::string& tenantId, const std::string& taskId, std::int64_t now) {
  auto st = query(db, "SELECT status, COUNT(*) FROM platform_task_items WHERE tenant_id = ? AND task_id = ? GROUP BY status",
                  tenantId, taskId);
  std::map<std::string, std::int64_t> n;
  std::int64_t all = 0;
  while (st.executeStep()) {
    n[st.getColumn(0).getString()] = st.getColumn(1).getInt64();
    all += st.getColumn(1).getInt64();
  }
  auto cur = query(db, "SELECT status FROM platform_tasks WHERE tenant_id = ? AND id = ?", tenantId, taskId);
  if (!cur.executeStep()) return;
  const std::string current = cur.getColumn(0).getString();
  std::string s = current;
  // Without items there is nothing to derive, and the current status is kept.
  if (all > 0) {
    // The order of the tests is the rule: a running item decides first, then a queued one, then a
    // waiting one. A task that had started stays running between two items instead of falling back
    // to queued. When all are over, canceled items count neither way: 2 succeeded and 1 canceled
    // is succeeded, 3 succeeded and 1 needing a person is partly failed, 1 failed and 1 canceled
    // is failed, and only canceled ones give canceled.
    const auto ok = n[kSucceeded], bad = n[kFailed] + n[kNeedsPerson];
    if (n[kRunning] > 0) s = kRunning;
    else if (n[kQueued] > 0) s = current == kRunning ? kRunning : kQueued;
    else if (n[kWaiting] > 0) s = kWaiting;
    else s = bad == 0 ? (ok > 0 ? kSucceeded : kCanceled) : ok == 0 ? kFailed : kPartlyFailed;
  }
  // COALESCE keeps the first finish time when a finished task is rolled up again. A task that goes
  // back to an open state loses it in the other branch, so its next end gets a new time.
  if (isEnd(s)) {
    exec(db,
         "UPDATE platform_tasks SET status = ?, finished_at = COALESCE(finished_at, ?), next_run_at = NULL WHERE "
         "tenant_id = ? AND id = ?",
         s, now, tenantId, taskId);
  } else {
    exec(db, "UPDATE platform_tasks SET status = ?, finished_at = NULL WHERE tenant_id = ? AND id = ?", s, tenantId, taskId);
  }
  // Runs even if the status stayed the same, because an item changed and readers that follow the
  // change number must notice.
  touch(db, tenantId, taskId);
}

// The item's step in the trail of task steps (its task, account, store and platform product).
void stepTrail(store::Db& db, const std::string& tenantId, const ItemKey& k, const std::string& status,
               const std::string& message) {
  // Read back from the tables, so the trail shows the external id and the failures as just saved.
  // An item that no longer exists leaves no trail record.
  auto st = query(db,
                  "SELECT t.code, t.type, i.number, i.external_id, i.channel_id, i.failures FROM platform_task_items i "
                  "JOIN platform_tasks t ON t.id = i.task_id WHERE i.tenant_id = ? AND i.task_id = ? AND i.store_id = ? AND "
                  "i.account_id = ?",
                  tenantId, k.taskId, k.storeId, k.accountId);
  if (!st.executeStep()) return;
  json failures = json::parse(st.getColumn(5).getString(), nullptr, false);
  const int attempts = failures.is_array() ? static_cast<int>(failures.size()) : 0;
  json detail = json::object();
  // The newest entry of the history. recordFailure saves it before it sets the state, so it
  // describes this very failure, with its texts already redacted.
  if (status == kFailed && attempts > 0) detail = failures.back();
  traffic::trail(db, {.kind = "task-steps", .tenantId = tenantId, .storeId = k.storeId, .platform = st.getColumn(4).getString(),
                      .event = status, .result = status == kFailed ? "failure" : "success", .message = message,
                      .taskCode = st.getColumn(0).getString(), .accountNumber = st.getColumn(2).getString(),
                      .productId = st.getColumn(3).getString(), .taskType = st.getColumn(1).getString(),
                      .attempt = attempts + 1, .detail = detail.empty() ? json(nullptr) : detail});
}

// The one path for an item's state: update the item, roll up its task, then write the trail. The
// raw message may be passed in, as it is redacted here for both the row and the trail.
void setItemState(store::Db& db, const std::string& tenantId, const ItemKey& k, const std::string& status,
                  const std::string& message, std::int64_t now, const std::string& externalId) {
  // An empty external id keeps the stored one, so a later step that does not know the id cannot
  // erase it. That is why it is bound twice, once for the test and once for the value.
  exec(db,
       "UPDATE platform_task_items SET status = ?, message = ?, external_id = CASE WHEN ? <> '' THEN ? ELSE external_id "
       "END, updated_at = ? WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND account_id = ?",
       status, redact(message), externalId, externalId, now, tenantId, k.taskId, k.storeId, k.accountId);
  addKey(db, tenantId, k.taskId, externalId);
  rollUp(db, tenantId, k.taskId, now);
  stepTrail(db, tenantId, k, status, redact(message));
}

// Appends one entry to the item's history and then marks the item failed. Both writes belong in
// one transaction, so that the state and its history agree.
void recordFailure(store::Db& db, const std::string& tenantId, const ItemKey& k, const Failure& f, std::int64_t now) {
  auto st = query(db,
                  "SELECT failures FROM platform_task_items WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND "
                  "account_id = ?",
                  tenantId, k.taskId, k.storeId, k.accountId);
  if (!st.executeStep()) throw http::notFound("任务明细不存在");
  json list = json::parse(st.getColumn(0).getString(), nullptr, false);
  // A history that cannot be read as a list is started afresh, so a damaged value does not block
  // recording the new failure.
  if (!list.is_array()) list = json::array();
  // Numbered from the length of the list: after two earlier failures this is attempt 3. Message,
  // request and response are redacted before they are stored; a failure without an HTTP status
  // stores null.
  json entry = {{"attempt", list.size() + 1},
                {"step", f.step},
                {"at", util::isoTime(now)},
                {"message", redact(f.message)},
                {"request", redact(f.request)},
                {"httpStatus", f.httpStatus ? json(*f.httpStatus) : json(nullptr)},
                {"response", redact(f.response)}};
  list.push_back(std::move(entry));
  exec(db,
       "UPDATE platform_task_items SET failures = ? WHERE tenant_id = ? AND task_id = ? AND store_id = ? AND "
       "account_id = ?",
       list.dump(), tenantId, k.taskId, k.storeId, k.accountId);
  // The plain message is right here, because setItemState redacts it itself.
  setItemState(db, tenantId, k, kFailed, f.message, now);
}

// Writes only the fields that are set in the change and leaves the others as they are. However
// many are set, the single touch() at the end makes it one version step and one change number.
void changeTask(store::Db& db, const std::string& tenantId, const std::string& taskId, const TaskChange& c,
                std::int64_t now) {
  // Comes before the other fields because an end state clears the progress and the next run;
  // values given in the same change are written afterwards and stand. Unlike rollUp, an end state
  // here overwrites an earlier finish time.
  if (c.status) {
    if (isEnd(*c.status))
      exec(db,
           "UPDATE platform_tasks SET status = ?, finished_at = ?, progress = '', next_run_at = NULL WHERE tenant_id = ? "
           "AND id = ?",
           *c.status, now, tenantId, taskId);
    else
      exec(db, "UPDATE platform_tasks SET status = ?, finished_at = NULL WHERE tenant_id = ? AND id = ?", *c.status,
           tenantId, taskId);
  }
  if (c.error) exec(db, "UPDATE platform_tasks SET error = ? WHERE tenant_id = ? AND id = ?", redact(*c.error), tenantId, taskId);
  // An unset summary keeps the old one, while a JSON null clears it to an empty text. Progress
  // follows the same rule.
  if (c.summary)
    exec(db, "UPDATE platform_tasks SET summary = ? WHERE tenant_id = ? AND id = ?",
         c.summary->is_null() ? std::string() : c.summary->dump(), tenantId, taskId);
  if (c.progress)
    exec(db, "UPDATE platform_tasks SET progress = ? WHERE tenant_id = ? AND id = ?",
         c.progress->is_null() ? std::string() : c.progress->dump(), tenantId, taskId);
  if (c.unmatched) exec(db, "UPDATE platform_tasks SET unmatched = ? WHERE tenant_id = ? AND id = ?", c.unmatched->dump(), tenantId, taskId);
  if (c.nextRunAt) exec(db, "UPDATE platform_tasks SET next_run_at = ? WHERE tenant_id = ? AND id = ?", *c.nextRunAt, tenantId, taskId);
  touch(db, tenantId, taskId);
}

namespace {

// Matches a name that contains one of these words anywhere, such as "accessToken" or
// "x_session_id". It is built into three patterns, so its group has to stay non-capturing: a
// capturing one would shift $1, $2 and \1 in redact().
const char* kSecretKey = R"([A-Za-z0-9_.-]*(?:password|passwd|pwd|passcode|token|cookie|secret|credential|session|sid|auth|ticket|apikey|api_key)[A-Za-z0-9_.-]*)";

// Anchored at both ends so that the whole key is judged. The pattern is compiled once, as building
// a regex for each key would be slow.
bool secretKey(const std::string& key) {
  static const std::regex re(std::string("^") + kSecretKey + "$", std::regex::icase);
  return std::regex_match(key, re);
}

// Walks the document in place. Anything under a secret key becomes "***" whatever its type, so a
// nested object or list is replaced as a whole and not searched further.
void redactJson(json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (secretKey(it.key()) && !it.value().is_null() && !it.value().is_object() && !it.value().is_array()) it.value() = "***";
      else if (secretKey(it.key())) it.value() = "***";
      else redactJson(it.value());
    }
  } else if (j.is_array()) {
    for (auto& v : j) redactJson(v);
  } else if (j.is_string()) {
    // A text value may itself hold JSON, headers or a command, so it goes through redact() again.
    // The recursion ends because JSON held in a string is shorter than the document around it.
    const std::string s = j.get<std::string>();
    const std::string r = redact(s);
    if (r != s) j = r;
  }
}

}  // namespace

// Hides secrets in free text or JSON. Text that starts with a brace or bracket and parses is
// cleaned by key and written out again, so its spacing may change even when nothing was hidden. If
// it does not parse, such as a body cut off halfway, it goes through the text patterns below.
std::string redact(const std::string& text) {
  if (text.empty()) return text;
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && (text[first] == '{' || text[first] == '[')) {
    json j = json::parse(text, nullptr, false);
    if (!j.is_discarded()) {
      redactJson(j);
      return j.dump();
    }
  }
  // Takes a header's value up to the end of the line or the next quote, at a line start or after
  // curl's -H. "Cookie: a=1; b=2" becomes "Cookie: ***", so cookies with harmless names are hidden
  // as well.
  static const std::regex header(R"((^|[\r\n]|-H\s*['"]?)\s*((?:set-)?cookie|authorization|proxy-authorization|x-[a-z0-9-]*(?:token|auth|session)[a-z0-9-]*)\s*:\s*[^\r\n'"]*)",
                                 std::regex::icase);
  // The cookie option of a curl command, with its value quoted or bare.
  static const std::regex curlCookie(R"((\s(?:-b|--cookie)\s+)('[^']*'|"[^"]*"|\S+))", std::regex::icase);
  // Secret keys in JSON-like text that did not parse. \1 requires the same quote on both sides of
  // the key; the value may be quoted or bare, and the result is always in double quotes.
  static const std::regex quoted(std::string(R"(("|')()") + kSecretKey + R"()\1\s*:\s*("(?:[^"\\]|\\.)*"|'[^']*'|[^,}\s]+))",
                                 std::regex::icase);
  // Form and query pairs: "token=abc&page=2" becomes "token=***&page=2". The character before the
  // key must not belong to a name, so the key is matched from its beginning.
  static const std::regex pair(std::string(R"((^|[^A-Za-z0-9_.-])()") + kSecretKey + R"()\s*=\s*([^&;\s,'"]+))",
                               std::regex::icase);
  static const std::regex bearer(R"(\b(bearer|basic)\s+[A-Za-z0-9._~+/=-]+)", std::regex::icase);
  // Headers go first, while their values are still whole: "Authorization: Basic abc" is hidden
  // entirely in one step. The last pattern then catches bearer and basic credentials that stand
  // outside a header.
  std::string out = std::regex_replace(text, header, "$1$2: ***");
  out = std::regex_replace(out, curlCookie, "$1***");
  out = std::regex_replace(out, quoted, "$1$2$1: \"***\"");
  out = std::regex_replace(out, pair, "$1$2=***");
  out = std::regex_replace(out, bearer, "$1 ***");
  return out;
}

}  // namespace qc::tasks
