#pragma once
// Entering and editing accounts: the form's values checked against the game, the catalogue and
// the stock, then written with everything the list derives; and the intake check for duplicates.
// The reading and the checks serve every writer of form values (the form, imports).
#include <set>

#include "app/api.h"
#include "inventory/store.h"

namespace qc::inventory {

Viewer viewerOf(const app::Call& c);

// The editable part of an account, in storage form.
struct Values {
  std::string gameId, accountType, serverId, loginAccount, uid, realNameStatus;
  std::optional<std::int64_t> cost, price;
  bool negotiable = true;  // the form's switch starts on
  std::string recoveryEmployeeId, recoveryChannelId;
  std::optional<std::int64_t> recoveryPaidAt;
  std::string distributionTagId;
  std::vector<std::string> tagIds;
  std::string boundPhone;
  std::optional<std::int64_t> rebindAt;
  std::string sellerPhone, notes, productTitle, productDescription;
  json attributes = json::object();
};

// What a body sent besides the values themselves.
struct Sent {
  std::set<std::string> keys;
  std::string password;                 // empty: keep (or none)
  std::set<std::string> attributeKeys;  // attribute ids the body set or cleared
};

// Reads the sent form fields over the values (the stored ones when editing), refusing a field of
// the wrong shape with a 422 naming it. A change of game clears the account type, server and
// attributes the body does not send again.
void readAccountValues(const json& body, Values& f, Sent& sent, bool creating);
// The checks of the values against the game, the catalogue and the tenant. `before` is the
// stored account when editing: what it already holds unchanged is accepted as it is.
void checkAccountValues(store::Db& db, const Viewer& v, Values& f, const Values* before, const Sent& sent,
                        const std::string& accountId, bool hasPassword);
// Refuses (409) a game login already held by another account of the tenant.
void refuseDuplicate(store::Db& db, const std::string& tenant, const Values& f, const std::string& selfId);

// POST /game-accounts: a new account from the entry form.
http::Response createAccount(app::Call& c);
// PATCH /game-accounts/{id}: the sent fields of an account (notes alone from the list included).
http::Response updateAccount(app::Call& c);
// GET /game-accounts/intake-check: the in-stock account and the earlier ones with this game login.
http::Response intakeCheck(app::Call& c);

}  // namespace qc::inventory
