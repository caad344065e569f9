#pragma once
// The route groups of the channels module.
#include "app/api.h"

namespace qc::channels {

void platformRoutes(app::Api& api);
void settingsRoutes(app::Api& api);

}  // namespace qc::channels
