// The company's own profile (the card the shell shows) and its account business settings.
#include "organisation/company.h"

#include "catalogue/images.h"
#include "http/fields.h"
#include "util/encoding.h"

namespace qc::organisation {

using app::Call;
using http::json;
using http::Response;
using store::exec;
using store::query;

namespace {

// Used when a tenant has no row in company_account_settings. It is applied on reading and never
// stored, so changing it changes the answer for each tenant that has not saved a value.
constexpr std::int64_t kDefaultSaleWaitDays = 7;

// Columns are read by position, so the SELECT list and the getColumn indexes must change together.
// It reads through the caller's db handle, which lets putCompany answer with the row it has just
// updated.
json companyJson(store::Db& db, const std::string& tenant) {
  auto st = query(db, "SELECT name, short_name, logo, contact, phone, address, intro FROM tenants WHERE id = ?", tenant);
  if (!st.executeStep()) throw http::notFound("公司不存在");
  return {{"name", st.getColumn(0).getString()},    {"shortName", st.getColumn(1).getString()},
          {"logo", st.getColumn(2).getString()},    {"contact", st.getColumn(3).getString()},
          {"phone", st.getColumn(4).getString()},   {"address", st.getColumn(5).getString()},
          {"intro", st.getColumn(6).getString()}};
}

// The rule is built on the first call and kept for the life of the program, so the returned
// reference stays valid. 2097152 bytes is the 2 MiB that the PUT route sizes its body limit for.
const catalogue::ImageRule& logoRule() {
  static const catalogue::ImageRule r{{"png", "jpg"}, 2097152, 4096, "公司Logo", "公司Logo只支持 PNG 或 JPEG 图片"};
  return r;
}

Response getCompany(Call& c) {
  return c.app().db().read([&](store::Db& db) { return Response::ok(companyJson(db, c.tenantId())); });
}

// This replaces the profile rather than patching it: a short name, contact, phone, address or
// intro that is left out is stored as an empty string. A client therefore has to send those fields
// back even when it changes only one of them.
Response putCompany(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  using http::fields::Field;
  using http::fields::text;
  const std::string name = text(b, Field{"name", "公司名称"}, {.maxChars = 50, .required = true}).value_or("");
  const std::string shortName = text(b, Field{"shortName", "公司简称"}, {.maxChars = 20}).value_or("");
  const std::string contact = text(b, Field{"contact", "联系人"}, {.maxChars = 20}).value_or("");
  const std::string phone = text(b, Field{"phone", "联系电话"}, {.maxChars = 30}).value_or("");
  const std::string address = text(b, Field{"address", "地址"}, {.maxChars = 100}).value_or("");
  const std::string intro = text(b, Field{"intro", "简介"}, {.maxChars = 200, .multiLine = true}).value_or("");
  // The limit counts encoded characters. Base64 turns 3 bytes into 4 characters, so a logo of
  // 2097152 bytes takes 2796204 of them, which fits in 4194304.
  const std::string sentLogo = text(b, Field{"logo", "公司Logo"}, {.maxChars = 4 << 20}).value_or("");
  const auto now = c.app().clock().now();
  std::string current;
  // The stored logo is read in a transaction of its own, so the image is dealt with before the
  // write begins. The same value decides logoChanged in the audit entry.
  c.app().db().read([&](store::Db& db) { current = companyJson(db, tenant)["logo"]; });
  // What this returns, not what was sent, goes into the row. If it throws, the profile is still
  // untouched.
  const std::string logo = catalogue::acceptImageUrl(c.app().files(), current, sentLogo, logoRule());
  return c.app().db().write([&](store::Db& db) {
    exec(db,
         "UPDATE tenants SET name = ?, short_name = ?, contact = ?, phone = ?, address = ?, intro = ?, logo = ?, updated_at = ? "
         "WHERE id = ?",
         name, shortName, contact, phone, address, intro, logo, now, tenant);
    c.audit("company.update", tenant, {{"fields", app::fieldNames(b)}, {"logoChanged", logo != current}});
    return Response::ok(companyJson(db, tenant));
  });
}

// A missing row is a normal state, not an error: the tenant then gets 7 days.
json accountSettingsJson(store::Db& db, const std::string& tenant) {
  auto st = query(db, "SELECT sale_wait_reminder_days FROM company_account_settings WHERE tenant_id = ?", tenant);
  return {{"saleWaitReminderDays", st.executeStep() ? st.getColumn(0).getInt64() : kDefaultSaleWaitDays}};
}

Response putAccountSettings(Call& c) {
  const std::string tenant = c.tenantId();
  const json& b = http::body::object(c.body());
  const http::fields::Field days{"saleWaitReminderDays", "出售中等待提醒天数"};
  // The only setting in the body is required, so a request without it is refused here, before *n
  // is dereferenced below.
  if (!http::fields::sent(b, days)) throw http::fields::invalid("请输入天数");
  const auto n = http::fields::whole(b, days, {.min = 1, .max = 365});
  const auto now = c.app().clock().now();
  return c.app().db().write([&](store::Db& db) {
    // tenant_id is the primary key, so the first save inserts the row and later ones overwrite its
    // days and time.
    exec(db,
         "INSERT INTO company_account_settings (tenant_id, sale_wait_reminder_days, updated_at) VALUES (?, ?, ?) "
         "ON CONFLICT (tenant_id) DO UPDATE SET sale_wait_reminder_days = excluded.sale_wait_reminder_days, "
         "updated_at = excluded.updated_at",
         tenant, *n, now);
    c.audit("company.account-settings", tenant, {{"saleWaitReminderDays", *n}});
    return Response::ok(accountSettingsJson(db, tenant));
  });
}

}  // namespace

// Going through accountSettingsJson keeps the fallback in one place, so other callers and the
// settings page see the same number.
std::int64_t saleWaitReminderDays(store::Db& db, const std::string& tenant) {
  return accountSettingsJson(db, tenant)["saleWaitReminderDays"].get<std::int64_t>();
}

// Step 2 of the "organisation" migrations, whose step 1 creates the departments and employees
// tables. The settings row goes with its tenant through the cascade.
void addCompanyMigrations(store::Migrations& m) {
  m.add("organisation", 2, R"SQL(
CREATE TABLE company_account_settings (
  tenant_id TEXT PRIMARY KEY REFERENCES tenants(id) ON DELETE CASCADE,
  sale_wait_reminder_days INTEGER NOT NULL,
  updated_at INTEGER NOT NULL
);
)SQL");
}

// Reading needs company.view and changing needs company.manage, for the profile and the settings
// alike.
void companyRoutes(app::Api& api) {
  const auto T = app::Workspace::Tenant;
  api.get("/company", {.permission = "company.view", .workspace = T}, getCompany);
  // A logo of 2 MiB travels as Base64 in the JSON body.
  api.put("/company", {.permission = "company.manage", .workspace = T, .maxBody = 4 << 20}, putCompany);
  api.get("/company/account-settings", {.permission = "company.view", .workspace = T}, [](Call& c) {
    return Response::ok(c.app().db().read([&](store::Db& db) { return accountSettingsJson(db, c.tenantId()); }));
  });
  api.put("/company/account-settings", {.permission = "company.manage", .workspace = T}, putAccountSettings);
}

}  // namespace qc::organisation
