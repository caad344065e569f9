#pragma once
#include "app/app.h"

namespace qc::testctl {
// /__test/reset, /__test/clock, /__test/faults, /__test/counters.
app::Module module();
}  // namespace qc::testctl
