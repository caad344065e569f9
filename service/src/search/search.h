#pragma once
// The global search over business data. This module answers GET /search (a company's workspace)
// and GET /saas/search (the operator) by asking the search groups that modules register
// (Module.searchGroups); every group is scoped by tenant and permission. The helpers below build a
// group's query.
#include <functional>
#include <initializer_list>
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

// " AND (c1 LIKE ? OR c2 LIKE ?)" once per term (ASCII case ignored), with its binds.
struct Where {
  std::string sql;
  std::vector<std::string> binds;
};
Where termsWhere(const std::vector<std::string>& terms, const std::vector<std::string>& columns);

// Runs "SELECT <cols> FROM <from> WHERE <fixed> <terms> ORDER BY <order>" for one page of hits and
// the count: { items, total }; `fixedBinds` fill the fixed condition's placeholders.
http::json group(store::Db& db, const std::string& cols, const std::string& from, const std::string& fixed,
                 const std::vector<std::string>& fixedBinds, const Where& w, const std::string& order,
                 const std::function<http::json(store::Statement&)>& row);

// "a · b", leaving out empty parts.
std::string joinDot(std::initializer_list<std::string> parts);
std::string urlEncode(const std::string& s);

app::Module module();

}  // namespace qc::search
