#pragma once
// Entering and editing accounts: the form's values checked against the game, the catalogue and
// the stock, then written with everything the list derives; and the intake check for duplicates.
#include "app/api.h"
#include "inventory/store.h"

namespace qc::inventory {

Viewer viewerOf(const app::Call& c);

// POST /game-accounts: a new account from the entry form.
http::Response createAccount(app::Call& c);
// PATCH /game-accounts/{id}: the sent fields of an account (notes alone from the list included).
http::Response updateAccount(app::Call& c);
// GET /game-accounts/intake-check: the in-stock account and the earlier ones with this game login.
http::Response intakeCheck(app::Call& c);

}  // namespace qc::inventory
