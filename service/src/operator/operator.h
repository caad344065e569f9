#pragma once
// The operator's console: editions, plans and the deployment offer; tenants with their subscription,
// permissions and entitlements; moving a tenant to the deleted list and purging it.
#include "app/app.h"
#include "operator/entitlements.h"

namespace qc::operator_ {

app::Module module();

}  // namespace qc::operator_
