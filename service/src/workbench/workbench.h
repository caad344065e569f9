#pragma once
// The workbench's to-do list: the things of a tenant that wait for someone. Each module adds its
// own kinds (Module.todos), counted from the data that exists, in module order.
#include "app/app.h"

namespace qc::workbench {

app::Module module();

}  // namespace qc::workbench
