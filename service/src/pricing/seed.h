#pragma once
#include "app/app.h"

namespace qc::pricing {

// 星河数码's pricing demo: listed accounts around their floors, both stores' quotes, a rule that
// ran yesterday and a log reaching back past a year.
void seedDemo(app::SeedContext& ctx);

}  // namespace qc::pricing
