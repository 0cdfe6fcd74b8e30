#pragma once

#include <optional>
#include <string>
#include <utility>

namespace crovin {

// The value of a result that carries nothing but success.
struct Unit {};

// A value or the exact text of what went wrong. Neither the core nor the host lets an exception
// out of its public functions: failures the caller can act on come back as one of these, so no
// exception ever crosses the bridge or a thread.
template <class T>
class Result {
 public:
  static Result ok(T value) { return Result(std::move(value), std::string()); }
  static Result fail(std::string error) { return Result(std::nullopt, std::move(error)); }

  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Result(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

}  // namespace crovin
