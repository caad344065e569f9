#pragma once
// The price push a "重试改价" asks for, done by the automatic pricing, which sets it when its module
// is made; without it a retry is refused with a clear message and the issue stays open.
#include <cstdint>
#include <string>

#include "inventory/issues_parts.h"

namespace qc::inventory::issues {

// Pushes the account's current quotes again; a store that takes its quote has its issue closed.
// Answers how many stores still refuse.
using PriceRetry = int (*)(store::Db&, const std::string& tenantId, const std::string& accountId, std::int64_t now);
void setPriceRetry(PriceRetry fn);  // process-wide

// Pushes the issue's account again; throws an ApiError when no push can be made. A store that still
// refuses keeps the issue open with the platform's new reason.
void retryPricePush(store::Db& db, const Issue& issue, std::int64_t now);

}  // namespace qc::inventory::issues
