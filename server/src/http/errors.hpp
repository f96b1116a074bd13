#pragma once
// Every error the API answers: its code, status and the sentence it says unless a handler has a
// more precise one. Clients tell failures apart by the code alone.
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace quib::http {

enum class Error {
  bad_request,
  invalid_body,
  invalid_transport,
  invalid_username,
  invalid_password,
  invalid_email,
  invalid_nickname,
  invalid_path,
  invalid_query,
  invalid_name,
  invalid_message,
  invalid_invite,
  own_username,
  own_user,
  invalid_avatar,
  link_expired,
  unauthorized,
  wrong_credentials,
  wrong_password,
  forbidden,
  removed,
  not_friends,
  not_found,
  invite_not_found,
  no_user,
  method_not_allowed,
  email_taken,
  username_taken,
  already_member,
  last_admin,
  sole_admin,
  too_many_channels,
  too_many_rooms,
  too_many_invites,
  too_many_friends,
  too_many_waiting,
  too_many_blocked,
  already_friends,
  already_asked,
  already_invited,
  blocked,
  busy,
  in_call,
  too_large,
  upgrade_required,
  rate_limited,
  internal,
  overloaded,
  unavailable,
  voice_unavailable,
};

struct ErrorKind {
  std::string_view code;
  int status;
  std::string_view message;
};

const ErrorKind& describe(Error error);

Response error(Error error);
Response error(Error error, std::string message);
// With more members beside {error, message}, for clients that read them.
Response error(Error error, std::string message, const nlohmann::json& extra);

// 429: the attempt may be made again after `retry_after_s` seconds (Retry-After).
Response rate_limited(int retry_after_s);
// 503: too much work is waiting; the client may try again after `retry_after_s` seconds.
Response overloaded(int retry_after_s);

}  // namespace quib::http
