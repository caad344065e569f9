#pragma once
// Notices of the notification center: reports and system notices, one row per recipient, so each
// user keeps their own read state. Tenant notices live in the tenant's scope; the platform's own
// notices in the platform scope ('').
#include <optional>
#include <string>

#include "app/app.h"

namespace qc::notifications {

struct Notice {
  std::string id;          // empty: one is generated
  std::string kind;        // "report" or "import-template"
  std::string reportType;  // optional: daily, weekly, monthly, quarterly, half-yearly, yearly
  std::string reportName;  // optional
  std::string title;
  std::string body;                    // plain text
  std::optional<http::json> content;   // optional rich document
  std::string periodLabel;             // optional
  std::int64_t createdAt = 0;
};

// Delivers a notice to one user in a scope (a tenant id, or '' for the platform); returns its id.
std::string deliver(store::Db& db, const std::string& scope, const std::string& userId, const Notice& notice);

// Unread notices of a user in a scope.
std::int64_t unreadCount(store::Db& db, const std::string& scope, const std::string& userId);

app::Module module();

}  // namespace qc::notifications
