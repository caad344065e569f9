#pragma once
// Reports: the fact model (facts.h), the daily stock snapshot, the statistics report with its
// sale detail and the analyses (report.h), and their exports.
#include "app/app.h"

namespace qc::reports {

app::Module module();
void seedReports(app::SeedContext& ctx);

}  // namespace qc::reports
