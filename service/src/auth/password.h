#pragma once
// Password hashes: argon2id with OWASP's parameters (t=2, m=19 MiB); a few hashes at a time,
// since each one allocates its memory.
#include <string>
#include <string_view>

namespace qc::auth {

// 8 to 72 bytes of UTF-8.
bool passwordLengthOk(std::string_view password);
std::string hashPassword(std::string_view password);
bool verifyPassword(std::string_view hash, std::string_view password);
// Spends the time a verification takes, for names that do not exist.
void verifyDummy(std::string_view password);
// A readable generated password (for demo accounts without --demo-password).
std::string generatePassword();

}  // namespace qc::auth
