#pragma once
// Files the service keeps at rest are private to its user: files 0600, directories 0700.
#include <sys/types.h>

#include <string>
#include <string_view>

namespace qc::util {

// Writes through a new temporary file (created with `mode`, synced) renamed over `path`, so a
// reader sees the old content or the new, never half of it. Throws std::runtime_error.
void writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// Creates `path` with the bytes (through a synced temporary file) unless it exists already:
// false then, and the file is left as it is. Processes sharing a directory that race here end with
// one file that all of them read. Throws std::runtime_error.
bool createFileOnce(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// The file's bytes, or empty when it does not exist.
std::string readFileIfAny(const std::string& path);

// A random key of `size` bytes kept in `path` (mode 0600): read back when present, else made once
// (processes starting together on one directory end with the same key). A file of another size
// is refused, never replaced.
std::string loadOrCreateKeyFile(const std::string& path, std::size_t size);

// Creates the directory and any missing parents with mode 0700, and makes it 0700 if it exists.
void makePrivateDir(const std::string& dir);

// Creates an empty file with mode 0600 when it is missing, and makes an existing one 0600.
void makePrivateFile(const std::string& path);

}  // namespace qc::util
