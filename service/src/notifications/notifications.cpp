/*
 * Stores notices one row per recipient and serves them through the same handlers for tenants and
 * for the platform, told apart by a flag that becomes the scope. New rows enter through deliver(),
 * which checks kind and report type; list, the read marks and the search group then filter by
 * scope and user, so one user's requests do not reach another's rows. A null read_at means unread,
 * and the unread count is derived from it rather than stored. The demo data also goes through
 * deliver() and sets past read times afterwards.
 */
#include "notifications/notifications.h"

#include "search/search.h"

#include <ctime>

#include "util/encoding.h"

namespace qc::notifications {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// The table has no CHECK on kind or report_type; deliver() tests against these two lists. A new
// kind or type has to be added here before it can be delivered.
const char* const kKinds[] = {"report", "import-template"};
const char* const kReportTypes[] = {"daily", "weekly", "monthly", "quarterly", "half-yearly", "yearly"};

// N is deduced from the array, so a list can grow without a separate count. The comparison is by
// content, since v is a std::string.
template <std::size_t N>
bool oneOf(const std::string& v, const char* const (&list)[N]) {
  for (auto* s : list)
    if (v == s) return true;
  return false;
}

// Reads by position, so the SELECT in list() and the indexes here must change together. Empty
// optional texts are left out of the object instead of being sent as "".
json noticeJson(store::Statement& st) {
  // id, kind, report_type, report_name, title, body, content, period_label, created_at, read_at
  json n = {{"id", st.getColumn(0).getString()},
            {"kind", st.getColumn(1).getString()},
            {"title", st.getColumn(4).getString()},
            {"body", st.getColumn(5).getString()},
            {"createdAt", util::isoTime(st.getColumn(8).getInt64())}};
  if (!st.getColumn(2).getString().empty()) n["reportType"] = st.getColumn(2).getString();
  if (!st.getColumn(3).getString().empty()) n["reportName"] = st.getColumn(3).getString();
  if (!st.getColumn(6).isNull()) {
    // Stored by deliver() from a parsed document, so it parses; a damaged row just loses its rich form.
    json doc = json::parse(st.getColumn(6).getString(), nullptr, false);
    // With exceptions turned off, a failed parse yields a discarded value, for which is_object()
    // is false; valid JSON that is not an object is left out the same way.
    if (doc.is_object()) n["content"] = std::move(doc);
  }
  if (!st.getColumn(7).getString().empty()) n["periodLabel"] = st.getColumn(7).getString();
  // No readAt in the answer means the notice is unread.
  if (!st.getColumn(9).isNull()) n["readAt"] = util::isoTime(st.getColumn(9).getInt64());
  return n;
}

// The tenant id is asked for only on the tenant routes; the platform's use the empty scope.
std::string scopeOf(Call& c, bool platform) { return platform ? std::string() : c.tenantId(); }

Response list(Call& c, bool platform) {
  const auto page = c.page(20, 100);
  const std::string scope = scopeOf(c, platform);
  const std::string user = c.principal().userId;
  // Holds one of two fixed conditions and never text from the request, so it can be joined into
  // the SQL. It adds no placeholder, so the bound values keep their positions in both queries.
  std::string filter;
  if (auto s = c.query("status"); s && !s->empty()) {
    if (*s == "unread") filter = " AND read_at IS NULL";
    else if (*s == "read") filter = " AND read_at IS NOT NULL";
    else throw http::invalidField("status", "通知状态只能是 unread 或 read");
  }
  return c.app().db().read([&](store::Db& db) {
    json items = json::array();
    // created_at is in seconds, so several notices can share a value; ordering by id as well keeps
    // their order fixed, and paging does not repeat or skip one of them.
    auto st = query(db,
                    "SELECT id, kind, report_type, report_name, title, body, content, period_label, created_at, read_at "
                    "FROM notifications WHERE scope = ? AND user_id = ?" +
                        filter + " ORDER BY created_at DESC, id DESC LIMIT ? OFFSET ?",
                    scope, user, page.pageSize, page.offset());
    while (st.executeStep()) items.push_back(noticeJson(st));
    // total follows the status filter while unread ignores it: with 5 read and 3 unread notices,
    // status=read gives total 5 and unread 3.
    auto cnt = query(db, "SELECT COUNT(*) FROM notifications WHERE scope = ? AND user_id = ?" + filter, scope, user);
    cnt.executeStep();
    return Response::ok({{"items", std::move(items)},
                         {"total", cnt.getColumn(0).getInt64()},
                         {"unread", unreadCount(db, scope, user)},
                         {"page", page.page},
                         {"pageSize", page.pageSize}});
  });
}

Response markRead(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const std::string user = c.principal().userId;
  const std::string id = c.param("id");
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // Scope and user are part of the lookup, so someone else's notice gives the same "not found"
    // as an id that does not exist.
    auto st = query(db, "SELECT read_at FROM notifications WHERE id = ? AND scope = ? AND user_id = ?", id, scope, user);
    if (!st.executeStep()) throw http::notFound("通知不存在或已被删除");
    // Reading twice keeps the first time.
    if (st.getColumn(0).isNull())
      exec(db, "UPDATE notifications SET read_at = ? WHERE id = ? AND scope = ? AND user_id = ?", now, id, scope, user);
    // Counted after the update in the same write, so the number already reflects this mark.
    return Response::ok({{"ok", true}, {"unread", unreadCount(db, scope, user)}});
  });
}

// Touches only rows whose read_at is null, so notices read earlier keep their time. Since the
// update matches each unread row of this user and scope, the answer gives unread as 0 without
// counting again.
Response markAllRead(Call& c, bool platform) {
  const std::string scope = scopeOf(c, platform);
  const std::string user = c.principal().userId;
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    const int changed =
        exec(db, "UPDATE notifications SET read_at = ? WHERE scope = ? AND user_id = ? AND read_at IS NULL", now, scope,
             user);
    return Response::ok({{"ok", true}, {"marked", changed}, {"unread", 0}});
  });
}

void routes(app::Api& api) {
  // Registers the same three handlers for both workspaces. The lambdas capture platform by value
  // because they run long after the loop variable is gone.
  for (bool platform : {false, true}) {
    const std::string base = platform ? "/saas/notifications" : "/notifications";
    const app::RouteOptions o{.anyMember = true, .workspace = platform ? app::Workspace::Platform : app::Workspace::Tenant};
    api.get(base, o, [platform](Call& c) { return list(c, platform); });
    // read marks are the reader's own, seen by nobody else
    app::RouteOptions mark = o;
    // Set on a copy so that the exemption applies to the two POST routes and not to the list.
    mark.auditExempt = "a notice's read mark, which only its reader sees";
    api.post(base + "/{id}/actions/read", mark, [platform](Call& c) { return markRead(c, platform); });
    api.post(base + "/actions/read-all", mark, [platform](Call& c) { return markAllRead(c, platform); });
  }
}

// ---- demo data ----

json text(const std::string& t, bool bold = false) {
  json n = {{"type", "text"}, {"text", t}};
  // The nested braces make an array holding one object, [{"type": "bold"}]; with one level fewer
  // the JSON library would build a different shape.
  if (bold) n["marks"] = json::array({{{"type", "bold"}}});
  return n;
}
json para(json children) { return {{"type", "paragraph"}, {"content", std::move(children)}}; }
// A list item wraps its text in a paragraph: listItem, then paragraph, then the plain label
// followed by the bold value.
json item(const std::string& label, const std::string& value) {
  return {{"type", "listItem"}, {"content", json::array({para(json::array({text(label + "："), text(value, true)}))})}};
}

// "2026年12月19日" of the Beijing calendar day `daysAgo` before now.
std::string beijingDay(std::int64_t now, int daysAgo) {
  // Adds Beijing's eight hours and then reads the result as UTC, so the server's own time zone
  // plays no part. At 17:00 UTC on 18 December the shifted time is 01:00 on the 19th: daysAgo 0
  // gives the 19th and 1 the 18th.
  std::time_t t = static_cast<std::time_t>(now + 8 * 3600 - std::int64_t(daysAgo) * 86400);
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 become 2026 and 12.
  return std::to_string(tm.tm_year + 1900) + "年" + std::to_string(tm.tm_mon + 1) + "月" + std::to_string(tm.tm_mday) +
         "日";
}

// Builds the rich form of a daily report as a document tree. The figures come from the caller, who
// has to keep them equal to those in the plain body.
json dailyContent(const std::string& company, const std::string& period, int accounts, int orders,
                  const std::string& sales) {
  return {{"type", "doc"},
          {"content",
           json::array({
               {{"type", "heading"}, {"attrs", {{"level", 2}}}, {"content", json::array({text(company + " 日报")})}},
               para(json::array({text("统计周期：", true), text(period)})),
               {{"type", "bulletList"},
                {"content", json::array({item("新收号账号数", std::to_string(accounts)),
                                         item("成交单数", std::to_string(orders)), item("销售额", sales)})}},
               {{"type", "horizontalRule"}},
               para(json::array({text("数据截至统计周期结束"), {{"type", "hardBreak"}}, text("如有疑问请联系管理员")})),
           })}};
}

// Gives one user a fixed set of notices plus olderDailies more daily reports. The first daily
// report and the template notice stay unread and the others are marked read, so each list starts
// with two unread.
void seedFor(store::Db& db, const std::string& scope, const std::string& userId, const std::string& tag,
             const std::string& company, std::int64_t now, int olderDailies) {
  int seq = 0;
  // Ids are numbered per call, "ntc-TAG-1", "ntc-TAG-2" and so on. The id is the table's primary
  // key, so the tag must differ between calls or the insert fails.
  auto id = [&] { return "ntc-" + tag + "-" + std::to_string(++seq); };
  // Notice has no read time, so a notice that was read in the past is delivered first and updated
  // afterwards.
  auto readNow = [&](const std::string& nid, std::int64_t at) {
    exec(db, "UPDATE notifications SET read_at = ? WHERE id = ?", at, nid);
  };

  Notice daily{.id = id(), .kind = "report", .reportType = "daily", .reportName = "日报",
               .title = company + " 日报 · " + beijingDay(now, 1),
               .body = "统计周期：" + beijingDay(now, 1) + "\n新收号账号数：12\n成交单数：5\n销售额：1280.00",
               .content = dailyContent(company, beijingDay(now, 1), 12, 5, "1280.00"),
               .periodLabel = beijingDay(now, 1), .createdAt = now - 2 * 3600};
  deliver(db, scope, userId, daily);

  Notice weekly{.id = id(), .kind = "report", .reportType = "weekly", .reportName = "周报",
                .title = company + " 周报", .body = "本周成交 31 单\n销售额 8650.00\n毛利 1920.00",
                .content = std::nullopt, .periodLabel = "上周", .createdAt = now - 26 * 3600};
  // Created 26 hours ago and read 20 hours ago, that is six hours after it arrived.
  readNow(deliver(db, scope, userId, weekly), now - 20 * 3600);

  // Angle brackets on purpose: notice text is shown as text, never as markup.
  Notice tmpl{.id = id(), .kind = "import-template", .reportType = "", .reportName = "",
              .title = "导入模板已更新", .body = "账号导入模板新增「<区服>」列。\n请下载新版模板后再导入。",
              .content = std::nullopt, .periodLabel = "", .createdAt = now - 3 * 86400};
  deliver(db, scope, userId, tmpl);

  Notice monthly{.id = id(), .kind = "report", .reportType = "monthly", .reportName = "月报",
                 .title = company + " 月报", .body = "上月成交 126 单，销售额 35210.00",
                 .content = std::nullopt, .periodLabel = "上月", .createdAt = now - 40 * 86400};
  readNow(deliver(db, scope, userId, monthly), now - 39 * 86400);

  // Starts at 2 because the first daily report above already covers yesterday; olderDailies = 2
  // therefore gives the days 2 and 3 before now.
  for (int d = 2; d < 2 + olderDailies; ++d) {
    // The figures vary with d so that the reports differ: d = 2 gives 8 + 2 = 10 accounts, 2 + 2 =
    // 4 orders and 600 + 70 = "670.00".
    Notice n{.id = id(), .kind = "report", .reportType = "daily", .reportName = "日报",
             .title = company + " 日报 · " + beijingDay(now, d), .body = "统计周期：" + beijingDay(now, d),
             .content = dailyContent(company, beijingDay(now, d), 8 + d % 5, 2 + d % 4, std::to_string(600 + d * 35) + ".00"),
             .periodLabel = beijingDay(now, d), .createdAt = now - std::int64_t(d) * 86400 - 3600};
    // Read ten minutes after it was created.
    readNow(deliver(db, scope, userId, n), n.createdAt + 600);
  }
}

// Needs the users, tenants and memberships to be in the database already, as it reads the
// recipients from there.
void seed(app::SeedContext& ctx) {
  auto& db = ctx.db();
  const auto now = ctx.now();
  // Every member of every tenant gets the company's reports; the administrator of 星河 enough to page.
  auto st = query(db,
                  "SELECT m.tenant_id, m.user_id, u.username, COALESCE(NULLIF(t.short_name, ''), t.name) FROM memberships m "
                  "JOIN users u ON u.id = m.user_id JOIN tenants t ON t.id = m.tenant_id ORDER BY m.created_at");
  // The recipients are copied out before anything is delivered, so the inserts and updates do not
  // run while the SELECT is still open on a row.
  struct Row { std::string tenant, user, username, company; };
  std::vector<Row> rows;
  while (st.executeStep())
    rows.push_back({st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                    st.getColumn(3).getString()});
  for (auto& r : rows) {
    // Takes the part of the tenant id after the first underscore: "t_xinghe" and "merchant" give
    // "xinghe-merchant", so the first id is "ntc-xinghe-merchant-1". Without an underscore find()
    // returns npos, npos + 1 wraps to 0 and the whole id is used.
    const std::string tag = r.tenant.substr(r.tenant.find('_') + 1) + "-" + r.username;
    // With 20 older reports that user has 4 + 20 = 24 notices, more than the 20 that list() passes
    // to page(); the others get 6.
    seedFor(db, r.tenant, r.user, tag, r.company, now, r.username == "merchant" ? 20 : 2);
  }
  // Platform users get their notices in the empty scope. Their tag begins with "platform-" to keep
  // the ids apart from those of tenant members.
  auto pu = query(db, "SELECT id, username FROM users WHERE kind IN ('super_admin', 'platform_user') ORDER BY id");
  std::vector<std::pair<std::string, std::string>> platformUsers;
  while (pu.executeStep()) platformUsers.emplace_back(pu.getColumn(0).getString(), pu.getColumn(1).getString());
  for (auto& [id, name] : platformUsers) seedFor(db, "", id, "platform-" + name, "平台", now, 2);
}

}  // namespace

// Checks come before the insert, so a refused notice leaves no row. An unknown kind or type is a
// mistake in the calling code, hence std::invalid_argument and not a field error for the client.
// Runs in the caller's write and commits nothing itself.
std::string deliver(store::Db& db, const std::string& scope, const std::string& userId, const Notice& n) {
  if (!oneOf(n.kind, kKinds)) throw std::invalid_argument("unknown notice kind: " + n.kind);
  if (!n.reportType.empty() && !oneOf(n.reportType, kReportTypes))
    throw std::invalid_argument("unknown report type: " + n.reportType);
  // A caller that passes its own id must make it unique: the insert has no conflict clause, so a
  // repeated id fails.
  const std::string id = n.id.empty() ? "ntc-" + util::randomHex(12) : n.id;
  store::Statement st(db,
                       "INSERT INTO notifications (id, scope, user_id, kind, report_type, report_name, title, body, content, "
                       "period_label, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  store::bindAll(st, 1, id, scope, userId, n.kind, n.reportType, n.reportName, n.title, n.body, nullptr, n.periodLabel,
                 n.createdAt);
  // content is the ninth placeholder. It was bound as null above and is replaced only when there
  // is a document, so a plain notice keeps SQL NULL, which noticeJson() tests for. Adding a column
  // before it shifts this number.
  if (n.content) st.bind(9, n.content->dump());
  st.exec();
  return id;
}

// COUNT(*) yields one row even when nothing matches, so the step's result needs no test. The
// condition fits the partial index notifications_unread, which holds only unread rows.
std::int64_t unreadCount(store::Db& db, const std::string& scope, const std::string& userId) {
  auto st = query(db, "SELECT COUNT(*) FROM notifications WHERE scope = ? AND user_id = ? AND read_at IS NULL", scope,
                  userId);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

// The index notifications_by_user has the filter columns first and then the sort order of list(),
// so a page can be read without sorting; a change to that ORDER BY should be matched there.
app::Module module() {
  app::Module m;
  m.name = "notifications";
  m.migrations = [](store::Migrations& mig) {
    mig.add("notifications", 1, R"SQL(
CREATE TABLE notifications (
  id TEXT PRIMARY KEY,
  scope TEXT NOT NULL,               -- a tenant id, or '' for the platform
  user_id TEXT NOT NULL,             -- the recipient; read state is theirs alone
  kind TEXT NOT NULL,
  report_type TEXT NOT NULL DEFAULT '',
  report_name TEXT NOT NULL DEFAULT '',
  title TEXT NOT NULL,
  body TEXT NOT NULL DEFAULT '',
  content TEXT,                      -- rich document as JSON, or null
  period_label TEXT NOT NULL DEFAULT '',
  created_at INTEGER NOT NULL,
  read_at INTEGER
);
CREATE INDEX notifications_by_user ON notifications (scope, user_id, created_at DESC, id DESC);
CREATE INDEX notifications_unread ON notifications (scope, user_id) WHERE read_at IS NULL;
)SQL");
  };
  m.routes = routes;
  m.seed = seed;
  // The user's own report notices; they open in the notification center.
  m.searchGroups = [](app::SearchGroups& groups) {
    // The group is open to every principal of the tenant workspace; what each one sees is narrowed
    // by the scope and user bound to the query below.
    groups.add({"reports", "报表通知", app::Workspace::Tenant, [](const auth::Principal&) { return true; },
                [](store::Db& db, const app::SearchQuery& q) {
                  // The column list fixes the positions read in the row lambda: 0 id, 1 title, 2
                  // period_label, 3 report_name, 4 body.
                  return search::group(
                      db, "id, title, period_label, report_name, body", "notifications", "scope = ? AND user_id = ?",
                      {q.tenantId, q.principal.userId},
                      search::termsWhere(q.terms, {"title", "report_name", "period_label", "body"}),
                      "created_at DESC, id DESC", [](store::Statement& st) {
                        std::string body = st.getColumn(4).getString();
                        // Keeps only the first line of the body. A newline byte never occurs
                        // inside a UTF-8 character, so the cut cannot split one; a body of one
                        // line stays whole.
                        if (auto nl = body.find('\n'); nl != std::string::npos) body.resize(nl);
                        return json{{"id", st.getColumn(0).getString()},
                                    {"label", st.getColumn(1).getString()},
                                    {"description", search::joinDot({st.getColumn(3).getString(), st.getColumn(2).getString()})},
                                    {"path", "/settings/reports"},
                                    {"match", body}};
                      });
                }});
  };
  return m;
}

}  // namespace qc::notifications
