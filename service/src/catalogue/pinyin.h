#pragma once
// Codes derived from names: the initial of each Chinese character's pinyin, Latin letters
// upper-cased, digits kept, everything else dropped ("三角洲行动" → "SJZXD", "QQ登录" → "QQDL").
#include <string>
#include <string_view>

namespace qc::catalogue {

// The upper-case pinyin initial of a code point, or 0 when it has none.
char pinyinInitial(char32_t cp);
std::string deriveCode(std::string_view name, std::size_t maxLength);

namespace detail {
extern const char kPinyinInitials[];  // U+4E00..U+9FFF, '.' for no reading
}

}  // namespace qc::catalogue
