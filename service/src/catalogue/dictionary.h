/*
 * Declares the dictionary's routes, table SQL and permitted item types.
 */
#pragma once
#include "app/api.h"

namespace qc::catalogue {

void dictionaryRoutes(app::Api& api);
const char* dictionaryMigration();
const std::vector<std::string>& dictionaryTypes();

}  // namespace qc::catalogue
