#pragma once
// Sign-in, sign-out, the identity answer, workspaces, registration and the public endpoints.
#include "app/app.h"

namespace qc::identity {

app::Module module();

// The user's own profile, avatar, password and sign-ins.
void profileRoutes(app::Api& api);

// The identity answer (GET /auth/me) for a principal.
nlohmann::json identityJson(app::App& app, store::Db& db, const auth::Principal& p);

}  // namespace qc::identity
