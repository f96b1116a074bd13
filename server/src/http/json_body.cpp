/*
 * Parses a request body into one JSON object and reads typed members from it. A reader that meets
 * a missing or mistyped member records a message through fail and returns an empty value or 0, so
 * reading can go on. Those placeholders mean nothing until ok() has been checked; failure() then
 * turns the recorded message into an invalid_body answer.
 */
#include "http/json_body.hpp"

#include <limits>

#include "http/errors.hpp"

namespace quib::http {

// The last argument turns exceptions off: broken JSON, an empty body included, comes back as a
// discarded value.
Outcome<JsonBody> JsonBody::parse(const Request& request) {
  auto value = nlohmann::json::parse(request.body, nullptr, false);
  if (value.is_discarded())
    return error(Error::invalid_body, "The request body is not valid JSON.");
  if (!value.is_object())
    return error(Error::invalid_body, "The request body must be a JSON object.");
  return JsonBody(std::move(value));
}

std::string JsonBody::string(std::string_view name) {
  auto found = value_.find(name);
  if (found == value_.end()) {
    fail("The request body needs the member “" + std::string(name) + "”.");
    return {};
  }
  if (!found->is_string()) {
    fail("The member “" + std::string(name) + "” must be a string.");
    return {};
  }
  return found->get<std::string>();
}

int64_t JsonBody::integer(std::string_view name) {
  auto found = value_.find(name);
  if (found == value_.end()) {
    fail("The request body needs the member “" + std::string(name) + "”.");
    return 0;
  }
  // An unsigned number above the signed range is no integer this service counts with.
  if (found->is_number_unsigned() &&
      found->get<uint64_t>() > uint64_t{std::numeric_limits<int64_t>::max()}) {
    fail("The member “" + std::string(name) + "” is too large.");
    return 0;
  }
  // A number such as 1.0 is stored as a float and refused here, as is one too large for 64
  // unsigned bits.
  if (!found->is_number_integer()) {
    fail("The member “" + std::string(name) + "” must be a whole number.");
    return 0;
  }
  return found->get<int64_t>();
}

std::optional<std::string> JsonBody::optional_string(std::string_view name) {
  auto found = value_.find(name);
  if (found == value_.end() || found->is_null()) return std::nullopt;
  if (!found->is_string()) {
    fail("The member “" + std::string(name) + "” must be a string.");
    return std::nullopt;
  }
  return found->get<std::string>();
}

// Absent gives {false, nothing}, null gives {true, nothing} and "x" gives {true, "x"}. A wrong
// type also gives {true, nothing}, so check ok() before clearing anything.
Update<std::string> JsonBody::string_update(std::string_view name) {
  if (!value_.contains(name)) return {};
  return {true, optional_string(name)};
}

void JsonBody::fail(std::string message) {
  if (!failure_) failure_ = std::move(message);
}

Response JsonBody::failure() const {
  return failure_ ? error(Error::invalid_body, *failure_) : error(Error::invalid_body);
}

}  // namespace quib::http
