// Masking and sealing of platform traffic before it is stored. Masks are final (the database never
// holds the original); sealed credentials are kept apart, encrypted, and a marker stands in their place.
#include <algorithm>
#include <cctype>

#include "traffic/traffic.h"

namespace qc::traffic {

namespace {

// Passwords become fixed stars, phones and identities keep their ends, and credentials move into
// Secrets with a marker left behind.
enum class Kind { Plain, Password, Phone, Identity, Credential };

// Makes spellings comparable: "access_token", "Access-Token" and "accessToken" all become
// "accesstoken".
std::string squash(std::string_view name) {
  std::string out;
  for (unsigned char c : name)
    if (c != '_' && c != '-' && c != ' ') out += static_cast<char>(std::tolower(c));
  return out;
}

// The first match wins, so the order matters: "phone_token" is a credential, not a phone. Short
// words such as "tel" must match the whole name, or "hotel" would count as a phone.
Kind kindOf(std::string_view name) {
  const std::string n = squash(name);
  auto has = [&](const char* w) { return n.find(w) != std::string::npos; };
  if (has("password") || has("passwd") || n == "pwd" || has("loginpwd") || has("paypwd")) return Kind::Password;
  if (has("token") || has("cookie") || has("authorization") || has("sessionid") || n == "session" || has("ticket"))
    return Kind::Credential;
  if (has("phone") || has("mobile") || n == "tel" || has("telephone")) return Kind::Phone;
  if (has("idcard") || has("idno") || has("idnumber") || has("identity") || has("certno") || has("certificate"))
    return Kind::Identity;
  return Kind::Plain;
}

// Keeps the first `head` and last `tail` characters (bytes of ASCII text; anything else all stars).
std::string keepEnds(const std::string& v, std::size_t head, std::size_t tail) {
  const bool ascii = std::all_of(v.begin(), v.end(), [](unsigned char c) { return c < 0x80; });
  // With 3 and 4 kept, "abcdefghij" becomes "abc***ghij". A value of 7 characters or fewer has no
  // middle to hide and turns into stars entirely, at least four of them. Other scripts do too,
  // since cutting by bytes could split a character.
  if (!ascii || v.size() <= head + tail) return std::string(std::max<std::size_t>(v.size(), 4), '*');
  return v.substr(0, head) + std::string(v.size() - head - tail, '*') + v.substr(v.size() - tail);
}

// The password mask has a fixed length, so it does not reveal the real one. Empty values stay
// empty. Credentials fall through unchanged, so callers have to seal them beforehand.
std::string masked(Kind k, const std::string& v) {
  if (v.empty()) return v;
  switch (k) {
    case Kind::Password: return "******";
    case Kind::Phone: return keepEnds(v, 3, 4);
    case Kind::Identity: return keepEnds(v, 3, 4);
    default: return v;
  }
}

std::string scalarText(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Changes the JSON in place. The path is just the nearest key, handed down so that array elements
// can be judged by the array's name.
void walk(json& v, Secrets& s, const std::string& path) {
  if (v.is_object()) {
    for (auto& [key, item] : v.items()) {
      const Kind k = kindOf(key);
      // Objects and arrays are entered even under a sensitive key, because only scalars can be
      // replaced by a text.
      if (item.is_object() || item.is_array() || k == Kind::Plain) {
        walk(item, s, key);
        continue;
      }
      if (item.is_null()) continue;
      if (k == Kind::Credential) {
        // The value goes back between the quotes of the marker string.
        const std::string inner = json(scalarText(item)).dump();
        // Keeps the JSON escapes but drops the outer quotes: a value containing a quote is stored
        // with its backslash, ready to stand inside a JSON string again.
        s.values.push_back(inner.substr(1, inner.size() - 2));
        s.fields.push_back(key);
        // The size after the push is the number, so the first sealed value gets marker 1. Values
        // and fields must grow together to stay paired.
        item = marker(s.values.size());
      } else {
        // A masked number becomes a JSON string.
        item = masked(k, scalarText(item));
      }
    }
  } else if (v.is_array()) {
    for (auto& item : v) {
      // An array under a sensitive name ("phones": [...]) masks its scalars by that name.
      const Kind k = kindOf(path);
      if (!item.is_object() && !item.is_array() && !item.is_null() && k != Kind::Plain && k != Kind::Credential)
        item = masked(k, scalarText(item));
      else
        walk(item, s, path);
    }
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// Decodes "%41+b" to "A b". A percent sign without two hex digits after it is copied as it is.
std::string formDecode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') out += ' ';
    else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else out += s[i];
  }
  return out;
}

// A raw space, line break or "<" rules out a form body, which keeps prose and markup from being
// split at "&".
bool looksLikeForm(const std::string& body) {
  if (body.find('=') == std::string::npos) return false;
  return std::none_of(body.begin(), body.end(), [](unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '<'; });
}

std::string maskForm(const std::string& body, Secrets& s) {
  std::string out;
  std::size_t start = 0;
  // The comparison includes the end so that a trailing "&" survives: "a=1&" has an empty last pair
  // starting at position 4, the body's size.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    std::string pair = body.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) {
      const std::string key = formDecode(pair.substr(0, eq)), value = pair.substr(eq + 1);
      const Kind k = kindOf(key);
      if (k == Kind::Credential && !value.empty()) {
        // Sealed still encoded, so putting it back restores the original bytes. Only the key is
        // decoded, for judging its kind.
        s.values.push_back(value);
        s.fields.push_back(key);
        pair = pair.substr(0, eq + 1) + marker(s.values.size());
      } else if (k != Kind::Plain) {
        pair = pair.substr(0, eq + 1) + masked(k, formDecode(value));
      }
    }
    // The check on start covers an empty first pair: for "&a=1" nothing has been written yet, but
    // the separator is still due.
    if (!out.empty() || start > 0) out += '&';
    out += pair;
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string marker(std::size_t n) { return "[已加密#" + std::to_string(n) + "]"; }

// Replaces markers with their values, or with a plain 已加密 note when no values are given or the
// number is out of range.
std::string unmark(const std::string& text, const std::vector<std::string>* values) {
  static const std::string open = "[已加密#";
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = text.find(open, pos);
    if (at == std::string::npos) break;
    const std::size_t close = text.find(']', at + open.size());
    if (close == std::string::npos) break;
    const std::string digits = text.substr(at + open.size(), close - at - open.size());
    // Text that only begins like a marker is copied up to the end of that beginning, and the
    // search goes on behind it. The limit of six digits keeps the conversion from overflowing.
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) {
      out += text.substr(pos, at + open.size() - pos);
      pos = at + open.size();
      continue;
    }
    const std::size_t n = std::stoul(digits);
    out += text.substr(pos, at - pos);
    out += values && n >= 1 && n <= values->size() ? (*values)[n - 1] : "[已加密]";
    pos = close + 1;
  }
  return out + text.substr(pos);
}

std::string maskBody(const std::string& body, Secrets& s) {
  if (body.empty()) return body;
  // With exceptions off, invalid JSON gives a discarded value and the body moves on to the form
  // check.
  json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_discarded() && (parsed.is_object() || parsed.is_array())) {
    // The JSON is written out anew afterwards, so its original spacing is not kept.
    walk(parsed, s, "");
    return parsed.dump();
  }
  if (looksLikeForm(body)) return maskForm(body, s);
  return body;
}

// Numbers continue from what the Secrets already hold: after two sealed values, the next header
// gets marker 3. The order of headers and repeated names are kept.
Headers sealHeaders(const Headers& headers, Secrets& s) {
  Headers out;
  for (auto& [name, value] : headers) {
    if (kindOf(name) == Kind::Credential || squash(name) == "setcookie") {
      s.values.push_back(value);
      s.fields.push_back(name);
      out.emplace_back(name, marker(s.values.size()));
    } else {
      out.emplace_back(name, value);
    }
  }
  return out;
}

}  // namespace qc::traffic
