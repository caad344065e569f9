#pragma once
// A tenant's stores on the trading platforms and their sign-in state.
#include "app/app.h"

namespace qc::channels {

const char* storesMigration();
void storeRoutes(app::Api& api);
void storeTestRoutes(app::Api& api);
void seedStores(app::SeedContext& ctx);
void storeJobs(app::Jobs& jobs);
void storeTodos(store::Db& db, const auth::Principal& p, http::json& todos);
// Runs the sign-in check of every enabled, signed-in store when the interval has passed since the last.
void checkSessions(store::Db& db, std::int64_t now);

}  // namespace qc::channels
