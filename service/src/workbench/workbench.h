#pragma once
// The workbench's to-do list: the things of a tenant that wait for someone, counted from the data
// that exists. Kinds are added as their data appears.
#include "app/app.h"

namespace qc::workbench {

// The to-do items of a tenant, in display order.
http::json todosOf(store::Db& db, const std::string& tenantId);

app::Module module();

}  // namespace qc::workbench
