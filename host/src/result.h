#pragma once

// The one way host modules report failure: a value, or the error text that goes to the UI or the
// error stream as it stands.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quib {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

// A failure as the operating system reports it: its own words, then the code in parentheses as
// "0x" and eight upper-case hexadecimal digits; only the code when the system has no words.
Error systemError(std::string_view description, std::uint32_t code);

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::move(value)) {}
  Result(Error error) : state_(std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only when not ok(); converts to a failed Result of any type.
  const Error& error() const { return std::get<1>(state_); }

  bool operator==(const Result&) const = default;

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_; }
  explicit operator bool() const { return ok(); }

  // Only when not ok(); converts to a failed Result of any type.
  const Error& error() const { return error_.value(); }

  bool operator==(const Result&) const = default;

 private:
  std::optional<Error> error_;
};

}  // namespace quib
