// The service's permission test agrees with the interface's rules.
#include <gtest/gtest.h>

#include "auth/permissions.h"

namespace qc::auth {
namespace {

// Runs can() over a table in which each row pairs a set of grants with one key and the answer
// expected. The grants cover a tenant viewer and administrator, a super admin with and without a
// locked catalogue, and a platform role limited to its own keys. The rows hold references, so the
// grants must be declared before the table and outlive it.
TEST(Permissions, TenantAndPlatformRules) {
  Grants viewer{.platformWorkspace = false, .superAdmin = false, .catalogLocked = false, .keys = {"account.view"}};
  Grants admin = viewer;
  admin.keys = {"account.view", "games.manage"};
  Grants superAdmin{.platformWorkspace = true, .superAdmin = true, .catalogLocked = false, .keys = {}};
  // Differs from superAdmin in the lock alone, so games.view staying granted shows that the lock
  // leaves reading open.
  Grants locked = superAdmin;
  locked.catalogLocked = true;
  // Holds the manage key of the catalogue but not platform.catalog.view, which is why games.manage
  // is granted while platforms.view is refused.
  Grants catalogue{.platformWorkspace = true, .superAdmin = false, .catalogLocked = false,
                   .keys = {"platform.catalog.manage", "platform.attributes.view"}};
  struct Case {
    const char* name;
    const Grants& g;
    const char* key;
    bool granted;
  } cases[] = {
      {"view implies games.view", viewer, "games.view", true},
      {"view implies attributes.view", viewer, "attributes.view", true},
      {"view is not edit", viewer, "account.edit", false},
      {"no catalogue writes in a tenant", admin, "games.manage", false},
      {"super admin: platform keys", superAdmin, "platform.tenants.delete", true},
      {"super admin: catalogue read", superAdmin, "games.view", true},
      {"super admin: no tenant business", superAdmin, "account.view", false},
      {"locked catalogue", locked, "games.manage", false},
      {"locked catalogue still readable", locked, "games.view", true},
      {"catalog.manage grants games.manage", catalogue, "games.manage", true},
      {"attributes.view grants the view family", catalogue, "attribute-groups.view", true},
      {"but not its writes", catalogue, "attribute-groups.manage", false},
      {"platforms.view needs catalog.view", catalogue, "platforms.view", false},
      {"unlisted platform key", catalogue, "platform.tenants.view", false},
  };
  for (auto& k : cases) EXPECT_EQ(can(k.g, k.key), k.granted) << k.name;
}

}  // namespace
}  // namespace qc::auth
