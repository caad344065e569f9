#pragma once
#include "app/app.h"

namespace qc::catalogue {
// The shared game catalogue (games, attribute schemas, account types, servers, the platforms'
// values) and each tenant's business dictionary.
app::Module module();
}  // namespace qc::catalogue
