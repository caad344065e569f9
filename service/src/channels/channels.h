#pragma once
// Channels and stores: the trading platforms the operator enables, their sync accounts and the
// platform-wide settings (sign-in checks, sync interval, renovation, customer-service callback).
#include <optional>
#include <string>

#include "app/app.h"

namespace qc::channels {

// The platform-wide settings, read with their defaults when never saved.
struct Renovation {
  int delaySeconds = 15, accountGapSeconds = 0, batchGapMinutes = 0;
};
int sessionCheckMinutes(store::Db& db);
int syncIntervalMinutes(store::Db& db);
Renovation renovation(store::Db& db);
// Where account status changes go and the secret that signs them; an empty url: nowhere.
struct CallbackTarget {
  std::string url, secret;
};
CallbackTarget callbackTarget(store::Db& db, const std::string& credentialKey);

// A secret at rest: sealed with the credential key, kept as "nonce.box" in base64url.
std::string sealText(const std::string& key, const std::string& plain);
std::optional<std::string> openText(const std::string& key, const std::string& sealed);
// "ab****yz": enough to recognise a saved login account, never the whole of it.
std::string maskAccount(const std::string& account);

app::Module module();

}  // namespace qc::channels
