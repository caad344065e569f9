// The global search: tenant groups scoped by tenant and permission, the operator's groups, terms.
#include "fixture.h"

#include "search/search.h"

namespace qc::test {
namespace {

class Search : public ServiceTest {};

const json* groupOf(const json& body, const std::string& id) {
  for (auto& g : body["groups"])
    if (g["id"] == id) return &g;
  return nullptr;
}

std::vector<std::string> labels(const json& g) {
  std::vector<std::string> out;
  for (auto& i : g["items"]) out.push_back(i["label"]);
  return out;
}

TEST_F(Search, TenantSearchStaysInsideTheTenantAndTheGrants) {
  auto m = signedIn("merchant");
  // 陈多多 belongs to both tenants; 星河 sees its own members only.
  auto r = m.get("/api/v1/search?q=%E9%99%88");  // 陈
  ASSERT_EQ(r.status, 200) << r.raw;
  const json* org = groupOf(r.body, "organization");
  ASSERT_NE(org, nullptr) << r.raw;
  EXPECT_EQ(labels(*org), (std::vector<std::string>{"陈多多"}));
  EXPECT_EQ((*org)["total"], 1);
  for (auto& i : (*org)["items"])
    for (const char* f : {"id", "label", "path"}) EXPECT_TRUE(i[f].is_string()) << f;

  // Several terms must all match; the ASCII part matches case-insensitively.
  EXPECT_EQ(labels(*groupOf(m.get("/api/v1/search?q=MER%20%E7%8E%8B").body, "organization")),
            (std::vector<std::string>{"王海"}));

  // Reports are the user's own notices.
  auto rep = m.get("/api/v1/search?q=%E6%9C%88%E6%8A%A5");  // 月报
  const json* reports = groupOf(rep.body, "reports");
  ASSERT_NE(reports, nullptr) << rep.raw;
  EXPECT_EQ((*reports)["total"], 1);

  // Without departments.view there is no member group at all.
  auto clerk = signedIn("clerk");
  auto cr = clerk.get("/api/v1/search?q=%E9%99%88");
  ASSERT_EQ(cr.status, 200);
  EXPECT_EQ(groupOf(cr.body, "organization"), nullptr);
}

TEST_F(Search, WildcardsAreLiteralAndTheQueryIsBounded) {
  auto m = signedIn("merchant");
  for (const char* q : {"%25", "_", "%5C"}) {
    auto r = m.get(std::string("/api/v1/search?q=") + q);
    ASSERT_EQ(r.status, 200) << q;
    EXPECT_TRUE(r.body["groups"].empty()) << q << ": " << r.raw;
  }
  EXPECT_TRUE(m.get("/api/v1/search?q=%20%20").body["groups"].empty());
  EXPECT_TRUE(m.get("/api/v1/search").body["groups"].empty());
  expectError(m.get("/api/v1/search?q=" + std::string(101, 'a')), 422, "VALIDATION_ERROR");
  EXPECT_EQ(search::terms(" a\tb\xE3\x80\x80" "c  "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(Search, OperatorSearchFindsTenantsAndTheirAccountsByGrant) {
  auto op = signedIn("operator");
  auto r = op.get("/api/v1/saas/search?q=xinghe");
  ASSERT_EQ(r.status, 200) << r.raw;
  for (const char* g : {"tenants", "accounts", "plans"}) {
    ASSERT_TRUE(r.body[g]["items"].is_array()) << g;
    EXPECT_TRUE(r.body[g]["total"].is_number()) << g;
  }
  EXPECT_EQ(labels(r.body["tenants"]), (std::vector<std::string>{"星河数码科技有限公司"}));
  EXPECT_EQ(r.body["tenants"]["items"][0]["path"], "/tenants?keyword=xinghe");

  // Tenant accounts are game accounts, one per tenant holding the number.
  auto acc = op.get("/api/v1/saas/search?q=A00001");
  EXPECT_EQ(labels(acc.body["accounts"]), (std::vector<std::string>{"A00001", "A00001"}));

  // ops may see tenants but not tenant accounts.
  auto ops = signedIn("ops");
  auto o = ops.get("/api/v1/saas/search?q=A00001");
  ASSERT_EQ(o.status, 200) << o.raw;
  EXPECT_EQ(o.body["accounts"]["total"], 0);
  EXPECT_TRUE(o.body["accounts"]["items"].empty());

  expectError(signedIn("merchant").get("/api/v1/saas/search?q=a"), 403, "FORBIDDEN");
  expectError(op.get("/api/v1/search?q=a"), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
