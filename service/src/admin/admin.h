#pragma once
// The operator's administration: platform roles and what they may be given.
#include "app/app.h"

namespace qc::admin {

app::Module module();

}  // namespace qc::admin
