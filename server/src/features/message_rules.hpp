#pragma once
// What every conversation's endpoints (text rooms and direct chats) read the same way: page
// queries, message texts and nonces.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/json_body.hpp"
#include "http/message.hpp"
#include "storage/messages.hpp"

namespace quib::features {

inline constexpr const char* kBrokenText =
    "The message holds a broken character: it is no Unicode text.";

inline constexpr const char* kBadNonce = "The nonce must be 1 to 64 visible ASCII characters.";

struct SendBody {
  std::string text;
  std::string nonce;
  static constexpr auto members() {
    return std::tuple{http::member("text", &SendBody::text),
                      http::member("nonce", &SendBody::nonce)};
  }
};
// A send's {text, nonce}: invalid_message for a text that is broken, empty or too long,
// invalid_body for a wrong body or nonce. The text loses the controls no text needs (C0 but tab
// and line feed, DEL, C1); format characters stay (a zero-width joiner inside an emoji, a
// non-joiner in Persian).
http::Outcome<SendBody> read_send_body(const http::Request& request);
// A read position's {seq}: a whole number from 0 up, else invalid_body.
http::Outcome<int64_t> read_position(const http::Request& request);

// limit (1 to 100, 50 when left out) and at most one of before and after, else invalid_query.
http::Outcome<storage::PageQuery> read_page_query(const http::Request& request);
// The raw body holds bytes that are no UTF-8, or half a surrogate pair as a \u escape.
bool broken_text(std::string_view body);
// Why the text cannot be sent (1 to 4000 code points after trimming; something that shows,
// not only spaces, zero-width and format characters), or nothing.
std::optional<std::string> text_problem(const std::string& text);
// 1 to 64 visible ASCII characters.
bool valid_nonce(std::string_view nonce);

}  // namespace quib::features
