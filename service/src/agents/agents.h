#pragma once
#include "app/app.h"

namespace qc::agents {
// The login machine ("登录机"), simulated: its status per tenant and for the platform,
// brought on or off line by the test control.
app::Module module();
}  // namespace qc::agents
