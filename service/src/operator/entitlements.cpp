/*
 * Holds a tenant's quotas and feature switches and enforces them for other modules. A request body
 * becomes an Entitlements through readEntitlements() and is stored with saveEntitlements(); the
 * check functions then compare the stored limit with current use and throw an ApiError when there
 * is no room. The room checks lock the tenant's record, so they belong in the same write as the
 * change they guard and before it. A tenant without a record has no limits and may use each
 * feature.
 */
#include "operator/entitlements.h"

#include "app/app.h"
#include "http/fields.h"

namespace qc::operator_ {

using http::json;
using store::exec;
using store::query;

namespace {

// Each Field pairs the JSON name with the label used in messages to the user.
const http::fields::Field kEmployeeLimit{"employeeLimit", "员工数量"};
const http::fields::Field kAccountLimit{"accountLimit", "账号数量"};
const http::fields::Field kStorageLimit{"storageLimitMiB", "截图存储容量"};
const http::fields::Field kScreenshots{"screenshots", "截图管理"};
const http::fields::Field kListings{"listings", "渠道上架"};
const http::fields::Field kPublicProduct{"publicProduct", "商品展示"};

// Inserts commas from the right, so positions still to come are not shifted: "1234567" gets one at
// 4, then at 1, and becomes "1,234,567". Expects n >= 0, as a minus sign would be counted like a
// digit.
std::string grouped(std::int64_t n) {
  std::string s = std::to_string(n);
  for (int i = static_cast<int>(s.size()) - 3; i > 0; i -= 3) s.insert(static_cast<std::size_t>(i), ",");
  return s;
}

// scale is the step a quota must be a multiple of. Storage uses 1024 MiB, so only whole GiB pass:
// 2048 is accepted, 1536 is refused.
std::int64_t quota(const json& b, const http::fields::Field& f, std::int64_t scale) {
  if (!http::fields::sent(b, f)) throw http::fields::invalid(f, "请设置额度");
  const auto v = http::fields::whole(b, f, {.message = f.label + "请设置额度"});
  // Returned before the sign, step and maximum tests, so the unlimited marker is exempt from them.
  if (*v == kUnlimited) return *v;
  if (*v <= 0 || *v % scale != 0) throw http::fields::invalid(f, "自定义额度必须为大于 0 的正整数");
  if (*v > kMaxQuota)
    throw http::fields::invalid(f, "自定义额度不能超过 " + (scale == 1 ? grouped(kMaxQuota) : grouped(kMaxQuota / scale) + " GiB"));
  return *v;
}

// A missing switch is an error and not false; otherwise a client that leaves out a field would
// turn the feature off unnoticed.
bool required(const json& b, const http::fields::Field& f) {
  auto v = http::fields::flag(b, f);
  if (!v) throw http::fields::invalid(f, "请选择开启或关闭");
  return *v;
}

// A full quota is a 409, shared by the three room checks; a feature that is switched off is a 403
// in requireFeature().
http::ApiError limitReached(const std::string& what) { return http::ApiError(409, "ENTITLEMENT_LIMIT", what); }

// The tenant's record, its row locked until the write ends (PostgreSQL; SQLite writes one at a time).
std::optional<Entitlements> lockedEntitlements(store::Db& db, const std::string& tenantId) {
  auto st = query(db,
                  "SELECT employee_limit, account_limit, storage_limit_mib, screenshots, listings, public_product FROM "
                  "tenant_entitlements WHERE tenant_id = ?" + db.dialect().forUpdate(),
                  tenantId);
  if (!st.executeStep()) return std::nullopt;
  // Filled by position: the column order in the SELECT must match the field order of Entitlements.
  // entitlementsOf() depends on the same order.
  return Entitlements{st.getColumn(0).getInt64(), st.getColumn(1).getInt64(), st.getColumn(2).getInt64(),
                      st.getColumn(3).getInt() != 0, st.getColumn(4).getInt() != 0, st.getColumn(5).getInt() != 0};
}

// sql must be an aggregate with a single placeholder for the tenant; it then yields a row in any
// case, so the step is not tested.
std::int64_t count(store::Db& db, const std::string& sql, const std::string& tenantId) {
  auto st = query(db, sql, tenantId);
  st.executeStep();
  return st.getColumn(0).getInt64();
}

}  // namespace

json entitlementsJson(const Entitlements& e) {
  return {{"employeeLimit", e.employeeLimit}, {"accountLimit", e.accountLimit}, {"storageLimitMiB", e.storageLimitMiB},
          {"screenshots", e.screenshots},     {"listings", e.listings},         {"publicProduct", e.publicProduct}};
}

// All six fields are required. Braced initialisers are evaluated from left to right, so with
// several bad fields the error names the first in this order.
Entitlements readEntitlements(const json& body) {
  const json& b = http::body::object(body);
  return Entitlements{quota(b, kEmployeeLimit, 1), quota(b, kAccountLimit, 1), quota(b, kStorageLimit, 1024),
                      required(b, kScreenshots),   required(b, kListings),     required(b, kPublicProduct)};
}

// Reads without locking, for display and feature checks. Use lockedEntitlements() where a count is
// compared with a limit.
std::optional<Entitlements> entitlementsOf(store::Db& db, const std::string& tenantId) {
  auto st = query(db,
                  "SELECT employee_limit, account_limit, storage_limit_mib, screenshots, listings, public_product FROM "
                  "tenant_entitlements WHERE tenant_id = ?",
                  tenantId);
  if (!st.executeStep()) return std::nullopt;
  return Entitlements{st.getColumn(0).getInt64(), st.getColumn(1).getInt64(), st.getColumn(2).getInt64(),
                      st.getColumn(3).getInt() != 0, st.getColumn(4).getInt() != 0, st.getColumn(5).getInt() != 0};
}

// Replaces the whole record on conflict, so e must carry all the values and not just the changed
// ones.
void saveEntitlements(store::Db& db, const std::string& tenantId, const Entitlements& e, std::int64_t now) {
  exec(db,
       "INSERT INTO tenant_entitlements (tenant_id, employee_limit, account_limit, storage_limit_mib, screenshots, "
       "listings, public_product, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (tenant_id) DO UPDATE SET "
       "employee_limit = excluded.employee_limit, account_limit = excluded.account_limit, storage_limit_mib = "
       "excluded.storage_limit_mib, screenshots = excluded.screenshots, listings = excluded.listings, public_product = "
       "excluded.public_product, updated_at = excluded.updated_at",
       tenantId, e.employeeLimit, e.accountLimit, e.storageLimitMiB, e.screenshots, e.listings, e.publicProduct, now);
}

// Call it before the employee is added or enabled, as it reckons with one more: at a limit of 5,
// four active employees pass and five are refused. Administrators, super admins and disabled users
// take no place. A member without an employees row counts as enabled through COALESCE.
void checkEmployeeRoom(store::Db& db, const std::string& tenantId) {
  auto e = lockedEntitlements(db, tenantId);
  if (!e || e->employeeLimit == kUnlimited) return;
  const auto n = count(db,
                       "SELECT COUNT(*) FROM memberships m JOIN users u ON u.id = m.user_id LEFT JOIN employees e ON "
                       "e.tenant_id = m.tenant_id AND e.user_id = m.user_id WHERE m.tenant_id = ? AND m.is_admin = 0 AND "
                       "u.kind <> 'super_admin' AND u.enabled <> 0 AND COALESCE(e.enabled, 1) <> 0",
                       tenantId);
  if (n + 1 > e->employeeLimit)
    throw limitReached("启用员工已达套餐上限（" + grouped(e->employeeLimit) + " 人），请停用其他员工或升级套餐");
}

// Checks a batch as a whole: with a limit of 100 and 98 accounts, adding 2 passes and adding 3 is
// refused. Accounts with the status 作废号 take no place.
void checkAccountRoom(store::Db& db, const std::string& tenantId, std::int64_t adding) {
  auto e = lockedEntitlements(db, tenantId);
  if (!e || e->accountLimit == kUnlimited || adding <= 0) return;
  const auto n = count(db, "SELECT COUNT(*) FROM game_accounts WHERE tenant_id = ? AND account_status <> '作废号'", tenantId);
  if (n + adding > e->accountLimit)
    throw limitReached("账号数量已达套餐上限（" + grouped(e->accountLimit) + " 个），请升级套餐后再录入");
}

// Use is measured from the tenant's screenshot folder, so the new file must not be in it yet, or
// it counts twice. The limit is turned from MiB into bytes: 1024 MiB is 1,073,741,824 bytes, and
// filling it exactly is allowed. The message divides by 1024 without remainder because quota()
// accepts only whole GiB.
void checkStorageRoom(app::App& app, store::Db& db, const std::string& tenantId, std::int64_t addingBytes) {
  auto e = lockedEntitlements(db, tenantId);
  if (!e || e->storageLimitMiB == kUnlimited) return;
  const std::int64_t used = app.files().folderBytes("screenshots/" + tenantId);
  if (used + addingBytes > e->storageLimitMiB * 1024 * 1024)
    throw limitReached("截图存储容量已达套餐上限（" + grouped(e->storageLimitMiB / 1024) +
                       " GiB），请删除不需要的截图或升级套餐");
}

// Takes no lock, since a switch is read and nothing is counted.
void requireFeature(store::Db& db, const std::string& tenantId, Feature f) {
  auto e = entitlementsOf(db, tenantId);
  if (!e) return;
  if (f == Feature::Screenshots && !e->screenshots)
    throw http::ApiError(403, "FEATURE_DISABLED", "当前套餐未开通截图管理，截图只能查看");
  if (f == Feature::Listings && !e->listings)
    throw http::ApiError(403, "FEATURE_DISABLED", "当前套餐未开通渠道上架，上架记录只能查看");
  if (f == Feature::PublicProduct && !e->publicProduct)
    throw http::ApiError(403, "FEATURE_DISABLED", "当前套餐未开通商品展示");
}

}  // namespace qc::operator_
