#pragma once
#include <string>

namespace qc {
std::string osPlatform();  // "linux"
std::string osArch();      // "x86_64", "aarch64", ...
// BCP 47 form of a POSIX locale name: "zh_CN.UTF-8" -> "zh-CN"; "C"/"POSIX"/empty -> "en-US".
std::string localeTag(const std::string& posix);
std::string osLocale();
}  // namespace qc
