#pragma once
// The workbench: the overview of a tenant's business (GET /workbench, from the fact model), the
// team's activity feed and the to-do list, where each module adds its own kinds (Module.todos),
// counted from the data that exists, in module order.
#include "app/app.h"
#include "reports/facts.h"

namespace qc::workbench {

app::Module module();

// The overview answer for the caller (cost figures only with account.cost).
http::json overview(store::Db& db, app::Call& c);
// The stock snapshot as the answers carry it.
http::json stockJson(const reports::StockSnapshot& s);

}  // namespace qc::workbench
