// Report subscriptions: the schedule in Beijing time (once per period, across restarts and two
// processes), sending, the send log and resend, recipients, templates and hidden costs.
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "fixture.h"
#include "report_subscriptions/routes.h"
#include "util/clock.h"

namespace qc::test {
namespace {

// The parse result is dereferenced unchecked, so pass only well-formed ISO literals. Times ending
// in Z are UTC; add eight hours to read them as Beijing time.
std::int64_t at(const char* iso) { return *util::parseIsoTime(iso); }

// The machine's zone must not matter: everything is Beijing time. The service runs under UTC
// while a test holds this.
class UtcZone {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive a change to the environment. tzset makes the C library pick up the new TZ.
  UtcZone() {
    if (const char* tz = std::getenv("TZ")) before_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  // Puts TZ back as it was, removing it when it was not set before, so tests that run later in
  // this process see the machine's own zone.
  ~UtcZone() {
    if (before_) ::setenv("TZ", before_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Empty means TZ was unset, which differs from TZ being set to an empty string.
  std::optional<std::string> before_;
};

Reply put(Client& c, const std::string& path, const json& body) {
  return c.send("PUT", path, body.dump(), "application/json");
}

// The notices of a report type a user holds, newest first.
std::vector<json> reportNotices(Client& c, const std::string& type) {
  // Only one page of 100 is read, so the counts in the tests hold as long as the user has no more
  // notices than that.
  auto r = c.get("/api/v1/notifications?pageSize=100");
  std::vector<json> out;
  // A notice counts only if it has the type, carries content and covers a period whose label
  // starts with 2027. A label such as "2026年" is dropped, so the size checks see just the sendings
  // at the tests' moved clock.
  for (auto& n : r.body["items"])
    if (n.value("reportType", "") == type && n.contains("content") && n.value("periodLabel", "").find("2027") == 0)
      out.push_back(n);
  return out;
}

// The query is appended after pageSize, so it must start with "&". The status check is an EXPECT
// because a gtest ASSERT returns without a value and can't be used in a function that returns
// json.
json logs(Client& c, const std::string& query = "") {
  auto r = c.get("/api/v1/report-subscriptions/logs?pageSize=100" + query);
  EXPECT_EQ(r.status, 200) << r.raw;
  return r.body;
}

class ReportSubscriptions : public ServiceTest {
 protected:
  // As a fixture member it holds TZ at UTC from before SetUp until after TearDown.
  UtcZone zone_;
  // Moves the clock through the test route. Tests read the notices straight after this without
  // calling runSchedule, so they rely on the schedule having run when the route answers. Setting
  // clock() directly needs a runSchedule call of its own.
  void moveClock(const char* iso) {
    Client tc = client();
    auto r = tc.postJson("/__test/clock", {{"now", iso}});
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(r.status, 200) << r.raw;
  }
};

TEST_F(ReportSubscriptions, TheScheduleSendsEachReportOnceForItsPeriodInBeijingTime) {
  moveClock("2027-03-01T00:50:00Z");  // Monday 08:50 in Beijing
  auto m = signedIn("merchant");
  // One user and no roles, so each sending adds exactly one notice and the sizes below count
  // sendings.
  auto r = put(m, "/api/v1/report-subscriptions/weekly",
               {{"enabled", true}, {"sendTime", "09:00"}, {"roleIds", json::array()}, {"userIds", {"u_merchant"}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_TRUE(reportNotices(m, "weekly").empty()) << "not due before 09:00 Beijing";

  moveClock("2027-03-01T01:00:30Z");  // 09:00:30 Beijing
  auto sent = reportNotices(m, "weekly");
  // Fatal, since sent[0] is read next. On Monday 1 March the last complete week runs from Monday
  // 22 to Sunday 28 February.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["periodLabel"], "2027年2月22日至2027年2月28日");
  EXPECT_EQ(sent[0]["reportName"], "周报");
  EXPECT_EQ(sent[0]["kind"], "report");
  EXPECT_NE(sent[0]["body"].get<std::string>().find("统计周期：2027年2月22日至2027年2月28日"), std::string::npos)
      << sent[0]["body"];

  // Later the same week, and after the clock jumps back over the send time and forward again: nothing more.
  moveClock("2027-03-03T05:00:00Z");
  // At 07:00 the latest send time already passed is that of 22 February, whose week is 15 to 21
  // February. Its label would also start with 2027, so a late sending for it would show up in the
  // count below.
  svc().app().clock().set(at("2027-02-28T23:00:00Z"));  // Monday 07:00 Beijing: the period before
  report_subscriptions::runSchedule(svc().app(), svc().app().clock().now());
  // 10:00 Beijing on the same Monday: the 09:00 send time is crossed a second time for a period
  // that has already gone out.
  svc().app().clock().set(at("2027-03-01T02:00:00Z"));
  report_subscriptions::runSchedule(svc().app(), svc().app().clock().now());
  EXPECT_EQ(reportNotices(m, "weekly").size(), 1u);

  auto list = m.get("/api/v1/report-subscriptions");
  for (auto& s : list.body["items"]) {
    // Still the moment of the one real sending, in UTC; the later runs must not have moved it.
    if (s["id"] == "weekly") EXPECT_EQ(s["lastSentAt"], "2027-03-01T01:00:30Z");
  }
  auto entries = logs(m, "&reportType=weekly&trigger=schedule&status=success");
  // The repeated runs must not have logged a second success either. A scheduled sending has no
  // user behind it, hence the empty operatorName.
  ASSERT_EQ(entries["total"], 1);
  EXPECT_EQ(entries["items"][0]["status"], "success");
  EXPECT_EQ(entries["items"][0]["operatorName"], "");

  // The next Monday brings the next week; a manual sending in between moves nothing.
  ASSERT_EQ(m.postJson("/api/v1/report-subscriptions/weekly/actions/send", json::object()).status, 200);
  moveClock("2027-03-08T01:01:00Z");
  m = signedIn("merchant");  // a week on, the first session has ended
  sent = reportNotices(m, "weekly");
  // The first scheduled notice, the manual one and the one of 8 March. Had the manual sending used
  // up the next period, there would be two.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["periodLabel"], "2027年3月1日至2027年3月7日");
}

TEST_F(ReportSubscriptions, PeriodsOfEveryTypeAreTheLastCompleteOnes) {
  // 2027-07-01 00:30 Beijing is 2027-06-30T16:30Z: the first day of a quarter and a half-year.
  moveClock("2027-06-30T16:30:00Z");
  auto m = signedIn("merchant");
  // In UTC it is still 30 June, so working from the UTC date would give 29 June, May, the first
  // quarter and the second half of 2026. Only the yearly label would come out the same.
  const std::pair<const char*, const char*> cases[] = {{"daily", "2027年6月30日"},   {"monthly", "2027年6月"},
                                                       {"quarterly", "2027年第2季度"}, {"half-yearly", "2027年上半年"},
                                                       {"yearly", "2026年"}};
  for (auto& [type, label] : cases) {
    auto p = m.get(std::string("/api/v1/report-subscriptions/") + type + "/preview");
    ASSERT_EQ(p.status, 200) << p.raw;
    EXPECT_NE(p.body["title"].get<std::string>().find(label), std::string::npos) << type << " " << p.body["title"];
  }
}

TEST_F(ReportSubscriptions, SendAllSkipsAnEnabledReportWithoutRecipientsAndNamesIt) {
  auto m = signedIn("merchant");
  // Written straight to the database because the route refuses to save an enabled report without
  // recipients.
  sql([](store::Db& db) {
    store::exec(db,
                "UPDATE report_subscriptions SET enabled = 1, role_ids = '[]', user_ids = '[]' "
                "WHERE scope = 't_xinghe' AND report_type = 'weekly'");
  });
  auto r = m.postJson("/api/v1/report-subscriptions/actions/send-all", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  // Weekly is enabled too, but a skipped report is not part of this count; it appears by name in
  // skipped.
  EXPECT_EQ(r.body["reports"], 2);  // the demo's daily and monthly reports
  EXPECT_EQ(r.body["skipped"], json::array({"周报"}));
  // daily: 销售 (newbie, multi) and merchant; monthly: merchant and seller
  EXPECT_EQ(r.body["sent"], 5);
  // The log has one entry per report, not per recipient: 2 entries for 5 notices, and none with
  // this trigger for the skipped report.
  EXPECT_EQ(logs(m, "&trigger=manual-all")["total"], 2);
  // A single sending without anyone to reach is refused rather than logged as sent.
  expectError(m.postJson("/api/v1/report-subscriptions/weekly/actions/send", json::object()), 422, "VALIDATION_ERROR");
}

TEST_F(ReportSubscriptions, AResendReachesTheCurrentRecipientsAndResolvesTheFailedEntry) {
  auto m = signedIn("merchant");
  auto seller = signedIn("seller");
  Client tc = client();
  // Makes the tenant's next delivery fail, so the manual sending below ends in a 502 and leaves a
  // failed entry to resend.
  ASSERT_EQ(tc.postJson("/__test/report-subscriptions/fail-next", {{"tenantId", "t_xinghe"}}).status, 200);
  expectError(m.postJson("/api/v1/report-subscriptions/daily/actions/send", json::object()), 502,
              "REPORT_DELIVERY_FAILED");
  auto failed = logs(m, "&status=failed&reportType=daily")["items"];
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0]["trigger"], "manual");
  EXPECT_EQ(failed[0]["operatorName"], "王海");
  // The three attempts share one log entry, as the size check above shows.
  EXPECT_EQ(failed[0]["attempts"], 3);
  EXPECT_TRUE(failed[0]["resolvedAt"].is_null());
  const std::string period = failed[0]["periodLabel"];
  // Taken after the failure and before the seller becomes a recipient, so the resend alone must
  // account for the difference of one.
  const auto sellerBefore = seller.get("/api/v1/notifications").body["total"].get<int>();

  // The seller joins the recipients after the failure; the resend reaches the list as it is now.
  ASSERT_EQ(put(m, "/api/v1/report-subscriptions/daily",
                {{"enabled", true}, {"sendTime", "08:30"}, {"roleIds", {"r_xinghe_sales"}}, {"userIds", {"u_merchant", "u_seller"}}})
                .status,
            200);
  auto r = m.postJson("/api/v1/report-subscriptions/logs/" + failed[0]["id"].get<std::string>() + "/actions/resend",
                      json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  // Two members through the sales role plus the merchant and the seller named directly: 2 + 2 = 4.
  EXPECT_EQ(r.body["sent"], 4);
  EXPECT_EQ(r.body["periodLabel"], period);
  auto sellerNotices = seller.get("/api/v1/notifications");
  EXPECT_EQ(sellerNotices.body["total"].get<int>(), sellerBefore + 1);
  EXPECT_EQ(sellerNotices.body["items"][0]["periodLabel"], period);

  auto all = logs(m, "&reportType=daily")["items"];
  // Guards the two indexes below. The list is newest first, so the resend comes at 0 and the
  // failed entry at 1.
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0]["trigger"], "resend");
  EXPECT_EQ(all[0]["status"], "success");
  EXPECT_EQ(all[0]["recipientCount"], 4);
  EXPECT_EQ(all[1]["id"], failed[0]["id"]);
  // The failed entry keeps its status as history; a successful resend adds an entry of its own and
  // only fills resolvedAt here.
  EXPECT_EQ(all[1]["status"], "failed");
  EXPECT_TRUE(all[1]["resolvedAt"].is_string());
  // Once resolved, the same entry can't be resent, which keeps a repeated click from delivering
  // the report twice.
  expectError(m.postJson("/api/v1/report-subscriptions/logs/" + failed[0]["id"].get<std::string>() + "/actions/resend",
                         json::object()),
              409, "ALREADY_RESOLVED");
  expectError(m.postJson("/api/v1/report-subscriptions/logs/rl_nope/actions/resend", json::object()), 404, "NOT_FOUND");
}

TEST_F(ReportSubscriptions, RecipientsMustBelongToTheCompanyAndAnEnabledReportNeedsOne) {
  auto m = signedIn("merchant");
  // Each body breaks one rule: a role from elsewhere, a user who is not a member, nobody to
  // receive an enabled report, and an hour past 23:59. The last has enabled false, so the send
  // time is checked even for a report that is switched off.
  struct Case {
    json body;
    const char* message;
  } cases[] = {
      {{{"enabled", true}, {"roleIds", {"r_yunfan_stock"}}}, "接收角色不是本公司的角色"},
      {{{"enabled", true}, {"userIds", {"u_operator"}}}, "接收人不是本公司的成员"},
      {{{"enabled", true}, {"roleIds", json::array()}, {"userIds", json::array()}}, "开启后至少选择一个接收角色或接收人"},
      {{{"enabled", false}, {"sendTime", "24:00"}}, "请选择发送时间"},
  };
  for (auto& k : cases) {
    auto r = put(m, "/api/v1/report-subscriptions/weekly", k.body);
    expectError(r, 422, "VALIDATION_ERROR");
    EXPECT_EQ(r.body.value("message", ""), k.message) << k.body.dump();
  }
  auto op = signedIn("operator");
  // The platform's own subscriptions take platform roles only: a company's role is refused here,
  // while pr_ops is accepted below.
  expectError(put(op, "/api/v1/saas/report-subscriptions/weekly", {{"enabled", true}, {"roleIds", {"r_xinghe_sales"}}}), 422,
              "VALIDATION_ERROR");
  auto ok = put(op, "/api/v1/saas/report-subscriptions/monthly", {{"enabled", true}, {"roleIds", {"pr_ops"}}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["roleOptions"][0]["id"], "pr_ops");
}

TEST_F(ReportSubscriptions, TemplatesRefuseUnknownVariablesAndOverlongBodiesAndRestoreTheirDefault) {
  auto op = signedIn("operator");
  // Wraps inline nodes in a document with one paragraph. nlohmann json reads a braced list of
  // pairs that start with a string as an object, so the extra pair of braces around a node is what
  // makes content an array.
  auto para = [](json content) { return json{{"type", "doc"}, {"content", {{{"type", "paragraph"}, {"content", content}}}}}; };
  const json title = para({{{"type", "text"}, {"text", "周报 "}}, {{"type", "reportingPeriod"}}});
  // 5001 letters is one over the body limit. The 89 letters in the long title would fit in 100 by
  // themselves, so its refusal shows that tenantName counts towards the length too, with more than
  // 11 characters. tenantCount is refused in a tenant template, and a title must be a single
  // paragraph. The valid title is reused wherever the body is the part at fault.
  struct Case {
    json subject, body;
    const char* message;
  } cases[] = {
      {title, para({{{"type", "tenantCount"}}}), "未定义的变量：租户总数"},
      {title, para({{{"type", "text"}, {"text", std::string(5001, 'a')}}}), "正文最多5000字"},
      {para({{{"type", "text"}, {"text", std::string(89, 'a')}}, {{"type", "tenantName"}}}), para({{{"type", "text"}, {"text", "x"}}}),
       "标题最多100字"},
      {{{"type", "doc"}, {"content", {{{"type", "paragraph"}}, {{"type", "paragraph"}}}}}, para({{{"type", "text"}, {"text", "x"}}}),
       "标题只能是一行文字"},
      {title, para({{{"type", "text"}, {"text", "x"}, {"marks", {{{"type", "link"}}}}}}), "模板内容格式不正确"},
  };
  for (auto& k : cases) {
    auto r = put(op, "/api/v1/saas/report-templates/tenant/weekly", {{"subject", k.subject}, {"body", k.body}});
    expectError(r, 422, "VALIDATION_ERROR");
    EXPECT_EQ(r.body.value("message", ""), k.message);
  }
  const json body = para({{{"type", "text"}, {"text", "销售额 "}}, {{"type", "salesAmount"}}});
  auto saved = put(op, "/api/v1/saas/report-templates/tenant/weekly", {{"subject", title}, {"body", body}});
  ASSERT_EQ(saved.status, 200) << saved.raw;
  // Returns null when the template is absent; get<bool>() on its custom field then throws, so a
  // missing template can't pass for one with custom false.
  auto find = [](const json& answer) {
    for (auto& t : answer["items"])
      if (t["scope"] == "tenant" && t["reportType"] == "weekly") return t;
    return json();
  };
  EXPECT_TRUE(find(saved.body)["custom"].get<bool>());
  EXPECT_EQ(saved.body["items"].size(), 12u);

  auto m = signedIn("merchant");
  auto preview = m.get("/api/v1/report-subscriptions/weekly/preview");
  // rfind with position 0 tests for a prefix. The merchant's preview must start with the text the
  // operator has just saved, so a saved template applies to the companies at once.
  EXPECT_EQ(preview.body["body"].get<std::string>().rfind("销售额 ", 0), 0u) << preview.body["body"];
  EXPECT_EQ(preview.body["title"].get<std::string>().rfind("周报 ", 0), 0u) << preview.body["title"];

  // Deleting removes the customised version, not the template: it stays in the answer with custom
  // false.
  auto restored = op.send("DELETE", "/api/v1/saas/report-templates/tenant/weekly");
  ASSERT_EQ(restored.status, 200) << restored.raw;
  EXPECT_FALSE(find(restored.body)["custom"].get<bool>());
  // The company cannot edit templates.
  expectError(put(m, "/api/v1/saas/report-templates/tenant/weekly", {{"subject", title}, {"body", body}}), 403, "FORBIDDEN");
}

TEST_F(ReportSubscriptions, AReaderWithoutCostRightsGetsADashForEveryCostFigure) {
  auto m = signedIn("merchant");
  auto seller = signedIn("seller");
  // Saved with enabled false, yet the sending below succeeds: the switch governs the schedule, not
  // a manual sending.
  ASSERT_EQ(put(m, "/api/v1/report-subscriptions/weekly",
                {{"enabled", false}, {"roleIds", json::array()}, {"userIds", {"u_merchant", "u_seller"}}})
                .status,
            200);
  auto r = m.postJson("/api/v1/report-subscriptions/weekly/actions/send", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["sent"], 2);
  auto latest = [](Client& c) { return c.get("/api/v1/notifications").body["items"][0]; };
  const std::string sellerBody = latest(seller)["body"];
  const std::string merchantBody = latest(m)["body"];
  // The dash must follow the label directly. Both users get the same sending, so the body has to
  // be rendered for each reader: the seller sees "毛利：—" where the merchant sees something else.
  for (const char* label : {"新收号回收价：", "毛利：", "在库回收价："}) {
    EXPECT_NE(sellerBody.find(std::string(label) + "—"), std::string::npos) << label << "\n" << sellerBody;
    EXPECT_EQ(merchantBody.find(std::string(label) + "—"), std::string::npos) << label << "\n" << merchantBody;
  }
  // A preview follows the rights of whoever asks for it, just as a sent report does.
  const std::string preview = seller.get("/api/v1/report-subscriptions/weekly/preview").body["body"];
  EXPECT_NE(preview.find("在库回收价：—"), std::string::npos) << preview;
}

TEST_F(ReportSubscriptions, ThePlatformReportCountsTheTenants) {
  auto op = signedIn("operator");
  std::int64_t tenants = 0;
  // The expected number comes from the database, so the test holds whatever number of tenants the
  // demo data has. Deleted tenants are left out.
  sql([&](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM tenants WHERE deleted_at IS NULL");
    st.executeStep();
    tenants = st.getColumn(0).getInt64();
  });
  auto p = op.get("/api/v1/saas/report-subscriptions/daily/preview");
  ASSERT_EQ(p.status, 200) << p.raw;
  EXPECT_NE(p.body["body"].get<std::string>().find("租户总数：" + std::to_string(tenants)), std::string::npos) << p.body["body"];
  auto r = op.postJson("/api/v1/saas/report-subscriptions/actions/send-all", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["reports"], 2);  // daily to 运营专员 and the operator, weekly to the operator
  EXPECT_EQ(r.body["sent"], 3);
  auto latest = op.get("/api/v1/saas/notifications").body["items"][0];
  EXPECT_EQ(latest["kind"], "report");
  EXPECT_NE(latest["body"].get<std::string>().find("租户总数：" + std::to_string(tenants)), std::string::npos);
}

// Restarts and a second process on the same data: each period goes out once.
TEST(ReportSchedule, OnceAcrossARestartAndWithTwoProcesses) {
  // Declared first and so destroyed last, after the services below have stopped.
  UtcZone zone;
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char tmpl[] = "/tmp/qc-reports-test-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  // The shared dataDir is what lets a later service see what an earlier one has sent.
  const auto sameDir = [&](app::Config& c) {
    c.dataDir = dir;
    c.jobTickMillis = 0;
  };
  // Counts rows for this one period in the database, without a session. There is one row per
  // recipient, so one sending to two users gives 2.
  auto weeklyCount = [](Service& s) {
    std::int64_t n = 0;
    s.app().db().read([&](store::Db& db) {
      auto st = store::query(db,
                             "SELECT COUNT(*) FROM notifications WHERE scope = 't_xinghe' AND report_type = 'weekly' "
                             "AND period_label = '2027年2月22日至2027年2月28日'");
      st.executeStep();
      n = st.getColumn(0).getInt64();
    });
    return n;
  };
  {
    // The block ends this service before the next ones open the same directory, which stands for
    // the restart.
    Service first(sameDir);
    first.app().clock().set(at("2027-03-01T00:00:00Z"));
    Client m(first);
    ASSERT_EQ(m.login("merchant").status, 200);
    // No sendTime is given, so the test relies on the stored one being no later than 09:05
    // Beijing, the time set below.
    ASSERT_EQ(put(m, "/api/v1/report-subscriptions/weekly", {{"enabled", true}, {"userIds", {"u_merchant", "u_seller"}}}).status,
              200);
    first.app().clock().set(at("2027-03-01T01:05:00Z"));
    report_subscriptions::runSchedule(first.app(), first.app().clock().now());
    EXPECT_EQ(weeklyCount(first), 2);
  }
  Service second(sameDir);
  Service third(sameDir);
  // 09:10 on the same Monday: past the send time, with the period already sent by the first
  // service.
  for (Service* s : {&second, &third}) s->app().clock().set(at("2027-03-01T01:10:00Z"));
  // Both schedules run at the same time on the same data, so the record of what was sent has to
  // hold between services and not just within one.
  std::thread a([&] { report_subscriptions::runSchedule(second.app(), second.app().clock().now()); });
  std::thread b([&] { report_subscriptions::runSchedule(third.app(), third.app().clock().now()); });
  a.join();
  b.join();
  // Still the two rows from before the restart; a repeat by either service would add two more.
  // Both share the database, so asking one is enough.
  EXPECT_EQ(weeklyCount(second), 2);
}

}  // namespace
}  // namespace qc::test
