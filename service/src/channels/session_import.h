#pragma once
// A browser session pasted as a cURL command line. It is read as text only, never run or followed:
// the cookie and the address are taken from it, and the address must be the platform's own.
#include <optional>
#include <string>

namespace qc::channels {

struct PastedSession {
  std::string host;    // of the request's address, lower case
  std::string cookie;  // the Cookie header or the -b/--cookie value
};
// Reads the request address and cookie; none when the text holds no address.
std::optional<PastedSession> readCurl(const std::string& text);
// The value of one cookie in a Cookie header.
std::string cookieValue(const std::string& header, const std::string& name);
// The host of an http(s) address, lower case; empty when it is none.
std::string hostOf(const std::string& url);

}  // namespace qc::channels
