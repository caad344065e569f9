#pragma once
// Where a file the page downloads (an export, a template) is saved.
#include <functional>
#include <string>

namespace qc {

// The last path component of a suggested name, without separators, control characters or leading
// dots; "下载" when nothing usable is left.
std::string safeFileName(const std::string& suggested);

// dir/name, or dir/"stem (n).ext" for the first n that does not exist yet.
std::string uniquePath(const std::string& dir, const std::string& name,
                       const std::function<bool(const std::string&)>& exists);

}  // namespace qc
