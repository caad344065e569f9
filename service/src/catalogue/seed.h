#pragma once
#include "app/app.h"

namespace qc::catalogue {
// Demo games with their schemas, account types, servers and platform values; each demo
// tenant's dictionary.
void seedCatalogue(app::SeedContext& ctx);
}  // namespace qc::catalogue
