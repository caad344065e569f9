/*
 * Keeps stored files as plain files below one root directory. Each operation turns its name into a
 * path through pathOf, which throws on a malformed name before the disk is touched.
 */
#include "app/file_store.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "util/files.h"

namespace qc::app {

namespace fs = std::filesystem;

// Names are built by the service from ids, but a name must never reach outside the directory.
std::string DirectoryFileStore::pathOf(const std::string& name) const {
  std::string path = root_;
  std::size_t i = 0;
  // The <= lets the loop see an empty last part, so "" and "a/" throw too: for "a/" the second
  // round starts at i = 2, the size, and finds nothing.
  while (i <= name.size()) {
    const std::size_t j = std::min(name.find('/', i), name.size());
    const std::string part = name.substr(i, j - i);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string::npos || part.find('\\') != std::string::npos)
      throw std::invalid_argument("not a stored file's name: " + name);
    path += "/" + part;
    i = j + 1;
  }
  return path;
}

void DirectoryFileStore::put(const std::string& name, std::string_view bytes) {
  // Checked first, so a refused name leaves no folders behind.
  const std::string path = pathOf(name);
  // Each folder on the way is private, the store's own folder included.
  for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
    util::makePrivateDir(root_ + "/" + name.substr(0, slash));
  util::writeFileAtomic(path, bytes, 0600);
}

std::optional<std::string> DirectoryFileStore::get(const std::string& name) const {
  std::ifstream in(pathOf(name), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void DirectoryFileStore::remove(const std::string& name) {
  std::error_code ec;
  fs::remove(pathOf(name), ec);
}

std::int64_t DirectoryFileStore::folderBytes(const std::string& folder) const {
  std::error_code ec;
  std::uintmax_t bytes = 0;
  // A missing folder yields the end iterator, so a tenant without files counts as 0 bytes instead
  // of causing an exception.
  for (auto it = fs::directory_iterator(pathOf(folder), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) bytes += it->file_size(ec);
  return static_cast<std::int64_t>(bytes);
}

}  // namespace qc::app
