#pragma once
// Typed readers of a JSON request body. Each reader notes the first problem; the handler asks
// ok() once after reading every member and answers failure() when it is false. Most handlers
// read a body struct in one call with read_body.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>

#include "http/message.hpp"

namespace quib::http {

// A member that may be left out (keep what is there), be null (clear it) or carry a value.
template <class T>
struct Update {
  bool present = false;
  std::optional<T> value;  // nothing for null
};

class JsonBody {
 public:
  // The body must be one JSON object.
  static Outcome<JsonBody> parse(const Request& request);

  // A required string member.
  std::string string(std::string_view name);
  // A string member that may be absent or null.
  std::optional<std::string> optional_string(std::string_view name);
  // A string member whose absence differs from null.
  Update<std::string> string_update(std::string_view name);
  // A required whole number that fits in 64 bits (not 1.5, "1" or 2^63); ranges are the caller's.
  int64_t integer(std::string_view name);

  void read(std::string_view name, std::string& out) { out = string(name); }
  void read(std::string_view name, int64_t& out) { out = integer(name); }
  void read(std::string_view name, std::optional<std::string>& out) { out = optional_string(name); }
  void read(std::string_view name, Update<std::string>& out) { out = string_update(name); }

  bool ok() const { return !failure_.has_value(); }
  Response failure() const;

 private:
  explicit JsonBody(nlohmann::json value) : value_(std::move(value)) {}
  void fail(std::string message);

  nlohmann::json value_;
  std::optional<std::string> failure_;
};

// One member of a body struct: its JSON name and the field it fills.
template <class Body, class Field>
struct Member {
  std::string_view name;
  Field Body::*field;
};

template <class Body, class Field>
constexpr Member<Body, Field> member(std::string_view name, Field Body::*field) {
  return {name, field};
}

// Reads a body struct that describes its members once, in the order problems are reported:
//   struct SignIn {
//     std::string username;
//     static constexpr auto members() { return std::tuple{member("username", &SignIn::username)}; }
//   };
// A body that is no JSON object, lacks a required member or has one of the wrong type is
// answered with invalid_body naming the first such member.
template <class Body>
Outcome<Body> read_body(const Request& request) {
  auto parsed = JsonBody::parse(request);
  if (!parsed.ok()) return parsed.failure();
  auto& json = parsed.value();
  Body body{};
  std::apply([&](const auto&... members) { (json.read(members.name, body.*(members.field)), ...); },
             Body::members());
  if (!json.ok()) return json.failure();
  return body;
}

}  // namespace quib::http
