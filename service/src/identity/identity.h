#pragma once
// Sign-in, sign-out, the identity answer, workspaces, registration and the public endpoints.
#include "app/app.h"

namespace qc::identity {

app::Module module();

// The user's own profile, avatar, password and sign-ins.
void profileRoutes(app::Api& api);

// The identity answer (GET /auth/me) for a principal.
nlohmann::json identityJson(app::App& app, store::Db& db, const auth::Principal& p);

// The public profile of the platform: the shipped name while none is stored.
nlohmann::json platformProfile(store::Db& db);

struct NewTenant {
  std::string name, code, contact, phone;
  std::string username, displayName, passwordHash;  // its administrator, the password already hashed
  bool enabled = true;
};
// A tenant with its administrator, the administrator defaults, the basic abilities and the default roles, inside the caller's
// write: registration and the operator's creation go through it. 409 when the name is taken. Answers the id.
std::string createTenant(store::Db& db, const NewTenant& t, std::int64_t now);

}  // namespace qc::identity
