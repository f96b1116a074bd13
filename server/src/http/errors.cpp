/*
 * Turns an Error value into a complete HTTP response. The enumerator's number is the index of its
 * row in kErrors, which gives the code, the status and a default sentence; describe does that
 * lookup and the error overloads pass the row to error_response, which builds the JSON body.
 * rate_limited and overloaded start from the same path and then add a Retry-After header. The
 * table and the enumeration in the header must therefore change together, row for row.
 */
#include "http/errors.hpp"

#include <array>
#include <nlohmann/json.hpp>

namespace quib::http {

namespace {

// In the order of the enumeration.
constexpr std::array<ErrorKind, 50> kErrors = {{
    {"bad_request", 400, "That is no valid HTTP request."},
    {"invalid_body", 400, "The request body is not valid."},
    {"invalid_transport", 400, "The transport must be “bearer” or “cookie”."},
    {"invalid_username", 400, "Use 3 to 32 characters: letters a to z, digits, _ and ."},
    {"invalid_password", 400, "Use another password."},
    {"invalid_email", 400, "Use an address such as name@example.com."},
    {"invalid_nickname", 400, "use letters, digits, punctuation, symbols, emoji and spaces"},
    {"invalid_path", 400, "That is no valid path."},
    {"invalid_query", 400, "The query of this request is not valid."},
    {"invalid_name", 400, "Use 1 to 40 characters."},
    {"invalid_message", 400, "A message holds 1 to 4000 characters."},
    {"invalid_invite", 400, "An invite lasts at most 30 days."},
    {"own_username", 400, "That is your own username."},
    {"own_user", 400, "You cannot block yourself."},
    {"invalid_avatar", 400, "This picture cannot be used. Use a PNG, JPEG, WebP or GIF file."},
    {"link_expired", 400, "This link has expired or was used already."},
    {"unauthorized", 401, "Sign in to continue."},
    {"wrong_credentials", 401, "Wrong username or password."},
    {"wrong_password", 403, "Wrong password."},
    {"forbidden", 403, "You may not do that."},
    {"removed", 403,
     "An admin removed you from this channel, so this invite no longer lets you in."},
    {"not_friends", 403, "You are not friends with them."},
    {"not_found", 404, "That is gone, or it was never there."},
    {"invite_not_found", 404, "This invite has expired, was used up or was withdrawn."},
    {"no_user", 404, "No one has that username."},
    {"method_not_allowed", 405, "This API path does not take that method."},
    {"email_taken", 409, "Another account confirmed this address first."},
    {"username_taken", 409, "That username is taken."},
    {"already_member", 409, "You are in this channel already."},
    {"last_admin", 409, "Make someone else an admin first: a channel with members needs one."},
    {"sole_admin", 409,
     "You are the only admin of channels with other members. Make someone else an admin there, "
     "or delete them, first."},
    {"too_many_channels", 409, "You are in 100 channels, the most there can be."},
    {"too_many_rooms", 409, "This channel has 100 rooms, the most there can be."},
    {"too_many_invites", 409, "This channel has 100 open invites, the most there can be."},
    {"too_many_friends", 409, "One of you has 1000 friends, the most anyone can have."},
    {"too_many_waiting", 409, "You have 100 friend requests waiting for an answer."},
    {"too_many_blocked", 409, "You have blocked 1000 people, the most anyone can."},
    {"already_friends", 409, "You are friends already."},
    {"already_asked", 409, "You have asked them already."},
    {"already_invited", 409, "You have invited them to this channel already."},
    {"blocked", 409, "You have blocked them. Unblock them first."},
    {"busy", 409, "They are in another call. Try again later."},
    {"in_call", 409, "You are in a call on another device. Hang up there first."},
    {"too_large", 413, "The request is too large."},
    {"upgrade_required", 426, "Open this path as a WebSocket with a ticket."},
    {"rate_limited", 429, "Too many attempts. Try again later."},
    {"internal", 500, "Something went wrong on the service. Try again."},
    {"overloaded", 503, "The service is busy. Try again in a moment."},
    {"unavailable", 503, "The service cannot take this now. Try again."},
    {"voice_unavailable", 503, "The voice server cannot be reached. Try again in a moment."},
}};

// voice_unavailable is number 49, so the sum is 50, the size of the table. A new enumerator placed
// before it makes the sum 51 and stops the build until the table grows too. The check compares
// counts, not order, so keep voice_unavailable last and put a new row at the same position as its
// enumerator.
static_assert(kErrors.size() == static_cast<size_t>(Error::voice_unavailable) + 1);

}  // namespace

// The index isn't checked, so the argument must be a real enumerator. For example, wrong_password
// is number 18 and gives the row with status 403. The reference points into a constant table and
// stays valid for the whole run.
const ErrorKind& describe(Error error) {
  return kErrors[static_cast<size_t>(error)];
}

// The row holds string views, while error_response takes strings by value, hence the explicit
// copies.
Response error(Error error) {
  const auto& kind = describe(error);
  return error_response(kind.status, std::string(kind.code), std::string(kind.message));
}

// Replaces the sentence alone. Code and status still come from the table, so clients that go by
// the code see no difference.
Response error(Error error, std::string message) {
  const auto& kind = describe(error);
  return error_response(kind.status, std::string(kind.code), std::move(message));
}

// error_response writes "error" and "message" after copying extra, so members of those names in
// extra are overwritten. An extra that is no JSON object is ignored.
Response error(Error error, std::string message, const nlohmann::json& extra) {
  const auto& kind = describe(error);
  return error_response(kind.status, std::string(kind.code), std::move(message), extra);
}

// The wait is given twice, as a sentence for people and as a header for programs. A value of 1
// reads "1 second.", while 0 or 30 take the plural.
Response rate_limited(int retry_after_s) {
  auto response = error(Error::rate_limited, "Too many attempts. Try again in " +
                                                 std::to_string(retry_after_s) +
                                                 (retry_after_s == 1 ? " second." : " seconds."));
  response.set_header("Retry-After", std::to_string(retry_after_s));
  return response;
}

// Unlike rate_limited, this keeps the table's sentence, so the number of seconds appears in the
// header alone.
Response overloaded(int retry_after_s) {
  auto response = error(Error::overloaded);
  response.set_header("Retry-After", std::to_string(retry_after_s));
  return response;
}

}  // namespace quib::http
