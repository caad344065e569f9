#include "screenshots/usage.h"

#include <filesystem>

namespace qc::screenshots {

namespace fs = std::filesystem;

void addUsage(app::App& app, store::Db&, const auth::Principal& p, http::json& identity) {
  if (p.workspace != "tenant" || !identity.contains("tenantUsage")) return;
  std::error_code ec;
  const fs::path dir = fs::path(app.config().dataDir) / "screenshots" / p.tenantId;
  std::uintmax_t bytes = 0;
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  auto& usage = identity["tenantUsage"];
  usage["storageBytes"] = usage.value("storageBytes", std::int64_t{0}) + static_cast<std::int64_t>(bytes);
}

}  // namespace qc::screenshots
