#pragma once
#include <memory>

#include "tasks/tasks.h"

namespace qc::tasks {
void taskRoutes(app::Api& api, std::shared_ptr<const std::vector<TaskKind>> kinds);
// The operator's cross-company view and the reissue.
void tenantTaskRoutes(app::Api& api);

}  // namespace qc::tasks
