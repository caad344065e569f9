// Collecting the service's own timing: the queue's start, the request samples and slow requests
// after each answer is written, the slow statements the storage seam reports, and retention.
#include <cctype>

#include "syslogs/queue.h"
#include "syslogs/syslogs.h"
#include "util/encoding.h"

namespace qc::syslogs {

using store::exec;

// Quoted texts, free-standing numbers and $n placeholders become ? and runs of white space one
// space, so statements that differ only in values share a template: "SELECT *  FROM t1 WHERE a =
// 'it''s' AND b = 42" becomes "SELECT * FROM t1 WHERE a = ? AND b = ?".
std::string sqlTemplate(const std::string& sql) {
  std::string out;
  bool space = false;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(sql[i]);
    if (std::isspace(c)) {
      space = !out.empty();
      continue;
    }
    // The pending space is written before the number test below looks at out.back(): in "LIMIT 10"
    // that is then the space and the number is replaced, while the 1 of t1 follows a letter and
    // stays. A space still pending at the end is dropped.
    if (space) out += ' ';
    space = false;
    if (c == '\'') {  // a quoted text, '' inside it included
      std::size_t j = i + 1;
      while (j < sql.size()) {
        if (sql[j] == '\'' && j + 1 < sql.size() && sql[j + 1] == '\'') j += 2;
        else if (sql[j] == '\'') break;
        else ++j;
      }
      out += '?';
      i = j;
      continue;
    }
    const bool wordBefore = !out.empty() && (std::isalnum(static_cast<unsigned char>(out.back())) || out.back() == '_' ||
                                             out.back() == '"' || out.back() == '.');
    if (std::isdigit(c) && !wordBefore) {
      std::size_t j = i;
      while (j < sql.size() && (std::isdigit(static_cast<unsigned char>(sql[j])) || sql[j] == '.')) ++j;
      out += '?';
      i = j - 1;
      continue;
    }
    if (c == '$' && i + 1 < sql.size() && std::isdigit(static_cast<unsigned char>(sql[i + 1]))) {  // $n
      std::size_t j = i + 1;
      while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) ++j;
      out += '?';
      i = j - 1;
      continue;
    }
    out += static_cast<char>(c);
  }
  if (out.size() > 4000) out = out.substr(0, 4000);
  return out;
}

// True for a single SELECT: closing semicolons are cut off, any other one, even inside a quoted
// text, refuses it, and a letter or digit must not carry the first word on. So "select 1;" passes
// while "SELECTED" and "SELECT 1; DELETE FROM t" do not.
bool safeToRetest(const std::string& t) {
  std::string s = util::trim(t);
  while (!s.empty() && s.back() == ';') s = util::trim(s.substr(0, s.size() - 1));
  if (s.find(';') != std::string::npos) return false;
  std::string head;
  for (char c : s.substr(0, 7)) head += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return head.rfind("SELECT", 0) == 0 && (s.size() == 6 || !std::isalnum(static_cast<unsigned char>(s[6])));
}

void startCollecting(app::App& app) {
  auto& queue = app.state<LogQueue>();
  queue.start(app.db(), [&app] { return app.clock().nowMillis(); }, &app);
  if (!app.config().requestLogs) return;
  auto& timer = app.db().statementTimer();
  // Time and id are fixed when the statement is reported; the write runs later on the queue's
  // thread, so it takes copies of all it uses. app and queue are held by reference and have to
  // outlive the sink.
  timer.sink = [&app, &queue](const std::string& sql, double ms, bool ok) {
    const std::string t = sqlTemplate(sql);
    const std::int64_t at = app.clock().nowMillis();
    const std::string id = util::randomHex(10);
    queue.push("slow-sql", [=](store::Db& db) {
      exec(db,
           "INSERT INTO slow_logs (id, kind, created_ms, duration_ms, result, method, path, target, status, sql_text, "
           "handling_status, last_test) VALUES (?, 'slow-sql', ?, ?, ?, '', '', '', 0, ?, 'pending', '')",
           id, at, ms, ok ? "success" : "failure", t);
    });
  };
  // Set after the sink, with release order, so a thread that reads the threshold with acquire
  // order also finds the sink in place.
  timer.thresholdMs.store(app.config().slowSqlMs, std::memory_order_release);
}

void stopCollecting(app::App& app) { app.db().statementTimer().thresholdMs.store(0); }

void afterWritten(app::App& app, const app::AnsweredCall& call, double ms) {
  if (!app.config().requestLogs) return;
  auto& queue = app.state<LogQueue>();
  // The statistics count a failure from 500 up, the slow log below from 400: a slow 404 is a
  // "failure" row in slow_logs but not a failed sample.
  const bool failure = call.status >= 500;
  queue.pushSample({call.method, call.route, ms, failure, call.atMillis});
  if (ms < app.config().slowRequestMs) return;
  const std::string id = util::randomHex(10);
  queue.push("slow-requests", [call, ms, failure, id](store::Db& db) {
    exec(db,
         "INSERT INTO slow_logs (id, kind, created_ms, duration_ms, result, method, path, target, status, sql_text, "
         "handling_status, last_test) VALUES (?, 'slow-requests', ?, ?, ?, ?, ?, ?, ?, '', 'pending', '')",
         id, call.atMillis, ms, failure || call.status >= 400 ? "failure" : "success", call.method, call.route,
         call.path, call.status);
  });
}

void retention(app::JobRun& run) {
  const std::int64_t nowMs = run.app.clock().nowMillis();
  // Widened to 64 bits before the multiplication: at 3,600,000 ms an hour, 597 hours already pass
  // a 32-bit int.
  const std::int64_t slowCut = nowMs - static_cast<std::int64_t>(run.app.config().logRetentionHours) * 3600 * 1000;
  const std::int64_t trafficCut = nowMs - std::int64_t{30} * 24 * 3600 * 1000;
  run.app.db().write([&](store::Db& db) {
    exec(db, "DELETE FROM slow_logs WHERE created_ms < ?", slowCut);
    // Rows with a risk follow the configured hours, those with risk 0 the fixed 30 days.
    exec(db, "DELETE FROM platform_traffic WHERE risk <> 0 AND created_ms < ?", slowCut);
    exec(db, "DELETE FROM platform_traffic WHERE risk = 0 AND created_ms < ?", trafficCut);
    exec(db, "DELETE FROM trail_records WHERE created_ms < ?", trafficCut);
    // Only each endpoint's latest 200 requests count for its P95.
    exec(db,
         "DELETE FROM request_samples WHERE id IN (SELECT id FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY method, "
         "path ORDER BY id DESC) AS n FROM request_samples) ranked WHERE n > 200)");
  });
}

}  // namespace qc::syslogs
