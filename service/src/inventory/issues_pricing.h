#pragma once
// The price push a "重试改价" asks for. The automatic pricing fills it in; until then a retry is
// refused with a clear message and the issue stays open.
#include <cstdint>

#include "inventory/issues_parts.h"

namespace qc::inventory::issues {

// Queues the push of the issue's target price to its store again; throws an ApiError when it cannot.
void retryPricePush(store::Db& db, const Issue& issue, std::int64_t now);

}  // namespace qc::inventory::issues
