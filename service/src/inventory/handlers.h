#pragma once
// The inventory's request handlers by job; routes.cpp holds the route table.
#include "app/api.h"
#include "app/app.h"
#include "inventory/store.h"

namespace qc::inventory {

Viewer viewerOf(const app::Call& c);
// Who a change log entry names: the user's display name, else the username.
std::string operatorOf(const app::Call& c);
Params paramsOf(const app::Call& c);

// list.cpp: the list with its statistics.
http::Response listAccounts(app::Call& c);
// The SQL the list runs for a page of row ids (the caller binds q.binds, then LIMIT and OFFSET)
// and for its statistics (binds q.binds).
std::string pageSql(const Query& q, bool reversed);
std::string statisticsSql(const Query& q);

// batch.cpp: batch edits of price, tags and distribution tag.
http::Response batchEdit(app::Call& c);

// detail.cpp: one account with its listings, data sources and public product, and the credential reveal.
http::Response accountDetail(app::Call& c);
http::Response revealCredential(app::Call& c);
http::Response accountDataSources(app::Call& c);
http::Response accountPublicProduct(app::Call& c);

// views.cpp: the saved views of the list.
http::Response listViews(app::Call& c);
http::Response putViews(app::Call& c);

// The enabled trading platforms in their order.
struct PlatformRow {
  std::string id, name;
};
std::vector<PlatformRow> enabledPlatforms(store::Db& db);

}  // namespace qc::inventory
