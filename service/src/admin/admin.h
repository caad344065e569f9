#pragma once
// The operator's administration: platform roles, accounts, API keys and the open interface.
#include "app/app.h"

namespace qc::admin {

app::Module module();

// Route groups of the module.
void userRoutes(app::Api& api);
void apiKeyRoutes(app::Api& api);

}  // namespace qc::admin
