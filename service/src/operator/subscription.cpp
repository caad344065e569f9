/*
 * Changes what a tenant is authorised to use: its subscription, its entitlements and its
 * permissions, each in a write that first requires the tenant to be live. A subscription change
 * loads the stored record, or a default one, alters it by type and action, and saves it whole, so
 * whatever a branch leaves alone survives. Expiry dates come from addMonths, which does calendar
 * arithmetic at a fixed local offset. Applying an edition's defaults is the one subscription path
 * that also rewrites the entitlements.
 */
#include <set>

#include "app/app.h"
#include "auth/permissions.h"
#include "http/fields.h"
#include "operator/plans.h"
#include "operator/tenants.h"
#include "organisation/roles.h"
#include "util/clock.h"

namespace qc::operator_ {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;
namespace fields = http::fields;

namespace {

// Eight hours in seconds, fixed all year. addMonths adds it before splitting an instant into day
// and time, and takes it off again at the end.
constexpr std::int64_t kLocalOffset = 8 * 3600;

// Days since 1970-01-01 in the Gregorian calendar. Years are counted from March, which puts the
// leap day last, and grouped into eras of 400 years, or 146097 days. For 1970-01-01 the year
// becomes 1969, era 4, day 135080 of the era; 4 * 146097 + 135080 - 719468 = 0.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For months after February the -3 turns into a huge unsigned value, and the sum wraps round to
  // m - 3 as intended.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil. Day 0 gives era 4, day 135080 of it, year 369 of the era and day
// 306 counted from March, which is 1 January 1970.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Taking out the leap days first makes the division by 365 land on the right year, even on the
  // last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Keeps a date that was never set apart from a stored 0, which is a real instant.
std::optional<std::int64_t> column(store::Statement& st, int i) {
  if (st.getColumn(i).isNull()) return std::nullopt;
  return st.getColumn(i).getInt64();
}

void bindOptional(store::Statement& st, int i, const std::optional<std::int64_t>& v) {
  if (v) st.bind(i, *v);
  else st.bind(i, nullptr);
}

// An empty or all-space string means no date, and since the result replaces the stored value,
// sending a blank clears it. Anything else, a missing key included, is left to fields::instant.
std::optional<std::int64_t> optionalInstant(const json& b, const fields::Field& f) {
  if (b.contains(f.key) && b[f.key].is_string() && b[f.key].get<std::string>().find_first_not_of(' ') == std::string::npos)
    return std::nullopt;
  return fields::instant(b, f);
}

// Renewal extends from the old expiry while it lies ahead, else from now; a change or an applied
// edition keeps the term (a tenant without one starts it now, a plan never being a gift).
Response setSubscription(Call& c) {
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  const auto now = c.app().clock().now();
  const std::string type = b.value("authorizationType", "");
  c.app().db().write([&](store::Db& db) {
    requireLiveTenant(db, id);
    Subscription sub = subscriptionOf(db, id).value_or(Subscription{});
    json detail = {{"authorizationType", type}};
    // The edition, plan and SaaS expiry stay as loaded; this branch sets only the type, version
    // and two dates.
    if (type == "standalone") {
      sub.authorizationType = "standalone";
      sub.licensedVersion = fields::text(b, {"licensedVersion", "已获授权的软件版本"}, {.maxChars = 40}).value_or("");
      if (sub.licensedVersion.empty()) throw fields::invalid("请填写软件版本");
      sub.softwareExpiresAt = optionalInstant(b, {"softwareExpiresAt", "软件授权到期时间"});
      sub.maintenanceExpiresAt = optionalInstant(b, {"maintenanceExpiresAt", "更新维护到期时间"});
      detail["licensedVersion"] = sub.licensedVersion;
    } else if (type == "saas") {
      // The move to standalone is one way. The test reads the stored type, before this request has
      // changed it.
      if (sub.authorizationType == "standalone") throw http::conflict("STANDALONE_TENANT", "独立部署租户不能改为 SaaS 授权");
      const std::string action = b.value("action", "");
      const std::string policy = b.value("entitlementPolicy", "");
      auto plan = planById(db, b.value("planId", ""));
      if (!plan) throw fields::invalid("请选择套餐");
      // Editions are compared, not plan ids, so a renewal may pick another plan of the same
      // edition, such as one with a different length.
      const bool sameEdition = plan->edition == sub.edition;
      if (action == "renew") {
        if (!sameEdition) throw fields::invalid("续期只能选择当前版本的套餐，换版请确认权益");
        // A free plan has no end. Otherwise, one month bought on 1 June moves an expiry of 10 June
        // to 10 July, but one that ran out on 20 May to 1 July.
        if (plan->edition == "free") sub.expiresAt.reset();
        else sub.expiresAt = addMonths(sub.expiresAt && *sub.expiresAt > now ? *sub.expiresAt : now, plan->months);
      } else if (action == "change" || action == "apply") {
        if (action == "apply" && !sameEdition) throw fields::invalid("应用最新版本权益只能选择当前版本的套餐");
        // Applying implies the defaults, whatever policy was sent; a change has to name one of the
        // two.
        const std::string used = action == "apply" ? "defaults" : policy;
        if (used != "preserve" && used != "defaults") throw fields::invalid("请确认保留当前权益或应用版本默认权益");
        // A term already past is kept as well: only a renewal moves a date that is set.
        if (plan->edition == "free") sub.expiresAt.reset();
        else if (!sub.expiresAt) sub.expiresAt = addMonths(now, plan->months);
        if (used == "defaults") {
          auto cur = entitlementsOf(db, id).value_or(Entitlements{});
          Entitlements next = editionDefaults(db, plan->edition);
          next.publicProduct = cur.publicProduct;  // never an edition's to set
          saveEntitlements(db, id, next, now);
        }
        detail["entitlementPolicy"] = used;
      } else {
        throw fields::invalid("请选择授权操作");
      }
      // Every refusal above is thrown before anything is written.
      sub.authorizationType = "saas";
      sub.edition = plan->edition;
      sub.planId = plan->id;
      detail["action"] = action;
      detail["planId"] = plan->id;
    } else {
      throw fields::invalid("授权类型只能是 SaaS 或独立部署");
    }
    saveSubscription(db, id, sub, now);
    c.audit("tenant.subscription", id, detail);
  });
  return Response::noContent();
}

// The body is read before the write opens, and the audit entry follows once the write has
// returned, so a write that throws leaves no entry.
Response setEntitlements(Call& c) {
  const std::string id = c.param("id");
  const Entitlements e = readEntitlements(c.body());
  c.app().db().write([&](store::Db& db) {
    requireLiveTenant(db, id);
    saveEntitlements(db, id, e, c.app().clock().now());
  });
  c.audit("tenant.entitlements", id, entitlementsJson(e));
  return Response::noContent();
}

// Narrowing takes effect through the intersection when a principal loads; the roles' own keys stay,
// so widening again gives them back.
Response setPermissions(Call& c) {
  const std::string id = c.param("id");
  const json& b = http::body::object(c.body());
  // A missing list counts as empty, which leaves the tenant with just the keys added below.
  const auto keys = fields::idList(b, {"permissions", "功能权限"}, {.maxItems = 200}).value_or(std::vector<std::string>{});
  const auto& catalog = auth::tenantPermissionKeys();
  // The set drops duplicates, so no key is inserted twice for the tenant.
  std::set<std::string> next;
  for (auto& k : keys) {
    if (std::find(catalog.begin(), catalog.end(), k) == catalog.end()) throw fields::invalid("功能权限「" + k + "」不存在");
    next.insert(k);
  }
  // Sending dashboard.view alone stores four keys: account.view, dashboard.view, roles.manage and
  // users.manage.
  if (next.count("dashboard.view")) next.insert("account.view");
  next.insert("users.manage");
  next.insert("roles.manage");
  c.app().db().write([&](store::Db& db) {
    requireLiveTenant(db, id);
    exec(db, "DELETE FROM tenant_permissions WHERE tenant_id = ?", id);
    for (auto& k : next) exec(db, "INSERT INTO tenant_permissions (tenant_id, permission) VALUES (?, ?)", id, k);
  });
  c.audit("tenant.permissions", id, {{"permissions", std::vector<std::string>(next.begin(), next.end())}});
  return Response::noContent();
}

}  // namespace

// Keeps the local time of day and cuts the day to the length of the target month. From 31 January
// 2024, one month gives total 24289, hence year 2024, month 2, and day min(31, 29) = 29.
std::int64_t addMonths(std::int64_t from, int months) {
  const std::int64_t local = from + kLocalOffset;
  // Rounds down for instants before 1970 too, so secs stays within 0 to 86399: a local value of -1
  // is day -1, second 86399.
  std::int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const std::int64_t secs = local - days * 86400;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  // Months counted from year 0 with January as 0, so the year carries by itself: December 2024
  // plus one is 24300, which is January 2025.
  std::int64_t total = y * 12 + (m - 1) + months;
  const std::int64_t ny = total >= 0 ? total / 12 : (total - 11) / 12;
  const unsigned nm = static_cast<unsigned>(total - ny * 12) + 1;
  // The month's length is the distance between its first day and the next month's; after December
  // that is January of the following year.
  const unsigned last = static_cast<unsigned>(daysFromCivil(nm == 12 ? ny + 1 : ny, nm == 12 ? 1 : nm + 1, 1) -
                                              daysFromCivil(ny, nm, 1));
  return daysFromCivil(ny, nm, std::min(d, last)) * 86400 + secs - kLocalOffset;
}

std::optional<Subscription> subscriptionOf(store::Db& db, const std::string& tenantId) {
  auto st = query(db,
                  "SELECT authorization_type, edition, plan_id, expires_at, software_expires_at, maintenance_expires_at, "
                  "licensed_version FROM tenant_subscriptions WHERE tenant_id = ?",
                  tenantId);
  if (!st.executeStep()) return std::nullopt;
  // Filled by position, so the selected columns and the members of Subscription must keep the same
  // order.
  return Subscription{st.getColumn(0).getString(), st.getColumn(1).getString(), st.getColumn(2).getString(),
                      column(st, 3),               column(st, 4),               column(st, 5),
                      st.getColumn(6).getString()};
}

// Overwrites every column of the tenant's one row. Start from subscriptionOf when changing part of
// it, or the fields left unset replace what was stored.
void saveSubscription(store::Db& db, const std::string& tenantId, const Subscription& s, std::int64_t now) {
  store::Statement st(db,
                      "INSERT INTO tenant_subscriptions (tenant_id, authorization_type, edition, plan_id, expires_at, "
                      "software_expires_at, maintenance_expires_at, licensed_version, updated_at) VALUES (?, ?, ?, ?, ?, ?, "
                      "?, ?, ?) ON CONFLICT (tenant_id) DO UPDATE SET authorization_type = excluded.authorization_type, "
                      "edition = excluded.edition, plan_id = excluded.plan_id, expires_at = excluded.expires_at, "
                      "software_expires_at = excluded.software_expires_at, maintenance_expires_at = "
                      "excluded.maintenance_expires_at, licensed_version = excluded.licensed_version, updated_at = "
                      "excluded.updated_at");
  st.bind(1, tenantId);
  st.bind(2, s.authorizationType);
  st.bind(3, s.edition);
  st.bind(4, s.planId);
  bindOptional(st, 5, s.expiresAt);
  bindOptional(st, 6, s.softwareExpiresAt);
  bindOptional(st, 7, s.maintenanceExpiresAt);
  st.bind(8, s.licensedVersion);
  st.bind(9, now);
  st.exec();
}

void subscriptionRoutes(app::Api& api) {
  const auto P = app::Workspace::Platform;
  const app::RouteOptions manage{.permission = "platform.tenants.manage", .workspace = P};
  api.post("/saas/tenants/{id}/subscription", manage, setSubscription);
  api.put("/saas/tenants/{id}/entitlements", manage, setEntitlements);
  api.put("/saas/tenants/{id}/permissions", manage, setPermissions);
  api.get("/saas/tenant-permissions", manage, [](Call& c) {
    const auto& keys = auth::tenantPermissionKeys();
    // Offers exactly the keys that setPermissions accepts.
    return Response::ok({{"catalog", organisation::permissionCatalogue(std::set<std::string>(keys.begin(), keys.end()))}});
  });
}

}  // namespace qc::operator_
