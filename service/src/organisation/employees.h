#pragma once
// Creating and editing a company's employees: their account, department, role and state.
#include "app/api.h"

namespace qc::organisation {

void employeeRoutes(app::Api& api);

}  // namespace qc::organisation
