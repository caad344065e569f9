// Errors as values for the updater: every operation yields its value or an Error.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace qc::updater {

enum class ErrorKind {
  Config,           // a setting is missing or malformed
  Network,          // no answer, time-out, refused, cut off
  Http,             // an answer outside 2xx
  InvalidManifest,  // the feed answered, but not with a usable document
  NoTarget,         // the feed has no package for this machine
  Signature,        // the package or its signature does not check out
  NotInstallable,   // this copy of the program cannot replace itself
  Install,          // writing or renaming the new executable failed
  Cancelled,
};

struct Error {
  ErrorKind kind;
  std::string message;  // Chinese, for people; may carry a technical detail after a colon
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result<void>: success carries nothing.
struct Ok {};
using Status = Result<Ok>;

inline Error makeError(ErrorKind kind, std::string message) { return Error{kind, std::move(message)}; }

}  // namespace qc::updater
