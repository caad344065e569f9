/*
 * Turns names into short upper-case codes by decoding UTF-8 and mapping each code point to one
 * ASCII character or to nothing.
 */
#include "catalogue/pinyin.h"

namespace qc::catalogue {

char pinyinInitial(char32_t cp) {
  // Keeps the index inside the table, which starts at U+4E00.
  if (cp < 0x4E00 || cp > 0x9FFF) return 0;
  const char c = detail::kPinyinInitials[cp - 0x4E00];
  return c == '.' ? 0 : c;
}

std::string deriveCode(std::string_view s, std::size_t maxLength) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < maxLength) {
    const auto b = static_cast<unsigned char>(s[i]);
    char32_t cp = 0;
    std::size_t n = 1;
    if (b < 0x80) cp = b;
    else if ((b >> 5) == 0x6) { cp = b & 0x1F; n = 2; }
    else if ((b >> 4) == 0xE) { cp = b & 0x0F; n = 3; }
    else if ((b >> 3) == 0x1E) { cp = b & 0x07; n = 4; }
    else { ++i; continue; }
    // A character cut off at the end of the text is dropped.
    if (i + n > s.size()) break;
    // Each following byte adds six bits: E4 B8 89 gives 0x4E09, 三, which is table index 9.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    if (cp >= 'a' && cp <= 'z') out += static_cast<char>(cp - 'a' + 'A');
    else if ((cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9')) out += static_cast<char>(cp);
    else if (cp >= 0xFF21 && cp <= 0xFF3A) out += static_cast<char>(cp - 0xFF21 + 'A');  // full-width Latin
    else if (cp >= 0xFF41 && cp <= 0xFF5A) out += static_cast<char>(cp - 0xFF41 + 'A');
    else if (cp >= 0xFF10 && cp <= 0xFF19) out += static_cast<char>(cp - 0xFF10 + '0');
    else if (char c = pinyinInitial(cp)) out += c;
  }
  return out;
}

}  // namespace qc::catalogue
