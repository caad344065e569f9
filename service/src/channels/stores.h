#pragma once
// A tenant's stores on the trading platforms and their sign-in state.
#include <optional>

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
// One step of the simulated login machine: takes up the stores waiting for it, and signs in those
// it took up a few seconds ago.
void runSignInScript(store::Db& db, std::int64_t now, const std::string& credentialKey);

// Shared by the store handlers and the session work.
void event(store::Db& db, const std::string& tenant, const std::string& store, const char* what, std::int64_t at);
void markSignedIn(store::Db& db, const std::string& tenant, const std::string& id, std::int64_t now,
                  const std::string& key);
void awaitSignIn(store::Db& db, const std::string& tenant, const std::string& id, std::optional<std::int64_t> since);

}  // namespace qc::channels
