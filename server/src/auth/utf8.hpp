#pragma once
// UTF-8 as code points: every length limit of the service counts code points.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib::utf8 {

// The code points of valid UTF-8, or nothing for malformed input (overlong forms, surrogates).
std::optional<std::u32string> decode(std::string_view text);
std::string encode(std::u32string_view text);

// JavaScript's white space (String.prototype.trim and \s), which the client trims by.
bool is_space(char32_t c);
std::u32string trim(std::u32string_view text);

}  // namespace quib::utf8
