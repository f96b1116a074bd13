// GET and POST /api/channels/{channelId}/rooms/{roomId}/messages: pages of a text room, and sends.
#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "features/message_rules.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"

namespace quib::features {

namespace {

http::Response messages_page(app::Context& context) {
  auto query = read_page_query(context.request);
  if (!query.ok()) return query.failure();
  // The caller's id is passed on with the query, so storage knows for whom it reads the page.
  auto page = context.services.storage.messages.page(context.params.at("channelId"),
                                                     context.params.at("roomId"), context.user_id(),
                                                     query.value());
  // An absent page means there is no such room, while a room without messages gives a page with
  // nothing in it and a 200.
  if (!page) return http::error(http::Error::not_found, "There is no such room.");
  // Made as an array from the start, so an empty page is sent as [] and not as null.
  auto messages = nlohmann::json::array();
  for (const auto& message : *page) messages.push_back(app::message_record(message));
  return http::json_response(200, {{"messages", messages}});
}

struct SendBody {
  std::string text;
  std::string nonce;
  static constexpr auto members() {
    return std::tuple{http::member("text", &SendBody::text),
                      http::member("nonce", &SendBody::nonce)};
  }
};

// The checks on the input come first, then the rate limit, then storage, so a message refused for
// its form uses up no send attempt.
http::Response send_message(app::Context& context) {
  if (broken_text(context.request.body))
    return http::error(http::Error::invalid_message, kBrokenText);
  auto read = http::read_body<SendBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  if (!valid_nonce(body.nonce))
    return http::error(http::Error::invalid_body,
                       "The nonce must be 1 to 64 visible ASCII characters.");
  // The limit is in code points, not bytes: 4000 emoji of four bytes each (16,000 bytes) pass, and
  // 4001 plain letters do not.
  if (auto problem = text_problem(body.text))
    return http::error(http::Error::invalid_message, *problem);

  auto& services = context.services;
  const auto& room_id = context.params.at("roomId");
  // The key joins user and room, so sends in one room do not count in another. The newline keeps
  // the two ids apart: without it “ab” with “c” and “a” with “bc” would share one count.
  if (auto wait = services.limiter.attempt("message-send", context.user_id() + "\n" + room_id))
    return http::rate_limited(*wait);
  // Text and nonce are moved out of the body here, so nothing after this call may read them; the
  // answer is built from the stored message instead.
  auto sent = services.storage.messages.send({.id = crypto::new_id(),
                                              .channel_id = context.params.at("channelId"),
                                              .room_id = room_id,
                                              .author_id = context.user_id(),
                                              .text = std::move(body.text),
                                              .nonce = std::move(body.nonce),
                                              .sent_at = services.now_ms()});
  if (!sent) return http::error(http::Error::not_found, "There is no such room.");
  // Asks for the nonce in the record, which messages_page does not, so the sender can match the
  // answer to the message it sent.
  return http::json_response(
      200, {{"message", app::message_record(sent->message, app::WithNonce::yes)}});
}

}  // namespace

std::vector<http::Route> messages_routes() {
  constexpr const char* kPath = "/api/channels/{channelId}/rooms/{roomId}/messages";
  return {
      {.method = "GET",
       .pattern = kPath,
       .access = http::Access::channel_member,
       .handler = messages_page},
      {.method = "POST",
       .pattern = kPath,
       .access = http::Access::channel_member,
       .handler = send_message},
  };
}

}  // namespace quib::features
