#pragma once
#include "app/app.h"

namespace qc::selection {

// 星河数码's storefront (closed, set up with contacts and card attributes), two entries at 85 %
// and 150 %, a week of visits, copies and searches, and sales made with copied codes.
void seedDemo(app::SeedContext& ctx);

}  // namespace qc::selection
