/*
 * Exposes the game-server routes and the migration that creates their tables.
 */
#pragma once
#include "app/api.h"

namespace qc::catalogue {

void serverRoutes(app::Api& api);
const char* serversMigration();

}  // namespace qc::catalogue
