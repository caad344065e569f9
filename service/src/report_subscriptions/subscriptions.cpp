/*
 * Stores report subscriptions and turns them into delivered notices, for the platform (empty
 * scope) or for one tenant. A subscription is read with its defaults filled in, checked against
 * the scope's own roles and people, and written back as a row. A sending resolves that
 * subscription to enabled people, builds the report from the figures and the template, delivers
 * the notices with retries, and logs success and failure alike. The choices offered, the check on
 * saving and the recipients of a sending rest on the same member query, so they agree on who
 * belongs to a scope.
 */
#include "report_subscriptions/subscriptions.h"

#include <algorithm>
#include <set>

#include "auth/access.h"
#include "http/fields.h"
#include "notifications/notifications.h"
#include "report_subscriptions/figures.h"
#include "report_subscriptions/templates.h"
#include "util/clock.h"
#include "util/encoding.h"

namespace qc::report_subscriptions {

using store::exec;
using store::query;

namespace {

// Parses with exceptions turned off: damaged text gives a value that is not an array, and so an
// empty list. Entries that are not strings are dropped, so ["a", 1, "b"] yields a and b.
std::vector<std::string> idsOf(const std::string& text) {
  std::vector<std::string> out;
  json j = json::parse(text, nullptr, false);
  if (j.is_array())
    for (auto& v : j)
      if (v.is_string()) out.push_back(v);
  return out;
}

bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

struct Option {
  std::string id, name;
};

std::vector<Option> roleOptions(store::Db& db, const std::string& scope) {
  std::vector<Option> out;
  auto st = scope.empty() ? query(db, "SELECT id, name FROM platform_roles ORDER BY sort, created_at, id")
                          : query(db, "SELECT id, name FROM tenant_roles WHERE tenant_id = ? ORDER BY sort, created_at, id",
                                  scope);
  while (st.executeStep()) out.push_back({st.getColumn(0).getString(), st.getColumn(1).getString()});
  return out;
}

std::string nameOf(const std::string& display, const std::string& username) {
  return display.empty() ? username : display;
}

struct Member {
  std::string id, name, platformRole;
};

// The people of a scope: the platform's accounts, or the company's members; `enabledOnly` leaves
// out disabled accounts and employees.
std::vector<Member> members(store::Db& db, const std::string& scope, bool enabledOnly) {
  // A member without an employees row counts as enabled: the LEFT JOIN gives NULL there and
  // COALESCE turns it into 1. These fragments are fixed text; the tenant id is bound.
  const std::string on =
      !enabledOnly ? "" : scope.empty() ? " AND u.enabled <> 0" : " AND u.enabled <> 0 AND COALESCE(e.enabled, 1) <> 0";
  auto st = scope.empty()
                ? query(db,
                        "SELECT u.id, u.display_name, u.username, COALESCE(u.platform_role_id, '') FROM users u "
                        "WHERE u.kind IN ('super_admin', 'platform_user')" +
                            on + " ORDER BY u.created_at, u.id")
                : query(db,
                        "SELECT u.id, u.display_name, u.username, '' FROM memberships m JOIN users u ON u.id = m.user_id "
                        "LEFT JOIN employees e ON e.tenant_id = m.tenant_id AND e.user_id = m.user_id "
                        "WHERE m.tenant_id = ?" +
                            on + " ORDER BY m.created_at, u.id",
                        scope);
  std::vector<Member> out;
  while (st.executeStep())
    out.push_back({st.getColumn(0).getString(), nameOf(st.getColumn(1).getString(), st.getColumn(2).getString()),
                   st.getColumn(3).getString()});
  return out;
}

// Disabled people stay in the options, so a saved subscription that names someone disabled since
// then still passes checkRecipients. resolveRecipients leaves them out when sending.
std::vector<Option> userOptions(store::Db& db, const std::string& scope) {
  std::vector<Option> out;
  for (auto& m : members(db, scope, false)) out.push_back({m.id, m.name});
  return out;
}

json optionsJson(const std::vector<Option>& list) {
  json out = json::array();
  for (auto& o : list) out.push_back({{"id", o.id}, {"name", o.name}});
  return out;
}

json idsJson(const std::vector<std::string>& ids) {
  json out = json::array();
  for (auto& i : ids) out.push_back(i);
  return out;
}

// A sending the test control made fail: taken once per sending.
bool takeFault(store::Db& db, const std::string& scope) {
  // The test and the decrement are one statement, so the number of changed rows tells whether a
  // fault was waiting. With remaining = 2, two calls return true, the third false, and the count
  // stays at 0.
  return exec(db, "UPDATE report_delivery_faults SET remaining = remaining - 1 WHERE scope = ? AND remaining > 0",
              scope) > 0;
}

constexpr int kAttempts = 3;

}  // namespace

// The type must be one that findType knows, because its result is dereferenced unchecked. Without
// a row the subscription comes back disabled, at the type's default time and with no recipients.
Subscription loadSubscription(store::Db& db, const std::string& scope, const std::string& type) {
  Subscription s;
  s.type = type;
  s.sendTime = findType(type)->defaultTime;
  auto st = query(db,
                  "SELECT enabled, send_time, role_ids, user_ids, last_sent_at, last_period_start "
                  "FROM report_subscriptions WHERE scope = ? AND report_type = ?",
                  scope, type);
  if (st.executeStep()) {
    s.enabled = st.getColumn(0).getInt64() != 0;
    s.sendTime = st.getColumn(1).getString();
    s.roleIds = idsOf(st.getColumn(2).getString());
    s.userIds = idsOf(st.getColumn(3).getString());
    if (!st.getColumn(4).isNull()) s.lastSentAt = st.getColumn(4).getInt64();
    if (!st.getColumn(5).isNull()) s.lastPeriodStart = st.getColumn(5).getInt64();
  }
  return s;
}

void saveSubscription(store::Db& db, const std::string& scope, const Subscription& s, std::int64_t now) {
  store::Statement st(db,
                      "INSERT INTO report_subscriptions (scope, report_type, enabled, send_time, role_ids, user_ids, "
                      "last_sent_at, last_period_start, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) "
                      "ON CONFLICT (scope, report_type) DO UPDATE SET enabled = excluded.enabled, "
                      "send_time = excluded.send_time, role_ids = excluded.role_ids, user_ids = excluded.user_ids, "
                      "last_period_start = excluded.last_period_start, updated_at = excluded.updated_at");
  store::bindAll(st, 1, scope, s.type, s.enabled ? 1 : 0, s.sendTime, idsJson(s.roleIds).dump(),
                 idsJson(s.userIds).dump());
  // An empty optional is bound as NULL, which loadSubscription reads back as an empty optional.
  // Positions 7 to 9 are bound by hand, following the six values of bindAll.
  if (s.lastSentAt) st.bind(7, *s.lastSentAt);
  else st.bind(7);
  if (s.lastPeriodStart) st.bind(8, *s.lastPeriodStart);
  else st.bind(8);
  st.bind(9, now);
  st.exec();
}

json listAnswer(store::Db& db, const std::string& scope) {
  json items = json::array();
  // Walks the known types rather than the stored rows, so a type that was never saved is listed
  // too, with its defaults.
  for (auto& t : reportTypes()) {
    const Subscription s = loadSubscription(db, scope, t.id);
    items.push_back({{"id", t.id},
                     {"name", t.name},
                     {"schedule", t.schedule},
                     {"sendTime", s.sendTime},
                     {"defaultSendTime", t.defaultTime},
                     {"period", t.period},
                     {"roleIds", idsJson(s.roleIds)},
                     {"userIds", idsJson(s.userIds)},
                     {"enabled", s.enabled},
                     {"lastSentAt", s.lastSentAt ? json(util::isoTime(*s.lastSentAt)) : json(nullptr)}});
  }
  return {{"items", std::move(items)},
          {"roleOptions", optionsJson(roleOptions(db, scope))},
          {"userOptions", optionsJson(userOptions(db, scope))}};
}

// Throws at the first id that is foreign to the scope, roles before users. Empty lists pass.
void checkRecipients(store::Db& db, const std::string& scope, const Subscription& s) {
  std::set<std::string> roles, users;
  for (auto& o : roleOptions(db, scope)) roles.insert(o.id);
  for (auto& o : userOptions(db, scope)) users.insert(o.id);
  for (auto& r : s.roleIds)
    if (!roles.count(r)) throw http::fields::invalid(scope.empty() ? "接收角色不是平台的角色" : "接收角色不是本公司的角色");
  for (auto& u : s.userIds)
    if (!users.count(u)) throw http::fields::invalid(scope.empty() ? "接收人不是平台账号" : "接收人不是本公司的成员");
}

std::vector<Recipient> resolveRecipients(store::Db& db, const std::string& scope, const Subscription& s) {
  std::vector<Recipient> out;
  const auto rows = members(db, scope, true);
  // Holds the members with at least one chosen role. Being a set, it keeps a person with several
  // matching roles from counting more than once.
  std::set<std::string> inRoles;
  if (!scope.empty() && !s.roleIds.empty()) {
    auto mr = query(db, "SELECT user_id, role_id FROM membership_roles WHERE tenant_id = ?", scope);
    while (mr.executeStep())
      if (contains(s.roleIds, mr.getColumn(1).getString())) inRoles.insert(mr.getColumn(0).getString());
  }
  for (auto& r : rows) {
    // A platform account carries its single role in the member row, while tenant roles come from
    // membership_roles. Role and name are joined by "or" over one pass of the members, which also
    // fixes the recipients' order.
    const bool byRole = scope.empty() ? contains(s.roleIds, r.platformRole) : inRoles.count(r.id) > 0;
    if (!byRole && !contains(s.userIds, r.id)) continue;
    // The right to see costs is looked up per person at sending time. Someone for whom no
    // principal loads gets the form without costs.
    auto p = auth::loadPrincipal(db, r.id, scope.empty() ? "platform" : "tenant", scope);
    out.push_back({r.id, r.name, p && p->can("account.cost")});
  }
  return out;
}

json generate(store::Db& db, const std::string& scope, const std::string& type, const Period& period,
              std::int64_t now, bool seesCost) {
  const ReportType* t = findType(type);
  auto values = figures(db, scope, period, now);
  values["reportName"] = t->name;
  values["reportingPeriod"] = period.label;
  values["generatedAt"] = beijingMinute(now);
  // Masking comes after the values are complete and before the template is filled, so the title,
  // the plain body and the rich content hide the same figures.
  if (!seesCost)
    for (auto& [k, v] : values)
      if (isCostVariable(k)) v = "—";
  const Template tpl = loadTemplate(db, templateScope(scope), type);
  // Filling has to precede plainText, which would otherwise print a variable as "{key}".
  json subject = fill(tpl.subject, values);
  json content = fill(tpl.body, values);
  return {{"title", util::trim(plainText(subject))}, {"body", plainText(content)}, {"content", std::move(content)}};
}

SendResult send(store::Db& db, const std::string& scope, const Subscription& s, const Period& period,
                const Sending& how, std::int64_t now) {
  const ReportType* t = findType(s.type);
  const auto recipients = resolveRecipients(db, scope, s);
  SendResult r;
  r.logId = "rl_" + util::randomHex(8);
  // Taken once, before the loop, so one fault fails all three attempts and not just the first.
  // With no recipients the short circuit leaves the fault for a later sending.
  const bool failing = !recipients.empty() && takeFault(db, scope);
  int attempts = 0;
  // Nobody to notify is logged as one failed attempt, and the loop below is skipped.
  if (recipients.empty()) {
    attempts = 1;
    r.error = "没有可接收通知的用户";
  }
  while (!recipients.empty() && attempts < kAttempts && !r.ok) {
    ++attempts;
    try {
      // The savepoint encloses the whole recipient loop, so an attempt succeeds only when every
      // recipient has been served. One exception sends the entire list through the next attempt.
      store::savepoint(db, [&](store::Db& d) {
        if (failing) throw std::runtime_error("通知服务暂不可用");
        // Two forms at most: with and without the cost figures.
        std::optional<json> withCost, without;
        for (auto& p : recipients) {
          auto& form = p.seesCost ? withCost : without;
          if (!form) form = generate(d, scope, s.type, period, now, p.seesCost);
          notifications::Notice n;
          n.kind = "report";
          n.reportType = s.type;
          n.reportName = t->name;
          n.title = (*form)["title"];
          n.body = (*form)["body"];
          n.content = (*form)["content"];
          n.periodLabel = period.label;
          n.createdAt = now;
          notifications::deliver(d, scope, p.userId, n);
        }
      });
      r.ok = true;
      r.sent = static_cast<int>(recipients.size());
    } catch (const std::exception&) {
      r.error = std::string("通知投递失败：") + (failing ? "通知服务暂不可用" : "写入通知时出错");
    }
  }
  // A retry that succeeds would otherwise be logged with the error text of the attempt before it.
  if (r.ok) r.error.clear();
  json names = json::array();
  for (auto& p : recipients) names.push_back(p.name);
  // Runs outside the savepoint, so failed sendings are recorded too. The subquery numbers the
  // entries per scope, starting at 1, which is why scope is bound a second time at the end.
  exec(db,
       "INSERT INTO report_send_logs (id, scope, report_type, period_start, period_label, trigger_kind, operator_id, "
       "operator_name, recipient_count, recipient_names, status, error, attempts, created_at, seq) "
       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
       "(SELECT COALESCE(MAX(seq), 0) + 1 FROM report_send_logs WHERE scope = ?))",
       r.logId, scope, s.type, period.start, period.label, how.trigger, how.operatorId, how.operatorName,
       static_cast<std::int64_t>(recipients.size()), names.dump(), std::string(r.ok ? "success" : "failed"), r.error,
       attempts, now, scope);
  return r;
}

void failNextDeliveries(store::Db& db, const std::string& scope, int count) {
  // Replaces the pending count instead of adding to it: 5 after 2 leaves 5, and 0 clears it.
  exec(db,
       "INSERT INTO report_delivery_faults (scope, remaining) VALUES (?, ?) "
       "ON CONFLICT (scope) DO UPDATE SET remaining = excluded.remaining",
       scope, count);
}

}  // namespace qc::report_subscriptions
