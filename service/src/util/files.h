#pragma once
// Private files of the data directory.
#include <string>
#include <sys/types.h>

namespace qc::util {

// Writes the file whole or not at all (a temporary file, fsync, rename), created with `mode`.
void writeFileAtomic(const std::string& path, const std::string& bytes, mode_t mode = 0600);

// The file's bytes, or empty when it does not exist.
std::string readFileIfAny(const std::string& path);

// A random key of `size` bytes kept in `path` (mode 0600): read back when present, else made once.
// A file of another size is refused, never replaced.
std::string loadOrCreateKeyFile(const std::string& path, std::size_t size);

}  // namespace qc::util
