#pragma once
#include "app/app.h"

namespace qc::inventory {
// Trading platforms and about 200 demo accounts per demo tenant.
void seedInventory(app::SeedContext& ctx);
// Listings of a few accounts of 星河数码 in the situations the account detail shows.
void seedListingSituations(store::Db& db, std::int64_t now);
}  // namespace qc::inventory
