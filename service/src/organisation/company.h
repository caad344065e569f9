#pragma once
// The company profile and its account business settings.
#include <cstdint>
#include <string>

#include "app/app.h"

namespace qc::organisation {

void addCompanyMigrations(store::Migrations& m);
void companyRoutes(app::Api& api);

// Days after which a sale still "出售中" is marked as waiting too long (1–365, 7 until set).
std::int64_t saleWaitReminderDays(store::Db& db, const std::string& tenant);

}  // namespace qc::organisation
