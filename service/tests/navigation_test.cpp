// Recently visited pages: newest first, de-duplicated, kept to the limit, per user and workspace.
#include "fixture.h"

#include "navigation/navigation.h"

#include <set>
#include <thread>

namespace qc::test {
namespace {

class Navigation : public ServiceTest {};

// Keeps the order of the reply, so comparing the result with a vector checks the order of the
// visits as well as which ones are there.
std::vector<std::string> paths(const Reply& r) { return r.body["paths"].get<std::vector<std::string>>(); }

TEST_F(Navigation, VisitsMoveToTheFrontAndTheListKeepsItsLimit) {
  auto m = signedIn("merchant");
  auto r = m.get("/api/v1/navigation/recent");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["limit"], 8);
  // The merchant starts with these three visits already stored; the later steps and the count of
  // three in the refusal test build on them.
  EXPECT_EQ(paths(r), (std::vector<std::string>{"/workbench", "/stores", "/accounts"}));

  auto again = m.postJson("/api/v1/navigation/recent", {{"path", "/accounts"}});
  ASSERT_EQ(again.status, 200) << again.raw;
  EXPECT_EQ(paths(again), (std::vector<std::string>{"/accounts", "/workbench", "/stores"}));

  // Ten new paths on top of three kept ones make thirteen for a limit of eight, so the three
  // starting pages and then /p0 and /p1 drop out.
  for (int i = 0; i < 10; ++i) m.postJson("/api/v1/navigation/recent", {{"path", "/p" + std::to_string(i)}});
  auto full = m.get("/api/v1/navigation/recent");
  EXPECT_EQ(paths(full), (std::vector<std::string>{"/p9", "/p8", "/p7", "/p6", "/p5", "/p4", "/p3", "/p2"}));

  // A smaller limit trims what is kept; a larger one does not bring old visits back.
  sql([](store::Db& db) { navigation::setRecentLimit(db, 3); });
  EXPECT_EQ(paths(m.get("/api/v1/navigation/recent")), (std::vector<std::string>{"/p9", "/p8", "/p7"}));
  sql([](store::Db& db) { navigation::setRecentLimit(db, 8); });
  auto wide = m.get("/api/v1/navigation/recent");
  EXPECT_EQ(wide.body["limit"], 8);
  EXPECT_EQ(paths(wide).size(), 3u);
  sql([](store::Db& db) { EXPECT_THROW(navigation::setRecentLimit(db, 0), http::ApiError); });
}

// One user's windows record visits at once, of pages the others visit too: each visit is kept or
// trimmed away, none fails.
TEST_F(Navigation, ParallelVisitsOfOneUserAllSucceedAndKeepTheLimit) {
  auto m = signedIn("merchant");
  // Zero stands for no failure. Each thread writes only its own element and the vector is read
  // after the joins, so no lock is needed.
  std::vector<int> statuses(16);
  std::vector<std::thread> visits;
  for (int i = 0; i < 16; ++i)
    visits.emplace_back([&, i] {
      // Each thread works on its own copy of the signed-in client, so all of them visit as the
      // same user without sharing one object.
      Client c = m;
      for (int k = 0; k < 10; ++k)
        if (int s = c.postJson("/api/v1/navigation/recent", {{"path", "/q" + std::to_string((i + k) % 12)}}).status; s != 200)
          statuses[i] = s;
    });
  for (auto& t : visits) t.join();
  EXPECT_EQ(statuses, std::vector<int>(16, 0)) << "every visit answered 200";
  // Which eight paths survive depends on how the threads interleave, so only their number and
  // distinctness are checked.
  const auto kept = paths(m.get("/api/v1/navigation/recent"));
  EXPECT_EQ(kept.size(), 8u);
  EXPECT_EQ(std::set<std::string>(kept.begin(), kept.end()).size(), 8u);
  // Counts the stored rows themselves, since a reply cut to eight could hide surplus rows left in
  // the table.
  const int rows = svc().app().db().read([](store::Db& db) {
    auto st = store::query(db, "SELECT COUNT(*) FROM recent_pages WHERE user_id = 'u_merchant'");
    st.executeStep();
    return st.getColumn(0).getInt();
  });
  EXPECT_EQ(rows, 8);
}

TEST_F(Navigation, ListsAreSeparateByUserAndWorkspace) {
  auto op = signedIn("operator");
  EXPECT_EQ(paths(op.get("/api/v1/navigation/recent")), (std::vector<std::string>{"/tenants", "/games"}));
  ASSERT_EQ(op.postJson("/api/v1/auth/tenant", {{"tenantId", "t_xinghe"}}).status, 200);
  EXPECT_TRUE(paths(op.get("/api/v1/navigation/recent")).empty());
  op.postJson("/api/v1/navigation/recent", {{"path", "/accounts"}});
  EXPECT_EQ(paths(op.get("/api/v1/navigation/recent")), (std::vector<std::string>{"/accounts"}));
  // An empty tenantId leads back to the platform workspace, whose list must not have gained the
  // /accounts visit made inside the tenant.
  ASSERT_EQ(op.postJson("/api/v1/auth/tenant", {{"tenantId", ""}}).status, 200);
  EXPECT_EQ(paths(op.get("/api/v1/navigation/recent")), (std::vector<std::string>{"/tenants", "/games"}));

  auto clerk = signedIn("clerk");
  EXPECT_TRUE(paths(clerk.get("/api/v1/navigation/recent")).empty());
  expectError(client().get("/api/v1/navigation/recent"), 401, "UNAUTHORIZED");
}

TEST_F(Navigation, RefusesPathsThatAreNotLocalPagePaths) {
  auto m = signedIn("merchant");
  // In order: no path, a number, an empty string, no leading slash, a double slash that browsers
  // read as another host, a backslash, a query, a fragment, a line break, and 251 characters.
  const json bad[] = {json::object(), {{"path", 5}}, {{"path", ""}}, {{"path", "accounts"}},
                      {{"path", "//evil.example/x"}}, {{"path", "/a\\b"}}, {{"path", "/a?b=1"}},
                      {{"path", "/a#top"}}, {{"path", "/a\nb"}}, {{"path", "/" + std::string(250, 'x')}}};
  for (auto& b : bad) expectError(m.postJson("/api/v1/navigation/recent", b), 422, "VALIDATION_ERROR");
  // Still the three starting pages: a refused visit leaves nothing behind.
  EXPECT_EQ(paths(m.get("/api/v1/navigation/recent")).size(), 3u);
  EXPECT_EQ(m.postJson("/api/v1/navigation/recent", {{"path", "/selection/entries"}}).status, 200);
}

}  // namespace
}  // namespace qc::test
