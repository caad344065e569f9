#pragma once
// Which catalogue entries accounts use. The inventory records, per account, the game, account
// type, server, attribute definitions and options its stored values name; the catalogue
// refuses the changes that would orphan or corrupt those values.
#include <string>
#include <vector>

#include "store/db.h"

namespace qc::catalogue {

struct AccountRefs {
  std::string gameId;
  std::string accountType;  // account-type code of the game
  std::string serverId;
  std::vector<std::string> attributeIds;  // definitions holding a value
  std::vector<std::string> optionIds;     // options held by option values
};

// Replaces what an account uses (call inside the write that stores the account).
void setAccountRefs(store::Db& db, const std::string& tenantId, const std::string& accountId, const AccountRefs& refs);
void clearAccountRefs(store::Db& db, const std::string& tenantId, const std::string& accountId);

// Whether any account of any tenant uses the entry.
bool gameUsed(store::Db& db, const std::string& gameId);
bool accountTypeUsed(store::Db& db, const std::string& gameId, const std::string& code);
bool serverUsed(store::Db& db, const std::string& serverId);
bool definitionUsed(store::Db& db, const std::string& definitionId);
bool groupUsed(store::Db& db, const std::string& groupId);  // any of its definitions

const char* usageMigration();

}  // namespace qc::catalogue
