#pragma once
// A company's departments and its employees. An employee is an ordinary member of the tenant
// (a membership without the administrator flag); this module keeps what the company adds to the
// membership: the department and whether the employee is enabled in this company.
#include "app/app.h"

namespace qc::organisation {

app::Module module();

}  // namespace qc::organisation
