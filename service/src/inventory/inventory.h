#pragma once
// The stock of game accounts: the record, the list with its filters and statistics, batch edits,
// saved views, credential reveal, the spreadsheet export and the trading platforms.
#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"

namespace qc::inventory {

app::Module module();
// The account issues ("待整理事项"): after the sales and the tasks, whose tables they read.
app::Module issuesModule();

// The bell's to-do items of the stock (todos.cpp): aged and problem accounts, sales waiting for
// their profit, listings whose push failed.
void stockTodos(store::Db& db, const auth::Principal& p, std::int64_t now, http::json& todos);
void saleTodos(store::Db& db, const auth::Principal& p, http::json& todos);
void listingTodos(store::Db& db, const auth::Principal& p, http::json& todos);

// Adds n generated accounts to a tenant (for load figures); returns how many were written.
std::int64_t generateAccounts(app::App& app, const std::string& tenantId, std::int64_t n, std::uint64_t seed = 1);

// The query plans of the list and its statistics for a query string ("statuses=...&q=..."),
// as the list would run them for an administrator of the tenant.
std::vector<std::string> explainList(app::App& app, const std::string& tenantId, const std::string& queryString);

}  // namespace qc::inventory
