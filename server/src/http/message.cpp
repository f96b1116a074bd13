/*
 * Implements lookups on requests, header handling on responses, and the builders for JSON, empty
 * and error answers. Error answers pass through json_response, so they share its dump settings and
 * content type. percent_decode serves query_value here and is also open to callers that need to
 * know whether the text was well formed.
 */
#include "http/message.hpp"

#include <nlohmann/json.hpp>

namespace quib::http {

// The shared empty string lives for the whole run, so the returned reference is valid for an
// absent header too. Pass the name in lower case: "Cookie" would find nothing.
const std::string& Request::header(const std::string& lower_name) const {
  static const std::string empty;
  auto found = headers.find(lower_name);
  return found == headers.end() ? empty : found->second;
}

// The first match wins: "a=1&a=2" gives "1" for a. A bare "a" gives an empty string, which differs
// from nothing.
std::optional<std::string> Request::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    auto amp = rest.find('&');
    auto pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view{} : rest.substr(amp + 1);
    auto eq = pair.find('=');
    auto key = percent_decode(pair.substr(0, eq), true);
    if (key != name) continue;
    return eq == std::string_view::npos ? std::string{} : percent_decode(pair.substr(eq + 1), true);
  }
  return std::nullopt;
}

// Names are compared with case, and a second call with the same name replaces the first value.
void Response::set_header(std::string name, std::string value) {
  for (auto& [existing, old] : headers) {
    if (existing == name) {
      old = std::move(value);
      return;
    }
  }
  headers.emplace_back(std::move(name), std::move(value));
}

const std::string* Response::find_header(std::string_view name) const {
  for (auto& [existing, value] : headers)
    if (existing == name) return &value;
  return nullptr;
}

Response json_response(int status, const nlohmann::json& body) {
  Response response;
  response.status = status;
  // Bytes that are not valid UTF-8 become the replacement character; the default handler would
  // throw.
  response.body = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  response.set_header("Content-Type", "application/json; charset=utf-8");
  return response;
}

Response no_content() {
  Response response;
  response.status = 204;
  return response;
}

Response error_response(int status, std::string code, std::string message) {
  return error_response(status, std::move(code), std::move(message), nlohmann::json::object());
}

Response error_response(int status, std::string code, std::string message,
                        const nlohmann::json& extra) {
  nlohmann::json body = extra.is_object() ? extra : nlohmann::json::object();
  body["error"] = std::move(code);
  body["message"] = std::move(message);
  return json_response(status, body);
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%2F" becomes "/". A malformed escape such as "%zz" or a trailing "%4" stays as written and sets
// *valid to false.
std::string percent_decode(std::string_view text, bool plus_is_space, bool* valid) {
  std::string out;
  out.reserve(text.size());
  if (valid) *valid = true;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
      if (valid) *valid = false;
    } else if (c == '%') {
      if (valid) *valid = false;
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

}  // namespace quib::http
