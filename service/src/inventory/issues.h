#pragma once
// Account issues ("待整理事项") as other subsystems raise and close them: the import, the store
// syncs and the price pushes. Each keeps the account's organize_types in step, inside the caller's
// transaction, so the list's "有待整理事项" filter is right the moment the change commits.
#include <cstdint>
#include <string>
#include <string_view>

#include "inventory/store.h"

namespace qc::inventory {

struct IssueRaise {
  std::string tenantId;
  std::string accountId;  // empty for an issue without an account yet (an unmatched product)
  std::string type;       // "信息冲突", "多店在售", "撤下后在售", "改价未同步", "疑似重复", "待补录", "待关联"
  json data = json::object();  // the type's own facts (fields, stores, prices, candidates…)
  std::string syncTaskId;      // the sync task that found it, when a sync did
  std::string startedBy;       // the user who started that task (the "own-sync" scope)
  std::string dedupeKey;       // an open issue of the same type and key is refreshed, not doubled
};

// Opens the issue, or refreshes the open one of the same type, account and dedupe key; answers its id.
std::string raiseIssue(store::Db& db, const IssueRaise& issue, std::int64_t now);

// Resolves the account's open issues of the type (with the dedupe key when given) as settled by
// the system, e.g. a price push that succeeded on retry; answers how many closed.
int closeIssues(store::Db& db, const std::string& tenantId, const std::string& accountId, std::string_view type,
                std::string_view dedupeKey, std::int64_t now);

}  // namespace qc::inventory
