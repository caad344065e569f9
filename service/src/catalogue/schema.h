#pragma once
#include "app/api.h"

namespace qc::catalogue {

void schemaRoutes(app::Api& api);
const char* schemaMigration();

// The value type a control type stores, or "" for an unknown control type.
std::string valueTypeOf(const std::string& controlType);

}  // namespace qc::catalogue
