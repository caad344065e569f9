// Notices: per-user read state, paging and filters, both workspace kinds, and the to-do list.
#include "fixture.h"

namespace qc::test {
namespace {

class Notifications : public ServiceTest {};

// Keeps the order of the page; an id that is not a string throws and so fails the test.
std::vector<std::string> ids(const json& list) {
  std::vector<std::string> out;
  for (auto& n : list["items"]) out.push_back(n["id"]);
  return out;
}

TEST_F(Notifications, ListAnswersNoticesNewestFirstWithTotals) {
  auto c = signedIn("merchant");
  auto r = c.get("/api/v1/notifications");
  ASSERT_EQ(r.status, 200) << r.raw;
  const auto& items = r.body["items"];
  ASSERT_EQ(items.size(), 20u);  // the default page
  EXPECT_EQ(r.body["total"], 24);
  EXPECT_EQ(r.body["unread"], 2);
  // Sorts after any time that begins with an earlier year, so the first notice passes. The
  // comparison is by text, which needs createdAt in a form whose text order is its time order;
  // equal times are allowed.
  std::string previous = "9999";
  for (auto& n : items) {
    for (const char* f : {"id", "kind", "title", "body", "createdAt"}) EXPECT_TRUE(n[f].is_string()) << f << n.dump();
    EXPECT_LE(n["createdAt"].get<std::string>(), previous);
    previous = n["createdAt"];
    // An unread notice has no readAt key at all, rather than a null one.
    if (n.contains("readAt")) EXPECT_TRUE(n["readAt"].is_string());
  }
  // The newest is the unread daily report, with its rich document.
  EXPECT_EQ(items[0]["reportType"], "daily");
  EXPECT_FALSE(items[0].contains("readAt"));
  EXPECT_EQ(items[0]["content"]["type"], "doc");

  auto second = c.get("/api/v1/notifications?page=2&pageSize=20");
  EXPECT_EQ(second.body["items"].size(), 4u);
  const auto firstPage = ids(r.body);
  // 24 notices at 20 a page leave four for the second, and none of them may repeat one from the
  // first, as could happen if the order changed between requests.
  for (auto& id : ids(second.body)) EXPECT_EQ(std::count(firstPage.begin(), firstPage.end(), id), 0) << id;

  // The two filters split the whole, 2 + 22 = 24, and an empty status means no filter. A page size
  // of 100 holds every match, so the item count must equal the total.
  struct Case { const char* status; int total; } cases[] = {{"unread", 2}, {"read", 22}, {"", 24}};
  for (auto& k : cases) {
    auto f = c.get(std::string("/api/v1/notifications?pageSize=100&status=") + k.status);
    EXPECT_EQ(f.body["total"], k.total) << k.status;
    EXPECT_EQ(f.body["items"].size(), static_cast<std::size_t>(k.total)) << k.status;
    EXPECT_EQ(f.body["unread"], 2) << "unread counts all notices whatever the filter";
  }
  expectError(c.get("/api/v1/notifications?status=all"), 422, "VALIDATION_ERROR");
}

TEST_F(Notifications, ReadStateBelongsToEachUser) {
  auto merchant = signedIn("merchant");
  auto clerk = signedIn("clerk");
  auto unread = [](Client& c) { return c.get("/api/v1/notifications").body["unread"].get<int>(); };
  const int clerkBefore = unread(clerk);
  // With nothing unread for the clerk, the later checks that this count stays the same could not
  // notice the merchant's actions clearing it.
  ASSERT_GT(clerkBefore, 0);

  // Picked through the unread filter, so that marking it must lower the merchant's count from 2 to
  // 1.
  const std::string first = merchant.get("/api/v1/notifications?status=unread").body["items"][0]["id"];
  auto r = merchant.postJson("/api/v1/notifications/" + first + "/actions/read", json::object());
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["unread"], 1);
  // Reading again is harmless and keeps the first time.
  auto readAt = [&] {
    // Fetches the list afresh on each call, with a page large enough for all the merchant's
    // notices. An empty result means the notice is unread or was not found.
    const auto list = merchant.get("/api/v1/notifications?pageSize=100");
    for (auto& n : list.body["items"])
      if (n["id"] == first) return n.value("readAt", std::string());
    return std::string();
  };
  const std::string at = readAt();
  EXPECT_FALSE(at.empty());
  // Without this step a second read that overwrote the time could store the same value and go
  // unnoticed.
  svc().app().clock().advance(120);
  EXPECT_EQ(merchant.postJson("/api/v1/notifications/" + first + "/actions/read", json::object()).status, 200);
  EXPECT_EQ(readAt(), at);
  EXPECT_EQ(unread(clerk), clerkBefore);

  // Another user's notice is out of reach, like one that does not exist.
  const std::string clerksOwn = clerk.get("/api/v1/notifications").body["items"][0]["id"];
  expectError(merchant.postJson("/api/v1/notifications/" + clerksOwn + "/actions/read", json::object()), 404,
              "NOT_FOUND");
  expectError(merchant.postJson("/api/v1/notifications/nope/actions/read", json::object()), 404, "NOT_FOUND");

  // One notice is still unread at this point, so this call has something to change; the count and
  // the unread filter must then both come to zero.
  auto all = merchant.postJson("/api/v1/notifications/actions/read-all", json::object());
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(unread(merchant), 0);
  EXPECT_EQ(merchant.get("/api/v1/notifications?status=unread").body["total"], 0);
  EXPECT_EQ(unread(clerk), clerkBefore);
}

TEST_F(Notifications, EachWorkspaceKindHasItsOwnNotices) {
  auto op = signedIn("operator");
  auto platform = op.get("/api/v1/saas/notifications");
  ASSERT_EQ(platform.status, 200) << platform.raw;
  EXPECT_GT(platform.body["total"].get<int>(), 0);
  // The operator starts in the platform workspace, so the tenant route answers 403 although the
  // session is valid; a caller with no session gets 401 instead, as the end of this test checks.
  expectError(op.get("/api/v1/notifications"), 403, "FORBIDDEN");

  auto m = signedIn("merchant");
  expectError(m.get("/api/v1/saas/notifications"), 403, "FORBIDDEN");
  expectError(m.postJson("/api/v1/saas/notifications/actions/read-all", json::object()), 403, "FORBIDDEN");

  // Marking all read in the platform leaves the operator's tenant notices (none yet) and the
  // merchant's untouched.
  ASSERT_EQ(op.postJson("/api/v1/saas/notifications/actions/read-all", json::object()).status, 200);
  EXPECT_EQ(op.get("/api/v1/saas/notifications").body["unread"], 0);
  EXPECT_EQ(m.get("/api/v1/notifications").body["unread"], 2);
  // The same session moves into the tenant, which opens the route refused above. The merchant's
  // notices there do not show up, because the list belongs to the user as well as to the
  // workspace.
  ASSERT_EQ(op.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}).status, 200);
  auto inside = op.get("/api/v1/notifications");
  ASSERT_EQ(inside.status, 200);
  EXPECT_EQ(inside.body["total"], 0);

  expectError(client().get("/api/v1/notifications"), 401, "UNAUTHORIZED");
}

TEST_F(Notifications, TodosNeedTheDashboardAndFollowTheLoginMachine) {
  auto m = signedIn("merchant");
  // Checks the shape of each entry, then returns the agentOffline count. The entry has to be
  // present even when its count is 0; if it is missing, the failure is recorded and -1 matches
  // none of the expected counts.
  auto todos = [&] {
    auto r = m.get("/api/v1/workbench/todos");
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& t : r.body["todos"]) {
      for (const char* f : {"key", "label", "path"}) EXPECT_TRUE(t[f].is_string()) << f;
      EXPECT_TRUE(t["count"].is_number());
    }
    for (auto& t : r.body["todos"])
      if (t["key"] == "agentOffline") return t["count"].get<int>();
    ADD_FAILURE() << "no agentOffline in " << r.raw;
    return -1;
  };
  EXPECT_EQ(todos(), 0);  // the demo machine starts online
  // The machine is set through the test route without signing in, so the body names the tenant
  // whose to-do list should change.
  ASSERT_EQ(client().postJson("/__test/login-machine", {{"absent", true}, {"tenantId", "t_xinghe"}}).status, 200);
  EXPECT_EQ(todos(), 1);  // never came online
  auto on = client().postJson("/__test/login-machine", {{"online", true}, {"tenantId", "t_xinghe"}});
  ASSERT_EQ(on.status, 200) << on.raw;
  EXPECT_EQ(todos(), 0);

  // The clerk can list notices on the tenant route, so this refusal concerns the to-do list
  // itself. The operator has just signed in and is still in the platform workspace.
  expectError(signedIn("clerk").get("/api/v1/workbench/todos"), 403, "FORBIDDEN");
  expectError(signedIn("operator").get("/api/v1/workbench/todos"), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
