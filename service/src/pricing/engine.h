#pragma once
// Which accounts a rule or a batch reduces, in which order, and the reduction itself.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/types.h"
#include "store/db.h"

namespace qc::pricing {

using http::json;

inline constexpr std::int64_t kDay = 86400;
inline constexpr std::int64_t kLocalOffset = 8 * 3600;  // the tenants' day is Asia/Shanghai's
inline std::int64_t localDay(std::int64_t t) { return (t + kLocalOffset) / kDay; }

// The accounts a rule or batch covers: listed ("已上架"), with a known cost and a price.
struct Criteria {
  std::vector<std::string> gameIds, tagIds, ownerIds;  // empty: any
  std::optional<std::int64_t> minPrice, maxPrice;      // cents, inclusive
  std::string basis = "stocked";                       // stocked | renovated
  std::string batchType = "oldest";                    // oldest | rolling
  std::int64_t waitDays = 7;
  std::int64_t minProfitRate = 1000;  // hundredths of a percent
};

struct Cut {
  bool percent = true;
  std::int64_t value = 0;              // hundredths of a percent, or cents
  std::optional<std::int64_t> limit;   // accounts at most
  bool skipReducedToday = false;
  std::string source, sourceId, operatorName;  // source: "rule" | "batch"
};

// The lowest price the cut may reach: cost × (1 + rate), up to the cent, at least 0.01.
std::int64_t floorPrice(std::int64_t costCents, std::int64_t rate);
// The price after the cut, or none when the account is at or below its floor (or the cut is nothing).
std::optional<std::int64_t> reducedPrice(std::int64_t priceCents, std::int64_t costCents, const Cut& cut,
                                         std::int64_t rate);

// Reduces the covered accounts in batch order inside the caller's write; one log entry each.
// Answers how many were reduced.
int reduce(store::Db& db, const std::string& tenantId, const Criteria& c, const Cut& cut, std::int64_t now);
// How many accounts the criteria cover now.
std::int64_t covered(store::Db& db, const std::string& tenantId, const Criteria& c, std::int64_t now);

}  // namespace qc::pricing
