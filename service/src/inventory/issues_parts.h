#pragma once
// The account issues' shared parts: the store, the scopes and the record as answered.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inventory/issues.h"

namespace qc::inventory::issues {

inline constexpr std::string_view kOpen = "待处理";
inline constexpr std::string_view kDone = "已处理";
inline constexpr std::string_view kIgnored = "已忽略";
// The types in the order they are shown.
const std::vector<std::string>& types();
bool knownType(std::string_view t);

std::string migration();

// One stored issue.
struct Issue {
  std::string id, tenantId, accountId, type, status, resolution, dedupeKey, syncTaskId, startedBy;
  json data = json::object();
  json history = json::array();
  std::int64_t createdAt = 0, updatedAt = 0;
  std::optional<std::int64_t> resolvedAt;
};
std::optional<Issue> load(store::Db& db, const std::string& tenantId, const std::string& id);

// Resolves an open issue with a history entry.
void resolve(store::Db& db, Issue& i, std::string_view status, const std::string& action, const std::string& resolution,
             const std::string& operatorName, const std::string& note, std::int64_t now);
// Stores changed type data of an open issue.
void saveData(store::Db& db, const Issue& i, std::int64_t now);
// The account's organize_types after its issues changed: the open issue types, other marks kept.
void refreshOrganize(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t now);

// The scope of a request: one account, the syncs' findings, or the user's own syncs'.
struct Scope {
  std::string accountId, scope, userId;
};
// " AND …" over account_issues i, with its binds appended.
std::string scopeWhere(const Scope& s, std::vector<std::string>& binds);

// The account's issues, newest first, as the detail's data sources list them.
json accountIssueLog(store::Db& db, const std::string& tenantId, std::int64_t rid, bool cost);

}  // namespace qc::inventory::issues
