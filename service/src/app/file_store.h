#pragma once
// Stored files (screenshots, catalogue images) by a relative name such as
// "screenshots/<tenant>/<file>". Every service process on one database must see the same files, so
// they go through this interface: today a directory that all processes share; an object store
// would be another implementation of it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qc::app {

class FileStore {
 public:
  virtual ~FileStore() = default;
  // Stores the bytes under `name`, replacing what was there; a reader sees the old or the new, never half.
  virtual void put(const std::string& name, std::string_view bytes) = 0;
  // The bytes stored under `name`, or nothing when there are none.
  virtual std::optional<std::string> get(const std::string& name) const = 0;
  // Nothing happens when there is nothing under `name`.
  virtual void remove(const std::string& name) = 0;
  // The bytes of the files directly in `folder` (e.g. "screenshots/<tenant>").
  virtual std::int64_t folderBytes(const std::string& folder) const = 0;
};

// Files under one directory (the data directory): folders 0700, files 0600. A name must be
// relative and stay inside the directory, or std::invalid_argument is thrown.
class DirectoryFileStore : public FileStore {
 public:
  explicit DirectoryFileStore(std::string root) : root_(std::move(root)) {}
  void put(const std::string& name, std::string_view bytes) override;
  std::optional<std::string> get(const std::string& name) const override;
  void remove(const std::string& name) override;
  std::int64_t folderBytes(const std::string& folder) const override;

 private:
  std::string pathOf(const std::string& name) const;
  std::string root_;
};

}  // namespace qc::app
