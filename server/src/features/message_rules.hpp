#pragma once
// What every conversation's endpoints (text rooms and direct chats) read the same way: page
// queries, message texts and nonces.
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"
#include "storage/messages.hpp"

namespace quib::features {

inline constexpr const char* kBrokenText =
    "The message holds a broken character: it is no Unicode text.";

// limit (1 to 100, 50 when left out) and at most one of before and after, else invalid_query.
http::Outcome<storage::PageQuery> read_page_query(const http::Request& request);
// The raw body holds bytes that are no UTF-8, or half a surrogate pair as a \u escape.
bool broken_text(std::string_view body);
// Why the text cannot be sent (1 to 4000 code points after trimming), or nothing.
std::optional<std::string> text_problem(const std::string& text);
// 1 to 64 visible ASCII characters.
bool valid_nonce(std::string_view nonce);

}  // namespace quib::features
