/*
 * Translates between Beast messages and the plain request and response types of the API. Requests
 * are copied in full, so they can outlive the Beast message on a worker; answers become either a
 * string message or an open file.
 */
#include "net/message_conversion.hpp"

#include <cctype>

namespace quib::net {

namespace {

template <class Body>
void copy_head(const http::Response& response, bhttp::response<Body>& message, bool keep_alive) {
  // insert adds a line instead of replacing one, so a repeated name such as Set-Cookie keeps all
  // its values.
  for (const auto& [name, value] : response.headers) message.insert(name, value);
  message.keep_alive(keep_alive);
}

}  // namespace

http::Request to_request(const BeastRequest& message, const std::string& peer) {
  http::Request request;
  request.method = std::string(message.method_string());
  std::string_view target = message.target();
  auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : message) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Names are lower-cased first, so "Accept: a" and "accept: b" meet under one key and become
    // "a, b". Cookie lines are joined with "; ", their own separator.
    auto [it, inserted] = request.headers.emplace(name, std::string(field.value()));
    if (!inserted) it->second += (name == "cookie" ? "; " : ", ") + std::string(field.value());
  }
  request.body = message.body();
  request.peer = peer;
  return request;
}

bhttp::response<bhttp::string_body> to_message(http::Response response, unsigned version,
                                               bool keep_alive, bool head) {
  bhttp::response<bhttp::string_body> message{static_cast<bhttp::status>(response.status), version};
  copy_head(response, message, keep_alive);
  message.body() = std::move(response.body);
  // For HEAD, a Content-Length set by the handler stays: prepare_payload would replace it with the
  // size of the body held here.
  if (!head || !response.find_header("Content-Length")) message.prepare_payload();
  return message;
}

std::optional<bhttp::response<bhttp::file_body>> to_file_message(const http::Response& response,
                                                                 unsigned version,
                                                                 bool keep_alive) {
  boost::beast::error_code error;
  bhttp::file_body::value_type body;
  // Opened before the message is built, so a failure gives nullopt and send can still answer with
  // an error.
  body.open(response.file.c_str(), boost::beast::file_mode::scan, error);
  if (error) return std::nullopt;
  bhttp::response<bhttp::file_body> message{static_cast<bhttp::status>(response.status), version};
  copy_head(response, message, keep_alive);
  message.body() = std::move(body);
  message.prepare_payload();
  return message;
}

}  // namespace quib::net
