// Stands in for the issue store until it lands: raises nothing.
#include "inventory/issues.h"

namespace qc::inventory {

std::string raiseIssue(store::Db&, const IssueRaise&, std::int64_t) { return ""; }

}  // namespace qc::inventory
