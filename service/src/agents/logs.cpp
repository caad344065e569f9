/*
 * Takes in log entries from a tenant's login machine, stores each upload as a file of JSON lines
 * plus an index row in agent_log_files, and lets platform users list, search and read them.
 * uploadLog accepts entries only while the tenant's machine is online and its log_upload_until
 * lies ahead; the switch routes set and clear that time. Readers go through the index row, so
 * bytes are written before the row and removed after it. The test route and a periodic job feed
 * uploadLog, while the seed writes its own back-dated files and rows.
 */
#include "agents/logs.h"

#include <algorithm>

#include "tasks/tasks.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::agents {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace body = http::body;

namespace {

// kView guards the routes that read; kManage guards the two that turn uploading on and off.
const char* kView = "platform.tasks.view";
const char* kManage = "platform.tasks.manage";

// Writing, reading and deleting all build their paths from this, and the index rows hold only the
// bare file name, so changing the prefix would cut existing rows off from their bytes.
std::string folderOf(const std::string& tenantId) { return "agent-logs/" + tenantId; }

// The result is stored as plain text in log_upload_by, so a later change of name does not alter
// who is shown as having switched uploading on.
std::string whoOf(const Call& c) {
  const auto& p = c.principal();
  return p.displayName.empty() ? p.username : p.displayName;
}

// A tenant with deleted_at set counts as missing, so its logs and switch can't be reached through
// the routes.
bool tenantExists(store::Db& db, const std::string& tenantId) {
  auto st = query(db, "SELECT 1 FROM tenants WHERE id = ? AND deleted_at IS NULL", tenantId);
  return st.executeStep();
}

// The limit is in bytes, not characters. After a cut it drops trailing continuation bytes and then
// their lead byte: "abc中" is 6 bytes, and with max 4 the leftover first byte of 中 is removed,
// giving "abc". A broken sequence would make dump() throw when the entry is written, so the result
// may be a little shorter than max.
std::string cut(std::string s, std::size_t max) {
  if (s.size() <= max) return s;
  s.resize(max);
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();  // no half character
  if (!s.empty() && (static_cast<unsigned char>(s.back()) & 0x80)) s.pop_back();
  return s;
}

// Redaction runs before the cut, so a secret that straddles the limit is seen whole and not as a
// fragment. A missing or non-string field becomes "".
std::string text(const json& e, const char* field, std::size_t max) {
  return e.contains(field) && e[field].is_string() ? cut(tasks::redact(e[field].get<std::string>()), max) : std::string();
}

// An entry as it is stored: known fields only, secrets replaced by "***" wherever they appear.
json cleanEntry(const json& e, const std::string& device, std::int64_t nowMs) {
  if (!e.is_object()) throw http::invalidField("entries", "日志条目格式不正确");
  std::string level = e.value("level", "info");
  // An unknown level is stored as info; it doesn't reject the entry.
  if (level != "error" && level != "warn" && level != "info") level = "info";
  json fields = json::object();
  if (e.contains("fields") && e["fields"].is_object()) {
    // The object is redacted as text and parsed again with exceptions off. If the replacement
    // leaves invalid JSON, the result is not an object and fields stays empty, so the unredacted
    // values are never used as a fallback.
    json redacted = json::parse(tasks::redact(e["fields"].dump()), nullptr, false);
    // Values that are not strings are stored as their JSON text, so 3 becomes "3". Keys that share
    // their first 100 bytes end up as one, with the later value kept.
    if (redacted.is_object())
      for (auto it = redacted.begin(); it != redacted.end(); ++it)
        fields[cut(it.key(), 100)] = it->is_string() ? cut(it->get<std::string>(), 2000) : cut(it->dump(), 2000);
  }
  // The time is in milliseconds; an entry without an integer "at" takes the caller's time.
  return {{"id", util::randomHex(6)},
          {"at", e.contains("at") && e["at"].is_number_integer() ? e["at"].get<std::int64_t>() : nowMs},
          {"level", level},
          {"source", text(e, "source", 100)},
          {"message", text(e, "message", 2000)},
          {"detail", text(e, "detail", 8000)},
          {"code", text(e, "code", 100)},
          {"deviceName", device},
          {"fields", fields}};
}

// The defaults describe a tenant without a row. uploading means that the switch is on and has not
// run out, not that a transfer is under way.
struct Machine {
  bool known = false, online = false, uploading = false;
  std::string device;
};

Machine machineOf(store::Db& db, const std::string& tenantId, std::int64_t now) {
  Machine m;
  auto st = query(db, "SELECT online, device_name, log_upload_until FROM login_machines WHERE scope = ?", tenantId);
  if (!st.executeStep()) return m;
  m.known = true;
  m.online = st.getColumn(0).getInt64() != 0;
  m.device = st.getColumn(1).getString();
  // Strictly later than now, the complement of the <= in switchOffDue. An expired switch therefore
  // stops uploads at once, without waiting for the job to clear it.
  m.uploading = !st.getColumn(2).isNull() && st.getColumn(2).getInt64() > now;
  return m;
}

// A file missing from the store gives an empty list. Lines that don't parse or aren't objects are
// skipped, so one damaged line doesn't hide the rest.
std::vector<json> readEntries(app::App& app, const std::string& tenantId, const std::string& file) {
  std::vector<json> out;
  auto bytes = app.files().get(folderOf(tenantId) + "/" + file);
  if (!bytes) return out;
  std::size_t pos = 0;
  while (pos < bytes->size()) {
    auto nl = bytes->find('\n', pos);
    // A last line without a newline is read up to the end. For "{}\n{}", 5 bytes long, the first
    // newline is at 2 and pos becomes 3; then nl is set to 5 and pos to 6, which ends the loop.
    if (nl == std::string::npos) nl = bytes->size();
    json e = json::parse(bytes->substr(pos, nl - pos), nullptr, false);
    if (e.is_object()) out.push_back(std::move(e));
    pos = nl + 1;
  }
  return out;
}

// The tenant's live files, newest first: only these names may be read.
json listFiles(store::Db& db, const std::string& tenantId, std::int64_t now) {
  // The age limit is the same as in logFile and the exact complement of the one in expireFiles, so
  // a file disappears from the list when it expires, even before the job has deleted it. Change
  // the three together.
  json items = json::array();
  auto st = query(db,
                  "SELECT file, uploaded_at, device_name, from_ms, to_ms, entry_count, size_bytes FROM agent_log_files "
                  "WHERE tenant_id = ? AND uploaded_at > ? ORDER BY uploaded_at DESC, file DESC",
                  tenantId, now - kLogKeepSeconds);
  // from_ms and to_ms are in milliseconds while isoTime takes seconds, unlike uploaded_at, which
  // is already in seconds.
  auto ms = [](const store::Column& c) { return c.isNull() ? json(nullptr) : json(util::isoTime(c.getInt64() / 1000)); };
  while (st.executeStep())
    items.push_back({{"file", st.getColumn(0).getString()},
                     {"uploadedAt", util::isoTime(st.getColumn(1).getInt64())},
                     {"deviceName", st.getColumn(2).getString()},
                     {"from", ms(st.getColumn(3))},
                     {"to", ms(st.getColumn(4))},
                     {"count", st.getColumn(5).getInt64()},
                     {"size", st.getColumn(6).getInt64()}});
  return items;
}

// Only ASCII letters change; the bytes of Chinese text pass through untouched, so the UTF-8 stays
// whole.
std::string lower(std::string s) {
  for (char& ch : s) ch = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
  return s;
}

// The term must already be lower case, since only the entry's text is folded here. An empty term
// would match every entry; logFiles returns before that can happen.
bool matches(const json& e, const std::string& term) {
  for (const char* f : {"code", "message", "detail"})
    if (lower(e.value(f, "")).find(term) != std::string::npos) return true;
  return false;
}

// The handlers for a single tenant call this first, so an unknown tenant gives a not-found answer
// before anything is read, changed or audited.
std::string tenantOf(Call& c) {
  const std::string t = c.param("tenantId");
  if (!c.app().db().read([&](store::Db& db) { return tenantExists(db, t); })) throw http::notFound("租户不存在");
  return t;
}

Response logFiles(Call& c) {
  const std::string tenant = tenantOf(c);
  const auto now = c.app().clock().now();
  json files = c.app().db().read([&](store::Db& db) { return listFiles(db, tenant, now); });
  std::string term = c.query("code").value_or("");
  // For an all-blank term the first erase empties the string; the second then gets npos + 1, which
  // wraps to 0, and erases nothing more.
  term.erase(0, term.find_first_not_of(" \t"));
  term.erase(term.find_last_not_of(" \t") + 1);
  // Without a term the answer has no "matches" key, and no file is opened.
  if (term.empty()) return Response::ok({{"items", files}});
  if (term.size() > 100) throw http::invalidField("code", "搜索内容最多 100 个字符");
  term = lower(term);
  struct Hit {
    std::int64_t at;
    json match;
  };
  std::vector<Hit> hits;
  json narrowed = json::array();
  // Each search reads all the tenant's live files in full, as the index holds no entry text.
  for (auto& f : files) {
    bool any = false;
    for (auto& e : readEntries(c.app(), tenant, f["file"].get<std::string>()))
      if (matches(e, term)) {
        any = true;
        hits.push_back(Hit{e.value("at", std::int64_t(0)), json{{"file", f["file"]}, {"entry", e}}});
      }
    // A file is listed if any entry matched, even when its hits fall beyond kSearchLimit below.
    if (any) narrowed.push_back(f);
  }
  // Files were visited newest first, and the stable sort keeps that order, then line order, among
  // hits with equal times. Sorting has to come before the limit so that the newest hits are the
  // ones kept.
  std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.at > b.at; });
  json out = json::array();
  for (std::size_t i = 0; i < hits.size() && i < kSearchLimit; ++i) out.push_back(std::move(hits[i].match));
  return Response::ok({{"items", narrowed}, {"matches", out}});
}

Response logFile(Call& c) {
  const std::string tenant = tenantOf(c), file = c.param("file");
  const auto now = c.app().clock().now();
  // The name must be one of this tenant's own live files: nothing else reaches the file store.
  const bool listed = c.app().db().read([&](store::Db& db) {
    return query(db, "SELECT 1 FROM agent_log_files WHERE tenant_id = ? AND file = ? AND uploaded_at > ?", tenant, file,
                 now - kLogKeepSeconds)
        .executeStep();
  });
  // An unknown name, an expired file and another tenant's file all get the same answer.
  if (!listed) throw http::notFound("日志文件不存在或已过期");
  json items = json::array();
  for (auto& e : readEntries(c.app(), tenant, file)) items.push_back(std::move(e));
  return Response::ok({{"items", items}});
}

Response switchOn(Call& c) {
  const std::string tenant = tenantOf(c);
  const json& b = body::object(c.body());
  // The new end time replaces the old one and does not add to it: 10 minutes switched on at second
  // 1000 ends at 1600, and 20 minutes requested at 1300 moves the end to 2500.
  const auto minutes = body::integer(b, "minutes");
  if (minutes != 10 && minutes != 20 && minutes != 30 && minutes != 40)
    throw http::invalidField("minutes", "上报时长只能是 10、20、30 或 40 分钟");
  const auto until = c.app().clock().now() + minutes * 60;
  const std::string who = whoOf(c);
  c.app().db().write([&](store::Db& db) {
    // A machine that never came online keeps a row without a check-in, so it still reads as never seen.
    exec(db,
         "INSERT INTO login_machines (scope, log_upload_until, log_upload_by) VALUES (?, ?, ?) ON CONFLICT(scope) DO "
         "UPDATE SET log_upload_until = excluded.log_upload_until, log_upload_by = excluded.log_upload_by",
         tenant, until, who);
  });
  // Audited after the write, so a failed write leaves no entry claiming that uploading was
  // switched on.
  c.audit("tenant-agent.log-upload.on", tenant, {{"minutes", minutes}, {"until", util::isoTime(until)}});
  return Response::noContent();
}

// Can be repeated: with no row, or with uploading already off, the tenant's state stays the same
// and the call still succeeds and is audited.
Response switchOff(Call& c) {
  const std::string tenant = tenantOf(c);
  c.app().db().write([&](store::Db& db) {
    exec(db, "UPDATE login_machines SET log_upload_until = NULL, log_upload_by = '' WHERE scope = ?", tenant);
  });
  c.audit("tenant-agent.log-upload.off", tenant);
  return Response::noContent();
}

Response machines(Call& c) {
  const auto now = c.app().clock().now();
  return Response::ok(c.app().db().read([&](store::Db& db) {
    json items = json::array();
    bool required = false;
    // The left join keeps tenants without a machine row; their m. columns come back null, which is
    // why these are tested before use.
    auto st = query(db,
                    "SELECT t.id, t.name, m.online, m.device_name, m.user_name, m.checked_in_at, m.last_seen_at, "
                    "m.required, m.log_upload_until, m.log_upload_by FROM tenants t LEFT JOIN login_machines m ON "
                    "m.scope = t.id WHERE t.deleted_at IS NULL ORDER BY t.code, t.id");
    while (st.executeStep()) {
      json row = {{"tenantId", st.getColumn(0).getString()}, {"tenantName", st.getColumn(1).getString()},
                  {"agent", nullptr}, {"logUpload", nullptr}};
      // One flag for the whole answer: a single listed tenant whose machine is required sets it.
      if (!st.getColumn(7).isNull() && st.getColumn(7).getInt64() != 0) required = true;
      // A null check-in covers both a tenant without a row and a row that exists only because
      // switchOn created it, so agent stays null in both cases.
      if (!st.getColumn(5).isNull())
        row["agent"] = {{"online", st.getColumn(2).getInt64() != 0},
                        {"deviceName", st.getColumn(3).getString()},
                        {"userName", st.getColumn(4).getString()},
                        {"lastSeenAt", st.getColumn(6).isNull() ? json(nullptr) : json(util::isoTime(st.getColumn(6).getInt64()))}};
      // Compared with the clock here as well, so a switch that has run out is not shown while it
      // waits for the job. It is reported even when agent is null.
      if (!st.getColumn(8).isNull() && st.getColumn(8).getInt64() > now)
        row["logUpload"] = {{"until", util::isoTime(st.getColumn(8).getInt64())}, {"enabledBy", st.getColumn(9).getString()}};
      items.push_back(std::move(row));
    }
    return json{{"items", items}, {"required", required}};
  }));
}

// Switches whose time came go off; files past their 7 days go, from the table first so no reader
// is handed a name whose bytes are about to vanish.
void switchOffDue(app::JobRun& r) {
  r.app.db().write([&](store::Db& db) {
    // Rows with uploading off hold NULL, which never satisfies <=, so they are not touched.
    exec(db, "UPDATE login_machines SET log_upload_until = NULL, log_upload_by = '' WHERE log_upload_until <= ?", r.now);
  });
}

void expireFiles(app::JobRun& r) {
  std::vector<std::pair<std::string, std::string>> gone;
  r.app.db().write([&](store::Db& db) {
    // The names are collected before the DELETE and with the same cutoff, since afterwards nothing
    // would tell which files to remove from the store.
    auto st = query(db, "SELECT tenant_id, file FROM agent_log_files WHERE uploaded_at <= ?", r.now - kLogKeepSeconds);
    while (st.executeStep()) gone.emplace_back(st.getColumn(0).getString(), st.getColumn(1).getString());
    exec(db, "DELETE FROM agent_log_files WHERE uploaded_at <= ?", r.now - kLogKeepSeconds);
  });
  for (auto& [t, f] : gone) r.app.files().remove(folderOf(t) + "/" + f);
}

// What a machine logs while it works: entries naming the tenant's recent task codes.
json sampleEntries(store::Db& db, const std::string& tenantId, std::int64_t fromMs, int n) {
  std::vector<std::string> codes;
  auto st = query(db, "SELECT code FROM platform_tasks WHERE tenant_id = ? ORDER BY created_at DESC LIMIT 5", tenantId);
  while (st.executeStep()) codes.push_back(st.getColumn(0).getString());
  // A tenant without tasks gets one blank code, which also keeps the modulo below from dividing by
  // zero.
  if (codes.empty()) codes.push_back("");
  static const char* kinds[][3] = {{"info", "task", "开始执行任务"},
                                   {"info", "pangxie", "店铺会话有效，提交商品"},
                                   {"warn", "pangxie", "平台响应较慢，稍后重试"},
                                   {"error", "panzhi", "平台返回失败：商品信息不完整"},
                                   {"info", "task", "任务明细已回写"}};
  json out = json::array();
  for (int i = 0; i < n; ++i) {
    // Kinds and codes cycle independently. With five codes, i = 7 takes kind 2, code 2 and attempt
    // 2, at fromMs + 49000.
    const auto& k = kinds[i % 5];
    const std::string code = codes[std::size_t(i) % codes.size()];
    out.push_back({{"at", fromMs + i * 7000},
                   {"level", k[0]},
                   {"source", k[1]},
                   {"message", k[2]},
                   {"detail", std::string(k[0]) == "error" ? "HTTP 400 · 缺少必填属性" : ""},
                   {"code", code},
                   {"fields", {{"attempt", std::to_string(i / 5 + 1)}, {"storeId", "st_xh_px"}}}});
  }
  return out;
}

// Leaves out the platform's row and applies the same online and time conditions as uploadLog,
// which checks them again for each tenant.
std::vector<std::string> uploadingTenants(store::Db& db, std::int64_t now) {
  std::vector<std::string> out;
  auto st = query(db, "SELECT scope FROM login_machines WHERE scope <> '' AND online <> 0 AND log_upload_until > ?", now);
  while (st.executeStep()) out.push_back(st.getColumn(0).getString());
  return out;
}

// Test control: { tenantId, entries: [...] }, the machine's upload now.
Response testUpload(Call& c) {
  const json& b = body::object(c.body());
  const std::string tenant = body::str(b, "tenantId");
  // Missing entries become an empty array, which uploadLog rejects, so the caller gets the usual
  // error about entries. The switch and online checks apply here too.
  json entries = b.contains("entries") ? b["entries"] : json::array();
  return Response::created({{"file", uploadLog(c.app(), tenant, entries)}});
}

void seedLogs(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  // A company whose machine went away yesterday; 清风 never had one.
  exec(db,
       "INSERT INTO login_machines (scope, online, device_name, user_name, version, checked_in_at, last_seen_at, required) "
       "VALUES ('t_haoyue', 0, '皓月-办公室电脑', '皓月运营', '1.8.0', ?, ?, 1) ON CONFLICT(scope) DO NOTHING",
       now - 3 * 86400, now - 86400);
  // A plain UPDATE: it takes effect only if the tenant's row is already there, so the machines
  // have to be seeded first.
  exec(db, "UPDATE login_machines SET log_upload_until = ?, log_upload_by = '平台管理员' WHERE scope = 't_xinghe'", now + 30 * 60);
  // Files over several days, written as the machine would have.
  const int ages[] = {5 * 86400, 3 * 86400, 86400, 2 * 3600};
  int i = 0;
  for (int age : ages) {
    // A running number takes the place of the random suffix, so seeding again on the same date
    // gives the same names and the INSERT below leaves the existing rows alone.
    const std::string file = "login-" + util::isoTime(now - age).substr(0, 10) + "-" + std::to_string(++i) + ".ndjson";
    std::string bytes;
    std::int64_t from = 0, to = 0;
    // Twelve entries 7 seconds apart span 77 seconds, so starting 600 seconds before the upload
    // time puts the last one 523 seconds before it.
    json entries = sampleEntries(db, "t_xinghe", (now - age - 600) * 1000, 12);
    for (auto& e : entries) {
      json clean = cleanEntry(e, "演示登录机", 0);
      // Zero stands for "no entry yet", which works because the sample times are never 0.
      from = from ? std::min(from, clean["at"].get<std::int64_t>()) : clean["at"].get<std::int64_t>();
      to = std::max(to, clean["at"].get<std::int64_t>());
      bytes += clean.dump() + "\n";
    }
    ctx.app().files().put(folderOf("t_xinghe") + "/" + file, bytes);
    exec(db,
         "INSERT INTO agent_log_files (tenant_id, file, uploaded_at, device_name, from_ms, to_ms, entry_count, "
         "size_bytes) VALUES ('t_xinghe', ?, ?, '演示登录机', ?, ?, ?, ?) ON CONFLICT DO NOTHING",
         file, now - age, from, to, std::int64_t(entries.size()), std::int64_t(bytes.size()));
  }
}

}  // namespace

// Returns the new file's name. The switch is tested before the online state, so a tenant without a
// machine row, or with both off, gets LOG_UPLOAD_OFF.
std::string uploadLog(app::App& app, const std::string& tenantId, const json& entries) {
  if (!entries.is_array() || entries.empty()) throw http::invalidField("entries", "请提供日志条目");
  if (entries.size() > 5000) throw http::invalidField("entries", "一次最多上传 5000 条日志");
  const auto now = app.clock().now();
  const Machine m = app.db().read([&](store::Db& db) { return machineOf(db, tenantId, now); });
  if (!m.uploading) throw http::conflict("LOG_UPLOAD_OFF", "该租户未开启日志上报");
  if (!m.online) throw http::conflict("AGENT_OFFLINE", "登录机不在线，无法上传日志");
  std::string bytes;
  std::int64_t from = 0, to = 0;
  for (auto& e : entries) {
    // A malformed entry throws here, before anything is stored, so an upload is taken whole or not
    // at all.
    json clean = cleanEntry(e, m.device, app.clock().nowMillis());
    const auto at = clean["at"].get<std::int64_t>();
    // Empty bytes mark the first entry, so a real time of 0 is not mistaken for "unset". Times
    // 500, 300 and 900 give from 300 and to 900; the entries need not be in order.
    from = bytes.empty() ? at : std::min(from, at);
    to = bytes.empty() ? at : std::max(to, at);
    bytes += clean.dump() + "\n";
  }
  // The first ten characters of the ISO time are the date; the random suffix keeps several uploads
  // on one day apart, as the primary key is tenant plus file.
  const std::string file = "login-" + util::isoTime(now).substr(0, 10) + "-" + util::randomHex(4) + ".ndjson";
  app.files().put(folderOf(tenantId) + "/" + file, bytes);
  try {
    app.db().write([&](store::Db& db) {
      exec(db,
           "INSERT INTO agent_log_files (tenant_id, file, uploaded_at, device_name, from_ms, to_ms, entry_count, "
           "size_bytes) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
           tenantId, file, now, m.device, from, to, std::int64_t(entries.size()), std::int64_t(bytes.size()));
    });
  } catch (...) {
    // Without its row the file could be neither listed nor expired, so it is removed again before
    // the error goes on to the caller.
    app.files().remove(folderOf(tenantId) + "/" + file);
    throw;
  }
  return file;
}

app::Module logsModule() {
  app::Module m;
  m.name = "agent_logs";
  m.migrations = [](store::Migrations& mig) {
    // log_upload_by needs its default: SQLite refuses to add a NOT NULL column without one, and
    // switchOn's rows for unseen machines rely on the defaults of the columns they leave out.
    mig.add("agent_logs", 1, R"SQL(
ALTER TABLE login_machines ADD COLUMN log_upload_until INTEGER;
ALTER TABLE login_machines ADD COLUMN log_upload_by TEXT NOT NULL DEFAULT '';
CREATE TABLE agent_log_files (   -- the bytes live in the file store under agent-logs/<tenant>/<file>
  tenant_id TEXT NOT NULL,
  file TEXT NOT NULL,
  uploaded_at INTEGER NOT NULL,
  device_name TEXT NOT NULL DEFAULT '',
  from_ms INTEGER,
  to_ms INTEGER,
  entry_count INTEGER NOT NULL DEFAULT 0,
  size_bytes INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (tenant_id, file)
);
CREATE INDEX agent_log_files_uploaded ON agent_log_files (uploaded_at);
)SQL");
  };
  m.routes = [](app::Api& api) {
    const auto P = app::Workspace::Platform;
    api.get("/saas/tenant-tasks/agents", {.permission = kView, .workspace = P}, machines);
    api.post("/saas/tenant-tasks/{tenantId}/log-upload", {.permission = kManage, .workspace = P}, switchOn);
    api.del("/saas/tenant-tasks/{tenantId}/log-upload", {.permission = kManage, .workspace = P}, switchOff);
    api.get("/saas/tenant-tasks/{tenantId}/logs", {.permission = kView, .workspace = P}, logFiles);
    api.get("/saas/tenant-tasks/{tenantId}/logs/{file}", {.permission = kView, .workspace = P}, logFile);
  };
  m.jobs = [](app::Jobs& jobs) {
    jobs.every("agent-log-switch", 30, switchOffDue);
    jobs.every("agent-log-expiry", 3600, expireFiles);
    // The simulated machine uploads what it logged every few minutes (the test control does it on demand).
    jobs.every("agent-log-upload", 180, [](app::JobRun& r) {
      // With the test control on, the job adds no files of its own, so uploads come only from
      // explicit calls.
      if (r.app.config().testControl) return;
      const auto tenants = r.app.db().read([&](store::Db& db) { return uploadingTenants(db, r.now); });
      for (auto& t : tenants) {
        // Eight entries from 170 seconds ago run to 121 seconds ago. The next run, 180 seconds
        // later, starts after them, so successive uploads don't overlap.
        json entries = r.app.db().read([&](store::Db& db) { return sampleEntries(db, t, (r.now - 170) * 1000, 8); });
        // Caught per tenant, so one refusal doesn't keep the remaining tenants from uploading.
        // Errors of other types still leave the job.
        try {
          uploadLog(r.app, t, entries);
        } catch (const http::ApiError&) {
          // switched off or gone offline in between: nothing to upload
        }
      }
    });
  };
  m.seed = seedLogs;
  m.testRoutes = [](app::Api& api) { api.post("/login-machine/upload", {.auth = false}, testUpload); };
  return m;
}

}  // namespace qc::agents
