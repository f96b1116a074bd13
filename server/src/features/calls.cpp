// Calls: join credentials for voice rooms, the direct calls between friends, the lists of both,
// and the media server's webhooks that keep who is in which call.
#include <nlohmann/json.hpp>

#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "limits/rate_limiter.hpp"
#include "log.hpp"
#include "realtime/scheduler.hpp"
#include "voice/access_token.hpp"
#include "voice/media_rooms.hpp"
#include "voice/media_server.hpp"

namespace quib::features {

namespace {

// Hands out the tokens with which clients join media rooms, and keeps the record of who is in
// which call from the media server's webhook events. A join answers with the server's address and
// a token; the participant is recorded when the webhook reports the arrival. Direct calls are
// first started or answered in storage, and a timer ends those left ringing. Tokens and webhook
// checks count in seconds, while storage and timers use the service's milliseconds.
int64_t now_s(app::Context& context) {
  return context.services.now_ms() / 1000;
}

voice::KeyPair keys(const Config& config) {
  return {config.livekit_key, config.livekit_secret};
}

std::string display_name(const storage::User& user) {
  return user.nickname.value_or(user.username);
}

// Joins, starts and answers count together, per user.
std::optional<http::Response> join_refusal(app::Context& context) {
  // The limiter comes first, so an attempt is spent even when the media server turns out not to
  // answer.
  if (auto wait = context.services.limiter.attempt("call-join", context.user_id()))
    return http::rate_limited(*wait);
  if (!context.services.media.answers()) return http::error(http::Error::voice_unavailable);
  return std::nullopt;
}

nlohmann::json credential(app::Context& context, const std::string& room) {
  auto user = context.services.storage.accounts.user(context.user_id());
  const auto& config = context.services.config;
  // The token carries the user id as the identity, which the webhook reads back to find the
  // participant. A user no longer in storage gets an empty display name.
  return {{"url", config.livekit_url},
          {"token", voice::join_token(keys(config), room, context.user_id(),
                                      user ? display_name(*user) : "", now_s(context))}};
}

http::Response join_room(app::Context& context) {
  const auto& channel_id = context.params.at("channelId");
  const auto& room_id = context.params.at("roomId");
  // The route checks membership of the channel in the path, so the room must be shown to belong to
  // that channel; otherwise a member of one channel could get a token for another's room. An
  // unknown room returns before an attempt is counted.
  if (!context.services.storage.calls.is_voice_room(channel_id, room_id))
    return http::error(http::Error::not_found, "There is no such voice room.");
  if (auto refusal = join_refusal(context)) return *refusal;
  return http::json_response(200, credential(context, voice::room_media(room_id)));
}

http::Response list_room_calls(app::Context& context) {
  auto calls = nlohmann::json::array();
  for (const auto& call : context.services.storage.calls.room_calls_for(context.user_id()))
    calls.push_back(app::room_call_record(call));
  return http::json_response(200, {{"calls", calls}});
}

http::Response list_direct_calls(app::Context& context) {
  auto calls = nlohmann::json::array();
  for (const auto& view : context.services.storage.calls.direct_calls_of(context.user_id()))
    calls.push_back(app::direct_call_record(view));
  return http::json_response(200, {{"calls", calls}});
}

http::Response call_refused(storage::CallRefusal refusal) {
  switch (refusal) {
    case storage::CallRefusal::not_friends:
      return http::error(http::Error::not_friends, "You can only call friends.");
    case storage::CallRefusal::in_call:
      return http::error(http::Error::in_call);
    case storage::CallRefusal::busy:
      return http::error(http::Error::busy);
    // Leaves the switch for the answer below, which also serves as the return for a value outside
    // the listed ones.
    case storage::CallRefusal::not_found:
      break;
  }
  return http::error(http::Error::not_found, "There is no such call.");
}

http::Response call_answer(app::Context& context, const storage::DirectCallView& view) {
  // The media room is derived from the call's id, so the caller and the one who answers get tokens
  // for the same room.
  auto answer = credential(context, voice::direct_media(view.call.id));
  answer["call"] = app::direct_call_record(view);
  return http::json_response(200, answer);
}

// Ends the call unanswered once its ring time is over, unless it was answered or ended first.
void schedule_ring_end(app::Services& services, const storage::DirectCall& call) {
  // A ring_until of 50000 at time 20000 leaves 30000 ms. At 60000 the difference is -10000, which
  // becomes 0, so an overdue call is ended without further waiting.
  auto left = std::max<int64_t>(0, call.ring_until - services.now_ms());
  // The id is copied because the call object may be gone when the timer fires. Storage's calls are
  // held by reference and must outlive the timer.
  services.timers.after(std::chrono::milliseconds(left),
                        [&calls = services.storage.calls, id = call.id] {
                          // Nobody waits for this result, so a storage failure is logged here
                          // instead of escaping into the timer's code.
                          try {
                            calls.ring_over(id);
                          } catch (const std::exception& failure) {
                            log_line(std::string("ring end failed: ") + failure.what());
                          }
                        });
}

http::Response start_direct(app::Context& context) {
  // Refused before storage starts the call, so a caller who can't get a token makes nobody's
  // client ring.
  if (auto refusal = join_refusal(context)) return *refusal;
  auto& services = context.services;
  auto started =
      services.storage.calls.start(context.user_id(), context.params.at("userId"), crypto::new_id(),
                                   services.now_ms(), services.config.ring_ms);
  if (auto* refusal = std::get_if<storage::CallRefusal>(&started)) return call_refused(*refusal);
  auto& call = std::get<storage::StartedCall>(started);
  // A start can also succeed in a way other than ringing, and then no ring timer is set.
  if (call.how == storage::StartedCall::How::rings) schedule_ring_end(services, call.view.call);
  return call_answer(context, call.view);
}

http::Response answer_direct(app::Context& context) {
  // Answering hands out a token as starting does, so it passes the same limit and the same media
  // server check.
  if (auto refusal = join_refusal(context)) return *refusal;
  auto& services = context.services;
  auto answered = services.storage.calls.answer(context.user_id(), context.params.at("userId"),
                                                services.now_ms());
  if (auto* refusal = std::get_if<storage::CallRefusal>(&answered)) return call_refused(*refusal);
  return call_answer(context, std::get<storage::DirectCallView>(answered));
}

// No limiter or media server check applies, so a user can hang up even after using up the join
// attempts or while the server is down.
http::Response end_direct(app::Context& context) {
  if (!context.services.storage.calls.end(context.user_id(), context.params.at("userId")))
    return http::error(http::Error::not_found, "There is no such call.");
  return http::no_content();
}

// LiveKit's webhook: a JSON WebhookEvent, signed in Authorization (a JWT of our key pair that
// names the body's SHA-256). Anything unsigned, stale or not ours changes nothing.
http::Response webhook(app::Context& context) {
  auto& services = context.services;
  const auto& config = services.config;
  // Without a full key pair no signature can be judged, so the path answers as if it did not
  // exist.
  if (config.livekit_key.empty() || config.livekit_secret.empty())
    return http::error(http::Error::not_found, "There is no such API path.");
  // The signature covers the hash of the exact bytes, so the raw body is checked before it is
  // parsed.
  auto check = voice::check_webhook(keys(config), context.request.header("authorization"),
                                    context.request.body, now_s(context));
  if (check.check != voice::WebhookCheck::good)
    return http::error(http::Error::unauthorized, "The webhook is not signed by the media server.");
  // With exceptions turned off, malformed JSON gives a discarded value, which is no object and
  // gets the same refusal as a body that is, say, an array.
  auto event = nlohmann::json::parse(context.request.body, nullptr, false);
  if (!event.is_object()) return http::error(http::Error::invalid_body);
  auto text = [](const nlohmann::json& object, const char* key) {
    // A non-object yields its own end(), so a missing object, a missing key and a value that isn't
    // a string all come out as empty text.
    auto found = object.is_object() ? object.find(key) : object.end();
    return found != object.end() && found->is_string() ? found->get<std::string>() : "";
  };
  auto kind = text(event, "event");
  // An event without a room gives null here, then an empty name for parse_media_room to judge.
  auto room = voice::parse_media_room(text(event.value("room", nlohmann::json()), "name"));
  auto participant = event.value("participant", nlohmann::json());
  auto identity = text(participant, "identity");
  auto sid = text(participant, "sid");
  // Events for rooms that aren't ours are answered as a success, so the sender has no reason to
  // repeat them, and their ids are not recorded.
  if (room.kind == voice::MediaRoom::Kind::none) return http::no_content();
  // Every event LiveKit sends has an id; one seen before is a replay (or a retry of one that
  // was acted on) while its token is valid, and changes nothing.
  auto id = text(event, "id");
  if (id.empty()) return http::error(http::Error::invalid_body, "The webhook event has no id.");
  auto& calls = services.storage.calls;
  // The token's end of validity goes along with the id because the id matters only until then;
  // after it, the stale token is refused by the check above.
  if (!calls.first_webhook(id, check.valid_until_s, now_s(context))) return http::no_content();
  bool direct = room.kind == voice::MediaRoom::Kind::direct;
  if (kind == "participant_joined" && !identity.empty()) {
    // The identity names the user, while the sid names one connection. Passing both lets storage
    // tell a late leave of an old connection from the current one.
    bool kept = direct ? calls.joined_direct(room.id, identity, sid)
                       : calls.joined_room(room.id, identity, sid);
    // Someone who may not be there (removed meanwhile, with a token still valid) is taken out.
    if (!kept) services.media.remove_participant(room.name, identity);
  } else if (kind == "participant_left" && !identity.empty()) {
    if (direct)
      calls.left_direct(room.id, identity, sid);
    else
      calls.left_room(room.id, identity, sid);
  } else if (kind == "room_finished") {
    if (direct)
      calls.direct_finished(room.id);
    else
      calls.room_finished(room.id);
  }
  return http::no_content();
}

}  // namespace

// Sets the timers again for calls that storage still lists as ringing, such as after a restart.
// Those whose ring time has passed meanwhile get a delay of zero.
void resume_ringing(app::Services& services) {
  for (const auto& call : services.storage.calls.ringing()) schedule_ring_end(services, call);
}

// The webhook is open to anyone because its sender has no session; the signature check in its
// handler stands in for one. join_room relies on channel_member access for the membership it
// doesn't check itself.
std::vector<http::Route> call_routes() {
  using http::Access;
  constexpr const char* kDirect = "/api/direct-calls/{userId}";
  return {
      {.method = "GET",
       .pattern = "/api/calls",
       .access = Access::signed_in,
       .handler = list_room_calls},
      {.method = "POST",
       .pattern = "/api/channels/{channelId}/rooms/{roomId}/call",
       .access = Access::channel_member,
       .handler = join_room},
      {.method = "GET",
       .pattern = "/api/direct-calls",
       .access = Access::signed_in,
       .handler = list_direct_calls},
      {.method = "POST", .pattern = kDirect, .access = Access::signed_in, .handler = start_direct},
      {.method = "DELETE", .pattern = kDirect, .access = Access::signed_in, .handler = end_direct},
      {.method = "POST",
       .pattern = "/api/direct-calls/{userId}/answer",
       .access = Access::signed_in,
       .handler = answer_direct},
      {.method = "POST",
       .pattern = "/api/voice/webhook",
       .access = Access::anyone,
       .handler = webhook,
       .body_limit = 256 * 1024},
  };
}

}  // namespace quib::features
