#pragma once
// Which addresses the opener may hand to the desktop's default handler.
#include <string>
#include <string_view>

namespace qc {

enum class OpenerCaller {
  Open,  // the open operation itself (also allowed the login machine's scheme)
  Any,   // any other caller, e.g. the link-interception script's clicks
};

// True when `pattern` ("https://*", "mailto:*") matches the whole of `text`; '*' matches any run.
bool globMatch(std::string_view pattern, std::string_view text);

// Checks the address against the link scope. The scheme is compared case-insensitively.
bool linkAllowed(std::string_view url, OpenerCaller caller);

}  // namespace qc
