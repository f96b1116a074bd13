// Direct chats: the list, pages, sends, read positions, and channel invites sent into a chat.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/message_rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"
#include "realtime/invite_expiries.hpp"

namespace quib::features {

namespace {

// Turns requests about one-to-one chats into calls on the direct chat storage, and the outcomes
// into JSON or errors. A chat is addressed by the other person's user id from the path, paired
// with the caller's own id. Plain messages and invites share one send limit and end in the same
// answer; a newly stored invite also has its expiry armed. Both check the body first, then the
// limit, then write, so a malformed request uses up no attempt.
constexpr int64_t kLongestInviteS = int64_t{30} * 24 * 3600;
constexpr const char* kNoChat = "There is no such chat.";

// not_found leaves the switch and shares the last return. There is no default case, so a compiler
// can warn when a new refusal has no case; until it gets one, it would be answered as a missing
// chat.
http::Response refused(storage::DirectRefusal refusal) {
  using storage::DirectRefusal;
  switch (refusal) {
    case DirectRefusal::not_friends:
      return http::error(http::Error::not_friends);
    case DirectRefusal::already_member:
      return http::error(http::Error::already_member, "They are in this channel already.");
    case DirectRefusal::already_invited:
      return http::error(http::Error::already_invited);
    case DirectRefusal::too_many_invites:
      return http::error(http::Error::too_many_invites);
    case DirectRefusal::not_found:
      break;
  }
  return http::error(http::Error::not_found, kNoChat);
}

// The record is asked for with its nonce, unlike the records in page, so the answer carries back
// the nonce the sender chose.
http::Response sent_answer(const storage::DirectOutcome<storage::Sent>& sent) {
  if (auto* refusal = std::get_if<storage::DirectRefusal>(&sent)) return refused(*refusal);
  return http::json_response(
      200, {{"message",
             app::message_record(std::get<storage::Sent>(sent).message, app::WithNonce::yes)}});
}

http::Response list(app::Context& context) {
  auto chats = nlohmann::json::array();
  for (const auto& chat : context.services.storage.direct_chats.list(context.user_id()))
    chats.push_back(app::direct_chat_record(chat));
  return http::json_response(200, {{"chats", chats}});
}

http::Response page(app::Context& context) {
  auto query = read_page_query(context.request);
  if (!query.ok()) return query.failure();
  auto& services = context.services;
  auto page = services.storage.direct_chats.page(context.user_id(), context.params.at("userId"),
                                                 query.value(), services.now_ms());
  // The refusal has to be handled before std::get below, which throws when the variant holds the
  // other alternative.
  if (auto* refusal = std::get_if<storage::DirectRefusal>(&page)) return refused(*refusal);
  auto messages = nlohmann::json::array();
  for (const auto& message : std::get<std::vector<storage::Message>>(page))
    messages.push_back(app::message_record(message));
  return http::json_response(200, {{"messages", messages}});
}

// Direct messages and invites count together, per sender (a resend of a nonce too).
std::optional<int> send_wait(app::Context& context) {
  // A value means the limit is reached and goes on to rate_limited; an empty optional lets the
  // send proceed.
  return context.services.limiter.attempt("direct-send", context.user_id());
}

http::Response send(app::Context& context) {
  auto read = read_send_body(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  // Nothing here takes the count back, so a send that the storage then refuses, for example to
  // someone who is not a friend, still uses up an attempt.
  if (auto wait = send_wait(context)) return http::rate_limited(*wait);
  auto& services = context.services;
  // A chat id is made for each send, because the handler does not look up whether the two have a
  // chat already. The text and nonce are moved out of the body, which must not be read after this.
  return sent_answer(services.storage.direct_chats.send({.id = crypto::new_id(),
                                                         .chat_id = crypto::new_id(),
                                                         .author_id = context.user_id(),
                                                         .other_id = context.params.at("userId"),
                                                         .text = std::move(body.text),
                                                         .nonce = std::move(body.nonce),
                                                         .sent_at = services.now_ms()}));
}

http::Response mark_read(app::Context& context) {
  auto seq = read_position(context.request);
  if (!seq.ok()) return seq.failure();
  // Any result other than not_found is answered with no content, so the client is not told whether
  // the position moved.
  auto marked = context.services.storage.direct_chats.mark_read(
      context.user_id(), context.params.at("userId"), seq.value());
  if (marked == storage::Marked::not_found) return http::error(http::Error::not_found, kNoChat);
  return http::no_content();
}

// expires_in is a lifetime, not a point in time. Its default of 0 lies outside the range
// send_invite accepts.
struct InviteBody {
  std::string channel_id;
  int64_t expires_in = 0;  // seconds
  std::string nonce;
  static constexpr auto members() {
    return std::tuple{http::member("channelId", &InviteBody::channel_id),
                      http::member("expiresIn", &InviteBody::expires_in),
                      http::member("nonce", &InviteBody::nonce)};
  }
};

http::Response send_invite(app::Context& context) {
  auto read = http::read_body<InviteBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  if (!valid_nonce(body.nonce)) return http::error(http::Error::invalid_body, kBadNonce);
  // The upper bound also keeps the conversion to milliseconds small: 30 days are 2,592,000
  // seconds, or 2,592,000,000 ms, too much for 32 bits but far from the limit of int64_t.
  if (body.expires_in < 1 || body.expires_in > kLongestInviteS)
    return http::error(http::Error::invalid_invite, "An invite lasts from 1 second to 30 days.");
  if (auto wait = send_wait(context)) return http::rate_limited(*wait);
  auto& services = context.services;
  // The clock is read once, so that the lifetime is exact: with now at 1,000,000 and expiresIn at
  // 60, sent_at is 1,000,000 and expires_at is 1,060,000.
  auto now = services.now_ms();
  // The message part has the same shape as in send but an empty text; what is offered stands in
  // invite_id, channel_id and expires_at.
  storage::NewDirectInvite invite{
      .message = {.id = crypto::new_id(),
                  .chat_id = crypto::new_id(),
                  .author_id = context.user_id(),
                  .other_id = context.params.at("userId"),
                  .text = {},
                  .nonce = std::move(body.nonce),
                  .sent_at = now},
      .invite_id = crypto::new_id(),
      .channel_id = std::move(body.channel_id),
      .expires_at = now + body.expires_in * 1000,
  };
  auto outcome = services.storage.direct_chats.send_invite(invite, now);
  // A refusal leaves `sent` null, which is tested before `created` is read. When `created` is
  // false no new message was stored, so the invite id made above is not armed.
  if (auto* sent = std::get_if<storage::Sent>(&outcome); sent && sent->created)
    services.invite_expiries.arm(invite.invite_id, invite.expires_at);
  return sent_answer(outcome);
}

}  // namespace

std::vector<http::Route> direct_chat_routes() {
  using http::Access;
  // One path serves two routes, told apart by the method: GET reads a page, POST sends.
  constexpr const char* kMessages = "/api/direct-chats/{userId}/messages";
  return {
      {.method = "GET",
       .pattern = "/api/direct-chats",
       .access = Access::signed_in,
       .handler = list},
      {.method = "GET", .pattern = kMessages, .access = Access::signed_in, .handler = page},
      {.method = "POST", .pattern = kMessages, .access = Access::signed_in, .handler = send},
      {.method = "PUT",
       .pattern = "/api/direct-chats/{userId}/read",
       .access = Access::signed_in,
       .handler = mark_read},
      {.method = "POST",
       .pattern = "/api/direct-chats/{userId}/invites",
       .access = Access::signed_in,
       .handler = send_invite},
  };
}

}  // namespace quib::features
