#pragma once
// The selection routes by job: settings, entries, statistics, the buyers' storefront.
#include <optional>

#include "app/app.h"
#include "selection/common.h"

namespace qc::selection {

void addSettingsRoutes(app::Api& api);
void addEntryRoutes(app::Api& api);
void addStatsRoutes(app::Api& api);
void addPublicRoutes(app::Api& api);

// What one storefront link opens: the tenant's storefront, through an entry or its own link.
struct View {
  Settings settings;
  std::optional<Entry> entry;        // none: the storefront's own link (or a re-keyed entry's old one)
  std::int64_t rate = 100;
  std::vector<std::string> gameIds;  // the games shown, in order
  std::string defaultGameId;
  std::string entryId() const { return entry ? entry->id : std::string(); }
};
enum class Opened { Shown, Closed, Unknown };
// The view of "/s/{code}" (accessCode empty) or "/s/{code}/{accessCode}".
Opened openView(store::Db& db, const std::string& code, const std::string& accessCode, View& out);

// Counts one event of a buyer in today's buckets (kind: visit, list, detail, copy).
void countEvent(store::Db& db, const View& v, const std::string& kind, const std::string& visitor,
                const std::string& accountId, std::int64_t now);

inline constexpr const char* kVisitorCookie = "qc_sv";

// The storefront's public pages outside the API: "/s/…" and the default banner.
std::vector<app::PageRoute> publicPages();

}  // namespace qc::selection
