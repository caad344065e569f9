#pragma once
#include "app/app.h"

namespace qc::testctl {
// /__test/reset, /__test/clock (runs the jobs that became due), /__test/jobs, /__test/faults, /__test/counters.
app::Module module();
}  // namespace qc::testctl
