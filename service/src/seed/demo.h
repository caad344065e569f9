#pragma once
#include "app/app.h"

namespace qc::seed {
// The operator, two tenants and the demo sign-in names (operator, ops, merchant, clerk, newbie, multi, seller).
app::Module module();
}  // namespace qc::seed
