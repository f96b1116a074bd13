#pragma once
// Checks an upgrade request before anything is spent on it (a ticket, a socket), so that a
// malformed handshake gets the service's own JSON answer instead of the library's text.
#include <optional>

#include "http/message.hpp"
#include "net/message_conversion.hpp"

namespace quib::net {

// Nothing when the request is a valid WebSocket opening handshake; otherwise the answer:
// 426 `upgrade_required` for an unsupported protocol version, else 400 `bad_request`.
std::optional<http::Response> handshake_refusal(const BeastRequest& request);

}  // namespace quib::net
