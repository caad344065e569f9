#pragma once
// A company's own roles: the permission catalogue it may grant, the roles and their policies.
#include "app/api.h"

namespace qc::organisation {

void roleRoutes(app::Api& api);

}  // namespace qc::organisation
