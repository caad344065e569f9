#pragma once
#include "app/app.h"

namespace qc::identity {
// The operator's search over tenants and their sign-in accounts.
void addSearchGroups(app::SearchGroups& groups);
}  // namespace qc::identity
