/*
 * Serves the subscription, send log and template endpoints and runs the scheduled sending. One set
 * of handlers serves both tenants and the platform: a flag fixed at registration picks the scope,
 * which is the caller's tenant id or the empty string, and the subscription and log calls work
 * within that scope. Manual, bulk, resent and scheduled reports all end in the same send() call
 * and differ in the period they pass and the trigger they record. The schedule first claims a
 * period on the subscription row and then sends it; the manual paths make no such claim.
 */
#include "report_subscriptions/routes.h"

#include "app/app.h"
#include "http/fields.h"
#include "report_subscriptions/subscriptions.h"
#include "report_subscriptions/templates.h"
#include "util/clock.h"

namespace qc::report_subscriptions {

using app::Call;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

// The trigger values the log filter accepts. They must match the strings passed to byCaller() and
// the one runSchedule() uses, or those rows could not be filtered for.
const char* const kTriggers[] = {"schedule", "manual", "manual-all", "resend"};

std::string scopeOf(Call& c, bool platform) { return platform ? std::string() : c.tenantId(); }

// The reference points into the static type list, so it outlives the call.
const ReportType& typeParam(Call& c) {
  const ReportType* t = findType(c.param("type"));
  if (!t) throw http::notFound("报表类型不存在");
  return *t;
}

std::string operatorName(Call& c) {
  const auto& p = c.principal();
  return p.displayName.empty() ? p.username : p.displayName;
}

Sending byCaller(Call& c, const std::string& trigger) { return {trigger, c.principal().userId, operatorName(c)}; }

// A sending that failed is in the log (committed); the caller hears of it as an error.
[[noreturn]] void failed(const SendResult& r) {
  // Call this after the write has returned, never inside it, so that the log row is kept when the
  // exception leaves the handler.
  throw http::ApiError(502, "REPORT_DELIVERY_FAILED", r.error + "，可在发送日志中重发");
}

// A partial update: fields missing from the body keep their stored values, and the checks run on
// the merged result.
Response update(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const ReportType& t = typeParam(c);
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    Subscription s = loadSubscription(db, scope, t.id);
    const bool wasOn = s.enabled;
    if (auto on = fields::flag(b, {"enabled", "开启"})) s.enabled = *on;
    // Presence is tested apart from the value, so a sendTime that is sent but empty or malformed
    // is refused and not taken for a missing one.
    if (fields::sent(b, {"sendTime", "发送时间"})) {
      const auto time = fields::text(b, {"sendTime", "发送时间"});
      if (!time || !minuteOfDay(*time)) throw fields::invalid("请选择发送时间");
      s.sendTime = *time;
    }
    if (auto r = fields::idList(b, {"roleIds", "接收角色"})) s.roleIds = *r;
    if (auto u = fields::idList(b, {"userIds", "指定接收人"})) s.userIds = *u;
    checkRecipients(db, scope, s);
    // Judged after merging: a body with only the enabled flag passes if recipients are already
    // stored, and clearing both lists fails while the subscription is on.
    if (s.enabled && s.roleIds.empty() && s.userIds.empty()) throw fields::invalid("开启后至少选择一个接收角色或接收人");
    // Switched on after today's time: the period just passed is not sent late.
    if (s.enabled && !wasOn) {
      const Period p = lastComplete(t.id, now);
      // Daily at 08:30, switched on Tuesday at 10:00: Monday's report was due at 08:30, so Monday
      // is marked as handled and Tuesday's is the first to go out, on Wednesday. Switched on at
      // 08:00 nothing is marked, and Monday's goes out at 08:30. The mark moves only forward, so a
      // later period already kept there is not lowered.
      if (now >= dueAt(p.end, s.sendTime) && (!s.lastPeriodStart || *s.lastPeriodStart < p.start))
        s.lastPeriodStart = p.start;
    }
    saveSubscription(db, scope, s, now);
    c.audit("report-subscription.update", t.id,
            {{"enabled", s.enabled}, {"sendTime", s.sendTime}, {"roleIds", s.roleIds}, {"userIds", s.userIds}});
    return Response::ok(listAnswer(db, scope));
  });
}

// Does not look at the enabled flag, so a report can be sent by hand while its subscription is
// off.
Response sendOne(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const ReportType& t = typeParam(c);
  const auto now = c.app().clock().now();
  const SendResult r = c.app().db().write([&](store::Db& db) {
    const Subscription s = loadSubscription(db, scope, t.id);
    // Checked before send(), so a request without recipients ends as invalid input and not as a
    // failed delivery.
    if (resolveRecipients(db, scope, s).empty()) throw fields::invalid("未设置接收人，无法发送");
    return send(db, scope, s, lastComplete(t.id, now), byCaller(c, "manual"), now);
  });
  // Audited before the error is raised, so failed attempts are recorded as well.
  c.audit("report-subscription.send", t.id, {{"sent", r.sent}, {"ok", r.ok}});
  if (!r.ok) failed(r);
  return Response::ok({{"sent", r.sent}});
}

// One type's failed delivery does not stop the rest. The answer stays a success and names the
// failed types, unlike sendOne(), which turns a failure into an error.
Response sendAll(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const auto now = c.app().clock().now();
  int reports = 0, sent = 0;
  json skipped = json::array(), failedNames = json::array();
  c.app().db().write([&](store::Db& db) {
    for (auto& t : reportTypes()) {
      const Subscription s = loadSubscription(db, scope, t.id);
      // Types that are off are left out of the answer altogether; "skipped" lists only those that
      // are on but have nobody to receive them.
      if (!s.enabled) continue;
      if (resolveRecipients(db, scope, s).empty()) {
        skipped.push_back(t.name);
        continue;
      }
      const SendResult r = send(db, scope, s, lastComplete(t.id, now), byCaller(c, "manual-all"), now);
      if (r.ok) {
        // Only successful sendings count: two reports with 3 and 2 sent give reports 2 and sent 5.
        ++reports;
        sent += r.sent;
      } else {
        failedNames.push_back(t.name);
      }
    }
  });
  c.audit("report-subscription.send-all", "", {{"reports", reports}, {"sent", sent}});
  return Response::ok({{"reports", reports}, {"sent", sent}, {"skipped", skipped}, {"failed", failedNames}});
}

// Reads columns by position, so the SELECT in logs() must keep exactly this order.
json logJson(store::Statement& st) {
  // id, report_type, period_label, trigger_kind, operator_name, recipient_count, recipient_names, status,
  // error, attempts, resolved_at, created_at
  const ReportType* t = findType(st.getColumn(1).getString());
  // Parsing without exceptions: text that is not valid JSON gives a value that is no array, and
  // the row then shows an empty list instead of failing the whole page.
  json names = json::parse(st.getColumn(6).getString(), nullptr, false);
  return {{"id", st.getColumn(0).getString()},
          {"createdAt", util::isoTime(st.getColumn(11).getInt64())},
          {"reportType", st.getColumn(1).getString()},
          {"reportName", t ? t->name : st.getColumn(1).getString()},
          {"periodLabel", st.getColumn(2).getString()},
          {"trigger", st.getColumn(3).getString()},
          {"operatorName", st.getColumn(4).getString()},
          {"recipientCount", st.getColumn(5).getInt64()},
          {"recipientNames", names.is_array() ? names : json::array()},
          {"status", st.getColumn(7).getString()},
          {"error", st.getColumn(8).getString()},
          {"attempts", st.getColumn(9).getInt64()},
          {"resolvedAt", st.getColumn(10).isNull() ? json(nullptr) : json(util::isoTime(st.getColumn(10).getInt64()))}};
}

Response logs(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const auto page = c.page(20, 100);
  // The text of the condition is built from fixed column names only; values are bound. Each
  // placeholder added must have its value pushed in the same order.
  std::string where = "scope = ?";
  std::vector<std::string> binds = {scope};
  auto filter = [&](const char* name, const char* column, auto valid, const char* message) {
    auto v = c.query(name);
    // An absent or empty parameter means no filter; any other value must pass its check or the
    // request is refused.
    if (!v || v->empty()) return;
    if (!valid(*v)) throw http::invalidField(name, message);
    where += std::string(" AND ") + column + " = ?";
    binds.push_back(*v);
  };
  filter("reportType", "report_type", [](const std::string& v) { return findType(v) != nullptr; }, "报表类型不正确");
  filter("trigger", "trigger_kind", [](const std::string& v) {
    for (auto* t : kTriggers)
      if (v == t) return true;
    return false;
  }, "发送方式不正确");
  filter("status", "status", [](const std::string& v) { return v == "success" || v == "failed"; }, "结果只能是成功或失败");
  return c.app().db().read([&](store::Db& db) {
    store::Statement st(db,
                        "SELECT id, report_type, period_label, trigger_kind, operator_name, recipient_count, "
                        "recipient_names, status, error, attempts, resolved_at, created_at FROM report_send_logs WHERE " +
                            where + " ORDER BY created_at DESC, seq DESC LIMIT ? OFFSET ?");
    // The index runs on from the filter values to the page size and offset, whose placeholders
    // come last in the statement.
    int i = 1;
    for (auto& b : binds) st.bind(i++, b);
    store::bindAll(st, i, page.pageSize, page.offset());
    json items = json::array();
    while (st.executeStep()) items.push_back(logJson(st));
    // Same condition and values but no limit, so the total covers all pages. Binding starts again
    // at 1 because this is a separate statement.
    store::Statement cnt(db, "SELECT COUNT(*) FROM report_send_logs WHERE " + where);
    i = 1;
    for (auto& b : binds) cnt.bind(i++, b);
    cnt.executeStep();
    return app::listResponse(std::move(items), cnt.getColumn(0).getInt64(), page);
  });
}

// Sends the period of the logged row again, not the last complete one, and to the recipients the
// subscription has now.
Response resend(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  std::string label;
  const SendResult r = c.app().db().write([&](store::Db& db) {
    auto st = query(db,
                    "SELECT report_type, period_start, status, resolved_at FROM report_send_logs WHERE id = ? AND scope = ?",
                    id, scope);
    // The query also matches the scope, so a row of another tenant looks the same as one that does
    // not exist.
    if (!st.executeStep()) throw http::notFound("发送记录不存在");
    // Only a failed row without resolved_at qualifies, which stops a second resend once one has
    // succeeded.
    if (st.getColumn(2).getString() != "failed" || !st.getColumn(3).isNull())
      throw http::conflict("ALREADY_RESOLVED", "该记录无需重发");
    const std::string type = st.getColumn(0).getString();
    if (!findType(type)) throw http::notFound("报表类型不存在");
    // The log stores just the type and the start; end and label are worked out again from them.
    const Period period = periodAt(type, st.getColumn(1).getInt64());
    label = period.label;
    const Subscription s = loadSubscription(db, scope, type);
    if (resolveRecipients(db, scope, s).empty()) throw fields::invalid("未设置接收人，无法重发");
    SendResult out = send(db, scope, s, period, byCaller(c, "resend"), now);
    // Closed only on success and in the same write as the sending. After another failure the old
    // row stays open and can be tried again.
    if (out.ok) exec(db, "UPDATE report_send_logs SET resolved_at = ? WHERE id = ? AND scope = ?", now, id, scope);
    return out;
  });
  c.audit("report-subscription.resend", id, {{"sent", r.sent}, {"ok", r.ok}});
  if (!r.ok) failed(r);
  return Response::ok({{"sent", r.sent}, {"periodLabel", label}});
}

Response preview(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const ReportType& t = typeParam(c);
  const auto now = c.app().clock().now();
  // The platform side passes false whatever the caller's permissions are; for tenants it depends
  // on the cost permission.
  const bool seesCost = !platform && c.can("account.cost");
  return c.app().db().read([&](store::Db& db) {
    return Response::ok(generate(db, scope, t.id, lastComplete(t.id, now), now, seesCost));
  });
}

// ---- templates ----

json templatesAnswer(store::Db& db) {
  // One entry for each pair of scope and type, saved or not; "custom" comes from the loaded
  // template.
  json items = json::array();
  for (const char* scope : {"tenant", "platform"})
    for (auto& t : reportTypes()) {
      const Template tpl = loadTemplate(db, scope, t.id);
      items.push_back({{"scope", scope},
                       {"reportType", t.id},
                       {"reportName", t.name},
                       {"subject", tpl.subject},
                       {"body", tpl.body},
                       {"custom", tpl.custom}});
    }
  json vars = json::object();
  for (const char* scope : {"tenant", "platform"}) {
    json list = json::array();
    for (auto& k : scopeVariables(scope)) list.push_back({{"key", k}});
    vars[scope] = std::move(list);
  }
  return {{"items", std::move(items)}, {"variables", std::move(vars)}};
}

std::pair<std::string, std::string> templateKey(Call& c) {
  const std::string scope = c.param("scope");
  // Checked here because the word goes on to serve as the table key, where only these two are in
  // use.
  if (scope != "tenant" && scope != "platform") throw http::notFound("模板范围不存在");
  return {scope, typeParam(c).id};
}

Response saveTemplate(Call& c) {
  const auto [scope, type] = templateKey(c);
  const json& b = http::body::object(c.body());
  // Presence must be checked first: the body is a const JSON object, and indexing a missing key on
  // one is undefined behaviour.
  if (!b.contains("subject")) throw fields::invalid("请填写标题");
  if (!b.contains("body")) throw fields::invalid("请填写正文");
  checkDocument(b["subject"], scope, true);
  checkDocument(b["body"], scope, false);
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Insert or overwrite in one statement; the conflict target is the table's primary key, so a
    // scope and type never have two rows.
    exec(db,
         "INSERT INTO report_templates (scope, report_type, subject, body, updated_by, updated_at) VALUES (?, ?, ?, ?, ?, ?) "
         "ON CONFLICT (scope, report_type) DO UPDATE SET subject = excluded.subject, body = excluded.body, "
         "updated_by = excluded.updated_by, updated_at = excluded.updated_at",
         scope, type, b["subject"].dump(), b["body"].dump(), c.principal().userId, now);
    c.audit("report-template.update", scope + "/" + type);
    return Response::ok(templatesAnswer(db));
  });
}

// Deleting the row is the whole restore, since a pair without a row uses the built-in default.
// With nothing saved it deletes nothing and still answers with the list.
Response restoreTemplate(Call& c) {
  const auto [scope, type] = templateKey(c);
  return c.app().db().write([&](store::Db& db) {
    exec(db, "DELETE FROM report_templates WHERE scope = ? AND report_type = ?", scope, type);
    c.audit("report-template.restore", scope + "/" + type);
    return Response::ok(templatesAnswer(db));
  });
}

}  // namespace

void addRoutes(app::Api& api) {
  // The handlers run long after this loop has ended, so each captures its own copy of the flag.
  for (bool platform : {false, true}) {
    const std::string base = platform ? "/saas/report-subscriptions" : "/report-subscriptions";
    const auto ws = platform ? app::Workspace::Platform : app::Workspace::Tenant;
    const app::RouteOptions view{.permission = platform ? "platform.settings.view" : "dashboard.view", .workspace = ws};
    const app::RouteOptions manage{.permission = platform ? "platform.settings.manage" : "dashboard.view", .workspace = ws};
    api.get(base, view, [platform](Call& c) {
      const std::string scope = scopeOf(c, platform);
      return c.app().db().read([&](store::Db& db) { return Response::ok(listAnswer(db, scope)); });
    });
    api.get(base + "/logs", view, [platform](Call& c) { return logs(c, platform); });
    api.put(base + "/{type}", manage, [platform](Call& c) { return update(c, platform); });
    api.get(base + "/{type}/preview", view, [platform](Call& c) { return preview(c, platform); });
    api.post(base + "/{type}/actions/send", manage, [platform](Call& c) { return sendOne(c, platform); });
    api.post(base + "/actions/send-all", manage, [platform](Call& c) { return sendAll(c, platform); });
    api.post(base + "/logs/{id}/actions/resend", manage, [platform](Call& c) { return resend(c, platform); });
  }
  const app::RouteOptions view{.permission = "platform.settings.view", .workspace = app::Workspace::Platform};
  const app::RouteOptions manage{.permission = "platform.settings.manage", .workspace = app::Workspace::Platform};
  api.get("/saas/report-templates", view,
          [](Call& c) { return c.app().db().read([](store::Db& db) { return Response::ok(templatesAnswer(db)); }); });
  api.put("/saas/report-templates/{scope}/{type}", manage, saveTemplate);
  api.del("/saas/report-templates/{scope}/{type}", manage, restoreTemplate);
}

// Finds the due subscriptions in one read, then handles each in a write of its own. Because only
// the last complete period is considered, a service that was down for three days sends one daily
// report afterwards, not three.
void runSchedule(app::App& app, std::int64_t now) {
  struct Due {
    std::string scope, type;
  };
  std::vector<Due> due;
  app.db().read([&](store::Db& db) {
    // The join is a left one because the platform's scope '' has no tenant row; a tenant that is
    // missing, deleted or disabled is passed over.
    auto st = query(db,
                    "SELECT s.scope, s.report_type, s.send_time, s.last_period_start FROM report_subscriptions s "
                    "LEFT JOIN tenants t ON t.id = s.scope WHERE s.enabled <> 0 AND "
                    "(s.scope = '' OR (t.id IS NOT NULL AND t.deleted_at IS NULL AND t.status <> 'disabled'))");
    while (st.executeStep()) {
      const std::string type = st.getColumn(1).getString();
      if (!findType(type)) continue;
      const Period p = lastComplete(type, now);
      if (now < dueAt(p.end, st.getColumn(2).getString())) continue;
      // At or past this period means it was already sent or passed over; "at or past" also covers
      // a clock that has moved back.
      if (!st.getColumn(3).isNull() && st.getColumn(3).getInt64() >= p.start) continue;
      due.push_back({st.getColumn(0).getString(), type});
    }
  });
  for (auto& d : due)
    app.db().write([&](store::Db& db) {
      // Uses the same `now` as the read above, so it arrives at the same period.
      const Period p = lastComplete(d.type, now);
      // The claim: only the process whose update takes the period sends it, and a clock moved back
      // never reaches a period before the one kept.
      const int claimed = exec(db,
                               "UPDATE report_subscriptions SET last_period_start = ?, last_sent_at = ? "
                               "WHERE scope = ? AND report_type = ? AND enabled <> 0 AND "
                               "(last_period_start IS NULL OR last_period_start < ?)",
                               p.start, now, d.scope, d.type, p.start);
      // Nothing updated means that another process took the period, or that the subscription was
      // switched off or removed since the read.
      if (claimed == 0) return;
      // Loaded only after the claim, so changes to recipients made since the read still count.
      const Subscription s = loadSubscription(db, d.scope, d.type);
      // The result is not examined here: with the period claimed, a failed delivery is left to a
      // resend from the log. The empty strings say that no operator was involved.
      send(db, d.scope, s, p, {"schedule", "", ""}, now);
    });
}

}  // namespace qc::report_subscriptions
