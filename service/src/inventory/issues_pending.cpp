// Stands in for the account issues until they are merged: stores nothing.
#include "inventory/issues.h"

namespace qc::inventory {

std::string raiseIssue(store::Db&, const IssueRaise&, std::int64_t) { return ""; }

int closeIssues(store::Db&, const std::string&, const std::string&, std::string_view, std::string_view, std::int64_t) {
  return 0;
}

}  // namespace qc::inventory
