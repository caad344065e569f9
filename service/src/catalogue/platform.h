#pragma once
// The trading platforms' game catalogue: the 螃蟹 game list synced through the platform login
// machine, each enabled game's publishing-page snapshots with their detected changes, and the
// platform lifecycle that keeps a game closed for intake and listing until it is adapted.
#include <cstdint>
#include <string>

#include "app/app.h"
#include "store/db.h"

namespace qc::catalogue {

using http::json;

const char* platformMigration();
void platformGameRoutes(app::Api& api);
void platformConfigRoutes(app::Api& api);
void platformTestRoutes(app::Api& api);
void platformJobs(app::Jobs& jobs);
void seedPlatformCatalogue(app::SeedContext& ctx);
void platformIdentityFields(app::App& app, store::Db& db, const auth::Principal& p, json& identity);

// A game enabled from the platform catalogue and not yet adapted: no intake, no listing.
bool gameAwaitingAdaptation(store::Db& db, const std::string& gameId);
const char* awaitingAdaptationMessage();

// The catalogue lock (a stored platform setting, off until switched).
bool catalogLocked(store::Db& db);

// ---- shared by the platform files ----

// Syncs: 'catalogue' (the 螃蟹 game list) and 'configs' (the publishing pages).
bool platformMachineOnline(store::Db& db);
json syncMeta(store::Db& db, const std::string& kind);
// The agent status's `queued`: a catalogue sync waits for the platform machine.
void markMachineQueued(store::Db& db, bool queued);  // state, checkedAt, counts, error, warning
// Asks for a sync: queued while the machine is offline, else running; answers whether it was queued.
bool requestSync(store::Db& db, const std::string& kind, std::int64_t now);
// Carries a sync out now (the machine's work): the game list, or every enabled game's pages.
void runCatalogueSync(app::App& app, store::Db& db, std::int64_t now);
void runConfigSync(app::App& app, store::Db& db, std::int64_t now);
void failSync(store::Db& db, const std::string& kind, const std::string& error, std::int64_t now);

// One capture of a game's page on a platform: compared with the last, changes recorded and the
// automatic ones applied; the first is the baseline. Answers the number of changes.
int captureSnapshot(store::Db& db, const std::string& gameId, const std::string& platform, const json& snapshot,
                    std::int64_t now);
// Carries one detected change into the catalogue; answers what it did (the change's `result`).
std::string applyConfigChange(store::Db& db, const std::string& gameId, const std::string& kind, const std::string& fieldKey,
                              const json& data);
// The page the (simulated) platform publishes now for the game.
json publishedPage(store::Db& db, const std::string& gameId, const std::string& platform);
void setPublishedPage(store::Db& db, const std::string& gameId, const std::string& platform, const json& page);

void seedPangxieCatalogue(store::Db& db, std::int64_t now);  // the list as of `now`
bool verifiedSyncAccount(store::Db& db, const std::string& platform);
// The communication record of one read the platform login machine made for the shared catalogue
// (the game list: `catalog`; a publishing page: `template`).
void recordPlatformRead(store::Db& db, const std::string& platform, const std::string& operation, const std::string& path,
                        const std::string& note, const json& answer);
std::string platformLabel(const std::string& platform);  // 螃蟹 / 盼之

}  // namespace qc::catalogue
