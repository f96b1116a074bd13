/*
 * Decides whether an upgrade request may go on to the WebSocket accept. handshake_refusal() tests
 * method, Host, upgrade tokens, key and version in that order and answers with the first failure,
 * so a request with both a bad key and a wrong version gets 400, not 426.
 */
#include "net/websocket_handshake.hpp"

#include <algorithm>
#include <cctype>

#include "http/errors.hpp"

namespace quib::net {

namespace {

// Looks for one entry in a comma-separated header, ignoring case, so "keep-alive, Upgrade"
// contains "upgrade". A missing header counts as no match.
bool has_token(const BeastRequest& request, bhttp::field field, std::string_view token) {
  auto found = request.find(field);
  return found != request.end() && bhttp::token_list{found->value()}.exists(token);
}

// A key is 16 bytes in base64: 22 characters of the alphabet, then "==".
bool is_valid_key(std::string_view key) {
  if (key.size() != 24 || !key.ends_with("==")) return false;
  // The cast inside matters: isalnum() is undefined for negative char values.
  return std::all_of(key.begin(), key.end() - 2, [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/';
  });
}

http::Response bad_request(const char* message) {
  return http::error(http::Error::bad_request, message);
}

}  // namespace

std::optional<http::Response> handshake_refusal(const BeastRequest& request) {
  if (request.version() != 11 || request.method() != bhttp::verb::get)
    return bad_request("A WebSocket opens with GET over HTTP/1.1.");
  if (request.find(bhttp::field::host) == request.end())
    return bad_request("The WebSocket handshake needs a Host header.");
  if (!has_token(request, bhttp::field::connection, "upgrade") ||
      !has_token(request, bhttp::field::upgrade, "websocket"))
    return bad_request("The WebSocket handshake needs Connection: Upgrade and Upgrade: websocket.");
  auto key = request.find(bhttp::field::sec_websocket_key);
  if (key == request.end() || !is_valid_key(key->value()))
    return bad_request("The WebSocket handshake needs a valid Sec-WebSocket-Key.");
  auto version = request.find(bhttp::field::sec_websocket_version);
  if (version == request.end() || version->value() != "13") {
    auto response = http::error(http::Error::upgrade_required,
                                "This service speaks WebSocket version 13 only.");
    // Tells the client which version it can retry with.
    response.set_header("Sec-WebSocket-Version", "13");
    return response;
  }
  return std::nullopt;
}

}  // namespace quib::net
