/*
 * Tells whether accounts use a catalogue entry by probing one reference table instead of the
 * accounts' own data. setAccountRefs rewrites all rows of one account, and the lookups filter them
 * by kind. Their answers are as current as the last set or clear, so a change to an account's
 * values must come with one.
 */
#include "catalogue/usage.h"

namespace qc::catalogue {

using store::exec;
using store::query;

const char* usageMigration() {
  return R"SQL(
CREATE TABLE catalogue_account_refs (
  tenant_id TEXT NOT NULL,
  account_id TEXT NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('game', 'account_type', 'server', 'definition', 'option')),
  game_id TEXT NOT NULL,
  ref TEXT NOT NULL,
  PRIMARY KEY (tenant_id, account_id, kind, ref)
);
CREATE INDEX catalogue_account_refs_ref ON catalogue_account_refs (kind, game_id, ref);
)SQL";
}

void clearAccountRefs(store::Db& db, const std::string& tenantId, const std::string& accountId) {
  exec(db, "DELETE FROM catalogue_account_refs WHERE tenant_id = ? AND account_id = ?", tenantId, accountId);
}

// Clearing first drops the references to values the account no longer holds.
void setAccountRefs(store::Db& db, const std::string& tenantId, const std::string& accountId, const AccountRefs& r) {
  clearAccountRefs(db, tenantId, accountId);
  auto add = [&](const char* kind, const std::string& ref) {
    // An empty reference means the account has nothing of that kind.
    if (ref.empty()) return;
    // An id listed twice, such as options o1 and o1, ends as one row instead of an error.
    exec(db,
         "INSERT INTO catalogue_account_refs (tenant_id, account_id, kind, game_id, ref) VALUES (?, ?, ?, ?, ?) "
         "ON CONFLICT DO NOTHING",
         tenantId, accountId, std::string(kind), r.gameId, ref);
  };
  add("game", r.gameId);
  add("account_type", r.accountType);
  add("server", r.serverId);
  for (auto& a : r.attributeIds) add("definition", a);
  for (auto& o : r.optionIds) add("option", o);
}

namespace {
// b is bound only when it is not empty, so the SQL must have a matching number of placeholders.
bool any(store::Db& db, const std::string& sql, const std::string& a, const std::string& b = {}) {
  auto st = b.empty() ? query(db, sql, a) : query(db, sql, a, b);
  return st.executeStep();
}
}  // namespace

bool gameUsed(store::Db& db, const std::string& gameId) {
  return any(db, "SELECT 1 FROM catalogue_account_refs WHERE kind = 'game' AND game_id = ? LIMIT 1", gameId);
}
// Codes are told apart per game, so the game is part of the lookup; a server id is enough alone.
bool accountTypeUsed(store::Db& db, const std::string& gameId, const std::string& code) {
  return any(db, "SELECT 1 FROM catalogue_account_refs WHERE kind = 'account_type' AND game_id = ? AND ref = ? LIMIT 1",
             gameId, code);
}
bool serverUsed(store::Db& db, const std::string& serverId) {
  return any(db, "SELECT 1 FROM catalogue_account_refs WHERE kind = 'server' AND ref = ? LIMIT 1", serverId);
}
bool definitionUsed(store::Db& db, const std::string& definitionId) {
  return any(db, "SELECT 1 FROM catalogue_account_refs WHERE kind = 'definition' AND ref = ? LIMIT 1", definitionId);
}
// Groups are not recorded as references. The join goes by the group a definition belongs to now,
// so moving a definition moves its usage too.
bool groupUsed(store::Db& db, const std::string& groupId) {
  return any(db,
             "SELECT 1 FROM catalogue_account_refs r JOIN attribute_definitions d ON d.id = r.ref "
             "WHERE r.kind = 'definition' AND d.group_id = ? LIMIT 1",
             groupId);
}

}  // namespace qc::catalogue
