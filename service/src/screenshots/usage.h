#pragma once
#include "app/app.h"

namespace qc::screenshots {
// The bytes of the tenant's stored screenshots in the identity's `tenantUsage`.
void addUsage(app::App& app, store::Db& db, const auth::Principal& p, http::json& identity);
}  // namespace qc::screenshots
