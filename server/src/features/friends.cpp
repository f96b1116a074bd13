// Friends and friend requests: the list, asking by username, accepting, declining or cancelling
// a request, and ending a friendship.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"

namespace quib::features {

namespace {

// Serves the friend list and the steps of a friendship through the friend storage, between the
// caller and one other person. ask names that person by username, while accept, drop_request and
// remove take a user id from the path. Asking can end in a friendship at once, so its answer holds
// either a friend or a request. Refusals from the storage, and a plain false from dropping or
// removing, go through refused().
struct AskBody {
  std::string username;
  static constexpr auto members() {
    return std::tuple{http::member("username", &AskBody::username)};
  }
};

// not_found leaves the switch for the last return. Its text names both a friend and a request
// because accept, drop_request and remove share it.
http::Response refused(storage::FriendRefusal refusal) {
  using storage::FriendRefusal;
  switch (refusal) {
    case FriendRefusal::no_user:
      return http::error(http::Error::no_user);
    case FriendRefusal::own_username:
      return http::error(http::Error::own_username);
    case FriendRefusal::blocked:
      return http::error(http::Error::blocked);
    case FriendRefusal::already_friends:
      return http::error(http::Error::already_friends);
    case FriendRefusal::already_asked:
      return http::error(http::Error::already_asked);
    case FriendRefusal::too_many_friends:
      return http::error(http::Error::too_many_friends);
    case FriendRefusal::too_many_waiting:
      return http::error(http::Error::too_many_waiting);
    case FriendRefusal::not_found:
      break;
  }
  return http::error(http::Error::not_found, "There is no such friend or request.");
}

http::Response list(app::Context& context) {
  // One storage call brings both lists. An empty one is still answered as an array, because each
  // starts as json::array() and not as a null value.
  auto found = context.services.storage.friends.list(context.user_id());
  auto friends = nlohmann::json::array();
  // The trailing underscore is needed because friend is a C++ keyword.
  for (const auto& friend_ : found.friends) friends.push_back(app::friend_record(friend_));
  auto requests = nlohmann::json::array();
  for (const auto& request : found.requests)
    requests.push_back(app::friend_request_record(request));
  return http::json_response(200, {{"friends", friends}, {"requests", requests}});
}

http::Response ask(app::Context& context) {
  auto read = http::read_body<AskBody>(context.request);
  if (!read.ok()) return read.failure();
  // The normalized form is the one that is checked and then looked up, so the spelling as typed
  // goes no further than this line.
  auto username = rules::normalize_username(read.value().username);
  // No account can have a name outside the rule, so nobody is looked up by one.
  if (!rules::valid_username(username)) return http::error(http::Error::no_user);
  auto& services = context.services;
  // Counted after the name rule and before the lookup: a name outside the rule uses up no attempt,
  // but a valid name that nobody has does, as nothing here takes it back.
  if (auto wait = services.limiter.attempt("friend-request", context.user_id()))
    return http::rate_limited(*wait);
  auto asked = services.storage.friends.ask(context.user_id(), username, services.now_ms());
  // The outcome has three forms, tested in turn: a refusal, a friendship that needs no accept any
  // more, and a request that waits. The last std::get throws on anything else, so a further form
  // would need its own test before it.
  if (auto* refusal = std::get_if<storage::FriendRefusal>(&asked)) return refused(*refusal);
  if (auto* friend_ = std::get_if<storage::Friend>(&asked))
    return http::json_response(200, {{"friend", app::friend_record(*friend_)}});
  return http::json_response(
      200, {{"request", app::friend_request_record(std::get<storage::FriendRequest>(asked))}});
}

http::Response accept(app::Context& context) {
  auto& services = context.services;
  // The caller comes first and the other person second, here and in the calls below. Both are ids,
  // so the compiler would not notice a swap.
  auto accepted = services.storage.friends.accept(context.user_id(), context.params.at("userId"),
                                                  services.now_ms());
  if (auto* refusal = std::get_if<storage::FriendRefusal>(&accepted)) return refused(*refusal);
  return http::json_response(200,
                             {{"friend", app::friend_record(std::get<storage::Friend>(accepted))}});
}

// Serves both declining and cancelling: no direction is passed, only the two people the request is
// between.
http::Response drop_request(app::Context& context) {
  if (!context.services.storage.friends.drop_request(context.user_id(),
                                                     context.params.at("userId")))
    return refused(storage::FriendRefusal::not_found);
  return http::no_content();
}

// A false result is reported as not_found, so the client learns when there was no friendship to
// end.
http::Response remove(app::Context& context) {
  if (!context.services.storage.friends.remove(context.user_id(), context.params.at("userId")))
    return refused(storage::FriendRefusal::not_found);
  return http::no_content();
}

}  // namespace

std::vector<http::Route> friend_routes() {
  using http::Access;
  // The two DELETE routes end different things, a request or a friendship. Their paths differ in
  // the number of segments, so a user id cannot be taken for the word requests.
  return {
      {.method = "GET", .pattern = "/api/friends", .access = Access::signed_in, .handler = list},
      {.method = "POST",
       .pattern = "/api/friends/requests",
       .access = Access::signed_in,
       .handler = ask},
      {.method = "POST",
       .pattern = "/api/friends/requests/{userId}/accept",
       .access = Access::signed_in,
       .handler = accept},
      {.method = "DELETE",
       .pattern = "/api/friends/requests/{userId}",
       .access = Access::signed_in,
       .handler = drop_request},
      {.method = "DELETE",
       .pattern = "/api/friends/{userId}",
       .access = Access::signed_in,
       .handler = remove},
  };
}

}  // namespace quib::features
