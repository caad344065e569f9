#pragma once
// Automatic pricing: scheduled rules that cut a percentage every day, one-off batches that cut a
// fixed amount, and the log of every price change with the store quotes that followed it.
#include <cstdint>
#include <string>

#include "app/app.h"

namespace qc::pricing {

app::Module module();

// Pushes the account's current store quotes again (after "改价未同步"); a store that takes its
// quote has its issue closed. Answers how many stores still refuse.
int retryPricePush(store::Db& db, const std::string& tenantId, const std::string& accountId, std::int64_t now);

}  // namespace qc::pricing
