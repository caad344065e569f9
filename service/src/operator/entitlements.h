#pragma once
// What a tenant's subscription grants, and the checks the writers that add records make with it.
// A tenant without a record (one registered before plans existed) is not limited.
#include <cstdint>
#include <optional>
#include <string>

#include "http/types.h"
#include "store/db.h"

namespace qc::app {
class App;
}

namespace qc::operator_ {

inline constexpr std::int64_t kUnlimited = -1;
inline constexpr std::int64_t kMaxQuota = 1000000000;

struct Entitlements {
  std::int64_t employeeLimit = kUnlimited;
  std::int64_t accountLimit = kUnlimited;
  std::int64_t storageLimitMiB = kUnlimited;
  bool screenshots = true;
  bool listings = true;
  bool publicProduct = true;
  bool operator==(const Entitlements&) const = default;
};

http::json entitlementsJson(const Entitlements& e);
// The record of a body, every field checked (quota rule, switches); refusals name the field.
Entitlements readEntitlements(const http::json& body);

std::optional<Entitlements> entitlementsOf(store::Db& db, const std::string& tenantId);
void saveEntitlements(store::Db& db, const std::string& tenantId, const Entitlements& e, std::int64_t now);

// Each runs inside the write that adds the record: it locks the tenant's record first, so two
// writers of one tenant count one after the other, and refuses with a 409 naming the limit.
void checkEmployeeRoom(store::Db& db, const std::string& tenantId);
void checkAccountRoom(store::Db& db, const std::string& tenantId, std::int64_t adding = 1);
void checkStorageRoom(app::App& app, store::Db& db, const std::string& tenantId, std::int64_t addingBytes);

enum class Feature { Screenshots, Listings, PublicProduct };
// 403 when the tenant's subscription has the feature switched off.
void requireFeature(store::Db& db, const std::string& tenantId, Feature f);

}  // namespace qc::operator_
