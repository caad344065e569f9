#pragma once
// The operator's own platform: its public profile and registration switch, the roles and the
// administrator permissions every new tenant starts with (platform.cpp), and the list of every
// tenant's game accounts with the test reset (platform_accounts.cpp).
#include "app/app.h"

namespace qc::operator_ {

// After the inventory, tasks, sales and screenshots, whose rows the account list counts and the reset clears.
app::Module platformModule();

void platformAccountRoutes(app::Api& api);
void addPlatformAccountSearch(app::SearchGroups& groups);

}  // namespace qc::operator_
