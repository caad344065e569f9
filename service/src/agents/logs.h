#pragma once
// The login machines as the operator sees them: every company's machine, the log-upload switch that
// turns itself off at `until`, and the log files a machine uploads while it is on (kept in the file
// store for 7 days, secrets taken out when they arrive).
#include "app/app.h"

namespace qc::agents {

inline constexpr std::int64_t kLogKeepSeconds = 7 * 86400;
inline constexpr std::size_t kSearchLimit = 500;

// One entry as a machine sends it: { at (ms), level, source, message, detail, code, fields }.
// Stores a file of them for the tenant's machine; refuses (409) while the switch is off or the
// machine is offline. The file's name.
std::string uploadLog(app::App& app, const std::string& tenantId, const http::json& entries);

// Routes, jobs, the demo machines and files, the test control.
app::Module logsModule();

}  // namespace qc::agents
