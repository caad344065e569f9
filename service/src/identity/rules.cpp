/*
 * Checks login names, phone numbers and passwords against fixed rules and returns a message for
 * the caller to attach to its field.
 */
#include "identity/rules.h"

#include <regex>

#include "auth/password.h"

namespace qc::identity {

namespace {
bool loginNameShape(const std::string& s) {
  // One letter and 3 to 31 further characters make the 4 to 32 of the messages: abc fails, a.b1
  // passes.
  static const std::regex re(R"(^[A-Za-z][A-Za-z0-9_.-]{3,31}$)");
  return std::regex_match(s, re);
}
}  // namespace

std::optional<std::string> checkNewUsername(const std::string& name, const std::string& current) {
  if (name.empty()) return "请输入新登录账号";
  if (!loginNameShape(name)) return "账号需为 4–32 位，字母开头，可含字母、数字和 . _ -，区分大小写";
  // Compares exactly, so going from admin to Admin counts as a new name.
  if (name == current) return "请设置与初始账号不同的新账号";
  return std::nullopt;
}

std::optional<std::string> checkRegistrationUsername(const std::string& name) {
  if (!loginNameShape(name)) return "4–32 位，字母开头，可含字母、数字和 . _ -";
  return std::nullopt;
}

std::optional<std::string> checkPhone(const std::string& phone) {
  static const std::regex re(R"(^1[3-9][0-9]{9}$)");
  if (!std::regex_match(phone, re)) return "请输入 11 位手机号";
  return std::nullopt;
}

std::optional<std::string> checkPassword(const std::string& password) {
  if (!auth::passwordLengthOk(password)) return "密码需为 8–72 字节";
  return std::nullopt;
}

}  // namespace qc::identity
