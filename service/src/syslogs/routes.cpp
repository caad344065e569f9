// The operator's system logs: the operation log, slow requests and statements with their handling,
// re-tests and deletes, and the per-endpoint request statistics.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/pipeline.h"
#include "http/server.h"
#include "syslogs/filters.h"
#include "syslogs/queue.h"
#include "syslogs/syslogs.h"
#include "util/encoding.h"

namespace qc::syslogs {

// Answers the operator's log pages from the database and hands the app the hooks for collecting,
// clean-up and routing through module(). A list handler turns query parameters into a Where, then
// counts and reads one page under the same conditions. The two slow logs share one table and one
// set of handlers, told apart by a SlowKind. Handlers that show queued data flush the LogQueue
// first, because records reach the tables in batches. A re-test loads its record, runs it outside
// that read, and stores the outcome in a separate write.
void startCollecting(app::App& app);
void afterWritten(app::App& app, const app::AnsweredCall& call, double ms);
void retention(app::JobRun& run);

namespace {

using app::Call;
using http::json;
using store::exec;
using store::query;

// What separates the two slow logs. `kind` is at once the value stored in slow_logs, the URL
// segment, the prefix of the audit actions and the name under which the queue counts drops, so
// changing it would cut off the rows already saved.
struct SlowKind {
  std::string kind, view, manage, title;
};
const SlowKind kRequests{"slow-requests", "platform.slow-requests.view", "platform.slow-requests.manage", "慢接口"};
const SlowKind kSql{"slow-sql", "platform.slow-sql.view", "platform.slow-sql.manage", "慢 SQL"};

// `from` has to begin with a space, as it is joined straight onto COUNT(*). A COUNT without GROUP
// BY yields one row even for an empty table, so the step's result needs no check.
std::int64_t count(store::Db& db, const std::string& from, const Where& w) {
  auto st = query(db, "SELECT COUNT(*)" + from + w.sql());
  w.bind(st);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

// The page goes into the SQL as plain numbers, so it adds no placeholders and the Where can bind
// its values without regard to it.
std::string limit(const store::Page& p) {
  return " LIMIT " + std::to_string(p.pageSize) + " OFFSET " + std::to_string(p.offset());
}

http::Response operations(Call& c) {
  const auto page = c.page(20, 100);
  Where w;
  // The value is given twice because the clause has two placeholders; Where keeps values in the
  // order of their question marks. The ESCAPE character has to agree with the one Where::like
  // uses.
  if (auto v = text(c, "keyword"))
    w.add("(action LIKE ? ESCAPE '\\' OR target LIKE ? ESCAPE '\\')", {Where::like(*v), Where::like(*v)});
  if (auto v = text(c, "operatorId")) w.add("user_id = ?", {*v});
  if (auto v = text(c, "tenantId")) w.add("tenant_id = ?", {*v});
  if (auto v = instantMs(c, "from", "开始时间")) w.add("at_ms >= ?", {*v});
  if (auto v = instantMs(c, "to", "结束时间")) w.add("at_ms <= ?", {*v});
  // The total and the page come from one read call and the same Where, which is bound anew for
  // each of the two statements.
  return c.app().db().read([&](store::Db& db) {
    const std::int64_t total = count(db, " FROM operation_log", w);
    // Several operations can share a millisecond; the id as second sort key keeps their order
    // fixed, so a row does not jump between pages. The column order is what the getColumn numbers
    // below rely on.
    auto st = query(db, "SELECT id, at_ms, workspace, user_id, tenant_id, action, target, status FROM operation_log" +
                            w.sql() + " ORDER BY at_ms DESC, id DESC" + limit(page));
    w.bind(st);
    json items = json::array();
    while (st.executeStep()) {
      const std::string target = st.getColumn(6).getString();
      items.push_back({{"id", st.getColumn(0).getString()},
                       {"createdAt", isoMillis(st.getColumn(1).getInt64())},
                       {"source", st.getColumn(2).getString() == "platform" ? "platform" : "tenant"},
                       {"operatorId", st.getColumn(3).getString()},
                       {"tenantId", st.getColumn(4).getString()},
                       {"action", st.getColumn(5).getString() + (target.empty() ? "" : " " + target)},
                       {"result", st.getColumn(7).getInt64() < 400 ? "success" : "failure"}});
    }
    return app::listResponse(std::move(items), total, page);
  });
}

// Builds one list entry from a row selected with kSlowColumns; the column numbers are positions in
// that list. Only the fields that fit the kind are added: method, path and status for requests,
// the statement's text for SQL.
json slowRow(const store::Statement& st, const SlowKind& k) {
  json r = {{"id", st.getColumn(0).getString()},
            {"createdAt", isoMillis(st.getColumn(1).getInt64())},
            {"durationMs", st.getColumn(2).getDouble()},
            {"result", st.getColumn(3).getString()},
            {"handlingStatus", st.getColumn(8).getString()}};
  if (k.kind == "slow-requests") {
    r["method"] = st.getColumn(4).getString();
    r["path"] = st.getColumn(5).getString();
    r["status"] = st.getColumn(6).getInt64();
  } else {
    r["sql"] = st.getColumn(7).getString();
  }
  const std::string t = st.getColumn(9).getString();
  // An empty text means no re-test yet and is answered as null. The last argument makes a parse
  // error yield a discarded value instead of an exception that would fail the whole page.
  r["lastTest"] = t.empty() ? json(nullptr) : json::parse(t, nullptr, false);
  return r;
}

// slowRow reads these by position, from 0 for id to 9 for last_test, so a new column belongs at
// the end or the numbers there must move with it.
const char* kSlowColumns = "id, created_ms, duration_ms, result, method, path, status, sql_text, handling_status, last_test";

http::Response slowList(Call& c, const SlowKind& k) {
  const auto page = c.page(20, 100);
  auto& queue = c.app().state<LogQueue>();
  // Must come before the read, or slow records still waiting in this process's queue would be
  // absent from both the list and the total.
  queue.flush();
  Where w;
  w.add("kind = ?", {k.kind});
  if (auto v = text(c, "keyword")) w.add(std::string(k.kind == "slow-sql" ? "sql_text" : "path") + " LIKE ? ESCAPE '\\'", {Where::like(*v)});
  // "unsupported" may be filtered for here, though setStatus does not accept it: that state comes
  // only from a re-test.
  if (auto v = text(c, "handlingStatus")) {
    if (*v != "pending" && *v != "processed" && *v != "unsupported")
      throw http::invalidField("handlingStatus", "处理状态只能是待处理、已处理或无法复测");
    w.add("handling_status = ?", {*v});
  }
  if (auto v = text(c, "minDurationMs")) {
    char* end = nullptr;
    const double ms = std::strtod(v->c_str(), &end);
    // The whole text has to be a number: "12x" stops the conversion at the x and is refused. The
    // isfinite check is needed because strtod also reads "inf" and "nan", and nan would pass the
    // comparison with 0.
    if (*end || ms < 0 || !std::isfinite(ms)) throw http::invalidField("minDurationMs", "最小耗时必须是非负数");
    w.add("duration_ms >= ?", {static_cast<std::int64_t>(std::floor(ms))});
  }
  if (auto v = text(c, "result")) w.add("result = ?", {*v});
  if (auto v = instantMs(c, "from", "开始时间")) w.add("created_ms >= ?", {*v});
  if (auto v = instantMs(c, "to", "结束时间")) w.add("created_ms <= ?", {*v});
  const auto& cfg = c.app().config();
  return c.app().db().read([&](store::Db& db) {
    const std::int64_t total = count(db, " FROM slow_logs", w);
    auto st = query(db, std::string("SELECT ") + kSlowColumns + " FROM slow_logs" + w.sql() +
                            " ORDER BY created_ms DESC, id DESC" + limit(page));
    w.bind(st);
    json items = json::array();
    while (st.executeStep()) items.push_back(slowRow(st, k));
    // Besides the page, the answer carries the settings the list depends on: whether logging is
    // on, the threshold of this kind and the retention. `dropped` comes from this process's queue,
    // not from the table.
    json body = {{"items", items},
                 {"total", total},
                 {"page", page.page},
                 {"pageSize", page.pageSize},
                 {"enabled", cfg.requestLogs},
                 {"thresholdMs", k.kind == "slow-sql" ? cfg.slowSqlMs : cfg.slowRequestMs},
                 {"retentionHours", cfg.logRetentionHours},
                 {"dropped", queue.dropped(k.kind)}};
    return http::Response::ok(body);
  });
}

struct SlowRecord {
  std::string method, target, sql, status;
};

// Looks up by id and kind together, so an id of the slow SQL log is not found through the slow
// request routes. It throws 404 for a missing row, and the writing handlers use it as their
// existence check.
SlowRecord loadSlow(store::Db& db, const SlowKind& k, const std::string& id) {
  auto st = query(db, "SELECT method, target, sql_text, handling_status FROM slow_logs WHERE id = ? AND kind = ?", id, k.kind);
  if (!st.executeStep()) throw http::notFound("日志不存在或已过期清理");
  return {st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(), st.getColumn(3).getString()};
}

http::Response setStatus(Call& c, const SlowKind& k) {
  // The route already asks for the manage permission; this adds the view permission, so an
  // operator needs both to change a record.
  c.need(k.view);
  const std::string status = http::body::str(http::body::object(c.body()), "status");
  if (status != "pending" && status != "processed") throw http::invalidField("status", "状态只能是待处理或已处理");
  c.app().db().write([&](store::Db& db) {
    // Called for its 404 only. Without it an UPDATE of a row that retention has removed would
    // change nothing and still be answered as done.
    loadSlow(db, k, c.param("id"));
    exec(db, "UPDATE slow_logs SET handling_status = ? WHERE id = ?", status, c.param("id"));
  });
  c.audit(k.kind + ".status", c.param("id"), {{"status", status}});
  return http::Response::noContent();
}

http::Response remove(Call& c, const SlowKind& k) {
  c.need(k.view);
  c.app().db().write([&](store::Db& db) {
    auto r = loadSlow(db, k, c.param("id"));
    // The state is checked in the same write as the DELETE. Pending and processed records are
    // refused with 409, so they leave the table through other means than this handler.
    if (r.status != "unsupported") throw http::ApiError(409, "INVALID_STATE", "只能删除无法复测的记录");
    exec(db, "DELETE FROM slow_logs WHERE id = ?", c.param("id"));
  });
  c.audit(k.kind + ".delete", c.param("id"));
  return http::Response::noContent();
}

// The result is "passed", "slow", "failed" or "unsupported". `ms` stays 0 when nothing was run or
// a statement failed.
struct Outcome {
  std::string result, message, basis;
  double ms = 0;
};

// Uses the steady clock so that a change of the system time during a test cannot distort the
// duration.
double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The request again, as the operator who asks (the operator's own session and rights), read-only.
Outcome retestRequest(Call& c, const SlowRecord& r, double threshold) {
  if (r.method != "GET" && r.method != "HEAD")
    return {"unsupported", "只复测 GET 与 HEAD 请求，" + r.method + " 请求可能改变数据", "未重复执行"};
  // The request is built anew from the stored target, which has no query string, so the re-test
  // runs without the original parameters. Only the operator's Cookie and User-Agent are carried
  // over; the cookie is what gives the request the operator's session.
  http::Request req;
  req.method = r.method;
  req.path = r.target;
  for (const char* h : {"Cookie", "User-Agent"})
    if (c.request().hasHeader(h)) req.headers.emplace(h, c.request().header(h));
  req.headers.emplace(app::pipeline::kClientHeader, "retest");
  req.remoteAddr = c.request().remoteAddr;
  req.requestId = http::newRequestId();
  const auto start = std::chrono::steady_clock::now();
  // Handled inside this process by the app itself, so the measured time holds no network transfer.
  http::Response answer = c.app().handle(req);
  Outcome o;
  o.ms = since(start);
  o.basis = "以当前操作人的权限重新请求 " + r.method + " " + r.target + "，阈值 " + std::to_string(static_cast<int>(threshold)) + " ms";
  // An error status makes the test "failed" however fast it was. The message is taken from the
  // JSON body when it has one as text; any other body, parsed without exceptions, falls back to
  // the status, such as "HTTP 502".
  if (answer.status >= 400) {
    json body = json::parse(answer.body, nullptr, false);
    o.result = "failed";
    o.message = body.is_object() && body.contains("message") && body["message"].is_string()
                    ? body["message"].get<std::string>()
                    : "HTTP " + std::to_string(answer.status);
    return o;
  }
  // A time equal to the threshold still passes: with a threshold of 500, 500.0 ms is "passed" and
  // 500.1 ms is "slow".
  o.result = o.ms > threshold ? "slow" : "passed";
  o.message = "HTTP " + std::to_string(answer.status);
  return o;
}

// The statement again in a read-only transaction, its placeholders empty (NULL).
Outcome retestSql(Call& c, const SlowRecord& r, double threshold) {
  if (!safeToRetest(r.sql)) return {"unsupported", "只复测单条 SELECT 语句", "未重复执行"};
  Outcome o;
  o.basis = "只读事务中执行 SQL 模板（参数取空值），阈值 " + std::to_string(static_cast<int>(threshold)) + " ms";
  // Set only around the test and cleared after the catch block, so a failing statement also
  // reaches the reset. The early return above comes before it is set.
  store::StatementTimer::paused = true;
  try {
    auto l = c.app().db().lease();
    store::Transaction tx(l.db(), store::Transaction::Read);
    // Makes PostgreSQL itself refuse writes, for instance by a function that the SELECT calls.
    if (l.db().engine() == store::Engine::PostgreSQL) l.db().exec("SET TRANSACTION READ ONLY");
    // The clock starts after the lease and the transaction are there, so waiting for a connection
    // does not count. Preparing the statement and fetching its rows do.
    const auto start = std::chrono::steady_clock::now();
    store::Statement st(l.db(), r.sql);
    // The rows are fetched and counted but not kept. At 100000 the loop ends, so the time of a
    // larger result covers only that part.
    int rows = 0;
    while (rows < 100000 && st.executeStep()) ++rows;
    o.ms = since(start);
    tx.rollback();
    o.result = o.ms > threshold ? "slow" : "passed";
    o.message = "返回 " + std::to_string(rows) + " 行";
  } catch (const std::exception& e) {
    // The operator gets a fixed text; the exception's own message is not passed on.
    o.result = "failed";
    o.message = "语句执行失败";
  }
  store::StatementTimer::paused = false;
  return o;
}

// Runs in three steps: read the record, test it, write the outcome. The test stands outside both
// database calls, so a slow one does not hold the write open.
http::Response retest(Call& c, const SlowKind& k) {
  c.need(k.view);
  const std::string id = c.param("id");
  const SlowRecord r = c.app().db().read([&](store::Db& db) { return loadSlow(db, k, id); });
  const auto& cfg = c.app().config();
  const double threshold = k.kind == "slow-sql" ? cfg.slowSqlMs : cfg.slowRequestMs;
  const Outcome o = k.kind == "slow-sql" ? retestSql(c, r, threshold) : retestRequest(c, r, threshold);
  // Rounded to two decimals for display and storage, 12.3456 to 12.35. The verdict was already
  // reached on the exact time.
  const double ms = std::round(o.ms * 100) / 100;
  json test = {{"result", o.result}, {"durationMs", ms}, {"at", util::isoTime(c.app().clock().now())},
               {"message", o.message}, {"basis", o.basis}};
  c.app().db().write([&](store::Db& db) {
    // Looked up again because the record may have been deleted while the test ran; the operator
    // then gets a 404.
    loadSlow(db, k, id);
    // "slow" and "failed" keep the handling status that was loaded before the test; only "passed"
    // and "unsupported" move it.
    std::string status = r.status;
    if (o.result == "passed") status = "processed";
    if (o.result == "unsupported") status = "unsupported";
    exec(db, "UPDATE slow_logs SET last_test = ?, handling_status = ? WHERE id = ?", test.dump(), status, id);
  });
  c.audit(k.kind + ".retest", id, {{"result", o.result}});
  return http::Response::ok({{"result", o.result}, {"durationMs", ms}, {"message", o.message}});
}

// Joins the running sums in request_stats with the latest samples in request_samples. Count,
// average, maximum and failures cover all that was summed, while the P95 covers only the recent
// samples.
http::Response requestStats(Call& c) {
  c.app().state<LogQueue>().flush();
  return c.app().db().read([&](store::Db& db) {
    struct Row {
      std::string method, path;
      std::int64_t count = 0, failures = 0, last = 0;
      double total = 0, max = 0;
      std::vector<double> samples;
    };
    std::map<std::pair<std::string, std::string>, Row> rows;
    std::optional<std::int64_t> first;
    auto st = query(db, "SELECT method, path, count, total_ms, max_ms, failures, first_ms, last_ms FROM request_stats");
    while (st.executeStep()) {
      // The columns are picked out of order to match Row's field order: count, failures, last,
      // total, max.
      Row r{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getInt64(),
            st.getColumn(5).getInt64(), st.getColumn(7).getInt64(), st.getColumn(3).getDouble(), st.getColumn(4).getDouble(), {}};
      const std::int64_t f = st.getColumn(6).getInt64();
      if (!first || f < *first) first = f;
      // The key copies method and path before the row is moved: std::move is only a cast here, and
      // the move itself happens inside emplace.
      rows.emplace(std::make_pair(r.method, r.path), std::move(r));
    }
    // Numbers each endpoint's samples from the newest id down and keeps at most 200, so a busy
    // endpoint does not crowd out a quiet one.
    auto s = query(db,
                   "SELECT method, path, duration_ms FROM (SELECT method, path, duration_ms, ROW_NUMBER() OVER (PARTITION "
                   "BY method, path ORDER BY id DESC) AS n FROM request_samples) ranked WHERE n <= 200");
    while (s.executeStep()) {
      // Samples whose endpoint has no row in request_stats are left out.
      auto it = rows.find({s.getColumn(0).getString(), s.getColumn(1).getString()});
      if (it != rows.end()) it->second.samples.push_back(s.getColumn(2).getDouble());
    }
    json items = json::array();
    for (auto& [key, r] : rows) {
      double p95 = 0;
      if (!r.samples.empty()) {
        std::sort(r.samples.begin(), r.samples.end());
        // Nearest rank: the smallest sample that at least 95% of them do not exceed. 200 sorted
        // samples give rank 190, index 189; 10 give ceil(9.5) = 10, the largest. Without samples
        // the P95 stays 0.
        const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(r.samples.size())));
        p95 = r.samples[std::max<std::size_t>(rank, 1) - 1];
      }
      auto round2 = [](double v) { return std::round(v * 100) / 100; };
      items.push_back({{"method", r.method},
                       {"path", r.path},
                       {"count", r.count},
                       {"avgMs", round2(r.count ? r.total / static_cast<double>(r.count) : 0)},
                       {"p95Ms", round2(p95)},
                       {"maxMs", round2(r.max)},
                       {"failures", r.failures},
                       {"lastAt", isoMillis(r.last)}});
    }
    json body = {{"items", items}};
    // The earliest first_ms of all endpoints; the field is absent while there are no statistics.
    if (first) body["since"] = isoMillis(*first);
    return http::Response::ok(body);
  });
}

void migrations(store::Migrations& mig) {
  // Both slow logs live in slow_logs, where columns that do not fit a kind must still be filled,
  // as all are NOT NULL. request_stats keeps sums instead of averages, so new batches can be added
  // to a row without reading old samples.
  mig.add("syslogs", 1, R"SQL(
CREATE TABLE slow_logs (
  id TEXT PRIMARY KEY,
  kind TEXT NOT NULL,                 -- slow-requests, slow-sql
  created_ms BIGINT NOT NULL,
  duration_ms REAL NOT NULL,
  result TEXT NOT NULL,
  method TEXT NOT NULL,
  path TEXT NOT NULL,                 -- the route's template
  target TEXT NOT NULL,               -- the path as called, without its query (for a re-test)
  status INTEGER NOT NULL,
  sql_text TEXT NOT NULL,             -- the statement's template, no bound values or literals
  handling_status TEXT NOT NULL,      -- pending, processed, unsupported
  last_test TEXT NOT NULL             -- JSON of the latest re-test, '' when none
);
CREATE INDEX slow_logs_kind ON slow_logs (kind, created_ms);
CREATE TABLE request_samples (
  id INTEGER PRIMARY KEY,
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  duration_ms REAL NOT NULL,
  failure INTEGER NOT NULL,
  at_ms BIGINT NOT NULL
);
CREATE INDEX request_samples_endpoint ON request_samples (method, path, id);
CREATE TABLE request_stats (
  method TEXT NOT NULL,
  path TEXT NOT NULL,
  count BIGINT NOT NULL,
  total_ms REAL NOT NULL,
  max_ms REAL NOT NULL,
  failures BIGINT NOT NULL,
  first_ms BIGINT NOT NULL,
  last_ms BIGINT NOT NULL,
  PRIMARY KEY (method, path)
);
)SQL");
}

void routes(app::Api& api) {
  const auto platform = app::Workspace::Platform;
  api.get("/system-logs/operations", {.permission = "platform.operation-logs.view", .workspace = platform}, operations);
  api.get("/system-logs/request-stats", {.permission = "platform.slow-requests.view", .workspace = platform}, requestStats);
  // The handlers outlive this loop, so they capture the pointer by value; it points to a constant
  // of the file, which lives as long as the program.
  for (const SlowKind* k : {&kRequests, &kSql}) {
    const std::string base = "/system-logs/" + k->kind;
    api.get(base, {.permission = k->view, .workspace = platform}, [k](Call& c) { return slowList(c, *k); });
    api.patch(base + "/{id}/status", {.permission = k->manage, .workspace = platform},
              [k](Call& c) { return setStatus(c, *k); });
    api.post(base + "/{id}/retest", {.permission = k->manage, .workspace = platform},
             [k](Call& c) { return retest(c, *k); });
    api.del(base + "/{id}", {.permission = k->manage, .workspace = platform}, [k](Call& c) { return remove(c, *k); });
  }
}

}  // namespace

// Ties the parts together: the tables, the routes, the start of collecting, the hook for written
// answers and the repeating retention job.
app::Module module() {
  app::Module m;
  m.name = "syslogs";
  m.migrations = migrations;
  m.routes = routes;
  m.start = startCollecting;
  m.afterWritten = afterWritten;
  m.jobs = [](app::Jobs& jobs) { jobs.every("system-log-retention", 600, retention); };
  return m;
}

}  // namespace qc::syslogs
