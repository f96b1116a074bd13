#pragma once
// The input rules the client applies before sending, checked again here.
#include <optional>
#include <string>
#include <string_view>

namespace quib::rules {

// Trimmed and lower-cased; valid when 3 to 32 of a-z, 0-9, "_" and ".".
std::string normalize_username(std::string_view typed);
bool valid_username(std::string_view normalized);

// A refusal sentence, or nothing when the password is accepted.
std::optional<std::string> password_problem(std::string_view password,
                                            std::string_view normalized_username);

// Trimmed, the domain lower-cased; valid by the client's address form.
std::string normalize_email(std::string_view typed);
bool valid_email(std::string_view normalized);

// Display texts (nicknames, names): trim, collapse white space; at most `max` code points of
// letters, digits, punctuation, symbols, emoji and spaces, at least one of them visible; joiners
// and tags only inside emoji sequences.
struct DisplayText {
  std::string text;                    // normalised
  std::optional<std::string> problem;  // refusal sentence
};
DisplayText check_display_text(std::string_view typed, size_t max);

// A code point that draws nothing by itself: white space, the format characters but the number
// signs, joiners, selectors, tags and the fillers that look blank.
bool draws_nothing(char32_t c);

}  // namespace quib::rules
