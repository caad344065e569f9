#pragma once
#include "app/app.h"

namespace qc::organisation {
// The members of the company in the global search ("组织成员").
void addSearchGroups(app::SearchGroups& groups);
}  // namespace qc::organisation
