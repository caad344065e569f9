/*
 * Strips cost figures from a JSON answer in place: dropCost walks objects and arrays recursively
 * and asks isCostKey, an exact, case-sensitive match, about each member name and list element.
 */
#include "reports/cost.h"

#include <algorithm>
#include <array>

namespace qc::reports {

bool isCostKey(std::string_view key) {
  // The shared cost fields, and the counts that only describe one of them.
  static constexpr std::array<std::string_view, 26> keys = {
      "costPrice", "cost", "totalCost", "stockCost", "recoveryCost", "avgRecoveryCost", "profit", "profitRate",
      "profitPendingCount", "avgProfit", "salesCost", "grossProfit", "grossProfitRate", "avgGrossProfit", "netProfit",
      "expectedProfit", "agedCost", "cashflow", "lossCount", "inTransitCost", "grossLossCount", "netPendingCount",
      "stockCostKnown", "expectedCounted", "mainGross", "assistGross"};
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

void dropCost(http::json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end();) {
      if (isCostKey(it.key())) {
        // erase returns the iterator to the next member, so only the branch that keeps a member
        // advances it.
        it = j.erase(it);
      } else {
        dropCost(*it);
        ++it;
      }
    }
  } else if (j.is_array()) {
    for (auto it = j.begin(); it != j.end();) {
      // An element goes as a whole when its "key" is a string naming a cost; without such a string
      // it is searched deeper.
      if (it->is_object() && it->contains("key") && (*it)["key"].is_string() &&
          isCostKey((*it)["key"].get_ref<const std::string&>())) {
        it = j.erase(it);
      } else {
        dropCost(*it);
        ++it;
      }
    }
  }
}

}  // namespace qc::reports
