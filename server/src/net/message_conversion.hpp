#pragma once
// Beast messages to the plain values the service works on, and back.
#include <boost/beast/http.hpp>
#include <optional>
#include <string>

#include "http/message.hpp"

namespace quib::net {

namespace bhttp = boost::beast::http;

using BeastRequest = bhttp::request<bhttp::string_body>;

// Header names lower-cased; repeated headers joined (cookies with "; ", others with ", ").
http::Request to_request(const BeastRequest& message, const std::string& peer);

// The answer with its body in memory. A HEAD answer keeps the Content-Length it was given.
bhttp::response<bhttp::string_body> to_message(http::Response response, unsigned version,
                                               bool keep_alive, bool head);

// The answer whose body is `response.file`, read from disk as it is sent; nothing when the
// file cannot be opened.
std::optional<bhttp::response<bhttp::file_body>> to_file_message(const http::Response& response,
                                                                 unsigned version, bool keep_alive);

}  // namespace quib::net
