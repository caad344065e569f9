#pragma once
// Editions, plans, the standalone deployment offer and the data boundary texts: defaults until the
// operator saves them. None of them changes an existing tenant.
#include <optional>
#include <string>
#include <vector>

#include "app/api.h"
#include "app/hooks.h"
#include "operator/entitlements.h"

namespace qc::operator_ {

struct Plan {
  std::string id, edition, cycle;
  int months = 1;
  std::string name;
  std::optional<std::int64_t> priceCents;
  std::int64_t discountBasisPoints = 10000;
  std::string description;
};

const std::vector<std::string>& editionIds();
std::string editionLabel(const std::string& edition);  // "" for none
std::vector<Plan> plansOf(store::Db& db);
std::optional<Plan> planById(store::Db& db, const std::string& id);
// The defaults a new subscription of the edition starts with.
Entitlements editionDefaults(store::Db& db, const std::string& edition);

void planRoutes(app::Api& api);
void addPlanSearch(app::SearchGroups& groups);

}  // namespace qc::operator_
