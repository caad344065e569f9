#pragma once
// The executor's switch and its run over what is due.
#include <atomic>

#include "tasks/tasks.h"

namespace qc::tasks {

// Whether the job gives tasks their turns by itself: yes in a normal run; under the test control
// only when told, so a browser test sees each state for as long as it needs.
struct Executor {
  std::atomic<int> mode{-1};  // -1: by the configuration
};
bool autoRun(app::App& app);
void setAutoRun(app::App& app, bool on);

// Releases schedules whose time came and, when `execute`, gives the runnable tasks a turn.
void runDue(app::App& app, const std::vector<TaskKind>& kinds, std::int64_t now, bool execute);

}  // namespace qc::tasks
