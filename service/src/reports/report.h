#pragma once
// The statistics report, its sale detail and the analyses, with their exports.
#include "app/app.h"
#include "reports/facts.h"
#include "reports/periods.h"

namespace qc::reports {

// The applied query of a call: from, to (required, at most 24 months), gameId, vendor, employeeId.
struct Applied {
  Period period;
  Scope scope;
};
Applied appliedOf(app::Call& c);

http::json reportJson(store::Db& db, app::Call& c, const Applied& q, const std::string& granularity);
void addReportRoutes(app::Api& api);
void addAnalysisRoutes(app::Api& api);

// The totals of a group as report cells (money as decimal text; none where nothing is known).
http::json cellsOf(const PeriodTotals& t);

}  // namespace qc::reports
