/*
 * Takes the host and the cookie out of a pasted curl command, and looks up single values in a
 * cookie header. readCurl splits the text into words, walks the arguments once and hands the
 * address to hostOf; without a host there is no result. It does not compare that host with
 * anything, so the caller has to do so before using the cookie. No state is kept between calls.
 */
#include "channels/session_import.h"

#include <cctype>
#include <vector>

namespace qc::channels {

namespace {

// Splits like a POSIX shell does for words: quotes and backslashes, nothing expanded or run.
std::vector<std::string> words(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  // Kept apart from cur so that an empty quoted argument, '', still counts as a word and the
  // arguments after it keep their places.
  bool inWord = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char ch = s[i];
    if (ch == '\\' && i + 1 < s.size()) {
      // Both characters vanish without ending the word, and a CR LF pair counts as one line end,
      // so text pasted from Windows joins up too.
      if (s[i + 1] == '\n' || s[i + 1] == '\r') {  // a continued line
        ++i;
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        continue;
      }
      cur += s[++i];
      inWord = true;
    } else if (ch == '\'') {
      const auto end = s.find('\'', i + 1);
      // Within single quotes a backslash is an ordinary character. A quote that is never closed
      // takes the rest of the text.
      cur += s.substr(i + 1, (end == std::string::npos ? s.size() : end) - i - 1);
      i = end == std::string::npos ? s.size() : end;
      inWord = true;
    } else if (ch == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        if (s[i] == '\\' && i + 1 < s.size()) ++i;
        cur += s[i++];
      }
      inWord = true;
    } else if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
      if (inWord) out.push_back(cur);
      cur.clear();
      inWord = false;
    } else {
      cur += ch;
      inWord = true;
    }
  }
  if (inWord) out.push_back(cur);
  return out;
}

std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

std::string trimmed(const std::string& s) {
  const auto a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

}  // namespace

std::string hostOf(const std::string& url) {
  const std::string l = lower(url);
  std::size_t start;
  if (l.rfind("https://", 0) == 0) start = 8;
  else if (l.rfind("http://", 0) == 0) start = 7;
  else return "";
  const auto end = l.find_first_of("/?#", start);
  std::string authority = l.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (authority.find('@') != std::string::npos) return "";  // user info hides the real host
  // Cuts off the port: "shop.example:8443" becomes "shop.example", which can be compared with a
  // plain host name.
  if (const auto colon = authority.find(':'); colon != std::string::npos) authority = authority.substr(0, colon);
  return authority;
}

std::optional<PastedSession> readCurl(const std::string& text) {
  const auto w = words(text);
  if (w.empty() || lower(w[0]) != "curl") return std::nullopt;
  PastedSession s;
  std::string url;
  for (std::size_t i = 1; i < w.size(); ++i) {
    const std::string& a = w[i];
    // An option that ends the command has no value to read; it falls through to the branch for
    // other options and is ignored.
    const bool next = i + 1 < w.size();
    if ((a == "-H" || a == "--header") && next) {
      const std::string h = w[++i];
      const auto colon = h.find(':');
      // Splits at the first colon only, so colons within the cookie survive. When several cookies
      // are given, the last one wins.
      if (colon != std::string::npos && lower(trimmed(h.substr(0, colon))) == "cookie") s.cookie = trimmed(h.substr(colon + 1));
    } else if ((a == "-b" || a == "--cookie") && next) {
      s.cookie = w[++i];
    } else if (a == "--url" && next) {
      url = w[++i];
    } else if (!a.empty() && a[0] == '-') {
      // Options with a value: skip it so it is not taken for the address.
      static const char* withValue[] = {"-X", "--request", "-d", "--data", "--data-raw", "--data-binary",
                                        "-A", "--user-agent", "-e", "--referer", "-u", "--user", "-o", "--output"};
      for (const char* o : withValue)
        if (a == o && next) {
          ++i;
          break;
        }
    } else if (url.empty()) {
      url = a;
    }
  }
  s.host = hostOf(url);
  // An address without http or https in front also ends here. The cookie is not checked, so a
  // returned session may have an empty one.
  if (s.host.empty()) return std::nullopt;
  return s;
}

// Names are matched exactly and the first match wins. Each part is split at its first "=": in
// "a=1; tok=x=y" the name "tok" gives "x=y". A missing cookie and one with an empty value both
// give an empty string.
std::string cookieValue(const std::string& header, const std::string& name) {
  std::size_t at = 0;
  while (at < header.size()) {
    const auto end = header.find(';', at);
    const std::string part = trimmed(header.substr(at, end == std::string::npos ? std::string::npos : end - at));
    const auto eq = part.find('=');
    if (eq != std::string::npos && trimmed(part.substr(0, eq)) == name) return trimmed(part.substr(eq + 1));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return "";
}

}  // namespace qc::channels
