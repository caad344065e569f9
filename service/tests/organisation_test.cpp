// Departments and employees of a company: what the two lists answer, who may read them, and that
// each company sees only its own people.
#include <set>

#include "fixture.h"

namespace qc::test {
namespace {

// Calls the departments and employees endpoints over HTTP against the demo data and compares the
// JSON answers with the ids, fields and statuses expected of them. Tests sign in as a demo user,
// whose workspace decides which company answers; yunfan() switches that workspace for multi, and
// employee() picks one person out of the list. Where a state is easier to reach in the tables, a
// test changes rows through sql() and then asks the service again. The expected ids and counts are
// written out, so a change to the demo companies has to be followed here.
class Organisation : public ServiceTest {
 protected:
  // The switch holds for the client that asked for it, so later requests must go through the one
  // returned. EXPECT is used because gtest's ASSERT macros return without a value and do not
  // compile in a function that returns one.
  Client yunfan() {
    auto c = signedIn("multi");
    EXPECT_EQ(c.postJson("/api/v1/auth/tenant", {{"tenantId", "t_yunfan"}}).status, 200);
    return c;
  }
  // Someone not on the list comes back as a null json, which callers can tell from a found person
  // with is_object().
  json employee(Client& c, const std::string& id) {
    auto r = c.get("/api/v1/employees");
    EXPECT_EQ(r.status, 200) << r.raw;
    for (auto& e : r.body["items"])
      if (e["id"] == id) return e;
    return json();
  }
};

// Keeps the order of the answer, so comparing the result with a vector checks the sorting as well
// as the members. The body must carry "items": indexing a const json by a key it lacks is
// undefined.
std::vector<std::string> ids(const json& answer) {
  std::vector<std::string> out;
  for (auto& i : answer["items"]) out.push_back(i["id"]);
  return out;
}

TEST_F(Organisation, DepartmentsAnswerTheWholeTreeOrderedBySortOrderThenId) {
  auto c = signedIn("merchant");
  auto r = c.get("/api/v1/departments");
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(ids(r.body), (std::vector<std::string>{"d_xinghe_ops", "d_xinghe_recovery", "d_xinghe_sales", "d_xinghe_service"}));
  EXPECT_EQ(r.body["total"], 4);
  // The whole object is compared, so a field added to or dropped from the answer fails here too.
  EXPECT_EQ(r.body["items"][0], json({{"id", "d_xinghe_ops"}, {"name", "运营部"}, {"parentId", ""}, {"enabled", true}, {"sortOrder", 1}}));
  EXPECT_EQ(r.body["items"][1]["parentId"], "d_xinghe_ops");
  // Index 3 is d_xinghe_service, by the order checked above.
  EXPECT_EQ(r.body["items"][3]["enabled"], false) << "disabled departments stay listed";

  // Without a sort order a department sorts as 0 and carries no sortOrder; a missing parent is kept as stored.
  sql([](store::Db& db) {
    store::exec(db,
                "INSERT INTO departments (id, tenant_id, name, parent_id, enabled, sort_order, created_at, updated_at) "
                "VALUES ('d_z', 't_xinghe', '临时组', 'd_gone', 1, NULL, 0, 0)");
  });
  r = c.get("/api/v1/departments");
  ASSERT_EQ(r.body["items"].size(), 5u);
  // 0 comes before the 1 of d_xinghe_ops, so d_z leads although its id alone would put it last.
  const auto& first = r.body["items"][0];
  EXPECT_EQ(first["id"], "d_z");
  EXPECT_FALSE(first.contains("sortOrder")) << first.dump();
  EXPECT_EQ(first["parentId"], "d_gone");
}

TEST_F(Organisation, EmployeesAreTheOrdinaryMembersWithTheirDepartmentAndRole) {
  auto c = signedIn("merchant");
  auto r = c.get("/api/v1/employees");
  ASSERT_EQ(r.status, 200) << r.raw;
  // The administrator is an account of the company, not one of its employees.
  EXPECT_EQ(ids(r.body), (std::vector<std::string>{"u_clerk", "u_newbie", "u_multi", "u_seller"}));
  EXPECT_EQ(r.body["total"], 4);
  EXPECT_EQ(r.body["items"][0], json({{"id", "u_clerk"},
                                      {"name", "李晓查"},
                                      {"displayName", "李晓查"},
                                      {"username", "clerk"},
                                      {"avatar", ""},
                                      {"departmentId", "d_xinghe_recovery"},
                                      {"enabled", true},
                                      {"roles", {"r_xinghe_viewer"}}}));
  // Index 2 is u_multi. The list is not in id order, since u_newbie stands before u_multi, so the
  // index relies on the order checked above.
  EXPECT_EQ(r.body["items"][2]["departmentId"], "d_xinghe_sales");
  EXPECT_EQ(r.body["items"][2]["roles"], json({"r_xinghe_sales"}));

  // Every department an employee names is one of the company's own.
  auto depts = ids(c.get("/api/v1/departments").body);
  // An empty departmentId would fail here as well, so the demo data has to give each listed
  // employee a department.
  for (auto& e : r.body["items"])
    EXPECT_NE(std::find(depts.begin(), depts.end(), e["departmentId"]), depts.end()) << e.dump();
}

TEST_F(Organisation, EmployeeFieldsFollowTheMembershipUserAndCompanyRows) {
  // sql is the one change made to the demo data, and field is the key of u_newbie's entry that
  // must then equal expected. Being json, expected can hold a bool, a string or the empty array in
  // the same table.
  struct Case {
    const char* what;
    const char* sql;
    const char* field;
    json expected;
  } cases[] = {
      {"disabled in the company", "UPDATE employees SET enabled = 0 WHERE user_id = 'u_newbie'", "enabled", false},
      {"disabled account", "UPDATE users SET enabled = 0 WHERE id = 'u_newbie'", "enabled", false},
      {"no company row", "DELETE FROM employees WHERE user_id = 'u_newbie'", "departmentId", ""},
      {"department of another company",
       "UPDATE employees SET department_id = 'd_yunfan_stock' WHERE user_id = 'u_newbie'", "departmentId", ""},
      {"department deleted", "DELETE FROM departments WHERE id = 'd_xinghe_sales'", "departmentId", ""},
      {"no role", "DELETE FROM membership_roles WHERE user_id = 'u_newbie'", "roles", json::array()},
      {"no display name", "UPDATE users SET display_name = '' WHERE id = 'u_newbie'", "name", "newbie"},
      {"avatar", "UPDATE users SET avatar = '/a.png' WHERE id = 'u_newbie'", "avatar", "/a.png"},
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Without the reset the cases would run into each other: once "no company row" has deleted the
    // row, the following UPDATE of employees would match nothing, and its expected empty
    // departmentId would pass without testing anything.
    svc().app().resetToDemo();
    sql([&](store::Db& db) { store::exec(db, k.sql); });
    auto c = signedIn("merchant");
    auto e = employee(c, "u_newbie");
    // Stops before the field is read if the change has taken the person off the list; none of
    // these changes may do that.
    ASSERT_TRUE(e.is_object()) << "the member is still an employee";
    EXPECT_EQ(e[k.field], k.expected) << e.dump();
  }
  // A member without a company row is an enabled employee.
  svc().app().resetToDemo();
  // The same deletion as in the table, where only departmentId was compared; here it is the
  // enabled flag.
  sql([](store::Db& db) { store::exec(db, "DELETE FROM employees WHERE user_id = 'u_newbie'"); });
  auto c = signedIn("merchant");
  EXPECT_EQ(employee(c, "u_newbie")["enabled"], true);
}

TEST_F(Organisation, PermissionsAndWorkspace) {
  // The two numbers are the HTTP statuses expected from the departments and the employees list.
  struct Case {
    const char* user;
    int departments;
    int employees;
  } cases[] = {
      {"merchant", 200, 200},
      {"clerk", 403, 200},  // sees the stock, so its employees, but not the department tree
      {"multi", 403, 200},  // a sales role in 星河数码
      {"ops", 403, 403},    // the platform workspace has no company
  };
  for (auto& k : cases) {
    SCOPED_TRACE(k.user);
    auto c = signedIn(k.user);
    auto d = c.get("/api/v1/departments");
    auto e = c.get("/api/v1/employees");
    EXPECT_EQ(d.status, k.departments) << d.raw;
    EXPECT_EQ(e.status, k.employees) << e.raw;
    // The error body is checked for departments only; for employees the status alone is compared.
    if (k.departments == 403) expectError(d, 403, "FORBIDDEN");
  }
  // A client that has not signed in gets 401, while a signed-in user without the right gets 403
  // above.
  auto anonymous = client();
  EXPECT_EQ(anonymous.get("/api/v1/departments").status, 401);
  EXPECT_EQ(anonymous.get("/api/v1/employees").status, 401);

  // The organisation page's own right reads both lists.
  sql([](store::Db& db) {
    // Rewrites each permission row of the role, so departments.view is all it holds afterwards.
    // The employee list that clerk then reads can no longer come from the right it had before.
    store::exec(db, "UPDATE tenant_role_permissions SET permission = 'departments.view' WHERE role_id = 'r_xinghe_viewer'");
  });
  // Signs in after the change, so this says nothing about whether a session opened earlier would
  // notice it.
  auto clerk = signedIn("clerk");
  EXPECT_EQ(clerk.get("/api/v1/departments").status, 200);
  EXPECT_EQ(clerk.get("/api/v1/employees").status, 200);
}

TEST_F(Organisation, EachCompanySeesOnlyItsOwn) {
  auto c = yunfan();
  auto d = c.get("/api/v1/departments");
  ASSERT_EQ(d.status, 200) << d.raw;
  EXPECT_EQ(ids(d.body), (std::vector<std::string>{"d_yunfan_office", "d_yunfan_stock"}));
  // multi administers 云帆 and has no ordinary colleagues there; its 星河数码 membership does not leak in.
  auto e = c.get("/api/v1/employees");
  ASSERT_EQ(e.status, 200) << e.raw;
  // Having nobody to list is still a 200 with an empty array, neither null nor an error.
  EXPECT_EQ(e.body["items"], json::array());

  // A 星河数码 employee with a company row pointing into 云帆 is still only shown to 星河数码.
  sql([](store::Db& db) {
    // is_admin is 0 so that u_clerk counts as an ordinary member of 云帆 and appears in its list.
    store::exec(db,
                "INSERT INTO memberships (tenant_id, user_id, is_admin, created_at) VALUES ('t_yunfan', 'u_clerk', 0, 0)");
    // The role and the company row complete the second membership. The company row is disabled on
    // purpose: u_clerk stays enabled in 星河数码, so the two companies must give different answers for
    // the same person.
    store::exec(db, "INSERT INTO membership_roles (tenant_id, user_id, role_id) VALUES ('t_yunfan', 'u_clerk', 'r_yunfan_stock')");
    store::exec(db,
                "INSERT INTO employees (tenant_id, user_id, department_id, enabled, created_at, updated_at) VALUES "
                "('t_yunfan', 'u_clerk', 'd_yunfan_stock', 0, 0, 0)");
  });
  // The same client is still in the 云帆 workspace, and the new rows show without another sign-in.
  e = c.get("/api/v1/employees");
  ASSERT_EQ(ids(e.body), (std::vector<std::string>{"u_clerk"}));
  EXPECT_EQ(e.body["items"][0]["departmentId"], "d_yunfan_stock");
  EXPECT_EQ(e.body["items"][0]["enabled"], false);
  // Reads the same person from the other side: the 0 stored for 云帆 must not turn this entry off,
  // nor may its department replace the one here.
  auto merchant = signedIn("merchant");
  auto x = employee(merchant, "u_clerk");
  EXPECT_EQ(x["departmentId"], "d_xinghe_recovery") << "each company keeps its own department and state";
  EXPECT_EQ(x["enabled"], true);
}

TEST_F(Organisation, DemoStockNamesOnlyListedEmployeesAsRecoveryEmployees) {
  auto c = signedIn("merchant");
  std::set<std::string> listed;
  for (auto& id : ids(c.get("/api/v1/employees").body)) listed.insert(id);
  // One page of up to 200 accounts is checked; demo accounts beyond that would go unseen.
  auto r = c.get("/api/v1/game-accounts?page=1&pageSize=200");
  ASSERT_EQ(r.status, 200) << r.raw;
  int named = 0;
  for (auto& a : r.body["items"]) {
    // An account without the field is treated like one with an empty value, and both are skipped.
    const std::string who = a.value("recoveryEmployeeId", "");
    if (who.empty()) continue;
    ++named;
    EXPECT_TRUE(listed.count(who)) << who << " is not on the employee list";
  }
  // Without this the test would also pass on stock that names nobody.
  EXPECT_GT(named, 0);
}

TEST_F(Organisation, DepartmentWritesKeepTheTreeFreeOfCyclesAndWithinTheCompany) {
  auto c = signedIn("merchant");
  // Returns the raw response, so the same helper serves the refused and the accepted changes.
  auto patch = [&](const std::string& id, const json& body) {
    return c.send("PATCH", "/api/v1/departments/" + id, body.dump(), "application/json");
  };
  // The spaces around the name are there to be trimmed: " 质检组 " must come back as "质检组".
  auto made = c.postJson("/api/v1/departments", {{"name", " 质检组 "}, {"parentId", "d_xinghe_sales"}, {"sortOrder", 3}});
  ASSERT_EQ(made.status, 201) << made.raw;
  const std::string id = made.body["id"];
  EXPECT_EQ(made.body, json({{"id", id}, {"name", "质检组"}, {"parentId", "d_xinghe_sales"}, {"enabled", true}, {"sortOrder", 3}}));

  struct Case { const char* what; std::string target; json body; int status; const char* code; };
  // The table is built after the creation because it needs the new id. That department hangs under
  // d_xinghe_sales, so putting d_xinghe_ops beneath it would close the loop ops, sales, new
  // department, ops. Another company's department gives 422 when it is named as the parent, but
  // 404 when it is the one to be changed.
  const Case refused[] = {
      {"under itself", "d_xinghe_ops", {{"parentId", "d_xinghe_ops"}}, 422, "VALIDATION_ERROR"},
      {"under its grandchild", "d_xinghe_ops", {{"parentId", id}}, 422, "VALIDATION_ERROR"},
      {"under another company's department", id, {{"parentId", "d_yunfan_stock"}}, 422, "VALIDATION_ERROR"},
      {"a blank name", id, {{"name", "  "}}, 422, "VALIDATION_ERROR"},
      {"another company's department", "d_yunfan_stock", {{"name", "改名"}}, 404, "NOT_FOUND"},
  };
  for (auto& k : refused) {
    SCOPED_TRACE(k.what);
    expectError(patch(k.target, k.body), k.status, k.code);
  }
  // An empty parentId moves the department to the top level. sortOrder is left out on purpose, to
  // see that the 3 from its creation survives.
  auto moved = patch(id, {{"parentId", ""}, {"enabled", false}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  EXPECT_EQ(moved.body["parentId"], "");
  EXPECT_EQ(moved.body["enabled"], false);
  EXPECT_EQ(moved.body["sortOrder"], 3) << "fields not sent stay";

  // Only an empty department can go.
  expectError(c.send("DELETE", "/api/v1/departments/d_xinghe_ops"), 409, "DEPARTMENT_IN_USE");
  // d_xinghe_ops has d_xinghe_recovery below it, and d_xinghe_recovery has the employee u_clerk,
  // so both kinds of content are met.
  expectError(c.send("DELETE", "/api/v1/departments/d_xinghe_recovery"), 409, "DEPARTMENT_IN_USE");
  EXPECT_EQ(c.send("DELETE", "/api/v1/departments/" + id).status, 204);
  // Back to the four demo departments: the deleted one is gone and the two refused deletions
  // removed nothing.
  EXPECT_EQ(ids(c.get("/api/v1/departments").body).size(), 4u);
  expectError(signedIn("clerk").postJson("/api/v1/departments", {{"name", "x"}}), 403, "FORBIDDEN");
}

}  // namespace
}  // namespace qc::test
