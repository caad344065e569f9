#pragma once
// A company's own roles: the permission catalogue it may grant, the roles and their policies.
#include <set>
#include <string>

#include "app/api.h"

namespace qc::organisation {

void roleRoutes(app::Api& api);

// The catalogue a company's roles are granted from, laid out for the matrix; keys outside
// `grantable` are shown disabled.
http::json permissionCatalogue(const std::set<std::string>& grantable);

}  // namespace qc::organisation
