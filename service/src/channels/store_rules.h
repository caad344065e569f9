#pragma once
// The checks of a store's fields and distribution settings, apart from storage.
#include <optional>
#include <string>

#include "http/types.h"

namespace qc::channels {

using http::json;

// The distribution settings with every field at its default.
json defaultDistribution();
// A distribution as sent, merged over `base` field by field and checked; refusals name the field.
json checkDistribution(const json& sent, const json& base);

struct StoreFields {
  std::optional<std::string> accountType, storeName, notes, sellerPhone, contactQq, contactWechat, subAccountId;
  std::optional<std::string> loginAccount, password;  // only when typed
  std::optional<bool> enabled;
  std::optional<json> distribution;
};
// Reads and checks the store fields of a body (those not sent stay none).
StoreFields readStoreFields(const json& body);

// "180.00" from cents; the markup keeps its sign.
std::string centsText(std::int64_t cents);

}  // namespace qc::channels
