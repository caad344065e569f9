#pragma once
// Report subscriptions, scheduled reports delivered as notices, their send log and templates.
#include "app/app.h"

namespace qc::report_subscriptions {

app::Module module();

}  // namespace qc::report_subscriptions
