#pragma once
#include "app/api.h"

namespace qc::report_subscriptions {

void addRoutes(app::Api& api);
// Sends every enabled report whose last complete period is due and not yet sent (the job).
void runSchedule(app::App& app, std::int64_t now);

}  // namespace qc::report_subscriptions
