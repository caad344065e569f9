/*
 * Carries either a value or an error message out of a function, so callers test the result before
 * using it. Status is the form for operations that have nothing to return.
 */
#pragma once
// A small value-or-error result used at module edges instead of exceptions.
#include <string>
#include <utility>
#include <variant>

namespace qc {

struct Error {
  std::string message;
};

template <typename T>
class Result {
 public:
  // Both constructors are implicit, so a function can return a plain value or an Error directly.
  Result(T value) : v_(std::move(value)) {}
  Result(Error e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // Check ok() first: std::get throws std::bad_variant_access when the other alternative is held,
  // and error() behaves likewise on a success.
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  std::variant<T, Error> v_;
};

struct Unit {};
using Status = Result<Unit>;
inline Status okStatus() { return Unit{}; }

}  // namespace qc
