/*
 * Turns the untrusted parts of a conversation request into checked values, or into the error
 * answer that names what is wrong. A send passes through in a fixed order: the raw body is
 * searched for broken characters, the JSON is read, the nonce is checked, control characters are
 * dropped, and the remaining text is judged. Page queries and read positions take shorter ways of
 * their own. Nothing here keeps state, so the functions can be called in any order.
 */
#include "features/message_rules.hpp"

#include <algorithm>
#include <charconv>

#include "auth/rules.hpp"
#include "auth/utf8.hpp"
#include "http/errors.hpp"

namespace quib::features {

namespace {

constexpr int64_t kPageDefault = 50;
constexpr int64_t kPageMax = 100;
// Counted in code points, while kNonceMax below is counted in bytes.
constexpr size_t kTextMax = 4000;
constexpr size_t kNonceMax = 64;

// Digits only (no sign, no spaces), within 64 bits.
std::optional<int64_t> decimal(std::string_view text) {
  // std::from_chars would take a leading minus, so the first character is checked by hand.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  int64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: "12a" parses as 12 but stops early, and 9223372036854775808 is all
  // digits but one too large for int64_t.
  if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<uint32_t> hex4(std::string_view text) {
  uint32_t value = 0;
  if (text.size() < 4) return std::nullopt;
  auto [end, failure] = std::from_chars(text.data(), text.data() + 4, value, 16);
  if (failure != std::errc() || end != text.data() + 4) return std::nullopt;
  return value;
}

// Carriage return is among the dropped ones, so a CR LF line end becomes a plain line feed.
bool is_control(char32_t c) {
  return (c < 0x20 && c != '\t' && c != '\n') || (c >= 0x7F && c <= 0x9F);
}

std::u32string without_controls(std::u32string_view text) {
  std::u32string kept;
  kept.reserve(text.size());
  for (char32_t c : text)
    if (!is_control(c)) kept.push_back(c);
  return kept;
}

}  // namespace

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
  // With neither position given the query keeps its default `from` and `cursor`; only the limit is
  // set.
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

// Bytes that are no UTF-8, or a \u escape of half a surrogate pair (what a script's string cut
// inside an emoji becomes): the JSON reader would refuse either as no JSON, but the sender
// deserves to hear that it is the text.
bool broken_text(std::string_view body) {
  // Checked first, over the whole body, so the scan below deals only with escapes.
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
    // A low half that belongs to a pair is skipped together with its high half, so one met here
    // stands alone.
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

// Counted after trimming, as the composer counts; the text itself is kept as sent (less its
// controls).
std::optional<std::string> text_problem(const std::string& text) {
  auto decoded = utf8::decode(text);
  if (!decoded) return kBrokenText;
  auto length = utf8::trim(*decoded).size();
  // Also true for an empty text, since std::all_of holds for an empty range.
  if (std::all_of(decoded->begin(), decoded->end(), rules::draws_nothing))
    return "Write something first: the message is empty.";
  // 4000 letters with spaces around them pass, 4001 letters do not.
  if (length > kTextMax)
    return "A message holds at most 4000 characters; this one has " + std::to_string(length) + ".";
  return std::nullopt;
}

bool valid_nonce(std::string_view nonce) {
  if (nonce.empty() || nonce.size() > kNonceMax) return false;
  // Works whether char is signed or not: bytes from 0x80 up are either negative and fail the first
  // test, or too large and fail the second.
  return std::all_of(nonce.begin(), nonce.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

http::Outcome<SendBody> read_send_body(const http::Request& request) {
  // Has to run before read_body, which would report the same input as bad JSON.
  if (broken_text(request.body)) return http::error(http::Error::invalid_message, kBrokenText);
  auto read = http::read_body<SendBody>(request);
  if (!read.ok()) return read.failure();
  auto& body = read.value();
  if (!valid_nonce(body.nonce)) return http::error(http::Error::invalid_body, kBadNonce);
  // Dropped before text_problem looks, so a message of nothing but control characters counts as
  // empty, and the length is that of the text to be stored.
  if (auto decoded = utf8::decode(body.text)) body.text = utf8::encode(without_controls(*decoded));
  if (auto problem = text_problem(body.text))
    return http::error(http::Error::invalid_message, *problem);
  // `body` is a reference into `read`, so without the move the strings would be copied.
  return std::move(body);
}

namespace {

struct ReadBody {
  int64_t seq = 0;
  static constexpr auto members() { return std::tuple{http::member("seq", &ReadBody::seq)}; }
};

}  // namespace

http::Outcome<int64_t> read_position(const http::Request& request) {
  auto read = http::read_body<ReadBody>(request);
  if (!read.ok()) return read.failure();
  // The JSON number may be negative, unlike a page position, where decimal() takes no sign.
  if (read.value().seq < 0)
    return http::error(http::Error::invalid_body, "The position must be 0 or more.");
  return read.value().seq;
}

}  // namespace quib::features
