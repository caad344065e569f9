#pragma once
// Recently visited pages, kept per user and workspace, newest first, up to a limit that the
// platform's global settings may change.
#include "app/app.h"

namespace qc::navigation {

inline constexpr int kDefaultRecentLimit = 8;
inline constexpr int kMaxRecentLimit = 50;

int recentLimit(store::Db& db);
// Sets the limit (1 … kMaxRecentLimit) and trims every kept list to it.
void setRecentLimit(store::Db& db, int limit);

app::Module module();

}  // namespace qc::navigation
