/*
 * Normalises and checks what users type: usernames, passwords, mail addresses and display texts.
 * The normalize functions run first and the valid functions judge their result, so a username with
 * capitals fails unless it was normalised. Display texts take both steps in one call, which
 * decodes to code points, collapses white space and then tests the characters and their neighbours
 * against range tables. Everything here is a pure function without shared state.
 */
#include "auth/rules.hpp"

#include <algorithm>
#include <utility>

#include "auth/utf8.hpp"

namespace quib::rules {

namespace {

char ascii_lower(char c) {
  // Only ASCII letters change. The bytes of longer UTF-8 characters lie outside A to Z, so lower
  // can go through UTF-8 text byte by byte.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
  return out;
}

std::string trim_utf8(std::string_view text) {
  auto points = utf8::decode(text);
  if (!points) return std::string(text);  // malformed input fails every rule anyway
  return utf8::encode(utf8::trim(*points));
}

bool is_lower_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// label = [a-z0-9] ([a-z0-9-]{0,61} [a-z0-9])?; the last one must start with a letter.
bool valid_label(std::string_view label, bool last) {
  if (label.empty() || label.size() > 63) return false;
  if (!is_lower_alnum(label.front()) || !is_lower_alnum(label.back())) return false;
  if (last && !(label.front() >= 'a' && label.front() <= 'z')) return false;
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return is_lower_alnum(c) || c == '-'; });
}

// The dot is left out on purpose: valid_email checks where dots stand.
bool valid_atom_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+/=?^_{|}~-`").find(c) != std::string_view::npos;
}

// The Unicode general categories Cf (format), with the exceptions emoji need left out below.
constexpr std::pair<char32_t, char32_t> kFormat[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool refused_code_point(char32_t c) {
  // These must be let through before the table is searched, since kFormat contains them. For the
  // zero-width joiner and the tags, joins_only_emoji then decides by position.
  if (c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F)) return false;
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;          // Cc
  if (c >= 0xD800 && c <= 0xDFFF) return true;                    // Cs
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;  // Co (planes 15, 16)
  for (auto [first, last] : kFormat)
    if (c >= first && c <= last) return true;  // Cf
  return false;
}

constexpr std::pair<char32_t, char32_t> kEmoji[] = {
    {0xA9, 0xA9},     {0xAE, 0xAE},     {0x203C, 0x203C},   {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x21AA}, {0x231A, 0x23FF},   {0x24C2, 0x24C2}, {0x25AA, 0x25FE},
    {0x2600, 0x27BF}, {0x2934, 0x2935}, {0x2B05, 0x2B55},   {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F000, 0x1FAFF},
};

// Both ends of a range belong to it, so a single code point is written as a pair of equal values.
bool in(const auto& ranges, char32_t c) {
  return std::any_of(std::begin(ranges), std::end(ranges),
                     [c](auto range) { return c >= range.first && c <= range.second; });
}

bool is_emoji(char32_t c) {
  return in(kEmoji, c);
}

// What may follow an emoji inside its sequence: presentation selectors and skin tones.
bool is_emoji_modifier(char32_t c) {
  return c == 0xFE0E || c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF);
}

bool is_tag(char32_t c) {
  return c >= 0xE0020 && c <= 0xE007E;
}
constexpr char32_t kCancelTag = 0xE007F, kZwj = 0x200D;

// Code points that show nothing on their own: joiners, selectors, tags, fillers that look blank.
constexpr std::pair<char32_t, char32_t> kInvisible[] = {
    {0x34F, 0x34F},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
    {0x200C, 0x200D}, {0x2800, 0x2800},   {0x3164, 0x3164},   {0xFE00, 0xFE0F},
    {0xFFA0, 0xFFA0}, {0xE0020, 0xE007F}, {0xE0100, 0xE01EF},
};

bool is_visible(char32_t c) {
  return !utf8::is_space(c) && !in(kInvisible, c);
}

// Format characters that draw a sign of their own (Arabic and other number signs).
constexpr std::pair<char32_t, char32_t> kNumberSigns[] = {
    {0x600, 0x605}, {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
    {0x8E2, 0x8E2}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
};

// ZWJ only between two emoji, tags only after an emoji and closed by the cancel tag: the
// sequences emoji need, and nothing that hides text.
bool joins_only_emoji(const std::u32string& text) {
  // Looks back from i over selectors and skin tones to the emoji they belong to. In U+2764 U+FE0F
  // U+200D U+1F525 the joiner at index 2 skips U+FE0F and finds U+2764.
  auto emoji_before = [&](size_t i) {
    while (i > 0 && is_emoji_modifier(text[i - 1])) --i;
    return i > 0 && is_emoji(text[i - 1]);
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c == kZwj && !(emoji_before(i) && i + 1 < text.size() && is_emoji(text[i + 1])))
      return false;
    if (is_tag(c)) {
      // Each tag needs an emoji or another tag before it, and a tag or the cancel tag after it.
      // Together these tie a whole run to one emoji and force its end: the flag of England is
      // U+1F3F4, tags for "gbeng", then U+E007F.
      if (!(emoji_before(i) || (i > 0 && is_tag(text[i - 1])))) return false;
      if (i + 1 == text.size() || !(is_tag(text[i + 1]) || text[i + 1] == kCancelTag)) return false;
    }
    // is_tag leaves out U+E007F, so a cancel tag needs at least one real tag before it and cannot
    // follow another cancel tag.
    if (c == kCancelTag && !(i > 0 && is_tag(text[i - 1]))) return false;
  }
  return true;
}

}  // namespace

std::string normalize_username(std::string_view typed) {
  return lower(trim_utf8(typed));
}

bool valid_username(std::string_view name) {
  // Counting bytes is enough here, because every accepted character is a single byte.
  return name.size() >= 3 && name.size() <= 32 && std::all_of(name.begin(), name.end(), [](char c) {
           return is_lower_alnum(c) || c == '_' || c == '.';
         });
}

std::optional<std::string> password_problem(std::string_view password,
                                            std::string_view normalized_username) {
  // Decoded only to count code points, so "é" typed as one code point counts once although it
  // takes two bytes. The password is not trimmed: spaces at its ends count.
  auto points = utf8::decode(password);
  if (!points) return "Use a password of letters, digits, punctuation, symbols and spaces.";
  if (points->size() < 8) return "Use at least 8 characters.";
  if (points->size() > 256) return "Use at most 256 characters.";
  // The username is already lower-cased, so lowering the password makes the comparison ignore
  // ASCII case. An empty username skips the test.
  if (!normalized_username.empty() && lower(password) == normalized_username)
    return "Use something else than your username.";
  return std::nullopt;
}

std::string normalize_email(std::string_view typed) {
  auto trimmed = trim_utf8(typed);
  auto at = trimmed.rfind('@');
  if (at == std::string::npos) return trimmed;
  return trimmed.substr(0, at) + lower(std::string_view(trimmed).substr(at));
}

bool valid_email(std::string_view address) {
  if (address.size() > 254) return false;
  auto at = address.rfind('@');
  // The position of "@" is also the length of the local part, so this limits it to 1 to 64 bytes.
  if (at == std::string_view::npos || at == 0 || at > 64) return false;
  auto local = address.substr(0, at), domain = address.substr(at + 1);
  // local: atoms joined by single dots
  if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string_view::npos)
    return false;
  // An earlier "@" ends up in the local part and fails here, as it is no atom character.
  for (char c : local)
    if (c != '.' && !valid_atom_char(c)) return false;
  // domain: at least two labels
  if (domain.find('.') == std::string_view::npos) return false;
  // Takes one label off the front per round: "mail.example.org" gives "mail", "example" and then
  // "org", which has no dot after it and is checked as the last. A dot at the end leaves an empty
  // last label, which is refused.
  while (true) {
    auto dot = domain.find('.');
    if (!valid_label(domain.substr(0, dot), dot == std::string_view::npos)) return false;
    if (dot == std::string_view::npos) return true;
    domain.remove_prefix(dot + 1);
  }
}

DisplayText check_display_text(std::string_view typed, size_t max) {
  DisplayText result;
  auto points = utf8::decode(typed);
  if (!points) {
    result.problem = "use letters, digits, punctuation, symbols, emoji and spaces";
    return result;
  }
  std::u32string collapsed;
  for (char32_t c : utf8::trim(*points)) {
    if (utf8::is_space(c)) {
      // A run of white space becomes one plain space whatever it was made of, so "a", tab,
      // newline, "b" gives "a b".
      if (collapsed.empty() || collapsed.back() != U' ') collapsed.push_back(U' ');
    } else {
      collapsed.push_back(c);
    }
  }
  // The text is set even when a problem follows, and the limit applies to the collapsed form, not
  // to what was typed.
  result.text = utf8::encode(collapsed);
  // Blank input passes with an empty text and no problem, so a caller that needs a name has to
  // test for that itself.
  if (collapsed.size() > max) {
    result.problem = "use at most " + std::to_string(max) + " characters";
  } else if (std::any_of(collapsed.begin(), collapsed.end(), refused_code_point) ||
             !joins_only_emoji(collapsed) ||
             (!collapsed.empty() && std::none_of(collapsed.begin(), collapsed.end(), is_visible))) {
    result.problem = "use letters, digits, punctuation, symbols, emoji and spaces";
  }
  return result;
}

bool draws_nothing(char32_t c) {
  // U+200B is a format character without a sign and gives true; U+0600 is in both tables and gives
  // false.
  return !is_visible(c) || (in(kFormat, c) && !in(kNumberSigns, c));
}

}  // namespace quib::rules
