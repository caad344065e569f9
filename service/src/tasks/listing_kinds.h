#pragma once
#include <vector>

#include "tasks/tasks.h"

namespace qc::tasks {

// The listing work on the platforms: "上架", "下架", "翻新" and "同步", one item per account and store.
std::vector<TaskKind> listingKinds();

}  // namespace qc::tasks
