#pragma once
// Account status changes posted, signed, to the customer-service system of tenants that have one.
#include "app/app.h"

namespace qc::channels {

const char* callbacksMigration();
// Starts listening to the inventory's status changes (once per process).
void observeAccountStatus();
void callbackJobs(app::Jobs& jobs);

// The signature a receiver checks: hex HMAC-SHA256 over timestamp + "." + body.
std::string callbackSignature(const std::string& secret, std::int64_t timestamp, const std::string& body);

}  // namespace qc::channels
