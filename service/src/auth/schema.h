#pragma once
#include "store/db.h"

namespace qc::auth {
// Tenants, users, roles, memberships, sessions and the sealing/idempotency records.
void addMigrations(store::Migrations& m);
}  // namespace qc::auth
