// GET and POST /api/channels/{channelId}/rooms/{roomId}/messages: pages of a text room, and sends.
#include <algorithm>
#include <charconv>

#include "app/context.hpp"
#include "app/records.hpp"
#include "auth/crypto.hpp"
#include "auth/utf8.hpp"
#include "features/routes.hpp"
#include "http/errors.hpp"
#include "http/json_body.hpp"
#include "limits/rate_limiter.hpp"

namespace quib::features {

namespace {

constexpr int64_t kPageDefault = 50;
constexpr int64_t kPageMax = 100;
constexpr size_t kTextMax = 4000;
constexpr size_t kNonceMax = 64;
constexpr const char* kBrokenText = "The message holds a broken character: it is no Unicode text.";

// Digits only (no sign, no spaces), within 64 bits.
std::optional<int64_t> decimal(std::string_view text) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

http::Outcome<storage::PageQuery> read_page_query(const http::Request& request) {
  storage::PageQuery query;
  query.limit = kPageDefault;
  if (auto limit = request.query_value("limit")) {
    auto value = decimal(*limit);
    if (!value || *value < 1 || *value > kPageMax)
      return http::error(http::Error::invalid_query,
                         "The limit must be a whole number from 1 to 100.");
    query.limit = *value;
  }
  auto before = request.query_value("before");
  auto after = request.query_value("after");
  if (before && after)
    return http::error(http::Error::invalid_query,
                       "Ask for messages before or after a position, "
                       "not both.");
  if (!before && !after) return query;
  auto value = decimal(before ? *before : *after);
  if (!value)
    return http::error(http::Error::invalid_query, std::string("The position “") +
                                                       (before ? "before" : "after") +
                                                       "” must be a whole number from 0 up.");
  query.from = before ? storage::PageQuery::From::before : storage::PageQuery::From::after;
  query.cursor = *value;
  return query;
}

http::Response messages_page(app::Context& context) {
  auto query = read_page_query(context.request);
  if (!query.ok()) return query.failure();
  auto page = context.services.storage.messages.page(context.params.at("channelId"),
                                                     context.params.at("roomId"), context.user_id(),
                                                     query.value());
  if (!page) return http::error(http::Error::not_found, "There is no such room.");
  auto messages = nlohmann::json::array();
  for (const auto& message : *page) messages.push_back(app::message_record(message));
  return http::json_response(200, {{"messages", messages}});
}

std::optional<uint32_t> hex4(std::string_view text) {
  uint32_t value = 0;
  if (text.size() < 4) return std::nullopt;
  auto [end, failure] = std::from_chars(text.data(), text.data() + 4, value, 16);
  if (failure != std::errc() || end != text.data() + 4) return std::nullopt;
  return value;
}

// Bytes that are no UTF-8, or a \u escape of half a surrogate pair (what a script's string cut
// inside an emoji becomes): the JSON reader would refuse either as no JSON, but the sender
// deserves to hear that it is the text.
bool broken_text(std::string_view body) {
  if (!utf8::decode(body)) return true;
  for (size_t at = 0; at + 1 < body.size(); ++at) {
    if (body[at] != '\\') continue;
    if (body[at + 1] != 'u') {  // another escape, a backslash's own among them
      ++at;
      continue;
    }
    auto unit = hex4(body.substr(at + 2));
    if (!unit) return false;  // no JSON at all: the reader says so
    bool high = *unit >= 0xD800 && *unit <= 0xDBFF;
    bool low = *unit >= 0xDC00 && *unit <= 0xDFFF;
    if (low) return true;
    if (high) {
      auto next = body.substr(at + 6);
      auto pair = next.starts_with("\\u") ? hex4(next.substr(2)) : std::nullopt;
      if (!pair || *pair < 0xDC00 || *pair > 0xDFFF) return true;
      at += 6;
    }
    at += 5;
  }
  return false;
}

// Counted after trimming, as the composer counts; the text itself is kept as sent.
std::optional<std::string> text_problem(const std::string& text) {
  auto decoded = utf8::decode(text);
  if (!decoded) return kBrokenText;
  auto length = utf8::trim(*decoded).size();
  if (length == 0) return "Write something first: the message is empty.";
  if (length > kTextMax)
    return "A message holds at most 4000 characters; this one has " + std::to_string(length) + ".";
  return std::nullopt;
}

bool valid_nonce(std::string_view nonce) {
  if (nonce.empty() || nonce.size() > kNonceMax) return false;
  return std::all_of(nonce.begin(), nonce.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

struct SendBody {
  std::string text;
  std::string nonce;
  static constexpr auto members() {
    return std::tuple{http::member("text", &SendBody::text),
                      http::member("nonce", &SendBody::nonce)};
  }
};

http::Response send_message(app::Context& context) {
  if (broken_text(context.request.body))
    return http::error(http::Error::invalid_message, kBrokenText);
  auto read = http::read_body<SendBody>(context.request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  if (!valid_nonce(body.nonce))
    return http::error(http::Error::invalid_body,
                       "The nonce must be 1 to 64 visible ASCII characters.");
  if (auto problem = text_problem(body.text))
    return http::error(http::Error::invalid_message, *problem);

  auto& services = context.services;
  const auto& room_id = context.params.at("roomId");
  if (auto wait = services.limiter.attempt("message-send", context.user_id() + "\n" + room_id))
    return http::rate_limited(*wait);
  auto sent = services.storage.messages.send({.id = crypto::new_id(),
                                              .channel_id = context.params.at("channelId"),
                                              .room_id = room_id,
                                              .author_id = context.user_id(),
                                              .text = std::move(body.text),
                                              .nonce = std::move(body.nonce),
                                              .sent_at = services.now_ms()});
  if (!sent) return http::error(http::Error::not_found, "There is no such room.");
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
