#pragma once
// Input rules of the sign-in screens, applied again on the service.
#include <optional>
#include <string>

namespace qc::identity {

// Each returns the message for the first broken rule, or none.
std::optional<std::string> checkNewUsername(const std::string& name, const std::string& current);
std::optional<std::string> checkRegistrationUsername(const std::string& name);
std::optional<std::string> checkPhone(const std::string& phone);
std::optional<std::string> checkPassword(const std::string& password);

}  // namespace qc::identity
