/*
 * Appends JSON to a caller's string as the calls arrive, placing commas and escaping strings on
 * the way. JsonText keeps a reference to that string, the current depth, a flag per depth and an
 * after-key flag; keys, values and opening brackets pass through separate(), which reads and
 * updates those flags. Nesting is not checked, so callers must pair each opening with its end and
 * follow each key with one value.
 */
#include "util/json_text.h"

namespace qc::util {

namespace {

// Whether s is well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool validUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int n = 0;
    // Narrowing the second byte is enough to keep out overlong forms (E0, F0), surrogates (ED) and
    // code points past U+10FFFF (F4) without decoding the number.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 1;
    else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else return false;
    // The lead byte and its n followers need n + 1 bytes, so having just n left means the text is
    // cut short.
    if (end - p <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace

void appendJsonString(std::string& out, std::string_view s) {
  bool plain = true;
  for (unsigned char c : s)
    if (c >= 0x80) {
      plain = false;
      break;
    }
  // Broken text is rare (everything stored came through a JSON parser): the tree replaces it.
  if (!plain && !validUtf8(s)) {
    out += nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Ordinary bytes are copied in runs: for a"b this appends a, the switch adds the escaped
    // quote, and b follows with the last run after the loop.
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Runs before anything that may need a comma. A value right after its key takes none; otherwise a
// comma goes in unless this is the first member at the current depth.
void JsonText::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (started_[depth_]) out_ += ',';
  started_[depth_] = true;
}

JsonText& JsonText::open(char c) {
  separate();
  out_ += c;
  // A new container starts without members. With 32 flags and depth 0 used for the top level, at
  // most 31 containers may be open at once.
  started_[++depth_] = false;
  return *this;
}

JsonText& JsonText::close(char c) {
  // No separate() here: the container was already counted as a member of its parent when it was
  // opened.
  out_ += c;
  --depth_;
  return *this;
}

JsonText& JsonText::key(std::string_view k) {
  separate();
  appendJsonString(out_, k);
  out_ += ':';
  afterKey_ = true;
  return *this;
}

JsonText& JsonText::value(std::string_view s) {
  separate();
  appendJsonString(out_, s);
  return *this;
}

JsonText& JsonText::value(const nlohmann::json& j) {
  separate();
  // The replace handler keeps dump() from throwing on invalid UTF-8 inside the tree.
  out_ += j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return *this;
}

JsonText& JsonText::value(const std::vector<std::string>& items) {
  beginArray();
  for (auto& s : items) value(std::string_view(s));
  return endArray();
}

JsonText& JsonText::raw(std::string_view json) {
  separate();
  out_ += json;
  return *this;
}

}  // namespace qc::util
