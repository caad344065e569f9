#pragma once
#include "app/app.h"

namespace qc::inventory {
// The tenant's stored accounts in the identity's `tenantUsage`.
void addUsage(app::App& app, store::Db& db, const auth::Principal& p, http::json& identity);
}  // namespace qc::inventory
