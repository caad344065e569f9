#pragma once
// The effects of the issue actions, run inside the request's write.
#include <cstdint>
#include <string>
#include <vector>

#include "inventory/issues_parts.h"
#include "inventory/store.h"

namespace qc::inventory::issues {

struct Actor {
  std::string id, name;
};

// keep, adopt, correct, merge, distinct, link, ignore, unlink, retry-price; answers what
// the interface shows (the linked number).
json runAction(store::Db& db, Issue& issue, const std::string& action, const json& body, const Actor& who, std::int64_t now);
// "新建账号" of an import row's "待关联": the account from the row the import kept; answers { number }.
json createFromImport(store::Db& db, Issue& issue, const Viewer& v, const std::string& credentialKey, const Actor& who,
                      std::int64_t now);
// Deletes the account of a "待补录" issue with everything it holds; answers the stored image files
// (names for app::FileStore) that the caller removes once the write has committed.
std::vector<std::string> deleteAccountOf(store::Db& db, Issue& issue);
// Gives one account what it lacks of its cost and stock-in time; answers { success, number }.
json fillOne(store::Db& db, const std::string& tenantId, const json& item, const std::string& reason, const Actor& who,
             std::int64_t now);
// Settles every open issue of the scope but "待补录" as it stands; answers how many.
int keepAll(store::Db& db, const std::string& tenantId, const Scope& scope, const Actor& who, std::int64_t now);

}  // namespace qc::inventory::issues
