#pragma once
#include "app/api.h"

namespace qc::catalogue {

// The fixed account fields a game's field settings may govern, in their order.
struct FixedField {
  const char* key;
  bool defaultRequired, noRequired, defaultHidden;
};
const std::vector<FixedField>& fixedFields();

void gameRoutes(app::Api& api);
const char* gamesMigration();

// A game of the catalogue as answered to callers, or null when there is none with that id.
http::json loadGame(store::Db& db, const std::string& id);

}  // namespace qc::catalogue
