#pragma once
// Registration of the native services, in start-up order. Each returns an error when it cannot register.
#include <string>
#include <vector>

#include "bridge.h"
#include "config.h"
#include "link_scope.h"

namespace qc {

Status registerAppInfo(Bridge& bridge);  // application identity and operating-system information
Status registerUpdater(Bridge& bridge, const Config& config);
Status registerProcess(Bridge& bridge, const std::vector<std::string>& argv);
Status registerOpener(Bridge& bridge, const Config& config);

// Hands an address in the link scope to the desktop's default handler (with `dryRun`, prints
// "opener: URL" instead).
Result<Json> openWithDesktop(const std::string& url, OpenerCaller caller, bool dryRun);

}  // namespace qc
