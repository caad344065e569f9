// The rules both sides hold, read from the same JSON cases as the interface's tests: the
// permission test, money in cents and the stock rules of account states.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "auth/permissions.h"
#include "http/fields.h"
#include "inventory/money.h"
#include "store/db.h"
#include "inventory/states.h"

namespace qc::test {
namespace {

using http::json;

// gtest's fatal assertions need a void function, so this helper reports a missing or malformed
// fixture with EXPECT and still returns; the permission and stock tests assert on their table
// before they loop over it.
json rules(const std::string& name) {
  std::ifstream in(std::string(QC_RULE_FIXTURES) + "/" + name);
  EXPECT_TRUE(in) << name;
  // With exceptions turned off, bad JSON gives a discarded value instead of a throw, and the check
  // below turns that into a failure naming the file.
  json doc = json::parse(in, nullptr, false);
  EXPECT_FALSE(doc.is_discarded()) << name;
  return doc;
}

TEST(SharedRules, Permissions) {
  const json doc = rules("permissions.json");
  // An empty table would let the loop pass without checking a single case.
  ASSERT_FALSE(doc["cases"].empty());
  for (auto& k : doc["cases"]) {
    SCOPED_TRACE(k["why"].get<std::string>());
    const json& id = k["identity"];
    auth::Grants g;
    g.platformWorkspace = id["workspace"] == "platform";
    // Both flags may be left out of a case and then count as false; workspace and permissions have
    // no default and must be present.
    g.superAdmin = id.value("isSuperAdmin", false);
    g.catalogLocked = id.value("catalogLocked", false);
    for (auto& p : id["permissions"]) g.keys.insert(p.get<std::string>());
    EXPECT_EQ(auth::can(g, k["key"].get<std::string>()), k["allowed"].get<bool>()) << k["key"];
  }
}

TEST(SharedRules, MoneyInCents) {
  const json doc = rules("money.json");
  const http::fields::Field f{"amount", "金额"};
  // Signed text is allowed here, and an empty optional means the text held no amount, which is
  // kept apart from 0.
  auto cents = [&](const std::string& text) -> std::optional<std::int64_t> {
    return http::fields::checkMoney(text, f, {.negative = true});
  };
  for (auto& k : doc["parse"]) {
    const std::string text = k["text"];
    SCOPED_TRACE("parse \"" + text + "\"");
    // Text marked as entry has to give the listed cents; other text has to be refused with an
    // ApiError.
    if (k["entry"].get<bool>()) {
      const auto got = cents(text);
      // A default json is null, so a case without an amount must list null for its cents, not 0.
      EXPECT_EQ(got ? json(*got) : json(), k["cents"]);
    } else {
      EXPECT_THROW(cents(text), http::ApiError);
    }
  }
  for (auto& k : doc["format"]) EXPECT_EQ(inventory::formatCents(k["cents"].get<std::int64_t>()), k["text"]);
  for (auto& k : doc["sum"]) {
    std::int64_t total = 0;
    // A value without an amount adds 0 to the total, whereas in the profit cases below it makes
    // the whole result null.
    for (auto& v : k["values"]) total += cents(v.get<std::string>()).value_or(0);
    EXPECT_EQ(inventory::formatCents(total), k["total"]) << k["values"];
  }
  for (auto& k : doc["profit"]) {
    const auto sell = cents(k["sellingPrice"].get<std::string>());
    const auto cost = cents(k["costPrice"].get<std::string>());
    // Both prices are needed for a profit. The difference is taken in whole cents and formatted
    // only at the end.
    const json profit = sell && cost ? json(inventory::formatCents(*sell - *cost)) : json();
    EXPECT_EQ(profit, k["profit"]) << k["sellingPrice"] << " − " << k["costPrice"];
  }
}

TEST(SharedRules, StockRulesOfAccountStates) {
  const json doc = rules("in-stock.json");
  // Every combination of a flow status and a condition is a case.
  ASSERT_EQ(doc["cases"].size(), inventory::states::flowStatuses().size() * inventory::states::conditions().size());
  for (auto& k : doc["cases"]) {
    const std::string status = k["status"], condition = k["accountStatus"];
    SCOPED_TRACE(status + " / " + condition);
    EXPECT_EQ(inventory::states::listState(status, condition), k["listState"]);
    EXPECT_EQ(inventory::states::heldForDuplicateCheck(status, condition), k["heldForDuplicateCheck"].get<bool>());
    EXPECT_EQ(inventory::states::countedInStockValue(status, condition), k["countedInStockValue"].get<bool>());
  }
}

// The SQL of each rule selects exactly the accounts its test holds.
TEST(SharedRules, StockRulesAsSqlHoldTheSameAccounts) {
  const json doc = rules("in-stock.json");
  auto conn = store::connect(":memory:");
  store::Db& db = *conn;
  // The SQL fragments have to get by on these columns, since the table has no others.
  db.exec("CREATE TABLE game_accounts (n INTEGER, status TEXT, account_status TEXT)");
  int n = 0;
  for (auto& k : doc["cases"]) {
    store::Statement st(db, "INSERT INTO game_accounts VALUES (?, ?, ?)");
    // The number stored is also the index of the case in the fixture, which is how a selected row
    // is matched with its expected value later. After the loop n equals the number of cases.
    st.bind(1, n++);
    st.bind(2, k["status"].get<std::string>());
    st.bind(3, k["accountStatus"].get<std::string>());
    st.exec();
  }
  // The rule's name doubles as the JSON key of its expected value, so the spelling has to match
  // the fixture.
  for (const char* rule : {"heldForDuplicateCheck", "countedInStockValue"}) {
    SCOPED_TRACE(rule);
    const std::string where = std::string(rule) == "heldForDuplicateCheck"
                                  ? inventory::states::heldForDuplicateCheckSql("a.")
                                  : inventory::states::countedInStockValueSql("a.");
    // Comparing whole sets catches an account selected wrongly as well as one left out, and a
    // failure prints the case numbers.
    std::set<int> selected, expected;
    store::Statement st(db, "SELECT n FROM game_accounts a WHERE " + where);
    while (st.executeStep()) selected.insert(st.getColumn(0).getInt());
    for (int i = 0; i < n; ++i)
      if (doc["cases"][i][rule].get<bool>()) expected.insert(i);
    EXPECT_EQ(selected, expected);
  }
}

}  // namespace
}  // namespace qc::test
