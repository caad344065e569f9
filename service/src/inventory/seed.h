#pragma once
#include "app/app.h"

namespace qc::inventory {
// Trading platforms and about 200 demo accounts per demo tenant.
void seedInventory(app::SeedContext& ctx);
}  // namespace qc::inventory
