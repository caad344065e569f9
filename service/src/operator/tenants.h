#pragma once
// The operator's tenants: the list, creation with the first login account, edits, the deleted list
// and purge (tenants.cpp); subscription, entitlements and permissions (subscription.cpp).
#include <optional>
#include <string>

#include "app/api.h"

namespace qc::operator_ {

struct Subscription {
  std::string authorizationType = "saas", edition, planId;
  std::optional<std::int64_t> expiresAt, softwareExpiresAt, maintenanceExpiresAt;
  std::string licensedVersion;
};

std::optional<Subscription> subscriptionOf(store::Db& db, const std::string& tenantId);
void saveSubscription(store::Db& db, const std::string& tenantId, const Subscription& s, std::int64_t now);
// The months after `from`, on the local calendar (a day past the month's end goes to its last day).
std::int64_t addMonths(std::int64_t from, int months);

// The tenant record of the list; 404 for an unknown or deleted tenant.
http::json tenantJson(store::Db& db, const std::string& tenantId);
void requireLiveTenant(store::Db& db, const std::string& tenantId);

// A self-registered tenant's start: the free edition's plan and its default entitlements.
void startOnFreeEdition(store::Db& db, const std::string& tenantId, std::int64_t now);

void tenantRoutes(app::Api& api);
void subscriptionRoutes(app::Api& api);

}  // namespace qc::operator_
