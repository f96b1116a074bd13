#pragma once
// Typed readers of a JSON request body. Each reader notes the first problem; the handler asks
// ok() once after reading every member and answers failure() when it is false.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace quib::http {

class JsonBody {
 public:
  // The body must be one JSON object.
  static Outcome<JsonBody> parse(const Request& request);

  // A required string member.
  std::string string(std::string_view name);
  // A string member that may be absent or null.
  std::optional<std::string> optional_string(std::string_view name);

  bool ok() const { return !failure_.has_value(); }
  Response failure() const;

 private:
  explicit JsonBody(nlohmann::json value) : value_(std::move(value)) {}
  void fail(std::string message);

  nlohmann::json value_;
  std::optional<std::string> failure_;
};

}  // namespace quib::http
