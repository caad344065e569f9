// The stock's to-do items: aged and problem accounts (what they tie up only with account.cost),
// sales whose profit waits for a price or a cost, and listings whose push to a store failed.
#include "inventory/inventory.h"
#include "inventory/money.h"
#include "inventory/sales.h"
#include "inventory/states.h"
#include "reports/facts.h"

namespace qc::inventory {

using store::query;

namespace {

json item(const char* key, const char* label, const char* path, std::int64_t count) {
  return {{"key", key}, {"label", label}, {"path", path}, {"count", count}};
}

std::int64_t countOf(store::Statement st) {
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

void stockTodos(store::Db& db, const auth::Principal& p, std::int64_t now, json& todos) {
  if (p.workspace != "tenant" || !p.can("account.view")) return;
  const auto s = reports::stockSnapshot(db, {.tenantId = p.tenantId}, now);
  const bool cost = p.can("account.cost");
  std::int64_t problemCost = 0;
  for (auto& x : s.statuses)
    if (x.label == states::kProblem) problemCost = x.stockCost;
  json aged = item("aged", "库龄超过 30 天", "/accounts?sortBy=acquiredAt&sortOrder=asc", s.agedCount);
  json problem = item("problem", "问题号待处理", "/accounts?accountStatus=问题号", s.problemCount);
  if (cost) {
    aged["amount"] = formatCents(s.agedCost);
    problem["amount"] = formatCents(problemCost);
  }
  todos.push_back(std::move(aged));
  todos.push_back(std::move(problem));
}

// A sale's profit needs both prices: confirmed sales missing either (a profit figure, so only for
// holders of account.cost).
void saleTodos(store::Db& db, const auth::Principal& p, json& todos) {
  if (p.workspace != "tenant" || !p.can("account.sales-view") || !p.can("account.cost")) return;
  const auto n = countOf(query(db,
                               "SELECT COUNT(*) FROM sales_orders o JOIN game_accounts a ON a.rid = o.account_rid WHERE "
                               "o.tenant_id = ? AND o.status IN ('已完成', '已退款') AND (o.sale_price_cents IS NULL OR "
                               "a.cost_cents IS NULL)",
                               p.tenantId));
  todos.push_back(item("profitPending", "利润待确认", "/accounts?tab=sales", n));
}

// Accounts in stock with a listing the store refused to take.
void listingTodos(store::Db& db, const auth::Principal& p, json& todos) {
  if (p.workspace != "tenant" || !p.can("account.view")) return;
  const auto n = countOf(query(db,
                               "SELECT COUNT(DISTINCT a.rid) FROM game_accounts a JOIN game_account_listings l ON "
                               "l.account_rid = a.rid WHERE a.tenant_id = ? AND l.tenant_id = a.tenant_id AND l.state = "
                               "'推送失败' AND " + states::countedInStockValueSql("a."),
                               p.tenantId));
  todos.push_back(item("pushFailed", "上架推送失败", "/tasks", n));
}

}  // namespace qc::inventory
