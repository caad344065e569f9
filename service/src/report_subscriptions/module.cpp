/*
 * Wires report subscriptions into the application: tables, routes, demo data, the recurring send
 * job and a test control. The tables carry the state that the routes and the job share, above all
 * the newest period already handled for a subscription, which keeps the job from sending it twice.
 * Demo data goes through the same load and save functions as the routes, except for one failed log
 * row and one template, which are inserted directly.
 */
#include "app/jobs.h"
#include "http/fields.h"
#include "report_subscriptions/report_subscriptions.h"
#include "report_subscriptions/routes.h"
#include "report_subscriptions/subscriptions.h"

namespace qc::report_subscriptions {

using store::exec;

namespace {

// In the first two tables scope is a tenant id or ''; in report_templates it is the word 'tenant'
// or 'platform', since a template serves a whole kind of scope. Id and name lists are JSON arrays
// kept as text. A log row with status 'failed' and a null resolved_at is one that can still be
// resent. Log rows are listed by created_at, with seq settling the order of rows from the same
// second.
const char* kSchema = R"SQL(
-- One row per scope (a tenant id, '' for the platform) and report type; absent: the defaults.
CREATE TABLE report_subscriptions (
  scope TEXT NOT NULL,
  report_type TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 0,
  send_time TEXT NOT NULL,
  role_ids TEXT NOT NULL DEFAULT '[]',
  user_ids TEXT NOT NULL DEFAULT '[]',
  last_sent_at INTEGER,
  last_period_start INTEGER,  -- the newest period sent on schedule (or passed over when switched on late)
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (scope, report_type)
);
CREATE INDEX report_subscriptions_enabled ON report_subscriptions (enabled);
CREATE TABLE report_send_logs (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,
  seq INTEGER NOT NULL,
  report_type TEXT NOT NULL,
  period_start INTEGER NOT NULL,
  period_label TEXT NOT NULL,
  trigger_kind TEXT NOT NULL,
  operator_id TEXT NOT NULL DEFAULT '',
  operator_name TEXT NOT NULL DEFAULT '',
  recipient_count INTEGER NOT NULL,
  recipient_names TEXT NOT NULL DEFAULT '[]',
  status TEXT NOT NULL,
  error TEXT NOT NULL DEFAULT '',
  attempts INTEGER NOT NULL DEFAULT 1,
  resolved_at INTEGER,
  created_at INTEGER NOT NULL
);
CREATE INDEX report_send_logs_scope ON report_send_logs (scope, created_at, seq);
-- Saved templates; a scope and type without a row uses the built-in default.
CREATE TABLE report_templates (
  scope TEXT NOT NULL,
  report_type TEXT NOT NULL,
  subject TEXT NOT NULL,
  body TEXT NOT NULL,
  updated_by TEXT NOT NULL DEFAULT '',
  updated_at INTEGER NOT NULL,
  PRIMARY KEY (scope, report_type)
);
-- Sendings the test control makes fail.
CREATE TABLE report_delivery_faults (
  scope TEXT PRIMARY KEY,
  remaining INTEGER NOT NULL
);
)SQL";

// Loads before changing, so fields not passed in, such as the send time, keep the value that
// loading gives them.
void seedSubscription(store::Db& db, const std::string& scope, const std::string& type, bool enabled,
                      std::vector<std::string> roles, std::vector<std::string> users, std::int64_t now) {
  Subscription s = loadSubscription(db, scope, type);
  s.enabled = enabled;
  s.roleIds = std::move(roles);
  s.userIds = std::move(users);
  // The demo starts quiet: no backlog, and nothing goes out by itself within its first day, so the
  // notices a fresh demo holds stay as seeded.
  const Period p = lastComplete(type, now + 86400);
  if (enabled && now + 86400 >= dueAt(p.end, s.sendTime)) s.lastPeriodStart = p.start;
  saveSubscription(db, scope, s, now);
}

void seedDemo(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  seedSubscription(db, "t_xinghe", "daily", true, {"r_xinghe_sales"}, {"u_merchant"}, now);
  seedSubscription(db, "t_xinghe", "monthly", true, {}, {"u_merchant", "u_seller"}, now);
  // Saved switched off, so this type has a row of its own and yet the schedule's query passes over
  // it.
  seedSubscription(db, "t_xinghe", "weekly", false, {}, {}, now);
  seedSubscription(db, "", "daily", true, {"pr_ops"}, {"u_operator"}, now);
  seedSubscription(db, "", "weekly", true, {}, {"u_operator"}, now);
  // A weekly sending that failed and waits for a resend.
  const Period week = lastComplete("weekly", now - 7 * 86400);
  // The row is failed with resolved_at left null, the state a resend accepts. Its period is the
  // one before the last complete week, and created_at falls at 09:00 Beijing time on the Monday
  // after it, because a period ends at local midnight. That is at least a week back, so the row
  // does not lie in the future.
  exec(db,
       "INSERT INTO report_send_logs (id, scope, seq, report_type, period_start, period_label, trigger_kind, "
       "operator_id, operator_name, recipient_count, recipient_names, status, error, attempts, created_at) "
       "VALUES ('rl_demo_failed', 't_xinghe', 1, 'weekly', ?, ?, 'schedule', '', '', 1, '[\"王海\"]', 'failed', "
       "'通知投递失败：通知服务暂不可用', 3, ?)",
       week.start, week.label, week.end + 9 * 3600);
  // The company's monthly report has a shorter custom form.
  const json subject = {{"type", "doc"},
                        {"content", json::array({{{"type", "paragraph"},
                                                  {"content", json::array({{{"type", "reportingPeriod"}},
                                                                           {{"type", "text"}, {"text", " 经营月报"}}})}}})}};
  // Inline nodes of type "text" are literal words; the other inline types are keys of the map that
  // figures() builds, so a renamed key there must be renamed here too.
  const json body = {
      {"type", "doc"},
      {"content",
       json::array({{{"type", "paragraph"},
                     {"content", json::array({{{"type", "text"}, {"text", "本月销售额："}}, {{"type", "salesAmount"}}})}},
                    {{"type", "paragraph"},
                     {"content", json::array({{{"type", "text"}, {"text", "在库账号数："}}, {{"type", "inStockAccountCount"}}})}}})}};
  // Keyed by the word 'tenant' and not by t_xinghe, the same key the template routes read and
  // write.
  exec(db,
       "INSERT INTO report_templates (scope, report_type, subject, body, updated_by, updated_at) "
       "VALUES ('tenant', 'monthly', ?, ?, 'u_operator', ?)",
       subject.dump(), body.dump(), now);
}

}  // namespace

// Only fills in the hooks; the work happens when the application calls them.
app::Module module() {
  app::Module m;
  m.name = "report_subscriptions";
  m.migrations = [](store::Migrations& mig) { mig.add("report_subscriptions", 1, kSchema); };
  m.routes = addRoutes;
  m.seed = seedDemo;
  m.jobs = [](app::Jobs& jobs) {
    // Each subscription keeps its own last period; a look every half minute sends soon after its time.
    jobs.every("report-subscriptions", 30, [](app::JobRun& r) { runSchedule(r.app, r.now); });
  };
  // { tenantId } or { platform: true }, optional count (1): the next sendings there fail.
  m.testRoutes = [](app::Api& api) {
    api.post("/report-subscriptions/fail-next", {.auth = false}, [](app::Call& c) {
      const json& b = http::body::object(c.body());
      const bool platform = http::body::boolean(b, "platform", false);
      // With platform set, tenantId is not read at all, and the empty scope stands for the
      // platform.
      const std::string scope = platform ? std::string() : http::body::str(b, "tenantId");
      const int count = static_cast<int>(http::body::integer(b, "count", 1));
      c.app().db().write([&](store::Db& db) { failNextDeliveries(db, scope, count); });
      return http::Response::ok({{"ok", true}});
    });
  };
  return m;
}

}  // namespace qc::report_subscriptions
