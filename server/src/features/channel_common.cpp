/*
 * Checks channel and room names and turns storage refusals into HTTP errors, so that the features
 * sharing these helpers answer alike. A name from a request body passes the same check as one
 * handed in directly, and the caller gets either the accepted text or a finished error answer to
 * return. No state is kept between calls.
 */
#include "features/channel_common.hpp"

#include "auth/rules.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"

namespace quib::features {

namespace {

constexpr size_t kNameMax = 40;

struct NameBody {
  std::string name;
  static constexpr auto members() { return std::tuple{http::member("name", &NameBody::name)}; }
};

}  // namespace

// Callers should go on with the returned text and not with what was typed, since it is the
// returned text that passed the check.
http::Outcome<std::string> checked_name(const std::string& typed) {
  auto checked = rules::check_display_text(typed, kNameMax);
  if (checked.problem) return http::error(http::Error::invalid_name, *checked.problem);
  // The display-text rule lets an empty text through (a nickname removed); a name needs one.
  if (checked.text.empty()) return http::error(http::Error::invalid_name, "choose a name");
  return checked.text;
}

http::Outcome<std::string> read_name(const http::Request& request) {
  auto read = http::read_body<NameBody>(request);
  if (!read.ok()) return read.failure();
  return checked_name(read.value().name);
}

http::Response refusal(storage::Refused refused) {
  switch (refused) {
    case storage::Refused::not_found:
      return http::error(http::Error::not_found);
    case storage::Refused::forbidden:
      return http::error(http::Error::forbidden, "Only channel admins can do that.");
    case storage::Refused::last_admin:
      return http::error(http::Error::last_admin);
    case storage::Refused::too_many_channels:
      return http::error(http::Error::too_many_channels);
    case storage::Refused::too_many_rooms:
      return http::error(http::Error::too_many_rooms);
  }
  // Reached only by a value without a case above.
  return http::error(http::Error::internal);
}

}  // namespace quib::features
