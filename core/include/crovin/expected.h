#pragma once

#include <optional>
#include <string>
#include <utility>

namespace crovin {

// A value or the text of what went wrong. The core never lets an exception out of its
// public functions: failures the caller can act on come back as one of these.
template <class T>
class Expected {
 public:
  static Expected ok(T value) { return Expected(std::move(value), std::string()); }
  static Expected fail(std::string error) { return Expected(std::nullopt, std::move(error)); }

  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Expected(std::optional<T> value, std::string error)
      : value_(std::move(value)), error_(std::move(error)) {}

  std::optional<T> value_;
  std::string error_;
};

}  // namespace crovin
