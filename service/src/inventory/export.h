#pragma once
// The inventory workbook: one worksheet per game, a frozen summary row, a title row, a detail
// heading, the header and the rows; answered as a file payload.
#include "app/api.h"
#include "inventory/store.h"

namespace qc::inventory {

Viewer viewerOf(const app::Call& c);
http::Response exportAccounts(app::Call& c, const Viewer& v, const Params& params);

}  // namespace qc::inventory
