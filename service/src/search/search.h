#pragma once
// The global search over business data: tenant groups for a company's workspace, and tenants,
// tenant accounts and plans for the operator. Every group is scoped by tenant and permission.
#include <string>
#include <vector>

#include "app/app.h"

namespace qc::search {

inline constexpr int kGroupLimit = 5;
inline constexpr std::size_t kMaxQueryChars = 100;

// The query split at white space into terms (at most 8), after trimming; empty when nothing is left.
std::vector<std::string> terms(const std::string& q);

// "a LIKE ? ESCAPE '\\'" pattern of one term: % and _ match themselves.
std::string likePattern(const std::string& term);

app::Module module();

}  // namespace qc::search
